/*
 * Checks the adapter between the channel SDK and the user centre from both sides. The
 * configuration tests write files into the bundle and look at the dictionary, the channel code or
 * the start-up result that follows. The bridge tests replace the login window with one that only
 * keeps its callbacks, then call these by hand to play successes, failures and logouts in a chosen
 * order. Results are read from the recorded notifications, where an outcome can appear twice:
 * under the bridge's own name and under the channel SDK's name for the game. Two payment tests put
 * the real pay centre back.
 */
#include "AdapterTest.h"

#include "platform/foundation/FileUtil.h"
#include "platform/paysdk/AlipaySDK.h"
#include "usercentre/core/adapter/ChannelCooperater.h"
#include "usercentre/core/adapter/DNKeyedArchive.h"
#include "usercentre/core/base/DNCrypto.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/entry/DEVedInitUtil.h"
#include "usercentre/core/pay/DNPayPlug.h"
#include "usercentre/core/pay/DNPayVC.h"

#include <gtest/gtest.h>

using namespace platform;
using adaptertest::AdapterTest;

namespace {

// The switches are texts, not numbers or booleans. The channel type differs from the fallback 977,
// so a test can tell that the file was really read.
const nlohmann::json kConfig = {{"channel_type", "1201"},     {"bundleID", "com.example.game"},
                                {"orientationPotrait", "1"},  {"orientationPotraitDown", "0"},
                                {"orientationHomeLeft", "0"}, {"orientationHomeRight", "0"}};

class ChannelConfig : public AdapterTest {
protected:
    std::filesystem::path file() { return bundle / "ChannelConfig.cfg"; }
    // A failed ASSERT leaves only this helper; the calling test still runs on, already marked as
    // failed.
    void write(const std::string& bytes) {
        std::error_code ec;
        ASSERT_TRUE(writeFileAtomically(file(), bytes, ec));
    }
    // The order matters to the reader, which deciphers first and unpacks the archive afterwards.
    std::string enciphered(const nlohmann::json& root, const std::string& key = DNSettings::kDefaultDesKey) {
        return DNDES128EncryptData(DNArchiveKeyedArchive(root), key).value();
    }
};

TEST_F(ChannelConfig, APropertyListOrAnEncipheredKeyedArchiveGivesTheDictionary) {
    // The same file name serves both forms, so the reader has to tell them apart by content.
    uctest::writePlist(file(), kConfig);
    EXPECT_EQ(ChannelBridge::findConfigDict(), kConfig);
    uctest::writePlist(file(), kConfig, true);
    EXPECT_EQ(ChannelBridge::findConfigDict(), kConfig);

    // The archive must keep value types: the integer, the boolean, the fraction and the nesting
    // all have to come back equal.
    const nlohmann::json nested = {
        {"channel_type", "1202"}, {"list", {"a", 1, true}}, {"inner", {{"k", 2.5}}}};
    write(enciphered(nested));
    EXPECT_EQ(ChannelBridge::findConfigDict(), nested);
    EXPECT_EQ(bridge().channelCode(), "1202");

    // The key is a setting: a deployment with its own key reads its own file.
    write(enciphered(kConfig, "another-key"));
    // With the wrong key the result is an empty dictionary, not an exception; setting the matching
    // key makes the same file readable without rewriting it.
    EXPECT_TRUE(ChannelBridge::findConfigDict().empty());
    DNSettings::setDesKey("another-key");
    EXPECT_EQ(ChannelBridge::findConfigDict(), kConfig);
    DNSettings::setDesKey("");
    EXPECT_EQ(DNSettings::desKey(), "plomarith");
}

TEST_F(ChannelConfig, BrokenFilesGiveAnEmptyDictionaryAndAReason) {
    // A readable file is the starting point, so that each cut below spoils only the length.
    const std::string good = enciphered(kConfig);
    struct Case {
        const char* name;
        std::string bytes;
    };
    // The first cut takes 5 bytes and so breaks the 8-byte DES block; the second rounds half the
    // length down to whole blocks, for example 300 to 150 to 144, so only the content is
    // incomplete. The array is a sound archive with the wrong kind of root, and an empty
    // dictionary counts as a failure too.
    const Case cases[] = {
        {"truncated", good.substr(0, good.size() - 5)},
        {"cut at a block", good.substr(0, good.size() / 2 / 8 * 8)},
        {"other key", enciphered(kConfig, "wrongkey")},
        {"an array", enciphered(nlohmann::json::array({"channel_type", "1201"}))},
        {"empty dictionary", enciphered(nlohmann::json::object())},
        {"not an archive",
         DNDES128EncryptData("{\"channel_type\": \"1\"}", DNSettings::kDefaultDesKey).value()},
        {"empty file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write(c.bytes);
        auto read = ChannelBridge::readConfigFile();
        // A found but unreadable file must stay distinct from a missing one: a missing file falls
        // back to channel 977, while a broken one fails start-up.
        EXPECT_TRUE(read.fileFound);
        EXPECT_TRUE(read.dict.empty());
        EXPECT_FALSE(read.error.empty());
    }
}

TEST_F(ChannelConfig, EveryCutOfAnArchiveIsRefusedCleanly) {
    const std::string archive = DNArchiveKeyedArchive(kConfig);
    ASSERT_EQ(DNUnarchiveKeyedArchive(archive).root, kConfig);
    // Runs through all prefixes, from no bytes to one byte short of the whole.
    for (std::size_t n = 0; n < archive.size(); ++n) {
        auto cut = DNUnarchiveKeyedArchive(archive.substr(0, n));
        // A cut may still be readable if it loses nothing that matters, so success is allowed, but
        // then the root must be a dictionary. A refusal has to come with a reason.
        EXPECT_TRUE(!cut.root || cut.root->is_object()) << n;
        if (!cut.root)
            EXPECT_FALSE(cut.error.empty()) << n;
    }
}

TEST_F(ChannelConfig, TheKeyedArchiveReaderRefusesDanglingAndCircularReferences) {
    // $objects: [$null, dict{NS.keys:[2], NS.objects:[1]}, "k"]: the value is the dictionary itself.
    const std::string circular = R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>$archiver</key><string>NSKeyedArchiver</string>
<key>$top</key><dict><key>root</key><dict><key>CF$UID</key><integer>1</integer></dict></dict>
<key>$objects</key><array><string>$null</string>
<dict><key>NS.keys</key><array><dict><key>CF$UID</key><integer>2</integer></dict></array>
<key>NS.objects</key><array><dict><key>CF$UID</key><integer>%d</integer></dict></array></dict>
<string>k</string></array></dict></plist>)";
    char buffer[1024];
    // The number filled in is the index that the dictionary's only value points to. Index 1 is the
    // dictionary itself, and following it without a check would never end.
    std::snprintf(buffer, sizeof buffer, circular.c_str(), 1);
    EXPECT_FALSE(DNUnarchiveKeyedArchive(buffer).root);
    // The object table has three entries, 0 to 2, so index 40 points outside it.
    std::snprintf(buffer, sizeof buffer, circular.c_str(), 40);
    auto dangling = DNUnarchiveKeyedArchive(buffer);
    EXPECT_FALSE(dangling.root);
    EXPECT_NE(dangling.error.find("past"), std::string::npos);
    // The counter-check: index 2 is the text "k", used as key and value at once. It shows that the
    // two refusals come from the references and not from the rest of the document.
    std::snprintf(buffer, sizeof buffer, circular.c_str(), 2);
    EXPECT_EQ(DNUnarchiveKeyedArchive(buffer).root, (nlohmann::json{{"k", "k"}}));
}

TEST_F(ChannelConfig, ChannelCodeFromTheStartUpDictionaryElseTheFileElse977) {
    // No file and no start-up dictionary: only then does the fallback apply.
    EXPECT_EQ(bridge().channelCode(), "977");
    uctest::writePlist(file(), {{"bundleID", "x"}});
    // A file that can be read but names no channel gives no value; it does not fall back to 977.
    EXPECT_EQ(bridge().channelCode(), std::nullopt);
    uctest::writePlist(file(), kConfig);
    EXPECT_EQ(bridge().channelCode(), "1201");
    // The file still says 1201 here, so the answer 55 shows that the start-up dictionary goes
    // first.
    ChannelCooperater::defaultCooperater().channelCfgDic = {{"channel_type", "55"}};
    EXPECT_EQ(bridge().channelCode(), "55");
}

TEST_F(ChannelConfig, AnUnreadableFileFailsStartUpWithoutAskingTheServer) {
    write(enciphered(kConfig, "wrongkey"));
    sdk().initWithConfigure({"k", "c"}, &UIApplication::sharedApplication(), nlohmann::json::object());
    waitUntil([&] { return !of(kChannelSdkInitDidFinishedNotification).empty(); });
    // The bridge's own notification carries the fixed -1 and text; the reason for the failure goes
    // to the log only.
    EXPECT_EQ(of(kChannelInitDidFinishedNotification).at(0),
              (nlohmann::json{{"error", -1}, {"msg", "channel init fail"}}));
    EXPECT_NE(of(kChannelSdkInitDidFinishedNotification).at(0)["error"], 0);
    EXPECT_NE(allLogs().find("参数配置文件读取失败"), std::string::npos);
    // The bridge gives up before its first request, so a game with a broken file does not depend
    // on the network to hear of it.
    EXPECT_EQ(server->count(), 0u);
}

// ---- start-up, login, logout ----

class Bridge : public AdapterTest {
protected:
    int loginWindows = 0;
    // Opening the window does not raise this flag. A test sets it when it wants the window to
    // count as still showing after a failed attempt.
    bool windowUp = false;
    DurnelSDK::LoginSuccess windowSuccess;
    DurnelSDK::WindowLoginFailed windowFailed;

    void SetUp() override {
        AdapterTest::SetUp();
        // The login window's own behaviour is tested with it (and in the
        // application's road test); here: what the adapter makes of its answers.
        DurnelSDK::windows().openLoginWindow = [this](DurnelSDK::LoginSuccess s,
                                                      DurnelSDK::WindowLoginFailed f) {
            ++loginWindows;
            // The flag drops before the success is passed on, so the adapter already finds the
            // window closed if it asks during the call.
            windowSuccess = [this, s](const std::string& t, const std::string& u, const std::string& g,
                                      const std::string& r) {
                windowUp = false;
                s(t, u, g, r);
            };
            // Failures go through unwrapped and leave the flag alone, because a failed attempt
            // does not have to close the window.
            windowFailed = std::move(f);
        };
        DurnelSDK::windows().loginWindowOpen = [this] { return windowUp; };
    }
};

TEST_F(Bridge, StartUpIsReportedOnceTheUserCentreServerAnswered) {
    startChannel();
    EXPECT_EQ(of(kChannelInitDidFinishedNotification).at(0),
              (nlohmann::json{{"error", 0}, {"msg", "channel init success"}}));
    EXPECT_TRUE(sdk().isInitialised());
    EXPECT_FALSE(sdk().usesTestChannel());
    EXPECT_EQ(server->last(DNApi::kGetKefu).params["x"], "ios");
    // The configuration given at start-up is what the cooperater holds afterwards, and channelCode
    // prefers it to the file.
    EXPECT_EQ(ChannelCooperater::defaultCooperater().channelCfgDic,
              (nlohmann::json{{"channel_type", "977"}}));
}

TEST_F(Bridge, AnUnreachableUserCentreFailsStartUp) {
    useUnreachableServer();
    sdk().settings().channelConfig = nlohmann::json::object();
    sdk().initWithConfigure({"k", "c"}, &UIApplication::sharedApplication(), nlohmann::json::object());
    EXPECT_TRUE(of(kChannelInitDidFinishedNotification).empty()); // not before the answer
    waitUntil([&] { return !of(kChannelSdkInitDidFinishedNotification).empty(); });
    // No answer from the server gives the same -1 as an unreadable configuration file.
    EXPECT_EQ(of(kChannelInitDidFinishedNotification).at(0)["error"], -1);
    EXPECT_FALSE(sdk().isInitialised());
}

TEST_F(Bridge, ALoginReachesTheChannelSdkWithTheUserNameAndSign) {
    startChannel();
    std::vector<std::string> seenWhilePosting;
    // Reads the bridge while the notification is being delivered. A game's handler may do the
    // same, so the user and session must be stored before posting; the other order would show it
    // the old values.
    auto peek = NotificationCenter::defaultCenter().addObserver(
        kChannelLoginNotification, nullptr, [&](const Notification&) {
            seenWhilePosting = {bridge().userId(), bridge().userNick(), bridge().sessionId()};
        });
    // The flag windowUp is still false here, so the second call must be stopped by the login
    // already under way, not by the answer of loginWindowOpen.
    sdk().login();
    sdk().login(); // the window is already open
    ASSERT_EQ(loginWindows, 1);
    // The four texts are time, user name, sign and real-name state. The name becomes both user id
    // and nick, the sign becomes the session id, and the time does not reach the notification.
    windowSuccess("1700000000", "player1", "sign-abc", "2");
    // The observer writes to local variables, so it must not outlive them.
    NotificationCenter::defaultCenter().removeObserver(peek);

    EXPECT_EQ(of(kChannelLoginNotification).at(0),
              (nlohmann::json{
                  {"error", 0}, {"msg", "login success"}, {"userId", "player1"}, {"sessionId", "sign-abc"}}));
    EXPECT_EQ(seenWhilePosting, (std::vector<std::string>{"player1", "player1", "sign-abc"}));
    auto sdkLogin = of(kChannelSdkLoginNotification).at(0);
    EXPECT_EQ(sdkLogin["error"], 0);
    EXPECT_EQ(sdkLogin["uid"], "player1");
    EXPECT_EQ(sdk().userId(), "player1");
    // The state is turned into a fixed age: "2" gives 10 here, "1" gives 20 in the logout test,
    // and -1 stands where nobody is logged in.
    EXPECT_EQ(bridge().realNameInfo(),
              (nlohmann::json{{"realName", true}, {"age", 10}, {"realResumeGame", true}, {"other", ""}}));
    bool logged = false;
    // The answer comes through a callback, but within the call itself, since the flag is checked
    // right after it.
    bridge().isLogined([&](bool v) { logged = v; });
    EXPECT_TRUE(logged);
}

TEST_F(Bridge, AnEmptySignIsLeftOutOfTheLoginNotification) {
    startChannel();
    bridge().login();
    windowSuccess("1", "player1", "", "0");
    // The whole object is compared, so a sessionId key with an empty text would fail the test.
    EXPECT_EQ(of(kChannelLoginNotification).at(0),
              (nlohmann::json{{"error", 0}, {"msg", "login success"}, {"userId", "player1"}}));
}

TEST_F(Bridge, AFailedAttemptInTheOpenWindowIsNoEndOfTheLogin) {
    startChannel();
    sdk().login();
    // With the window up, the failure below is one attempt among several, and the user may try
    // again.
    windowUp = true;
    windowFailed("密码错误", "-1");
    // Posting here would tell the game that the login is over while the user is still typing.
    EXPECT_TRUE(of(kChannelLoginNotification).empty());
    sdk().login(); // still open: nothing new
    EXPECT_EQ(loginWindows, 1);
    // The same window then ends the login, and this is the first login result the game hears.
    windowSuccess("1", "player1", "s", "0");
    EXPECT_EQ(of(kChannelLoginNotification).at(0)["error"], 0);
}

TEST_F(Bridge, ALoginThatEndsWithoutSuccessIsPostedAndTheNextLoginOpensTheWindowAgain) {
    startChannel();
    struct Case {
        const char* code;
        int error;
    };
    // The code arrives as text and is posted as a number; "abc" holds no number and becomes -1.
    for (const Case c : {Case{"501", 501}, Case{"-8", -8}, Case{"abc", -1}}) {
        SCOPED_TRACE(c.code);
        posted.clear();
        const int before = loginWindows;
        sdk().login();
        // This also proves that the failure of the round before ended its login; otherwise the
        // call would be ignored as a repeat.
        ASSERT_EQ(loginWindows, before + 1);
        windowFailed("服务器错误", c.code);
        EXPECT_EQ(of(kChannelLoginNotification).at(0),
                  (nlohmann::json{{"error", c.error}, {"msg", "服务器错误"}}));
        // The channel SDK gives the game the same -1 for all three codes, and only the bridge's
        // own notification keeps them apart.
        EXPECT_EQ(of(kChannelSdkLoginNotification).at(0)["error"], -1);
        // Nobody was logged in, so a failed login must not look like a logout.
        EXPECT_TRUE(of(kChannelLogoutNotification).empty());
    }
    EXPECT_FALSE(sdk().userId());
}

TEST_F(Bridge, APendingUpdateFailsEachLoginWithMinus10AndOnePrompt) {
    // A filled url in the start-up answer announces an update. Start-up still succeeds, and the
    // logins are what fails.
    server->reply(DNApi::kGetKefu, {{"code", 1}, {"data", {{"url", "https://example.test/new"}}}});
    sdk().settings().channelConfig = nlohmann::json::object();
    sdk().initWithConfigure({"k", "c"}, &UIApplication::sharedApplication(), nlohmann::json::object());
    waitUntil([&] { return sdk().isInitialised(); });
    sdk().login();
    sdk().login();
    EXPECT_EQ(loginWindows, 0);
    const auto failures = of(kChannelLoginNotification);
    // The second call gets its own answer although the prompt is already there, so the game is not
    // left waiting for a result.
    ASSERT_EQ(failures.size(), 2u);
    EXPECT_EQ(failures[1], (nlohmann::json{{"error", -10}, {"msg", "SDK需要更新"}}));
    EXPECT_TRUE(DEVedInitUtil::sharedInstance().alterView());
}

TEST_F(Bridge, LogoutFromTheUserCentreOrTheGameEndsTheLogin) {
    startChannel();
    bridge().login();
    windowSuccess("1", "player1", "s", "1");
    // The failure callback stays in use after a success: a logout made in the user centre arrives
    // through it with code -9.
    windowFailed("注销", "-9");
    EXPECT_EQ(of(kChannelLogoutNotification).at(0), (nlohmann::json{{"error", 0}, {"msg", "logout"}}));
    EXPECT_EQ(of(kChannelSdkLogoutNotification).size(), 1u);
    EXPECT_FALSE(sdk().userId());
    // The real-name state belongs to the login and must not pass to the next user.
    EXPECT_EQ(bridge().realNameInfo()["age"], -1);

    bridge().login();
    EXPECT_EQ(loginWindows, 2);
    windowSuccess("2", "player2", "s2", "1");
    EXPECT_EQ(bridge().realNameInfo()["age"], 20);
    server->reply(DNApi::kLogout, {{"z", 1}});
    sdk().logout();
    // Checked before waiting for the server, so the game hears of the logout without depending on
    // the server's answer.
    EXPECT_EQ(of(kChannelLogoutNotification).size(), 2u);
    EXPECT_EQ(bridge().userId(), "");
    EXPECT_EQ(bridge().sessionId(), "");
    EXPECT_EQ(share().loginStyle(), 2u);
    // The two requests are the one from start-up and the one for this logout.
    waitRequests(2);
    EXPECT_EQ(server->last(DNApi::kLogout).params["c"], "88");
}

// The server no longer knows the login: the game hears a logout, and the
// login window is back at once; the game asking for a login as well opens
// no second one.
TEST_F(Bridge, ALoginTheServerForgotEndsAsALogoutAndBringsTheWindowBack) {
    startChannel();
    bridge().login();
    windowSuccess("1", "player1", "s", "1");
    ASSERT_EQ(loginWindows, 1);
    auto failed = windowFailed; // the window coming back replaces it
    // Calling the member directly would assign a new function to it while the old one is still
    // running, and so destroy the captured values in use.
    failed("请先登录", std::to_string(DurnelSDK::kLoginLostCode));
    EXPECT_EQ(of(kChannelLogoutNotification).at(0), (nlohmann::json{{"error", 0}, {"msg", "logout"}}));
    EXPECT_EQ(of(kChannelSdkLogoutNotification).size(), 1u);
    EXPECT_FALSE(sdk().userId());
    EXPECT_EQ(bridge().realNameInfo()["age"], -1);
    // The window opened from within the failure callback, with no login call from the game.
    EXPECT_EQ(loginWindows, 2);
    // Raised by hand to play the game's own login call arriving while the returned window shows.
    windowUp = true;
    sdk().login();
    EXPECT_EQ(loginWindows, 2);
    windowSuccess("2", "player1", "s2", "1");
    // One result for each success and none for the loss in between, which the game hears as a
    // logout.
    ASSERT_EQ(of(kChannelSdkLoginNotification).size(), 2u);
    EXPECT_EQ(of(kChannelSdkLoginNotification).at(1)["error"], 0);
    EXPECT_EQ(sdk().userId(), "player1");
}

TEST_F(Bridge, TheChannelSdksVerifiedValuesReplaceOnlyWithNonEmptyTexts) {
    bridge().login();
    windowSuccess("1", "player1", "s", "1");
    // An empty text, a number and null are all ignored. Accepting one of them would wipe or change
    // the user id of a running login.
    bridge().updateUserId("");
    bridge().updateUserId(42);
    bridge().updateUserNick(nullptr);
    EXPECT_EQ(bridge().userId(), "player1");
    EXPECT_EQ(bridge().userNick(), "player1");
    bridge().updateUserId("9001");
    bridge().updateUserNick("Nick");
    EXPECT_EQ(bridge().userId(), "9001");
    EXPECT_EQ(bridge().userNick(), "Nick");
    // Replacing the id and the nick leaves the session alone.
    EXPECT_EQ(bridge().sessionId(), "s");
}

// ---- role reports and pay ----

TEST_F(Bridge, RoleReportsGoToTheUserCentre) {
    startChannel();
    share().setUserName(std::string("player1"));
    server->reply(DNApi::kSetRole, {{"code", 1}});
    ChannelSdkGameRoleInfo role;
    role.serverId = "s1";
    role.serverName = "一区";
    role.gameRoleID = "r9";
    role.gameRoleName = "Hero";
    role.gameUserLevel = "30";
    sdk().updateRoleInfoWith(role, true);
    // The result of a report is written to the log only, so the log is what has to be waited for.
    waitUntil([&] { return allLogs().find("渠道上传角色信息：提交成功") != std::string::npos; });
    auto p = server->last(DNApi::kSetRole).params;
    EXPECT_EQ(p["c"], "r9");
    EXPECT_EQ(p["x"], "一区");
    EXPECT_EQ(p["h"], "");
    // The server name is required. Without it the report is refused on the spot, which is why the
    // log is checked without waiting.
    role.serverName.clear();
    sdk().updateRoleInfoWith(role, false);
    EXPECT_NE(allLogs().find("渠道上传角色信息：信息不全"), std::string::npos);
}

TEST_F(Bridge, PayResultsBecomeRechargeNotifications) {
    startChannel();
    // Keeps the arguments and both callbacks of each opened pay centre, so that two payments can
    // be open together.
    struct Opened {
        std::string roleId, serviceId, money, cpExtend, name, desc;
        DurnelSDK::PaySuccess success;
        DurnelSDK::WindowPayFailed failed;
    };
    std::vector<Opened> opened;
    DurnelSDK::windows().openPayCentre = [&](const std::string& r, const std::string& s, const std::string& m,
                                             const std::string& c, const std::string& n, const std::string& d,
                                             DurnelSDK::PaySuccess ok, DurnelSDK::WindowPayFailed ko) {
        opened.push_back({r, s, m, c, n, d, std::move(ok), std::move(ko)});
        return true;
    };
    ChannelSdkGameRoleInfo role;
    role.serverId = "s1";
    role.gameRoleID = "r9";
    ChannelSdkPayOrderInfo order;
    order.cpOrderID = "cp-1";
    order.productName = "60 钻石";
    order.productDesc = "钻石";
    order.amount = 6;
    sdk().payWithOrderInfo(order, role);
    order.cpOrderID = "cp-2";
    // The nearest float to 0.1 is slightly more than 0.1; formatting with two decimals must still
    // give "0.10".
    order.amount = 0.1f;
    sdk().payWithOrderInfo(order, role);
    ASSERT_EQ(opened.size(), 2u);
    EXPECT_EQ(opened[0].money, "6.00");
    EXPECT_EQ(opened[1].money, "0.10");
    EXPECT_EQ(opened[0].roleId, "r9");
    EXPECT_EQ(opened[0].serviceId, "s1");
    EXPECT_EQ(opened[0].name, "60 钻石");
    // The bridge makes an order number of its own, starting with CH, and hands it to the pay
    // centre as the extension text. It comes back below as orderId, next to the game's cpOrderId.
    const std::string channelOrder = opened[0].cpExtend;
    EXPECT_EQ(channelOrder.rfind("CH", 0), 0u);
    // This shared dictionary holds the latest order only, so the result of an earlier payment
    // cannot be built from it.
    EXPECT_EQ(ChannelCooperater::defaultCooperater().payDict["cp_order_id"], "cp-2");

    // Answered in reverse order on purpose. The first payment succeeds after payDict already names
    // cp-2, and its result must still say cp-1, so each callback has to carry its own order.
    opened[1].failed("余额不足", "3", "0.10");
    opened[0].success("支付成功", "6.00");
    auto results = of(kChannelRechargeResultNotification);
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0]["error"], -31);
    EXPECT_EQ(results[0]["cpOrderId"], "cp-2");
    // A failure says why, in the pay centre's words.
    EXPECT_EQ(results[0]["msg"], "余额不足");
    EXPECT_EQ(results[1], (nlohmann::json{{"msg", "recharge message"},
                                          {"orderId", channelOrder},
                                          {"cpOrderId", "cp-1"},
                                          {"sdkOrderId", ""},
                                          {"error", 0}}));
    auto toGame = of(kChannelSdkNotiRecharge);
    // The bridge's -31 is translated into the channel SDK's own failure code before the game sees
    // it, while the message passes through unchanged.
    EXPECT_EQ(toGame[0]["error"], kChannelSdkRechargeFailed);
    EXPECT_EQ(toGame[0]["msg"], "余额不足");
    EXPECT_EQ(toGame[1]["error"], kChannelSdkRechargeSuccess);
    EXPECT_EQ(toGame[1]["cpOrderId"], "cp-1");
}

TEST_F(Bridge, AnOrderThePayCentreRefusesIsReportedFailedNotLeftOpen) {
    startChannel();
    DurnelSDK::resetWindows(); // the real pay centre
    ChannelSdkGameRoleInfo role;
    role.serverId = "s1";
    role.gameRoleID = "r9";
    ChannelSdkPayOrderInfo order;
    order.cpOrderID = "cp-bad";
    // Zero and a negative amount are both refused. The same order is used again, so the first
    // refusal must not block the second.
    for (float amount : {0.0f, -5.0f}) {
        posted.clear();
        order.amount = amount;
        sdk().payWithOrderInfo(order, role);
        ui->settle();
        auto results = of(kChannelRechargeResultNotification);
        // Exactly one result for each try: none would leave the game waiting, and two would report
        // the order twice.
        ASSERT_EQ(results.size(), 1u) << amount;
        EXPECT_EQ(results[0]["error"], -31);
        EXPECT_EQ(of(kChannelSdkNotiRecharge).at(0)["error"], kChannelSdkRechargeFailed);
    }
    EXPECT_EQ(server->count(), 1u); // only start-up
}

TEST_F(Bridge, AnAppPaymentsReturnURLIsItsResultAndReachesTheChannel) {
    startChannel();
    DurnelSDK::resetWindows(); // the real pay centre
    share().setUserName(std::string("player1"));
    platform::AlipaySDK::defaultService().reset();
    platform::AlipaySDK::defaultService().setWalletInstalled(true);
    // The payment singletons live as long as the process, so leftovers of another test are cleared
    // here and this test's own at the end.
    DNPayPlug::sharedInstance().reset();
    server->reply(DNApi::kPayWays,
                  {{"code", 1}, {"data", {{{"z", 5}, {"b", "支付宝"}, {"c", 0}}}}, {"discount", 1}});
    server->reply(DNApi::kAlipayAppPay, {{"z", 1}, {"c", "biz=1&sign=abc"}});
    ChannelSdkGameRoleInfo role;
    role.serverId = "s1";
    role.gameRoleID = "r9";
    ChannelSdkPayOrderInfo order;
    order.cpOrderID = "cp-app";
    order.productName = "钻石";
    order.amount = 6;
    sdk().payWithOrderInfo(order, role);
    DNPayVC* pay = nullptr;
    // Two things must be ready: the pay screen on top, and a pay way chosen, which needs the
    // server's list. The pointer is looked up anew on each pass, so it is not kept from a screen
    // that has gone.
    waitUntil([&] {
        auto* nav = ui->topNavigationController();
        pay = nav ? dynamic_cast<DNPayVC*>(nav->topViewController().get()) : nullptr;
        return pay && pay->payStyle != 0;
    });
    ASSERT_TRUE(pay);
    ui->advance(1);
    ASSERT_TRUE(ui->tap(pay->payBtn.get()));
    // The result address below is made from the last recorded payment, so that call must have
    // happened first.
    waitUntil([&] { return !platform::AlipaySDK::defaultService().payCalls().empty(); });
    auto* app = &UIApplication::sharedApplication();

    // A result for another order string changes nothing; this payment's
    // 9000 shows "充值成功" at once, without asking the server.
    sdk().handleOpenURL(
        app, platform::AlipaySDK::makeResultURL(DNPayPlug::returnScheme(), "9000", std::nullopt, "forged"));
    // Gives the screen time to react before the absence of a notice is checked; an immediate check
    // would pass even if a notice were on its way.
    ui->settle();
    EXPECT_EQ(ui->findByAccessibilityId("dn_pay_notice"), nullptr);
    sdk().handleOpenURL(app,
                        *platform::AlipaySDK::defaultService().resultURLForLastPayment("9000", std::nullopt));
    waitUntil([&] { return ui->labelText("dn_pay_status") == "充值成功"; });
    EXPECT_TRUE(of(kChannelRechargeResultNotification).empty()) << "the overlay's button ends the payment";
    ASSERT_TRUE(ui->tapText("返回游戏"));
    ui->advance(1);
    const auto results = of(kChannelRechargeResultNotification);
    // The success is shown first and posted once, when the user leaves the overlay.
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0]["error"], 0);
    EXPECT_EQ(results[0]["cpOrderId"], "cp-app");
    // The wallet's result settled the payment alone, so the server was not asked for its state.
    EXPECT_EQ(requestsTo(DNApi::kGetUserSuccess), 0u);
    platform::AlipaySDK::defaultService().reset();
    DNPayPlug::sharedInstance().reset();
}

// ---- small operations ----

TEST(ChannelBridgeText, QueryStringParser) {
    // Pairs are split at "&", and a repeated key keeps its last value.
    EXPECT_EQ(ChannelBridge::praramsDicFromAtEqualStr("a=1&b=2&a=3"),
              (nlohmann::json{{"a", "3"}, {"b", "2"}}));
    // The key is the first piece and the value the last piece between equals signs, so the middle
    // "y" is lost.
    EXPECT_EQ(ChannelBridge::praramsDicFromAtEqualStr("x=y=z"), (nlohmann::json{{"x", "z"}}));
    // With no equals sign the only piece is both first and last, so the key is its own value.
    EXPECT_EQ(ChannelBridge::praramsDicFromAtEqualStr("flag"), (nlohmann::json{{"flag", "flag"}}));
}

TEST(ChannelBridgeText, OrientationSwitches) {
    auto cfg = [](const char* p, const char* d, const char* l, const char* r) {
        return nlohmann::json{{"orientationPotrait", p},
                              {"orientationPotraitDown", d},
                              {"orientationHomeLeft", l},
                              {"orientationHomeRight", r}};
    };
    // The bits are 2 for portrait, 4 for upside down, 8 for home right and 16 for home left. All
    // switches off means no restriction and gives 2 + 4 + 8 + 16 = 30.
    EXPECT_EQ(ChannelCooperater::intValueToInterfaceOrientationMask(cfg("0", "0", "0", "0")), 30u);
    // Portrait and home left: 2 + 16 = 18. The next line is 4 + 8 = 12.
    EXPECT_EQ(ChannelCooperater::intValueToInterfaceOrientationMask(cfg("1", "0", "1", "0")), 18u);
    EXPECT_EQ(ChannelCooperater::intValueToInterfaceOrientationMask(cfg("0", "1", "0", "1")), 12u);
    // Missing switches are not the same as switches set to "0": an empty dictionary gives no
    // orientation at all.
    EXPECT_EQ(ChannelCooperater::intValueToInterfaceOrientationMask(nlohmann::json::object()), 0u);
    // The mask 18 holds portrait and a landscape bit, and landscape wins with 3. Portrait or
    // upside down alone gives 1 or 2, and an empty mask also ends at 3.
    EXPECT_EQ(ChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(18), 3);
    EXPECT_EQ(ChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(2), 1);
    EXPECT_EQ(ChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(4), 2);
    EXPECT_EQ(ChannelCooperater::interfaceOrientationMaskToInterfaceOrientation(0), 3);
    EXPECT_EQ(ChannelCooperater::countOfUIinterfaceOrientationMask(30), 4);
}

} // namespace
