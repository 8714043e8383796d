/*
 * Builds the bind and unbind phone forms and runs their requests. build() lays out the shared
 * controls, whose taps reach the subclass through codeTapped() and commitTapped(). A code request
 * goes through requestCode(), where success starts the button's countdown and failure resets it. A
 * commit checks the input, sets pending_ and waits for the reply. Success calls backBlock and then
 * closes the form, while a refusal or a failed request leaves it open with a toast.
 */
#include "usercentre/pages/account/DNSuBangView.h"

#include "platform/foundation/Utf8.h"
#include "platform/uikit/UILabel.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/login/DNLoginKit.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <cstdio>

using namespace platform;

namespace {

constexpr int kCodeSeconds = 30;

UIColor theme() {
    return HexExtention::colorWithHexString("#4988FD");
}

} // namespace

// ---- DNSuPhoneForm ----

DNSuPhoneForm::DNSuPhoneForm(const std::string& title)
    : UIView(CGRect(0, 0, kWidth, kHeight)), title_(title) {}

std::shared_ptr<UITextField> DNSuPhoneForm::makeField(const std::string& placeholder, const std::string& id,
                                                      double y, double width) {
    auto field = std::make_shared<UITextField>(CGRect(20, y, width, 40));
    field->setPlaceholder(placeholder);
    field->setBorderStyle(UITextBorderStyle::RoundedRect);
    field->setFont(UIFont::systemFont(15));
    field->setAccessibilityIdentifier(id);
    // shared_from_this() needs an owning shared_ptr, so fields cannot be made in a constructor.
    // The cast crosses from the view base to the delegate base of the same object.
    field->setDelegate(std::dynamic_pointer_cast<UITextFieldDelegate>(shared_from_this()));
    addSubview(field);
    return field;
}

void DNSuPhoneForm::build(bool withNumber) {
    setBackgroundColor(UIColor::whiteColor());
    setCornerRadius(10);
    auto title = std::make_shared<UILabel>(CGRect(0, 15, kWidth, 24));
    title->setText(title_);
    title->setFont(UIFont::boldSystemFont(17));
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(title);

    auto close = std::make_shared<UIButton>(CGRect(kWidth - 40, 10, 30, 30));
    close->setTitle("×");
    close->setTitleFont(UIFont::systemFont(24));
    close->setTitleColor(HexExtention::colorWithHexString("#999999"));
    close->setAccessibilityIdentifier("phone_form_close");
    close->setTakesEscape(true);
    close->addTarget(UIControlEventTouchUpInside,
                     guarded(this, [](DNSuPhoneForm& self, UIControl&) { self.doClose(); }));
    addSubview(close);

    // With a number row the code row starts at 110, which leaves 60 to 100 free for the field that
    // DNSuBangView::create() adds. Without one it moves up to 70.
    const double codeY = withNumber ? 110 : 70;
    codeF = makeField("请输入验证码", "phone_form_code", codeY, 150);
    codeF->setKeyboardType(UIKeyboardType::NumberPad);
    codeBtn = std::make_shared<DNCountDownButton>(CGRect(180, codeY, 100, 40));
    codeBtn->setTitle(DNCountDownButton::kInitialTitle);
    codeBtn->setTitleFont(UIFont::systemFont(14));
    codeBtn->setTitleColor(theme());
    codeBtn->setTitleColor(HexExtention::colorWithHexString("#999999"), UIControlStateDisabled);
    codeBtn->setBorder(1, theme());
    codeBtn->setCornerRadius(5);
    codeBtn->setAccessibilityIdentifier("phone_form_send");
    codeBtn->addTarget(UIControlEventTouchUpInside,
                       guarded(this, [](DNSuPhoneForm& self, UIControl&) { self.codeTapped(); }));
    addSubview(codeBtn);

    // The button covers 185 to 229 of the 250-high form (250 - 65 = 185, plus 44). The radius of
    // 22 is half its height, which makes the ends round.
    commitBtn = std::make_shared<UIButton>(CGRect(20, kHeight - 65, kWidth - 40, 44));
    commitBtn->setTitle("确定");
    commitBtn->setTitleColor(UIColor::whiteColor());
    commitBtn->setBackgroundColor(theme());
    commitBtn->setCornerRadius(22);
    commitBtn->setAccessibilityIdentifier("phone_form_commit");
    commitBtn->addTarget(UIControlEventTouchUpInside,
                         guarded(this, [](DNSuPhoneForm& self, UIControl&) { self.commitTapped(); }));
    addSubview(commitBtn);
}

void DNSuPhoneForm::toast(const std::optional<std::string>& message) {
    HVNMessage::showMessage(message, this);
}

// The flag and the button's look change together. Both doCommit() methods test the flag itself, so
// a commit that does not come from the button is held back too.
void DNSuPhoneForm::setPending(bool pending) {
    pending_ = pending;
    if (commitBtn) {
        commitBtn->setEnabled(!pending);
        commitBtn->setAlpha(pending ? 0.5 : 1);
    }
}

// Binding passes the typed number with an empty name, unbinding an empty number with the account's
// name. The countdown starts only on success, so a failed request does not make the player wait.
void DNSuPhoneForm::requestCode(const std::optional<std::string>& number,
                                const std::optional<std::string>& name, const std::string& type) {
    DNLoginAPI::getSdkCodeWithNumber(number, name, type,
                                     guarded(this,
                                             [](DNSuPhoneForm& self, const DNBaseResponse& response) {
                                                 self.toast(DNText(response.mesage));
                                                 self.codeBtn->startCountDown(kCodeSeconds);
                                             }),
                                     guarded(this, [](DNSuPhoneForm& self, const DNString& message) {
                                         self.toast(message);
                                         self.codeBtn->resetToInitial();
                                     }));
}

// Editing ends while the form is still on the page. A request under way is not cancelled: pending_
// stays set until its reply, so a form shown again before then still refuses a commit.
void DNSuPhoneForm::doClose() {
    if (codeF)
        codeF->setText("");
    endEditing(true);
    // Keep the cover alive while this form leaves it.
    std::shared_ptr<UIView> cover = superview() ? superview()->shared_from_this() : nullptr;
    if (cover)
        cover->removeFromSuperview();
    // Removing the cover leaves the form its child, so the form has to be detached separately.
    removeFromSuperview();
}

bool DNSuPhoneForm::textFieldShouldReturn(UITextField& field) {
    field.resignFirstResponder();
    // The code is the last field: Return there confirms, as the button does.
    if (codeF.get() == &field && commitBtn)
        commitBtn->tap();
    return true;
}

// ---- DNSuBangView ----

DNSuBangView::DNSuBangView() : DNSuPhoneForm("绑定手机") {}

// The object must be owned by a shared_ptr before build() and makeField() run. numF is still null
// during build(), and doClose() allows for that.
std::shared_ptr<DNSuBangView> DNSuBangView::create() {
    auto view = std::make_shared<DNSuBangView>();
    view->build(true);
    view->numF = view->makeField("请输入手机号", "phone_form_number", 60, DNSuPhoneForm::kWidth - 40);
    view->numF->setKeyboardType(UIKeyboardType::NumberPad);
    view->numF->setMaxLength(DNLoginLook::kPhoneLength);
    return view;
}

// Works on code points, so a multi-byte character is not cut in half. "12345678901" gives the head
// "123" and the tail "8901", so "123****8901". Up to seven characters leave no tail, and the size
// test is needed because substr(7) throws on a shorter string. Text that does not decode gives the
// asterisks alone.
std::string DNSuBangView::maskedNumber(const std::string& number) {
    const auto points = utf8::toCodePoints(number);
    if (!points)
        return "****";
    const std::u32string& p = *points;
    std::u32string head = p.substr(0, 3);
    std::u32string tail = p.size() > 7 ? p.substr(7) : std::u32string();
    return utf8::fromCodePoints(head) + "****" + utf8::fromCodePoints(tail);
}

// The number is checked before the code, so one refusal is shown at a time. The number passes on
// its length alone, 11 UTF-16 units.
bool DNSuBangView::isOK() {
    if (utf16Length(numF->text()) != 11) {
        HVNMessage::refuseField(numF.get(), "请输入正确的手机号", this);
        return false;
    }
    if (codeF->text().empty()) {
        HVNMessage::refuseField(codeF.get(), "请输入验证码", this);
        return false;
    }
    return true;
}

// isOK() is not used here, since it also demands the code that this request is meant to bring.
void DNSuBangView::doSendCode() {
    // The number goes as entered; the server judges it.
    requestCode(numF->text(), std::string(), "4");
}

void DNSuBangView::doCommit() {
    // pending_ is tested first, so a repeated commit neither sends again nor shows a refusal.
    if (pending_ || !isOK())
        return;
    endEditing(true);
    // The number as sent is the one the reply confirms, whatever the field
    // holds by the time the reply arrives.
    const std::string number = numF->text();
    // Set before the request goes out, because the callbacks clear it; setting it afterwards could
    // undo a reply that came at once and leave the button disabled.
    setPending(true);
    // The reply may come after the form is gone. The weak reference neither keeps the form alive
    // nor lets the callbacks touch a freed one.
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::bindPhone(
        number, codeF->text(),
        [weak, number](const DNReplyStatus& reply) {
            auto self = std::static_pointer_cast<DNSuBangView>(weak.lock());
            if (!self)
                return;
            // Cleared before the outcome is examined, so a refused form can be committed again and
            // a closed one is ready for reuse.
            self->setPending(false);
            if (reply.ok()) {
                if (self->backBlock)
                    self->backBlock(maskedNumber(number));
                self->doClose();
            } else {
                self->toast(reply.message);
            }
        },
        [weak] {
            auto self = std::static_pointer_cast<DNSuBangView>(weak.lock());
            if (!self)
                return;
            self->setPending(false);
            self->toast(std::string(kDNServerError));
        });
}

// Being virtual, this also runs when the shared close button is tapped. The base version then
// clears the code and removes the views.
void DNSuBangView::doClose() {
    if (numF)
        numF->setText("");
    DNSuPhoneForm::doClose();
}

// Return in the number field moves on to the code instead of confirming.
bool DNSuBangView::textFieldShouldReturn(UITextField& field) {
    if (&field != numF.get())
        return DNSuPhoneForm::textFieldShouldReturn(field);
    field.resignFirstResponder();
    codeF->becomeFirstResponder();
    return true;
}

// ---- DNSuJieView ----

DNSuJieView::DNSuJieView() : DNSuPhoneForm("解绑手机") {}

// Without a number row the code row ends at 110, so the hint at 125 to 165 fits above the confirm
// button at 185.
std::shared_ptr<DNSuJieView> DNSuJieView::create() {
    auto view = std::make_shared<DNSuJieView>();
    view->build(false);
    auto hint = std::make_shared<UILabel>(CGRect(20, 125, DNSuPhoneForm::kWidth - 40, 40));
    hint->setText("验证码将发送至账号绑定的手机");
    hint->setFont(UIFont::systemFont(13));
    hint->setTextColor(HexExtention::colorWithHexString("#999999"));
    view->addSubview(hint);
    return view;
}

// This form has no number field, so the request identifies the account by its user name.
void DNSuJieView::doGetCode() {
    requestCode(std::string(), ShareVale::sharedInstance().userName(), "7");
}

// Follows the same steps as DNSuBangView::doCommit(), but only the code needs checking and no
// input has to be kept for the reply.
void DNSuJieView::doCommit() {
    if (pending_)
        return;
    if (codeF->text().empty()) {
        HVNMessage::refuseField(codeF.get(), "请输入验证码", this);
        return;
    }
    endEditing(true);
    setPending(true);
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::unbindPhone(
        codeF->text(),
        [weak](const DNReplyStatus& reply) {
            auto self = std::static_pointer_cast<DNSuJieView>(weak.lock());
            if (!self)
                return;
            self->setPending(false);
            if (reply.ok()) {
                if (self->backBlock)
                    self->backBlock();
                self->doClose();
            } else {
                self->toast(reply.message);
            }
        },
        [weak] {
            auto self = std::static_pointer_cast<DNSuJieView>(weak.lock());
            if (!self)
                return;
            // Both callbacks must clear the flag; a path that missed it would leave the confirm
            // button disabled.
            self->setPending(false);
            self->toast(std::string(kDNServerError));
        });
}
