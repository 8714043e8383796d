/*
 * Fixture for driving the login window in tests: it gives the server its canned answers, opens the
 * window and acts on it by accessibility id or visible text. SetUp registers the replies before a
 * test calls open(), whose two blocks append to successes and failures, and tests wait on those
 * vectors or on vc->loginData. The sign-in helpers are meant to run in order: passwordLogin,
 * throughNoticeToChooser, chooseFirstSubAccount. TearDown closes a window the test left open, so
 * that it does not reach into the next test.
 */
#pragma once
// The login window over a stand-in game, driven through the view layer's
// test facade against the loopback user-centre server.
#include "ScreenTest.h"

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UITextField.h"
#include "usercentre/core/login/DNLoginVC.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/ui/DNCategories.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace logintest {

// Members stand in the order of the success block's arguments, because open() fills the struct by
// position.
struct Success {
    std::string loginTime, userName, sign, rzStatus;
};

class LoginTest : public uitest::ScreenTest {
protected:
    std::vector<Success> successes;
    // Message first, then code, both as text: a refused login gives {"密码错误", "0"}.
    std::vector<std::pair<std::string, std::string>> failures;
    std::shared_ptr<DNLoginVC> vc;

    // A password login's reply carries the account's password and no token;
    // phone and automatic logins answer with a token.
    nlohmann::json loginReply = {{"z", 1},
                                 {"b", "player01"},
                                 {"c", "pw-from-server"},
                                 {"d", "acct-sign"},
                                 {"e", "1700000000"},
                                 {"sid", "sid-1"},
                                 {"rz", 0},
                                 {"isck", "1"},
                                 {"nrz", "2"},
                                 {"frz", 0},
                                 {"url", "http://127.0.0.1/box"}};
    // Built from loginReply, so it must stay declared after it. It is a copy: a test that changes
    // loginReply later does not change this one.
    nlohmann::json tokenReply = [this] {
        auto r = loginReply;
        r["tk"] = "tk-new";
        return r;
    }();
    // The two rows differ in every field, so a result taken from the wrong row shows up in the
    // success block.
    nlohmann::json subAccounts = {{"data",
                                   {{{"id", 7},
                                     {"nickname", "小号一"},
                                     {"username", "sub_7"},
                                     {"sign", "sign-7"},
                                     {"login_time", "1700000123"},
                                     {"lasttime", "1"}},
                                    {{"id", 8},
                                     {"nickname", "小号二"},
                                     {"username", "sub_8"},
                                     {"sign", "sign-8"},
                                     {"login_time", "1700000456"},
                                     {"lasttime", "0"}}}},
                                  {"headimage", ""}};

    void SetUp() override {
        uitest::ScreenTest::SetUp();
        platform::UIPhotoAlbum::reset();
        // Keeps pictures inside the test's own home folder unless a test names another one.
        platform::UIPhotoAlbum::setDirectory(home.path() / "Pictures");
        // A stand-in game frame under the login window.
        auto game = std::make_shared<platform::UIImageView>(root->view()->bounds());
        game->setImage(DNColor::gradientColorImageFromColors(
            {HexExtention::colorWithHexString("#87CEEB"), HexExtention::colorWithHexString("#2E8B57")}, 0,
            root->view()->bounds().size));
        root->view()->addSubview(game);
        server->reply("login/dologin", loginReply);
        server->reply("Login/telregister", tokenReply);
        server->reply("Login/auto_login", tokenReply);
        server->reply(
            "Sdkmsg/getmsg",
            {{"code", 1}, {"data", {{"id", "n1"}, {"status", "0"}, {"content", "开服公告：欢迎"}}}});
        server->reply("loginxiao/xiaohao", subAccounts);
        server->reply("login/oneRegister", {{"z", 1}, {"b", "dn12345678"}});
        replyJSON("Index/adddllog", {{"a", 1}, {"b", "ok"}});
        ui->settle();
    }

    void TearDown() override {
        // Goes through current() and not vc, so a window whose vc the test has already reset is
        // closed too.
        if (auto open = DNLoginVC::current()) {
            open->keyWindow->setHidden(true);
            open->keyWindow.reset();
        }
        vc.reset();
        platform::UIPhotoAlbum::reset();
        uitest::ScreenTest::TearDown();
    }

    // Both blocks capture the fixture, and neither vector is emptied here: a test that opens the
    // window several times and waits on them must clear them itself.
    void open() {
        vc = DNLoginVC::loadAlterLoginVCResultSuccess(
            [this](const std::string& t, const std::string& u, const std::string& s, const std::string& r) {
                successes.push_back({t, u, s, r});
            },
            [this](const std::string& message, const std::string& code) {
                failures.emplace_back(message, code);
            });
        ui->settle();
    }

    platform::UIView* byId(const std::string& id) const { return ui->findByAccessibilityId(id); }
    // Null both when the id is not found and when the view is of another class; callers that
    // dereference it rely on the pane being there.
    platform::UITextField* field(const std::string& id) const {
        return dynamic_cast<platform::UITextField*>(byId(id));
    }
    platform::UIButton* button(const std::string& id) const {
        return dynamic_cast<platform::UIButton*>(byId(id));
    }

    // Taps the field as a person would and types into it.
    void fill(const std::string& id, const std::string& text) {
        auto* f = field(id);
        ASSERT_NE(f, nullptr) << id;
        // Emptied first because the field may already hold a stored name or the text of an earlier
        // attempt.
        f->setText("");
        ASSERT_TRUE(ui->tap(f)) << id;
        ASSERT_TRUE(ui->type(text)) << id;
    }
    // A failed ASSERT in these helpers leaves only the helper; the test that called it runs on.
    void tapId(const std::string& id) { ASSERT_TRUE(ui->tap(byId(id))) << id; }
    void tab(const std::string& title) { ASSERT_TRUE(ui->tapText(title)) << title; }

    std::size_t requestsTo(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    bool shows(const std::string& text) const { return ui->findByText(text) != nullptr; }

    // Password login from the account pane, up to the answer.
    void passwordLogin(const std::string& name = "player01", const std::string& pwd = "secret1") {
        tab("账号登录");
        fill("dn_pwd_name", name);
        fill("dn_pwd_password", pwd);
        // Tapped only when unticked, since a second attempt in the same window can find the box
        // already ticked.
        if (!button("dn_pwd_agree")->isSelected())
            tapId("dn_pwd_agree");
        tapId("dn_pwd_login");
    }
    // From a successful sign-in answer to the chooser's list.
    void throughNoticeToChooser() {
        // The data must be there before the clock moves, because the one-second delay before the
        // notice runs from the answer. After that either the notice or, when none is due, the
        // chooser itself appears.
        waitUntil([&] { return vc->loginData != nullptr; });
        ui->advance(1.0);
        waitUntil([&] { return shows("我知道了") || shows("小号一"); });
        if (shows("我知道了"))
            tapId("dn_notice_close");
        waitUntil([&] { return shows("小号一"); });
    }
    void chooseFirstSubAccount() {
        ASSERT_TRUE(ui->tapText("小号一"));
        // An alert ends the wait too. A success left from an earlier opening would end it at once,
        // so clear successes before reopening.
        waitUntil([&] { return !successes.empty() || ui->currentAlert() != nullptr; });
        ui->advance(0.5);
        ui->settle();
    }
};

} // namespace logintest
