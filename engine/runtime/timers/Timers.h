#pragma once
// The game script's timers. Script registers a function with a delay and a
// repeat flag (nimbo_native.addTimer) and cancels it by id (removeTimer); the
// browser timer functions of the built-in scripts are built on these two
// calls. One per runtime context. Main thread only.
//
// A timer is due its delay after it was set, on the main run loop's clock,
// and never fires before that. Due timers fire in each frame's timer step
// and, between frames, from the main run loop at their time, through the
// context (which runs them in the engine's scope, or not at all while no
// frames run: then the next frame's step fires them). Timers set by timer
// callbacks nested deeper than five get at least 4 ms, as in browsers.
//
// Callbacks may add and remove timers: a new timer waits in the pending list
// until the next firing pass, and a removal only marks the entry done (its
// memory is freed by the next compaction). Timers due together fire in the
// order of their due times, those due at once in the order they were set.
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptObject.h"
#include "platform/foundation/RunLoop.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nimbo {

class NativeContext;

struct TimerEntry {
    std::uint32_t id = 0;
    std::int32_t delay = 0; // milliseconds, after the nesting clamp
    // Retained (wrapper protected) while the entry holds it.
    ScriptRef<CoreFunction> callback;
    std::uint8_t repeat = 0;
    std::uint8_t done = 0;
    // How deep in timer callbacks it was set (1 outside any), and so the
    // depth its own callback runs at.
    std::int32_t nesting = 1;
    platform::SteadyClock::time_point due;
};

class Timers : public RuntimeTimers {
public:
    static constexpr int kMaxUnclampedNesting = 5;
    static constexpr std::int32_t kNestedMinimumMs = 4;

    // Without a context (tests of the lists alone) due timers fire only when
    // ticked.
    explicit Timers(NativeContext* context = nullptr) : context_(context) {}
    ~Timers() override;
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    bool init() override { return true; }

    // The new timer's id (1, 2, ...; 0 is never issued). The callback is
    // retained by the entry; the caller keeps its own reference.
    std::uint32_t add(bool repeat, std::int32_t delay, CoreFunction* callback);
    // Stops a timer: true when a timer with that id was found.
    bool remove(std::uint32_t id);
    // The frame's timer step: fires the timers due by now (the frame time
    // is not used: timers follow the clock).
    void tick(float dt) override;
    // While paused no timer fires and none comes nearer its time.
    void pause() override;
    void resume() override;
    // Drops every timer and releases its callback.
    void clear();

    std::size_t liveCount() const { return live_.size(); }
    std::size_t pendingCount() const { return pending_.size(); }
    // When the main run loop is to fire timers next (max: not armed).
    platform::SteadyClock::time_point wakeTime() const { return wakeDue_; }
    // Tests: the id the next timer follows.
    void setLastIdForTesting(std::uint32_t id) { lastId_ = id; }

private:
    static bool markDone(std::vector<TimerEntry*>& list, std::uint32_t id);
    static platform::SteadyClock::time_point now();
    // One pass: every timer due now, of those set before the pass.
    void fireDue();
    // Arms the main run loop for the earliest timer (or disarms it).
    void schedule();
    void disarm();
    void wake();

    NativeContext* context_ = nullptr;
    std::uint32_t lastId_ = 0;
    std::vector<TimerEntry*> live_;    // creation order
    std::vector<TimerEntry*> pending_; // created since the last pass
    bool wrapped_ = false;             // ids went past 4294967295 and started again
    bool firing_ = false;
    bool clearedWhileFiring_ = false;
    bool paused_ = false;
    platform::SteadyClock::time_point pausedAt_;
    // The nesting of the callback running now; 0 outside timer callbacks.
    std::int32_t runningNesting_ = 0;
    platform::RunLoop::TimerId wakeId_ = 0;
    platform::SteadyClock::time_point wakeDue_ = platform::SteadyClock::time_point::max();
};

} // namespace nimbo
