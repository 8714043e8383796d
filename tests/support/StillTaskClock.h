#pragma once

#include "engine/runtime/core/AsyncTaskPool.h"

#include <cstdint>

namespace nimbotest {

// Holds the main-thread task budget's clock still while it lives, for tests
// about which tick runs a piece of work: a loaded (or sanitized) run can spend
// a whole tick's budget on one task and leave the next for the tick after.
struct StillTaskClock {
    StillTaskClock() {
        nimbo::AsyncTaskPool::setClock([] { return std::int64_t{0}; });
    }
    ~StillTaskClock() { nimbo::AsyncTaskPool::setClock({}); }
    StillTaskClock(const StillTaskClock&) = delete;
    StillTaskClock& operator=(const StillTaskClock&) = delete;
};

} // namespace nimbotest
