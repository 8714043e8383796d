/*
 * Puts the login window over the game and carries one sign-in from typed input to the game's
 * success or failure block. A tab bar and a paged strip show the panes, whose blocks lead to the
 * request methods here. A good reply goes through loginSucceeded, then the real-name pane if the
 * server asks for it, the notice, the sub-account chooser, and last SuccessBlock and the fade-out.
 * pending_ bars a second request while one is out, completing_ bars a second finish, and loginData
 * carries the reply between the steps. The controller owns its own window through keyWindow, so
 * the flow has to end in goBackToPreviousWindow to let both go.
 */
#include "usercentre/core/login/DNLoginVC.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <algorithm>

using namespace platform;

namespace {

// Weak, so this record does not keep a closed login window alive. Opening another window simply
// replaces the entry.
std::weak_ptr<DNLoginVC>& currentWindow() {
    static std::weak_ptr<DNLoginVC> current;
    return current;
}

ShareVale& share() {
    return ShareVale::sharedInstance();
}

// A code as the failure block takes it: the server's status as text.
std::string codeText(const nlohmann::json& code) {
    // Strings pass unchanged, whole numbers and booleans go through DNIntValue, and a float keeps
    // its JSON form, so 1.5 gives "1.5". Null, arrays and objects end as an empty string.
    if (code.is_string())
        return code.get<std::string>();
    if (code.is_number_integer() || code.is_number_unsigned() || code.is_boolean())
        return std::to_string(DNIntValue(code));
    if (code.is_number_float())
        return code.dump();
    return {};
}

// A missing text and an empty one are treated alike: both give the fallback, so the player does
// not get a blank toast.
std::string textOr(const DNString& text, const char* fallback) {
    return text && !text->empty() ? *text : std::string(fallback);
}

// Distance the container travels: it starts this far above its resting place and leaves by the
// same distance downwards.
constexpr double kSlide = 600;

} // namespace

// Both blocks are stored before the window is shown, because an automatic login may start as soon
// as the view loads.
std::shared_ptr<DNLoginVC> DNLoginVC::loadAlterLoginVCResultSuccess(DNLoginSuccessBlock success,
                                                                    DNLoginFailedBlock failed) {
    // The helper button stays away during the login; loginSuccessLogintime brings it back unless
    // isHideSuspend is set.
    HVNHelperBtn::hide();
    auto vc = std::make_shared<DNLoginVC>();
    vc->SuccessBlock = std::move(success);
    vc->FailedBlock = std::move(failed);
    currentWindow() = vc;

    // The window starts fully clear and fades to half-transparent black below, so the game stays
    // visible behind the panes.
    auto window = std::make_shared<UIWindow>(UIScreen::mainScreen().bounds());
    window->setOpaque(false);
    window->setBackgroundColor(UIColor::white(0, 0));
    auto nav = DNNavigationController::withRoot(vc);
    nav->view()->setBackgroundColor(UIColor::clear());
    window->setRootViewController(nav);
    // The window and, through its navigation controller, the login
    // controller live as long as this reference; it is not the key window.
    vc->keyWindow = window;
    // By now the window holds the navigation controller, that holds the login controller, and
    // keyWindow closes the ring. Resetting keyWindow in goBackToPreviousWindow is what breaks it.
    window->setHidden(false);
    std::weak_ptr<UIView> weakWindow = window;
    UIView::animate(0.5, [weakWindow] {
        if (auto w = weakWindow.lock())
            w->setBackgroundColor(UIColor::white(0, 0.5));
    });
    return vc;
}

// A controller can outlive its window when a caller still holds the returned pointer, so a live
// pointer is not enough: keyWindow must be set too, or the login counts as closed.
std::shared_ptr<DNLoginVC> DNLoginVC::current() {
    auto vc = currentWindow().lock();
    return vc && vc->keyWindow ? vc : nullptr;
}

// True means that a login window was open, not that a request went out: quickLogin sends nothing
// without a stored account or while another request is pending.
bool DNLoginVC::quickLoginIfOpen() {
    auto vc = current();
    if (!vc)
        return false;
    vc->quickLogin();
    return true;
}

// ---- panes, made on first use ----

std::shared_ptr<DNPhoneLoginView> DNLoginVC::phoneView() {
    // The getter makes the pane once and wires it at that moment; later calls return the same pane
    // with what the player has typed.
    if (!phoneView_) {
        phoneView_ = DNPhoneLoginView::ViewFromXib();
        phoneView_->loginBlock =
            guarded(this, [](DNLoginVC& self, const std::string& phone, const std::string& code) {
                self.phoneLoginWithNumber(phone, code);
            });
        // The pane reports address first and title second, while goToProtocalVcWithName takes the
        // title first, hence the swapped arguments.
        phoneView_->protocolBlock =
            guarded(this, [](DNLoginVC& self, const std::string& url, const std::string& title) {
                self.goToProtocalVcWithName(title, url);
            });
    }
    return phoneView_;
}

std::shared_ptr<DNPwdLoginView> DNLoginVC::pwdView() {
    if (!pwdView_) {
        pwdView_ = DNPwdLoginView::ViewFromXib();
        // This copies the weak pointer as it is now, so loginView has to be set before the first
        // call of pwdView(); _initUI keeps that order.
        pwdView_->loginView = loginView;
        pwdView_->loginBlock =
            guarded(this, [](DNLoginVC& self, const std::string& name, const std::string& pwd) {
                self.pwdLoginWithName(name, pwd);
            });
        pwdView_->protocolBlock =
            guarded(this, [](DNLoginVC& self, const std::string& url, const std::string& title) {
                self.goToProtocalVcWithName(title, url);
            });
    }
    return pwdView_;
}

std::shared_ptr<DNRandomLoginView> DNLoginVC::randomView() {
    if (!randomView_) {
        randomView_ = DNRandomLoginView::ViewFromXib();
        // On this pane the main button registers a new account; the login with it follows from
        // doRegisterWithName.
        randomView_->loginBlock =
            guarded(this, [](DNLoginVC& self, const std::string& name, const std::string& pwd) {
                self.doRegisterWithName(name, pwd);
            });
        randomView_->protocolBlock =
            guarded(this, [](DNLoginVC& self, const std::string& url, const std::string& title) {
                self.goToProtocalVcWithName(title, url);
            });
    }
    return randomView_;
}

std::shared_ptr<DNQuickLoginView> DNLoginVC::quickView() {
    if (!quickView_)
        quickView_ = DNQuickLoginView::ViewFromXib();
    return quickView_;
}

std::shared_ptr<DNLoginRzView> DNLoginVC::rzView() {
    if (!rzView_) {
        rzView_ = DNLoginRzView::ViewFromXib();
        // The controller owns the pane and the pane owns these blocks, so a strong pointer
        // captured here would keep both alive for ever.
        std::weak_ptr<UIViewController> weak = weak_from_this();
        rzView_->rzBlock = [weak] {
            auto self = std::static_pointer_cast<DNLoginVC>(weak.lock());
            if (!self)
                return;
            // The pane lies inside the container, so hiding the container takes the pane off the
            // screen as well. goToSuNameVC shows the container again once the notice step is over.
            if (auto lv = self->loginView.lock())
                lv->setHidden(true);
            self->ShowOrHideNotice();
        };
        rzView_->goToDetail = [weak] {
            if (auto self = std::static_pointer_cast<DNLoginVC>(weak.lock()))
                self->goToDetailWebVc();
        };
        rzView_->goToReceive = guarded<DNLoginVC>(
            weak, [](DNLoginVC& self, const std::string& url) { self.goToReceiveWebVcWithUrl(url); });
    }
    return rzView_;
}

std::shared_ptr<DNSubView> DNLoginVC::subNameView() {
    if (!subNameView_) {
        subNameView_ = DNSubView::ViewFromXib();
        // Alerts are presented from the window's root, where they are found.
        if (keyWindow)
            subNameView_->myVC = keyWindow->rootViewController();
        std::weak_ptr<UIViewController> weak = weak_from_this();
        subNameView_->loginBlock = guarded<DNLoginVC>(
            weak, [](DNLoginVC& self, const DNSubViewModel& model) { self.callBackLoginWithModel(model); });
    }
    return subNameView_;
}

// One pane serves both the detail page and the reward page, so each caller has to set name,
// address and the "more" flag anew before showing it.
std::shared_ptr<DNLoginWebView> DNLoginVC::webView() {
    if (!webView_)
        webView_ = DNLoginWebView::ViewFromXib();
    return webView_;
}

// ---- set-up ----

void DNLoginVC::viewDidLoad() {
    DNBaseVC::viewDidLoad();
    view()->setBackgroundColor(UIColor::clear());
    _initUI();
}

// Builds the container from the top down: tabs, the strip with three panes, the quick-login link.
// The order matters at two points: loginView is set before pwdView() copies it, and the automatic
// login comes last because it needs the panes and the container.
void DNLoginVC::_initUI() {
    const CGRect screen = UIScreen::mainScreen().bounds();
    const double height = kTabsHeight + kPaneHeight + kQuickHeight;
    auto container = std::make_shared<UIView>(
        CGRect((screen.size.width - kPaneWidth) / 2, (screen.size.height - height) / 2, kPaneWidth, height));
    container->setBackgroundColor(UIColor::whiteColor());
    container->setAccessibilityIdentifier("dn_login_view");
    ViewExtension::setLayerCornerRadius(*container, 8);
    loginView = container;

    auto tabs = std::make_shared<UIView>(CGRect(0, 0, kPaneWidth, kTabsHeight));
    const char* titles[] = {"手机登录", "账号登录", "一键注册"};
    // Yields a usable pointer because the controller is made with make_shared; on a controller
    // without a shared owner it would be empty and the tabs would do nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<UIButton>(CGRect(i * kPaneWidth / 3, 0, kPaneWidth / 3, kTabsHeight - 2));
        b->setTitle(titles[i]);
        b->setTitleFont(UIFont::systemFont(15));
        b->setTitleColor(HexExtention::colorWithHexString("#666666"));
        b->setTitleColor(DNLoginLook::accent(), UIControlStateSelected);
        // The tag ties a tab to its page: tag minus 10 is the page index, so the third tab has tag
        // 12 and belongs to page 2. doTypeBtnClick and scrollViewDidEndDecelerating both rely on
        // this.
        b->setTag(10 + i);
        b->addTarget(UIControlEventTouchUpInside, guarded<DNLoginVC>(weak, [](DNLoginVC& self, UIControl& c) {
                         self.doTypeBtnClick(static_cast<UIButton&>(c));
                     }));
        tabs->addSubview(b);
        if (i == 0)
            oneBtn = b;
    }
    auto bar = std::make_shared<UIView>(CGRect(0, kTabsHeight - 3, 40, 3));
    bar->setBackgroundColor(DNLoginLook::accent());
    bar->setAccessibilityIdentifier("dn_login_indicator");
    tabs->addSubview(bar);
    indicator = bar;
    btnsView = tabs;
    container->addSubview(tabs);

    // The strip made below starts at its first page, so here it is enough to mark the first tab,
    // remember it in nowBtn and put the bar under it. The lock succeeds because the tab bar
    // already owns the button.
    auto first = oneBtn.lock();
    first->setSelected(true);
    nowBtn = first;
    ViewExtension::setCenterX(*bar, first->center().x);

    auto strip = std::make_shared<UIScrollView>(CGRect(0, kTabsHeight, kPaneWidth, kPaneHeight));
    // Three pages wide; a content height of 0 leaves nothing to scroll vertically.
    strip->setContentSize({kPaneWidth * 3, 0});
    strip->setPagingEnabled(true);
    strip->setBounces(false);
    strip->setClipsToBounds(true);
    strip->setAccessibilityIdentifier("dn_login_strip");
    // The end of a drag runs the same page-to-tab step as the end of the glide; the flag that
    // tells whether the strip still glides is ignored.
    strip->didEndDragging = guarded<DNLoginVC>(
        weak, [](DNLoginVC& self, UIScrollView& s, bool) { self.scrollViewDidEndDecelerating(s); });
    scrollView = strip;
    container->addSubview(strip);
    auto phone = phoneView();
    phone->setFrame(CGRect(0, 0, kPaneWidth, kPaneHeight));
    auto pwd = pwdView();
    pwd->setFrame(CGRect(kPaneWidth, 0, kPaneWidth, kPaneHeight));
    auto random = randomView();
    random->setFrame(CGRect(kPaneWidth * 2, 0, kPaneWidth, kPaneHeight));
    strip->addSubview(phone);
    strip->addSubview(pwd);
    strip->addSubview(random);

    auto quick = quickView();
    quick->setFrame(CGRect(0, kTabsHeight + kPaneHeight, kPaneWidth, kQuickHeight));
    container->addSubview(quick);

    // Springs in from above once the view has appeared.
    auto f = container->frame();
    // Only the starting place is changed. With a screen 800 high and a container of 400, y goes
    // from 200 to -400, and viewDidAppear brings it back to 200.
    f.origin.y -= kSlide;
    container->setFrame(f);
    view()->addSubview(container);

    // Automatic login with the account of the last login: its password from
    // the secret store, or, after a phone login, the token that gave.
    if (share().loginStyle() == 1 && !share().isNotAutoLogin() && share().userName()) {
        if (auto pwd = share().passWord(); pwd && !pwd->empty())
            pwdLoginWithName(*share().userName(), *pwd);
        else if (share().loginToken())
            autoLogin();
    }
}

void DNLoginVC::viewWillAppear(bool animated) {
    DNBaseVC::viewWillAppear(animated);
    hiddenNavBar(true);
}

// Works out the resting place from the screen instead of adding kSlide, so a further appearance,
// for example after an agreement page is closed, leaves the container where it is. Once
// completing_ is set it must not run, or it would pull back the container that is sliding out.
void DNLoginVC::viewDidAppear(bool animated) {
    DNBaseVC::viewDidAppear(animated);
    auto container = loginView.lock();
    if (!container || completing_)
        return;
    const CGRect screen = UIScreen::mainScreen().bounds();
    std::weak_ptr<UIView> weak = container;
    UIView::animate(0.5, [weak, screen] {
        if (auto c = weak.lock()) {
            auto f = c->frame();
            f.origin.y = (screen.size.height - f.size.height) / 2;
            c->setFrame(f);
        }
    });
}

// Undoes the hiding from viewWillAppear, so that a page pushed by goToProtocalVcWithName has its
// navigation bar.
void DNLoginVC::viewWillDisappear(bool animated) {
    DNBaseVC::viewWillDisappear(animated);
    hiddenNavBar(false);
}

// ---- tabs ----

void DNLoginVC::doTypeBtnClick(UIButton& sender) {
    // Reached by a tap and also from scrollViewDidEndDecelerating. The current tab returns at
    // once, so settling on the same page changes nothing.
    auto now = nowBtn.lock();
    if (now.get() == &sender)
        return;
    if (auto bar = indicator.lock())
        ViewExtension::setCenterX(*bar, sender.center().x);
    sender.setSelected(true);
    if (now)
        now->setSelected(false);
    nowBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    // The strip jumps without animation to width times page index: with a width of 300 and tag 12
    // the offset becomes 600.
    if (auto strip = scrollView.lock())
        strip->setContentOffset({strip->bounds().size.width * (sender.tag() - 10), strip->contentOffset().y},
                                false);
}

void DNLoginVC::scrollViewDidEndDecelerating(UIScrollView& scroll) {
    const double width = scroll.bounds().size.width;
    // A strip that has no width yet would otherwise make the division below meaningless.
    if (width <= 0)
        return;
    // The fraction is cut off, so a strip resting between two pages counts as the left one: 450 /
    // 300 gives page 1.
    const int page = static_cast<int>(scroll.contentOffset().x / width);
    auto tabs = btnsView.lock();
    if (!tabs)
        return;
    // The page is turned into a tab through its tag. The tab bar also holds the indicator, which
    // is no button, so the cast guards the call.
    for (const auto& sub : tabs->subviews())
        if (sub->tag() == page + 10)
            if (auto b = std::dynamic_pointer_cast<UIButton>(sub))
                doTypeBtnClick(*b);
}

// ---- signing in ----

void DNLoginVC::setRequestPending(bool pending) {
    // Sets the flag that the request methods test, holds or frees the buttons and puts up or
    // removes the HUD. It reads the pane members, not the getters, so it does not create a pane
    // just to disable it.
    pending_ = pending;
    for (DNLoginPane* pane :
         {static_cast<DNLoginPane*>(phoneView_.get()), static_cast<DNLoginPane*>(pwdView_.get()),
          static_cast<DNLoginPane*>(randomView_.get())})
        if (pane)
            pane->setRequestPending(pending);
    if (auto lv = loginView.lock()) {
        if (pending)
            DNProgressHUD::showHUDAddedTo(lv.get());
        else
            DNProgressHUD::hideHUDForView(lv.get());
    }
}

// A refused login clears the pending state in loginFailed. A good one leaves it set until
// goToSuNameVC, so the panes stay held through the steps between.
void DNLoginVC::phoneLoginWithNumber(const std::string& phone, const std::string& code) {
    if (pending_)
        return;
    // Set before the request goes out: a callback that ran at once would otherwise clear the state
    // first and leave the buttons held afterwards.
    setRequestPending(true);
    DNLoginAPI::doPhoneYzmLoginWithNumber(
        phone, code, guarded(this, [](DNLoginVC& self, const LoginResult& r) { self.loginSucceeded(r); }),
        guarded(this,
                [](DNLoginVC& self, const DNString& m, const nlohmann::json& c) { self.loginFailed(m, c); }));
}

// Shared by the password pane, the automatic login, quickLogin and the login after a registration;
// whichever comes second while a request is out is dropped silently.
void DNLoginVC::pwdLoginWithName(const std::string& name, const std::string& pwd) {
    if (pending_)
        return;
    setRequestPending(true);
    DNLoginAPI::LonginWithUsername(
        name, pwd, guarded(this, [](DNLoginVC& self, const LoginResult& r) { self.loginSucceeded(r); }),
        guarded(this,
                [](DNLoginVC& self, const DNString& m, const nlohmann::json& c) { self.loginFailed(m, c); }));
}

// Passes neither name nor password; _initUI calls it only when a login token is stored and no
// password is.
void DNLoginVC::autoLogin() {
    if (pending_)
        return;
    setRequestPending(true);
    DNLoginAPI::doNoPwdLoginWithSuccess(
        guarded(this, [](DNLoginVC& self, const LoginResult& r) { self.loginSucceeded(r); }),
        guarded(this,
                [](DNLoginVC& self, const DNString& m, const nlohmann::json& c) { self.loginFailed(m, c); }));
}

// Uses the account in ShareVale, not what stands in the panes. If name or password is missing it
// returns without a message.
void DNLoginVC::quickLogin() {
    const auto name = share().userName();
    const auto pwd = share().passWord();
    if (name && pwd)
        pwdLoginWithName(*name, *pwd);
}

// Writes the account to the shared state, keeps the reply in loginData for the later steps and
// drops any leftover registration account. The pending state is left set on purpose of the flow:
// initGameView still has work to do before the player may act.
void DNLoginVC::loginSucceeded(const LoginResult& result) {
    auto& s = share();
    s.setUserName(DNText(result.userName));
    // Kept in the secret store only, for the next automatic login.
    s.setPassWord(DNText(result.urserPwd));
    s.setSid(DNText(result.sid));
    // A first value taken from isck; loginSuccessLogintime replaces it with rzStatus when the
    // login is complete.
    s.setIsRz(DNText(result.isck));
    s.setLoginStyle(1);
    loginData = std::make_shared<LoginResult>(result);
    name_.reset();
    pwd_.reset();
    // The HUD stays up until the notice has been asked for.
    initGameView();
}

void DNLoginVC::loginFailed(const DNString& message, const nlohmann::json& code) {
    // Cleared before the message and before the game's block, so the player, or a block that
    // starts a new login, is not turned away by pending_.
    setRequestPending(false);
    const std::string text = textOr(message, "登录失败");
    if (auto lv = loginView.lock())
        HVNMessage::showMessage(text, lv.get());
    loginFailedMessage(text, codeText(code));
}

// Login and registration failures both reach the game through here; a game that gave no block is
// simply not told.
void DNLoginVC::loginFailedMessage(const std::string& message, const std::string& code) {
    if (FailedBlock)
        FailedBlock(message, code);
}

// ---- registration ----

void DNLoginVC::doRegisterWithName(const std::string& name, const std::string& pwd) {
    // Registers the account, offers a picture of it and then logs in with it. After a good reply
    // only the HUD goes: pending_ stays set, so the panes are held while the alerts are up, until
    // loginWithRegisteredAccount clears it.
    if (pending_)
        return;
    setRequestPending(true);
    DNLoginAPI::registerNewWithUsername(name, pwd,
                                        guarded(this,
                                                [name, pwd](DNLoginVC& self, const RegisterResult&) {
                                                    if (auto lv = self.loginView.lock())
                                                        DNProgressHUD::hideHUDForView(lv.get());
                                                    // Kept in the controller because the alerts and the
                                                    // picture come between here and the login;
                                                    // loginWithRegisteredAccount uses the pair up.
                                                    self.name_ = name;
                                                    self.pwd_ = pwd;
                                                    self.offerScreenshotThenLogin();
                                                }),
                                        guarded(this, [](DNLoginVC& self, const DNString& message) {
                                            self.setRequestPending(false);
                                            const std::string text = textOr(message, "注册失败");
                                            if (auto lv = self.loginView.lock())
                                                HVNMessage::showMessage(text, lv.get());
                                            // This callback brings a message but no code, so the
                                            // game receives the fixed text "-8".
                                            self.loginFailedMessage(text, "-8");
                                        }));
}

// Both answers end in loginWithRegisteredAccount, the second by way of the picture.
void DNLoginVC::offerScreenshotThenLogin() {
    auto presenter = keyWindow ? keyWindow->rootViewController() : nullptr;
    auto alert = UIAlertController::make("注册成功", "是否将账号和密码截图保存到相册？");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Cancel,
                                         guarded<DNLoginVC>(weak, [](DNLoginVC& self, UIAlertAction&) {
                                             self.loginWithRegisteredAccount();
                                         })));
    alert->addAction(UIAlertAction::make("保存", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        // The picture is taken once the alert has gone from the screen.
        dispatchMainAfter(Millis(350), [weak] {
            if (auto self = std::static_pointer_cast<DNLoginVC>(weak.lock()))
                self->saveScreenshotThenLogin();
        });
    }));
    // If the alert cannot be shown, nobody could answer it and the held panes would never be
    // freed, so the login goes on without a picture.
    if (!presenter || !presenter->presentViewController(alert, true))
        loginWithRegisteredAccount();
}

void DNLoginVC::saveScreenshotThenLogin() {
    // The player asked for a picture of the new account: the password is
    // shown for the picture only.
    auto random = randomView_;
    auto pwdField = random ? random->pwdF.lock() : nullptr;
    // The field's state is remembered because the player may already have made the password
    // visible; afterwards it returns to that state, not simply to hidden.
    const bool wasSecure = pwdField && pwdField->isSecureTextEntry();
    if (pwdField)
        pwdField->setSecureTextEntry(false);
    // This is the application's key window and gives only the size; the login window is the member
    // keyWindow, which is drawn below together with the top window.
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    const CGSize size = key ? key->bounds().size : UIScreen::mainScreen().bounds().size;
    auto image = UIGraphicsImageOfViews({HVNWindowManager::topWindow(), keyWindow.get()}, size,
                                        UIScreen::mainScreen().scale());
    // Put back as soon as the image exists, before the album is written, so the password does not
    // stay readable while the write runs or if it fails.
    if (pwdField)
        pwdField->setSecureTextEntry(wasSecure);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIImageWriteToSavedPhotosAlbum(image, [weak](const std::optional<UIPhotoAlbumError>& error) {
        auto self = std::static_pointer_cast<DNLoginVC>(weak.lock());
        if (!self)
            return;
        if (error) {
            platform::log(kDNLogTag, platform::LogLevel::Warning,
                          "the new account's picture was not saved: " + error->detail);
            // An album the player has closed to the application is the
            // player's own choice: the login goes on at once.
            if (error->reason == UIPhotoAlbumFailure::Denied ||
                UIPhotoAlbum::authorizationStatus() == PHAuthorizationStatus::Denied)
                self->loginWithRegisteredAccount();
            else
                self->sayPictureNotSavedThenLogin(DNPictureNotSavedReason(*error));
            return;
        }
        // The player is told where the picture went.
        const auto saved = UIPhotoAlbum::savedPictures();
        std::string text = "注册成功，已截图";
        if (!saved.empty())
            text += "，保存在 " + saved.back().string();
        HVNMessage::showMessage(text, self->view().get());
        // The login waits one second, so that the message stands before the HUD of the next
        // request comes up.
        dispatchMainAfter(Millis(1000), [weak] {
            if (auto s = std::static_pointer_cast<DNLoginVC>(weak.lock()))
                s->loginWithRegisteredAccount();
        });
    });
}

void DNLoginVC::sayPictureNotSavedThenLogin(const std::string& reason) {
    // The player asked for the picture to keep the password: without it,
    // the account and the password are shown once more, with why, and the
    // login waits until the player has read them.
    if (!name_ || !pwd_) {
        loginWithRegisteredAccount();
        return;
    }
    auto presenter = keyWindow ? keyWindow->rootViewController() : nullptr;
    auto alert = UIAlertController::make("截图未保存", "账号和密码的截图没有存入相册：" + reason +
                                                           "。\n\n请记下您的账号和密码：\n账号：" + *name_ +
                                                           "\n密码：" + *pwd_);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The alert has a single button, so the login continues when the player confirms having noted
    // the account.
    alert->addAction(UIAlertAction::make("已记下，继续登录", UIAlertActionStyle::Default,
                                         guarded<DNLoginVC>(weak, [](DNLoginVC& self, UIAlertAction&) {
                                             self.loginWithRegisteredAccount();
                                         })));
    if (!presenter || !presenter->presentViewController(alert, true))
        loginWithRegisteredAccount();
}

std::string DNPictureNotSavedReason(const UIPhotoAlbumError& error) {
    // The folder as the player sees it in a file manager: its own name.
    std::string name = error.folder.lexically_normal().filename().string();
    // A path that ends in a slash has an empty file name: "/home/Pictures/" gives "" at first and
    // "Pictures" through its parent. For a bare root both stay empty and the general wording below
    // is used.
    if (name.empty())
        name = error.folder.lexically_normal().parent_path().filename().string();
    const std::string folder = name.empty() ? "相册文件夹" : "相册文件夹“" + name + "”";
    // The result is a clause that sayPictureNotSavedThenLogin sets into its alert text, so it
    // carries no full stop. Other leaves the switch for the general wording at the end.
    switch (error.reason) {
    case UIPhotoAlbumFailure::NoImage:
        return "没有截取到画面";
    case UIPhotoAlbumFailure::Denied:
        return "没有访问相册的权限";
    case UIPhotoAlbumFailure::FolderMissing:
        return folder + "不存在";
    case UIPhotoAlbumFailure::ReadOnly:
        return folder + "是只读的，无法写入";
    case UIPhotoAlbumFailure::DiskFull:
        return folder + "所在的磁盘已满";
    case UIPhotoAlbumFailure::NoPermission:
        return "没有写入" + folder + "的权限";
    case UIPhotoAlbumFailure::Other:
        break;
    }
    return "写入" + folder + "时出错";
}

void DNLoginVC::loginWithRegisteredAccount() {
    // The pair is used once: a second call finds it empty and sends nothing.
    if (!name_ || !pwd_)
        return;
    // Copied first, because the reset below destroys the stored strings.
    const std::string name = *name_, pwd = *pwd_;
    name_.reset();
    pwd_.reset();
    // pending_ has been set since the registration went out, and pwdLoginWithName would return at
    // once if it still were.
    setRequestPending(false);
    pwdLoginWithName(name, pwd);
}

// ---- after the login ----

void DNLoginVC::initGameView() {
    // Chooses the next step one second after the login: the real-name pane if the reply's rz is 1,
    // otherwise the notice. The real-name pane comes back to the notice through rzBlock, so both
    // ways meet there.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    dispatchMainAfter(Millis(1000), [weak] {
        auto self = std::static_pointer_cast<DNLoginVC>(weak.lock());
        if (!self || !self->loginData)
            return;
        auto lv = self->loginView.lock();
        if (DNIntValue(self->loginData->rz) == 1 && lv) {
            auto rz = self->rzView();
            rz->setLoginData(self->loginData);
            // Covers the whole container, the quick-login link included.
            rz->setFrame(CGRect(0, 0, kPaneWidth, std::max(312.0, lv->bounds().size.height)));
            lv->addSubview(rz);
        } else {
            self->ShowOrHideNotice();
        }
    });
}

// Fetches the notice and leads to the chooser in every outcome: directly if there is nothing to
// show or the request fails, otherwise when the player closes the notice.
void DNLoginVC::ShowOrHideNotice() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNLoginAPI::GetNoticeWithSuccess(
        guarded<DNLoginVC>(weak,
                           [weak](DNLoginVC& self, const GetNotice& notice) {
                               if (auto lv = self.loginView.lock()) {
                                   lv->setHidden(true);
                                   DNProgressHUD::hideHUDForView(lv.get());
                               }
                               const auto id = DNText(notice.noticeId);
                               // Status 1 shows the notice at every login; any other status shows
                               // it only if its id differs from the one last shown. With id 5
                               // stored, notice 5 with status 0 is passed over, while notice 6
                               // with status 0 appears.
                               const bool wanted = DNIntValue(notice.status) == 1 || id != share().noticeId();
                               if (!wanted || notice.content.is_null()) {
                                   self.goToSuNameVC();
                                   return;
                               }
                               // Stored only on the way to showing it, so a notice that came
                               // without content does not count as seen.
                               share().setNoticeId(id);
                               auto vc = std::make_shared<DNNoticeVC>();
                               // The notice controller comes in as an argument; capturing vc in
                               // its own block would make it own itself.
                               vc->noticeHiddenBlock = [weak](DNNoticeVC& shown) {
                                   shown.view()->removeFromSuperview();
                                   shown.removeFromParentViewController();
                                   if (auto s = std::static_pointer_cast<DNLoginVC>(weak.lock())) {
                                       s->notice_.reset();
                                       s->goToSuNameVC();
                                   }
                               };
                               self.view()->addSubview(vc->view());
                               if (auto text = vc->textView.lock())
                                   text->setText(DNText(notice.content).value_or(""));
                               self.addChildViewController(vc);
                               self.notice_ = vc;
                           }),
        guarded<DNLoginVC>(weak, [](DNLoginVC& self, const DNString&, const nlohmann::json&) {
            // A notice that cannot be fetched does not hold up the login.
            if (auto lv = self.loginView.lock())
                DNProgressHUD::hideHUDForView(lv.get());
            self.goToSuNameVC();
        }));
}

void DNLoginVC::goToSuNameVC() {
    // The panes lie under the chooser; a refused entry brings them back.
    setRequestPending(false);
    auto lv = loginView.lock();
    if (!lv)
        return;
    auto chooser = subNameView();
    chooser->setFrame(CGRect(0, 0, kPaneWidth, lv->bounds().size.height));
    // The chooser is kept between calls, so its list is loaded anew each time it is laid on.
    chooser->loadData();
    lv->addSubview(chooser);
    // The container may have been hidden by rzBlock or by the notice step; the chooser lies inside
    // it and would stay invisible.
    lv->setHidden(false);
}

void DNLoginVC::callBackLoginWithModel(const DNSubViewModel& model) {
    // A second choice during the slide would report the login to the game twice; completing_ is
    // not cleared again in this controller's flow.
    if (completing_)
        return;
    completing_ = true;
    share().setSubUserName(model.username);
    share().setXiaohao_id(model.xiaohao_id);
    auto lv = loginView.lock();
    // The container slides down and out, and the game is told only when the animation has ended.
    // The model is copied into that last step, since the reference need not live that long.
    std::weak_ptr<UIView> weakView = lv;
    UIView::animate(
        0.3, 0,
        [weakView] {
            if (auto v = weakView.lock()) {
                auto f = v->frame();
                f.origin.y += kSlide;
                v->setFrame(f);
            }
        },
        guarded(this, [model](DNLoginVC& self, bool) {
            self.loginSuccessLogintime(model.login_time, model.username, model.sign);
        }));
}

void DNLoginVC::loginSuccessLogintime(const std::string& loginTime, const std::string& userName,
                                      const std::string& sign) {
    // SuccessBlock is the game's code and may let go of the controller; this reference keeps it
    // alive to the end of the method.
    auto keep = shared_from_this();
    const std::string rzStatus = loginData ? DNText(loginData->rzStatus).value_or("") : std::string();
    share().setIsRz(loginData ? DNText(loginData->rzStatus) : std::nullopt);
    // The game hears of the login before the helper button appears and before the window starts to
    // close. rzStatus is an empty string if the reply had none.
    if (SuccessBlock)
        SuccessBlock(loginTime, userName, sign, rzStatus);
    auto button = HVNHelperBtn::shared();
    if (!share().isHideSuspend())
        HVNHelperBtn::show();
    // The button outlasts this controller, so its block gets a copy of the game's failure block
    // and no pointer back to the window.
    auto failed = FailedBlock;
    button->FailedBlock = [failed](const DNString& message, const nlohmann::json& code) {
        if (failed)
            failed(message.value_or(""), codeText(code));
    };
    if (loginData)
        button->loginData = *loginData;
    // Started after the failure block and the login data are in place, as the timer's work may
    // need both.
    button->startTimer();
    goBackToPreviousWindow();
}

void DNLoginVC::goBackToPreviousWindow() {
    if (!keyWindow)
        return;
    // The window only fades while it goes: the page the game opens now
    // (its pay centre) lies under it and must take the player's first tap,
    // which this clear window, still shown and covering the screen, would
    // otherwise swallow.
    keyWindow->setUserInteractionEnabled(false);
    std::weak_ptr<UIView> weakWindow = keyWindow;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    UIView::animate(
        0.3,
        [weakWindow] {
            if (auto w = weakWindow.lock())
                w->setBackgroundColor(UIColor::clear());
        },
        [weak](bool) {
            auto self = std::static_pointer_cast<DNLoginVC>(weak.lock());
            // Checked again because two calls during the fade would each bring a completion here;
            // the second finds the window already gone.
            if (!self || !self->keyWindow)
                return;
            self->keyWindow->setHidden(true);
            // Releases the window, and with it this controller once the
            // last caller lets go.
            self->keyWindow.reset();
        });
}

// ---- web pages ----

void DNLoginVC::goToProtocalVcWithName(const std::string& title, const std::string& url) {
    // The page gets its title and address before it is pushed. Without a navigation controller
    // nothing is opened.
    auto page = std::make_shared<DNSuWebVC>();
    page->name = title;
    page->url = url;
    page->isShowSuperVc = true;
    if (auto* nav = navigationController())
        nav->pushViewController(page, true);
}

void DNLoginVC::goToDetailWebVc() {
    auto pane = webView();
    pane->setName("防沉迷系统详情");
    // The parts are joined without a separator, so apiBase() has to end in a slash.
    pane->setUrl(DNApi::apiBase() + "Agreement/Information2");
    pane->setIsShowMore(false);
    // Laid over the real-name pane, which is where the request comes from; if that pane was never
    // made, nothing is shown.
    if (rzView_)
        rzView_->addSubview(pane);
}

// Reuses the pane of goToDetailWebVc, so it must switch the "more" button on again, which the
// detail page turns off.
void DNLoginVC::goToReceiveWebVcWithUrl(const std::string& url) {
    auto pane = webView();
    pane->setName("实名奖励领取");
    pane->setUrl(url);
    pane->setIsShowMore(true);
    if (rzView_)
        rzView_->addSubview(pane);
}
