// The publisher's channel end to end in the application: the game's script
// sends "J2N_PLATFORM_LOGIN" and "J2N_PLATFORM_PAY", the shell's agent calls
// the channel SDK stand-in, which drives ChannelBridge; DurnelSDK opens the
// login window and the pay centre, a person signs in and pays through the
// view layer's facade, and the stand-in user-centre server sees the login and
// the payment.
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
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/EvalText.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/channel/ChannelSdk.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIApplicationMain.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITestDriver.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIView.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/adapter/ChannelBridge.h"
#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/login/DNLoginVC.h"
#include "usercentre/core/pay/DNPayVC.h"
#include "usercentre/core/state/ShareVale.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

const bool kHeadless = platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);

const char* kPage = R"(<!DOCTYPE html>
<html><head><script>
  window.received = {};
  ['N2J_PLATFORM_PAY', 'N2J_PLATFORM_LOGIN', 'N2J_CHECK_SDK_INIT_STATUS', 'N2J_UPDATE_ROLE_INFO',
   'N2J_SDK_LOGOUT_SUCCESS', 'N2J_H5_LOADING_VIEW_STATUS', 'N2J_SCREEN_INFO', 'N2J_CHANNEL_INFO'].forEach(function (name) {
    window[name] = function (value) { (received[name] = received[name] || []).push(value); };
  });
  nimbo_native.receivedPluginInfo = function (json) {
    var m = JSON.parse(json);
    var f = window[m.functionName];
    if (typeof f === 'function') f(m.value);
  };
  window.send = function (name, value) { ExternalInterface.call(name, value === undefined ? '' : value); };
</script></head><body><canvas id="screen"></canvas></body></html>)";

const char* kPayPayload =
    R"({"ServerID": "1", "ServerName": "Demo 1", "GameRoleName": "Hero", "GameRoleID": "R1",
  "GameUserLevel": "7", "VipLevel": "0", "GameBalance": "0", "PartyName": "", "RoleCreateTime": "0",
  "CpOrderID": "cp-road-1", "GoodsName": "60 钻石", "Count": 1, "Amount": 6, "GoodsID": "gems60",
  "GoodsDesc": "一袋钻石", "Price": 6, "ExtrasParams": "", "CallbackUrl": ""})";

class ChannelRoad : public ::testing::Test {
protected:
    nimbotest::TempDir home;
    nimbotest::TempDir bundle;
    shelltest::ResourceServer resources;
    std::unique_ptr<ucserver::StandInServer> userCentre;
    std::shared_ptr<AppDelegate> delegate;
    std::unique_ptr<platform::UITestDriver> ui;
    std::vector<std::pair<std::string, json>> toShell;
    platform::NotificationCenter::ObserverId observer = 0;

    void SetUp() override {
        ASSERT_TRUE(kHeadless || platform::GLDisplay::shared()->kind() == platform::GLBackendKind::Headless);
        platform::Sandbox::setHome(home.path());
        platform::UserDefaults::resetStandard();
        fs::create_directories(bundle / "game");
        std::ofstream(bundle / "game/vantrel_hotfix_demo.json") << R"({"basepackMin": 1, "basepackVer": 1})";
        std::ofstream(bundle / "DN.plist") << R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
<key>DURNEL_APPID</key><string>1001</string><key>DURNEL_APPKEY</key><string>key-123</string>
<key>DURNEL_GAMEID</key><string>88</string><key>DURNEL_AGENT</key><string>977</string>
</dict></plist>)";
        fs::copy(fs::path(DN_RESOURCES_DIR) / "DEVED.bundle", bundle / "DEVED.bundle",
                 fs::copy_options::recursive);
        platform::Bundle::setMainResourcePath(bundle.path());
        ShareVale::distroyInstance();
        platform::DisplayLink::setManualRefresh(true);
        platform::UIApplication::sharedApplication().becomeActive();

        userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::wireKeyList());
        ASSERT_TRUE(userCentre->start());
        ASSERT_TRUE(DNSettings::setApiBase(userCentre->apiBase()));
        ChannelBridge::registerClasses();
        platform::ChannelSdk::sharedInstance().reset();
        platform::ChannelSdk::sharedInstance().settings().channelClass = ChannelBridge::kClassName;
        observer = platform::NotificationCenter::defaultCenter().addObserver(
            "", nullptr, [this](const platform::Notification& n) {
                if (n.name.rfind("kChannelSdk", 0) == 0)
                    toShell.emplace_back(n.name, n.userInfo);
            });

        resources.put("/qoprem1/ios/game/index.html", kPage, 200, "text/html");
        resources.put("/qoprem1/ios/version/vantrel_hotfix_demo.json",
                      R"({"basepackMin": 1, "basepackVer": 1})");
        ASSERT_TRUE(AppConfig::setServerBaseUrl(resources.base()));

        delegate = std::make_shared<AppDelegate>();
        platform::UIApplicationSetDelegate(delegate);
        ASSERT_TRUE(delegate->didFinishLaunchingWithOptions(&platform::UIApplication::sharedApplication(),
                                                            json::object()));
        ui = std::make_unique<platform::UITestDriver>();
        ASSERT_TRUE(pumpUntil([&] { return eval("typeof window.send") == "function"; }));
    }
    void TearDown() override {
        platform::NotificationCenter::defaultCenter().removeObserver(observer);
        // The application ends here as the product's does: the update
        // connector outlives the delegate, and a retry of its run left
        // pending would fire on its queue's thread while the process exits,
        // using the sandbox's paths after they are destroyed.
        if (delegate)
            delegate->applicationWillTerminate(&platform::UIApplication::sharedApplication());
        platform::UIApplicationSetDelegate(nullptr);
        delegate.reset();
        ui.reset();
        while (platform::RunLoop::main().runOnce()) {
        }
        userCentre.reset();
        platform::ChannelSdk::sharedInstance().reset();
        ChannelBridge::resetForTesting();
        platform::DisplayLink::setManualRefresh(false);
        ShareVale::distroyInstance();
        DNSettings::reset();
    }

    // Frames and main-loop work until `done`; only a hang ends it otherwise.
    bool pumpUntil(const std::function<bool()>& done) {
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            if (done())
                return true;
            platform::DisplayLink::stepRefresh(1);
            ui->settle();
            platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
        }
        return done();
    }
    static std::string eval(const std::string& source) {
        if (!nimbo::NimboNativePlayer_ios::hasInstance())
            return "<no player>";
        auto* ctx = nimbo::NimboNativePlayer_ios::getInstance()->getContext();
        if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
            return "<no script>";
        const nimbotest::EvalText r = nimbotest::evalText(ctx->scriptEngine->context(), source, nullptr, 0);
        return r.threw ? "<exception " + r.text + ">" : r.text;
    }
    static std::string quoted(const std::string& text) { return json(text).dump(); }
    void send(const std::string& event, const std::string& value) {
        eval("send(" + quoted("J2N_" + event) + ", " + quoted(value) + ")");
    }
    int answers(const std::string& event) {
        return std::stoi(eval("(received[" + quoted("N2J_" + event) + "] || []).length"));
    }
    json answer(const std::string& event, int i) {
        return json::parse(eval("received[" + quoted("N2J_" + event) + "][" + std::to_string(i) + "]"));
    }
    std::vector<json> serverEvents(const std::string& kind) {
        std::vector<json> out;
        for (const auto& e : userCentre->events())
            if (e.kind == kind)
                out.push_back(e.detail);
        return out;
    }
    std::vector<json> shellHeard(const std::string& name) {
        std::vector<json> out;
        for (const auto& [n, info] : toShell)
            if (n == name)
                out.push_back(info);
        return out;
    }
    void fill(const std::string& id, const std::string& text) {
        auto* field = dynamic_cast<platform::UITextField*>(ui->findByAccessibilityId(id));
        ASSERT_NE(field, nullptr) << id;
        field->setText("");
        ASSERT_TRUE(ui->tap(field)) << id;
        ASSERT_TRUE(ui->type(text)) << id;
    }
    void tapId(const std::string& id) { ASSERT_TRUE(ui->tap(ui->findByAccessibilityId(id))) << id; }
    bool shows(const std::string& text) { return ui->findByText(text) != nullptr; }
    std::filesystem::path artefact(const std::string& name) {
        const auto dir = std::filesystem::path(::testing::TempDir()) / "nimbo-screens";
        std::filesystem::create_directories(dir);
        return dir / name;
    }
    platform::UIWindow* frontWindow() {
        auto windows = ui->windows();
        return windows.empty() ? nullptr : windows.back();
    }

    // Signs in through the open login window's account pane and picks the
    // first sub-account, until the game has heard one more login.
    void logIn(const std::string& user, const std::string& password) {
        ASSERT_TRUE(pumpUntil([&] { return DNLoginVC::current() != nullptr && shows("账号登录"); }));
        ui->advance(1);
        ASSERT_TRUE(ui->tapText("账号登录"));
        fill("dn_pwd_name", user);
        fill("dn_pwd_password", password);
        auto* agree = dynamic_cast<platform::UIButton*>(ui->findByAccessibilityId("dn_pwd_agree"));
        ASSERT_NE(agree, nullptr);
        if (!agree->isSelected())
            tapId("dn_pwd_agree");
        tapId("dn_pwd_login");
        chooseSubAccount();
    }
    // After a login (the player's, or the window's automatic one with the
    // stored account): through the notice to the first sub-account, until
    // the game has heard one more login. The window waits a second after the
    // answer before the notice.
    void chooseSubAccount() {
        const int before = answers("PLATFORM_LOGIN");
        ASSERT_TRUE(pumpUntil([&] {
            ui->advance(0.05);
            return shows("我知道了") || shows("小号1");
        }));
        if (shows("我知道了"))
            tapId("dn_notice_close");
        ASSERT_TRUE(pumpUntil([&] { return shows("小号1"); }));
        ASSERT_TRUE(ui->tapText("小号1"));
        ASSERT_TRUE(pumpUntil([&] {
            ui->advance(0.1);
            return answers("PLATFORM_LOGIN") > before && !DNLoginVC::current();
        }));
    }
    // The pay centre on top, with its pay ways loaded and settled; null
    // when none came.
    DNPayVC* readyPayCentre() {
        DNPayVC* pay = nullptr;
        const bool ready = pumpUntil([&] {
            auto* nav = ui->topNavigationController();
            pay = nav ? dynamic_cast<DNPayVC*>(nav->topViewController().get()) : nullptr;
            return pay && pay->payStyle != 0;
        });
        ui->advance(1);
        return ready ? pay : nullptr;
    }
    // The stand-in server starts again on its port, knowing no login.
    void restartUserCentre() {
        const int port = userCentre->port();
        userCentre.reset();
        userCentre = std::make_unique<ucserver::StandInServer>(DNSettings::wireKeyList());
        ASSERT_TRUE(userCentre->start(port));
    }
};

TEST_F(ChannelRoad, TheGameLogsInAndPaysThroughTheUserCentre) {
    // Start-up waited for the user-centre server.
    ASSERT_TRUE(
        pumpUntil([&] { return !shellHeard(platform::kChannelSdkInitDidFinishedNotification).empty(); }));
    EXPECT_EQ(shellHeard(platform::kChannelSdkInitDidFinishedNotification).at(0)["error"], 0);
    EXPECT_FALSE(platform::ChannelSdk::sharedInstance().usesTestChannel());

    // ---- login ----
    send("PLATFORM_LOGIN", "");
    ASSERT_TRUE(pumpUntil([&] { return DNLoginVC::current() != nullptr && shows("账号登录"); }));
    ASSERT_TRUE(ui->tapText("账号登录"));
    fill("dn_pwd_name", "player01");
    fill("dn_pwd_password", "secret1");
    tapId("dn_pwd_agree");
    EXPECT_TRUE(ui->writePNG(frontWindow(), artefact("channel-road-login.png")));
    tapId("dn_pwd_login");
    ASSERT_TRUE(pumpUntil([&] { return !serverEvents("login").empty(); }));
    ASSERT_NO_FATAL_FAILURE(chooseSubAccount());
    const json login = answer("PLATFORM_LOGIN", 0);
    EXPECT_EQ(login["status"], 0);
    EXPECT_EQ(login["uid"], "player01_1");
    EXPECT_EQ(serverEvents("login").at(0)["user"], "player01");
    EXPECT_EQ(ChannelBridge::defaultChannel().userId(), "player01_1");

    // ---- role report ----
    send("UPDATE_ROLE_INFO", R"({"ServerID": "1", "ServerName": "Demo 1", "GameRoleName": "Hero",
        "GameRoleID": "R1", "GameUserLevel": "7", "IsCreate": true})");
    ASSERT_TRUE(pumpUntil([&] { return !serverEvents("role").empty(); }));
    EXPECT_EQ(serverEvents("role").at(0)["roleId"], "R1");
    EXPECT_EQ(serverEvents("role").at(0)["zoneId"], "1");

    // ---- pay ----
    send("PLATFORM_PAY", kPayPayload);
    ASSERT_TRUE(pumpUntil([&] { return answers("PLATFORM_PAY") >= 1; }));
    EXPECT_EQ(answer("PLATFORM_PAY", 0), json::array());
    DNPayVC* pay = readyPayCentre();
    ASSERT_TRUE(pay);
    EXPECT_TRUE(ui->writePNG(frontWindow(), artefact("channel-road-pay.png")));
    ASSERT_TRUE(ui->tap(pay->payBtn.get()));
    ASSERT_TRUE(pumpUntil([&] {
        ui->advance(0.1);
        return !shellHeard(platform::kChannelSdkNotiRecharge).empty();
    }));
    const json recharge = shellHeard(platform::kChannelSdkNotiRecharge).at(0);
    EXPECT_EQ(recharge["error"], platform::kChannelSdkRechargeSuccess);
    EXPECT_EQ(recharge["cpOrderId"], "cp-road-1");
    const auto payments = serverEvents("payment");
    ASSERT_EQ(payments.size(), 1u);
    EXPECT_EQ(payments[0]["user"], "player01");
    EXPECT_EQ(payments[0]["money"], "6.00");
    EXPECT_EQ(payments[0]["roleId"], "R1");
    // The channel SDK's order id travels as the attachment.
    EXPECT_EQ(payments[0]["attach"], recharge["orderId"]);

    // ---- logout ----
    ASSERT_TRUE(pumpUntil([&] {
        ui->advance(0.1);
        return dynamic_cast<DNPayVC*>(ui->topViewController()) == nullptr && !ui->topNavigationController();
    }));
    send("PLATFORM_LOGOUT", "");
    ASSERT_TRUE(
        pumpUntil([&] { return answers("SDK_LOGOUT_SUCCESS") >= 1 && !serverEvents("logout").empty(); }));
    EXPECT_EQ(ChannelBridge::defaultChannel().userId(), "");
    EXPECT_FALSE(platform::ChannelSdk::sharedInstance().userId());
}

// The server no longer knows the player's login (it restarted): the request
// it refuses ends the open pay centre's order, unpaid with the server's
// word; the game hears a logout, and the login window is back; signing in
// again reaches the game, and the new login pays.
TEST_F(ChannelRoad, ALoginTheServerForgotEndsThePayCentreAndTheLoginWindowComesBack) {
    ASSERT_TRUE(
        pumpUntil([&] { return !shellHeard(platform::kChannelSdkInitDidFinishedNotification).empty(); }));
    send("PLATFORM_LOGIN", "");
    ASSERT_NO_FATAL_FAILURE(logIn("player01", "secret1"));
    restartUserCentre();

    // A payment: the pay centre ends with the server's refusal (of its pay
    // ways, or of the payment the player makes), and there is one result.
    send("PLATFORM_PAY", kPayPayload);
    bool tapped = false;
    ASSERT_TRUE(pumpUntil([&] {
        ui->advance(0.1);
        auto* nav = ui->topNavigationController();
        auto* pay = nav ? dynamic_cast<DNPayVC*>(nav->topViewController().get()) : nullptr;
        if (pay && pay->payStyle != 0 && pay->payBtn->isEnabled() && !tapped)
            tapped = ui->tap(pay->payBtn.get());
        return answers("SDK_LOGOUT_SUCCESS") >= 1 && DNLoginVC::current() != nullptr;
    }));
    EXPECT_TRUE(ui->presentedStack().empty()) << "the pay centre closed";
    auto recharges = shellHeard(platform::kChannelSdkNotiRecharge);
    ASSERT_EQ(recharges.size(), 1u);
    EXPECT_EQ(recharges[0]["error"], platform::kChannelSdkRechargeFailed);
    EXPECT_EQ(recharges[0]["msg"], "请先登录");
    EXPECT_EQ(recharges[0]["cpOrderId"], "cp-road-1");
    EXPECT_TRUE(serverEvents("payment").empty());
    EXPECT_FALSE(platform::ChannelSdk::sharedInstance().userId());
    EXPECT_TRUE(ui->writePNG(frontWindow(), artefact("channel-road-login-lost.png")));

    // The window signs the stored account in again by itself (the player
    // did not log out); the player picks the sub-account, and the game
    // hears the login.
    ASSERT_NO_FATAL_FAILURE(chooseSubAccount());
    EXPECT_EQ(answer("PLATFORM_LOGIN", 1)["uid"], "player01_1");

    // The new login pays.
    std::string payload = kPayPayload;
    payload.replace(payload.find("cp-road-1"), 9, "cp-road-2");
    send("PLATFORM_PAY", payload);
    DNPayVC* pay = readyPayCentre();
    ASSERT_TRUE(pay);
    ASSERT_TRUE(ui->tap(pay->payBtn.get()));
    ASSERT_TRUE(pumpUntil([&] {
        ui->advance(0.1);
        return shellHeard(platform::kChannelSdkNotiRecharge).size() == 2;
    }));
    recharges = shellHeard(platform::kChannelSdkNotiRecharge);
    EXPECT_EQ(recharges[1]["error"], platform::kChannelSdkRechargeSuccess);
    EXPECT_EQ(recharges[1]["cpOrderId"], "cp-road-2");
    EXPECT_EQ(serverEvents("payment").size(), 1u);
}

} // namespace
