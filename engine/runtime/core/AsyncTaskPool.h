#pragma once
// Worker threads for blocking work, and the queue of main-thread tasks that
// other threads use to hand results back to the engine. At most one pool
// exists; it lives from AsyncTaskSystem::init until the task system is
// deleted when the context stops.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace nimbo {

using MainThreadTask = std::function<void()>;
using AsyncTask = std::function<void()>;
using AsyncCompletion = std::function<void(std::uintptr_t)>;

class AsyncTaskWorker {
public:
    AsyncTaskWorker();  // starts the thread; throws std::system_error when it cannot
    ~AsyncTaskWorker(); // stops
    AsyncTaskWorker(const AsyncTaskWorker&) = delete;
    AsyncTaskWorker& operator=(const AsyncTaskWorker&) = delete;

    void post(AsyncTask task, std::uintptr_t value, AsyncCompletion completion);
    // Drops queued work, lets a running task finish (its completion is
    // dropped) and joins the thread.
    void stop();
    // The first half of stop(), so that a pool can halt every worker before
    // it waits for any of them.
    void requestStop();
    std::size_t queued() const;

private:
    void threadMain();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<AsyncTask> tasks_;
    std::deque<std::pair<AsyncCompletion, std::uintptr_t>> completions_;
    bool stop_ = false;
    std::thread thread_;
};

class AsyncTaskPool {
public:
    // Budget of main-thread work per frame, measured across batches.
    static constexpr std::int64_t kBudgetMicros = 16000;
    static constexpr const char* kWorkerName = "NimboAsyncTask";

    // Destroys an existing pool first; makes an empty one. Always true.
    static bool create();
    // Stops and joins the workers, then drops every queued main-thread task
    // unrun. Nothing when there is no pool.
    static void destroy();
    static bool exists();

    // A new worker whose thread starts at once. False without owner or pool,
    // or when the thread cannot be started (logged).
    static bool addWorker(void* owner);
    // Runs `task` on the worker with the shortest queue (the first of equals)
    // and then `completion(value)` on the main thread during a tick. Dropped
    // (logged) without pool, workers or task.
    static void post(AsyncTask task, std::uintptr_t value, AsyncCompletion completion);
    // From any thread. Dropped (logged) when empty or when no pool exists.
    static void postToMainThread(MainThreadTask task);
    // Main thread: runs `task` as soon as the running task (or script) has
    // ended, ahead of every task queued with postToMainThread, in the order
    // of such calls (one such task may post the next). For work whose
    // result was at hand when it was asked for. Dropped (logged) as above.
    static void postAheadOfQueued(MainThreadTask task);
    // Main thread: runs the tasks posted ahead now, at the end of a script
    // task run outside the queue (a timer's callback), as a browser ends
    // each such task on its own. Nearly free when none waits.
    static void runPostedAhead();
    // Main thread: how many tasks have ended so far, a task being a script
    // task run outside the queue (a timer's callback, an animation frame's)
    // or one of the queue, with what it posted ahead. What holds only within
    // one task (a transaction that takes requests) notes the number and
    // compares it again, where a task posted ahead for each would cost a
    // call into script.
    static std::uint64_t tasksEnded();
    // Main thread: runs queued tasks in order until the budget is spent (at
    // least one); the rest keep their turn before anything posted later and
    // run in the next tick. A flood of tasks (socket messages, say) so costs
    // a frame no more than the budget, and the run loop (and a request to
    // end the process) is heard again within it.
    static void runMainThreadTasks(std::int64_t budgetMicros = kBudgetMicros);

    // Microsecond clock of the budget (steady wall clock by default); tests
    // put in a fake one. An empty function restores the default.
    using Clock = std::function<std::int64_t()>;
    static void setClock(Clock clock);
    // That clock's time; the script timers measure their budget on it too.
    static std::int64_t nowMicros();

    static std::size_t pendingMainThreadTasks();
    static std::size_t workerCount();
    // Queued (not yet started) tasks of each worker, in worker order.
    static std::vector<std::size_t> queuedPerWorker();

private:
    static void postMain(MainThreadTask task, bool ahead);
    static bool runAhead(std::uint64_t generation);

    std::vector<std::unique_ptr<AsyncTaskWorker>> workers_;
    std::vector<MainThreadTask> mainQueue_;
    std::deque<MainThreadTask> ahead_;
    // The batch a tick stopped in, and its first task not yet run (main
    // thread; taken out of the pool while tasks run).
    std::vector<MainThreadTask> unfinished_;
    std::size_t unfinishedNext_ = 0;
};

} // namespace nimbo
