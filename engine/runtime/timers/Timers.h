#pragma once
// The game script's timers. Script registers a function with a delay and a
// repeat flag (nimbo_native.addTimer) and cancels it by id (removeTimer); the
// context advances every timer once per frame by the frame time and calls the
// due functions. The browser timer functions of the built-in scripts are built
// on these two calls. One per runtime context. Main thread only.
//
// Callbacks run inside tick, so they may add and remove timers: a new timer
// waits in the pending list until the next tick, and a removal only marks the
// entry done (its memory is freed by the next compaction).
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptObject.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace nimbo {

struct TimerEntry {
    std::uint32_t id = 0;
    std::int32_t delay = 0; // milliseconds
    // Retained (wrapper protected) while the entry holds it.
    ScriptRef<CoreFunction> callback;
    std::uint8_t repeat = 0;
    std::uint8_t done = 0;
    std::int32_t remaining = 0; // milliseconds until due
};

class Timers : public RuntimeTimers {
public:
    Timers() = default;
    ~Timers() override;
    Timers(const Timers&) = delete;
    Timers& operator=(const Timers&) = delete;

    bool init() override { return true; }

    // The new timer's id (1, 2, ...; 0 is never issued). The callback is
    // retained by the entry; the caller keeps its own reference.
    std::uint32_t add(bool repeat, std::int32_t delay, CoreFunction* callback);
    // Stops a timer: true when a timer with that id was found.
    bool remove(std::uint32_t id);
    // Advances every timer by dt seconds and fires the due ones.
    void tick(float dt) override;
    // Drops every timer and releases its callback.
    void clear();

    std::size_t liveCount() const { return live_.size(); }
    std::size_t pendingCount() const { return pending_.size(); }
    // Tests: the id the next timer follows.
    void setLastIdForTesting(std::uint32_t id) { lastId_ = id; }

private:
    static bool markDone(std::vector<TimerEntry*>& list, std::uint32_t id);

    std::uint32_t lastId_ = 0;
    std::vector<TimerEntry*> live_;    // creation order
    std::vector<TimerEntry*> pending_; // created since the last tick
    bool wrapped_ = false;             // ids went past 4294967295 and started again
    bool ticking_ = false;
    bool clearedWhileTicking_ = false;
};

} // namespace nimbo
