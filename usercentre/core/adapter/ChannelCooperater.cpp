/*
 * Keeps the adapter's login, order and configuration values in two process-wide objects that are
 * never deleted, and converts orientation settings between their forms. Login results enter
 * through loginStateChange(), which stores them before it tells the listeners. Nothing here is
 * locked, so all use must stay on one thread.
 */
#include "usercentre/core/adapter/ChannelCooperater.h"

#include "platform/foundation/NotificationCenter.h"

ChannelCooperater& ChannelCooperater::defaultCooperater() {
    static ChannelCooperater* instance = new ChannelCooperater();
    return *instance;
}

ChannelHelper& ChannelHelper::sharedInstance() {
    static ChannelHelper* instance = new ChannelHelper();
    return *instance;
}

void ChannelCooperater::loginStateChange(const ChannelLoginNotifyInfo& info) {
    if (info.state != 1 && info.state != 2)
        return;
    // A failed login leaves the stored values alone but is still posted below, so listeners hear
    // of it.
    if (info.error == 0) {
        isLogin = info.state != 2;
        userNick = info.userNick;
        userId = info.uid;
        sessionId = info.sessionId;
    }
    platform::NotificationCenter::defaultCenter().post(info.getNotifyName(), nullptr, info.getNotifyDic());
}

void ChannelCooperater::updateLoginInfo(const ChannelLoginNotifyInfo& info) {
    userId = info.uid;
    userNick = info.userNick;
    sessionId = info.sessionId;
    isLogin = info.state == 1;
}

unsigned ChannelCooperater::intValueToInterfaceOrientationMask(const nlohmann::json& config) {
    // A switch is "1" or "0" (a number 1 or 0 is read the same way); a
    // missing or other value is neither.
    auto is = [&](const char* key, const char* want) {
        if (!config.is_object())
            return false;
        auto it = config.find(key);
        if (it == config.end())
            return false;
        if (it->is_string())
            return it->get<std::string>() == want;
        if (it->is_number_integer())
            return std::to_string(it->get<long long>()) == want;
        return false;
    };
    const char* keys[] = {"orientationPotrait", "orientationPotraitDown", "orientationHomeLeft",
                          "orientationHomeRight"};
    // Same order as the keys above. Portrait and home-right on gives 2 | 8 = 10.
    const unsigned bits[] = {2, 4, 16, 8};
    bool allOff = true;
    unsigned mask = 0;
    for (int i = 0; i < 4; ++i) {
        allOff = allOff && is(keys[i], "0");
        if (is(keys[i], "1"))
            mask |= bits[i];
    }
    // 30 is all four bits together. A missing switch does not count as "0", so an empty
    // configuration gives 0, not 30.
    return allOff ? 30 : mask;
}

// Landscape is tested first, so a mask of 10 gives 3 although portrait is allowed too.
int ChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(unsigned mask) {
    if (mask & (8u | 16u))
        return 3;
    if (mask & 2u)
        return 1;
    if (mask & 4u)
        return 2;
    return 3;
}

int ChannelCooperater::countOfUIinterfaceOrientationMask(unsigned mask) {
    return ((mask & 2u) != 0) + ((mask & 4u) != 0) + ((mask & 8u) != 0) + ((mask & 16u) != 0);
}

// Assigns over the same object, so references already held stay valid.
void ChannelCooperater::reset() {
    *this = ChannelCooperater();
}
