/*
 * Drives the account page's phone forms with taps and typed text against a canned server, then
 * checks the requests sent and the labels left on the page. Tests that need a page call open()
 * first. Whether the home reply marks a phone as bound decides which form showBangView() or a tap
 * on the phone row opens: page->bangView to bind, page->jieView to unbind. Replies are registered
 * before the tap that asks for them, and a success flips the page to the other state.
 */
#include "usercentre/pages/PagesTest.h"

#include "usercentre/core/base/DNSettings.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/uctest/ServerCodec.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/pages/account/DNSuBangView.h"
#include "usercentre/pages/account/DNSuUserVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

class PhoneForms : public pagestest::PagesTest {
protected:
    std::shared_ptr<DNSuUserVC> page;

    // The ASSERT lines return only from this helper, so a failure here does not stop the calling
    // test.
    void open(const json& reply) {
        server->reply(DNApi::kUserHome, reply);
        page = std::make_shared<DNSuUserVC>();
        ASSERT_TRUE(root->presentViewController(DNNavigationController::withRoot(page), false));
        ui->settle();
        waitRequestsTo(DNApi::kUserHome, 1);
        // The counted request only shows that the server was asked; a filled name label shows that
        // the reply has been applied, which the phone row depends on.
        waitUntil([&] { return !page->nameL->text().empty(); });
    }
    void typeInto(const std::shared_ptr<UITextField>& field, const std::string& text) {
        field->setText("");
        // type() names no field, so the tap has to give this one the focus first.
        ASSERT_TRUE(ui->tap(field.get()));
        ASSERT_TRUE(ui->type(text));
    }
    void tapButton(const std::shared_ptr<UIButton>& b) { ASSERT_TRUE(ui->tap(b.get())); }
};

TEST_F(PhoneForms, BindingChecksTheNumberLengthSendsTheCodeAndMasksTheNumberItSent) {
    open(accountReply());
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_phone_row")));
    auto form = page->bangView;
    ASSERT_TRUE(form);
    EXPECT_TRUE(ui->isVisible(form.get()));
    EXPECT_FALSE(page->jieView);

    // Only the length counts, before any request.
    for (const std::string bad : {"1380013800", "138001380001", ""}) {
        SCOPED_TRACE(bad);
        form->numF->setText(bad);
        // A code is filled in so that only the number can be refused; 10, 12 and 0 digits end in
        // the same toast.
        form->codeF->setText("1234");
        tapButton(form->commitBtn);
        EXPECT_TRUE(hasToast("请输入正确的手机号"));
        clearToasts();
    }
    form->numF->setText("13800138000");
    form->codeF->setText("");
    tapButton(form->commitBtn);
    EXPECT_TRUE(hasToast("请输入验证码"));
    EXPECT_EQ(requestsTo(DNApi::kBindTel), 0u);

    // The code goes to the number as typed; the button counts down.
    replyJSON(DNApi::kSmsCode, {{"a", 1}, {"b", "ok"}});
    // Three digits are enough here: the length rule belongs to the commit button, not to the code
    // button.
    typeInto(form->numF, "138");
    tapButton(form->codeBtn);
    waitRequestsTo(DNApi::kSmsCode, 1);
    waitUntil([&] { return hasToast("验证码已发送"); });
    const auto code = server->last(DNApi::kSmsCode);
    EXPECT_EQ(code.params["sj"], "138");
    // Binding names the number and leaves username empty; unbinding does the reverse and uses type
    // 7.
    EXPECT_EQ(code.params["username"], "");
    EXPECT_EQ(code.params["type"], "4");
    EXPECT_FALSE(form->codeBtn->isEnabled());
    EXPECT_EQ(form->codeBtn->currentTitle(), "剩余30秒");
    ui->advance(1);
    EXPECT_EQ(form->codeBtn->currentTitle(), "剩余29秒");
    ASSERT_TRUE(ui->writePNG(window.get(), artefact("user-centre-bind-phone.png")));

    // Closing does not stop the count; reopening shows it still running.
    form->doClose();
    ui->settle();
    EXPECT_FALSE(page->coverView->superview());
    EXPECT_EQ(form->numF->text(), "");
    // The count stood at 29 after the first second, so five more bring it to 24, on the same form
    // object as before closing.
    ui->advance(5);
    page->showBangView();
    EXPECT_EQ(form->codeBtn->currentTitle(), "剩余24秒");
    ui->advance(25);
    EXPECT_TRUE(form->codeBtn->isEnabled());
    EXPECT_EQ(form->codeBtn->currentTitle(), "重新获取");

    // A refusal keeps the form and its input.
    server->reply(DNApi::kBindTel, {{"a", 0}, {"b", "验证码错误"}});
    typeInto(form->numF, "13800138000");
    typeInto(form->codeF, "1234");
    tapButton(form->commitBtn);
    waitUntil([&] { return hasToast("验证码错误"); });
    EXPECT_EQ(form->numF->text(), "13800138000");
    EXPECT_TRUE(ui->isVisible(form.get()));
    const auto bind = server->last(DNApi::kBindTel);
    EXPECT_EQ(bind.params, (json{{"username", "player1"},
                                 {"tel", "13800138000"},
                                 {"newcode", "1234"},
                                 {"cpsId", "77"},
                                 {"appid", "1001"}}));

    // While the binding is on its way the button waits, and the number shown
    // afterwards is the one sent, not what the field holds by then.
    server->replyRaw(DNApi::kBindTel, [&] {
        uctest::CannedReply r;
        r.body = uctest::encodeReply(json{{"a", 1}}, DNSettings::wireKeyList());
        r.held = true;
        return r;
    }());
    // The refused attempt above has already been counted, so the check works from a difference.
    const auto sentBefore = requestsTo(DNApi::kBindTel);
    tapButton(form->commitBtn);
    EXPECT_TRUE(form->isPending());
    EXPECT_FALSE(form->commitBtn->isEnabled());
    // Called directly, this gets past the disabled button while both fields are still filled, so
    // only the pending state can stop a second request.
    form->doCommit();
    form->numF->setText("");
    waitUntil([&] { return requestsTo(DNApi::kBindTel) > sentBefore; });
    server->release();
    waitUntil([&] { return !form->isPending(); });
    EXPECT_EQ(requestsTo(DNApi::kBindTel), sentBefore + 1);
    EXPECT_TRUE(hasToast("绑定成功"));
    EXPECT_TRUE(page->isBang());
    EXPECT_EQ(text(page->mobileTitleL), "更换手机号");
    // 13800138000 keeps 138 and 8000 although the field was emptied before the reply.
    EXPECT_EQ(text(page->mobileL), "138****8000");
    EXPECT_FALSE(page->coverView->superview());
    EXPECT_EQ(form->codeF->text(), "");
}

TEST_F(PhoneForms, ThePhoneFieldStopsAtElevenDigitsAsTheyAreTyped) {
    open(accountReply());
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_phone_row")));
    auto form = page->bangView;
    ASSERT_TRUE(form);
    form->numF->setText("");
    ASSERT_TRUE(ui->tap(form->numF.get()));
    for (char digit : std::string("13800138000123"))
        ASSERT_TRUE(ui->type(std::string(1, digit)));
    EXPECT_EQ(form->numF->text(), "13800138000");
    ui->backspace();
    for (char digit : std::string("95"))
        ASSERT_TRUE(ui->type(std::string(1, digit)));
    // The backspace leaves ten digits, 9 becomes the eleventh and 5 is refused.
    EXPECT_EQ(form->numF->text(), "13800138009");
}

TEST_F(PhoneForms, MaskingNeverCutsAShortOrUnusualNumber) {
    // Three leading and four trailing characters stay, counted as characters and not as bytes.
    // Shorter texts show no tail: "12" stays whole before the stars, and six emoji keep three.
    EXPECT_EQ(DNSuBangView::maskedNumber("13812345678"), "138****5678");
    EXPECT_EQ(DNSuBangView::maskedNumber("abcdefghijk"), "abc****hijk");
    EXPECT_EQ(DNSuBangView::maskedNumber("12"), "12****");
    EXPECT_EQ(DNSuBangView::maskedNumber(""), "****");
    EXPECT_EQ(DNSuBangView::maskedNumber("😀😀😀😀😀😀"), "😀😀😀****");
    EXPECT_EQ(DNSuBangView::maskedNumber("１２３４５６７８９０１"), "１２３****８９０１");
}

TEST_F(PhoneForms, UnbindingAsksTheCodeForTheAccountAndClearsThePhoneRow) {
    open(accountReply({{"ismobile", "1"}, {"mobile", "139****0000"}}));
    EXPECT_EQ(text(page->mobileL), "139****0000");
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("user_phone_row")));
    auto form = page->jieView;
    ASSERT_TRUE(form);
    EXPECT_FALSE(page->bangView);

    tapButton(form->commitBtn);
    EXPECT_TRUE(hasToast("请输入验证码"));

    replyJSON(DNApi::kSmsCode, {{"a", 0}, {"b", "发送太频繁"}});
    tapButton(form->codeBtn);
    waitUntil([&] { return hasToast("发送太频繁"); });
    const auto code = server->last(DNApi::kSmsCode);
    EXPECT_EQ(code.params["sj"], "");
    EXPECT_EQ(code.params["username"], "player1");
    EXPECT_EQ(code.params["type"], "7");
    // A refused code request starts no countdown, so the user can ask again at once.
    EXPECT_TRUE(form->codeBtn->isEnabled());
    EXPECT_EQ(form->codeBtn->currentTitle(), "获取验证码");

    useUnreachableServer();
    typeInto(form->codeF, "5678");
    tapButton(form->commitBtn);
    waitUntil([&] { return hasToast("服务器错误"); });
    // A failed connection leaves the code in place and the button usable for another try.
    EXPECT_EQ(form->codeF->text(), "5678");
    EXPECT_TRUE(form->commitBtn->isEnabled());
}

TEST_F(PhoneForms, UnbindingSuccessShowsThePhoneAsUnbound) {
    open(accountReply({{"ismobile", "1"}, {"mobile", "139****0000"}}));
    page->showBangView();
    auto form = page->jieView;
    ASSERT_TRUE(form);
    server->reply(DNApi::kUnbindTel, {{"a", 1}, {"b", "ok"}});
    typeInto(form->codeF, "5678");
    tapButton(form->commitBtn);
    waitUntil([&] { return hasToast("解绑成功"); });
    // Unbinding sends no phone number, only the code and the account's own values.
    EXPECT_EQ(server->last(DNApi::kUnbindTel).params,
              (json{{"code", "5678"}, {"username", "player1"}, {"cpsId", "77"}, {"appid", "1001"}}));
    EXPECT_FALSE(page->isBang());
    EXPECT_EQ(text(page->mobileL), "去绑定");
    EXPECT_FALSE(page->coverView->superview());
    // Unbound now: the next tap opens the binding form.
    page->showBangView();
    EXPECT_TRUE(page->bangView);
}

} // namespace
