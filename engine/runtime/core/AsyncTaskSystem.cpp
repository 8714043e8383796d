#include "engine/runtime/core/AsyncTaskSystem.h"

#include "engine/runtime/core/NativeContext.h"
#include "platform/foundation/RunLoop.h"

#include <algorithm>
#include <chrono>

namespace nimbo {

AsyncTaskSystem::~AsyncTaskSystem() {
    AsyncTaskPool::destroy();
}

bool AsyncTaskSystem::init() {
    if (!AsyncTaskPool::create())
        return false;
    // The owner only marks who asked; a context-less system still gets workers.
    void* owner = context_ ? static_cast<void*>(context_) : static_cast<void*>(this);
    for (int i = 0; i < kWorkers; ++i)
        AsyncTaskPool::addWorker(owner);
    return true;
}

void AsyncTaskSystem::update(float) {
    AsyncTaskPool::runMainThreadTasks();
    if (context_ && !sliceQueued_ && AsyncTaskPool::pendingMainThreadTasks() > 0)
        queueSlice();
}

void AsyncTaskSystem::queueSlice() {
    sliceQueued_ = true;
    platform::RunLoop::main().post([weak = std::weak_ptr<AsyncTaskSystem*>(self_)] {
        if (auto self = weak.lock())
            (*self)->runSlice();
    });
}

void AsyncTaskSystem::runSlice() {
    sliceQueued_ = false;
    if (AsyncTaskPool::pendingMainThreadTasks() == 0)
        return;
    platform::RunLoop& loop = platform::RunLoop::main();
    const auto untilTimer =
        std::chrono::duration_cast<std::chrono::microseconds>(loop.nextTimerDue() - loop.now()).count();
    // A timer due now (the frame) goes first, in this same pass of the loop;
    // the slice after it goes on.
    if (untilTimer > 0) {
        const std::int64_t budget = std::min<std::int64_t>(kSliceMicros, untilTimer);
        // Where the context runs no frames (in the background, stopped),
        // the rest waits for its next frame.
        if (!context_->runBetweenFrames([budget] { AsyncTaskPool::runMainThreadTasks(budget); }))
            return;
        if (AsyncTaskPool::pendingMainThreadTasks() == 0)
            return;
    }
    queueSlice();
}

} // namespace nimbo
