#pragma once
// The password-reset form: a phone number, the SMS code sent to it and a new
// password. Opened over the account page (on a cover) and from the password
// login pane. A successful reset forgets the stored sign-in credentials, so
// an automatic login cannot use a session of the old password.
#include "usercentre/core/login/DNLoginKit.h"

#include <memory>

class DNSuForgetView : public DNFormView, public platform::UITextFieldDelegate {
public:
    static std::shared_ptr<DNSuForgetView> ViewFromXib();
    explicit DNSuForgetView(const platform::CGRect& frame) : DNFormView(frame) {}

    std::weak_ptr<platform::UITextField> numF, pwdF, codeF;
    std::weak_ptr<DNCountDownButton> codeBtn;
    std::weak_ptr<platform::UIButton> commitBtn, eyeBtn;
    bool isShowCover = false;

    void doSendCode(DNCountDownButton& sender);
    void showPwdOrHide(platform::UIButton& sender);
    void doCommit();
    void doClose();
    bool isOK();
    bool textFieldShouldReturn(platform::UITextField& field) override;
    void awakeFromNib() override;

private:
    bool pending_ = false, codePending_ = false;
};
