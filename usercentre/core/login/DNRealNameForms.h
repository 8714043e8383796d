#pragma once
// The real-name forms: the player's legal name and identity-card number go
// to the server's real-name check, whose verdict is kept in the shared
// state and in the login reply the form was given.
//
// DNLoginRzView is the pane of the login window (and of the account page,
// over a cover); DNSuRzView the stand-alone form a page can lay over itself.
#include "usercentre/core/login/DNLoginKit.h"
#include "usercentre/core/net/DNResponses.h"

#include <functional>
#include <memory>

class DNRealNameForm : public DNFormView, public platform::UITextFieldDelegate {
public:
    static constexpr std::size_t kIdNumberLength = 18;
    std::weak_ptr<platform::UITextField> nameF, codeF;
    std::weak_ptr<platform::UIButton> closeBtn, commitBtn;
    // The login reply this step belongs to; updated in place by a check.
    std::shared_ptr<LoginResult> loginData;
    bool isShowCover = false;
    std::function<void()> rzBlock;

    virtual void setLoginData(std::shared_ptr<LoginResult> data);
    void doCommit();
    void doClose();
    // Shows what is missing as a toast; true when the input may be sent.
    bool isOK();
    bool textFieldShouldReturn(platform::UITextField& field) override;

protected:
    using DNFormView::DNFormView;
    // Builds the fields and buttons and wires them to this form.
    void buildForm(double top, const std::string& commitId, const std::string& closeId);
    void leave();
    bool pending_ = false;
};

class DNLoginRzView : public DNRealNameForm {
public:
    static std::shared_ptr<DNLoginRzView> ViewFromXib();

    std::function<void()> goToDetail;
    std::function<void(const std::string& url)> goToReceive;
    // Left distance of the commit button: 15 when the check is required
    // (no close button), 157.5 beside the close button otherwise.
    double rzBtnLeft() const;

    // A required check hides the close button.
    void setLoginData(std::shared_ptr<LoginResult> data) override;
    void showDetail();
    void doReceive();
    void awakeFromNib() override;

    explicit DNLoginRzView(const platform::CGRect& frame) : DNRealNameForm(frame) {}
};

class DNSuRzView : public DNRealNameForm {
public:
    static std::shared_ptr<DNSuRzView> ViewFromXib();
    // A form that carries a login reply offers no close button.
    void setLoginData(std::shared_ptr<LoginResult> data) override;

    explicit DNSuRzView(const platform::CGRect& frame) : DNRealNameForm(frame) {}
};
