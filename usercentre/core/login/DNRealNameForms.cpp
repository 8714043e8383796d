/*
 * Builds and runs the forms that send a player's name and identity-card number to the server's
 * check. Both variants share one base, which lays out the fields and buttons, validates, submits
 * and takes the form down, while each variant adds its own title and its own rule for offering the
 * close button. An accepted check writes its outcome to the shared state and to the login reply
 * the form holds, then runs the form's continuation block and leaves. Closing an uncovered form
 * runs the same block without a check. The form must already be owned by a shared pointer when its
 * controls are built.
 */
#include "usercentre/core/login/DNRealNameForms.h"

#include "platform/uikit/UIApplication.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;

void DNRealNameForm::buildForm(double top, const std::string& commitId, const std::string& closeId) {
    setBackgroundColor(UIColor::whiteColor());
    auto name = DNLoginLook::field(CGRect(20, top, 260, 40), "请输入真实姓名", "dn_rz_name");
    auto code = DNLoginLook::field(CGRect(20, top + 52, 260, 40), "请输入身份证号", "dn_rz_code");
    code->setKeyboardType(UIKeyboardType::ASCIICapable);
    // An identity-card number has 18 characters (the last may be X); the
    // field takes no more, while the server still judges what it gets.
    code->setMaxLength(kIdNumberLength);
    // The fields and buttons are held by the view tree; the members set below are weak, so later
    // code has to lock them and cope with null.
    addSubview(name);
    addSubview(code);
    nameF = name;
    codeF = code;

    // Both buttons are placed from the bottom edge, so the frame must have its final height by
    // now: a height of 312 puts them at y 252, a height of 240 at y 180.
    auto close = std::make_shared<UIButton>(CGRect(15, bounds().size.height - 60, 127.5, 42));
    close->setTitle("关闭");
    close->setTitleColor(HexExtention::colorWithHexString("#666666"));
    close->setCornerRadius(5);
    close->setAccessibilityIdentifier(closeId);
    close->setTakesEscape(true);
    auto commit =
        DNLoginLook::mainButton(CGRect(157.5, bounds().size.height - 60, 127.5, 42), "提交", commitId);
    addSubview(close);
    addSubview(commit);
    closeBtn = close;
    commitBtn = commit;

    // The handlers get a weak reference, so a button does not keep alive the form it sits in. In a
    // constructor this pointer would still be empty, and the shared_from_this call further down
    // would throw.
    std::weak_ptr<UIView> weak = weak_from_this();
    close->addTarget(UIControlEventTouchUpInside,
                     guarded<DNRealNameForm>(weak, [](DNRealNameForm& self, UIControl&) { self.doClose(); }));
    commit->addTarget(
        UIControlEventTouchUpInside,
        guarded<DNRealNameForm>(weak, [](DNRealNameForm& self, UIControl&) { self.doCommit(); }));
    auto delegate = std::static_pointer_cast<DNRealNameForm>(shared_from_this());
    name->setDelegate(std::weak_ptr<UITextFieldDelegate>(delegate));
    code->setDelegate(std::weak_ptr<UITextFieldDelegate>(delegate));
}

void DNRealNameForm::setLoginData(std::shared_ptr<LoginResult> data) {
    loginData = std::move(data);
}

// Only emptiness is tested, name first, so one message shows at a time. A true result also means
// both fields still exist, which doCommit relies on when it locks them without a check.
bool DNRealNameForm::isOK() {
    auto name = nameF.lock();
    auto code = codeF.lock();
    if (!name || name->text().empty()) {
        HVNMessage::refuseField(name.get(), "请输入姓名", this);
        return false;
    }
    if (!code || code->text().empty()) {
        HVNMessage::refuseField(code.get(), "请输入身份证号", this);
        return false;
    }
    return true;
}

// The pending flag is tested before the input, so a repeated tap or Return during a request
// neither sends again nor shows a message.
void DNRealNameForm::doCommit() {
    if (pending_ || !isOK())
        return;
    pending_ = true;
    if (auto b = commitBtn.lock())
        b->setEnabled(false);
    std::weak_ptr<UIView> weak = weak_from_this();
    // Shared by both outcomes: it ends the pending state and hands back a strong pointer, which
    // keeps the form alive for the rest of the reply. Null means the form is gone, and the caller
    // stops there.
    auto finish = [weak]() -> std::shared_ptr<DNRealNameForm> {
        auto self = std::static_pointer_cast<DNRealNameForm>(weak.lock());
        if (self) {
            self->pending_ = false;
            if (auto b = self->commitBtn.lock())
                b->setEnabled(true);
        }
        return self;
    };
    DNLoginAPI::postRealNameToServerWithRealName(
        nameF.lock()->text(), codeF.lock()->text(),
        [finish](const rzResult& result) {
            auto self = finish();
            if (!self)
                return;
            ShareVale::sharedInstance().setIsRz(DNText(result.rzStatus));
            // The reply object is shared with whoever passed it in, so it is updated in place and
            // before the block runs; the block then already sees the new status.
            if (self->loginData) {
                self->loginData->isMustRZ = result.isMustRZ;
                self->loginData->lmitTime = result.lmitTime;
                self->loginData->rzStatus = result.rzStatus;
            }
            if (self->rzBlock)
                self->rzBlock();
            self->leave();
        },
        [finish](const DNString& message) {
            auto self = finish();
            if (!self)
                return;
            HVNMessage::showMessage(message ? message : std::string("认证失败"), self.get());
        });
}

// Empties both fields before removal, because a form object may be kept and shown again, and the
// name and number must not reappear in it.
void DNRealNameForm::leave() {
    // Removal may drop the last other reference to this form, so this one holds it until the
    // function ends.
    auto keep = shared_from_this();
    if (auto f = nameF.lock())
        f->setText("");
    if (auto f = codeF.lock())
        f->setText("");
    endEditing(true);
    // Over a cover, the direct superview is the cover itself and has to go too, or it would stay
    // on screen with nothing in it.
    if (isShowCover && superview())
        superview()->removeFromSuperview();
    removeFromSuperview();
}

// Without a cover the form is a step in a longer flow, so closing it skips the check and goes on;
// with a cover it just disappears.
void DNRealNameForm::doClose() {
    auto keep = shared_from_this();
    const bool continues = !isShowCover;
    // The block runs from a local copy after the form has left, so it may replace or clear the
    // member without destroying the function being executed.
    auto block = rzBlock;
    leave();
    if (continues && block)
        block();
}

// Return in the name field moves on to the number; in the other field it goes through the commit
// button, and so through doCommit's own checks.
bool DNRealNameForm::textFieldShouldReturn(UITextField& field) {
    field.resignFirstResponder();
    if (auto name = nameF.lock(); name.get() == &field) {
        if (auto code = codeF.lock())
            code->becomeFirstResponder();
    } else if (auto commit = commitBtn.lock()) {
        // Return in the last field submits the form, as its button does.
        commit->tap();
    }
    return true;
}

// ---- the login window's pane ----

std::shared_ptr<DNLoginRzView> DNLoginRzView::ViewFromXib() {
    auto view = std::make_shared<DNLoginRzView>(CGRect(0, 0, 300, 312));
    view->awakeFromNib();
    return view;
}

void DNLoginRzView::awakeFromNib() {
    auto title = DNLoginLook::label(CGRect(20, 16, 260, 24), "实名认证", 18, true);
    title->setTextAlignment(NSTextAlignment::Center);
    addSubview(title);
    auto note = DNLoginLook::label(CGRect(20, 44, 260, 40),
                                   "根据国家防沉迷规定，游戏用户需使用有效身份证件进行实名认证。", 12);
    note->setNumberOfLines(2);
    note->setTextColor(HexExtention::colorWithHexString("#888888"));
    addSubview(note);
    // With 92 as the top, the fields sit at y 92 and 144, the second ending at 184. That leaves
    // room for the links at 192 to 216 above the buttons at 252.
    buildForm(92, "dn_rz_commit", "dn_rz_close");
    if (auto close = closeBtn.lock())
        close->setBorder(1, HexExtention::colorWithHexString("#999999"));

    auto detail = DNLoginLook::linkButton(CGRect(20, 192, 120, 24), "防沉迷系统详情", "dn_rz_detail");
    detail->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNLoginRzView& self, UIControl&) { self.showDetail(); }));
    auto receive = DNLoginLook::linkButton(CGRect(160, 192, 120, 24), "实名奖励领取", "dn_rz_receive");
    receive->addTarget(UIControlEventTouchUpInside,
                       guarded(this, [](DNLoginRzView& self, UIControl&) { self.doReceive(); }));
    addSubview(detail);
    addSubview(receive);
}

// The base call comes first because the test reads the stored reply; no reply counts as not
// required. The layout is set only here, so a later change to isMustRZ in the same reply shows
// after another call.
void DNLoginRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    DNRealNameForm::setLoginData(std::move(data));
    const bool must = loginData && loginData->isMustRZ;
    auto close = closeBtn.lock();
    auto commit = commitBtn.lock();
    if (close)
        close->setHidden(must);
    if (commit) {
        // Both layouts end at x 285: 15 + 270 when the commit button takes the whole row, 157.5 +
        // 127.5 when it shares it.
        auto f = commit->frame();
        f.origin.x = must ? 15 : 157.5;
        f.size.width = must ? 270 : 127.5;
        commit->setFrame(f);
    }
}

double DNLoginRzView::rzBtnLeft() const {
    auto commit = commitBtn.lock();
    return commit ? commit->frame().origin.x : 0;
}

void DNLoginRzView::showDetail() {
    if (goToDetail)
        goToDetail();
}

void DNLoginRzView::doReceive() {
    // Only a web address is handed to the system browser.
    const auto url = ShareVale::sharedInstance().iosWapBoxUrl();
    // An unset address fails the first test, so the value is read only when there is one;
    // otherwise the tap does nothing.
    if (url && URLEncode::isURL(*url))
        HVNOpenOutside(*url, this);
}

// ---- the stand-alone form ----

std::shared_ptr<DNSuRzView> DNSuRzView::ViewFromXib() {
    // There are no links here, so the form is shorter: the fields end at y 148 and the buttons
    // start at 180.
    auto view = std::make_shared<DNSuRzView>(CGRect(0, 0, 300, 240));
    auto title = DNLoginLook::label(CGRect(20, 16, 260, 24), "实名认证", 18, true);
    title->setTextAlignment(NSTextAlignment::Center);
    view->addSubview(title);
    view->buildForm(56, "dn_surz_commit", "dn_surz_close");
    view->setCornerRadius(8);
    view->awakeFromNib();
    return view;
}

// Any reply hides the close button, whether or not it requires the check; null brings the button
// back. The commit button keeps its place and width.
void DNSuRzView::setLoginData(std::shared_ptr<LoginResult> data) {
    DNRealNameForm::setLoginData(std::move(data));
    if (auto close = closeBtn.lock())
        close->setHidden(loginData != nullptr);
}
