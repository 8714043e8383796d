#pragma once
// The context's member owning the worker pool and the main-thread queue.
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/RuntimeSystem.h"

namespace nimbo {

class NativeContext;

class AsyncTaskSystem : public RuntimeSystem {
public:
    static constexpr int kWorkers = 4;

    explicit AsyncTaskSystem(NativeContext* context) : context_(context) {}
    ~AsyncTaskSystem() override; // destroys the pool

    // The pool and four workers.
    bool init() override;
    // Runs the main-thread tasks under the frame budget; dt is not used.
    void update(float dt) override;
    void pause() override {}
    void resume() override {}

    NativeContext* context() const { return context_; }

private:
    NativeContext* context_;
};

} // namespace nimbo
