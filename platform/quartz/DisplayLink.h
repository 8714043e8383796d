#pragma once
// A display link: calls its callback once per display refresh (every
// frameInterval-th refresh) on the run loop it was added to. The display
// refreshes at 60 Hz; tests switch to manual refresh and step it frame by
// frame with stepRefresh().
#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

namespace platform {

class DisplayLink : public std::enable_shared_from_this<DisplayLink> {
public:
    using Callback = std::function<void(DisplayLink&)>;
    static constexpr double kRefreshRate = 60.0;

    static std::shared_ptr<DisplayLink> create(Callback callback);
    ~DisplayLink();
    DisplayLink(const DisplayLink&) = delete;
    DisplayLink& operator=(const DisplayLink&) = delete;

    // Refreshes per callback; values below 1 mean 1.
    void setFrameInterval(int interval);
    int frameInterval() const;

    // Starts delivering refreshes on that loop. A link belongs to one loop: a
    // second call (or one after invalidate) is ignored.
    void addToRunLoop(RunLoop& loop);
    // A paused link counts no refreshes and fires nothing.
    void setPaused(bool paused);
    bool isPaused() const;
    // Removes the link from its loop and releases the callback; safe from
    // inside the callback. The link never fires again.
    void invalidate();
    bool isValid() const;

    // Time of the refresh that fired last, in seconds (0 before the first).
    double timestamp() const;
    // Time between two refreshes in seconds.
    double duration() const { return 1.0 / kRefreshRate; }
    // Callbacks delivered so far.
    std::uint64_t fireCount() const;

    // Manual refresh: links stop following the clock, and each stepRefresh()
    // delivers one refresh at once, on the calling thread, to every valid
    // running link (the caller must be the thread of the links' loop).
    static void setManualRefresh(bool manual);
    static bool manualRefresh();
    static void stepRefresh(int count = 1);

private:
    explicit DisplayLink(Callback callback);
    void refresh(double when);
    void schedule();
    void unschedule();
    static double secondsSinceEpoch(SteadyClock::time_point t);

    mutable std::recursive_mutex mutex_;
    std::shared_ptr<Callback> callback_;
    RunLoop* loop_ = nullptr;
    RunLoop::TimerId timer_ = 0;
    std::uint64_t generation_ = 0;
    int interval_ = 1;
    int sinceFire_ = 0;
    bool paused_ = false;
    bool valid_ = true;
    double timestamp_ = 0;
    std::uint64_t fires_ = 0;
};

} // namespace platform
