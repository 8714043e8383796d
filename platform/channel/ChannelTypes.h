#pragma once
// Records and notification names of the channel login-and-payment SDK, as the
// application sees them (the SDK-side records) and as a channel adapter sees
// them (the channel-side records).
#include <cstdint>
#include <string>

namespace platform {

class UIApplication;
class UIWindow;

// ---- What the application hands to the SDK ----

struct ChannelSdkInitConfigure {
    std::string productKey;
    std::string productCode;
};

// The game's role, as the application reports it (every field a text).
struct ChannelSdkGameRoleInfo {
    std::string serverId;
    std::string serverName;
    std::string gameRoleName;
    std::string gameRoleID;
    std::string gameUserLevel;
    std::string vipLevel;
    std::string gameUserBalance;
    std::string partyName;
    std::string creatTime;
    std::string partyId;
    std::string roleGender;
    std::string fightPower;
    std::string partyRoleId;
    std::string partyRoleName;
    std::string professionId;
    std::string profession;
};

struct ChannelSdkPayOrderInfo {
    std::string cpOrderID;
    std::string productName;
    std::string goodsID;
    std::string productDesc;
    std::string extrasParams;
    std::string callbackUrl;
    std::uint64_t count = 0;
    float amount = 0;
    float price = 0;
};

// Posted by the SDK on the default notification center. Every user info
// holds an integer "error" (0 = success) and a "msg"; the login one also
// "user_token", the recharge one "orderId", "cpOrderId" and "sdkOrderId".
inline constexpr const char* kChannelSdkInitDidFinishedNotification =
    "kChannelSdkInitDidFinishedNotification";
inline constexpr const char* kChannelSdkLoginNotification = "kChannelSdkLoginNotification";
inline constexpr const char* kChannelSdkLogoutNotification = "kChannelSdkLogoutNotification";
inline constexpr const char* kChannelSdkNotiRecharge = "kChannelSdkNotiRecharge";
inline constexpr const char* kChannelSdkPauseOverNotification = "kChannelSdkPauseOverNotification";
inline constexpr const char* kChannelSdkRealNameNotification = "kChannelSdkRealNameNotification";
inline constexpr const char* kChannelSdkLeavedNotification = "kChannelSdkLeavedNotification";

// Recharge results the SDK reports to the application.
enum ChannelSdkRechargeError : int {
    kChannelSdkRechargeSuccess = 0,
    kChannelSdkRechargeFailed = -1,
    kChannelSdkRechargeCancelled = -2,
    kChannelSdkRechargeBadParams = -3,
};

// ---- What the SDK hands to a channel adapter ----

struct ChannelRoleInfo {
    std::string serverId;
    std::string serverName;
    std::string gameRoleName;
    std::string gameRoleID;
    std::string gameUserBalance;
    std::string vipLevel;
    std::string gameUserLevel;
    std::string partyName;
    std::string roleCreatTime;
    std::string fightPower;
    std::string profession;
};

struct ChannelProductInfo {
    std::string goodsID;
    std::string productName;
    std::string productOrderID; // the game's own order id
    std::uint64_t count = 0;
    float amount = 0;
    std::string callbackUrl;
    std::string extrasParams;
    float price = 0;
    std::string quantifier;
    std::string productDesc;
};

// Posted by a channel adapter (no sender); the SDK observes them. User info:
// integer "error" (0 = success) and "msg"; login adds "userId" and
// "sessionId"; recharge adds "orderId", "cpOrderId", "sdkOrderId" and uses
// 0 paid, -32 cancelled, -30 bad parameters, anything else failed.
inline constexpr const char* kChannelInitDidFinishedNotification = "kChannelInitDidFinishedNotification";
inline constexpr const char* kChannelLoginNotification = "kChannelLoginNotification";
inline constexpr const char* kChannelLogoutNotification = "kChannelLogoutNotification";
inline constexpr const char* kChannelRechargeResultNotification = "kChannelRechargeResultNotification";
inline constexpr const char* kChannelRealAuthNotification = "kChannelRealAuthNotification";
inline constexpr const char* kChannelLeavedNotification = "kChannelLeavedNotification";
inline constexpr const char* kChannelPauseDidExitNotification = "kChannelPauseDidExitNotification";

// The channel configuration file the SDK reads from the main bundle (a
// property list, XML or binary) and hands to the adapter at start-up.
inline constexpr const char* kChannelConfigResourceName = "ChannelConfig";
inline constexpr const char* kChannelConfigResourceType = "cfg";
// The plug-in list file of the main bundle: a JSON array of class names.
inline constexpr const char* kChannelPluginListResource = "ChannelPlugins.json";

} // namespace platform
