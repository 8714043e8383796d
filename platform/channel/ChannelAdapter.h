#pragma once
// The channel side of the channel SDK: the interface a channel adapter
// implements (the SDK drives exactly one channel, found by class name in the
// registry and reached through its shared instance), the plug-in hooks, and
// the registry itself. Adapters report results only by posting the channel
// notifications of ChannelTypes.h. Main thread only.
#include "platform/channel/ChannelTypes.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ChannelAdapter {
public:
    virtual ~ChannelAdapter() = default;

    // Start-up; the adapter posts kChannelInitDidFinishedNotification.
    virtual void initWithDictionary(const nlohmann::json& config, UIApplication* application,
                                    const nlohmann::json& launchOptions) = 0;

    // Identity. A missing channel code is an empty optional.
    virtual std::optional<std::string> channelCode() = 0;
    virtual std::string channelVersion() = 0;
    virtual std::string frameworkVersion() = 0;
    virtual std::string channelName() = 0;

    // Login and logout; results come as notifications. Return 0.
    virtual int login() = 0;
    virtual int logout() = 0;

    // The login values the SDK reads while it handles the login notification.
    virtual std::string userId() = 0;
    virtual std::string userNick() = 0;
    virtual std::string sessionId() = 0;
    // The SDK's verified values after its own check (any JSON value; adapters
    // decide what they accept).
    virtual void updateUserId(const nlohmann::json& value) = 0;
    virtual void updateUserNick(const nlohmann::json& value) = 0;
    virtual void updateUserDict(const nlohmann::json& dict) = 0;
    virtual void updatePayDict(const nlohmann::json& dict) = 0;

    // {"realName": bool, "age": int, "realResumeGame": bool, "other": text}.
    virtual nlohmann::json realNameInfo() = 0;
    virtual void updateRoleInfoWith(const ChannelRoleInfo& role, bool isCreate) = 0;
    // Pay for an order the SDK created; the result is a recharge notification.
    virtual int buyOrderId(const std::string& orderId, const ChannelProductInfo& product,
                           const ChannelRoleInfo& role) = 0;

    // Optional operations: the SDK asks before it calls them.
    virtual bool implementsToolBar() const { return false; }
    virtual void showToolBar(int /*position*/) {}
    virtual void hideToolBar() {}
    // A channel that runs its own real-name authentication answers here.
    virtual std::optional<bool> realNameAuth() { return std::nullopt; }

    // Return URLs handed on from the application (0 = no error).
    virtual int openURL(const std::string& /*url*/, const std::string& /*sourceApplication*/,
                        UIApplication* /*application*/, const nlohmann::json& /*annotation*/) {
        return 0;
    }
    virtual int openURL(const std::string& /*url*/, UIApplication* /*application*/) { return 0; }
    virtual int openURL(const std::string& /*url*/, UIApplication* /*application*/,
                        const nlohmann::json& /*options*/) {
        return 0;
    }
    // Orientation mask for a window; empty when the channel has no opinion.
    virtual std::optional<unsigned> supportedInterfaceOrientationsForWindow(UIApplication* /*application*/,
                                                                            UIWindow* /*window*/) {
        return std::nullopt;
    }
};

// A plug-in of the SDK: it is called at fixed points with an array whose
// element 0 is the channel configuration and whose further elements are the
// hook's (the server answer, and for role creation the role's creation time).
class ChannelPlugin {
public:
    virtual ~ChannelPlugin() = default;
    // After the login verification, before the SDK reads its result.
    virtual void checkLoginResult(const nlohmann::json& /*args*/) {}
    // After the order request, before the SDK reads its result.
    virtual void quickGetOrderResult(const nlohmann::json& /*args*/) {}
    // At a role report, when the login answer set a stop-create time.
    virtual void comfirmAbleCreatRoleWithResult(const nlohmann::json& /*args*/) {}
};

// Class names to shared instances. Adapters and plug-ins register themselves
// (typically from a static initialiser or at application start).
class ChannelRegistry {
public:
    using ChannelFactory = std::function<ChannelAdapter&()>;
    using PluginFactory = std::function<ChannelPlugin&()>;

    static void registerChannel(const std::string& className, ChannelFactory sharedInstance);
    static void registerPlugin(const std::string& className, PluginFactory sharedInstance);
    static void unregister(const std::string& className);
    // Null when no class of that name is registered.
    static ChannelAdapter* channel(const std::string& className);
    static ChannelPlugin* plugin(const std::string& className);
};

} // namespace platform
