#pragma once
// The adapter's process-wide state: the channel configuration, the login
// values the channel SDK reads back, the channel SDK's own user and order
// data, and the last order (ChannelCooperater); whether a login window is
// open and the last real-name status (ChannelHelper).
#include "platform/channel/ChannelTypes.h"
#include "usercentre/core/adapter/ChannelRecords.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

class ChannelCooperater {
public:
    static ChannelCooperater& defaultCooperater();

    nlohmann::json channelCfgDic = nlohmann::json::object();
    std::string orderId;
    nlohmann::json userExtInfo = nlohmann::json::object();
    platform::ChannelProductInfo productInfo;
    platform::ChannelRoleInfo roleInfo;
    bool isLogin = false;
    bool isOnLogin = false;
    std::string userId;
    std::string userNick;
    std::string sessionId;
    nlohmann::json userDict = nlohmann::json::object();
    nlohmann::json payDict = nlohmann::json::object();

    // Login (state 1) or logout (state 2): the values are stored first (the
    // channel SDK reads them while it handles the notification), then the
    // record's notification is posted. Other states do nothing.
    void loginStateChange(const ChannelLoginNotifyInfo& info);
    // Takes a login record's values and marks the user logged in.
    void updateLoginInfo(const ChannelLoginNotifyInfo& info);

    // Orientation switches of the configuration ("1"/"0") to a mask: 30 when
    // all four are "0", else the OR of portrait 2, upside down 4, home-left
    // 16, home-right 8.
    static unsigned intValueToInterfaceOrientationMask(const nlohmann::json& config);
    // 3 (landscape) when a landscape bit is set, else 1 for portrait, else 2
    // for upside down, else 3.
    static int interfaceOrientationMaskToInterfaceOrientation(unsigned mask);
    static int countOfUIinterfaceOrientationMask(unsigned mask);

    // Back to the state of a fresh process (tests).
    void reset();

private:
    ChannelCooperater() = default;
};

class ChannelHelper {
public:
    static ChannelHelper& sharedInstance();
    bool hasShowLogin = false;
    std::optional<std::string> rzStatus;
    void reset() {
        hasShowLogin = false;
        rzStatus.reset();
    }

private:
    ChannelHelper() = default;
};
