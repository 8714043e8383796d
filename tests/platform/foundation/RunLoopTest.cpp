/*
 * Checks in which order, on which thread and at what time the run loop and the dispatch queue run
 * their work. Tests of order and timers step the loop by hand with runOnce, and the timer fixture
 * replaces its clock so that time moves only when the test says so. Tests of waking and stopping
 * use real threads and the real clock. Tasks write their results into locals captured by
 * reference, so a test joins its threads, waits with sync or lets the loop finish before it reads
 * them.
 */
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/DispatchQueue.h"
#include "support/HangLimit.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <atomic>
#include <mutex>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

TEST(RunLoop, MainLoopBelongsToTheProcessMainThread) {
    EXPECT_TRUE(isMainThread());
    bool workerSaysMain = true;
    std::thread([&] { workerSaysMain = isMainThread(); }).join();
    EXPECT_FALSE(workerSaysMain);
}

TEST(RunLoop, TasksFromManyThreadsKeepEachThreadsOrder) {
    RunLoop loop;
    constexpr int kThreads = 4, kPerThread = 500;
    // Only the posting happens on the worker threads. The tasks themselves run in runOnce on this
    // thread, so the vectors need no lock.
    std::vector<std::vector<int>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i)
                loop.post([&seen, t, i] { seen[t].push_back(i); });
        });
    for (auto& th : threads)
        th.join();
    // All 2000 tasks are queued by now, and a single pass must run every one.
    loop.runOnce();
    for (int t = 0; t < kThreads; ++t) {
        ASSERT_EQ(seen[t].size(), size_t(kPerThread));
        for (int i = 0; i < kPerThread; ++i)
            EXPECT_EQ(seen[t][i], i);
    }
}

TEST(RunLoop, TaskPostedByATaskRunsInTheNextPass) {
    RunLoop loop;
    std::vector<int> order;
    loop.post([&] {
        order.push_back(1);
        // Posted while a pass is under way, so it waits for the next one. A task that keeps
        // posting itself therefore cannot hold a pass open.
        loop.post([&] { order.push_back(3); });
    });
    loop.post([&] { order.push_back(2); });
    loop.runOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    loop.runOnce();
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(RunLoop, EmptyTaskIsDropped) {
    RunLoop loop;
    loop.post(Task());
    EXPECT_EQ(loop.pendingTasks(), 0u);
    // 0 is the id that stands for no timer.
    EXPECT_EQ(loop.postDelayed(1ms, Task()), 0u);
}

// Gives the loop a clock that stands still between calls. The loop's time source reads now through
// this, so now is declared first and outlives the loop.
class FakeClockLoop : public ::testing::Test {
protected:
    void SetUp() override {
        loop.setTimeSource([this] { return now; });
    }
    // Moves the clock in one jump and then makes a single pass; nothing runs for the times in
    // between.
    void advance(Millis d) {
        now += d;
        loop.runOnce();
    }
    SteadyClock::time_point now{};
    RunLoop loop;
};

TEST_F(FakeClockLoop, OneShotAndRepeatingTimersFireWhenDue) {
    // The repeating timer is due at 30, 60 and 90 ms, so it has fired 3 times when the clock reads
    // 90. At 100 the one-shot fires. The jump to 300 passes the periods from 120 to 300, but they
    // count as one firing, which makes 4.
    int once = 0, repeat = 0;
    loop.postDelayed(100ms, [&] { ++once; });
    auto id = loop.addTimer(30ms, true, [&] { ++repeat; });
    advance(29ms);
    EXPECT_EQ(repeat, 0);
    advance(1ms);
    EXPECT_EQ(repeat, 1);
    advance(30ms);
    advance(30ms);
    EXPECT_EQ(repeat, 3);
    EXPECT_EQ(once, 0);
    advance(10ms);
    EXPECT_EQ(once, 1);
    advance(200ms);
    EXPECT_EQ(once, 1) << "a one-shot timer fires once";
    EXPECT_EQ(repeat, 4) << "missed periods are skipped, not fired in a burst";
    loop.cancelTimer(id);
    advance(100ms);
    EXPECT_EQ(repeat, 4);
}

// A display's refresh falls between milliseconds: a timer due at a time
// fires at that time to the clock's own precision, not at the next whole
// millisecond.
TEST_F(FakeClockLoop, ATimerDueAtATimeFiresThenAndNotAMillisecondLater) {
    int fired = 0;
    // About one frame at 60 Hz. A loop that rounded to whole milliseconds would fire at 17 ms and
    // fail the check made exactly at due.
    const auto due = now + std::chrono::nanoseconds(16'666'667);
    EXPECT_NE(loop.postAt(due, [&] { ++fired; }), 0u);
    EXPECT_EQ(loop.postAt(due, Task()), 0u);
    now = due - std::chrono::nanoseconds(1);
    loop.runOnce();
    EXPECT_EQ(fired, 0);
    now = due;
    loop.runOnce();
    EXPECT_EQ(fired, 1);
    now += 100ms;
    loop.runOnce();
    EXPECT_EQ(fired, 1) << "once";
}

TEST_F(FakeClockLoop, TimerCancelledByAnEarlierTimerDoesNotFire) {
    int fired = 0;
    RunLoop::TimerId second = 0;
    // Takes second by reference because its id is known only after the next line. Both timers are
    // due in the same pass at 50 ms, so the cancel has to work on a timer that is already due.
    loop.postDelayed(10ms, [&] { loop.cancelTimer(second); });
    second = loop.postDelayed(20ms, [&] { ++fired; });
    advance(50ms);
    EXPECT_EQ(fired, 0);
}

TEST_F(FakeClockLoop, RepeatingTimerCanCancelItself) {
    int fired = 0;
    RunLoop::TimerId id = 0;
    id = loop.addTimer(10ms, true, [&] {
        // Cancels the timer while its own callback is running; three more periods pass without
        // another firing.
        if (++fired == 2)
            loop.cancelTimer(id);
    });
    for (int i = 0; i < 5; ++i)
        advance(10ms);
    EXPECT_EQ(fired, 2);
}

TEST(RunLoop, RunUntilWakesForAPostFromAnotherThreadAndStopEndsRun) {
    RunLoop loop;
    std::atomic<bool> done{false};
    std::thread poster([&] {
        // Gives the loop time to fall asleep, so that the post has to wake it.
        std::this_thread::sleep_for(5ms);
        loop.post([&] { done = true; });
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, nimbotest::kHangLimit));
    poster.join();
    EXPECT_FALSE(loop.runUntil([] { return false; }, 20ms));

    // stop is called inside a task, so it takes effect while run is executing, even when the
    // thread posts before run is entered.
    std::thread stopper([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    stopper.join();
}

TEST(DispatchQueue, RunsInOrderOnItsOwnThreadAndSyncWaits) {
    std::vector<int> order;
    std::thread::id queueThread;
    {
        DispatchQueue queue("test.queue");
        for (int i = 0; i < 100; ++i)
            queue.async([&order, i] { order.push_back(i); });
        // Queued behind the 100 tasks, so its return means they have all run, and order can be
        // read here without a lock.
        queue.sync([&] { queueThread = std::this_thread::get_id(); });
        EXPECT_EQ(order.size(), 100u);
        EXPECT_NE(queueThread, std::this_thread::get_id());
        // sync from the queue's own thread runs inline instead of deadlocking.
        bool inner = false;
        queue.sync([&] { queue.sync([&] { inner = true; }); });
        EXPECT_TRUE(inner);
        // Nothing waits for these, so the final size of 200 depends on the destructor finishing
        // the queue before it returns.
        for (int i = 100; i < 200; ++i)
            queue.async([&order, i] { order.push_back(i); });
    } // the destructor runs what was queued
    ASSERT_EQ(order.size(), 200u);
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(order[i], i);
}

TEST(DispatchQueue, AfterRunsLater) {
    DispatchQueue queue("test.after");
    std::atomic<bool> fired{false};
    // Taken before the work is scheduled, so the time measured at the end cannot come out shorter
    // than the delay.
    auto start = SteadyClock::now();
    queue.after(20ms, [&] { fired = true; });
    while (!fired && !nimbotest::hangLimitPassed(start))
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(fired);
    EXPECT_GE(SteadyClock::now() - start, 20ms);
}

// Work a GLib-based library starts with the loop's GLib context runs on the
// loop: a source made ready by another thread wakes a loop asleep in run()
// (no timer of its own is due), and a post still wakes the loop while it
// sleeps in GLib's poll. Outside the start the thread's default is restored.
TEST(RunLoop, GLibWorkStartedOnTheLoopRunsThereAndWakesIt) {
    RunLoop loop;
    GMainContext* started = nullptr;
    // The call returns a reference of its own, which keeps the context usable after the start
    // function ends; it is released on the last line of the test.
    loop.startWithGLibContext([&] { started = g_main_context_ref_thread_default(); });
    ASSERT_NE(started, nullptr);
    EXPECT_NE(started, g_main_context_default());
    EXPECT_EQ(g_main_context_get_thread_default(), nullptr);

    struct Fired {
        RunLoop* loop;
        std::thread::id thread;
    } fired{&loop, {}};
    std::thread library([&] {
        GSource* source = g_idle_source_new();
        g_source_set_callback(
            source,
            [](gpointer data) -> gboolean {
                auto* f = static_cast<Fired*>(data);
                f->thread = std::this_thread::get_id();
                f->loop->stop();
                return G_SOURCE_REMOVE;
            },
            &fired, nullptr);
        // Attaching from another thread must wake the loop. The context takes its own reference to
        // the source, so the one from creation is dropped right after.
        g_source_attach(source, started);
        g_source_unref(source);
    });
    loop.run();
    library.join();
    EXPECT_EQ(fired.thread, std::this_thread::get_id());

    std::thread poster([&] { loop.post([&] { loop.stop(); }); });
    loop.run();
    poster.join();

    // The loop's own timers still fire at their time, never before it.
    const auto due = SteadyClock::now() + std::chrono::microseconds(1500);
    SteadyClock::time_point firedAt{};
    loop.postAt(due, [&] {
        firedAt = SteadyClock::now();
        loop.stop();
    });
    loop.run();
    EXPECT_GE(firedAt, due);
    g_main_context_unref(started);
}
