#pragma once
// The application delegate protocol and the application main: the program's
// entry hands the main run loop to UIApplicationMain, which makes the
// delegate from its class name, launches it, relays the application's
// life-cycle notifications to it and runs until the application ends.
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIWindow.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace platform {

// Interface orientation masks, as the platform numbers them.
enum : unsigned {
    UIInterfaceOrientationMaskPortrait = 1u << 1,
    UIInterfaceOrientationMaskPortraitUpsideDown = 1u << 2,
    UIInterfaceOrientationMaskLandscapeRight = 1u << 3,
    UIInterfaceOrientationMaskLandscapeLeft = 1u << 4,
    UIInterfaceOrientationMaskAll = 30u,
};

class UIApplicationDelegate {
public:
    virtual ~UIApplicationDelegate() = default;

    // application:didFinishLaunchingWithOptions:
    virtual bool didFinishLaunchingWithOptions(UIApplication* /*application*/,
                                               const nlohmann::json& /*options*/) {
        return true;
    }
    virtual void applicationWillResignActive(UIApplication*) {}
    virtual void applicationDidEnterBackground(UIApplication*) {}
    virtual void applicationWillEnterForeground(UIApplication*) {}
    virtual void applicationDidBecomeActive(UIApplication*) {}
    virtual void applicationWillTerminate(UIApplication*) {}
    virtual void applicationDidReceiveMemoryWarning(UIApplication*) {}
    virtual void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication*,
                                                                  const std::string& /*token*/) {}
    virtual void didFailToRegisterForRemoteNotificationsWithError(UIApplication*,
                                                                  const std::string& /*error*/) {}
    // application:continueUserActivity:restorationHandler:
    virtual bool
    continueUserActivity(UIApplication*, const nlohmann::json& /*activity*/,
                         const std::function<void(const nlohmann::json&)>& /*restorationHandler*/) {
        return false;
    }
    // application:supportedInterfaceOrientationsForWindow:
    virtual unsigned supportedInterfaceOrientationsForWindow(UIApplication*, UIWindow*) {
        return UIInterfaceOrientationMaskAll;
    }
};

// Delegate classes by name, for UIApplicationMain.
class UIApplicationDelegateRegistry {
public:
    using Factory = std::function<std::shared_ptr<UIApplicationDelegate>()>;
    static void registerClass(const std::string& className, Factory factory);
    static std::shared_ptr<UIApplicationDelegate> create(const std::string& className);
};

// The delegate of the running application (null outside UIApplicationMain
// unless set).
std::shared_ptr<UIApplicationDelegate> UIApplicationCurrentDelegate();
// Installs a delegate and relays the application's notifications to it, as
// UIApplicationMain does (tests and embedders); null detaches.
void UIApplicationSetDelegate(std::shared_ptr<UIApplicationDelegate> delegate);

// Called once per turn of the main loop while the application runs: window
// system back-ends pump their events here.
void UIApplicationAddEventSource(std::function<void()> pump);
// A connection (a file descriptor) whose incoming data an event source
// reads: in the background the main loop sleeps until one of them has
// something to read (the window shown again, closed), work is posted, a
// timer is due or a signal comes, instead of waking every few milliseconds
// to ask. The sources must have read all their connections have brought
// in by the end of their pump. Negative or repeated descriptors are ignored.
void UIApplicationWatchConnection(int fd);

// Ends the running application: posts will-terminate (the delegate hears
// applicationWillTerminate) and makes UIApplicationMain return `status`.
// SIGINT, SIGTERM and any other termination request (the window's close
// button) do the same with status 0.
void UIApplicationTerminate(int status = 0);

// Makes the delegate of class `delegateClassName` (the principal class is the
// plain application; a name given there must be "UIApplication"), launches
// it with `launchOptions` on the main run loop and runs until terminated.
// Returns 1 when the delegate class is unknown or the launch reports failure.
int UIApplicationMain(int argc, char** argv, const char* principalClassName, const char* delegateClassName,
                      const nlohmann::json& launchOptions = nlohmann::json::object());

} // namespace platform
