#include "engine/runtime/core/AsyncTaskPool.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/ThreadUtil.h"

#include <atomic>
#include <chrono>
#include <system_error>

namespace nimbo {

namespace {

// Guards the pool pointer, its worker list and its main-thread queue. It is
// never held while a worker is joined or a task runs or is destroyed, so a
// worker posting its completion cannot block shutdown.
std::mutex gMutex;
AsyncTaskPool* gPool = nullptr;
// Counts the pools made, so that a run that outlives its pool never hands
// its unfinished tasks to the next one.
std::uint64_t gGeneration = 0;
AsyncTaskPool::Clock gClock;
// Whether tasks wait ahead of the queue (main thread), so that the end of
// every script task outside the queue (each timer's callback) asks for them
// at the cost of a load alone.
std::atomic<bool> gAheadWaiting{false};
// Tasks ended so far (main thread).
std::uint64_t gTasksEnded = 0;

} // namespace

std::uint64_t AsyncTaskPool::tasksEnded() {
    return gTasksEnded;
}

std::int64_t AsyncTaskPool::nowMicros() {
    if (gClock)
        return gClock();
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// ---- AsyncTaskWorker ----

AsyncTaskWorker::AsyncTaskWorker() : thread_([this] { threadMain(); }) {}

AsyncTaskWorker::~AsyncTaskWorker() {
    stop();
}

void AsyncTaskWorker::post(AsyncTask task, std::uintptr_t value, AsyncCompletion completion) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stop_)
            return;
        tasks_.push_back(std::move(task));
        completions_.emplace_back(std::move(completion), value);
    }
    wake_.notify_one();
}

std::size_t AsyncTaskWorker::queued() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

void AsyncTaskWorker::stop() {
    requestStop();
    if (thread_.joinable())
        thread_.join();
}

void AsyncTaskWorker::requestStop() {
    std::deque<AsyncTask> droppedTasks;
    std::deque<std::pair<AsyncCompletion, std::uintptr_t>> droppedCompletions;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
        droppedTasks.swap(tasks_);
        droppedCompletions.swap(completions_);
    }
    wake_.notify_all();
}

void AsyncTaskWorker::threadMain() {
    ThreadUtil::setName(AsyncTaskPool::kWorkerName);
    for (;;) {
        AsyncTask task;
        std::pair<AsyncCompletion, std::uintptr_t> completion;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [this] { return !tasks_.empty() || stop_; });
            if (stop_ && tasks_.empty())
                return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
            completion = std::move(completions_.front());
            completions_.pop_front();
        }
        task();
        bool stopped;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopped = stop_;
        }
        if (!stopped && completion.first) {
            AsyncTaskPool::postToMainThread(
                [fn = std::move(completion.first), value = completion.second] { fn(value); });
        }
    }
}

// ---- AsyncTaskPool ----

bool AsyncTaskPool::create() {
    destroy();
    std::lock_guard<std::mutex> lock(gMutex);
    gPool = new AsyncTaskPool();
    ++gGeneration;
    return true;
}

bool AsyncTaskPool::exists() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool != nullptr;
}

void AsyncTaskPool::destroy() {
    std::vector<std::unique_ptr<AsyncTaskWorker>> workers;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gPool)
            return;
        workers.swap(gPool->workers_);
    }
    // Joined without the pool mutex: a worker that passed its stop check may
    // still post its completion, which needs the mutex.
    // Every worker is halted before any is waited for, so none picks up
    // queued work while another finishes.
    for (auto& worker : workers)
        worker->requestStop();
    for (auto& worker : workers)
        worker->stop();
    workers.clear();
    AsyncTaskPool* pool;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        pool = gPool;
        gPool = nullptr;
    }
    // Queued tasks are destroyed unrun, outside the lock (their captures may post).
    delete pool;
}

bool AsyncTaskPool::addWorker(void* owner) {
    if (!owner) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: addWorker without owner");
        return false;
    }
    if (!exists()) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: addWorker without pool");
        return false;
    }
    std::unique_ptr<AsyncTaskWorker> worker;
    try {
        worker = std::make_unique<AsyncTaskWorker>();
    } catch (const std::system_error& e) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: thread constructor failed: %s", e.what());
        return false;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPool)
        return false; // destroyed meanwhile; the worker stops on its own
    gPool->workers_.push_back(std::move(worker));
    return true;
}

void AsyncTaskPool::post(AsyncTask task, std::uintptr_t value, AsyncCompletion completion) {
    if (!task) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: empty task dropped");
        return;
    }
    std::lock_guard<std::mutex> lock(gMutex);
    if (!gPool || gPool->workers_.empty()) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: no worker, task dropped");
        return;
    }
    AsyncTaskWorker* best = nullptr;
    std::size_t bestQueued = 0;
    for (auto& worker : gPool->workers_) {
        std::size_t q = worker->queued();
        if (!best || q < bestQueued) {
            best = worker.get();
            bestQueued = q;
        }
    }
    best->post(std::move(task), value, std::move(completion));
}

void AsyncTaskPool::postToMainThread(MainThreadTask task) {
    postMain(std::move(task), false);
}

void AsyncTaskPool::postAheadOfQueued(MainThreadTask task) {
    postMain(std::move(task), true);
}

void AsyncTaskPool::postMain(MainThreadTask task, bool ahead) {
    if (!task) {
        Logger::log(LOG_ERROR, "AsyncTaskPool: empty main-thread task dropped");
        return;
    }
    std::unique_lock<std::mutex> lock(gMutex);
    if (!gPool) {
        lock.unlock();
        Logger::log(LOG_ERROR, "AsyncTaskPool: no pool, main-thread task dropped");
        return; // `task` is destroyed outside the lock
    }
    if (ahead) {
        gPool->ahead_.push_back(std::move(task));
        gAheadWaiting.store(true, std::memory_order_relaxed);
    } else
        gPool->mainQueue_.push_back(std::move(task));
}

// Runs the tasks posted ahead of the queue, those they post included; false
// when one of them ended the pool (or made a new one).
bool AsyncTaskPool::runAhead(std::uint64_t generation) {
    ++gTasksEnded;
    for (;;) {
        MainThreadTask task;
        {
            std::lock_guard<std::mutex> lock(gMutex);
            if (!gPool || gGeneration != generation)
                return false;
            if (gPool->ahead_.empty()) {
                gAheadWaiting.store(false, std::memory_order_relaxed);
                return true;
            }
            task = std::move(gPool->ahead_.front());
            gPool->ahead_.pop_front();
        }
        task();
        ++gTasksEnded;
    }
}

void AsyncTaskPool::runPostedAhead() {
    ++gTasksEnded;
    if (!gAheadWaiting.load(std::memory_order_relaxed))
        return;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gPool)
            return;
        generation = gGeneration;
    }
    runAhead(generation);
}

void AsyncTaskPool::runMainThreadTasks(std::int64_t budgetMicros) {
    const std::int64_t t0 = nowMicros();
    std::vector<MainThreadTask> batch;
    std::size_t next = 0;
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(gMutex);
        if (!gPool)
            return;
        generation = gGeneration;
        batch.swap(gPool->unfinished_);
        next = gPool->unfinishedNext_;
        gPool->unfinishedNext_ = 0;
    }
    // What a script run outside these tasks (a timer, a frame) posted ahead.
    if (!runAhead(generation))
        return;
    for (;;) {
        if (next == batch.size()) {
            batch.clear();
            next = 0;
            std::lock_guard<std::mutex> lock(gMutex);
            // A task that ended the pool (or made a new one) ends the run.
            if (!gPool || gGeneration != generation || gPool->mainQueue_.empty())
                break;
            batch.swap(gPool->mainQueue_);
        }
        {
            // Taken out of the batch, so that what it holds goes as soon as it
            // has run, not with the whole batch.
            MainThreadTask task = std::move(batch[next++]);
            task();
        }
        if (!runAhead(generation))
            return;
        if (nowMicros() - t0 > budgetMicros)
            break;
    }
    if (next == batch.size())
        return;
    std::unique_lock<std::mutex> lock(gMutex);
    if (gPool && gGeneration == generation) {
        gPool->unfinished_.swap(batch);
        gPool->unfinishedNext_ = next;
    }
    lock.unlock();
    // A pool that went meanwhile drops the rest here, unrun and unlocked.
}

void AsyncTaskPool::setClock(Clock clock) {
    gClock = std::move(clock);
}

std::size_t AsyncTaskPool::pendingMainThreadTasks() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool ? gPool->mainQueue_.size() + gPool->ahead_.size() + gPool->unfinished_.size() -
                       gPool->unfinishedNext_
                 : 0;
}

std::size_t AsyncTaskPool::workerCount() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gPool ? gPool->workers_.size() : 0;
}

std::vector<std::size_t> AsyncTaskPool::queuedPerWorker() {
    std::lock_guard<std::mutex> lock(gMutex);
    std::vector<std::size_t> out;
    if (gPool)
        for (auto& w : gPool->workers_)
            out.push_back(w->queued());
    return out;
}

} // namespace nimbo
