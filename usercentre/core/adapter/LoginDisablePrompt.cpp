#include "usercentre/core/adapter/LoginDisablePrompt.h"

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "usercentre/core/entry/DurnelSDK.h"

#include <cmath>
#include <cstdlib>
#include <map>

using namespace platform;

namespace {

std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler = [](int status) { std::exit(status); };
    return handler;
}

const nlohmann::json& member(const nlohmann::json& v, const char* key) {
    static const nlohmann::json none;
    if (!v.is_object())
        return none;
    auto it = v.find(key);
    return it == v.end() ? none : *it;
}

// A number, or a text read as one ("1700000000", " 12.5"); 0 for anything else.
double decimalOf(const nlohmann::json& v) {
    if (v.is_number())
        return v.get<double>();
    if (!v.is_string())
        return 0;
    const std::string text = v.get<std::string>();
    char* end = nullptr;
    const double d = std::strtod(text.c_str(), &end);
    return end == text.c_str() || !std::isfinite(d) ? 0 : d;
}

// The server's error id as an integer: a number, or a text with leading digits.
std::optional<long long> idOf(const nlohmann::json& v) {
    if (v.is_number_integer())
        return v.get<long long>();
    if (v.is_number_float())
        return static_cast<long long>(v.get<double>());
    if (v.is_string())
        return DurnelSDK::integerValue(v.get<std::string>());
    return std::nullopt;
}

} // namespace

void AlertTool::showAlertArrayWith(UIViewController* vc, const std::string& title, const std::string& message,
                                   std::function<void(int)> action,
                                   const std::vector<std::string>& buttonTitleArray) {
    if (!vc)
        return;
    auto alert = UIAlertController::make(title, message, UIAlertControllerStyle::Alert);
    for (std::size_t i = 0; i < buttonTitleArray.size(); ++i) {
        const int index = static_cast<int>(i);
        alert->addAction(UIAlertAction::make(buttonTitleArray[i], UIAlertActionStyle::Default,
                                             [action, index](UIAlertAction&) {
                                                 if (action)
                                                     action(index);
                                             }));
    }
    vc->presentViewController(alert, true);
}

std::string AlertTool::showAlertStringWihtCode(const nlohmann::json& reply) {
    static const std::map<int, const char*> table = {
        {-1, "密码错误"},
        {-2, "用户不存在"},
        {-10, "需要登录或登录已超时"},
        {-11, "短信验证码超时"},
        {-12, "短信验证码不正确"},
        {-13, "该手机已注册"},
        {-14, "服务器注册异常"},
        {-100, "不支持该操作"},
        {-1002, "版本不匹配"},
        {-1101, "昵称已存在"},
        {-1102, "该信息(手机号、微信、微博、QQ)已绑定其他账号"},
        {-1104, "您已成功参与该活动"},
        {-1300, "查询数据为空"},
    };
    const auto code = idOf(member(reply, "code"));
    if (code) {
        auto it = table.find(static_cast<int>(*code));
        if (it != table.end())
            return it->second;
    }
    const auto& message = member(reply, "message");
    return message.is_string() ? message.get<std::string>() : std::string();
}

LoginDisablePrompt& LoginDisablePrompt::sharedInstance() {
    static LoginDisablePrompt* instance = new LoginDisablePrompt();
    return *instance;
}

void LoginDisablePrompt::registerClass() {
    platform::ChannelRegistry::registerPlugin(kClassName,
                                              []() -> platform::ChannelPlugin& { return sharedInstance(); });
}

void LoginDisablePrompt::setExitHandler(std::function<void(int)> handler) {
    exitHandler() = handler ? std::move(handler) : [](int status) { std::exit(status); };
}

void LoginDisablePrompt::refuseWhen(const nlohmann::json& args, long long id) {
    if (!args.is_array() || args.size() < 2)
        return;
    const auto& error = member(args[1], "error");
    const auto got = idOf(member(error, "id"));
    if (!got || *got != id)
        return;
    const auto& message = member(error, "message");
    showExitAlert(message.is_string() ? message.get<std::string>() : std::string());
}

void LoginDisablePrompt::checkLoginResult(const nlohmann::json& args) {
    refuseWhen(args, 30001);
}

void LoginDisablePrompt::quickGetOrderResult(const nlohmann::json& args) {
    refuseWhen(args, 1000);
}

void LoginDisablePrompt::comfirmAbleCreatRoleWithResult(const nlohmann::json& args) {
    if (!args.is_array() || args.size() < 3)
        return;
    const double roleCreated = decimalOf(args[2]);
    if (roleCreated == 0)
        return;
    const double stopAt = decimalOf(member(member(args[1], "data"), "created_at"));
    if (stopAt == 0)
        return;
    if (roleCreated < stopAt)
        return;
    const auto& message = member(member(args[1], "error"), "message");
    showExitAlert(message.is_string() && !message.get<std::string>().empty()
                      ? message.get<std::string>()
                      : std::string(kStopCreateNotice));
}

void LoginDisablePrompt::showExitAlert(const std::string& message) {
    auto windows = UIApplication::sharedApplication().windows();
    UIViewController* root = windows.empty() ? nullptr : windows.front()->rootViewController().get();
    AlertTool::showAlertArrayWith(root, "提示", message,
                                  [](int index) {
                                      if (index == 0)
                                          exitHandler()(0);
                                  },
                                  {"确定"});
}
