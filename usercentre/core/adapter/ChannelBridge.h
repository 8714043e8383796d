#pragma once
// The publisher's own channel for the channel login-and-payment SDK. The
// channel SDK finds it by the class name "ChannelBridge" and calls it; it
// turns those calls into DurnelSDK calls and reports every result by posting
// the channel notifications (no sender). Main thread only.
#include "platform/channel/ChannelAdapter.h"

#include <nlohmann/json.hpp>

#include <optional>
#include <string>

// What reading the channel configuration file gave.
struct ChannelConfigRead {
    bool fileFound = false;
    nlohmann::json dict = nlohmann::json::object();
    // Set when the file exists but yields no dictionary.
    std::string error;
};

class ChannelBridge : public platform::ChannelAdapter {
public:
    static constexpr const char* kClassName = "ChannelBridge";
    static ChannelBridge& defaultChannel();
    // Registers "ChannelBridge" and the plug-in "LoginDisablePrompt" with
    // the channel SDK's registry.
    static void registerClasses();

    void initWithDictionary(const nlohmann::json& config, platform::UIApplication* application,
                            const nlohmann::json& launchOptions) override;
    std::string appId() const { return {}; }
    std::string appKey() const { return {}; }
    std::string appName() const { return {}; }
    std::string channelName() override { return "泽枫乐_iOS"; }
    std::string channelVersion() override { return "3.2"; }
    std::string frameworkVersion() override { return "v1"; }
    std::optional<std::string> channelCode() override;

    // The channel configuration file of the main bundle: a property-list
    // dictionary, or a keyed archive of one enciphered with DES under the key
    // of DNSettings::desKey().
    static ChannelConfigRead readConfigFile();
    static nlohmann::json findConfigDict() { return readConfigFile().dict; }
    static std::optional<std::string> DES128DecryptData(const std::string& data, const std::string& key);

    int login() override;
    int logout() override;
    int isLogined(const std::function<void(bool)>& block);
    std::string userId() override;
    std::string userNick() override;
    std::string sessionId() override;
    void updateUserId(const nlohmann::json& value) override;
    void updateUserNick(const nlohmann::json& value) override;
    void updateUserDict(const nlohmann::json& dict) override;
    void updatePayDict(const nlohmann::json& dict) override;
    nlohmann::json realNameInfo() override;
    int loginCheckLevel() const { return 1; }
    void updateRoleInfoWith(const platform::ChannelRoleInfo& role, bool isCreate) override;
    void updateRoleInfoWith(const platform::ChannelRoleInfo& role) { updateRoleInfoWith(role, false); }
    int buyOrderId(const std::string& orderId, const platform::ChannelProductInfo& product,
                   const platform::ChannelRoleInfo& role) override;

    int openURL(const std::string& url, const std::string& sourceApplication,
                platform::UIApplication* application, const nlohmann::json& annotation) override;
    int openURL(const std::string& url, platform::UIApplication* application) override;
    int openURL(const std::string& url, platform::UIApplication* application,
                const nlohmann::json& options) override;
    std::optional<unsigned> supportedInterfaceOrientationsForWindow(platform::UIApplication* application,
                                                                    platform::UIWindow* window) override;

    // "a=1&b=2": the last piece after "=" under the first; a part without
    // "=" maps to itself; later keys replace earlier ones.
    static nlohmann::json praramsDicFromAtEqualStr(const std::string& text);

    // Back to a fresh process: adapter state and the SDK's entry state
    // (tests).
    static void resetForTesting();

private:
    ChannelBridge() = default;
};
