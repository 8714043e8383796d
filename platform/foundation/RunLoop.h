#pragma once
// The main run loop of the process: the one place where script, GL and engine
// state is touched. Any thread may post to it; only its own thread runs it.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

struct _GMainContext;

namespace platform {

using Task = std::function<void()>;
using SteadyClock = std::chrono::steady_clock;
using Millis = std::chrono::milliseconds;

class RunLoop {
public:
    using TimerId = std::uint64_t;
    using TimeSource = std::function<SteadyClock::time_point()>;

    RunLoop();
    ~RunLoop();
    RunLoop(const RunLoop&) = delete;
    RunLoop& operator=(const RunLoop&) = delete;

    // The process-wide main loop. Its thread is the first one that runs it
    // (or calls bindToCurrentThread); until then it is the first caller's.
    static RunLoop& main();

    // Queues a task from any thread; tasks run in the order they were posted.
    // An empty task is dropped.
    void post(Task task);
    // One-shot timer; returns an id usable with cancelTimer.
    TimerId postDelayed(Millis delay, Task task);
    // One-shot timer due at a time of the loop's clock, to the clock's own
    // precision (a delay in whole milliseconds lands up to one late).
    TimerId postAt(SteadyClock::time_point due, Task task);
    // Repeating (or one-shot) timer firing every interval.
    TimerId addTimer(Millis interval, bool repeats, Task task);
    // Safe from any thread and from inside the timer's own task.
    void cancelTimer(TimerId id);

    // Runs every queued task and every due timer once, waiting up to maxWait
    // for work when there is none. Returns whether anything ran.
    bool runOnce(Millis maxWait = Millis(0));
    // Runs until done() is true or the timeout passes; returns done().
    bool runUntil(const std::function<bool()>& done, Millis timeout);
    // Runs for the given time (wall time of the time source).
    void runFor(Millis duration);
    // Runs until stop() is called (from any thread).
    void run();
    void stop();

    bool isCurrentThread() const;
    void bindToCurrentThread();
    std::thread::id threadId() const;

    // Tests replace the clock used for timers to step them deterministically.
    void setTimeSource(TimeSource source);
    SteadyClock::time_point now() const;
    // Number of tasks waiting (not counting timers).
    std::size_t pendingTasks() const;
    // When the earliest timer is due (the end of time when there is none):
    // work that the loop's own tasks take in slices ends its slice by then,
    // so that no timer (a frame's) waits for it.
    SteadyClock::time_point nextTimerDue() const;

    // Libraries built on GLib (the script engine among them) bind the work
    // they finish later (timers, tasks of their own threads) to the GLib
    // context that is their thread's default when they first start there.
    // Runs `start` on the loop's thread with the loop's own GLib context as
    // that default: what it starts is then run by this loop among its tasks,
    // and work made ready from any thread wakes the loop as a post does.
    void startWithGLibContext(const std::function<void()>& start);

private:
    struct Timer {
        SteadyClock::time_point due;
        Millis interval;
        bool repeats;
        std::shared_ptr<Task> task;
    };
    TimerId insertTimer(Timer timer);
    bool runReady();
    bool runGLib();
    bool waitUntil(SteadyClock::time_point limit);
    void wakeUp();
    SteadyClock::time_point nextDue() const;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Task> tasks_;
    std::map<TimerId, Timer> timers_;
    TimerId nextTimerId_ = 1;
    bool stopRequested_ = false;
    std::thread::id thread_;
    TimeSource timeSource_;
    _GMainContext* glib_ = nullptr; // set once, on the loop's thread, under mutex_
};

// Shorthands for the main loop.
bool isMainThread();
void dispatchMainAsync(Task task);
RunLoop::TimerId dispatchMainAfter(Millis delay, Task task);

} // namespace platform
