/*
 * Turns display-link callbacks into player calls and follows the application's active state.
 * Starting the loop or changing the interval discards the current link and builds a new one from
 * interval_ and isAppActive_, so both settings outlive any single link. The player is held as a
 * raw pointer and must stay alive while the loop runs.
 */
#include "engine/host/NimboRenderTicker.h"

#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/uikit/UIApplication.h"

#include <cmath>

namespace nimbo {

// The observers report only changes, so the starting state is read here.
NimboRenderTicker::NimboRenderTicker()
    : isAppActive_(platform::UIApplication::sharedApplication().applicationState() ==
                   platform::UIApplicationState::Active) {
    auto& center = platform::NotificationCenter::defaultCenter();
    // An inactive application runs no frame: its link stops counting
    // refreshes too, so a minimised window costs no wake-up sixty times a
    // second.
    activeObserver_ =
        center.addObserver(platform::kAppDidBecomeActive, nullptr, [this](const platform::Notification&) {
            isAppActive_ = true;
            if (displayLink_)
                displayLink_->setPaused(false);
        });
    inactiveObserver_ =
        center.addObserver(platform::kAppWillResignActive, nullptr, [this](const platform::Notification&) {
            isAppActive_ = false;
            if (displayLink_)
                displayLink_->setPaused(true);
        });
}

NimboRenderTicker::~NimboRenderTicker() {
    // Both callbacks capture this, so they must be gone before the object is.
    auto& center = platform::NotificationCenter::defaultCenter();
    center.removeObserver(activeObserver_);
    center.removeObserver(inactiveObserver_);
    stopMainLoop();
}

void NimboRenderTicker::startMainLoop(NimboNativePlayer_ios* player) {
    player_ = player;
    // Without this, a second start would replace a link that was never invalidated.
    stopMainLoop();
    startMainLoopInner();
}

void NimboRenderTicker::startMainLoopInner() {
    displayLink_ = platform::DisplayLink::create([this](platform::DisplayLink& link) { doCaller(link); });
    displayLink_->setFrameInterval(interval_);
    // A link made while the application is inactive starts paused; the activation observer resumes
    // it.
    displayLink_->setPaused(!isAppActive_);
    displayLink_->addToRunLoop(platform::RunLoop::main());
}

void NimboRenderTicker::stopMainLoop() {
    if (!displayLink_)
        return;
    displayLink_->invalidate();
    displayLink_.reset();
}

void NimboRenderTicker::setAnimationInterval(double seconds) {
    stopMainLoop();
    // For example, 0.04 s gives 2.4, so the player is ticked every 2 refreshes.
    interval_ = static_cast<int>(std::floor(seconds * 60.0));
    startMainLoopInner();
}

void NimboRenderTicker::doCaller(platform::DisplayLink&) {
    if (!isAppActive_ || !player_)
        return;
    NativeContext* ctx = player_->getContext();
    if (ctx && ctx->reloadRequested)
        player_->reload();
    else if (isAppActive_)
        player_->update();
}

} // namespace nimbo
