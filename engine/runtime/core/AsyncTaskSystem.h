#pragma once
// The context's member owning the worker pool and the main-thread queue.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/RuntimeSystem.h"

#include <cstdint>
#include <memory>

namespace nimbo {

class NativeContext;

class AsyncTaskSystem : public RuntimeSystem {
public:
    static constexpr int kWorkers = 4;
    // The longest slice of queued tasks run between two frames before the
    // run loop takes its turn (input, sockets, a post to end the process).
    static constexpr std::int64_t kSliceMicros = 4000;

    explicit AsyncTaskSystem(NativeContext* context) : context_(context) {}
    ~AsyncTaskSystem() override; // destroys the pool

    // The pool and four workers.
    bool init() override;
    // Runs the main-thread tasks under the frame budget; dt is not used.
    // Tasks the budget left over run on between frames, in slices that end
    // before the run loop's next timer (the next frame's, a script timer's)
    // is due, as a browser runs its tasks between its frames: a page that
    // walks a cursor step by step, one task a step, keeps the processor
    // instead of waiting for every other frame.
    void update(float dt) override;
    void pause() override {}
    void resume() override {}

    NativeContext* context() const { return context_; }

private:
    void queueSlice();
    void runSlice();

    NativeContext* context_;
    // Whether a slice waits among the run loop's tasks.
    bool sliceQueued_ = false;
    // What a queued slice holds of this system, let go when it goes.
    std::shared_ptr<AsyncTaskSystem*> self_ = std::make_shared<AsyncTaskSystem*>(this);
};

} // namespace nimbo
