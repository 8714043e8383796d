#pragma once
// The application delegate: at launch it starts the crash-report service,
// sets up the engine and its view, starts the channel SDK, lets the channel
// agent, the listener and the update connector register their script events,
// starts the game from the entry page and then the base-package update. It
// relays the life cycle to the engine (pause and resume around the
// background) and to the channel SDK.
#include "platform/uikit/UIApplicationMain.h"

#include <memory>

namespace nimbo {
class NimboNativeIOS;
}
class JsListener;
class ViewController;

class AppDelegate : public platform::UIApplicationDelegate {
public:
    AppDelegate() = default;
    // Destroys the engine host.
    ~AppDelegate() override;

    std::shared_ptr<nimbo::NimboNativeIOS> native;
    std::shared_ptr<JsListener> jsListener;
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<ViewController> viewController;

    // The delegate of the first launch.
    static AppDelegate* getInstance();
    // Registers the class "AppDelegate" for UIApplicationMain.
    static void registerClass();

    // The launch: the result of the engine set-up (false when the engine
    // could not take its view).
    bool didFinishLaunchingWithOptions(platform::UIApplication* application,
                                       const nlohmann::json& options) override;
    // initNative:didFinishLaunchingWithOptions:
    bool initNative(platform::UIApplication* application, const nlohmann::json& options);
    void initQuorvaneModule();

    void applicationWillResignActive(platform::UIApplication* application) override;
    void applicationDidEnterBackground(platform::UIApplication* application) override;
    void applicationWillEnterForeground(platform::UIApplication* application) override;
    void applicationDidBecomeActive(platform::UIApplication* application) override;
    void applicationWillTerminate(platform::UIApplication* application) override;
    void didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication* application,
                                                          const std::string& token) override;
    void didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication* application,
                                                          const std::string& error) override;
    bool continueUserActivity(platform::UIApplication* application, const nlohmann::json& activity,
                              const std::function<void(const nlohmann::json&)>& restorationHandler) override;
    unsigned supportedInterfaceOrientationsForWindow(platform::UIApplication* application,
                                                     platform::UIWindow* window) override;
};
