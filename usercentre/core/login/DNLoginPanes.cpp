/*
 * Builds the panes of the login window and checks what the player enters before handing it on. A
 * text pane is first made under a shared_ptr and then filled by awakeFromNib, because the wiring
 * needs that owner. The base class knows only firstF and secondF: the button and Return in the
 * second field both lead to loginBtnClick, which asks the pane's isOK and passes the two texts to
 * loginBlock, sending no login request itself. Controls are reached through weak pointers and live
 * as long as the view tree holds them. The quick-login and web panes take no part in this form
 * path.
 */
#include "usercentre/core/login/DNLoginPanes.h"

#include "platform/uikit/UIApplication.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;

namespace {

// The cast is unchecked: T must be the type of the view the weak pointer was made from. Gives null
// once the view is gone; otherwise the returned hold keeps it alive while a reply is handled.
template <typename T> std::shared_ptr<T> lockAs(const std::weak_ptr<UIView>& weak) {
    return std::static_pointer_cast<T>(weak.lock());
}

// A field that is gone reads as empty, which the panes' checks then refuse like a blank one.
std::string textOf(const std::weak_ptr<UITextField>& field) {
    auto f = field.lock();
    return f ? f->text() : std::string();
}

} // namespace

// ---- common to the text panes ----

void DNLoginPane::addAgreementRow(double y, const std::string& idPrefix) {
    auto tick = DNLoginLook::tickBox(CGRect(14, y, 120, 24), idPrefix + "_agree");
    auto agreement = DNLoginLook::linkButton(CGRect(134, y, 76, 24), "《用户协议》", idPrefix + "_agreement");
    agreement->setTag(kAgreementTag);
    auto privacy = DNLoginLook::linkButton(CGRect(210, y, 76, 24), "《隐私协议》", idPrefix + "_privacy");
    // goToWebVc tells the two links apart by this tag alone.
    privacy->setTag(kAgreementTag + 1);
    addSubview(tick);
    addSubview(agreement);
    addSubview(privacy);
    // Held weakly; it is addSubview above that keeps the box alive after this method returns.
    protocolBtn = tick;
    tick->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNLoginPane& self, UIControl& c) {
                        self.doProtocalBtnClick(static_cast<UIButton&>(c));
                    }));
    for (auto* link : {agreement.get(), privacy.get()})
        link->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNLoginPane& self, UIControl& c) {
                            self.goToWebVc(static_cast<UIButton&>(c));
                        }));
}

void DNLoginPane::addLoginButton(double y, const std::string& title, const std::string& id) {
    auto button = DNLoginLook::mainButton(CGRect(20, y, 260, 44), title, id);
    addSubview(button);
    loginBtn = button;
    button->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNLoginPane& self, UIControl&) { self.loginBtnClick(); }));
}

// Call it once firstF and secondF are set and the pane is owned by a shared_ptr; a field assigned
// later would get no delegate, and Return in it would not reach textFieldShouldReturn. The fields
// hold the pane weakly, so the two do not keep each other alive.
void DNLoginPane::wireFields() {
    auto delegate = std::static_pointer_cast<DNLoginPane>(shared_from_this());
    for (const auto& weak : {firstF, secondF})
        if (auto f = weak.lock())
            f->setDelegate(std::weak_ptr<UITextFieldDelegate>(delegate));
}

// Disabling the button blocks Return as well, since loginBtnClick looks at the enabled state
// before it runs the checks.
void DNLoginPane::setRequestPending(bool pending) {
    if (auto b = loginBtn.lock())
        b->setEnabled(!pending);
}

bool DNLoginPane::agreed() const {
    auto tick = protocolBtn.lock();
    return tick && tick->isSelected();
}

// The result is always false, so a check in isOK can show its message and fail in one statement.
bool DNLoginPane::toast(const char* text) {
    HVNMessage::showMessage(std::string(text), this);
    return false;
}

bool DNLoginPane::refuse(const std::weak_ptr<UITextField>& field, const char* text) {
    // The temporary from lock() lives until the call has returned, so the raw pointer stays good
    // throughout; it is null when the field is gone.
    HVNMessage::refuseField(field.lock().get(), text, this);
    return false;
}

void DNLoginPane::doProtocalBtnClick(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
}

void DNLoginPane::goToWebVc(UIButton& sender) {
    if (!protocolBlock)
        return;
    if (sender.tag() == kAgreementTag)
        protocolBlock(DNApi::apiBase() + DNApi::kAgreement, "用户协议");
    else
        protocolBlock(DNApi::apiBase() + DNApi::kPrivacy, "隐私协议");
}

void DNLoginPane::loginBtnClick() {
    endEditing(true);
    auto button = loginBtn.lock();
    // Return in the last field gets here without touching the button, so a pending request must be
    // checked for here, or a second login could go out.
    if (button && !button->isEnabled())
        return;
    // isOK shows its own message when it fails. The two texts are phone and code, or name and
    // password, depending on the pane.
    if (isOK() && loginBlock)
        loginBlock(textOf(firstF), textOf(secondF));
}

bool DNLoginPane::textFieldShouldReturn(UITextField& field) {
    field.resignFirstResponder();
    if (auto first = firstF.lock(); first.get() == &field) {
        if (auto second = secondF.lock())
            second->becomeFirstResponder();
    } else if (auto second = secondF.lock(); second.get() == &field) {
        // Return in the last field is the pane's button, as a desktop
        // player expects of a form.
        loginBtnClick();
    }
    return true;
}

// ---- phone and SMS code ----

std::shared_ptr<DNPhoneLoginView> DNPhoneLoginView::ViewFromXib() {
    auto view = std::make_shared<DNPhoneLoginView>(CGRect(0, 0, kWidth, kHeight));
    // Cannot move into the constructor: wireFields asks for the pane's own shared_ptr, which
    // exists only after make_shared has finished.
    view->awakeFromNib();
    return view;
}

void DNPhoneLoginView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    auto phone = DNLoginLook::field(CGRect(20, 24, 260, 40), "请输入手机号", "dn_phone_number");
    phone->setKeyboardType(UIKeyboardType::PhonePad);
    phone->setMaxLength(DNLoginLook::kPhoneLength);
    auto code = DNLoginLook::field(CGRect(20, 76, 150, 40), "请输入验证码", "dn_phone_code");
    code->setKeyboardType(UIKeyboardType::NumberPad);
    auto send = std::make_shared<DNCountDownButton>(CGRect(180, 76, 100, 40));
    send->setAccessibilityIdentifier("dn_phone_send");
    addSubview(phone);
    addSubview(code);
    addSubview(send);
    // One field under two names: the base class works on firstF and secondF, this pane's own
    // checks on phoneF and codeF.
    phoneF = firstF = phone;
    codeF = secondF = code;
    codeBtn = send;
    send->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNPhoneLoginView& self, UIControl& c) {
                        self.getCode(static_cast<DNCountDownButton&>(c));
                    }));
    addAgreementRow(128, "dn_phone");
    addLoginButton(170, "登录", "dn_phone_login");
    wireFields();
}

void DNPhoneLoginView::getCode(DNCountDownButton& sender) {
    // One request at a time: codePending_ covers the wait for the reply, isCounting() the 30
    // seconds after a success.
    if (codePending_ || sender.isCounting())
        return;
    const std::string number = textOf(phoneF);
    if (DNLoginLook::length(number) != 11) {
        toast("请检查手机号");
        return;
    }
    codePending_ = true;
    sender.setEnabled(false);
    DNLoginAPI::getSdkCodeWithNumber(number, std::string(), std::string("8"),
                                     guarded(this,
                                             [](DNPhoneLoginView& self, const DNBaseResponse& response) {
                                                 // Both outcomes must clear this flag; left set, it
                                                 // would block later requests for a code.
                                                 self.codePending_ = false;
                                                 HVNMessage::showMessage(DNText(response.mesage), &self);
                                                 // Looked up again through codeBtn, as the reply may
                                                 // come when getCode has long returned and its sender
                                                 // is gone.
                                                 if (auto b = self.codeBtn.lock())
                                                     b->startCountDown(30);
                                             }),
                                     guarded(this, [](DNPhoneLoginView& self, const DNString& message) {
                                         self.codePending_ = false;
                                         HVNMessage::showMessage(
                                             message ? message : std::string("获取验证码失败"), &self);
                                         // A failure costs no waiting time: the button is usable
                                         // again at once.
                                         if (auto b = self.codeBtn.lock())
                                             b->resetToInitial();
                                     }));
}

// The checks stop at the first one that fails, so the player sees one message at a time, the
// agreement first.
bool DNPhoneLoginView::isOK() {
    if (!agreed())
        return toast("请确认用户协议");
    if (DNLoginLook::length(textOf(phoneF)) != 11)
        return refuse(phoneF, "请检查手机号");
    if (textOf(codeF).empty())
        return refuse(codeF, "输入验证码");
    return true;
}

// ---- account and password ----

std::shared_ptr<DNPwdLoginView> DNPwdLoginView::ViewFromXib() {
    auto view = std::make_shared<DNPwdLoginView>(CGRect(0, 0, kWidth, kHeight));
    view->awakeFromNib();
    return view;
}

void DNPwdLoginView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    auto name = DNLoginLook::field(CGRect(20, 24, 260, 40), "请输入账号", "dn_pwd_name");
    name->setKeyboardType(UIKeyboardType::ASCIICapable);
    auto pwd = DNLoginLook::field(CGRect(20, 76, 260, 40), "请输入密码", "dn_pwd_password");
    pwd->setSecureTextEntry(true);
    addSubview(name);
    addSubview(pwd);
    nameF = firstF = name;
    pwdF = secondF = pwd;
    // A returning player then has only the password to type; a missing or empty stored name leaves
    // the placeholder showing.
    if (auto stored = ShareVale::sharedInstance().userName(); stored && !stored->empty())
        name->setText(*stored);
    addAgreementRow(128, "dn_pwd");
    addLoginButton(170, "登录", "dn_pwd_login");
    auto forget = DNLoginLook::linkButton(CGRect(200, 222, 80, 28), "忘记密码?", "dn_pwd_forget");
    addSubview(forget);
    forget->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNPwdLoginView& self, UIControl&) { self.forgetPwd(); }));
    wireFields();
}

// Laid over the container in loginView, which must have been set from outside, and not over this
// pane. The view is made on first use and kept, so opening it again shows the same one with its
// state.
void DNPwdLoginView::forgetPwd() {
    auto container = loginView.lock();
    if (!container)
        return;
    if (!forgetView) {
        forgetView = DNSuForgetView::ViewFromXib();
        forgetView->setFrame(CGRect(0, 0, 300, 312));
    }
    container->addSubview(forgetView);
}

bool DNPwdLoginView::isOK() {
    // Five units are refused, six pass. Unlike in the other two text panes, the agreement is
    // checked last here.
    if (DNLoginLook::length(textOf(nameF)) < 6)
        return refuse(nameF, "用户名不少于6位");
    if (textOf(pwdF).empty())
        return refuse(pwdF, "请输入密码");
    if (!agreed())
        return toast("请确认用户协议");
    return true;
}

// ---- one-tap random account ----

std::shared_ptr<DNRandomLoginView> DNRandomLoginView::ViewFromXib() {
    auto view = std::make_shared<DNRandomLoginView>(CGRect(0, 0, kWidth, kHeight));
    view->awakeFromNib();
    return view;
}

void DNRandomLoginView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    auto name = DNLoginLook::field(CGRect(20, 24, 260, 40), "账号", "dn_random_name");
    name->setKeyboardType(UIKeyboardType::ASCIICapable);
    auto pwd = DNLoginLook::field(CGRect(20, 76, 210, 40), "请设置密码(不少于6位)", "dn_random_password");
    pwd->setSecureTextEntry(true);
    auto eye = DNLoginLook::linkButton(CGRect(236, 76, 44, 40), "显示", "dn_random_eye");
    eye->setTitle("隐藏", UIControlStateSelected);
    addSubview(name);
    addSubview(pwd);
    addSubview(eye);
    nameF = firstF = name;
    pwdF = secondF = pwd;
    eyeBtn = eye;
    eye->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNRandomLoginView& self, UIControl& c) {
                       self.showOrHidePwd(static_cast<UIButton&>(c));
                   }));
    addAgreementRow(128, "dn_random");
    addLoginButton(170, "注册并登录", "dn_random_register");
    wireFields();
    // Comes last because the reply is written into nameF, which must be set by then.
    loadProposedName();
}

void DNRandomLoginView::loadProposedName() {
    // A weak hold, so a pane closed before the reply is neither kept alive nor touched. There is
    // no failure handler: the field is simply left for the player to fill.
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::proposedName(
        [weak](const DNProposedNameReply& reply) {
            auto self = lockAs<DNRandomLoginView>(weak);
            if (!self || !reply.ok())
                return;
            if (auto name = reply.name)
                if (auto f = self->nameF.lock())
                    f->setText(*name);
        },
        nullptr);
}

void DNRandomLoginView::showOrHidePwd(UIButton& sender) {
    // Selected means the password is readable and the title offers 隐藏. The pane starts unselected
    // and secure, and the field is set from the button's state, so the two stay in step.
    sender.setSelected(!sender.isSelected());
    if (auto pwd = pwdF.lock())
        pwd->setSecureTextEntry(!sender.isSelected());
}

bool DNRandomLoginView::isOK() {
    if (!agreed())
        return toast("请确认用户协议");
    if (DNLoginLook::length(textOf(nameF)) < 6)
        return refuse(nameF, "用户名不少于6位");
    // A new password is being chosen here, so its length counts; the password login only wants the
    // field filled.
    if (DNLoginLook::length(textOf(pwdF)) < 6)
        return refuse(pwdF, "密码不能少于6位");
    return true;
}

// ---- box-app quick login ----

std::shared_ptr<DNQuickLoginView> DNQuickLoginView::ViewFromXib() {
    auto view = std::make_shared<DNQuickLoginView>(CGRect(0, 0, 300, 40));
    auto button = DNLoginLook::linkButton(CGRect(60, 4, 180, 32), "盒子App快捷登录 >", "dn_quick_login");
    button->setTitleFont(UIFont::systemFont(14));
    // A static function has no `this`, so guarded is given a weak pointer and the type by name.
    std::weak_ptr<UIView> weak = view;
    button->addTarget(
        UIControlEventTouchUpInside,
        guarded<DNQuickLoginView>(weak, [](DNQuickLoginView& self, UIControl&) { self.doBtnClick(); }));
    view->addSubview(button);
    view->awakeFromNib();
    return view;
}

// A game id of 1024 gives the box scheme followed by quickLogin&1024; with no id stored the
// address ends at the &.
std::string DNQuickLoginView::boxAppAddress() {
    return std::string(DNApi::kBoxScheme) + "quickLogin&" + ShareVale::sharedInstance().gameID().value_or("");
}

// A channel id of 77 gives the web base followed by ?ag=77; with none stored, the value after the
// equals sign is empty.
std::string DNQuickLoginView::boxWebAddress() {
    return DNApi::boxWebBase() + "?ag=" + ShareVale::sharedInstance().chanelid().value_or("");
}

void DNQuickLoginView::doBtnClick() {
    auto& app = UIApplication::sharedApplication();
    const auto box = boxAppAddress();
    // The app is opened only if the system reports that something handles its scheme; otherwise
    // the player is sent to the box's web page.
    if (app.canOpenURL(box))
        app.openURL(box);
    else
        // Told over the login window: the pane itself is one line high.
        HVNOpenOutside(boxWebAddress(), window() ? static_cast<UIView*>(window()) : nullptr);
}

// ---- anti-addiction web pane ----

std::shared_ptr<DNLoginWebView> DNLoginWebView::ViewFromXib() {
    auto view = std::make_shared<DNLoginWebView>(CGRect(0, 0, 300, 312));
    view->setBackgroundColor(UIColor::whiteColor());
    auto back = DNLoginLook::linkButton(CGRect(8, 8, 50, 28), "返回", "dn_web_back");
    auto title = DNLoginLook::label(CGRect(60, 8, 180, 28), "", 16, true);
    title->setTextAlignment(NSTextAlignment::Center);
    auto more = DNLoginLook::linkButton(CGRect(242, 8, 50, 28), "更多", "dn_web_more");
    // The page fills what the 44 high title row leaves: 44 + 268 = 312, the pane's height.
    auto web = std::make_shared<UIWebView>(CGRect(0, 44, 300, 268));
    web->setOpaque(false);
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{back, title, more, web})
        view->addSubview(v);
    view->webView = web;
    view->moreBtn = more;
    view->titleL = title;
    web->setDelegate(std::weak_ptr<UIWebViewDelegate>(view));
    std::weak_ptr<UIView> weak = view;
    back->addTarget(UIControlEventTouchUpInside,
                    guarded<DNLoginWebView>(weak, [](DNLoginWebView& self, UIControl&) { self.goBack(); }));
    more->addTarget(
        UIControlEventTouchUpInside,
        guarded<DNLoginWebView>(weak, [](DNLoginWebView& self, UIControl&) { self.doMoreBtnClick(); }));
    view->awakeFromNib();
    return view;
}

void DNLoginWebView::setName(const std::string& name) {
    name_ = name;
    if (auto l = titleL.lock())
        l->setText(name);
}

// The address is kept besides being loaded, because doMoreBtnClick opens it outside later.
void DNLoginWebView::setUrl(const std::string& url) {
    url_ = url;
    if (auto web = webView.lock())
        web->loadRequest(NSURLRequest(url));
}

void DNLoginWebView::setIsShowMore(bool show) {
    isShowMore_ = show;
    if (auto b = moreBtn.lock())
        b->setHidden(!show);
}

// Only takes the pane off its parent; name_ and url_ stay as they were set.
void DNLoginWebView::goBack() {
    removeFromSuperview();
}

void DNLoginWebView::doMoreBtnClick() {
    // Opens the address last given to setUrl, not a page the player has since reached through
    // links.
    if (URLEncode::isURL(url_))
        HVNOpenOutside(url_, this);
}

// The web view asks this before a load starts, so a link tapped inside the page is held to the
// same rule as the first address; false cancels the load.
bool DNLoginWebView::shouldStartLoad(UIWebView&, const NSURLRequest& request, UIWebViewNavigationType) {
    // Pages from the web only, as the SDK's other web page.
    return DNSuWebVC::isAllowedURL(request.url);
}

void DNLoginWebView::didStartLoad(UIWebView&) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "开始加载");
}

// A failure is only logged; the pane stays up with its 返回 button.
void DNLoginWebView::didFailLoad(UIWebView&, const std::string&) {
    platform::log(kDNLogTag, platform::LogLevel::Info, "加载失败");
}
