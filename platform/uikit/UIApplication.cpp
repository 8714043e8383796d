#include "platform/uikit/UIApplication.h"

#include "platform/foundation/NotificationCenter.h"

#include <algorithm>

namespace platform {

UIApplication& UIApplication::sharedApplication() {
    static auto* app = new UIApplication();
    return *app;
}

void UIApplication::step(UIApplicationState next) {
    const char* name = nullptr;
    if (state_ == UIApplicationState::Active && next == UIApplicationState::Inactive)
        name = kAppWillResignActive;
    else if (state_ == UIApplicationState::Inactive && next == UIApplicationState::Background)
        name = kAppDidEnterBackground;
    else if (state_ == UIApplicationState::Background && next == UIApplicationState::Inactive)
        name = kAppWillEnterForeground;
    else if (state_ == UIApplicationState::Inactive && next == UIApplicationState::Active)
        name = kAppDidBecomeActive;
    state_ = next;
    if (name) NotificationCenter::defaultCenter().post(name, this);
}

void UIApplication::setApplicationState(UIApplicationState state) {
    // Every change passes through the inactive state, one notification per step.
    while (state_ != state) {
        if (state_ == UIApplicationState::Inactive)
            step(state);
        else
            step(UIApplicationState::Inactive);
    }
}

void UIApplication::receiveMemoryWarning() {
    NotificationCenter::defaultCenter().post(kAppDidReceiveMemoryWarning, this);
}

void UIApplication::terminate() {
    NotificationCenter::defaultCenter().post(kAppWillTerminate, this);
}

void UIApplication::setStatusBarOrientation(int orientation) {
    if (orientation == orientation_) return;
    orientation_ = orientation;
    NotificationCenter::defaultCenter().post(kAppDidChangeStatusBarFrame, this);
}

std::vector<std::shared_ptr<UIWindow>> UIApplication::windows() {
    std::vector<std::shared_ptr<UIWindow>> out;
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::weak_ptr<UIView>& w) {
                                      auto v = w.lock();
                                      if (!v) return true;
                                      out.push_back(std::static_pointer_cast<UIWindow>(v));
                                      return false;
                                  }),
                   windows_.end());
    return out;
}

UIWindow* UIApplication::keyWindow() {
    auto v = key_.lock();
    return v ? static_cast<UIWindow*>(v.get()) : nullptr;
}

void UIApplication::registerWindow(UIWindow* window) {
    if (!window) return;
    auto weak = window->weak_from_this();
    if (weak.expired()) return;  // only shared windows can be listed
    for (auto& w : windows_)
        if (w.lock().get() == window) return;
    windows_.push_back(weak);
}

void UIApplication::unregisterWindow(UIWindow* window) {
    windows_.erase(std::remove_if(windows_.begin(), windows_.end(),
                                  [&](const std::weak_ptr<UIView>& w) {
                                      auto v = w.lock();
                                      return !v || v.get() == window;
                                  }),
                   windows_.end());
    if (keyWindow() == window) key_.reset();
}

void UIApplication::setKeyWindow(UIWindow* window) {
    if (!window) {
        key_.reset();
        return;
    }
    key_ = window->weak_from_this();
}

} // namespace platform
