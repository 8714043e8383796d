/*
 * Exercises the static AsyncTaskPool, whose workers run posted tasks while completions and
 * main-thread tasks wait in a queue that the test thread drains, through AsyncTaskSystem::update()
 * or runMainThreadTasks(). The pool comes with a successful init() of an AsyncTaskSystem and goes
 * with that object, so object lifetimes decide when posting works. One drain has a budget of 16
 * ms; the tests that measure it install a fake clock that moves only when a task advances it,
 * which makes their counts exact.
 */
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace nimbo;

namespace {

// Collects ERROR lines while alive.
struct ErrorLines {
    std::vector<std::string> lines;
    std::mutex mutex;
    ErrorLines() {
        // The hook captures this, so the object has to stay where it is until the destructor takes
        // the hook out. The mutex lets lines arrive from another thread while count() reads.
        Logger::setConsoleHook([this](const char* level, const char* text) {
            std::lock_guard<std::mutex> lock(mutex);
            if (std::string(level) == "ERROR")
                lines.push_back(text);
        });
    }
    ~ErrorLines() { Logger::setConsoleHook({}); }
    std::size_t count() {
        std::lock_guard<std::mutex> lock(mutex);
        return lines.size();
    }
};

// Polls every millisecond and gives up at the hang limit instead of blocking the run. The
// condition is evaluated once more at the end, so one that came true just at the limit still
// counts. It reads what workers write, so callers use atomics or calls into the pool.
bool waitFor(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done() && !nimbotest::hangLimitPassed(start))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done();
}

// Replaces the pool's time source, counted in microseconds, for as long as it lives. The installed
// function points into this object, so the destructor has to remove it.
class FakeClock {
public:
    FakeClock() {
        AsyncTaskPool::setClock([this] { return now.load(); });
    }
    ~FakeClock() { AsyncTaskPool::setClock({}); }
    void advance(std::int64_t micros) { now += micros; }
    std::atomic<std::int64_t> now{1'000'000};
};

// googletest builds a new fixture for each test, so each gets its own pool. The pool outlives the
// locals of the test body, and it is gone again before the next test starts.
class PoolTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(system.init()); }
    AsyncTaskSystem system{nullptr};
};

} // namespace

TEST_F(PoolTest, FourNamedWorkersAndCompletionsInTheNextTickOnTheMainThread) {
    EXPECT_EQ(AsyncTaskPool::workerCount(), 4u);
    std::atomic<bool> ran{false};
    std::string workerName;
    std::thread::id workerThread, completionThread;
    std::uintptr_t got = 0;
    AsyncTaskPool::post(
        [&] {
            char name[32] = {};
            // Linux keeps at most 15 characters of a thread name; the expected one has 14.
            pthread_getname_np(pthread_self(), name, sizeof name);
            workerName = name;
            workerThread = std::this_thread::get_id();
            // Set last: the plain variables above are written before this atomic store, and the
            // test thread reads them only after it has seen the flag.
            ran = true;
        },
        42,
        [&](std::uintptr_t value) {
            got = value;
            completionThread = std::this_thread::get_id();
        });
    // Waiting for the flag alone would be too early, because the task sets it before it returns
    // and its completion is queued only afterwards.
    ASSERT_TRUE(waitFor([&] { return ran.load() && AsyncTaskPool::pendingMainThreadTasks() == 1; }));
    EXPECT_EQ(got, 0u) << "a completion waits for the tick";
    system.update(0.016f);
    EXPECT_EQ(got, 42u);
    EXPECT_EQ(workerName, "NimboAsyncTask");
    EXPECT_NE(workerThread, std::this_thread::get_id());
    EXPECT_EQ(completionThread, std::this_thread::get_id());
}

TEST_F(PoolTest, TheBudgetIsMeasuredAcrossBatches) {
    struct Case {
        std::int64_t firstCost; // microseconds spent by the first batch
        bool followUpSameTick;  // a task it posts runs in the same tick
    };
    // The limit itself is still inside the budget: after 16000 microseconds the follow-up runs in
    // the same call, after 16001 it waits for the next.
    const Case cases[] = {{1000, true}, {16000, true}, {16001, false}, {40000, false}};
    for (const auto& c : cases) {
        FakeClock clock;
        int followUps = 0;
        AsyncTaskPool::postToMainThread([&] {
            clock.advance(c.firstCost);
            AsyncTaskPool::postToMainThread([&] { ++followUps; });
        });
        AsyncTaskPool::runMainThreadTasks();
        EXPECT_EQ(followUps, c.followUpSameTick ? 1 : 0) << c.firstCost;
        // Runs a follow-up that was held back, and also leaves the queue empty before the locals
        // its task refers to go out of scope.
        AsyncTaskPool::runMainThreadTasks();
        EXPECT_EQ(followUps, 1) << "next tick";
    }
}

TEST_F(PoolTest, ALongBatchStopsAtTheBudgetAndItsRestGoesFirstInTheNextTick) {
    // A flood of 1 ms tasks (socket messages a page takes 1 ms each for)
    // costs a tick 16 ms, not the whole flood.
    FakeClock clock;
    std::vector<int> order;
    for (int i = 0; i < 40; ++i)
        AsyncTaskPool::postToMainThread([&, i] {
            order.push_back(i);
            clock.advance(1000);
        });
    AsyncTaskPool::runMainThreadTasks();
    // After 16 tasks exactly 16000 microseconds have passed, which is not yet over the budget, so
    // a 17th runs and brings the time to 17000. That leaves 40 - 17 = 23.
    EXPECT_EQ(order.size(), 17u) << "the task that passes 16 ms is the tick's last";
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadTasks(), 23u);
    AsyncTaskPool::postToMainThread([&] { order.push_back(100); });
    // Two more ticks are needed: the first runs 17 of the 23, the second the last 6 and then the
    // late post.
    AsyncTaskPool::runMainThreadTasks();
    AsyncTaskPool::runMainThreadTasks();
    std::vector<int> expected;
    for (int i = 0; i < 40; ++i)
        expected.push_back(i);
    expected.push_back(100);
    EXPECT_EQ(order, expected) << "the rest keeps its turn before later posts";
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadTasks(), 0u);
}

TEST_F(PoolTest, TasksPostedAheadRunRightAfterThePosterBeforeQueuedOnes) {
    // A picture whose bytes were at hand fires its load (and the one its
    // handler starts) before a network answer already queued.
    std::vector<std::string> order;
    AsyncTaskPool::postAheadOfQueued([&] { order.push_back("ahead-of-tick"); });
    AsyncTaskPool::postToMainThread([&] {
        order.push_back("script");
        AsyncTaskPool::postToMainThread([&] { order.push_back("posted-by-script"); });
        // Goes directly behind the running task, so it overtakes "answer" although that was queued
        // earlier. The load it posts in turn does the same, while "posted-by-script" joins the end
        // of the queue.
        AsyncTaskPool::postAheadOfQueued([&] {
            order.push_back("first-load");
            AsyncTaskPool::postAheadOfQueued([&] { order.push_back("second-load"); });
        });
    });
    AsyncTaskPool::postToMainThread([&] { order.push_back("answer"); });
    AsyncTaskPool::runMainThreadTasks();
    EXPECT_EQ(order, (std::vector<std::string>{"ahead-of-tick", "script", "first-load", "second-load",
                                               "answer", "posted-by-script"}));
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadTasks(), 0u);
}

TEST_F(PoolTest, ATaskLetsGoOfWhatItHoldsOnceItHasRun) {
    // A socket message's room is given back when its task has run, not when
    // the whole batch has.
    auto held = std::make_shared<int>(0);
    std::weak_ptr<int> watch = held;
    bool goneBeforeNext = false;
    AsyncTaskPool::postToMainThread([held] { ++*held; });
    // From here on the copy inside the first task is the only owner, so the weak pointer expires
    // exactly when that task is destroyed.
    held.reset();
    AsyncTaskPool::postToMainThread([&] { goneBeforeNext = watch.expired(); });
    AsyncTaskPool::runMainThreadTasks();
    EXPECT_TRUE(goneBeforeNext);
}

TEST_F(PoolTest, EmptyTasksAreDroppedWithAnError) {
    ErrorLines errors;
    AsyncTaskPool::postToMainThread(MainThreadTask());
    AsyncTaskPool::post(AsyncTask(), 1, [](std::uintptr_t) {});
    // The completion of the empty worker task is dropped along with it; otherwise it could turn up
    // here.
    EXPECT_EQ(AsyncTaskPool::pendingMainThreadTasks(), 0u);
    EXPECT_EQ(errors.count(), 2u);
}

// Uses no fixture, so no system and no pool exist. Each post logs one error and its task is
// discarded, and draining or destroying without a pool does nothing.
TEST(AsyncTaskPoolLifetime, PostsWithoutPoolAreDroppedWithAnError) {
    ASSERT_FALSE(AsyncTaskPool::exists());
    ErrorLines errors;
    bool ran = false;
    AsyncTaskPool::postToMainThread([&] { ran = true; });
    AsyncTaskPool::post([&] { ran = true; }, 0, {});
    AsyncTaskPool::runMainThreadTasks();
    EXPECT_FALSE(ran);
    EXPECT_EQ(errors.count(), 2u);
    EXPECT_FALSE(AsyncTaskPool::addWorker(&ran));
    AsyncTaskPool::destroy(); // nothing to destroy
}

// With four workers, 4 of the 12 tasks start and block while 8 stay queued. Destroying the system
// has to wait for the running ones but must neither start the queued ones nor deliver a
// completion.
TEST(AsyncTaskPoolLifetime, DestroyDropsQueuedWorkAndTheCompletionOfARunningTask) {
    auto system = std::make_unique<AsyncTaskSystem>(nullptr);
    ASSERT_TRUE(system->init());
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> started{0}, finished{0}, completions{0};
    // Keep every worker busy, then queue more behind them.
    for (int i = 0; i < 12; ++i)
        AsyncTaskPool::post(
            [&] {
                ++started;
                std::unique_lock<std::mutex> lock(m);
                cv.wait(lock, [&] { return release; });
                ++finished;
            },
            0, [&](std::uintptr_t) { ++completions; });
    ASSERT_TRUE(waitFor([&] { return started.load() == 4; }));
    // The release has to come from another thread, because this one blocks in reset() until the
    // running tasks end. The delay gives reset() time to begin while they are still blocked.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // Changing the flag under the mutex keeps a worker from missing the wake-up between its
        // check and its sleep.
        std::lock_guard<std::mutex> lock(m);
        release = true;
        cv.notify_all();
    });
    system.reset(); // joins the four running tasks
    releaser.join();
    EXPECT_EQ(finished.load(), 4);
    EXPECT_EQ(started.load(), 4) << "queued tasks never start";
    EXPECT_FALSE(AsyncTaskPool::exists());
    AsyncTaskPool::runMainThreadTasks();
    EXPECT_EQ(completions.load(), 0);
}

// Were the pool to hold its queue lock while joining, a worker that posts would wait for the lock
// and the join for the worker. Twenty rounds vary the timing.
TEST(AsyncTaskPoolLifetime, ShutdownWhileWorkersPostDoesNotDeadlock) {
    for (int round = 0; round < 20; ++round) {
        auto system = std::make_unique<AsyncTaskSystem>(nullptr);
        ASSERT_TRUE(system->init());
        std::atomic<int> done{0};
        for (int i = 0; i < 64; ++i)
            AsyncTaskPool::post(
                [&] {
                    // Workers hand results back while the pool is torn down.
                    AsyncTaskPool::postToMainThread([] {});
                    ++done;
                },
                0, [](std::uintptr_t) {});
        // Odd rounds begin the teardown once at least 9 tasks have finished, even rounds at once,
        // with the workers perhaps not yet running.
        if (round % 2)
            waitFor([&] { return done.load() > 8; });
        // The tasks refer to done, which was declared after system and would be destroyed before
        // it, so the workers have to be joined here.
        system.reset();
        EXPECT_FALSE(AsyncTaskPool::exists());
    }
}

TEST(AsyncTaskPoolLifetime, AnyThreadMayPostToTheMainThread) {
    // The clock stands still, so that the one update runs every task
    // however slowly the machine runs them (its 16 ms budget never passes).
    FakeClock clock;
    // Declared after the clock, so the pool is destroyed while its time source still exists.
    AsyncTaskSystem system(nullptr);
    ASSERT_TRUE(system.init());
    std::atomic<int> count{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 250; ++i)
                AsyncTaskPool::postToMainThread([&] { ++count; });
        });
    for (auto& t : threads)
        t.join();
    // The joins above ensure that all 4 * 250 posts are queued before this single drain.
    system.update(0);
    EXPECT_EQ(count.load(), 1000);
}
