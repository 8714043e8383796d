#include "engine/runtime/timers/Timers.h"

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/NativeValue.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace nimbo {

namespace {

// Whole milliseconds of a frame time; a frame time that is not a positive
// number advances nothing.
std::int32_t elapsedMillis(float dt) {
    const float ms = dt * 1000.0f;
    if (!(ms > 0.0f))
        return 0;
    if (ms >= static_cast<float>(std::numeric_limits<std::int32_t>::max()))
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(ms);
}

} // namespace

Timers::~Timers() {
    clear();
}

std::uint32_t Timers::add(bool repeat, std::int32_t delay, CoreFunction* callback) {
    // 0 means "no timer" to script, so it is skipped when the ids wrap.
    if (++lastId_ == 0) {
        ++lastId_;
        wrapped_ = true;
    }
    auto* entry = new TimerEntry();
    entry->id = lastId_;
    entry->delay = delay;
    entry->callback = callback;
    entry->repeat = repeat ? 1 : 0;
    entry->remaining = delay;
    pending_.push_back(entry);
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

void Timers::tick(float dt) {
    live_.insert(live_.end(), pending_.begin(), pending_.end());
    pending_.clear();

    const std::int32_t elapsed = elapsedMillis(dt);
    // Timers created by the callbacks below wait in the pending list, so
    // only the entries present now are visited.
    const std::size_t count = live_.size();
    std::size_t finished = 0;
    ticking_ = true;
    for (std::size_t i = 0; i < count; ++i) {
        TimerEntry* entry = live_[i];
        if (entry->done) {
            ++finished;
            continue;
        }
        const std::int64_t left = static_cast<std::int64_t>(entry->remaining) - elapsed;
        if (left > 0) {
            entry->remaining = static_cast<std::int32_t>(left);
            continue;
        }
        if (entry->callback) {
            // Held for the call: the callback may remove its own timer.
            ScriptRef<CoreFunction> callback = entry->callback;
            NativeValue result = callback->call(RESULT_IGNORE, nullptr, 0, nullptr);
            result.destroy();
        }
        if (entry->repeat) {
            // Time beyond the due point is dropped: at most one call per tick.
            entry->remaining = entry->delay;
        } else {
            entry->done = 1;
            entry->callback.reset();
            ++finished;
        }
    }
    ticking_ = false;

    if (finished == 0 && !clearedWhileTicking_)
        return;
    clearedWhileTicking_ = false;
    std::size_t kept = 0;
    for (TimerEntry* entry : live_) {
        if (entry->done)
            delete entry;
        else
            live_[kept++] = entry;
    }
    live_.resize(kept);
}

void Timers::clear() {
    std::vector<TimerEntry*> pending;
    pending.swap(pending_);
    for (TimerEntry* entry : pending)
        delete entry;
    if (ticking_) {
        // The tick is walking the live list: the entries are only stopped
        // here and freed when the tick ends.
        for (TimerEntry* entry : live_) {
            entry->done = 1;
            entry->callback.reset();
        }
        clearedWhileTicking_ = true;
        return;
    }
    std::vector<TimerEntry*> live;
    live.swap(live_);
    for (TimerEntry* entry : live)
        delete entry;
}

} // namespace nimbo
