#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Log.h"

#include <glib.h>
#include <poll.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <vector>

namespace platform {

namespace {
// Static initialisation runs on the process's main thread, so this is the
// thread the main loop belongs to even if a worker touches it first.
const std::thread::id processMainThread = std::this_thread::get_id();
} // namespace

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() {
    if (glib_)
        g_main_context_unref(glib_);
}

RunLoop& RunLoop::main() {
    // Never destroyed: workers may still post while static destructors run.
    static RunLoop* loop = [] {
        auto* l = new RunLoop();
        l->thread_ = processMainThread;
        return l;
    }();
    return *loop;
}

void RunLoop::post(Task task) {
    if (!task) {
        log(LogLevel::Warning, "RunLoop: empty task dropped");
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    wakeUp();
}

void RunLoop::wakeUp() {
    wake_.notify_all();
    std::lock_guard<std::mutex> lock(mutex_);
    if (glib_)
        g_main_context_wakeup(glib_);
}

RunLoop::TimerId RunLoop::postDelayed(Millis delay, Task task) {
    return addTimer(delay, false, std::move(task));
}

RunLoop::TimerId RunLoop::postAt(SteadyClock::time_point due, Task task) {
    if (!task)
        return 0;
    return insertTimer(Timer{due, Millis(0), false, std::make_shared<Task>(std::move(task))});
}

RunLoop::TimerId RunLoop::insertTimer(Timer timer) {
    TimerId id;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        id = nextTimerId_++;
        timers_[id] = std::move(timer);
    }
    wakeUp();
    return id;
}

RunLoop::TimerId RunLoop::addTimer(Millis interval, bool repeats, Task task) {
    if (!task)
        return 0;
    if (interval < Millis(0))
        interval = Millis(0);
    // A repeating timer of zero interval would spin the loop forever.
    if (repeats && interval == Millis(0))
        interval = Millis(1);
    return insertTimer(Timer{now() + interval, interval, repeats, std::make_shared<Task>(std::move(task))});
}

void RunLoop::cancelTimer(TimerId id) {
    std::lock_guard<std::mutex> lock(mutex_);
    timers_.erase(id);
}

SteadyClock::time_point RunLoop::now() const {
    return timeSource_ ? timeSource_() : SteadyClock::now();
}

void RunLoop::setTimeSource(TimeSource source) {
    std::lock_guard<std::mutex> lock(mutex_);
    timeSource_ = std::move(source);
}

SteadyClock::time_point RunLoop::nextDue() const {
    auto due = SteadyClock::time_point::max();
    for (const auto& [id, timer] : timers_)
        due = std::min(due, timer.due);
    return due;
}

bool RunLoop::runReady() {
    // Only the tasks queued before this pass run now; tasks they post wait
    // for the next pass, so a task that re-posts itself cannot starve timers.
    std::deque<Task> batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        batch.swap(tasks_);
    }
    bool ran = !batch.empty();
    for (auto& task : batch)
        task();

    // Due timers, earliest first; each is looked up again before it fires
    // because an earlier one may have cancelled it.
    const auto current = now();
    std::vector<std::pair<SteadyClock::time_point, TimerId>> due;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& [id, timer] : timers_)
            if (timer.due <= current)
                due.emplace_back(timer.due, id);
    }
    std::sort(due.begin(), due.end());
    for (const auto& [when, id] : due) {
        std::shared_ptr<Task> task;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = timers_.find(id);
            if (it == timers_.end())
                continue;
            task = it->second.task;
            if (it->second.repeats) {
                // Skip missed periods instead of firing a burst to catch up.
                auto next = it->second.due + it->second.interval;
                if (next <= current)
                    next = current + it->second.interval;
                it->second.due = next;
            } else {
                timers_.erase(it);
            }
        }
        (*task)();
        ran = true;
    }
    return runGLib() || ran;
}

bool RunLoop::runGLib() {
    _GMainContext* context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context = glib_;
    }
    if (!context)
        return false;
    // Bounded like the tasks: a source that is ready again after every
    // dispatch must not keep the loop's own tasks and timers waiting.
    bool ran = false;
    for (int i = 0; i < 64 && g_main_context_iteration(context, FALSE); ++i)
        ran = true;
    return ran;
}

void RunLoop::startWithGLibContext(const std::function<void()>& start) {
    _GMainContext* context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!glib_)
            glib_ = g_main_context_new();
        context = glib_;
    }
    g_main_context_push_thread_default(context);
    start();
    g_main_context_pop_thread_default(context);
}

// Sleeps in the poll of the loop's GLib context, so that a source made ready
// by another thread wakes the loop as a post does (a post wakes the poll).
bool RunLoop::waitUntil(SteadyClock::time_point limit) {
    _GMainContext* context;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        context = glib_;
    }
    if (!g_main_context_acquire(context)) {
        // Another thread iterates the context (it is never handed out, so
        // this is only a nested library's own loop): wait as without one.
        std::unique_lock<std::mutex> lock(mutex_);
        if (tasks_.empty() && !stopRequested_)
            wake_.wait_until(lock, limit);
        return false;
    }
    gint priority = 0;
    const bool ready = g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(8);
    gint timeout = -1;
    gint count;
    while ((count = g_main_context_query(context, priority, &timeout, fds.data(),
                                         static_cast<gint>(fds.size()))) > static_cast<gint>(fds.size()))
        fds.resize(static_cast<std::size_t>(count));
    // To the clock's precision, as the wait without GLib: a timer of the
    // loop due between two milliseconds fires then, not at the next one.
    // GLib's poll records are poll(2)'s on this system.
    static_assert(sizeof(GPollFD) == sizeof(pollfd) &&
                  offsetof(GPollFD, revents) == offsetof(pollfd, revents));
    auto wait = std::max<SteadyClock::duration>(limit - SteadyClock::now(), SteadyClock::duration::zero());
    wait = std::min<SteadyClock::duration>(wait, std::chrono::hours(1));
    if (timeout >= 0)
        wait = std::min<SteadyClock::duration>(wait, Millis(timeout));
    if (ready)
        wait = SteadyClock::duration::zero();
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(wait).count();
    const timespec span{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    ppoll(reinterpret_cast<pollfd*>(fds.data()), static_cast<nfds_t>(count), &span, nullptr);
    const bool dispatch = g_main_context_check(context, priority, fds.data(), count);
    if (dispatch)
        g_main_context_dispatch(context);
    g_main_context_release(context);
    return dispatch;
}

bool RunLoop::runOnce(Millis maxWait) {
    if (runReady())
        return true;
    if (maxWait <= Millis(0))
        return false;
    bool dispatched = false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (tasks_.empty() && !stopRequested_) {
            auto limit = SteadyClock::now() + maxWait;
            if (!timeSource_) {
                auto due = nextDue();
                if (due < limit)
                    limit = due;
            }
            if (!glib_) {
                wake_.wait_until(lock, limit);
            } else {
                lock.unlock();
                dispatched = waitUntil(limit);
            }
        }
    }
    return runReady() || dispatched;
}

bool RunLoop::runUntil(const std::function<bool()>& done, Millis timeout) {
    const auto deadline = SteadyClock::now() + timeout;
    while (!done()) {
        auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
        if (left <= Millis(0))
            return done();
        runOnce(std::min(left, Millis(10)));
    }
    return true;
}

void RunLoop::runFor(Millis duration) {
    const auto deadline = SteadyClock::now() + duration;
    for (;;) {
        auto left = std::chrono::duration_cast<Millis>(deadline - SteadyClock::now());
        if (left <= Millis(0))
            break;
        runOnce(left);
    }
}

void RunLoop::run() {
    bindToCurrentThread();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopRequested_) {
                stopRequested_ = false;
                return;
            }
        }
        // Asleep until a post, a timer's due time or stop() wakes it: an
        // idle queue's thread does not wake by itself. A test's own clock
        // moves without waking anyone, so it is looked at now and then.
        bool ownClock = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ownClock = static_cast<bool>(timeSource_);
        }
        runOnce(ownClock ? Millis(100) : std::chrono::duration_cast<Millis>(std::chrono::hours(1)));
    }
}

void RunLoop::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
    }
    wakeUp();
}

bool RunLoop::isCurrentThread() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_ == std::this_thread::get_id();
}

void RunLoop::bindToCurrentThread() {
    std::lock_guard<std::mutex> lock(mutex_);
    thread_ = std::this_thread::get_id();
}

std::thread::id RunLoop::threadId() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return thread_;
}

std::size_t RunLoop::pendingTasks() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return tasks_.size();
}

SteadyClock::time_point RunLoop::nextTimerDue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return nextDue();
}

bool isMainThread() {
    return RunLoop::main().isCurrentThread();
}

void dispatchMainAsync(Task task) {
    RunLoop::main().post(std::move(task));
}

RunLoop::TimerId dispatchMainAfter(Millis delay, Task task) {
    return RunLoop::main().postDelayed(delay, std::move(task));
}

} // namespace platform
