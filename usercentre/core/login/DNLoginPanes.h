#pragma once
// The login window's panes. Each text pane checks its input, shows what is
// missing as a toast on itself and hands the input to the window through
// `loginBlock`; the window sends the request and, while it is out, holds the
// pane's button disabled (setRequestPending), so a second tap sends nothing.
#include "usercentre/core/login/DNLoginKit.h"
#include "usercentre/core/login/DNSuForgetView.h"

#include "platform/uikit/UIWebView.h"

#include <functional>
#include <memory>
#include <string>

using DNPaneLoginBlock = std::function<void(const std::string& first, const std::string& second)>;
using DNPaneProtocolBlock = std::function<void(const std::string& url, const std::string& title)>;

class DNLoginPane : public DNFormView, public platform::UITextFieldDelegate {
public:
    static constexpr double kWidth = 300, kHeight = 270;
    // Tag of the user-agreement link; any other tag opens the privacy policy.
    static constexpr int kAgreementTag = 10;

    std::weak_ptr<platform::UITextField> firstF, secondF;
    std::weak_ptr<platform::UIButton> protocolBtn, loginBtn;
    DNPaneLoginBlock loginBlock;
    DNPaneProtocolBlock protocolBlock;

    void setRequestPending(bool pending);
    void doProtocalBtnClick(platform::UIButton& sender);
    void goToWebVc(platform::UIButton& sender);
    void loginBtnClick();
    virtual bool isOK() = 0;
    bool textFieldShouldReturn(platform::UITextField& field) override;

protected:
    explicit DNLoginPane(const platform::CGRect& frame) : DNFormView(frame) {}
    // The tick box with its two agreement links, and the main button.
    void addAgreementRow(double y, const std::string& idPrefix);
    void addLoginButton(double y, const std::string& title, const std::string& id);
    void wireFields();
    bool agreed() const;
    bool toast(const char* text);
    // A refusal that names the field: told, and the keys moved there.
    bool refuse(const std::weak_ptr<platform::UITextField>& field, const char* text);
};

class DNPhoneLoginView : public DNLoginPane {
public:
    static std::shared_ptr<DNPhoneLoginView> ViewFromXib();
    explicit DNPhoneLoginView(const platform::CGRect& frame) : DNLoginPane(frame) {}

    std::weak_ptr<platform::UITextField> phoneF, codeF;
    std::weak_ptr<DNCountDownButton> codeBtn;

    void getCode(DNCountDownButton& sender);
    bool isOK() override;
    void awakeFromNib() override;

private:
    bool codePending_ = false;
};

class DNPwdLoginView : public DNLoginPane {
public:
    static std::shared_ptr<DNPwdLoginView> ViewFromXib();
    explicit DNPwdLoginView(const platform::CGRect& frame) : DNLoginPane(frame) {}

    std::weak_ptr<platform::UITextField> nameF, pwdF;
    std::shared_ptr<DNSuForgetView> forgetView;
    // The window's login container, onto which the reset form is laid.
    std::weak_ptr<platform::UIView> loginView;

    void forgetPwd();
    bool isOK() override;
    void awakeFromNib() override;
};

class DNRandomLoginView : public DNLoginPane {
public:
    static std::shared_ptr<DNRandomLoginView> ViewFromXib();
    explicit DNRandomLoginView(const platform::CGRect& frame) : DNLoginPane(frame) {}

    std::weak_ptr<platform::UITextField> nameF, pwdF;
    std::weak_ptr<platform::UIButton> eyeBtn;

    void showOrHidePwd(platform::UIButton& sender);
    bool isOK() override;
    void awakeFromNib() override;
    // Asks the server for a proposed account name.
    void loadProposedName();
};

// The box-app quick login: a link that opens the publisher's box app, which
// answers through the return URL with a one-time login token.
class DNQuickLoginView : public platform::UIView {
public:
    static std::shared_ptr<DNQuickLoginView> ViewFromXib();
    explicit DNQuickLoginView(const platform::CGRect& frame) : UIView(frame) {}
    void doBtnClick();
    // "zephBox://quickLogin&<game id>".
    static std::string boxAppAddress();
    // The box web page with the channel id: "<page>?ag=<channel id>".
    static std::string boxWebAddress();
};

// A small web pane for the anti-addiction pages, laid onto the real-name pane.
class DNLoginWebView : public platform::UIView, public platform::UIWebViewDelegate {
public:
    static std::shared_ptr<DNLoginWebView> ViewFromXib();
    explicit DNLoginWebView(const platform::CGRect& frame) : UIView(frame) {}

    std::weak_ptr<platform::UIWebView> webView;
    std::weak_ptr<platform::UIButton> moreBtn;
    std::weak_ptr<platform::UILabel> titleL;

    const std::string& url() const { return url_; }
    const std::string& name() const { return name_; }
    bool isShowMore() const { return isShowMore_; }
    void setName(const std::string& name);
    void setUrl(const std::string& url);
    void setIsShowMore(bool show);
    void goBack();
    void doMoreBtnClick();

    bool shouldStartLoad(platform::UIWebView&, const platform::NSURLRequest&,
                         platform::UIWebViewNavigationType) override;
    void didStartLoad(platform::UIWebView&) override;
    void didFailLoad(platform::UIWebView&, const std::string& error) override;

private:
    std::string url_, name_;
    bool isShowMore_ = false;
};
