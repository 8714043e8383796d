#pragma once
// The main thread's turn as the engine takes it without a display: its queued
// tasks, then one pass of the run loop, until `done` holds or `limit` passes.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"

#include <chrono>
#include <functional>

namespace nimbotest {

inline bool pumpMainThreadUntil(const std::function<bool()>& done,
                                std::chrono::milliseconds limit = kHangLimit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        nimbo::AsyncTaskPool::runMainThreadTasks();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }
    return true;
}

} // namespace nimbotest
