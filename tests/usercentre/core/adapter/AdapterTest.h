/*
 * Sets up the channel SDK with ChannelBridge as its channel class and gives tests the means to
 * start it and to look at the outcome. An observer copies the channel notifications into one list
 * as they are posted, which tests read by name; requests are counted at the fake server. Starting
 * up is asynchronous, so the start helper returns only after the SDK has announced the end of it.
 * The shared objects outlive a test, so they are reset both before and after.
 */
#pragma once
// The channel SDK stand-in driving ChannelBridge over a clean SDK
// installation; every notification the channel SDK posts is recorded.
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/channel/ChannelSdk.h"
#include "platform/foundation/Notification.h"
#include "platform/uikit/UIApplication.h"
#include "usercentre/core/adapter/ChannelBridge.h"
#include "usercentre/core/entry/DurnelSDK.h"
#include "usercentre/core/net/DNApi.h"

#include <string>
#include <utility>
#include <vector>

namespace adaptertest {

class AdapterTest : public uitest::ScreenTest {
protected:
    // Kept in posting order; a test that repeats an action clears it so that index 0 is the newest
    // round.
    std::vector<std::pair<std::string, nlohmann::json>> posted;
    platform::NotificationCenter::ObserverId observer = 0;

    platform::ChannelSdk& sdk() { return platform::ChannelSdk::sharedInstance(); }
    ChannelBridge& bridge() { return ChannelBridge::defaultChannel(); }

    void SetUp() override {
        uitest::ScreenTest::SetUp();
        ChannelBridge::resetForTesting();
        ChannelBridge::registerClasses();
        sdk().reset();
        sdk().settings().channelClass = ChannelBridge::kClassName;
        sdk().settings().plugins = std::vector<std::string>{"LoginDisablePrompt"};
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, [this](const platform::Notification& n) {
                // Searching backwards from position 0 can match only at the start, so this is a
                // prefix test. Other notifications in the process are left out.
                if (n.name.rfind("kChannel", 0) == 0)
                    posted.emplace_back(n.name, n.userInfo);
            });
    }
    void TearDown() override {
        // The observer captures this fixture, so it has to go before the fixture is destroyed.
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        sdk().reset();
        DurnelSDK::resetWindows();
        ChannelBridge::resetForTesting();
        uitest::ScreenTest::TearDown();
    }

    // The notifications of one name, oldest first.
    std::vector<nlohmann::json> of(const std::string& name) const {
        std::vector<nlohmann::json> out;
        for (const auto& [n, info] : posted)
            if (n == name)
                out.push_back(info);
        return out;
    }
    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Starts the channel SDK, with the user-centre server answering start-up.
    void startChannel(const nlohmann::json& config = {{"channel_type", "977"}}) {
        server->reply(DNApi::kGetKefu, {{"code", 1}, {"data", {{"url", ""}}}});
        // Passing null keeps the channelConfig setting as it stands.
        if (!config.is_null())
            sdk().settings().channelConfig = config;
        sdk().initWithConfigure({"product-key", "product-code"},
                                &platform::UIApplication::sharedApplication(), nlohmann::json::object());
        // Without this wait a test could log in before the server's answer has been handled.
        waitUntil([&] { return !of(platform::kChannelSdkInitDidFinishedNotification).empty(); });
    }
};

} // namespace adaptertest
