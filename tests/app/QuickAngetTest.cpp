// The channel agent's handling of the channel SDK's notifications: start-up
// flags, login retries spaced and capped (on a fake clock), what counts as a
// success, and what its log lines leave out. Replies need the engine and are
// covered by the application tests; the payload readers are covered here.
#include <gtest/gtest.h>

#include "app/QuickAnget.h"
#include "platform/channel/ChannelSdk.h"
#include "platform/channel/TestChannel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "support/TempDir.h"

using platform::ChannelSdk;
using platform::TestChannel;

namespace {

// Gives each test its own agent and a run loop on a clock that moves when the test says so. The
// SDK, the test channel and the run loop are shared by the whole process, so they are reset on
// both sides of a test.
class QuickAngetTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Bundle::setMainResourcePath(bundle.path());
        ChannelSdk::sharedInstance().reset();
        TestChannel::sharedInstance().reset();
        // The time source reads the fixture's `now` through `this`, so it must be taken out again
        // before the fixture is destroyed.
        platform::RunLoop::main().setTimeSource([this] { return now; });
    }
    void TearDown() override {
        // The agent goes first, and work still queued is then run while the fake clock is in
        // place. The clock and the shared objects are put back after that, so nothing is left over
        // for the next test.
        agent.reset();
        drain();
        platform::RunLoop::main().setTimeSource(nullptr);
        ChannelSdk::sharedInstance().reset();
        TestChannel::sharedInstance().reset();
    }
    // Runs the loop until it reports nothing more to do. Work set for a later time on the fake
    // clock stays waiting, which the retry test relies on when it looks 1 ms before a pause ends.
    void drain() {
        while (platform::RunLoop::main().runOnce()) {
        }
    }
    // Moves the clock in one jump and then runs what has become due. A pause begun during that run
    // is counted from the new time.
    void advance(std::chrono::milliseconds ms) {
        now += ms;
        drain();
    }
    // Counts the logins that reached the test channel since SetUp reset it, both those a test
    // makes itself and those the agent repeats.
    int channelLogins() {
        int n = 0;
        for (const auto& c : TestChannel::sharedInstance().calls())
            if (c == "login")
                ++n;
        return n;
    }

    nimbotest::TempDir bundle;
    platform::SteadyClock::time_point now = platform::SteadyClock::now();
    std::unique_ptr<QuickAnget> agent = std::make_unique<QuickAnget>();
};

TEST_F(QuickAngetTest, StartUpFlags) {
    EXPECT_FALSE(agent->flagSdkInitSuccess);
    EXPECT_FALSE(agent->waittingSdkInit);
    TestChannel::sharedInstance().settings().initError = 1;
    agent->initSdkWithApp(nullptr, nullptr);
    // Set as soon as the call returns; the outcome arrives through the run loop, so the flag is
    // cleared after the drain below, on failure as on success.
    EXPECT_TRUE(agent->waittingSdkInit);
    drain();
    EXPECT_FALSE(agent->waittingSdkInit);
    EXPECT_FALSE(agent->flagSdkInitSuccess);
    EXPECT_EQ(ChannelSdk::sharedInstance().initConfigure().productKey, "31059264");

    TestChannel::sharedInstance().settings().initError = 0;
    // The same agent can start again after a failed start. The second argument was null the first
    // time and is an empty object now, and both are accepted.
    agent->initSdkWithApp(nullptr, nlohmann::json::object());
    drain();
    EXPECT_TRUE(agent->flagSdkInitSuccess);
    EXPECT_FALSE(agent->waittingSdkInit);
}

TEST_F(QuickAngetTest, FailedLoginsAreRetriedWithGrowingPausesUpToALimit) {
    // First pause 100 ms, longest pause 250 ms, at most 3 retries. The pause doubles: 100, 200,
    // then 400 cut to 250.
    agent->loginRetry() = {std::chrono::milliseconds(100), std::chrono::milliseconds(250), 3};
    agent->initSdkWithApp(nullptr, nullptr);
    drain();
    TestChannel::sharedInstance().settings().loginError = -8;
    ChannelSdk::sharedInstance().login();
    drain();
    // This is the login the test made itself; the first retry is still waiting for its pause.
    EXPECT_EQ(channelLogins(), 1);
    EXPECT_EQ(agent->loginFailures(), 1);
    // Pauses 100, 200, 250 (capped) ms.
    advance(std::chrono::milliseconds(99));
    // Looking 1 ms before and then exactly at the end of a pause fixes its length from both sides.
    EXPECT_EQ(channelLogins(), 1);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(channelLogins(), 2);
    advance(std::chrono::milliseconds(199));
    EXPECT_EQ(channelLogins(), 2);
    advance(std::chrono::milliseconds(1));
    EXPECT_EQ(channelLogins(), 3);
    advance(std::chrono::milliseconds(250));
    // One login by the test and 3 retries make 4.
    EXPECT_EQ(channelLogins(), 4);
    // The limit is reached: no further attempt, however long.
    advance(std::chrono::hours(1));
    EXPECT_EQ(channelLogins(), 4);
    // The last retry failed too and is counted, so failures stand at one more than the retry
    // limit.
    EXPECT_EQ(agent->loginFailures(), 4);

    // A successful login starts the count anew.
    TestChannel::sharedInstance().settings().loginError = 0;
    // The agent has given up by now, so the test logs in itself.
    ChannelSdk::sharedInstance().login();
    drain();
    EXPECT_EQ(agent->loginFailures(), 0);
}

TEST_F(QuickAngetTest, OnlyAnIntegerErrorZeroIsASuccess) {
    // A limit of one retry with a 10 ms pause: each reply below must bring exactly one new login.
    agent->loginRetry() = {std::chrono::milliseconds(10), std::chrono::milliseconds(10), 1};
    agent->initSdkWithApp(nullptr, nullptr);
    drain();
    // Four near misses: the text "0", a number other than zero, no error field, and 0.5, which
    // would become 0 if it were cut to an integer.
    const nlohmann::json infos[] = {
        {{"error", "0"}}, {{"error", 1}}, nlohmann::json::object(), {{"error", 0.5}}};
    for (const auto& info : infos) {
        int before = channelLogins();
        // Posted straight to the notification center, without a login through the SDK, so that the
        // reply can have a shape of the test's choosing.
        platform::NotificationCenter::defaultCenter().post(platform::kChannelSdkLoginNotification, nullptr,
                                                           info);
        drain();
        EXPECT_GE(agent->loginFailures(), 1) << info;
        advance(std::chrono::milliseconds(10));
        EXPECT_EQ(channelLogins(), before + 1) << info; // the SDK's login offered again
        // A proper success sets the failures back to 0. Without it the next reply would find the
        // single retry already used.
        platform::NotificationCenter::defaultCenter().post(platform::kChannelSdkLoginNotification, nullptr,
                                                           {{"error", 0}, {"user_token", "t"}});
        drain();
        EXPECT_EQ(agent->loginFailures(), 0) << info;
    }
}

TEST_F(QuickAngetTest, LoginLogLeavesTheTokenOut) {
    agent->initSdkWithApp(nullptr, nullptr);
    drain();
    // The notification's line is information, below the default threshold.
    const platform::LogLevel saved = platform::logThreshold();
    // With the threshold left as it was, the line would not be written and the search for the
    // token would prove nothing.
    platform::setLogThreshold(platform::LogLevel::Info);
    testing::internal::CaptureStderr();
    platform::NotificationCenter::defaultCenter().post(platform::kChannelSdkLoginNotification, nullptr,
                                                       {{"error", 0}, {"user_token", "SECRET-TOKEN-123"}});
    drain();
    // The drain comes before the capture ends, so lines written while the notification is handled
    // are included.
    std::string err = testing::internal::GetCapturedStderr();
    platform::setLogThreshold(saved);
    EXPECT_EQ(err.find("SECRET-TOKEN-123"), std::string::npos) << err;
    // Shows that the login line was really written, so the token's absence above means something.
    EXPECT_NE(err.find("error=0"), std::string::npos) << err;
}

TEST(QuickAngetPayloadTest, PayAndRolePayloads) {
    auto full =
        nlohmann::json::parse(R"({"ServerID": "1", "ServerName": "S", "GameRoleName": "n", "GameRoleID": "r",
        "GameUserLevel": "3", "VipLevel": "1", "GameBalance": "9", "PartyName": "p", "RoleCreateTime": "5",
        "CpOrderID": "c", "GoodsName": "g", "Count": 2, "Amount": 0.1, "GoodsID": "id", "GoodsDesc": "d",
        "Price": 3, "ExtrasParams": "e", "CallbackUrl": "u"})");
    platform::ChannelSdkGameRoleInfo role;
    platform::ChannelSdkPayOrderInfo order;
    std::string why;
    ASSERT_TRUE(QuickAnget::readRole(full, role, why)) << why;
    ASSERT_TRUE(QuickAnget::readOrder(full, order, why)) << why;
    EXPECT_EQ(role.gameUserBalance, "9");
    EXPECT_EQ(role.creatTime, "5");
    // The payload carries neither a party id nor a profession, and such fields are filled with
    // this word instead of being left empty.
    EXPECT_EQ(role.partyId, "无");
    EXPECT_EQ(role.profession, "无");
    EXPECT_EQ(order.count, 2u);
    EXPECT_EQ(order.amount, 0.1f); // the nearest single-precision value
    EXPECT_EQ(order.price, 3.0f);
    EXPECT_EQ(order.callbackUrl, "u");

    // A change is laid over the full payload, and the two flags say whether each reader still
    // accepts it. They judge separately: a numeric ServerID spoils the role but not the order.
    // Count may be written 3.0, being whole, but not 1.5, -1 or "2".
    struct Case {
        const char* change;
        bool role, order;
    } cases[] = {
        {R"({"ServerID": 1})", false, true},    {R"({"IsCreate": true})", true, true},
        {R"({"Count": 1.5})", true, false},     {R"({"Count": -1})", true, false},
        {R"({"Count": "2"})", true, false},     {R"({"Count": 3.0})", true, true},
        {R"({"Amount": "6"})", true, false},    {R"({"Price": null})", true, false},
        {R"({"CpOrderID": 7})", true, false},   {R"({"GoodsName": null})", true, true},
        {R"({"PartyName": null})", true, true},
    };
    for (const auto& c : cases) {
        // Starts from a fresh copy, so changes don't add up from case to case.
        auto payload = full;
        // In a merge patch null removes the key. The null cases therefore test a missing field:
        // GoodsName and PartyName may be missing, Price may not.
        payload.merge_patch(nlohmann::json::parse(c.change));
        EXPECT_EQ(QuickAnget::readRole(payload, role, why), c.role) << c.change;
        EXPECT_EQ(QuickAnget::readOrder(payload, order, why), c.order) << c.change;
    }
    auto missing = full;
    missing.erase("CpOrderID");
    EXPECT_FALSE(QuickAnget::readOrder(missing, order, why));
    // A payload that is not an object is refused with false and not with an exception.
    EXPECT_FALSE(QuickAnget::readRole(nlohmann::json::array(), role, why));
}

} // namespace
