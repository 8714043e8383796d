/*
 * Runs the checks that decide from a plugin reply whether the player meets a blocking alert, first
 * through a whole channel login and later by handing the hooks argument arrays built here. The
 * fixture replaces the exit handler with a recorder, so tapping the alert's button shows up as a
 * status in a list while the test process lives on. The hooks act on a shared instance and one
 * current alert, so each round has to dismiss its alert before the next begins. The last test
 * covers the texts chosen for account error codes.
 */
#include "AdapterTest.h"

#include "usercentre/core/adapter/LoginDisablePrompt.h"

#include <gtest/gtest.h>

using namespace platform;
using adaptertest::AdapterTest;

namespace {

class PluginHooks : public AdapterTest {
protected:
    std::vector<int> exits;
    void SetUp() override {
        AdapterTest::SetUp();
        // The handler captures this fixture, so TearDown has to clear it before the object goes
        // away.
        LoginDisablePrompt::setExitHandler([this](int status) { exits.push_back(status); });
        // Answers success inside the call itself, so a channel login gets past the window without
        // any typing.
        DurnelSDK::windows().openLoginWindow = [](DurnelSDK::LoginSuccess s, DurnelSDK::WindowLoginFailed) {
            s("1", "player1", "sign", "1");
        };
    }
    void TearDown() override {
        LoginDisablePrompt::setExitHandler(nullptr);
        // An ASSERT that fails early leaves its alert up; it is taken down while the base
        // fixture's ui still exists.
        if (ui->currentAlert())
            ui->currentAlert()->dismissViewController(false);
        AdapterTest::TearDown();
    }
    auto& prompt() { return LoginDisablePrompt::sharedInstance(); }
    // Builds the argument array the hooks read: an empty object at index 0 and the reply, with its
    // error id and message, at index 1.
    static nlohmann::json answer(const nlohmann::json& id, const char* message = "账号已被封禁") {
        return {nlohmann::json::object(), {{"error", {{"id", id}, {"message", message}}}}};
    }
};

TEST_F(PluginHooks, ARefusedLoginShowsTheExitAlertAndItsButtonEndsTheApplication) {
    startChannel();
    sdk().settings().verifyErrorId = 30001;
    sdk().settings().verifyErrorMessage = "账号已被封禁";
    sdk().login();
    ui->settle();
    auto* alert = ui->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert->title(), "提示");
    EXPECT_EQ(alert->message(), "账号已被封禁");
    EXPECT_EQ(ui->alertActionTitles(), std::vector<std::string>{"确定"});
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("channel-exit-alert.png")));
    // Showing the alert must not end anything by itself; status 0 arrives with the tap below.
    EXPECT_TRUE(exits.empty());
    ASSERT_TRUE(ui->tapAlertAction("确定"));
    EXPECT_EQ(exits, std::vector<int>{0});
}

TEST_F(PluginHooks, OnlyTheRefusalIdOfEachHookShowsTheAlert) {
    struct Case {
        const char* name;
        // A member pointer lets one table drive both hooks.
        void (LoginDisablePrompt::*hook)(const nlohmann::json&);
        nlohmann::json args;
        bool shown;
    };
    // Login refuses on 30001, as a number or as a string, and the order hook on 1000. Each id is
    // also given to the other hook, where it must stay silent, as must replies with no error or an
    // unusable id.
    const Case cases[] = {
        {"login 30001", &LoginDisablePrompt::checkLoginResult, answer(30001), true},
        {"login \"30001\"", &LoginDisablePrompt::checkLoginResult, answer("30001"), true},
        {"login 30002", &LoginDisablePrompt::checkLoginResult, answer(30002), false},
        {"login 1000", &LoginDisablePrompt::checkLoginResult, answer(1000), false},
        {"login without error",
         &LoginDisablePrompt::checkLoginResult,
         {nlohmann::json::object(), {{"data", 1}}},
         false},
        {"login short array", &LoginDisablePrompt::checkLoginResult, {nlohmann::json::object()}, false},
        {"login id not a number", &LoginDisablePrompt::checkLoginResult, answer(nlohmann::json::array()),
         false},
        {"order 1000", &LoginDisablePrompt::quickGetOrderResult, answer(1000), true},
        {"order 30001", &LoginDisablePrompt::quickGetOrderResult, answer(30001), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        (prompt().*c.hook)(c.args);
        ui->settle();
        auto* alert = ui->currentAlert();
        EXPECT_EQ(alert != nullptr, c.shown);
        if (alert) {
            EXPECT_EQ(alert->message(), "账号已被封禁");
            // Without this, the alert of "login 30001" would still be current when "login 30002"
            // expects none.
            alert->dismissViewController(false);
            ui->settle();
        }
    }
    EXPECT_TRUE(exits.empty());
}

TEST_F(PluginHooks, ARoleMadeAtOrAfterTheStopCreateTimeCannotPlay) {
    struct Case {
        nlohmann::json roleCreated;
        nlohmann::json stopAt;
        bool shown;
    };
    // Equal times count as too late, and the stop time may be a string or a number. A stop time of
    // "0" means no limit: 1700000500 is later than 0, yet no alert comes.
    const Case cases[] = {
        {"1700000500", "1700000000", true}, {"1699999999", "1700000000", false},
        {"1700000000", 1700000000, true},   {"1700000500", "0", false},
        {"0", "1700000000", false},         {"abc", "1700000000", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.roleCreated.dump() + " vs " + c.stopAt.dump());
        // The stop time sits in the reply at index 1, the role's own creation time at index 2.
        prompt().comfirmAbleCreatRoleWithResult(
            {nlohmann::json::object(), {{"data", {{"created_at", c.stopAt}}}}, c.roleCreated});
        ui->settle();
        auto* alert = ui->currentAlert();
        EXPECT_EQ(alert != nullptr, c.shown);
        if (alert) {
            EXPECT_EQ(alert->message(), LoginDisablePrompt::kStopCreateNotice);
            alert->dismissViewController(false);
            ui->settle();
        }
    }
    // Through the channel SDK: its login answer set the stop-create time.
    sdk().settings().stopCreateAt = 1700000000;
    startChannel();
    sdk().login();
    ChannelSdkGameRoleInfo role;
    role.serverId = "s1";
    role.serverName = "一区";
    role.gameRoleID = "r1";
    role.gameRoleName = "Hero";
    role.gameUserLevel = "1";
    // 500 seconds after the stop time set above, so reporting this role has to raise the notice.
    role.creatTime = "1700000500";
    server->reply(DNApi::kSetRole, {{"code", 1}});
    sdk().updateRoleInfoWith(role, true);
    ui->settle();
    ASSERT_TRUE(ui->currentAlert());
    EXPECT_EQ(ui->currentAlert()->message(), LoginDisablePrompt::kStopCreateNotice);
}

// Known codes have fixed texts that win over the server's message, whether the code is a number
// (-1104) or a string ("-1"). An unknown code such as 5 falls back to the message, and a value
// that is no object gives an empty text.
TEST(AlertToolText, AccountErrorCodes) {
    EXPECT_EQ(AlertTool::showAlertStringWihtCode({{"code", -1104}, {"message", "m"}}), "您已成功参与该活动");
    EXPECT_EQ(AlertTool::showAlertStringWihtCode({{"code", "-1"}, {"message", "m"}}), "密码错误");
    EXPECT_EQ(AlertTool::showAlertStringWihtCode({{"code", 5}, {"message", "服务器说明"}}), "服务器说明");
    EXPECT_EQ(AlertTool::showAlertStringWihtCode(nlohmann::json::array()), "");
}

} // namespace
