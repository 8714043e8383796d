/*
 * Exercises the calls a game makes on the SDK: start-up, login, role reports, logout, return URLs
 * and orientations, against a server with canned replies. The login window is replaced by a
 * recorder that keeps the two callbacks it was given, so a test can play the window's part and
 * look at what the game receives. Start-up and role reports answer later through callbacks, which
 * the tests wait for before they check. A pending update and the window hooks are process-wide
 * state, so the fixture resets them around each test.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/uikit/UIApplication.h"
#include "usercentre/core/entry/DEVedInitUtil.h"
#include "usercentre/core/entry/DurnelSDK.h"
#include "usercentre/core/net/DNApi.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace platform;

namespace {

class DurnelSDKTest : public uitest::ScreenTest {
protected:
    int loginWindows = 0;
    // The callbacks of the latest login; a test calls them to answer as the window would.
    DurnelSDK::LoginSuccess windowSuccess;
    DurnelSDK::WindowLoginFailed windowFailed;

    void SetUp() override {
        uitest::ScreenTest::SetUp();
        // The singleton outlives a test, and an update left pending would make the next test's
        // logins fail.
        DEVedInitUtil::sharedInstance().reset();
        UIApplication::sharedApplication().clearOpenedURLs();
        // The login window's own behaviour is tested with it; here only what
        // the entry hands it and makes of its answers matters.
        DurnelSDK::windows().openLoginWindow = [this](DurnelSDK::LoginSuccess s,
                                                      DurnelSDK::WindowLoginFailed f) {
            ++loginWindows;
            windowSuccess = std::move(s);
            windowFailed = std::move(f);
        };
    }
    void TearDown() override {
        // The hooks capture this fixture or a test's locals, so they must not outlive the test.
        DurnelSDK::resetWindows();
        DEVedInitUtil::sharedInstance().reset();
        uitest::ScreenTest::TearDown();
    }

    struct Start {
        bool done = false, ok = false;
        std::string message;
    };
    // Runs start-up and waits for its answer. The callback writes into a local by reference, so it
    // has to arrive before this returns.
    Start start() {
        Start s;
        DurnelSDK::didFinishLaunching([&](bool ok, const std::string& m) {
            s.done = true;
            s.ok = ok;
            s.message = m;
        });
        waitUntil([&] { return s.done; });
        return s;
    }
    // Counts the views in this subtree that carry the id and are not hidden themselves. A hidden
    // view adds nothing, but its children are still visited and counted.
    static std::size_t count(UIView* v, const std::string& id) {
        std::size_t n = v->accessibilityIdentifier() == id && !v->isHidden();
        for (const auto& sub : v->subviews())
            n += count(sub.get(), id);
        return n;
    }
    // Adds up all the driver's windows, so a prompt is found whichever window holds it.
    std::size_t prompts() {
        std::size_t n = 0;
        for (auto* w : ui->windows())
            n += count(w, DNUpdateView::kViewId);
        return n;
    }
};

TEST_F(DurnelSDKTest, AnUpdateAddressShowsOnePromptAndEveryLoginFailsWithMinus10) {
    server->reply(DNApi::kGetKefu, {{"code", 1}, {"data", {{"url", "https://example.test/update"}}}});
    auto s = start();
    // A required update does not make start-up fail; it is the logins that are turned away.
    EXPECT_TRUE(s.ok);
    auto sent = server->last(DNApi::kGetKefu).params;
    EXPECT_EQ(sent["z"], "1001");
    EXPECT_EQ(sent["x"], "ios");
    EXPECT_EQ(sent["v"], "4");
    EXPECT_EQ(sent["g"], "88");
    EXPECT_EQ(sent["f"], "77");
    ASSERT_EQ(prompts(), 1u);

    std::vector<std::pair<long long, std::string>> failures;
    // Three attempts show that each login gets its own failure while the prompt is not shown
    // again.
    for (int i = 0; i < 3; ++i)
        DurnelSDK::loadLoginViewResultSuccess(
            nullptr, [&](long long c, const std::string& m) { failures.emplace_back(c, m); });
    ui->settle();
    ASSERT_EQ(failures.size(), 3u);
    EXPECT_EQ(failures[0], std::make_pair(-10LL, std::string("SDK需要更新")));
    // A login refused for the update never reaches the window.
    EXPECT_EQ(loginWindows, 0);
    // The prompt cannot be closed: showing another would only stack them.
    EXPECT_EQ(prompts(), 1u);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("sdk-update-prompt.png")));

    // The button opens the address outside the application.
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId(DNUpdateView::kButtonId)));
    ASSERT_EQ(UIApplication::sharedApplication().openedURLs().size(), 1u);
    EXPECT_EQ(UIApplication::sharedApplication().openedURLs()[0].url, "https://example.test/update");
}

TEST_F(DurnelSDKTest, TheUpdateButtonOpensOnlyHttpsAddresses) {
    for (const char* url :
         {"http://example.test/u", "itms-services://?action=download", "file:///etc/passwd"}) {
        SCOPED_TRACE(url);
        // Each round needs a start with no update pending from the one before.
        DEVedInitUtil::sharedInstance().reset();
        server->reply(DNApi::kGetKefu, {{"code", 1}, {"data", {{"url", url}}}});
        ASSERT_TRUE(start().ok);
        // Any scheme counts as a pending update ...
        EXPECT_TRUE(DEVedInitUtil::sharedInstance().updatePending());
        // Still one in the later rounds, so the previous prompt is gone by then.
        ASSERT_EQ(prompts(), 1u);
        // ... but only a web page over TLS is opened.
        ui->tap(ui->findByAccessibilityId(DNUpdateView::kButtonId));
        // SetUp emptied this list and no address here may be opened, so it has to stay empty
        // through all rounds.
        EXPECT_TRUE(UIApplication::sharedApplication().openedURLs().empty());
    }
}

TEST_F(DurnelSDKTest, StartUpReportsWhatTheServerAnswered) {
    struct Case {
        const char* name;
        nlohmann::json reply; // null: unreachable
        bool ok;
        std::string message;
    };
    // An address without a scheme is treated as no update. A refusal passes on the server's own
    // msg, while an unreachable server gives a fixed text.
    const Case cases[] = {
        {"no url", {{"code", 1}, {"data", {{"qq", "123"}}}}, true, ""},
        {"url without scheme", {{"code", 1}, {"data", {{"url", "example.test/update"}}}}, true, ""},
        {"refused", {{"code", 0}, {"msg", "游戏不存在"}}, false, "游戏不存在"},
        {"unreachable", nullptr, false, "服务器错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DEVedInitUtil::sharedInstance().reset();
        if (c.reply.is_null())
            useUnreachableServer();
        else
            server->reply(DNApi::kGetKefu, c.reply);
        auto s = start();
        EXPECT_EQ(s.ok, c.ok);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(prompts(), 0u);
        // No update is pending, so logins go to the window.
        const int before = loginWindows;
        // Even after a refused or unreachable start the login opens the window. The counter runs
        // on through the cases, hence the comparison with its value just before.
        DurnelSDK::loadLoginViewResultSuccess(nullptr, nullptr);
        EXPECT_EQ(loginWindows, before + 1);
    }
}

TEST_F(DurnelSDKTest, LoginAnswersPassThroughWithTheCodeAsAnInteger) {
    std::vector<std::string> success;
    std::vector<std::pair<long long, std::string>> failures;
    DurnelSDK::loadLoginViewResultSuccess(
        [&](const std::string& t, const std::string& u, const std::string& s, const std::string& rz) {
            success = {t, u, s, rz};
        },
        [&](long long c, const std::string& m) { failures.emplace_back(c, m); });
    ASSERT_EQ(loginWindows, 1);
    // The window gives the message first and the code second, as text; the game gets the code
    // first, as a number.
    windowFailed("注销", "-9");
    windowFailed("服务器错误", "501");
    windowFailed("账号不存在", "abc");
    // Parsing skips the leading space, accepts the plus sign and stops at the y, which leaves 12.
    // "abc" above has no digits and becomes 0.
    windowFailed("x", " +12y");
    windowSuccess("1700000000", "player1", "sign-1", "1");
    const std::vector<std::pair<long long, std::string>> expected = {
        {-9, "注销"}, {501, "服务器错误"}, {0, "账号不存在"}, {12, "x"}};
    EXPECT_EQ(failures, expected);
    EXPECT_EQ(success, (std::vector<std::string>{"1700000000", "player1", "sign-1", "1"}));
    // A number too large for the type is held at the maximum instead of wrapping round.
    EXPECT_EQ(DurnelSDK::integerValue("99999999999999999999999"), LLONG_MAX);
}

// The answer is 2 for a missing field, 1 when the server accepts the role and 0 when it refuses.
TEST_F(DurnelSDKTest, RoleReportsNeedEveryFieldButTheAttachment) {
    share().setUserName(std::string("player1"));
    std::vector<int> answers;
    // The server name is empty here, and the filled attachment does not make up for it. The answer
    // comes at once and no request is sent.
    DurnelSDK::SetUserInfoDataWithRoleId("r1", "Hero", "10", "s1", "", "x",
                                         [&](int v) { answers.push_back(v); });
    EXPECT_EQ(answers, std::vector<int>{2});
    EXPECT_EQ(server->count(), 0u);

    server->reply(DNApi::kSetRole, {{"code", 1}});
    DurnelSDK::SetUserInfoDataWithRoleId("r1", "Hero", "10", "s1", "Server 1", "",
                                         [&](int v) { answers.push_back(v); });
    // Answers pile up in one list, so its size tells that the new one has come.
    waitUntil([&] { return answers.size() == 2; });
    EXPECT_EQ(answers.back(), 1);
    auto p = server->last(DNApi::kSetRole).params;
    EXPECT_EQ(p["c"], "r1");
    EXPECT_EQ(p["d"], "Hero");
    EXPECT_EQ(p["e"], "10");
    EXPECT_EQ(p["f"], "s1");
    // The server name travels as x and the attachment as h; an empty attachment is sent rather
    // than dropped.
    EXPECT_EQ(p["x"], "Server 1");
    EXPECT_EQ(p["h"], "");

    server->reply(DNApi::kSetRole, {{"code", 0}});
    DurnelSDK::SetUserInfoDataWithRoleId("r1", "Hero", "10", "s1", "Server 1", "",
                                         [&](int v) { answers.push_back(v); });
    waitUntil([&] { return answers.size() == 3; });
    EXPECT_EQ(answers.back(), 0);
}

TEST_F(DurnelSDKTest, LogoutStopsTheButtonAndTellsTheServer) {
    share().setUserName(std::string("player1"));
    share().setLoginStyle(1);
    share().setPassWord(std::string("pw-1"));
    share().setLoginToken(std::string("tk-1"));
    HVNHelperBtn::show();
    HVNHelperBtn::shared()->startTimer();
    server->reply(DNApi::kLogout, {{"z", 1}});
    DurnelSDK::LoginOut();
    // Checked before waiting for the request: the local part of a logout does not depend on the
    // server's answer.
    EXPECT_TRUE(HVNHelperBtn::shared()->isHidden());
    EXPECT_FALSE(HVNHelperBtn::shared()->isTimerRunning());
    EXPECT_EQ(share().loginStyle(), 2u);
    // Nothing an automatic login would use is left.
    EXPECT_FALSE(share().passWord());
    EXPECT_FALSE(share().loginToken());
    waitRequests(1);
    // The request still names the player, although the password and token are already gone.
    EXPECT_EQ(server->last(DNApi::kLogout).params["z"], "player1");
}

TEST_F(DurnelSDKTest, ReturnURLsOfTheGamesSchemeOnly) {
    std::vector<std::string> payURLs;
    DurnelSDK::windows().handlePayResultURL = [&](const std::string& url) {
        payURLs.push_back(url);
        return true;
    };
    int quickLogins = 0;
    auto observer = NotificationCenter::defaultCenter().addObserver(
        kSendQuickLoginNotification, nullptr, [&](const Notification&) { ++quickLogins; });
    auto* app = &UIApplication::sharedApplication();

    // The scheme has to match to the letter: another number or lower case is refused, and so is
    // the right scheme with a host the SDK does not know.
    EXPECT_TRUE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://safepay/?result=x"));
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme89://safepay/?result=x"));
    EXPECT_FALSE(
        DurnelSDK::openURL(app, "durnelalipayscheme88://safepay/?result=x", nlohmann::json::object()));
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://other"));
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "not a url"));
    // The refused addresses must not have reached the payment handler either.
    EXPECT_EQ(payURLs, std::vector<std::string>{"DurnelAliPayScheme88://safepay/?result=x"});

    // The answer is kept as the account to sign in with, and the open login
    // window signs in with it at once.
    std::vector<std::pair<std::string, std::string>> quick;
    bool windowOpen = true;
    // Records what is stored at the moment of the call, which shows that the account is saved
    // before the window is asked to sign in. Its result says whether a window was there to do so.
    DurnelSDK::windows().quickLogin = [&] {
        if (windowOpen)
            quick.emplace_back(share().userName().value_or(""), share().passWord().value_or(""));
        return windowOpen;
    };
    // Fields are separated by &. In alice&88&pw4 the name is alice and the password pw4; bob
    // stands alone and serves as both.
    EXPECT_TRUE(DurnelSDK::openURL(app, "DurnelAliPayScheme88://DUR_QUICK&alice&88&pw4", "box", nullptr));
    EXPECT_TRUE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://DUR_QUICK&bob"));
    EXPECT_EQ(quick, (std::vector<std::pair<std::string, std::string>>{{"alice", "pw4"}, {"bob", "bob"}}));
    EXPECT_EQ(quickLogins, 2);
    // The password is in the secret store, not in the user defaults.
    EXPECT_FALSE(UserDefaults::standard().contains("DN_pwd"));
    // An answer that names no account is refused.
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://DUR_QUICK"));
    // An empty name counts as no account, even when a password follows.
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://DUR_QUICK&&pw"));
    EXPECT_EQ(quickLogins, 2);
    // With no window open the account stays for the next login window.
    windowOpen = false;
    // The call reports false because no window took the login, yet the account has been stored.
    EXPECT_FALSE(DurnelSDK::handleOpenURL(app, "DurnelAliPayScheme88://DUR_QUICK&carol&pw"));
    EXPECT_EQ(quick.size(), 2u);
    EXPECT_EQ(share().userName(), "carol");
    // The observer counts into a local of this test, so it must be gone before the test returns.
    NotificationCenter::defaultCenter().removeObserver(observer);
}

TEST_F(DurnelSDKTest, OrientationsFromTheBundleInformation) {
    struct Case {
        nlohmann::json list;
        unsigned mask;
    };
    // The mask uses UIKit's bits: 2 for portrait, 8 and 16 for the two landscapes. Naming one
    // landscape allows both, so portrait with landscape right gives 2 + 24 = 26. Upside down adds
    // nothing, and an empty or absent list falls back to 24.
    const Case cases[] = {
        {{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationPortraitUpsideDown"}, 2},
        {{"UIInterfaceOrientationLandscapeLeft"}, 24},
        {{"UIInterfaceOrientationPortrait", "UIInterfaceOrientationLandscapeRight"}, 26},
        {nlohmann::json::array(), 24},
        {nullptr, 24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list.dump());
        nlohmann::json info = {{"CFBundleName", "game"}};
        if (!c.list.is_null())
            info["UISupportedInterfaceOrientations"] = c.list;
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the bundle path is set.
        std::ofstream(bundle / "Info.json") << info.dump();
        Bundle::setMainResourcePath(bundle.path());
        EXPECT_EQ(
            DurnelSDK::supportedInterfaceOrientationsForWindow(&UIApplication::sharedApplication(), nullptr),
            c.mask);
    }
}

} // namespace
