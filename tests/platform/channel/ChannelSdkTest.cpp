// The channel SDK stand-in driven as the application drives it, with the
// built-in test channel and with adapters and plug-ins from the registry.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/channel/ChannelSdk.h"
#include "platform/channel/TestChannel.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/RunLoop.h"
#include "support/TempDir.h"

using namespace platform;

namespace {

// One notification as it arrived, copied so that a test can look at it after the delivery is over.
struct Posted {
    std::string name;
    nlohmann::json info;
};

// Records the SDK's notifications in order of arrival. The SDK and the test channel are shared by
// the process, so both are reset before and after each test.
class ChannelSdkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The bundle is an empty temporary directory, so a test has only the configuration files
        // that it writes itself.
        Bundle::setMainResourcePath(bundle.path());
        ChannelSdk::sharedInstance().reset();
        TestChannel::sharedInstance().reset();
        for (const char* name :
             {kChannelSdkInitDidFinishedNotification, kChannelSdkLoginNotification,
              kChannelSdkLogoutNotification, kChannelSdkNotiRecharge, kChannelSdkPauseOverNotification}) {
            observers.push_back(
                NotificationCenter::defaultCenter().addObserver(name, nullptr, [this](const Notification& n) {
                    posted.push_back({n.name, n.userInfo});
                }));
        }
    }
    void TearDown() override {
        // The observers write into this fixture, so they go first; whatever the drain below still
        // delivers is then no longer recorded.
        for (auto id : observers)
            NotificationCenter::defaultCenter().removeObserver(id);
        // Work still queued by this test runs out here, before the resets, and so cannot reach
        // into the next test.
        drain();
        ChannelSdk::sharedInstance().reset();
        TestChannel::sharedInstance().reset();
    }
    // Runs the loop until a pass reports that it had nothing to do, so work queued by other work
    // is finished too.
    void drain() {
        while (RunLoop::main().runOnce()) {
        }
    }
    ChannelSdk& sdk() { return ChannelSdk::sharedInstance(); }
    TestChannel& channel() { return TestChannel::sharedInstance(); }
    // The start reports its result through the run loop, so after the drain the SDK is either
    // started or has failed. A test that needs the state in between calls initWithConfigure
    // itself.
    void startSdk() {
        sdk().initWithConfigure({"31059264", "80413962418308469215790846912053"}, nullptr, nullptr);
        drain();
    }
    // Returns copies and removes nothing, so asking twice gives the same answer. A test with
    // several phases clears posted between them, or the counts would add up.
    std::vector<Posted> take(const char* name) {
        std::vector<Posted> out;
        for (const auto& p : posted)
            if (p.name == name)
                out.push_back(p);
        return out;
    }
    static ChannelSdkGameRoleInfo role() {
        ChannelSdkGameRoleInfo r;
        r.serverId = "1";
        r.serverName = "S1";
        r.gameRoleName = "hero";
        r.gameRoleID = "R42";
        r.gameUserLevel = "7";
        r.vipLevel = "2";
        r.creatTime = "1700000000";
        // A text outside ASCII, to show that it reaches the channel unchanged.
        r.fightPower = "无";
        return r;
    }
    static ChannelSdkPayOrderInfo order() {
        ChannelSdkPayOrderInfo o;
        o.cpOrderID = "cp-1";
        o.productName = "gems";
        o.goodsID = "g60";
        o.productDesc = "60 gems";
        o.callbackUrl = "http://127.0.0.1/cb";
        // The amount is count times price, 2 * 3 = 6. The three numbers differ, so a mix-up of the
        // fields would show.
        o.count = 2;
        o.amount = 6;
        o.price = 3;
        return o;
    }

    nimbotest::TempDir bundle;
    std::vector<NotificationCenter::ObserverId> observers;
    std::vector<Posted> posted;
};

TEST_F(ChannelSdkTest, StartUpRunsTheTestChannelAndReportsItsResult) {
    startSdk();
    EXPECT_TRUE(sdk().usesTestChannel());
    EXPECT_TRUE(sdk().isInitialised());
    EXPECT_EQ(sdk().initConfigure().productCode, "80413962418308469215790846912053");
    auto init = take(kChannelSdkInitDidFinishedNotification);
    ASSERT_EQ(init.size(), 1u);
    EXPECT_EQ(init[0].info["error"], 0);

    // A failed start can be repeated.
    sdk().reset();
    channel().reset();
    posted.clear();
    // Set after the channel's reset and before the start that is to fail. The channel's 1 reaches
    // the application as -1.
    channel().settings().initError = 1;
    startSdk();
    EXPECT_FALSE(sdk().isInitialised());
    ASSERT_EQ(take(kChannelSdkInitDidFinishedNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkInitDidFinishedNotification)[0].info["error"], -1);
    // This time nothing is reset in between: the failed start itself must leave the SDK ready to
    // start again.
    channel().settings().initError = 0;
    startSdk();
    EXPECT_TRUE(sdk().isInitialised());
}

TEST_F(ChannelSdkTest, LoginIsVerifiedAndCarriesAToken) {
    startSdk();
    sdk().login();
    drain();
    auto login = take(kChannelSdkLoginNotification);
    ASSERT_EQ(login.size(), 1u);
    EXPECT_EQ(login[0].info["error"], 0);
    ASSERT_TRUE(login[0].info["user_token"].is_string());
    // Only the length of the token is fixed here; its text is compared below with what the channel
    // received.
    EXPECT_EQ(login[0].info["user_token"].get<std::string>().size(), 32u);
    EXPECT_EQ(sdk().userId(), std::optional<std::string>("test-user-1"));
    // The channel got the verified values back.
    EXPECT_EQ(channel().userDict()["uid"], "test-user-1");
    // The application and the channel must hold the same token, since both get it from the one
    // verification.
    EXPECT_EQ(channel().userDict()["user_token"], login[0].info["user_token"]);

    sdk().logout();
    drain();
    ASSERT_EQ(take(kChannelSdkLogoutNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLogoutNotification)[0].info["error"], 0);
    // Logging out also forgets the user, so a later reader cannot take the old id for a current
    // login.
    EXPECT_FALSE(sdk().userId().has_value());
}

TEST_F(ChannelSdkTest, LoginBeforeAndDuringStartUp) {
    // Before any start: failed at once.
    sdk().login();
    drain();
    ASSERT_EQ(take(kChannelSdkLoginNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLoginNotification)[0].info["error"], -1);
    // The refusal comes from the SDK itself; the channel was never asked.
    EXPECT_TRUE(channel().calls().empty());

    // While starting: kept and run once the start has finished.
    posted.clear();
    sdk().initWithConfigure({}, nullptr, nullptr);
    // No drain before this call, so the start is still pending when the login arrives.
    sdk().login();
    // The early login is neither refused nor answered yet, unlike the one before any start.
    EXPECT_TRUE(take(kChannelSdkLoginNotification).empty());
    drain();
    // A single drain delivers the end of the start and then the kept login, which must run once
    // only.
    ASSERT_EQ(take(kChannelSdkLoginNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLoginNotification)[0].info["error"], 0);
}

TEST_F(ChannelSdkTest, RefusedLoginsAreFailures) {
    startSdk();
    // The channel's own code, -8, is not passed on; the application hears -1 for every refused
    // login here.
    channel().settings().loginError = -8;
    sdk().login();
    drain();
    ASSERT_EQ(take(kChannelSdkLoginNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLoginNotification)[0].info["error"], -1);

    // A channel login without a user is refused by the verification.
    posted.clear();
    channel().settings().loginError = 0;
    channel().settings().userId = "";
    sdk().login();
    drain();
    ASSERT_EQ(take(kChannelSdkLoginNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLoginNotification)[0].info["error"], -1);
    // A refused login must not leave a user id behind.
    EXPECT_FALSE(sdk().userId().has_value());
}

TEST_F(ChannelSdkTest, PayHandsTheRecordsToTheChannelAndMapsItsResult) {
    startSdk();
    // The order reaches the channel within the call, so it can be checked before the drain; the
    // result is posted only during the drain.
    sdk().payWithOrderInfo(order(), role());
    ASSERT_EQ(channel().orders().size(), 1u);
    const auto& o = channel().orders()[0];
    EXPECT_EQ(o.product.productOrderID, "cp-1");
    EXPECT_EQ(o.product.goodsID, "g60");
    EXPECT_EQ(o.product.productName, "gems");
    EXPECT_EQ(o.product.productDesc, "60 gems");
    EXPECT_EQ(o.product.callbackUrl, "http://127.0.0.1/cb");
    EXPECT_EQ(o.product.count, 2u);
    EXPECT_FLOAT_EQ(o.product.amount, 6.0f);
    EXPECT_FLOAT_EQ(o.product.price, 3.0f);
    EXPECT_EQ(o.role.gameRoleID, "R42");
    EXPECT_EQ(o.role.serverId, "1");
    EXPECT_EQ(o.role.roleCreatTime, "1700000000");
    EXPECT_EQ(o.role.fightPower, "无");
    // rfind with position 0 can match only at the start, so this tests for the prefix "CH".
    EXPECT_EQ(o.orderId.rfind("CH", 0), 0u);
    // The order id made by the SDK's side goes to the channel's pay record and, below, into the
    // notification, so all three can be matched.
    EXPECT_EQ(channel().payDict()["order_id"], o.orderId);
    drain();
    auto recharge = take(kChannelSdkNotiRecharge);
    ASSERT_EQ(recharge.size(), 1u);
    EXPECT_EQ(recharge[0].info["error"], 0);
    EXPECT_EQ(recharge[0].info["orderId"], o.orderId);
    EXPECT_EQ(recharge[0].info["cpOrderId"], "cp-1");

    // The channel's results as the application hears them.
    const std::pair<int, int> table[] = {{-32, kChannelSdkRechargeCancelled},
                                         {-30, kChannelSdkRechargeBadParams},
                                         {-31, kChannelSdkRechargeFailed},
                                         {7, kChannelSdkRechargeFailed}};
    // Each row pays again with another channel error: -32 arrives as cancelled and -30 as bad
    // parameters, while 7 ends as the same plain failure as -31. The list is cleared first so that
    // each row sees one notification, and the printed code names the row that fails.
    for (auto [channelError, expected] : table) {
        posted.clear();
        channel().settings().payError = channelError;
        sdk().payWithOrderInfo(order(), role());
        drain();
        ASSERT_EQ(take(kChannelSdkNotiRecharge).size(), 1u) << channelError;
        EXPECT_EQ(take(kChannelSdkNotiRecharge)[0].info["error"], expected) << channelError;
    }
}

TEST_F(ChannelSdkTest, OperationsBeforeStartUpFailWithoutReachingTheChannel) {
    // Of these four calls only the payment is answered by a notification; the role report has no
    // result, and the two real-name calls answer through their return values.
    sdk().payWithOrderInfo(order(), role());
    sdk().updateRoleInfoWith(role(), true);
    EXPECT_FALSE(sdk().realNameInfo().has_value());
    EXPECT_FALSE(sdk().realNameAuth());
    drain();
    ASSERT_EQ(take(kChannelSdkNotiRecharge).size(), 1u);
    EXPECT_EQ(take(kChannelSdkNotiRecharge)[0].info["error"], kChannelSdkRechargeFailed);
    // The failure carries the application's own order id, so it can tell which payment failed
    // although no channel order exists.
    EXPECT_EQ(take(kChannelSdkNotiRecharge)[0].info["cpOrderId"], "cp-1");
    EXPECT_TRUE(channel().orders().empty());
    EXPECT_TRUE(channel().roles().empty());
}

TEST_F(ChannelSdkTest, RealNameAuthenticationEndsItsPauseWithTheStateReached) {
    startSdk();
    // The age before and after differ, 15 and 16, so the notification must carry the state reached
    // by the authentication and not the one read earlier.
    channel().settings().realName = false;
    channel().settings().age = 15;
    channel().settings().ageAfterAuth = 16;
    auto before = sdk().realNameInfo();
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ((*before)["realName"], false);
    EXPECT_EQ((*before)["age"], 15);
    EXPECT_TRUE(sdk().realNameAuth());
    EXPECT_TRUE(take(kChannelSdkPauseOverNotification).empty()); // the pause ends later
    drain();
    auto over = take(kChannelSdkPauseOverNotification);
    ASSERT_EQ(over.size(), 1u);
    EXPECT_EQ(over[0].info["error"], 0);
    EXPECT_EQ(over[0].info["realName"], true);
    EXPECT_EQ(over[0].info["age"], 16);

    posted.clear();
    channel().settings().realNameAuthResult = false;
    channel().reset();
    channel().settings().realNameAuthResult = false;
    // A refused request returns false and posts no end of pause, so a caller must pause only after
    // true.
    EXPECT_FALSE(sdk().realNameAuth());
    drain();
    EXPECT_TRUE(take(kChannelSdkPauseOverNotification).empty());
}

TEST_F(ChannelSdkTest, RoleReportsAndToolBarReachTheChannel) {
    startSdk();
    // Both calls reach the channel directly, so no drain is needed before the checks.
    sdk().updateRoleInfoWith(role(), true);
    sdk().showToolBar(3);
    ASSERT_EQ(channel().roles().size(), 1u);
    EXPECT_EQ(channel().roles()[0].first.gameRoleName, "hero");
    EXPECT_TRUE(channel().roles()[0].second);
    EXPECT_EQ(channel().toolBarPositions(), std::vector<int>{3});
}

// An adapter from the registry, as the publisher's channel will be.
class RecordingAdapter : public ChannelAdapter {
public:
    // Keeps the configuration for the test and reports success at once, from inside the call. The
    // notification is the channel's own, not one of the SDK's that the fixture records.
    void initWithDictionary(const nlohmann::json& config, UIApplication*, const nlohmann::json&) override {
        received = config;
        NotificationCenter::defaultCenter().post(kChannelInitDidFinishedNotification, nullptr,
                                                 {{"error", 0}, {"msg", "channel init success"}});
    }
    std::optional<std::string> channelCode() override { return std::nullopt; }
    std::string channelVersion() override { return "3.2"; }
    std::string frameworkVersion() override { return "v1"; }
    std::string channelName() override { return "rec"; }
    // Posts the result before returning, so the SDK's handling of the login runs inside
    // sdk().login() and the test needs no drain after it.
    int login() override {
        NotificationCenter::defaultCenter().post(kChannelLoginNotification, nullptr,
                                                 {{"error", 0}, {"msg", "login success"}, {"userId", "U"}});
        return 0;
    }
    int logout() override {
        ++logouts;
        return 0;
    }
    std::string userId() override { return "U"; }
    std::string userNick() override { return "U"; }
    std::string sessionId() override { return "S"; }
    void updateUserId(const nlohmann::json&) override {}
    void updateUserNick(const nlohmann::json&) override {}
    void updateUserDict(const nlohmann::json&) override {}
    void updatePayDict(const nlohmann::json&) override {}
    nlohmann::json realNameInfo() override { return {{"realName", true}, {"age", 20}}; }
    void updateRoleInfoWith(const ChannelRoleInfo&, bool) override {}
    int buyOrderId(const std::string&, const ChannelProductInfo&, const ChannelRoleInfo&) override {
        return 0;
    }

    nlohmann::json received;
    int logouts = 0;
};

// Keeps the arguments of each call. They are arrays: the test reads the channel's data at index 0,
// the server's answer at 1 and, for a new role, the creation time at 2.
class RecordingPlugin : public ChannelPlugin {
public:
    void checkLoginResult(const nlohmann::json& args) override { logins.push_back(args); }
    void quickGetOrderResult(const nlohmann::json& args) override { orders.push_back(args); }
    void comfirmAbleCreatRoleWithResult(const nlohmann::json& args) override { roles.push_back(args); }
    std::vector<nlohmann::json> logins, orders, roles;
};

TEST_F(ChannelSdkTest, RegisteredAdapterAndPluginsAreDrivenWithTheBundleConfiguration) {
    RecordingAdapter adapter;
    RecordingPlugin plugin;
    // The registry gets functions that return references to these locals, so both entries must be
    // removed before the test returns.
    ChannelRegistry::registerChannel("RecordingAdapter", [&]() -> ChannelAdapter& { return adapter; });
    ChannelRegistry::registerPlugin("RecordingPlugin", [&]() -> ChannelPlugin& { return plugin; });
    {
        // The inner block closes both files, which writes them out before the SDK reads them
        // during the start.
        std::ofstream cfg(bundle / "ChannelConfig.cfg");
        cfg << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict><key>channel_type</key><string>977</string><key>orientationPotrait</key><string>1</string></dict></plist>)";
        std::ofstream plugins(bundle / "ChannelPlugins.json");
        // The second name is registered nowhere; the start must still succeed and drive the first
        // plug-in.
        plugins << R"(["RecordingPlugin", "NotThere"])";
    }
    // The adapter class is chosen at the start, so it is set before startSdk().
    sdk().settings().channelClass = "RecordingAdapter";
    sdk().settings().verifyErrorId = 30001;
    sdk().settings().verifyErrorMessage = "closed";
    startSdk();
    EXPECT_FALSE(sdk().usesTestChannel());
    EXPECT_EQ(adapter.received["channel_type"], "977");
    EXPECT_TRUE(sdk().isInitialised());

    sdk().login();
    // The plug-in hears of the login even though the verification refuses it, and gets the error
    // id and message as set above.
    ASSERT_EQ(plugin.logins.size(), 1u);
    EXPECT_EQ(plugin.logins[0][0]["channel_type"], "977");
    EXPECT_EQ(plugin.logins[0][1]["error"]["id"], 30001);
    EXPECT_EQ(plugin.logins[0][1]["error"]["message"], "closed");
    ASSERT_EQ(take(kChannelSdkLoginNotification).size(), 1u);
    EXPECT_EQ(take(kChannelSdkLoginNotification)[0].info["error"], -1);
    EXPECT_EQ(adapter.logouts, 0); // 30001 keeps the channel's login

    // With the id back at 0 the same adapter's login passes, without a new start.
    sdk().settings().verifyErrorId = 0;
    sdk().settings().stopCreateAt = 1700000000;
    sdk().login();
    EXPECT_EQ(sdk().userId(), std::optional<std::string>("U"));
    sdk().payWithOrderInfo(order(), role());
    ASSERT_EQ(plugin.orders.size(), 1u);
    EXPECT_EQ(plugin.orders[0][1]["error"]["id"], 0);
    sdk().updateRoleInfoWith(role(), true);
    ASSERT_EQ(plugin.roles.size(), 1u);
    // The time is set as a number but handed over as text, both inside the answer and as the third
    // argument.
    EXPECT_EQ(plugin.roles[0][1]["data"]["created_at"], "1700000000");
    EXPECT_EQ(plugin.roles[0][2], "1700000000");

    ChannelRegistry::unregister("RecordingAdapter");
    ChannelRegistry::unregister("RecordingPlugin");
    // The adapter and plug-in end with this function, before the fixture's own reset runs, so the
    // SDK must let go of them here.
    sdk().reset();
}

TEST_F(ChannelSdkTest, EveryOperationIsTraced) {
    std::vector<std::string> seen;
    // The SDK is never started in this test: the tracing must work without a start.
    sdk().setCallObserver([&](const std::string& op) { seen.push_back(op); });
    sdk().applicationWillResignActive(nullptr);
    sdk().applicationDidEnterBackground(nullptr);
    sdk().applicationWillEnterForeground(nullptr);
    sdk().applicationDidBecomeActive(nullptr);
    sdk().applicationWillTerminate(nullptr);
    sdk().didRegisterForRemoteNotificationsWithDeviceToken(nullptr, "tok");
    sdk().didFailToRegisterForRemoteNotificationsWithError(nullptr, "no service");
    // The call is declined with false, yet it must still appear in the trace.
    EXPECT_FALSE(sdk().continueUserActivity(nullptr, nlohmann::json::object(), nullptr));
    // Compares names, order and count, so an operation traced twice or under another name fails.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "applicationWillResignActive", "applicationDidEnterBackground",
                        "applicationWillEnterForeground", "applicationDidBecomeActive",
                        "applicationWillTerminate", "didRegisterForRemoteNotificationsWithDeviceToken",
                        "didFailToRegisterForRemoteNotificationsWithError", "continueUserActivity"}));
    // The SDK's own list must agree with what the observer was told.
    EXPECT_EQ(sdk().calls(), seen);
}

} // namespace
