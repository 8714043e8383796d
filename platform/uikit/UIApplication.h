#pragma once
// The application object: its life-cycle state with the notifications of each
// change (names in platform/foundation/NotificationCenter.h, sender = the
// application), its windows and the status bar.
#include "platform/uikit/UIWindow.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <sys/types.h>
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
    // Whether the screen may go idle (kept for the whole process).
    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool on) { idleTimerDisabled_ = on; }
    int statusBarOrientation() const { return orientation_; }
    // Changing the orientation posts did-change-status-bar-frame.
    void setStatusBarOrientation(int orientation);
    // The screen took another size (on a desktop, the window the
    // application fills, resized by the player or the window manager): the
    // main screen's bounds become `bounds`, each window that filled the old
    // screen fills the new one, and did-change-status-bar-frame is posted,
    // which views that fill the screen follow. Nothing when unchanged.
    void setScreenBounds(const CGRect& bounds);

    // Opening URLs. Every request is recorded with its outcome. Schemes the
    // application registered go to its handler. On a desktop (a display is
    // named) every other address goes to the desktop's default handler of
    // its scheme as GIO knows it (a web address to the default browser),
    // when there is one; a web address GIO knows no browser for goes to
    // xdg-open, which finds browsers by their desktop files and the usual
    // names. file, javascript and data addresses, web addresses without a
    // host and addresses with blanks or control characters are refused.
    struct OpenedURL {
        std::string url;
        bool opened = false;
        // Handed to xdg-open, whose verdict has not come back yet.
        bool pending = false;
    };
    // Whether a registered scheme or a handler GIO knows takes the address
    // (no program is started to find out).
    bool canOpenURL(const std::string& url) const;
    // Returns whether the address was handed to a handler. The completion
    // gets the outcome: inside the call, except for an address handed to
    // xdg-open, whose outcome comes on the main run loop when it ends (true
    // when it opened the address, false when it found nothing to open it).
    bool openURL(const std::string& url, const std::function<void(bool)>& completion = nullptr);
    const std::vector<OpenedURL>& openedURLs() const { return opened_; }
    void clearOpenedURLs() {
        cleared_ += opened_.size();
        opened_.clear();
    }
    // Schemes the application answers itself (lower case), and its handler.
    void registerURLScheme(const std::string& scheme, std::function<bool(const std::string&)> handler);

    // Window bookkeeping used by UIWindow.
    void registerWindow(UIWindow* window);
    void unregisterWindow(UIWindow* window);
    void setKeyWindow(UIWindow* window);

private:
    void step(UIApplicationState next);
    // Waits for xdg-open (child `pid`) off the main thread and records its
    // verdict for the request numbered `serial`.
    void awaitXdgOpen(pid_t pid, std::size_t serial, const std::function<void(bool)>& completion);

    UIApplicationState state_ = UIApplicationState::Active;
    std::vector<std::weak_ptr<UIView>> windows_;
    std::weak_ptr<UIView> key_;
    bool statusBarHidden_ = false;
    bool idleTimerDisabled_ = false;
    int orientation_ = UIInterfaceOrientationPortrait;
    std::vector<OpenedURL> opened_;
    // Requests recorded before the last clearOpenedURLs.
    std::size_t cleared_ = 0;
    std::map<std::string, std::function<bool(const std::string&)>> schemes_;
};

} // namespace platform
