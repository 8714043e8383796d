/*
 * Drives the login window and its forms the way a player does: it fills fields, ticks agreements
 * and taps buttons, then looks at the messages shown, the requests the canned server received and
 * the account state that was stored. Server replies are waited for, while countdowns, fading
 * toasts and delayed closings are moved on by advancing the driver's clock. Many steps build on
 * the one before, since text, ticks and toasts stay until something changes them.
 */
#include "LoginTest.h"

#include "platform/foundation/Utf8.h"

#include "usercentre/core/login/DNRealNameForms.h"
#include "usercentre/core/ui/DNSuWebVC.h"

using namespace platform;

namespace {

class LoginForms : public logintest::LoginTest {};

TEST_F(LoginForms, PaneInputRulesShowTheFirstProblemAndSendNothing) {
    // Where a row breaks several rules, its message shows which check comes first. The password
    // pane looks at the name, then the password, then the tick; the registration pane asks for the
    // tick before it measures the password.
    struct Case {
        const char* tab;
        const char* prefix;
        const char* first;
        const char* second;
        bool tick;
        const char* message;
        // Put in whole instead of typed (typing stops at the field's limit).
        bool whole = false;
    } cases[] = {
        {"手机登录", "dn_phone", "13800138000", "1234", false, "请确认用户协议"},
        {"手机登录", "dn_phone", "1380013800", "1234", true, "请检查手机号"},
        {"手机登录", "dn_phone", "138001380001", "1234", true, "请检查手机号", true},
        {"手机登录", "dn_phone", "13800138000", "", true, "输入验证码"},
        {"账号登录", "dn_pwd", "abcde", "", false, "用户名不少于6位"},
        {"账号登录", "dn_pwd", "abcdef", "", false, "请输入密码"},
        {"账号登录", "dn_pwd", "abcdef", "1", false, "请确认用户协议"},
        {"一键注册", "dn_random", "abcdef", "12345", false, "请确认用户协议"},
        {"一键注册", "dn_random", "abcde", "123456", true, "用户名不少于6位"},
        {"一键注册", "dn_random", "abcdef", "12345", true, "密码不能少于6位"},
    };
    open();
    // Requests made by opening the window must be over before they are counted, or a late one
    // would look like a pane's.
    waitQuiet();
    const auto before = server->count();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string p = c.prefix;
        tab(c.tab);
        // The phone pane has its own field names; the other two share the _name and _password
        // endings.
        const std::string firstId = p == "dn_phone" ? "dn_phone_number" : p + "_name";
        const std::string secondId = p == "dn_phone" ? "dn_phone_code" : p + "_password";
        if (c.whole)
            field(firstId)->setText(c.first);
        else
            fill(firstId, c.first);
        if (*c.second)
            fill(secondId, c.second);
        else
            field(secondId)->setText("");
        // The tap toggles, and each pane keeps its tick from row to row, so it is made only when
        // the state differs.
        if (button(p + "_agree")->isSelected() != c.tick)
            tapId(p + "_agree");
        const std::string action = p == "dn_random" ? "dn_random_register" : p + "_login";
        tapId(action);
        EXPECT_TRUE(shows(c.message));
        // The toast has to fade first: two neighbouring rows expect the same text, and the old one
        // would satisfy the second.
        ui->advance(3);
    }
    // A password of one character and a Chinese and emoji name pass the
    // account pane's own checks (the server judges them).
    tab("账号登录");
    // Five code points but six UTF-16 units. It passes the minimum of six that stops "abcde", so
    // the check does not count code points.
    fill("dn_pwd_name", "玩家😀ab");
    fill("dn_pwd_password", "1");
    if (!button("dn_pwd_agree")->isSelected())
        tapId("dn_pwd_agree");
    tapId("dn_pwd_login");
    waitUntil([&] { return requestsTo("login/dologin") == 1; });
    // One request more than before the table: this login sent it, and none of the ten rows did.
    EXPECT_EQ(server->count(), before + 1);
}

// Key by key, as a keyboard types.
void typeKeys(platform::UITestDriver& ui, const std::u32string& keys) {
    // A failed ASSERT leaves this helper, not the test that called it.
    for (char32_t c : keys)
        ASSERT_TRUE(ui.type(utf8::fromCodePoints(std::u32string(1, c))));
}

TEST_F(LoginForms, PhoneFieldsTakeNoMoreThanElevenDigitsAsTheyAreTyped) {
    open();
    tab("手机登录");
    // typeKeys names no field, so the keys go where this empty fill has left the focus.
    fill("dn_phone_number", "");
    typeKeys(*ui, U"13800138000123");
    // Fourteen keys were typed; the last three, 123, are dropped.
    EXPECT_EQ(field("dn_phone_number")->text(), "13800138000");
    tab("账号登录");
    tapId("dn_pwd_forget");
    ASSERT_TRUE(shows("找回密码"));
    fill("dn_forget_phone", "");
    typeKeys(*ui, U"13800138000123");
    EXPECT_EQ(field("dn_forget_phone")->text(), "13800138000");
}

TEST_F(LoginForms, SmsCodeCountsDownThirtySecondsAndAFailureReenablesIt) {
    replyJSON("Sdkhome/yzm", {{"a", 1}});
    open();
    auto* send = button("dn_phone_send");
    // The phone number is still empty, so the tap ends in a message and no request.
    tapId("dn_phone_send");
    EXPECT_TRUE(shows("请检查手机号"));
    EXPECT_EQ(requestsTo("Sdkhome/yzm"), 0u);
    ui->advance(3);
    fill("dn_phone_number", "13800138000");
    tapId("dn_phone_send");
    // The countdown starts once the server has accepted; its title is the sign that the answer
    // came.
    waitUntil([&] { return send->currentTitle() == "剩余30秒"; });
    const auto sent = server->last("Sdkhome/yzm").params;
    EXPECT_EQ(sent["sj"], "13800138000");
    EXPECT_EQ(sent["type"], "8");
    EXPECT_TRUE(shows("验证码已发送"));
    EXPECT_FALSE(send->isEnabled());
    // 30 - 29 leaves one second, and the button stays disabled until that has passed too.
    ui->advance(29);
    EXPECT_EQ(send->currentTitle(), "剩余1秒");
    EXPECT_FALSE(send->isEnabled());
    ui->advance(1);
    EXPECT_EQ(send->currentTitle(), "重新获取");
    EXPECT_TRUE(send->isEnabled());

    replyJSON("Sdkhome/yzm", {{"a", 0}, {"b", "发送太频繁"}});
    tapId("dn_phone_send");
    waitUntil([&] { return shows("发送太频繁"); });
    // A refused request starts no countdown: the button is usable at once and has its first title
    // again, not the one for a repeat.
    EXPECT_EQ(send->currentTitle(), "获取验证码");
    EXPECT_TRUE(send->isEnabled());
    ui->advance(3); // the toast fades

    // Phone login with the code.
    fill("dn_phone_code", "246810");
    tapId("dn_phone_agree");
    tapId("dn_phone_login");
    waitUntil([&] { return vc->loginData != nullptr; });
    const auto login = server->last("Login/telregister").params;
    EXPECT_EQ(login["z"], "13800138000");
    EXPECT_EQ(login["i"], "246810");
    EXPECT_EQ(share().loginToken(), "tk-new");
}

TEST_F(LoginForms, AgreementLinksOpenTheirPages) {
    open();
    tapId("dn_phone_agreement");
    ui->settle();
    auto* nav = vc->navigationController();
    ASSERT_NE(nav, nullptr);
    // The page is pushed on the window's own navigation controller, so the top of the stack is the
    // page just opened.
    auto page = std::dynamic_pointer_cast<DNSuWebVC>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, "用户协议");
    EXPECT_EQ(page->url, server->apiBase() + "Agreement/xieyi");
    // The second link lies on the pane beneath, so the first page has to go before it can be
    // tapped.
    nav->popViewController(false);
    ui->settle();
    tapId("dn_phone_privacy");
    page = std::dynamic_pointer_cast<DNSuWebVC>(nav->viewControllers().back());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->name, "隐私协议");
    EXPECT_EQ(page->url, server->apiBase() + "User/yinsi");
}

TEST_F(LoginForms, ChooserAddsSubAccountsAndARefusedEntryReturnsToThePanes) {
    // A reply without a list leaves the chooser empty and shows the server's msg.
    server->reply("loginxiao/xiaohao", {{"msg", "暂无小号"}});
    server->reply("loginxiao/addxiaohao", {{"code", 1},
                                           {"data",
                                            {{{"id", 9},
                                              {"nickname", "八个字的小号名称"},
                                              {"username", "sub_9"},
                                              {"sign", "s9"},
                                              {"login_time", "1"},
                                              {"lasttime", "0"}}}}});
    replyJSON("Index/adddllog", {{"a", 0}, {"b", "该小号已被封禁"}});
    open();
    passwordLogin();
    waitUntil([&] { return vc->loginData != nullptr; });
    // The notice comes up a moment after the login has succeeded, and the chooser appears once it
    // is closed.
    ui->advance(1.0);
    waitUntil([&] { return shows("我知道了"); });
    tapId("dn_notice_close");
    waitUntil([&] { return shows("暂无小号"); });
    EXPECT_EQ(vc->subNameView()->dataSource.size(), 0u);

    // An empty name and one of nine characters, set directly because typing would stop at eight.
    // The check behind the confirm button has to catch both.
    for (const char* name : {"", "九个字的小号名称啊"}) {
        SCOPED_TRACE(name);
        tapId("dn_sub_add");
        ASSERT_NE(ui->currentAlert(), nullptr);
        EXPECT_EQ(ui->currentAlert()->title(), "添加新小号");
        ui->currentAlert()->textFields().front()->setText(name);
        ASSERT_TRUE(ui->tapAlertAction("确认"));
        EXPECT_TRUE(shows("请输入有效字符"));
        ui->advance(3);
    }
    EXPECT_EQ(requestsTo("loginxiao/addxiaohao"), 0u);
    // Typed, the name stops at its eighth character.
    tapId("dn_sub_add");
    ASSERT_TRUE(ui->tap(ui->currentAlert()->textFields().front().get()));
    typeKeys(*ui, U"九个字的小号名称啊");
    EXPECT_EQ(ui->currentAlert()->textFields().front()->text(), "九个字的小号名称");
    ASSERT_TRUE(ui->tapAlertAction("取消"));
    ui->settle();
    tapId("dn_sub_add");
    ui->currentAlert()->textFields().front()->setText("八个字的小号名称");
    ASSERT_TRUE(ui->tapAlertAction("确认"));
    waitUntil([&] { return shows("八个字的小号名称"); });
    const auto added = server->last("loginxiao/addxiaohao").params;
    EXPECT_EQ(added["x"], "八个字的小号名称");
    EXPECT_EQ(added["z"], "player01");
    EXPECT_EQ(added["t"], "ios");

    // Tapping the row asks the server to enter with that sub-account. The canned answer has a = 0,
    // so its text b becomes an alert and no success is reported.
    ASSERT_TRUE(ui->tapText("八个字的小号名称"));
    waitUntil([&] { return ui->currentAlert() != nullptr; });
    EXPECT_EQ(ui->currentAlert()->title(), "提示");
    EXPECT_EQ(ui->currentAlert()->message(), "该小号已被封禁");
    EXPECT_TRUE(successes.empty());
    ASSERT_TRUE(ui->tapAlertAction("确定"));
    ui->settle();
    // Back at the panes, with an empty list.
    EXPECT_EQ(vc->subNameView()->superview(), nullptr);
    EXPECT_TRUE(vc->subNameView()->dataSource.empty());
    EXPECT_TRUE(ui->isVisible(byId("dn_pwd_login")));
    EXPECT_TRUE(button("dn_pwd_login")->isEnabled());
    EXPECT_TRUE(successes.empty());
    // The window stays open after the refusal, so the player can sign in again.
    EXPECT_NE(DNLoginVC::current(), nullptr);
}

TEST_F(LoginForms, UnreachableEntryRequestShowsServerError) {
    open();
    passwordLogin();
    throughNoticeToChooser();
    // A reply does arrive here, but with status 500 and an empty object; the player reads a
    // general server error.
    server->replyRaw("Index/adddllog", uctest::CannedReply{500, "{}", "application/json"});
    ASSERT_TRUE(ui->tapText("小号一"));
    waitUntil([&] { return shows("服务器错误"); });
    EXPECT_TRUE(successes.empty());
    EXPECT_NE(DNLoginVC::current(), nullptr);
    // The row is not left grey as if it were still being entered.
    auto table = vc->subNameView()->tableView.lock();
    ASSERT_TRUE(table);
    EXPECT_FALSE(table->indexPathForSelectedRow());
}

TEST_F(LoginForms, PasswordResetFromThePaneChecksInputAndForgetsStoredCredentials) {
    // Old credentials are stored first to see exactly when a reset drops them.
    share().setLoginToken(std::string("tk-old"));
    share().setPassWord(std::string("pw-old"));
    open();
    tab("账号登录");
    tapId("dn_pwd_forget");
    ASSERT_TRUE(shows("找回密码"));
    struct Case {
        const char *phone, *pwd, *code, *message;
    } cases[] = {
        {"1380013800", "12345", "", "请输入正确的手机号"},
        {"13800138000", "12345", "1234", "密码不少于6位"},
        {"13800138000", "123456", "", "请输入验证码"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        fill("dn_forget_phone", c.phone);
        fill("dn_forget_pwd", c.pwd);
        // Set directly so that an empty value also clears what an earlier row left.
        field("dn_forget_code")->setText(c.code);
        tapId("dn_forget_commit");
        EXPECT_TRUE(shows(c.message));
        ui->advance(3);
    }
    EXPECT_EQ(requestsTo("Sdkhome/forgetpassword"), 0u);

    server->reply("Sdkhome/forgetpassword", {{"a", 0}, {"b", "验证码错误"}});
    fill("dn_forget_code", "1111");
    tapId("dn_forget_commit");
    waitUntil([&] { return shows("验证码错误"); });
    // A refused reset changes nothing: the stored token and the code just typed are both kept.
    EXPECT_EQ(share().loginToken(), "tk-old");
    EXPECT_EQ(field("dn_forget_code")->text(), "1111");
    ui->advance(3);

    server->reply("Sdkhome/forgetpassword", {{"a", 1}, {"b", "修改成功"}});
    // Nothing is typed again. The phone and password come from the last row of the table and the
    // code from the refused try, as the exact comparison below shows.
    tapId("dn_forget_commit");
    waitUntil([&] { return shows("修改成功"); });
    const auto sent = server->last("Sdkhome/forgetpassword").params;
    EXPECT_EQ(sent, (nlohmann::json{{"phone", "13800138000"}, {"yzm", "1111"}, {"password", "123456"}}));
    EXPECT_FALSE(share().loginToken()) << "a reset ends automatic login with the old session";
    EXPECT_FALSE(share().passWord()) << "and with the old password";
    EXPECT_TRUE(ui->isVisible(byId("dn_forget_commit")));
    // The form stays up for half a second so the success text can be read, then closes by itself.
    ui->advance(0.5);
    EXPECT_FALSE(ui->isVisible(byId("dn_forget_commit")));
    // The window's own views are untouched; the form comes back empty.
    EXPECT_TRUE(ui->isVisible(byId("dn_pwd_login")));
    tapId("dn_pwd_forget");
    EXPECT_EQ(field("dn_forget_phone")->text(), "");
}

TEST_F(LoginForms, StandAloneRealNameFormRunsItsContinuationOnce) {
    server->reply("login/idcheck", {{"z", 1}, {"nrz", "1"}, {"frz", 0}, {"lmit", "120"}});
    // The form shares this object with its caller and writes the server's answer into it, so the
    // checks below read the result here.
    auto data = std::make_shared<LoginResult>();
    data->isMustRZ = true;
    data->rzStatus = "0";
    int continued = 0;
    auto form = DNSuRzView::ViewFromXib();
    form->setLoginData(data);
    form->rzBlock = [&] { ++continued; };
    root->view()->addSubview(form);
    ui->settle();
    // Without a cover the form offers no way to close it.
    EXPECT_FALSE(ui->isVisible(byId("dn_surz_close")));
    fill("dn_rz_name", "李四");
    fill("dn_rz_code", "110101199003071234");
    tapId("dn_surz_commit");
    waitUntil([&] { return continued > 0; });
    // Waiting until all is quiet gives a second continuation time to show itself before the count
    // is checked.
    waitQuiet();
    EXPECT_EQ(continued, 1);
    EXPECT_EQ(data->rzStatus, "1");
    EXPECT_FALSE(data->isMustRZ);
    EXPECT_EQ(data->lmitTime, "120");
    EXPECT_EQ(share().isRz(), "1");
    EXPECT_EQ(form->superview(), nullptr);

    // On a cover, closing takes the cover and does not continue.
    auto cover = std::make_shared<UIView>(root->view()->bounds());
    auto other = DNSuRzView::ViewFromXib();
    // Set before the form joins the view tree; it goes with the close button used below.
    other->isShowCover = true;
    other->rzBlock = [&] { ++continued; };
    cover->addSubview(other);
    root->view()->addSubview(cover);
    ui->settle();
    tapId("dn_surz_close");
    EXPECT_EQ(cover->superview(), nullptr);
    // This form's block raises the same counter, so a count still at 1 means that closing did not
    // run it.
    EXPECT_EQ(continued, 1);
}

} // namespace
