#pragma once
// The SDK's built-in test channel, used when no adapter of the configured
// class is registered. It needs no server and no screens: start-up, login,
// logout, pay and real-name answer at once (each in a later turn of the main
// run loop, as a real channel's screens would) with results taken from its
// settings, and it keeps what it received so that tests and a developer can
// see the records the game's requests produced.
#include "platform/channel/ChannelAdapter.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class TestChannel : public ChannelAdapter {
public:
    struct Settings {
        int initError = 0;
        // Login: error 0 logs in with these values.
        int loginError = 0;
        std::string userId = "test-user-1";
        std::string userNick = "Test Player";
        std::string sessionId = "test-session";
        int logoutError = 0;
        // Recharge notification "error": 0 paid, -32 cancelled, -30 bad
        // parameters, anything else failed.
        int payError = 0;
        // Real-name state reported before and after an authentication.
        bool realName = false;
        int age = -1;
        bool realNameAuthResult = true;
        int ageAfterAuth = 20;
        // Whether results are posted at all (false: calls are only recorded,
        // as when the player leaves a channel screen open).
        bool answer = true;
    };

    struct Order {
        std::string orderId;
        ChannelProductInfo product;
        ChannelRoleInfo role;
    };

    static TestChannel& sharedInstance();

    // Settings apply to later calls. reset() restores the defaults and forgets
    // the records and the login.
    Settings& settings() { return settings_; }
    void reset();

    // What the channel received, oldest first.
    const std::vector<Order>& orders() const { return orders_; }
    const std::vector<std::pair<ChannelRoleInfo, bool>>& roles() const { return roles_; }
    const std::vector<std::string>& calls() const { return calls_; }
    const std::vector<int>& toolBarPositions() const { return toolBar_; }
    const nlohmann::json& userDict() const { return userDict_; }
    const nlohmann::json& payDict() const { return payDict_; }
    bool isLoggedIn() const { return loggedIn_; }

    void initWithDictionary(const nlohmann::json& config, UIApplication* application,
                            const nlohmann::json& launchOptions) override;
    std::optional<std::string> channelCode() override;
    std::string channelVersion() override { return "1.0"; }
    std::string frameworkVersion() override { return "v1"; }
    std::string channelName() override { return "test"; }
    int login() override;
    int logout() override;
    std::string userId() override { return loggedIn_ ? userId_ : std::string(); }
    std::string userNick() override { return loggedIn_ ? userNick_ : std::string(); }
    std::string sessionId() override { return loggedIn_ ? sessionId_ : std::string(); }
    void updateUserId(const nlohmann::json& value) override;
    void updateUserNick(const nlohmann::json& value) override;
    void updateUserDict(const nlohmann::json& dict) override;
    void updatePayDict(const nlohmann::json& dict) override;
    nlohmann::json realNameInfo() override;
    void updateRoleInfoWith(const ChannelRoleInfo& role, bool isCreate) override;
    int buyOrderId(const std::string& orderId, const ChannelProductInfo& product,
                   const ChannelRoleInfo& role) override;
    bool implementsToolBar() const override { return true; }
    void showToolBar(int position) override;
    void hideToolBar() override;
    std::optional<bool> realNameAuth() override;

private:
    void record(const std::string& call) { calls_.push_back(call); }
    void later(std::function<void()> task);

    std::uint64_t generation_ = 0;

    Settings settings_;
    nlohmann::json config_ = nlohmann::json::object();
    bool loggedIn_ = false;
    bool authenticated_ = false;
    std::string userId_, userNick_, sessionId_;
    nlohmann::json userDict_ = nlohmann::json::object();
    nlohmann::json payDict_ = nlohmann::json::object();
    std::vector<Order> orders_;
    std::vector<std::pair<ChannelRoleInfo, bool>> roles_;
    std::vector<std::string> calls_;
    std::vector<int> toolBar_;
};

} // namespace platform
