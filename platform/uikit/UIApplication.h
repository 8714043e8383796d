#pragma once
// The application object: its life-cycle state with the notifications of each
// change (names in platform/foundation/NotificationCenter.h, sender = the
// application), its windows and the status bar.
#include "platform/uikit/UIWindow.h"

#include <memory>
#include <vector>

namespace platform {

enum class UIApplicationState { Active, Inactive, Background };

// Status-bar orientations as the platform numbers them.
enum : int {
    UIInterfaceOrientationPortrait = 1,
    UIInterfaceOrientationPortraitUpsideDown = 2,
    UIInterfaceOrientationLandscapeLeft = 4,
    UIInterfaceOrientationLandscapeRight = 3,
};

class UIApplication {
public:
    static UIApplication& sharedApplication();

    // A desktop process is active from its start.
    UIApplicationState applicationState() const { return state_; }
    // Walks the state to `state`, posting one notification per step:
    // Active -> Inactive: will-resign-active; Inactive -> Background:
    // did-enter-background; Background -> Inactive: will-enter-foreground;
    // Inactive -> Active: did-become-active.
    void setApplicationState(UIApplicationState state);
    void enterBackground() { setApplicationState(UIApplicationState::Background); }
    void becomeActive() { setApplicationState(UIApplicationState::Active); }
    void resignActive() { setApplicationState(UIApplicationState::Inactive); }
    void receiveMemoryWarning();
    void terminate();

    // Windows that have been shown, oldest first (closed ones drop out).
    std::vector<std::shared_ptr<UIWindow>> windows();
    UIWindow* keyWindow();

    bool isStatusBarHidden() const { return statusBarHidden_; }
    void setStatusBarHidden(bool hidden) { statusBarHidden_ = hidden; }
    int statusBarOrientation() const { return orientation_; }
    // Changing the orientation posts did-change-status-bar-frame.
    void setStatusBarOrientation(int orientation);

    // Window bookkeeping used by UIWindow.
    void registerWindow(UIWindow* window);
    void unregisterWindow(UIWindow* window);
    void setKeyWindow(UIWindow* window);

private:
    void step(UIApplicationState next);

    UIApplicationState state_ = UIApplicationState::Active;
    std::vector<std::weak_ptr<UIView>> windows_;
    std::weak_ptr<UIView> key_;
    bool statusBarHidden_ = false;
    int orientation_ = UIInterfaceOrientationPortrait;
};

} // namespace platform
