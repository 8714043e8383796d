/*
 * Lets a player set a new password with a phone number and an SMS code. Requesting the code and
 * submitting the reset are separate requests with a pending flag each, so one does not block the
 * other. A successful reset first clears the credentials stored on the device, then reports the
 * server's message and closes the form after a short delay; any other outcome leaves the form and
 * its input in place for another try. The controls are built only once a shared pointer owns the
 * form, since their delegate is taken from it.
 */
#include "usercentre/core/login/DNSuForgetView.h"

#include "platform/foundation/RunLoop.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/DNKeyChain.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;

namespace {

// The cast is unchecked, so the weak pointer must come from a DNSuForgetView. The result is null
// once the form is gone, and otherwise keeps it alive while the caller holds it.
std::shared_ptr<DNSuForgetView> lockForm(const std::weak_ptr<UIView>& weak) {
    return std::static_pointer_cast<DNSuForgetView>(weak.lock());
}

// The credentials a reset makes stale: the login token (and any password an
// earlier version stored) and the passwords kept with saved accounts.
void forgetStoredCredentials() {
    auto& share = ShareVale::sharedInstance();
    // The automatic login signs in with this token, so it must not outlive the password change.
    share.setLoginToken(std::nullopt);
    share.setPassWord(std::nullopt);
    // The saved accounts are dropped as a whole; nothing here works out which of them belongs to
    // the phone number that was reset.
    DNKeyChain::deleteKeyData(DNKeys::kAccounts);
}

} // namespace

std::shared_ptr<DNSuForgetView> DNSuForgetView::ViewFromXib() {
    // Construction and setup are two steps because awakeFromNib calls shared_from_this, which
    // throws until make_shared has returned.
    auto view = std::make_shared<DNSuForgetView>(CGRect(0, 0, 300, 312));
    view->awakeFromNib();
    return view;
}

// Creates the controls, hands them to the view tree and keeps only weak references to them, so
// every later use has to lock first.
void DNSuForgetView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    setCornerRadius(8);
    auto title = DNLoginLook::label(CGRect(20, 16, 260, 24), "找回密码", 18, true);
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(title);

    auto num = DNLoginLook::field(CGRect(20, 56, 260, 40), "请输入绑定的手机号", "dn_forget_phone");
    num->setKeyboardType(UIKeyboardType::PhonePad);
    num->setMaxLength(DNLoginLook::kPhoneLength);
    auto pwd = DNLoginLook::field(CGRect(20, 108, 210, 40), "请输入新密码(不少于6位)", "dn_forget_pwd");
    pwd->setSecureTextEntry(true);
    auto eye = DNLoginLook::linkButton(CGRect(236, 108, 44, 40), "显示", "dn_forget_eye");
    // Selected stands for a readable password: the button then offers to hide it. It starts
    // unselected, matching the secure entry set on the field above.
    eye->setTitle("隐藏", UIControlStateSelected);
    auto code = DNLoginLook::field(CGRect(20, 160, 150, 40), "请输入验证码", "dn_forget_code");
    code->setKeyboardType(UIKeyboardType::NumberPad);
    auto send = std::make_shared<DNCountDownButton>(CGRect(180, 160, 100, 40));
    send->setAccessibilityIdentifier("dn_forget_send");
    auto close = std::make_shared<UIButton>(CGRect(15, 240, 127.5, 42));
    close->setTitle("取消");
    close->setTitleColor(HexExtention::colorWithHexString("#666666"));
    close->setBorder(1, HexExtention::colorWithHexString("#999999"));
    close->setCornerRadius(5);
    close->setAccessibilityIdentifier("dn_forget_close");
    close->setTakesEscape(true);
    auto commit = DNLoginLook::mainButton(CGRect(157.5, 240, 127.5, 42), "确认修改", "dn_forget_commit");
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{num, pwd, eye, code, send, close, commit})
        addSubview(v);
    numF = num;
    pwdF = pwd;
    codeF = code;
    codeBtn = send;
    commitBtn = commit;
    eyeBtn = eye;

    send->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuForgetView& self, UIControl& c) {
                        self.doSendCode(static_cast<DNCountDownButton&>(c));
                    }));
    eye->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuForgetView& self, UIControl& c) {
                       self.showPwdOrHide(static_cast<UIButton&>(c));
                   }));
    commit->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNSuForgetView& self, UIControl&) { self.doCommit(); }));
    close->addTarget(UIControlEventTouchUpInside,
                     guarded(this, [](DNSuForgetView& self, UIControl&) { self.doClose(); }));
    auto delegate = std::static_pointer_cast<DNSuForgetView>(shared_from_this());
    for (auto* f : {num.get(), pwd.get(), code.get()})
        f->setDelegate(std::weak_ptr<UITextFieldDelegate>(delegate));
}

// Two states block a new request: one still unanswered, and a countdown still running after a
// success. A success starts a count of 30, while a failure resets the button so the player can ask
// again at once. The number goes out as typed, without the checks isOK makes for a commit.
void DNSuForgetView::doSendCode(DNCountDownButton& sender) {
    if (codePending_ || sender.isCounting())
        return;
    codePending_ = true;
    // No second request while this one is out.
    sender.setEnabled(false);
    auto num = numF.lock();
    DNLoginAPI::getSdkCodeWithNumber(num ? num->text() : std::string(), std::string(), std::string("5"),
                                     guarded(this,
                                             [](DNSuForgetView& self, const DNBaseResponse& response) {
                                                 self.codePending_ = false;
                                                 HVNMessage::showMessage(DNText(response.mesage), &self);
                                                 if (auto b = self.codeBtn.lock())
                                                     b->startCountDown(30);
                                             }),
                                     guarded(this, [](DNSuForgetView& self, const DNString& message) {
                                         self.codePending_ = false;
                                         HVNMessage::showMessage(
                                             message ? message : std::string("获取验证码失败"), &self);
                                         if (auto b = self.codeBtn.lock())
                                             b->resetToInitial();
                                     }));
}

// The button's selected state is flipped first and the field follows it: the first tap selects the
// button and turns secure entry off, the second reverses both.
void DNSuForgetView::showPwdOrHide(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    if (auto pwd = pwdF.lock())
        pwd->setSecureTextEntry(!sender.isSelected());
}

// Reports only the first problem, in the order the fields appear: a 10-digit number with a
// 4-character password brings up just the phone message. A password of 6 passes and one of 5 does
// not; the code only has to be non-empty. A missing field counts as a wrong one, so after true all
// three can be locked without a check.
bool DNSuForgetView::isOK() {
    auto num = numF.lock();
    auto pwd = pwdF.lock();
    auto code = codeF.lock();
    const char* problem = nullptr;
    UIView* named = nullptr;
    if (!num || DNLoginLook::length(num->text()) != 11) {
        problem = "请输入正确的手机号";
        named = num.get();
    } else if (!pwd || DNLoginLook::length(pwd->text()) < 6) {
        problem = "密码不少于6位";
        named = pwd.get();
    } else if (!code || code->text().empty()) {
        problem = "请输入验证码";
        named = code.get();
    }
    if (problem)
        HVNMessage::refuseField(named, problem, this);
    return problem == nullptr;
}

// The pending flag comes first in the test, so a second tap or Return during a request is ignored
// without a message.
void DNSuForgetView::doCommit() {
    if (pending_ || !isOK())
        return;
    pending_ = true;
    if (auto b = commitBtn.lock())
        b->setEnabled(false);
    std::weak_ptr<UIView> weak = weak_from_this();
    // Run once by whichever answer arrives: it makes the form usable again and returns it, or null
    // when it has been released in the meantime.
    auto finish = [weak]() {
        auto self = lockForm(weak);
        if (self) {
            self->pending_ = false;
            if (auto b = self->commitBtn.lock())
                b->setEnabled(true);
        }
        return self;
    };
    DNCentreAPI::resetPassword(
        numF.lock()->text(), codeF.lock()->text(), pwdF.lock()->text(),
        [finish](const DNReplyStatus& reply) {
            // Kept in a local because it is needed twice: before the form is looked up, for the
            // stored credentials, and after it, to decide whether to close.
            const bool done = reply.ok();
            // The password changed on the server, whether or not the form
            // is still there to say so.
            if (done)
                forgetStoredCredentials();
            auto self = finish();
            if (!self)
                return;
            // The server's message is shown for a refusal as well; in that case the form stays
            // open with its text, so the player can correct it.
            HVNMessage::showMessage(reply.message, self.get());
            // The half second leaves the message on view before the form goes. The lambda holds a
            // strong pointer, so the form exists until then even if it has already been taken off
            // the screen.
            if (done)
                dispatchMainAfter(Millis(500), [self] { self->doClose(); });
        },
        [finish] {
            // No usable answer came back, so the stored credentials are left alone and only the
            // general server error is shown.
            if (auto self = finish())
                HVNMessage::showMessage(std::string(kDNServerError), self.get());
        });
}

// Used by the cancel button and by the delayed close after a reset. It empties the fields first,
// so that no password or code stays in a form object someone still holds.
void DNSuForgetView::doClose() {
    // Taking the form out of its superview may release the last other reference, and the lines
    // after that still use the object.
    auto keep = shared_from_this();
    for (const auto& weak : {numF, pwdF, codeF})
        if (auto f = weak.lock())
            f->setText("");
    endEditing(true);
    // With a cover, the superview is the cover and is removed along with the form. The null test
    // matters when the player has already closed the form during the delay after a reset.
    if (isShowCover && superview())
        superview()->removeFromSuperview();
    removeFromSuperview();
}

// Return walks down the form: phone number, new password, then code. From the code field it taps
// the commit button, so the same guard and checks apply as for a touch. A control that is gone
// locks to null and simply ends the walk.
bool DNSuForgetView::textFieldShouldReturn(UITextField& field) {
    field.resignFirstResponder();
    auto num = numF.lock();
    auto pwd = pwdF.lock();
    auto code = codeF.lock();
    if (num.get() == &field && pwd)
        pwd->becomeFirstResponder();
    else if (pwd.get() == &field && code)
        code->becomeFirstResponder();
    else if (auto commit = commitBtn.lock(); commit && code.get() == &field)
        // Return in the last field confirms, as the button does.
        commit->tap();
    return true;
}
