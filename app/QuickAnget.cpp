/*
 * Connects the game script to the channel SDK in both directions. Script events arrive through
 * JsEventHelper, are moved to the main loop, checked and turned into SDK calls; SDK notifications
 * take the same hop and become script messages, console lines or state changes. Most replies
 * acknowledge a request, while its result comes later through a notification. The retry counter
 * and timer, the list of open orders and the two initialisation flags link those halves, and they
 * are changed on the main loop. initSdkWithApp has to run first, because a later restart of the
 * SDK reuses the application it stores.
 */
#include "app/QuickAnget.h"

#include "app/AppConfig.h"
#include "app/AppLog.h"
#include "app/JsEvent.h"
#include "app/JsEventHelper.h"
#include "app/JsonGuard.h"
#include "platform/channel/ChannelSdk.h"
#include "platform/foundation/Notification.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// "Error 0": a user info with an integer "error" equal to 0.
bool errorIsZero(const nlohmann::json& info) {
    if (!info.is_object())
        return false;
    auto it = info.find("error");
    return it != info.end() && it->is_number_integer() && it->get<long long>() == 0;
}

// The value is dumped as JSON, so a text keeps its quotes.
std::string errorText(const nlohmann::json& info) {
    if (!info.is_object() || !info.contains("error"))
        return "none";
    return info["error"].dump();
}

// Callers test this before reading "age" and "realName", because the library's typed get throws on
// a value of the wrong type.
bool isRealNameInfo(const nlohmann::json& info) {
    return info.is_object() && info.contains("realName") && info["realName"].is_boolean() &&
           info.contains("age") && info["age"].is_number_integer();
}

std::int64_t unixSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// On failure the reason is left in why, which callers log and send to the game; on success why is
// untouched.
std::optional<nlohmann::json> parseObject(const std::optional<std::string>& message, std::string& why) {
    if (!message) {
        why = "no payload";
        return std::nullopt;
    }
    bool tooDeep = false;
    auto json = jsonguard::parse(*message, &tooDeep);
    // Tested first, because a payload nested too deeply also comes back discarded and would be
    // reported as not being JSON.
    if (tooDeep) {
        why = "payload is nested too deeply";
        return std::nullopt;
    }
    if (json.is_discarded()) {
        why = "payload is not JSON";
        return std::nullopt;
    }
    if (!json.is_object()) {
        why = "payload is not a JSON object";
        return std::nullopt;
    }
    return json;
}

// A text value: absent gives the empty text; any other type fails.
bool readText(const nlohmann::json& obj, const char* key, std::string& out, std::string& why,
              bool required = false) {
    auto it = obj.find(key);
    // JSON null is treated like an absent key. With required set, either one fails, but a text
    // that is present and empty passes.
    if (it == obj.end() || it->is_null()) {
        if (required) {
            why = std::string("\"") + key + "\" is missing";
            return false;
        }
        out.clear();
        return true;
    }
    if (!it->is_string()) {
        why = std::string("\"") + key + "\" must be a text";
        return false;
    }
    out = it->get<std::string>();
    return true;
}

bool readNumber(const nlohmann::json& obj, const char* key, double& out, std::string& why) {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_number()) {
        why = std::string("\"") + key + "\" must be a number";
        return false;
    }
    out = it->get<double>();
    if (!std::isfinite(out)) {
        why = std::string("\"") + key + "\" must be finite";
        return false;
    }
    return true;
}

} // namespace

// Allocated once and never destroyed, so handlers that hold its address stay valid until the
// process ends.
QuickAnget& QuickAnget::defaultInstance() {
    static auto* agent = new QuickAnget();
    return *agent;
}

QuickAnget::QuickAnget() = default;

// The observers hold a plain pointer to this object, so they are removed before it goes.
QuickAnget::~QuickAnget() {
    for (auto id : observers_)
        platform::NotificationCenter::defaultCenter().removeObserver(id);
    if (loginTimer_)
        platform::RunLoop::main().cancelTimer(*loginTimer_);
}

// Runs the body later on the main loop, and only if the agent still exists then. Bodies capture
// this, which the token test protects; they must also copy whatever else they use, because the
// caller's arguments are gone by that time.
void QuickAnget::onMain(std::function<void()> body) {
    std::weak_ptr<int> alive = life_;
    platform::dispatchMainAsync([alive, body = std::move(body)] {
        if (alive.lock())
            body();
    });
}

// ---- start-up and notifications ----

void QuickAnget::startSdk(const nlohmann::json& launchOptions) {
    platform::ChannelSdkInitConfigure configure;
    configure.productKey = AppConfig::QUICK_PRODUCT_KEY();
    configure.productCode = AppConfig::QUICK_PRODUCT_CODE();
    waittingSdkInit = true;
    // Launch options that are not an object are replaced by an empty one.
    platform::ChannelSdk::sharedInstance().initWithConfigure(
        configure, app, launchOptions.is_object() ? launchOptions : nlohmann::json::object());
}

void QuickAnget::initSdkWithApp(platform::UIApplication* application, const nlohmann::json& launchOptions) {
    app = application;
    startSdk(launchOptions);
    // A repeated call starts the SDK again but keeps the existing observers; a second set would
    // handle each notification twice.
    if (!observers_.empty())
        return;
    auto& center = platform::NotificationCenter::defaultCenter();
    auto observe = [&](const char* name, void (QuickAnget::*body)(const platform::Notification&)) {
        // The notification is copied into the posted work, since the handler runs after the post
        // has finished.
        observers_.push_back(center.addObserver(name, nullptr, [this, body](const platform::Notification& n) {
            onMain([this, body, n] { (this->*body)(n); });
        }));
    };
    observe(platform::kChannelSdkLoginNotification, &QuickAnget::sdkLoginResultWithNotify);
    observe(platform::kChannelSdkLogoutNotification, &QuickAnget::sdkLogoutResultWithNotify);
    observe(platform::kChannelSdkNotiRecharge, &QuickAnget::sdkRechargeResultWithNotify);
    observe(platform::kChannelSdkPauseOverNotification, &QuickAnget::sdkPauseOverWithNotify);
    observe(platform::kChannelSdkInitDidFinishedNotification, &QuickAnget::sdkInitResultWithNotify);
}

void QuickAnget::sdkInitResultWithNotify(const platform::Notification& n) {
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "初始化成功%s", n.userInfo.dump().c_str());
    // Cleared on failure too, so that onCheckSdkInitStatus can start the SDK again.
    waittingSdkInit = false;
    flagSdkInitSuccess = errorIsZero(n.userInfo);
}

// Success resets the failure count and sends the game its login data. Failure sends the game
// nothing and schedules another login, with a growing delay, until the tries are used up.
void QuickAnget::sdkLoginResultWithNotify(const platform::Notification& n) {
    // The user info carries the login token: only the result is logged.
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "登录成功通知 error=%s",
                        errorText(n.userInfo).c_str());
    auto& sdk = platform::ChannelSdk::sharedInstance();
    if (errorIsZero(n.userInfo)) {
        loginFailures_ = 0;
        std::int64_t now = unixSeconds();
        auto uid = sdk.userId();
        // A missing uid or a token that is not a text goes to the game as null, so the keys are
        // present in each reply.
        auto token = n.userInfo.find("user_token");
        nlohmann::json reply = {
            {"status", 0},
            {"uid", uid ? nlohmann::json(*uid) : nlohmann::json(nullptr)},
            {"token", token != n.userInfo.end() && token->is_string() ? *token : nlohmann::json(nullptr)},
            {"time", now}};
        printLine("nimbo-app: logged in as " + (uid ? *uid : std::string("?")));
        JsEventHelper::sendN2JMsg(JsEvent::PLATFORM_LOGIN, reply);
        return;
    }
    printLine("nimbo-app: login failed (error " + errorText(n.userInfo) + ")");
    // The SDK offers its login again; failures in a row are spaced and capped.
    ++loginFailures_;
    // With maxTries at 3, failures one to three each schedule an attempt and the fourth stops. The
    // count then stays above the limit until the game asks for a login or one succeeds.
    if (loginFailures_ > loginRetry_.maxTries) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                            "login failed %d times in a row; no new attempt until the game asks again",
                            loginFailures_ - 1);
        return;
    }
    auto delay = loginRetry_.firstDelay;
    // The first failure waits firstDelay, the second twice that, the third four times. Doubling
    // stops once maxDelay is reached, so the value cannot keep growing, and the minimum below
    // trims the last step.
    for (int i = 1; i < loginFailures_ && delay < loginRetry_.maxDelay; ++i)
        delay *= 2;
    delay = std::min(delay, loginRetry_.maxDelay);
    platform::logFormat(kAppLogTag, platform::LogLevel::Warning, "login failed; attempt %d/%d in %lld ms",
                        loginFailures_, loginRetry_.maxTries, static_cast<long long>(delay.count()));
    // At most one retry is pending; a further failure replaces it.
    if (loginTimer_)
        platform::RunLoop::main().cancelTimer(*loginTimer_);
    std::weak_ptr<int> alive = life_;
    loginTimer_ = platform::dispatchMainAfter(delay, [this, alive] {
        if (!alive.lock())
            return;
        // The timer has fired, so its id is forgotten before login; otherwise a later cancel would
        // be aimed at a finished timer.
        loginTimer_.reset();
        platform::ChannelSdk::sharedInstance().login();
    });
}

// A failed logout is only logged, and the game is not told. On success SDK_LOGOUT_SUCCESS is sent,
// apart from the PLATFORM_LOGOUT reply that onLogout gives at once.
void QuickAnget::sdkLogoutResultWithNotify(const platform::Notification& n) {
    bool ok = errorIsZero(n.userInfo);
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "注销通知%s", n.userInfo.dump().c_str());
    if (!ok)
        return;
    platform::log(kAppLogTag, platform::LogLevel::Info, "注销成功");
    printLine("nimbo-app: logged out");
    JsEventHelper::sendN2JMsg(JsEvent::SDK_LOGOUT_SUCCESS, nlohmann::json::array());
}

void QuickAnget::sdkRechargeResultWithNotify(const platform::Notification& n) {
    // The game learns nothing of the payment here: its pay request was
    // answered at once.
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "充值结果%s", n.userInfo.dump().c_str());
    // Gives the fallback when the key is missing or not a text; find also returns end() when the
    // user info is not an object.
    auto text = [&](const char* key, const char* fallback) {
        auto it = n.userInfo.find(key);
        return it != n.userInfo.end() && it->is_string() ? it->get<std::string>() : std::string(fallback);
    };
    // The order is closed whatever the result, so endOpenPayRequests does not report it again. One
    // entry is removed per result, so an order id requested twice needs two results.
    if (auto open = std::find(openPayOrders_.begin(), openPayOrders_.end(), text("cpOrderId", ""));
        open != openPayOrders_.end())
        openPayOrders_.erase(open);
    if (errorIsZero(n.userInfo)) {
        printLine("nimbo-app: paid (order " + text("cpOrderId", "?") + ")");
        return;
    }
    // The channel's reason, unless it gave none (or only the notification's
    // placeholder): then what its error code says.
    std::string reason = text("msg", "");
    if (reason.empty() || reason == "recharge message") {
        auto it = n.userInfo.find("error");
        // A missing or non-integer code is read as 0 here, only to choose the wording.
        const long long error = it != n.userInfo.end() && it->is_number_integer() ? it->get<long long>() : 0;
        reason = error == platform::kChannelSdkRechargeCancelled   ? "cancelled by the player"
                 : error == platform::kChannelSdkRechargeBadParams ? "the order was refused"
                                                                   : "the payment failed";
    }
    printLine("nimbo-app: not paid (order " + text("cpOrderId", "?") + "): " + reason);
}

// The values in the notification win over those from realNameInfo(). A non-zero error sends the
// game nothing.
void QuickAnget::sdkPauseOverWithNotify(const platform::Notification& n) {
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "实名认证%s", n.userInfo.dump().c_str());
    if (!errorIsZero(n.userInfo))
        return;
    // Pass on the state the SDK reports; 18 and verified only when it
    // reports none.
    if (isRealNameInfo(n.userInfo)) {
        JsEventHelper::sendN2JMsg(
            JsEvent::REAL_NAME_AUTH,
            realNameReply(n.userInfo["age"].get<std::int64_t>(), n.userInfo["realName"].get<bool>()));
        return;
    }
    auto info = platform::ChannelSdk::sharedInstance().realNameInfo();
    if (info && isRealNameInfo(*info))
        JsEventHelper::sendN2JMsg(JsEvent::REAL_NAME_AUTH, realNameReply((*info)["age"].get<std::int64_t>(),
                                                                         (*info)["realName"].get<bool>()));
    else
        JsEventHelper::sendN2JMsg(JsEvent::REAL_NAME_AUTH, realNameReply(18, true));
}

// ---- game events ----

void QuickAnget::regJsEventWithNimboNative(std::shared_ptr<nimbo::NimboNativeIOS> native) {
    nimboNative = std::move(native);
    // Both wrappers post the member call to the main loop, so the engine's callback returns before
    // any SDK work starts. This one discards the payload of events that need none; the other
    // copies it.
    auto noText = [this](void (QuickAnget::*body)()) {
        return [this, body](const std::optional<std::string>&) { onMain([this, body] { (this->*body)(); }); };
    };
    auto withText = [this](void (QuickAnget::*body)(const std::optional<std::string>&)) {
        return [this, body](const std::optional<std::string>& m) {
            onMain([this, body, m] { (this->*body)(m); });
        };
    };
    JsEventHelper::regJ2NMsg(JsEvent::PLATFORM_LOGIN, noText(&QuickAnget::onLogin));
    JsEventHelper::regJ2NMsg(JsEvent::UPDATE_ROLE_INFO, withText(&QuickAnget::onUpdateRoleInfo));
    JsEventHelper::regJ2NMsg(JsEvent::REAL_NAME_AUTH, noText(&QuickAnget::onRealNameAuth));
    JsEventHelper::regJ2NMsg(JsEvent::PLATFORM_PAY, withText(&QuickAnget::onPay));
    JsEventHelper::regJ2NMsg(JsEvent::SHOW_FLOAT_BTN, noText(&QuickAnget::onShowFloatButton));
    JsEventHelper::regJ2NMsg(JsEvent::PLATFORM_LOGOUT, noText(&QuickAnget::onLogout));
    JsEventHelper::regJ2NMsg(JsEvent::CHECK_SDK_INIT_STATUS, noText(&QuickAnget::onCheckSdkInitStatus));
}

// Stops at the first bad field and names it in why; fields read before that stay filled. Absent
// keys become empty texts, but a level sent as the number 12 instead of "12" is refused.
bool QuickAnget::readRole(const nlohmann::json& payload, platform::ChannelSdkGameRoleInfo& role,
                          std::string& why) {
    if (!payload.is_object()) {
        why = "payload is not a JSON object";
        return false;
    }
    if (!readText(payload, "ServerID", role.serverId, why) ||
        !readText(payload, "ServerName", role.serverName, why) ||
        !readText(payload, "GameRoleName", role.gameRoleName, why) ||
        !readText(payload, "GameRoleID", role.gameRoleID, why) ||
        !readText(payload, "GameUserLevel", role.gameUserLevel, why) ||
        !readText(payload, "VipLevel", role.vipLevel, why) ||
        !readText(payload, "GameBalance", role.gameUserBalance, why) ||
        !readText(payload, "PartyName", role.partyName, why) ||
        !readText(payload, "RoleCreateTime", role.creatTime, why))
        return false;
    // The payload is not read for these fields, so each gets the fixed text for "none".
    for (std::string* field : {&role.partyId, &role.roleGender, &role.fightPower, &role.partyRoleId,
                               &role.partyRoleName, &role.professionId, &role.profession})
        *field = "无";
    return true;
}

// Reads field by field and stops at the first bad one. The order id comes first, so onPay can
// still name the order when a later field is refused.
bool QuickAnget::readOrder(const nlohmann::json& payload, platform::ChannelSdkPayOrderInfo& order,
                           std::string& why) {
    if (!payload.is_object()) {
        why = "payload is not a JSON object";
        return false;
    }
    if (!readText(payload, "CpOrderID", order.cpOrderID, why, true) ||
        !readText(payload, "GoodsName", order.productName, why))
        return false;
    auto count = payload.find("Count");
    if (count == payload.end() || !count->is_number()) {
        why = "\"Count\" must be a number";
        return false;
    }
    // The parser stores 3 as unsigned, -3 as signed and 3.0 as floating point, so each form is
    // read in its own type.
    if (count->is_number_float()) {
        double c = count->get<double>();
        // Accepts 3.0 and refuses 2.5. The upper bound is 2^53, up to which a double holds each
        // whole number exactly; it also keeps the cast below in range.
        if (!std::isfinite(c) || c != std::floor(c) || c < 0 || c > 9007199254740992.0) {
            why = "\"Count\" must be a whole number of at least 0";
            return false;
        }
        // The checks above have to come first: converting a negative or too large floating-point
        // value to an unsigned integer is undefined.
        order.count = static_cast<std::uint64_t>(c);
    } else if (count->is_number_unsigned()) {
        order.count = count->get<std::uint64_t>();
    } else {
        // Negative numbers from the parser end up here, as do signed values set in code, so the
        // sign is tested before the cast.
        auto c = count->get<std::int64_t>();
        if (c < 0) {
            why = "\"Count\" must be a whole number of at least 0";
            return false;
        }
        order.count = static_cast<std::uint64_t>(c);
    }
    double amount = 0, price = 0;
    if (!readNumber(payload, "Amount", amount, why))
        return false;
    // Narrowed from double to float, so a value such as 0.1 is held only to about seven digits.
    order.amount = static_cast<float>(amount);
    if (!readText(payload, "GoodsID", order.goodsID, why, true) ||
        !readText(payload, "GoodsDesc", order.productDesc, why))
        return false;
    if (!readNumber(payload, "Price", price, why))
        return false;
    order.price = static_cast<float>(price);
    if (!readText(payload, "ExtrasParams", order.extrasParams, why) ||
        !readText(payload, "CallbackUrl", order.callbackUrl, why))
        return false;
    return true;
}

// Only age and realName vary; the other fields are the same in each reply.
nlohmann::json QuickAnget::realNameReply(std::int64_t age, bool realName) {
    return {{"uid", -1}, {"age", age}, {"realName", realName}, {"resumeGame", true}, {"other", ""}};
}

void QuickAnget::onLogin() {
    // The game asks anew: the retry count starts over.
    loginFailures_ = 0;
    // A retry still pending would call login a second time after the one below.
    if (loginTimer_) {
        platform::RunLoop::main().cancelTimer(*loginTimer_);
        loginTimer_.reset();
    }
    printLine("nimbo-app: the game asks for a login; waiting for the player");
    platform::ChannelSdk::sharedInstance().login();
}

// Everything is checked before the SDK is called, so a bad payload reports nothing to it and
// returns the reason to the game as an error.
void QuickAnget::onUpdateRoleInfo(const std::optional<std::string>& message) {
    std::string why;
    platform::ChannelSdkGameRoleInfo role;
    auto payload = parseObject(message, why);
    bool isCreate = false;
    bool ok = payload && readRole(*payload, role, why);
    if (ok) {
        auto it = payload->find("IsCreate");
        // Absent or null means the role is not new; any other value that is not a boolean refuses
        // the whole message.
        if (it != payload->end() && !it->is_null()) {
            if (it->is_boolean()) {
                isCreate = it->get<bool>();
            } else {
                why = "\"IsCreate\" must be a boolean";
                ok = false;
            }
        }
    }
    if (!ok) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning, "UPDATE_ROLE_INFO: %s; not reported",
                            why.c_str());
        JsEventHelper::sendN2JError(JsEvent::UPDATE_ROLE_INFO, why);
        return;
    }
    platform::ChannelSdk::sharedInstance().updateRoleInfoWith(role, isCreate);
    JsEventHelper::sendN2JMsg(JsEvent::UPDATE_ROLE_INFO, nlohmann::json::array());
}

// A player already verified is answered at once from the SDK's data. Otherwise the SDK's
// authentication is started, and the data is read again afterwards because it may have changed.
void QuickAnget::onRealNameAuth() {
    auto& sdk = platform::ChannelSdk::sharedInstance();
    auto info = sdk.realNameInfo();
    if (info && isRealNameInfo(*info)) {
        auto age = (*info)["age"].get<std::int64_t>();
        if ((*info)["realName"].get<bool>()) {
            platform::logFormat(kAppLogTag, platform::LogLevel::Info, "已经实名%lld",
                                static_cast<long long>(age));
            JsEventHelper::sendN2JMsg(JsEvent::REAL_NAME_AUTH, realNameReply(age, true));
            return;
        }
        platform::logFormat(kAppLogTag, platform::LogLevel::Info, "未实名%lld", static_cast<long long>(age));
    }
    // No reply is sent from here in this case. A later pause-over notification with error 0 still
    // sends REAL_NAME_AUTH.
    if (!sdk.realNameAuth())
        return;
    // Pass on what the SDK reports after the authentication.
    auto after = sdk.realNameInfo();
    if (after && isRealNameInfo(*after))
        JsEventHelper::sendN2JMsg(JsEvent::REAL_NAME_AUTH, realNameReply((*after)["age"].get<std::int64_t>(),
                                                                         (*after)["realName"].get<bool>()));
    else
        JsEventHelper::sendN2JMsg(JsEvent::REAL_NAME_AUTH, realNameReply(18, true));
}

// The reply sent at the end only says that the request was taken. The payment's result arrives in
// sdkRechargeResultWithNotify and is printed, not sent to the game.
void QuickAnget::onPay(const std::optional<std::string>& message) {
    std::string why;
    platform::ChannelSdkGameRoleInfo role;
    platform::ChannelSdkPayOrderInfo order;
    auto payload = parseObject(message, why);
    // The role is read before the order, so when the role is refused the order id is still empty
    // and the line below shows "?".
    if (!payload || !readRole(*payload, role, why) || !readOrder(*payload, order, why)) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning, "PLATFORM_PAY: %s; no payment started",
                            why.c_str());
        // The request ends here, and says so like every other.
        printLine("nimbo-app: not paid (order " +
                  (order.cpOrderID.empty() ? std::string("?") : order.cpOrderID) +
                  "): the game's pay request is not valid: " + why);
        JsEventHelper::sendN2JError(JsEvent::PLATFORM_PAY, why);
        return;
    }
    platform::logFormat(kAppLogTag, platform::LogLevel::Info, "GoodsID:%s", order.goodsID.c_str());
    char amount[32];
    // Two decimals, so 6 prints as "6.00". The size argument cuts off a longer number instead of
    // writing past the buffer.
    std::snprintf(amount, sizeof amount, "%.2f", order.amount);
    printLine("nimbo-app: pay request for " + order.productName + " (" + amount + " yuan, order " +
              order.cpOrderID + "); waiting for the payment");
    // Recorded before the SDK gets the order, so that its result finds an entry to remove.
    openPayOrders_.push_back(order.cpOrderID);
    platform::ChannelSdk::sharedInstance().payWithOrderInfo(order, role);
    JsEventHelper::sendN2JMsg(JsEvent::PLATFORM_PAY, nlohmann::json::array());
}

// Called when the application terminates, so that each open request still gets a closing line.
// Clearing the list makes a second call print nothing.
void QuickAnget::endOpenPayRequests() {
    for (const auto& order : openPayOrders_)
        printLine("nimbo-app: not paid (order " + order +
                  "): the application ended before the payment finished");
    openPayOrders_.clear();
}

void QuickAnget::onShowFloatButton() {
    platform::ChannelSdk::sharedInstance().showToolBar(3);
    JsEventHelper::sendN2JMsg(JsEvent::SHOW_FLOAT_BTN, nlohmann::json::array());
}

// The reply follows directly and does not wait for the logout; a successful one is announced later
// by sdkLogoutResultWithNotify.
void QuickAnget::onLogout() {
    platform::ChannelSdk::sharedInstance().logout();
    JsEventHelper::sendN2JMsg(JsEvent::PLATFORM_LOGOUT, nlohmann::json::array());
}

void QuickAnget::onCheckSdkInitStatus() {
    // Reports the state as it is before any restart. The restart's result is only stored in the
    // flags, so the game has to ask again to learn it.
    JsEventHelper::sendN2JMsg(JsEvent::CHECK_SDK_INIT_STATUS, {{"flagSdkInitSuccess", flagSdkInitSuccess}});
    // Starts again only when the last initialisation has ended without success.
    if (waittingSdkInit || flagSdkInitSuccess)
        return;
    startSdk(nlohmann::json::object());
}

void QuickAnget::showPromptAlert(const std::string& message,
                                 std::function<void(const std::string&)> completion) {
    // Counts over all calls and is added to the text: a first call with "Quit" shows "Quit1". It
    // also advances when the alert is not presented.
    static int counter = 0;
    const std::string text = message + std::to_string(++counter);
    auto alert = platform::UIAlertController::make("提示", text, platform::UIAlertControllerStyle::Alert);
    // Builds one handler per button. The completion is captured by copy because the button is
    // pressed after this function has returned; it gets "no" or "yes", and an empty one is
    // skipped.
    auto answer = [completion](const char* value) {
        return [completion, value](platform::UIAlertAction&) {
            if (completion)
                completion(value);
        };
    };
    alert->addAction(
        platform::UIAlertAction::make("取消", platform::UIAlertActionStyle::Cancel, answer("no")));
    alert->addAction(
        platform::UIAlertAction::make("好的", platform::UIAlertActionStyle::Default, answer("yes")));
    platform::UIWindow* window = platform::UIApplication::sharedApplication().keyWindow();
    auto top = window ? window->rootViewController() : nullptr;
    // Without a key window or a root controller nothing is shown and the completion is not called.
    if (!top)
        return;
    // Climbs to the controller presented last, since UIKit does not let one that is already
    // presenting show another.
    while (auto next = top->presentedViewController())
        top = next;
    top->presentViewController(alert, false);
}
