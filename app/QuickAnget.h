#pragma once
// The shell's agent for the channel login-and-payment SDK: starts the SDK,
// turns the game's channel events into SDK calls and the SDK's notifications
// into replies to the game. Every handler and observer moves to the main
// queue before it reads its payload, calls the SDK or replies.
#include "platform/channel/ChannelTypes.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace nimbo {
class NimboNativeIOS;
}

class QuickAnget {
public:
    static QuickAnget& defaultInstance();

    QuickAnget();
    // Removes its observers (the shared instance is never destroyed).
    ~QuickAnget();
    QuickAnget(const QuickAnget&) = delete;
    QuickAnget& operator=(const QuickAnget&) = delete;

    std::shared_ptr<nimbo::NimboNativeIOS> nimboNative;
    platform::UIApplication* app = nullptr;
    bool flagSdkInitSuccess = false;
    bool waittingSdkInit = false;

    // Starts the channel SDK with the product key and code of AppConfig and
    // observes its five result notifications.
    void initSdkWithApp(platform::UIApplication* application, const nlohmann::json& launchOptions);
    // Registers the handlers of the seven channel events.
    void regJsEventWithNimboNative(std::shared_ptr<nimbo::NimboNativeIOS> native);
    // A two-button prompt on the front-most screen; the completion hears
    // "yes" or "no". The message gets a running number appended. Nothing is
    // shown without a key window with a root controller.
    void showPromptAlert(const std::string& message, std::function<void(const std::string&)> completion);
    // The application is ending: each pay request still waiting for its
    // outcome ends unpaid on standard output, as every other one ends.
    void endOpenPayRequests();

    // After a failed login the SDK's login is called again after a pause that
    // doubles from firstDelay up to maxDelay, at most maxTries times in a row;
    // a new "J2N_PLATFORM_LOGIN" or a successful login starts the count anew.
    struct LoginRetry {
        std::chrono::milliseconds firstDelay{1000};
        std::chrono::milliseconds maxDelay{30000};
        int maxTries = 5;
    };
    LoginRetry& loginRetry() { return loginRetry_; }
    int loginFailures() const { return loginFailures_; }

    // Payload readers, exposed for the shell's own checks. They fail (false,
    // with the reason) on a payload that is not a JSON object or holds a
    // value of another type than the one the game sends.
    static bool readRole(const nlohmann::json& payload, platform::ChannelSdkGameRoleInfo& role,
                         std::string& why);
    static bool readOrder(const nlohmann::json& payload, platform::ChannelSdkPayOrderInfo& order,
                          std::string& why);
    static nlohmann::json realNameReply(std::int64_t age, bool realName);

private:
    void startSdk(const nlohmann::json& launchOptions);
    void sdkInitResultWithNotify(const platform::Notification& n);
    void sdkLoginResultWithNotify(const platform::Notification& n);
    void sdkLogoutResultWithNotify(const platform::Notification& n);
    void sdkRechargeResultWithNotify(const platform::Notification& n);
    void sdkPauseOverWithNotify(const platform::Notification& n);

    void onLogin();
    void onUpdateRoleInfo(const std::optional<std::string>& message);
    void onRealNameAuth();
    void onPay(const std::optional<std::string>& message);
    void onShowFloatButton();
    void onLogout();
    void onCheckSdkInitStatus();

    // Runs `body` on the main queue later, unless the agent is gone by then.
    void onMain(std::function<void()> body);

    LoginRetry loginRetry_;
    int loginFailures_ = 0;
    std::optional<platform::RunLoop::TimerId> loginTimer_;
    std::vector<platform::NotificationCenter::ObserverId> observers_;
    // Orders of the pay requests announced and not yet ended.
    std::vector<std::string> openPayOrders_;
    std::shared_ptr<int> life_ = std::make_shared<int>(0);
};
