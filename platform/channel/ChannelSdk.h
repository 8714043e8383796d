#pragma once
// Stand-in for the closed channel login-and-payment SDK. The application
// reaches it through its shared instance and hears from it only through the
// notifications of ChannelTypes.h, posted on the default notification center.
//
// Inside, it drives one channel adapter: the class named by the channel
// setting when the registry knows it, otherwise the built-in TestChannel. It
// plays the part of the SDK's own server locally: logins are verified by
// checking that the channel names a user (the user token is made here),
// orders get an id of the form "CH" + time + sequence, and the plug-ins of
// the plug-in list see each answer as the real SDK's server would send it.
// Main thread only (the adapter opens screens); results may be posted inside
// the call that causes them or in a later turn of the main run loop.
#include "platform/channel/ChannelAdapter.h"
#include "platform/channel/ChannelTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ChannelSdk {
public:
    static ChannelSdk& sharedInstance();

    // ---- Operations of the application ----

    // Starts the channel; kChannelSdkInitDidFinishedNotification follows.
    // May be called again after a failed start.
    void initWithConfigure(const ChannelSdkInitConfigure& configure, UIApplication* application,
                           const nlohmann::json& launchOptions);
    // Shows the channel's login (or runs it once start-up has finished);
    // kChannelSdkLoginNotification follows.
    void login();
    void logout();
    // The verified user id, empty when no one is logged in.
    std::optional<std::string> userId() const;
    void updateRoleInfoWith(const ChannelSdkGameRoleInfo& role, bool isCreate);
    void payWithOrderInfo(const ChannelSdkPayOrderInfo& order, const ChannelSdkGameRoleInfo& role);
    // {"realName": bool, "age": int, ...}, or empty when unknown.
    std::optional<nlohmann::json> realNameInfo();
    // Answers at once; on true the end of the authentication's pause is
    // posted (kChannelSdkPauseOverNotification) with the state reached.
    bool realNameAuth();
    void showToolBar(int position);
    void hideToolBar();

    // Life cycle, forwarded by the application delegate.
    void applicationWillResignActive(UIApplication* application);
    void applicationDidEnterBackground(UIApplication* application);
    void applicationWillEnterForeground(UIApplication* application);
    void applicationDidBecomeActive(UIApplication* application);
    void applicationWillTerminate(UIApplication* application);
    void didRegisterForRemoteNotificationsWithDeviceToken(UIApplication* application,
                                                          const std::string& deviceToken);
    void didFailToRegisterForRemoteNotificationsWithError(UIApplication* application,
                                                          const std::string& error);
    bool continueUserActivity(UIApplication* application, const nlohmann::json& userActivity,
                              const std::function<void(const nlohmann::json&)>& restorationHandler);
    // Return URLs, handed on to the channel (0 = no error).
    int openURL(UIApplication* application, const std::string& url, const std::string& sourceApplication,
                const nlohmann::json& annotation);
    int handleOpenURL(UIApplication* application, const std::string& url);
    int openURL(UIApplication* application, const std::string& url, const nlohmann::json& options);
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(UIApplication* application,
                                                                    UIWindow* window);

    // ---- Settings and state of the stand-in ----

    struct Settings {
        // Class name of the channel adapter; empty takes $NIMBO_CHANNEL_CLASS,
        // else "ChannelBridge". An unknown name runs the test channel.
        std::string channelClass;
        // The channel configuration; unset reads ChannelConfig.cfg of the
        // main bundle.
        std::optional<nlohmann::json> channelConfig;
        // Plug-in class names; unset reads ChannelPlugins.json of the bundle.
        std::optional<std::vector<std::string>> plugins;
        // The local login check: a non-zero id refuses the login with this
        // error (as the SDK's server would), 0 accepts any named user.
        int verifyErrorId = 0;
        std::string verifyErrorMessage;
        // Stop-create time of the login answer (seconds; 0 = none).
        std::int64_t stopCreateAt = 0;
        // A non-zero id refuses orders (as the SDK's order server would).
        int orderErrorId = 0;
        std::string orderErrorMessage;
    };
    Settings& settings() { return settings_; }

    bool isInitialised() const { return initDone_; }
    // The configuration the application started the SDK with.
    const ChannelSdkInitConfigure& initConfigure() const { return configure_; }
    // The channel in use (null before initWithConfigure).
    ChannelAdapter* channel() const { return channel_; }
    bool usesTestChannel() const;
    // Every operation called, by name, in order (a developer's trace).
    const std::vector<std::string>& calls() const { return calls_; }
    // Called with each operation's name as it is called.
    void setCallObserver(std::function<void(const std::string&)> observer) {
        callObserver_ = std::move(observer);
    }

    // Back to the state before the first start: no channel, no user, no
    // observers, default settings.
    void reset();

private:
    ChannelSdk() = default;
    void record(const char* call);
    void observeChannel();
    void onChannelInit(const nlohmann::json& info);
    void onChannelLogin(const nlohmann::json& info);
    void onChannelLogout(const nlohmann::json& info);
    void onChannelRecharge(const nlohmann::json& info);
    void onChannelPauseExit(const nlohmann::json& info);
    void runPlugins(const char* hook, const nlohmann::json& args);
    nlohmann::json channelConfig();
    void post(const char* name, nlohmann::json info);

    Settings settings_;
    ChannelSdkInitConfigure configure_;
    ChannelAdapter* channel_ = nullptr;
    std::vector<std::uint64_t> observers_;
    bool initRunning_ = false;
    bool initDone_ = false;
    bool loginPending_ = false;
    bool verifying_ = false;
    std::optional<std::string> userId_;
    std::string userToken_;
    std::int64_t stopCreateAt_ = 0;
    std::uint64_t orderSeq_ = 0;
    // Orders sent to the channel and not answered yet: channel order id to
    // the game's order id.
    std::vector<std::pair<std::string, std::string>> openOrders_;
    std::vector<std::string> calls_;
    std::function<void(const std::string&)> callObserver_;
};

} // namespace platform
