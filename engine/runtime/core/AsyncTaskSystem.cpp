#include "engine/runtime/core/AsyncTaskSystem.h"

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
}

} // namespace nimbo
