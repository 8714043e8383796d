/*
 * Brings the application up and passes its life cycle on. Launch starts crash reporting and then
 * runs initNative, which builds the engine, its view and window, publishes the engine to the
 * script bridge, lets the modules register, and only then starts the game and the update service.
 * The later callbacks go to the channel SDK, with the engine paused and resumed around the
 * background. The engine pointer may still be null in those callbacks, so it is tested before use.
 */
#include "app/AppDelegate.h"

#include "app/AppConfig.h"
#include "app/AppLog.h"
#include "app/JsEventHelper.h"
#include "app/JsListener.h"
#include "app/QuickAnget.h"
#include "app/QvrConnector.h"
#include "app/ViewController.h"
#include "engine/host/NimboNativeIOS.h"
#include "platform/channel/ChannelSdk.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/uikit/UIScreen.h"

namespace {
// Not owned; it is set by the first launch and cleared when that delegate is destroyed.
AppDelegate* recordedDelegate = nullptr;
}

AppDelegate::~AppDelegate() {
    // Another delegate's destruction must not clear the recorded one.
    if (recordedDelegate == this)
        recordedDelegate = nullptr;
    if (native)
        native->destroy();
}

AppDelegate* AppDelegate::getInstance() {
    return recordedDelegate;
}

void AppDelegate::registerClass() {
    platform::UIApplicationDelegateRegistry::registerClass("AppDelegate",
                                                           [] { return std::make_shared<AppDelegate>(); });
}

bool AppDelegate::didFinishLaunchingWithOptions(platform::UIApplication* application,
                                                const nlohmann::json& options) {
    // A later delegate does not replace the first.
    if (!recordedDelegate)
        recordedDelegate = this;
    // Started ahead of the engine, so that reporting is already requested while the engine is set
    // up.
    platform::CrashReport::startWithAppId(AppConfig::CRASH_REPORT_APP_ID());
    bool ok = initNative(application, options);
    if (!ok)
        platform::log(kAppLogTag, platform::LogLevel::Error,
                      "the engine could not be set up; the game is not started");
    return ok;
}

// Can run again: the old engine is destroyed, a new one is configured and the modules register
// with it, while the window and the listener are reused. Each early return leaves the game and the
// update service unstarted.
bool AppDelegate::initNative(platform::UIApplication* application, const nlohmann::json& options) {
    if (native)
        native->destroy();
    native = std::make_shared<nimbo::NimboNativeIOS>();
    auto& config = native->config();
    config.showFPS = false;
    config.fpsLogTime = 30;
    config.disableNativeRender = true;
    config.clearCache = false;
    config.useCutout = false;

    if (!window)
        window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
    auto view = native->createEAGLView();
    if (!view) {
        platform::log(kAppLogTag, platform::LogLevel::Error, "the engine gave no view");
        return false;
    }
    viewController = ViewController::initWithEAGLView(view);
    window->setRootViewController(viewController);
    if (!native->initWithViewController(viewController))
        return false;

    window->makeKeyAndVisible();
    QuickAnget::defaultInstance().initSdkWithApp(application, options);
    // Must precede initQuorvaneModule: JsEventHelper drops a registration while it has no engine.
    JsEventHelper::setNimboNative(native);
    initQuorvaneModule();
    // Read after the connector has been initialised and set before the game starts. Without a
    // preload directory the path is the empty text.
    native->config().preloadPath = QvrConnector::defaultInstance().getPreloadDir().value_or("");
    native->startGame(AppConfig::NIMBO_BASE_URL());
    // Comes last, so the update starts only after the game has been told to load.
    QvrConnector::defaultInstance().startConnService();
    return true;
}

// The agent registers its events through the engine held by JsEventHelper, not through the pointer
// passed here, so both have to be the same engine.
void AppDelegate::initQuorvaneModule() {
    QuickAnget::defaultInstance().regJsEventWithNimboNative(native);
    if (!jsListener)
        jsListener = std::make_shared<JsListener>();
    jsListener->regJsEventWithNative(native);
    QvrConnector::defaultInstance().initQvrConnectorWithNative(native);
}

void AppDelegate::applicationWillResignActive(platform::UIApplication* application) {
    platform::ChannelSdk::sharedInstance().applicationWillResignActive(application);
}

// The engine is paused before the SDK hears of the change, and resumed before it on the way back.
void AppDelegate::applicationDidEnterBackground(platform::UIApplication* application) {
    if (native)
        native->pause();
    platform::ChannelSdk::sharedInstance().applicationDidEnterBackground(application);
}

void AppDelegate::applicationWillEnterForeground(platform::UIApplication* application) {
    if (native)
        native->resume();
    platform::ChannelSdk::sharedInstance().applicationWillEnterForeground(application);
}

void AppDelegate::applicationDidBecomeActive(platform::UIApplication* application) {
    platform::ChannelSdk::sharedInstance().applicationDidBecomeActive(application);
}

void AppDelegate::applicationWillTerminate(platform::UIApplication* application) {
    platform::ChannelSdk::sharedInstance().applicationWillTerminate(application);
    // Reports the pay requests that still have no result, since none can be printed once the
    // process has ended.
    QuickAnget::defaultInstance().endOpenPayRequests();
    // The process ends after this: an update step left running would go on
    // using what the process is tearing down (the sandbox's paths, the
    // transfer thread).
    if (auto* connector = QvrConnector::existingDefaultInstance())
        connector->stopConnService();
}

void AppDelegate::didRegisterForRemoteNotificationsWithDeviceToken(platform::UIApplication* application,
                                                                   const std::string& token) {
    platform::ChannelSdk::sharedInstance().didRegisterForRemoteNotificationsWithDeviceToken(application,
                                                                                            token);
}

void AppDelegate::didFailToRegisterForRemoteNotificationsWithError(platform::UIApplication* application,
                                                                   const std::string& error) {
    platform::ChannelSdk::sharedInstance().didFailToRegisterForRemoteNotificationsWithError(application,
                                                                                            error);
}

bool AppDelegate::continueUserActivity(platform::UIApplication* application, const nlohmann::json& activity,
                                       const std::function<void(const nlohmann::json&)>& restorationHandler) {
    platform::ChannelSdk::sharedInstance().continueUserActivity(application, activity, restorationHandler);
    // Reports the activity as handled whatever the SDK makes of it; the call's result is not
    // looked at.
    return true;
}

unsigned AppDelegate::supportedInterfaceOrientationsForWindow(platform::UIApplication*, platform::UIWindow*) {
    return platform::UIInterfaceOrientationMaskPortrait;
}
