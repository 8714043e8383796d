#pragma once
// The channel SDK's plug-in of this system: when the channel's server
// refuses the player (login verification 30001, order 1000, or a role made
// after the stop-create time) it shows a blocking alert whose only button
// ends the application. AlertTool presents alerts and holds the account
// error texts.
#include "platform/channel/ChannelAdapter.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class UIViewController;
}

class AlertTool {
public:
    // An alert with one default action per title, in order; each calls
    // `action` with its index. Not shown without a controller to present from.
    static void showAlertArrayWith(platform::UIViewController* vc, const std::string& title,
                                   const std::string& message, std::function<void(int)> action,
                                   const std::vector<std::string>& buttonTitleArray);
    // The message for the reply's "code", else the reply's "message".
    static std::string showAlertStringWihtCode(const nlohmann::json& reply);
};

class LoginDisablePrompt : public platform::ChannelPlugin {
public:
    static constexpr const char* kClassName = "LoginDisablePrompt";
    static constexpr const char* kStopCreateNotice =
        "由于游戏运营调整,新角色暂时无法进行游戏,给您带来不便敬请见谅。";
    static LoginDisablePrompt& sharedInstance();
    // Registers "LoginDisablePrompt" with the channel SDK's registry.
    static void registerClass();

    void checkLoginResult(const nlohmann::json& args) override;
    void quickGetOrderResult(const nlohmann::json& args) override;
    void comfirmAbleCreatRoleWithResult(const nlohmann::json& args) override;

    // How the application ends after the alert (std::exit by default).
    static void setExitHandler(std::function<void(int status)> handler);

private:
    LoginDisablePrompt() = default;
    void refuseWhen(const nlohmann::json& args, long long id);
    void showExitAlert(const std::string& message);
};
