#pragma once
// Drives the player from the display link: one update per tick while the
// application is active, or the pending reload instead.
#include "platform/foundation/NotificationCenter.h"
#include "platform/quartz/DisplayLink.h"

#include <memory>

namespace nimbo {

class NimboNativePlayer_ios;

class NimboRenderTicker {
public:
    NimboRenderTicker();
    ~NimboRenderTicker();
    NimboRenderTicker(const NimboRenderTicker&) = delete;
    NimboRenderTicker& operator=(const NimboRenderTicker&) = delete;

    void startMainLoop(NimboNativePlayer_ios* player);
    void stopMainLoop();
    // Display refreshes per tick = whole part of seconds x 60; the link
    // runs afterwards even when it was stopped.
    void setAnimationInterval(double seconds);
    void doCaller(platform::DisplayLink& link);

    int interval() const { return interval_; }
    bool isAppActive() const { return isAppActive_; }
    bool isRunning() const { return displayLink_ != nullptr; }

private:
    void startMainLoopInner();

    std::shared_ptr<platform::DisplayLink> displayLink_;
    int interval_ = 1;
    bool isAppActive_ = false;
    NimboNativePlayer_ios* player_ = nullptr;
    platform::NotificationCenter::ObserverId activeObserver_ = 0;
    platform::NotificationCenter::ObserverId inactiveObserver_ = 0;
};

} // namespace nimbo
