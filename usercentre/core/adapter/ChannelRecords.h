#pragma once
// The adapter's notification records: each knows the notification it posts
// and builds that notification's user info. Every "error" is an integer.
#include <nlohmann/json.hpp>

#include <string>

// Start-up: state 1 finished, anything else failed.
struct ChannelInitNotifyInfo {
    int state = 1;
    std::string message = "init message";

    static ChannelInitNotifyInfo info() { return {}; }
    static ChannelInitNotifyInfo successInfo() { return {}; }
    const char* getNotifyName() const;
    nlohmann::json getNotifyDic() const;
};

// Login (state 1) or logout (state 2).
struct ChannelLoginNotifyInfo {
    int state = 1;
    std::string uid;
    std::string userNick;
    std::string sessionId;
    std::string message;
    // A failed login: posted as a login notification with this non-zero
    // error and message instead of the success fields.
    int error = 0;

    static ChannelLoginNotifyInfo info() { return {}; }
    static ChannelLoginNotifyInfo zhuxiaoInfo() {
        ChannelLoginNotifyInfo i;
        i.state = 2;
        return i;
    }
    const char* getNotifyName() const;
    nlohmann::json getNotifyDic() const;
};

// Recharge: state 1 paid, 2 cancelled, anything else failed.
struct ChannelRechargeNotiInfo {
    int state = 1;
    std::string message = "recharge message";
    std::string platformOrderID;
    std::string cpOrderID;
    std::string channelSDKOrderID;

    static ChannelRechargeNotiInfo info() { return {}; }
    const char* getNotifyName() const;
    nlohmann::json getNotifyDic() const;
};
