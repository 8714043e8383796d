#include "platform/foundation/RunLoop.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace platform {

namespace {
// Static initialisation runs on the process's main thread, so this is the
// thread the main loop belongs to even if a worker touches it first.
const std::thread::id processMainThread = std::this_thread::get_id();
} // namespace

RunLoop::RunLoop() : thread_(std::this_thread::get_id()) {}

RunLoop::~RunLoop() = default;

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
    wake_.notify_all();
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
    wake_.notify_all();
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
    return ran;
}

bool RunLoop::runOnce(Millis maxWait) {
    if (runReady())
        return true;
    if (maxWait <= Millis(0))
        return false;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (tasks_.empty() && !stopRequested_) {
            auto limit = SteadyClock::now() + maxWait;
            if (!timeSource_) {
                auto due = nextDue();
                if (due < limit)
                    limit = due;
            }
            wake_.wait_until(lock, limit);
        }
    }
    return runReady();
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
    wake_.notify_all();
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
