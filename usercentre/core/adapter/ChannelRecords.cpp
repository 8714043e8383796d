#include "usercentre/core/adapter/ChannelRecords.h"

#include "platform/channel/ChannelTypes.h"

const char* ChannelInitNotifyInfo::getNotifyName() const {
    return platform::kChannelInitDidFinishedNotification;
}

nlohmann::json ChannelInitNotifyInfo::getNotifyDic() const {
    if (state == 1)
        return {{"error", 0}, {"msg", "channel init success"}};
    return {{"error", -1}, {"msg", "channel init fail"}};
}

const char* ChannelLoginNotifyInfo::getNotifyName() const {
    return state == 1 ? platform::kChannelLoginNotification : platform::kChannelLogoutNotification;
}

nlohmann::json ChannelLoginNotifyInfo::getNotifyDic() const {
    if (state != 1)
        return {{"error", 0}, {"msg", "logout"}};
    if (error != 0)
        return {{"error", error}, {"msg", message}};
    nlohmann::json out = {{"error", 0}, {"msg", "login success"}};
    if (!uid.empty())
        out["userId"] = uid;
    if (!sessionId.empty())
        out["sessionId"] = sessionId;
    return out;
}

const char* ChannelRechargeNotiInfo::getNotifyName() const {
    return platform::kChannelRechargeResultNotification;
}

nlohmann::json ChannelRechargeNotiInfo::getNotifyDic() const {
    return {{"msg", message},
            {"orderId", platformOrderID},
            {"cpOrderId", cpOrderID},
            {"sdkOrderId", channelSDKOrderID},
            {"error", state == 1   ? 0
                      : state == 2 ? -32
                                   : -31}};
}
