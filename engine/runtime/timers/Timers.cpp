#include "engine/runtime/timers/Timers.h"

#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/NativeValue.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <utility>

namespace nimbo {

namespace {

using platform::SteadyClock;

// Far beyond any game's wait, and short of the clock's end.
constexpr std::int32_t kLongestDelayMs = 24 * 24 * 3600 * 1000;
// Depth is counted only as far as the clamp needs it.
constexpr std::int32_t kNestingCap = 1000;

SteadyClock::time_point after(SteadyClock::time_point from, std::int32_t ms) {
    return from + std::chrono::milliseconds(std::clamp(ms, 0, kLongestDelayMs));
}

} // namespace

Timers::~Timers() {
    disarm();
    clear();
}

SteadyClock::time_point Timers::now() {
    return platform::RunLoop::main().now();
}

std::uint32_t Timers::add(bool repeat, std::int32_t delay, CoreFunction* callback) {
    // 0 means "no timer" to script, so it is skipped when the ids wrap.
    if (++lastId_ == 0) {
        ++lastId_;
        wrapped_ = true;
    }
    delay = std::clamp(delay, 0, kLongestDelayMs);
    // Timers that keep setting timers from their callbacks get at least
    // 4 ms once nested deeper than five, so such a chain cannot spin.
    if (runningNesting_ > kMaxUnclampedNesting && delay < kNestedMinimumMs)
        delay = kNestedMinimumMs;
    auto* entry = new TimerEntry();
    entry->id = lastId_;
    entry->delay = delay;
    entry->callback = callback;
    entry->repeat = repeat ? 1 : 0;
    entry->nesting = std::min(runningNesting_ + 1, kNestingCap);
    entry->due = after(paused_ ? pausedAt_ : now(), delay);
    pending_.push_back(entry);
    if (entry->due < wakeDue_)
        schedule();
    return entry->id;
}

bool Timers::markDone(std::vector<TimerEntry*>& list, std::uint32_t id) {
    for (TimerEntry* entry : list) {
        // A timer that already finished or was removed is not stopped again.
        if (entry->id != id || entry->done)
            continue;
        entry->done = 1;
        entry->callback.reset();
        return true;
    }
    return false;
}

bool Timers::remove(std::uint32_t id) {
    if (id == 0)
        return false;
    // Ids grow with creation, so an id newer than the last live one can only
    // be pending.
    const bool pendingFirst = !live_.empty() && live_.back()->id < id;
    std::vector<TimerEntry*>& first = pendingFirst || live_.empty() ? pending_ : live_;
    std::vector<TimerEntry*>& second = &first == &pending_ ? live_ : pending_;
    if (markDone(first, id))
        return true;
    // Only after the ids have wrapped can a timer sit in the other list.
    return wrapped_ && markDone(second, id);
}

void Timers::tick(float) {
    if (paused_ || firing_)
        return;
    fireDue();
    schedule();
}

void Timers::fireDue() {
    live_.insert(live_.end(), pending_.begin(), pending_.end());
    pending_.clear();

    // Timers created by the callbacks below wait in the pending list, so
    // only the entries present now are looked at.
    const SteadyClock::time_point current = now();
    std::vector<TimerEntry*> due;
    std::size_t finished = 0;
    for (TimerEntry* entry : live_) {
        if (entry->done)
            ++finished;
        else if (entry->due <= current)
            due.push_back(entry);
    }
    std::stable_sort(due.begin(), due.end(), [](const TimerEntry* a, const TimerEntry* b) {
        return a->due != b->due ? a->due < b->due : a->id < b->id;
    });

    firing_ = true;
    for (TimerEntry* entry : due) {
        // An earlier callback may have removed it, or cleared everything.
        if (entry->done)
            continue;
        if (entry->callback) {
            // Held for the call: the callback may remove its own timer.
            ScriptRef<CoreFunction> callback = entry->callback;
            const std::int32_t outer = runningNesting_;
            runningNesting_ = entry->nesting;
            NativeValue result = callback->call(RESULT_IGNORE, nullptr, 0, nullptr);
            result.destroy();
            runningNesting_ = outer;
            // Each callback is a task of its own: what waits for the end of
            // the running task (a transaction that stops taking requests)
            // happens before the next callback runs.
            AsyncTaskPool::runPostedAhead();
        }
        if (entry->done) {
            ++finished;
        } else if (entry->repeat) {
            // The next period is set from the depth this call ran at, as a
            // timer set by its own callback would be.
            if (entry->nesting > kMaxUnclampedNesting && entry->delay < kNestedMinimumMs)
                entry->delay = kNestedMinimumMs;
            entry->nesting = std::min(entry->nesting + 1, kNestingCap);
            // Periods missed by a slow frame are skipped, not made up in a
            // burst; the rhythm stays that of the first due time.
            const SteadyClock::duration period = std::chrono::milliseconds(entry->delay);
            const SteadyClock::time_point late = now();
            if (period.count() <= 0)
                entry->due = late;
            else
                entry->due += period * ((late - entry->due) / period + 1);
        } else {
            entry->done = 1;
            entry->callback.reset();
            ++finished;
        }
    }
    firing_ = false;

    if (finished == 0 && !clearedWhileFiring_)
        return;
    clearedWhileFiring_ = false;
    std::size_t kept = 0;
    for (TimerEntry* entry : live_) {
        if (entry->done)
            delete entry;
        else
            live_[kept++] = entry;
    }
    live_.resize(kept);
}

void Timers::schedule() {
    if (!context_ || paused_)
        return;
    auto earliest = SteadyClock::time_point::max();
    for (const auto* list : {&live_, &pending_})
        for (const TimerEntry* entry : *list)
            if (!entry->done)
                earliest = std::min(earliest, entry->due);
    if (earliest == wakeDue_)
        return;
    disarm();
    if (earliest == SteadyClock::time_point::max())
        return;
    wakeDue_ = earliest;
    wakeId_ = platform::RunLoop::main().postAt(earliest, [this] { wake(); });
}

void Timers::disarm() {
    if (wakeId_)
        platform::RunLoop::main().cancelTimer(wakeId_);
    wakeId_ = 0;
    wakeDue_ = SteadyClock::time_point::max();
}

void Timers::wake() {
    wakeId_ = 0;
    wakeDue_ = SteadyClock::time_point::max();
    if (paused_ || firing_ || !context_)
        return;
    // Where the context runs nothing now (no frames run), the next frame's
    // step fires the timers and arms the loop again.
    if (context_->runBetweenFrames([this] { fireDue(); }))
        schedule();
}

void Timers::pause() {
    if (paused_)
        return;
    paused_ = true;
    pausedAt_ = now();
    disarm();
}

void Timers::resume() {
    if (!paused_)
        return;
    paused_ = false;
    const SteadyClock::duration paused = now() - pausedAt_;
    for (const auto* list : {&live_, &pending_})
        for (TimerEntry* entry : *list)
            entry->due += paused;
    schedule();
}

void Timers::clear() {
    std::vector<TimerEntry*> pending;
    pending.swap(pending_);
    for (TimerEntry* entry : pending)
        delete entry;
    if (firing_) {
        // A pass is walking the live list: the entries are only stopped
        // here and freed when the pass ends.
        for (TimerEntry* entry : live_) {
            entry->done = 1;
            entry->callback.reset();
        }
        clearedWhileFiring_ = true;
        return;
    }
    std::vector<TimerEntry*> live;
    live.swap(live_);
    for (TimerEntry* entry : live)
        delete entry;
}

} // namespace nimbo
