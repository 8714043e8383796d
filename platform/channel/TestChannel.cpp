/*
 * Plays a login-and-payment channel without server or screens, answering from its settings.
 * Start-up, login and pay record the call and queue their answer through later(), which posts it
 * on the default notification center in a later turn of the main run loop. Logout instead clears
 * the login and posts before it returns. With the answer setting off, calls are still recorded but
 * no notification goes out.
 */
#include "platform/channel/TestChannel.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

namespace platform {

// Created on first use and never destroyed, so queued tasks that hold its pointer stay valid until
// the process ends.
TestChannel& TestChannel::sharedInstance() {
    static auto* channel = new TestChannel();
    return *channel;
}

void TestChannel::reset() {
    // Makes answers still in the queue stale. Without this step, a login requested before the
    // reset would log the user in after it.
    ++generation_;
    settings_ = Settings();
    config_ = nlohmann::json::object();
    loggedIn_ = authenticated_ = false;
    userId_.clear();
    userNick_.clear();
    sessionId_.clear();
    userDict_ = nlohmann::json::object();
    payDict_ = nlohmann::json::object();
    orders_.clear();
    roles_.clear();
    calls_.clear();
    toolBar_.clear();
}

void TestChannel::later(std::function<void()> task) {
    // Answers come in a later turn, as from a channel's screen; a reset in
    // between drops them.
    std::uint64_t generation = generation_;
    dispatchMainAsync([this, generation, task = std::move(task)] {
        if (generation == generation_)
            task();
    });
}

void TestChannel::initWithDictionary(const nlohmann::json& config, UIApplication*, const nlohmann::json&) {
    record("initWithDictionary");
    config_ = config.is_object() ? config : nlohmann::json::object();
    if (!settings_.answer)
        return;
    // Read at call time, so a later change of the setting doesn't alter this answer. Any non-zero
    // value is posted as -1: an initError of 7 arrives as -1.
    int error = settings_.initError;
    later([error] {
        NotificationCenter::defaultCenter().post(
            kChannelInitDidFinishedNotification, nullptr,
            {{"error", error == 0 ? 0 : -1},
             {"msg", error == 0 ? "channel init success" : "channel init fail"}});
    });
}

std::optional<std::string> TestChannel::channelCode() {
    auto it = config_.find("channel_type");
    // A channel_type that isn't a text, such as the number 5, counts as absent and gives "0".
    if (it != config_.end() && it->is_string())
        return it->get<std::string>();
    return std::string("0");
}

int TestChannel::login() {
    record("login");
    if (!settings_.answer)
        return 0;
    // The settings are read when the task runs, so changes made after login() returns but before
    // that turn still count. The return value is 0 even for a login set to fail; the error comes
    // only with the notification, and a failure leaves an existing login as it was.
    later([this] {
        auto& center = NotificationCenter::defaultCenter();
        if (settings_.loginError != 0) {
            center.post(kChannelLoginNotification, nullptr,
                        {{"error", settings_.loginError}, {"msg", "login failed"}});
            return;
        }
        loggedIn_ = true;
        userId_ = settings_.userId;
        userNick_ = settings_.userNick;
        sessionId_ = settings_.sessionId;
        nlohmann::json info = {{"error", 0}, {"msg", "login success"}};
        // Empty values are left out of the info, so an observer finds no key rather than an empty
        // text.
        if (!userId_.empty())
            info["userId"] = userId_;
        if (!sessionId_.empty())
            info["sessionId"] = sessionId_;
        center.post(kChannelLoginNotification, nullptr, info);
    });
    return 0;
}

int TestChannel::logout() {
    record("logout");
    // A refused logout keeps the login and posts nothing; the caller learns of it only from the
    // return value.
    if (settings_.logoutError != 0)
        return settings_.logoutError;
    loggedIn_ = authenticated_ = false;
    userId_.clear();
    userNick_.clear();
    sessionId_.clear();
    if (settings_.answer)
        NotificationCenter::defaultCenter().post(kChannelLogoutNotification, nullptr,
                                                 {{"error", 0}, {"msg", "logout"}});
    return 0;
}

// Values that are empty or not texts keep the current id. An id set while logged out stays hidden
// by userId() and is replaced at the next successful login.
void TestChannel::updateUserId(const nlohmann::json& value) {
    if (value.is_string() && !value.get<std::string>().empty())
        userId_ = value.get<std::string>();
}

void TestChannel::updateUserNick(const nlohmann::json& value) {
    if (value.is_string() && !value.get<std::string>().empty())
        userNick_ = value.get<std::string>();
}

void TestChannel::updateUserDict(const nlohmann::json& dict) {
    userDict_ = dict.is_object() ? dict : nlohmann::json::object();
}

void TestChannel::updatePayDict(const nlohmann::json& dict) {
    payDict_ = dict.is_object() ? dict : nlohmann::json::object();
}

nlohmann::json TestChannel::realNameInfo() {
    // With the default settings this reports false and -1 before an authentication, true and 20
    // after it.
    bool realName = authenticated_ ? true : settings_.realName;
    int age = authenticated_ ? settings_.ageAfterAuth : settings_.age;
    return {{"realName", realName}, {"age", age}, {"realResumeGame", true}, {"other", ""}};
}

std::optional<bool> TestChannel::realNameAuth() {
    record("realNameAuth");
    // A false result doesn't undo an earlier authentication; logout or reset() does.
    if (settings_.realNameAuthResult)
        authenticated_ = true;
    return settings_.realNameAuthResult;
}

void TestChannel::updateRoleInfoWith(const ChannelRoleInfo& role, bool isCreate) {
    record("updateRoleInfoWith");
    roles_.emplace_back(role, isCreate);
}

int TestChannel::buyOrderId(const std::string& orderId, const ChannelProductInfo& product,
                            const ChannelRoleInfo& role) {
    record("buyOrderId");
    orders_.push_back(Order{orderId, product, role});
    if (!settings_.answer)
        return 0;
    int error = settings_.payError;
    std::string cpOrderId = product.productOrderID;
    // Captures copies because the caller's references may be gone when the task runs. The error is
    // passed on unchanged, so -32 arrives as -32.
    later([orderId, cpOrderId, error] {
        NotificationCenter::defaultCenter().post(kChannelRechargeResultNotification, nullptr,
                                                 {{"msg", "recharge message"},
                                                  {"orderId", orderId},
                                                  {"cpOrderId", cpOrderId},
                                                  {"sdkOrderId", ""},
                                                  {"error", error}});
    });
    return 0;
}

void TestChannel::showToolBar(int position) {
    record("showToolBar");
    toolBar_.push_back(position);
}

void TestChannel::hideToolBar() {
    record("hideToolBar");
}

} // namespace platform
