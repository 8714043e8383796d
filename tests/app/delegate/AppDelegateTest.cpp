// The application as a whole: AppDelegate launched against a loopback
// resource server on headless GL, a real engine running a page whose script
// talks to the shell, the built-in test channel behind the channel SDK.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ShellTestSupport.h"
#include "app/AppConfig.h"
#include "app/AppDelegate.h"
#include "app/JsEventHelper.h"
#include "app/JsListener.h"
#include "app/QuickAnget.h"
#include "app/QvrConnector.h"
#include "app/ViewController.h"
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/EvalText.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/channel/ChannelSdk.h"
#include "platform/channel/TestChannel.h"
#include "platform/crashreport/CrashReport.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/uikit/UIView.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Set while namespace-scope objects are initialised, so the headless choice is normally made
// before a test body or SetUpTestSuite can ask for the shared display. The result is kept because
// SetUpTestSuite still has to check it.
const bool kHeadless = platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);

// The page is the test's recorder. receivedPluginInfo unpacks the shell's envelope and calls the
// window function named in functionName, which appends the value to received[name]. Values are
// stored as they came, so exchange() parses them as JSON itself. A reply whose name is not in the
// list finds no function and is dropped; an event new to these tests needs its N2J_ name added
// here. window.send is assigned last, which makes it a usable sign that the whole script has run.
const char* kPage = R"(<!DOCTYPE html>
<html><head><script>
  window.received = {};
  ['N2J_PLATFORM_PAY', 'N2J_PLATFORM_LOGIN', 'N2J_CHANNEL_INFO', 'N2J_SCREEN_INFO', 'N2J_H5_LOADING_VIEW_STATUS',
   'N2J_CHECK_SDK_INIT_STATUS', 'N2J_UPDATE_ROLE_INFO', 'N2J_REAL_NAME_AUTH', 'N2J_SHOW_FLOAT_BTN',
   'N2J_PLATFORM_LOGOUT', 'N2J_SDK_LOGOUT_SUCCESS'].forEach(function (name) {
    window[name] = function (value) { (received[name] = received[name] || []).push(value); };
  });
  nimbo_native.receivedPluginInfo = function (json) {
    var m = JSON.parse(json);
    var f = window[m.functionName];
    if (typeof f === 'function') f(m.value);
  };
  window.blurred = 0;
  window.focused = 0;
  window.addEventListener('blur', function () { blurred++; });
  window.addEventListener('focus', function () { focused++; });
  window.send = function (name, value) { ExternalInterface.call(name, value === undefined ? '' : value); };
</script></head><body><canvas id="screen"></canvas></body></html>)";

// Count, Amount and Price are JSON numbers, while the server, role and level fields are strings
// even where they hold digits. The refusals in PayRoadFromScriptToTestChannel depend on that
// difference. No fight power is given, so the value expected for it there has to come from the
// shell.
const char* kPayPayload =
    R"({"ServerID": "1", "ServerName": "S1", "GameRoleName": "hero", "GameRoleID": "R42",
  "GameUserLevel": "7", "VipLevel": "2", "GameBalance": "100", "PartyName": "guild", "RoleCreateTime": "1700000000",
  "CpOrderID": "cp-77", "GoodsName": "60 gems", "Count": 2, "Amount": 6, "GoodsID": "g60",
  "GoodsDesc": "a pouch", "Price": 3, "ExtrasParams": "x=1", "CallbackUrl": "http://127.0.0.1/cb"})";

// Members are destroyed in reverse order: the delegate first, then the server, then the two
// directories. The files and the server therefore outlive an application that may still be using
// them.
struct Shared {
    nimbotest::TempDir home;
    nimbotest::TempDir bundle;
    shelltest::ResourceServer server;
    std::shared_ptr<AppDelegate> delegate;
};
// Set only between SetUpTestSuite and TearDownTestSuite. The application is launched once for the
// suite, so orders, roles, page counters and SDK flags carry over from test to test.
Shared* shared = nullptr;

// The fixture launches one application for all its tests and drives it from both ends: eval() runs
// script in the live page, pumpUntil() advances frames and the main loop, and exchange() joins the
// two into a request and its answers. Since state is shared, tests compare list sizes with a count
// taken beforehand rather than with fixed totals.
class AppDelegateTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A refused preference is acceptable if the shared display turns out to be headless
        // anyway. The short circuit means the display is not asked for here when the preference
        // was taken.
        ASSERT_TRUE(kHeadless || platform::GLDisplay::shared()->kind() == platform::GLBackendKind::Headless);
        shared = new Shared();
        // Home and bundle paths are redirected before the delegate exists, so the launch finds the
        // temporary directories.
        platform::Sandbox::setHome(shared->home.path());
        fs::create_directories(shared->bundle / "game");
        // The bundle claims version 1 and the server offers version 2, which gives the launch an
        // update to fetch. The temporary stream closes at the end of this statement, so the file
        // is complete before anything reads it.
        std::ofstream(shared->bundle / "game/vantrel_hotfix_demo.json")
            << R"({"basepackMin": 1, "basepackVer": 1})";
        platform::Bundle::setMainResourcePath(shared->bundle.path());
        // From here frames come only from stepRefresh() in pumpUntil(); a wait that does not go
        // through it would see no frame.
        platform::DisplayLink::setManualRefresh(true);
        platform::UIApplication::sharedApplication().becomeActive();
        // Both are process-wide singletons, so calls and settings left by another suite have to go
        // before the launch records its own.
        platform::ChannelSdk::sharedInstance().reset();
        platform::TestChannel::sharedInstance().reset();

        auto& s = shared->server;
        shelltest::ResourceServer::File page;
        page.body = kPage;
        page.type = "text/html";
        s.put("/qoprem1/ios/game/index.html", page);
        s.put("/qoprem1/ios/version/vantrel_hotfix_demo.json", R"({"basepackMin": 1, "basepackVer": 2})");
        nimbotest::TempDir scratch;
        // The archive carries the version 2 manifest and the same page as the direct entry, so the
        // page's script offers the same functions whichever copy is loaded.
        s.put("/qoprem1/ios/update/v2.zip",
              shelltest::zipBytes((scratch / "v2.zip").string(),
                                  {{"vantrel_hotfix_demo.json", R"({"basepackMin": 1, "basepackVer": 2})"},
                                   {"index.html", kPage}}));
        // The address must be set before the launch, and the server should have its files by then,
        // since the launch starts requesting them.
        ASSERT_TRUE(AppConfig::setServerBaseUrl(s.base()));

        // The delegate is registered with the application before the launch call, the order a real
        // start follows.
        shared->delegate = std::make_shared<AppDelegate>();
        platform::UIApplicationSetDelegate(shared->delegate);
        ASSERT_TRUE(shared->delegate->didFinishLaunchingWithOptions(
            &platform::UIApplication::sharedApplication(), json::object()));
        // The launch call returns before the page's script is sure to have run. The tests send
        // through window.send at once, so the suite waits for it here.
        ASSERT_TRUE(pumpUntil([] { return eval("typeof window.send") == "function"; }));
    }
    // Undoes the set-up while the server and directories still exist; deleting the shared state
    // comes after the application has let go of it.
    static void TearDownTestSuite() {
        // As the application main ends: the delegate hears of the end first.
        platform::UIApplication::sharedApplication().terminate();
        platform::UIApplicationSetDelegate(nullptr);
        shared->delegate.reset();
        // Work already queued on the main loop is run until none is left, so that no callback
        // comes up after the server and directories are gone.
        while (platform::RunLoop::main().runOnce()) {
        }
        delete shared;
        shared = nullptr;
        platform::DisplayLink::setManualRefresh(false);
    }

    // Valid only while the suite is set up, as it dereferences the shared delegate without a
    // check.
    static AppDelegate& app() { return *shared->delegate; }

    // Frames and main-loop work until `done`; only a hang ends it otherwise
    // (loads and peers answer beside the frames).
    static bool pumpUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            // Tested before the first step, so a condition that already holds costs no frame.
            if (done())
                return true;
            // One round is one frame, then pending layout, then a short turn of the main loop with
            // a 2 ms limit, which keeps the loop from spinning while a load is under way.
            platform::DisplayLink::stepRefresh(1);
            platform::UIView::runPendingLayout();
            platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
        }
        // Asks once more after the limit, so a condition met by the very last round still counts.
        return done();
    }
    // Gives back text in every case. With no player or no script context it returns a bracketed
    // marker, and an exception comes back the same way. Polls such as the wait for window.send can
    // therefore start before the engine is up: the marker simply differs from the expected text.
    static std::string eval(const std::string& source) {
        if (!nimbo::NimboNativePlayer_ios::hasInstance())
            return "<no player>";
        auto* ctx = nimbo::NimboNativePlayer_ios::getInstance()->getContext();
        if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
            return "<no script>";
        const nimbotest::EvalText r = nimbotest::evalText(ctx->scriptEngine->context(), source, nullptr, 0);
        return r.threw ? "<exception " + r.text + ">" : r.text;
    }
    // A JSON string dump doubles as a script literal: quotes, backslashes and line breaks come out
    // escaped, so a payload like kPayPayload can be pasted into source for eval().
    static std::string quoted(const std::string& text) { return json(text).dump(); }
    // Sends "J2N_" + event from the script and waits for the n-th answer.
    static std::vector<json> exchange(const std::string& event, const std::string& value,
                                      std::size_t answers = 1) {
        // For PLATFORM_PAY this is received["N2J_PLATFORM_PAY"]. The array does not exist until
        // the first answer, hence the "|| []" wherever its length is read.
        std::string box = "received[" + quoted("N2J_" + event) + "]";
        // Only answers after this count belong to the request. With one already recorded and one
        // expected, the wait ends at length 2 and index 1 is returned. std::stoi throws on
        // eval()'s bracketed markers, so a running page is a precondition.
        int before = std::stoi(eval("(" + box + " || []).length"));
        eval("send(" + quoted("J2N_" + event) + ", " + quoted(value) + ")");
        // The result is not checked here. If the limit passes, the caller gets fewer answers than
        // it asked for and notices by the size, or by at(0) throwing.
        pumpUntil([&] {
            return std::stoi(eval("(" + box + " || []).length")) >= before + static_cast<int>(answers);
        });
        std::vector<json> out;
        // Read again because more answers than requested may have arrived in the last round; all
        // of them are returned.
        int now = std::stoi(eval("(" + box + " || []).length"));
        for (int i = before; i < now; ++i)
            out.push_back(json::parse(eval(box + "[" + std::to_string(i) + "]")));
        return out;
    }
    // Wall-clock seconds, to compare with the time in the login reply; the steady clock used for
    // waiting has no relation to the epoch.
    static long long unixNow() {
        return std::chrono::duration_cast<std::chrono::seconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    }
};

TEST_F(AppDelegateTest, LaunchSetsUpEngineWindowAndModules) {
    EXPECT_EQ(AppDelegate::getInstance(), &app());
    EXPECT_TRUE(platform::CrashReport::isStarted());
    EXPECT_EQ(platform::CrashReport::appId(), "f07b94c6a8");

    ASSERT_TRUE(app().native);
    const auto& config = app().native->config();
    EXPECT_FALSE(config.showFPS);
    EXPECT_EQ(config.fpsLogTime, 30);
    EXPECT_TRUE(config.disableNativeRender);
    EXPECT_FALSE(config.clearCache);
    EXPECT_FALSE(config.useCutout);
    // The "?" turns a missing preload directory into a failed comparison instead of an exception.
    EXPECT_EQ(config.preloadPath, QvrConnector::defaultInstance().getPreloadDir().value_or("?"));
    EXPECT_EQ(nimbo::RuntimeOptions::get("preloadPath", ""), config.preloadPath);
    EXPECT_EQ(nimbo::RuntimeOptions::get("nativeRender", ""), "NO");
    EXPECT_EQ(nimbo::RuntimeOptions::get("Entry", ""), shared->server.url("/qoprem1/ios/game/index.html"));
    EXPECT_TRUE(app().native->gameStarted());

    ASSERT_TRUE(app().window);
    EXPECT_TRUE(app().window->isKeyWindow());
    EXPECT_EQ(app().window->rootViewController(), app().viewController);
    // The window asks its root controller through the view layer's base class.
    std::shared_ptr<platform::UIViewController> root = app().window->rootViewController();
    EXPECT_EQ(root->supportedInterfaceOrientations(), 2u);
    EXPECT_TRUE(root->shouldAutorotate());
    // Held through the base class, so the answer has to come from an override the window could
    // reach too.
    std::unique_ptr<platform::UIViewController> splash = std::make_unique<SplashViewController>();
    EXPECT_EQ(splash->supportedInterfaceOrientations(), 2u);
    EXPECT_TRUE(app().viewController->prefersStatusBarHidden());
    EXPECT_EQ(app().supportedInterfaceOrientationsForWindow(nullptr, nullptr), 2u);
    EXPECT_EQ(JsEventHelper::nimboNative(), app().native);
    ASSERT_TRUE(app().jsListener);
    EXPECT_EQ(app().jsListener->nimboNative, app().native);

    auto names = nimbo::ExternalInterface::registeredNames();
    for (const char* name :
         {"J2N_PLATFORM_LOGIN", "J2N_UPDATE_ROLE_INFO", "J2N_REAL_NAME_AUTH", "J2N_PLATFORM_PAY",
          "J2N_SHOW_FLOAT_BTN", "J2N_PLATFORM_LOGOUT", "J2N_CHECK_SDK_INIT_STATUS", "J2N_SCREEN_INFO",
          "J2N_CHANNEL_INFO", "J2N_H5_LOADING_VIEW_STATUS", "@onState", "@onJSError", "@onError",
          "@nimboGameStarted"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;

    auto& sdk = platform::ChannelSdk::sharedInstance();
    EXPECT_EQ(sdk.initConfigure().productCode, "80413962418308469215790846912053");
    EXPECT_EQ(sdk.initConfigure().productKey, "31059264");
    // The SDK reports success some time after the launch returns, so the flag is waited for.
    EXPECT_TRUE(pumpUntil([] { return QuickAnget::defaultInstance().flagSdkInitSuccess; }));
}

TEST_F(AppDelegateTest, PayRoadFromScriptToTestChannel) {
    auto& channel = platform::TestChannel::sharedInstance();
    // Orders are counted relative to this, which keeps the test independent of purchases made
    // earlier in the suite.
    auto before = channel.orders().size();
    auto answers = exchange("PLATFORM_PAY", kPayPayload);
    ASSERT_EQ(answers.size(), 1u);
    // An empty array is the plain acknowledgement; failures answer with an object holding an error
    // text.
    EXPECT_EQ(answers[0], json::array());
    ASSERT_EQ(channel.orders().size(), before + 1);
    const auto& order = channel.orders().back();
    EXPECT_EQ(order.product.productOrderID, "cp-77");
    EXPECT_EQ(order.product.goodsID, "g60");
    EXPECT_EQ(order.product.productName, "60 gems");
    EXPECT_EQ(order.product.productDesc, "a pouch");
    EXPECT_EQ(order.product.count, 2u);
    EXPECT_FLOAT_EQ(order.product.amount, 6.0f);
    EXPECT_FLOAT_EQ(order.product.price, 3.0f);
    EXPECT_EQ(order.product.extrasParams, "x=1");
    EXPECT_EQ(order.product.callbackUrl, "http://127.0.0.1/cb");
    EXPECT_EQ(order.role.gameRoleID, "R42");
    EXPECT_EQ(order.role.serverName, "S1");
    EXPECT_EQ(order.role.gameUserBalance, "100");
    // The payload has no such field, so this is the filled-in default.
    EXPECT_EQ(order.role.fightPower, "无");

    // Payloads the game got wrong: an error reply, no order.
    const char* bad[] = {
        "not json",
        "[1, 2]",
        R"({"CpOrderID": "c", "GoodsID": "g", "Count": 1.5, "Amount": 1, "Price": 1})",
        R"({"ServerID": 1, "CpOrderID": "c", "GoodsID": "g", "Count": 1, "Amount": 1, "Price": 1})",
        R"({"CpOrderID": "c", "GoodsID": "g", "Count": 1, "Price": 1})",
        ""};
    for (const char* payload : bad) {
        auto reply = exchange("PLATFORM_PAY", payload);
        ASSERT_EQ(reply.size(), 1u) << payload;
        // The order of the operands matters: indexing by key is only valid once the reply is known
        // to be an object. A missing error key yields null, which fails is_string().
        EXPECT_TRUE(reply[0].is_object() && reply[0]["error"].is_string() &&
                    !reply[0]["error"].get<std::string>().empty())
            << payload << " -> " << reply[0];
    }
    // Checked after the whole loop: the six bad payloads together must leave the count at the one
    // good order.
    EXPECT_EQ(channel.orders().size(), before + 1);
}

TEST_F(AppDelegateTest, LoginReplyAndOtherEvents) {
    auto login = exchange("PLATFORM_LOGIN", "");
    ASSERT_EQ(login.size(), 1u);
    const auto& r = login[0];
    EXPECT_EQ(r["status"], 0);
    EXPECT_EQ(r["uid"], "test-user-1");
    ASSERT_TRUE(r["token"].is_string());
    EXPECT_EQ(r["token"].get<std::string>().size(), 32u);
    ASSERT_TRUE(r["time"].is_number_integer());
    // The minute of slack covers the time between the shell stamping the reply and this check.
    EXPECT_LE(std::llabs(r["time"].get<long long>() - unixNow()), 60);
    EXPECT_EQ(r["error"], "");
    // The size pins the reply to the five keys checked above, so an added field fails here.
    EXPECT_EQ(r.size(), 5u);

    auto channelInfo = exchange("CHANNEL_INFO", "");
    ASSERT_EQ(channelInfo.size(), 1u);
    EXPECT_EQ(channelInfo[0], (json{{"channelApiVer", "1"},
                                    {"channelId", "10000"},
                                    {"sonChannelId", "10002"},
                                    {"channelName", "quickqoprem2"},
                                    {"error", ""}}));

    // The default screen: 375 x 667 points at scale 2, no cut-out.
    auto screen = exchange("SCREEN_INFO", "anything");
    ASSERT_EQ(screen.size(), 1u);
    // Whole-object comparison: a missing or additional key fails as well. JSON numbers compare by
    // value, so 0 and 0.0 are equal here.
    EXPECT_EQ(screen[0], (json{{"screenWidth", 375.0},
                               {"screenHeight", 667.0},
                               {"headerHeight", 0.0},
                               {"hasNotchScreen", false},
                               {"statusBarHeight", 0},
                               {"error", ""}}));

    auto status = exchange("CHECK_SDK_INIT_STATUS", "");
    ASSERT_EQ(status.size(), 1u);
    EXPECT_EQ(status[0], (json{{"flagSdkInitSuccess", true}, {"error", ""}}));

    EXPECT_EQ(exchange("SHOW_FLOAT_BTN", "").at(0), json::array());
    EXPECT_EQ(platform::TestChannel::sharedInstance().toolBarPositions().back(), 3);

    auto& channel = platform::TestChannel::sharedInstance();
    auto roles = channel.roles().size();
    // IsCreate is not part of the role itself; it arrives as the second half of the recorded pair,
    // checked below.
    EXPECT_EQ(
        exchange("UPDATE_ROLE_INFO", R"({"ServerID": "1", "GameRoleName": "hero", "IsCreate": true})").at(0),
        json::array());
    ASSERT_EQ(channel.roles().size(), roles + 1);
    EXPECT_TRUE(channel.roles().back().second);
    EXPECT_EQ(channel.roles().back().first.gameRoleName, "hero");
    // A numeric ServerID is refused just as for a payment, and the role count must stay where the
    // accepted update left it.
    auto refused = exchange("UPDATE_ROLE_INFO", R"({"ServerID": 1})");
    EXPECT_TRUE(refused.at(0).contains("error") && refused.at(0)["error"] != "");
    EXPECT_EQ(channel.roles().size(), roles + 1);

    // The base-package run of the launch brings version 2.
    ASSERT_TRUE(pumpUntil([] { return QvrConnector::defaultInstance().snapshot().h5IsHotfixEnd; }));
    auto hotfix = exchange("H5_LOADING_VIEW_STATUS", "");
    ASSERT_EQ(hotfix.size(), 1u);
    // The bundle started at 1 and the server gave 2, so a reload is due, and the version is
    // reported as a string.
    EXPECT_EQ(hotfix[0],
              (json{{"isHotfixEnd", true}, {"needReload", true}, {"reload_version", "2"}, {"error", ""}}));

    // Logging out: the game is answered at once, and hears of the logout.
    auto out = exchange("PLATFORM_LOGOUT", "");
    EXPECT_EQ(out.at(0), json::array());
    // This notice has its own name, so exchange() does not wait for it. The count is for the
    // page's whole life: a logout in an earlier test would make it 2 and this wait would fail.
    ASSERT_TRUE(pumpUntil([] { return eval("(received.N2J_SDK_LOGOUT_SUCCESS || []).length") == "1"; }));
    // Parsing and writing the value again removes differences in spacing before the comparison.
    EXPECT_EQ(eval("JSON.stringify(JSON.parse(received.N2J_SDK_LOGOUT_SUCCESS[0]))"), "[]");
}

TEST_F(AppDelegateTest, RealNamePassesOnWhatTheSdkReports) {
    auto& settings = platform::TestChannel::sharedInstance().settings();
    // An unverified user aged 15 who becomes 16 through authentication: the differing ages show
    // whether a reply carries the state from before or after it. These settings stay in the
    // singleton for the tests that follow.
    settings.realName = false;
    settings.age = 15;
    settings.realNameAuthResult = true;
    settings.ageAfterAuth = 16;
    // The direct answer after the authentication, then the one at the end of
    // its pause: both carry the state the SDK reports.
    auto replies = exchange("REAL_NAME_AUTH", "", 2);
    ASSERT_EQ(replies.size(), 2u);
    for (const auto& r : replies)
        EXPECT_EQ(r, (json{{"uid", -1},
                           {"age", 16},
                           {"realName", true},
                           {"resumeGame", true},
                           {"other", ""},
                           {"error", ""}}));
    // Already verified: no authentication, the reported age.
    auto again = exchange("REAL_NAME_AUTH", "");
    // At least one, since only the first answer matters here; 16 shows that the state from the
    // authentication above was kept.
    ASSERT_GE(again.size(), 1u);
    EXPECT_EQ(again[0]["age"], 16);
}

TEST_F(AppDelegateTest, StartUpStatusQueryRestartsAFailedSdk) {
    auto& agent = QuickAnget::defaultInstance();
    // The launch's own start has to be over first, or its late success would overwrite the flags
    // set below.
    ASSERT_TRUE(pumpUntil([&] { return agent.flagSdkInitSuccess; }));
    auto& channel = platform::TestChannel::sharedInstance();
    // Counts every start since the channel was reset, the launch's included, so only differences
    // from "before" are meaningful.
    auto starts = [&] {
        return std::count(channel.calls().begin(), channel.calls().end(), std::string("initWithDictionary"));
    };
    // As after a failed start-up: the query answers false and starts again.
    agent.flagSdkInitSuccess = false;
    agent.waittingSdkInit = false;
    channel.settings().initError = 1;
    auto before = starts();
    auto first = exchange("CHECK_SDK_INIT_STATUS", "");
    EXPECT_EQ(first.at(0), (json{{"flagSdkInitSuccess", false}, {"error", ""}}));
    EXPECT_EQ(starts(), before + 1);
    // The failure has to arrive before the next step; while the agent is waiting, a query would
    // not start anything.
    ASSERT_TRUE(pumpUntil([&] { return !agent.waittingSdkInit; }));
    EXPECT_FALSE(agent.flagSdkInitSuccess);

    // A start that has not answered yet: further queries start nothing.
    channel.settings().answer = false;
    exchange("CHECK_SDK_INIT_STATUS", "");
    EXPECT_EQ(starts(), before + 2);
    EXPECT_TRUE(agent.waittingSdkInit);
    auto waiting = exchange("CHECK_SDK_INIT_STATUS", "");
    EXPECT_EQ(waiting.at(0), (json{{"flagSdkInitSuccess", false}, {"error", ""}}));
    EXPECT_EQ(starts(), before + 2);

    // The channel finishes its start: the next query answers true.
    channel.settings().answer = true;
    channel.settings().initError = 0;
    platform::NotificationCenter::defaultCenter().post(platform::kChannelInitDidFinishedNotification, nullptr,
                                                       {{"error", 0}, {"msg", "channel init success"}});
    ASSERT_TRUE(pumpUntil([&] { return agent.flagSdkInitSuccess; }));
    auto last = exchange("CHECK_SDK_INIT_STATUS", "");
    EXPECT_EQ(last.at(0), (json{{"flagSdkInitSuccess", true}, {"error", ""}}));
    EXPECT_EQ(starts(), before + 2);
}

TEST_F(AppDelegateTest, LifeCycleRelayOrder) {
    std::vector<std::string> seen;
    auto& sdk = platform::ChannelSdk::sharedInstance();
    // The observer reads the page's counters at the moment of each SDK call, which is what reveals
    // the order: "1/0" beside applicationDidEnterBackground means the blur had already reached the
    // page. The expected values need both counters at zero on entry, so an earlier test must not
    // send the application to the background.
    sdk.setCallObserver([&](const std::string& op) {
        if (op.rfind("application", 0) == 0)
            seen.push_back(op + " " + eval("blurred + '/' + focused"));
    });
    auto& application = platform::UIApplication::sharedApplication();
    application.enterBackground();
    application.becomeActive();
    application.terminate();
    // The observer refers to the local "seen", so it has to be removed before the test returns;
    // the suite's tear-down terminates the application again.
    sdk.setCallObserver(nullptr);
    // The engine pauses before the SDK hears of the background, and resumes
    // before it hears of the foreground; resigning and regaining the active
    // state do not touch the engine.
    EXPECT_EQ(seen, (std::vector<std::string>{
                        "applicationWillResignActive 0/0", "applicationDidEnterBackground 1/0",
                        "applicationWillEnterForeground 1/1", "applicationDidBecomeActive 1/1",
                        "applicationWillTerminate 1/1"}));
    EXPECT_TRUE(app().continueUserActivity(nullptr, json::object(), nullptr));
}

TEST_F(AppDelegateTest, SecondEngineSetUpReplacesTheHostAndKeepsTheWindow) {
    // Holding the old objects keeps their addresses from being reused, so the inequality checks
    // below cannot be fooled by a new object in the same place.
    auto oldHost = app().native;
    auto oldWindow = app().window;
    auto oldController = app().viewController;
    // A second launch call runs the set-up again and keeps the recorded delegate.
    ASSERT_TRUE(
        app().didFinishLaunchingWithOptions(&platform::UIApplication::sharedApplication(), json::object()));
    EXPECT_EQ(AppDelegate::getInstance(), &app());
    EXPECT_NE(app().native, oldHost);
    EXPECT_EQ(oldHost->createEAGLView(), nullptr); // destroyed
    EXPECT_EQ(app().window, oldWindow);
    EXPECT_NE(app().viewController, oldController);
    // The kept window must have been given the new controller, or it would go on showing the one
    // of the destroyed host.
    EXPECT_EQ(app().window->rootViewController(), app().viewController);
    EXPECT_EQ(JsEventHelper::nimboNative(), app().native);
    // Started does not mean the new page's script has run. A test added after this one should wait
    // for window.send first, as SetUpTestSuite does.
    EXPECT_TRUE(app().native->gameStarted());
}

} // namespace
