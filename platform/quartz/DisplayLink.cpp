#include "platform/quartz/DisplayLink.h"

#include "platform/foundation/Log.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <vector>

namespace platform {

namespace {

std::atomic<bool> gManual{false};
double gManualTime = 0; // seconds of virtual time in manual mode (main thread)

std::mutex& registryMutex() {
    static auto* m = new std::mutex();
    return *m;
}
std::vector<std::weak_ptr<DisplayLink>>& registry() {
    static auto* r = new std::vector<std::weak_ptr<DisplayLink>>();
    return *r;
}

std::vector<std::shared_ptr<DisplayLink>> liveLinks() {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& links = registry();
    std::vector<std::shared_ptr<DisplayLink>> out;
    links.erase(std::remove_if(links.begin(), links.end(),
                               [&](const std::weak_ptr<DisplayLink>& w) {
                                   auto s = w.lock();
                                   if (!s || !s->isValid())
                                       return true;
                                   out.push_back(std::move(s));
                                   return false;
                               }),
                links.end());
    return out;
}

// Refresh boundaries are shared by every link, as on a real display.
const SteadyClock::time_point kEpoch = SteadyClock::now();
constexpr std::chrono::nanoseconds kPeriod(16'666'667);

} // namespace

std::shared_ptr<DisplayLink> DisplayLink::create(Callback callback) {
    return std::shared_ptr<DisplayLink>(new DisplayLink(std::move(callback)));
}

DisplayLink::DisplayLink(Callback callback) : callback_(std::make_shared<Callback>(std::move(callback))) {}

DisplayLink::~DisplayLink() {
    unschedule();
}

double DisplayLink::secondsSinceEpoch(SteadyClock::time_point t) {
    return std::chrono::duration<double>(t - kEpoch).count();
}

void DisplayLink::setFrameInterval(int interval) {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    interval_ = std::max(1, interval);
}

int DisplayLink::frameInterval() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return interval_;
}

void DisplayLink::addToRunLoop(RunLoop& loop) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!valid_ || loop_) {
            log(LogLevel::Warning, "DisplayLink: already on a run loop or invalidated");
            return;
        }
        loop_ = &loop;
    }
    {
        std::lock_guard<std::mutex> lock(registryMutex());
        registry().push_back(weak_from_this());
    }
    schedule();
}

void DisplayLink::setPaused(bool paused) {
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (paused_ == paused)
            return;
        paused_ = paused;
    }
    if (paused)
        unschedule();
    else
        schedule();
}

bool DisplayLink::isPaused() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return paused_;
}

void DisplayLink::invalidate() {
    std::shared_ptr<Callback> dropped;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!valid_)
            return;
        valid_ = false;
        dropped = std::move(callback_);
    }
    unschedule();
    // `dropped` may be the callback that is running right now; a running call
    // holds its own reference, so releasing ours here is safe.
}

bool DisplayLink::isValid() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return valid_;
}

double DisplayLink::timestamp() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return timestamp_;
}

std::uint64_t DisplayLink::fireCount() const {
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    return fires_;
}

void DisplayLink::unschedule() {
    RunLoop* loop;
    RunLoop::TimerId timer;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        ++generation_;
        loop = loop_;
        timer = timer_;
        timer_ = 0;
    }
    if (loop && timer)
        loop->cancelTimer(timer);
}

void DisplayLink::schedule() {
    unschedule();
    std::lock_guard<std::recursive_mutex> lock(mutex_);
    if (!valid_ || paused_ || !loop_ || gManual.load())
        return;
    const auto now = loop_->now();
    // Next refresh boundary strictly after now.
    auto sinceEpoch = now - kEpoch;
    auto k = sinceEpoch / kPeriod + 1;
    auto due = kEpoch + k * kPeriod;
    // On the boundary itself: a delay in whole milliseconds started each
    // frame up to one late, a jitter of the frame interval a player sees.
    const auto gen = generation_;
    std::weak_ptr<DisplayLink> weak = weak_from_this();
    timer_ = loop_->postAt(due, [weak, gen, due] {
        auto self = weak.lock();
        if (!self)
            return;
        {
            std::lock_guard<std::recursive_mutex> lock(self->mutex_);
            if (self->generation_ != gen)
                return;
            self->timer_ = 0;
        }
        self->refresh(secondsSinceEpoch(due));
        self->schedule();
    });
}

void DisplayLink::refresh(double when) {
    std::shared_ptr<Callback> callback;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (!valid_ || paused_)
            return;
        if (++sinceFire_ < interval_)
            return;
        sinceFire_ = 0;
        timestamp_ = when;
        ++fires_;
        callback = callback_;
    }
    if (callback && *callback)
        (*callback)(*this);
}

void DisplayLink::setManualRefresh(bool manual) {
    if (gManual.exchange(manual) == manual)
        return;
    for (auto& link : liveLinks())
        link->schedule();
}

bool DisplayLink::manualRefresh() {
    return gManual.load();
}

void DisplayLink::stepRefresh(int count) {
    for (int i = 0; i < count; ++i) {
        gManualTime += 1.0 / kRefreshRate;
        for (auto& link : liveLinks())
            link->refresh(gManualTime);
    }
}

} // namespace platform
