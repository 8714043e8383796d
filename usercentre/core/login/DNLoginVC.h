#pragma once
// The login window: a window of its own over the game holding the login panes
// (phone and SMS code, account and password, one-tap random account) and the
// box-app quick-login link. A successful login goes on through the real-name
// pane and the post-login notice to the sub-account chooser; only the choice
// of a sub-account completes it. Each failed attempt is reported while the
// window stays open.
//
// No password is kept: an automatic login uses the server's login token
// from the keychain, and a registration's password lives only until the
// login that follows it.
#include "usercentre/core/login/DNLoginPanes.h"
#include "usercentre/core/login/DNRealNameForms.h"
#include "usercentre/core/login/DNSubView.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNResponses.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include "platform/uikit/UIPhotoAlbum.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIWindow.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// success(loginTime, userName, sign, rzStatus): the chosen sub-account's
// login time, user name and sign, and the account's real-name status.
using DNLoginSuccessBlock = std::function<void(const std::string& loginTime, const std::string& userName,
                                               const std::string& sign, const std::string& rzStatus)>;
// failed(message, code): the code as text ("-8" registration, "-9" logout
// from the user centre, "501" unreachable server, else the server's status).
using DNLoginFailedBlock = std::function<void(const std::string& message, const std::string& code)>;

// Why the new account's picture is not in the album, as the player reads it
// in the "截图未保存" alert: in the SDK's language, the album's folder named
// by its own name (not the machine's path); the system's words go to the log.
std::string DNPictureNotSavedReason(const platform::UIPhotoAlbumError& error);

class DNLoginVC : public DNBaseVC {
public:
    // Opens a new login window over the game (the floating button hides
    // while it is up). The returned controller is owned by its window; it is
    // released when the window closes. Main thread only.
    static std::shared_ptr<DNLoginVC> loadAlterLoginVCResultSuccess(DNLoginSuccessBlock success,
                                                                    DNLoginFailedBlock failed);
    // The window currently open, if any.
    static std::shared_ptr<DNLoginVC> current();
    // The box app's answer, stored as the account's name and password: the
    // open window signs in with them. False when no login window is open.
    static bool quickLoginIfOpen();

    // Panes and later steps, each made on first use.
    std::shared_ptr<DNQuickLoginView> quickView();
    std::shared_ptr<DNPhoneLoginView> phoneView();
    std::shared_ptr<DNPwdLoginView> pwdView();
    std::shared_ptr<DNRandomLoginView> randomView();
    std::shared_ptr<DNLoginRzView> rzView();
    std::shared_ptr<DNSubView> subNameView();
    std::shared_ptr<DNLoginWebView> webView();

    std::weak_ptr<platform::UIButton> oneBtn, nowBtn;
    std::weak_ptr<platform::UIView> indicator, btnsView, loginView;
    std::weak_ptr<platform::UIScrollView> scrollView;
    std::shared_ptr<LoginResult> loginData;
    DNLoginSuccessBlock SuccessBlock;
    DNLoginFailedBlock FailedBlock;
    std::shared_ptr<platform::UIWindow> keyWindow;

    void doTypeBtnClick(platform::UIButton& sender);
    void scrollViewDidEndDecelerating(platform::UIScrollView& scroll);

    void phoneLoginWithNumber(const std::string& phone, const std::string& code);
    void pwdLoginWithName(const std::string& name, const std::string& pwd);
    void doRegisterWithName(const std::string& name, const std::string& pwd);
    // The automatic login with the stored login token.
    void autoLogin();
    // The password login with the stored account name and password.
    void quickLogin();
    void initGameView();
    void ShowOrHideNotice();
    void goToSuNameVC();
    void callBackLoginWithModel(const DNSubViewModel& model);
    void loginSuccessLogintime(const std::string& loginTime, const std::string& userName,
                               const std::string& sign);
    void loginFailedMessage(const std::string& message, const std::string& code);
    void goBackToPreviousWindow();
    void goToProtocalVcWithName(const std::string& title, const std::string& url);
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const std::string& url);

    bool isRequestPending() const { return pending_; }
    bool shouldAutorotate() override { return false; }
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

    static constexpr double kPaneWidth = 300, kPaneHeight = 270;
    static constexpr double kTabsHeight = 44, kQuickHeight = 46;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
    void setRequestPending(bool pending);
    // The answer to any sign-in request.
    void loginSucceeded(const LoginResult& result);
    void loginFailed(const DNString& message, const nlohmann::json& code);
    // After a registration: ask before a picture of the new account goes
    // to the photo album, then log in.
    void offerScreenshotThenLogin();
    void saveScreenshotThenLogin();
    // The picture of the new account could not be saved: says why, with
    // the account and password, before the login goes on.
    void sayPictureNotSavedThenLogin(const std::string& reason);
    void loginWithRegisteredAccount();

    std::shared_ptr<DNQuickLoginView> quickView_;
    std::shared_ptr<DNPhoneLoginView> phoneView_;
    std::shared_ptr<DNPwdLoginView> pwdView_;
    std::shared_ptr<DNRandomLoginView> randomView_;
    std::shared_ptr<DNLoginRzView> rzView_;
    std::shared_ptr<DNSubView> subNameView_;
    std::shared_ptr<DNLoginWebView> webView_;
    std::shared_ptr<DNNoticeVC> notice_;
    // A new account's name and password, kept only for the login that
    // follows its registration.
    std::optional<std::string> name_, pwd_;
    bool pending_ = false;
    bool completing_ = false;
};
