#pragma once
// The two phone forms the account page lays over itself: binding a phone
// number to the account (DNSuBangView) and removing it (DNSuJieView). Both
// confirm the owner with an SMS code.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"
#include "usercentre/core/login/DNLoginKit.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

// What both forms share: the box on the cover, the fields' delegate, the
// code button's handling of the SMS-code request, closing.
class DNSuPhoneForm : public platform::UIView,
                      public platform::UITextFieldDelegate,
                      public platform::UITouchResponder {
public:
    static constexpr double kWidth = 300, kHeight = 250;

    std::shared_ptr<platform::UITextField> codeF;
    std::shared_ptr<DNCountDownButton> codeBtn;
    std::shared_ptr<platform::UIButton> commitBtn;

    // Empties the fields, takes the cover (this form's superview) off the
    // page and the form off the cover. The form itself is kept for reuse.
    virtual void doClose();
    // Whether a bind or unbind request is waiting for its reply.
    bool isPending() const { return pending_; }

    bool textFieldShouldReturn(platform::UITextField& field) override;
    bool textFieldShouldBeginEditing(platform::UITextField&) override { return true; }
    // A touch on the form's own area ends editing of the whole form.
    void touchesBegan(const platform::UITouchSet&, const platform::UIEvent&) override { endEditing(true); }
    void touchesMoved(const platform::UITouchSet&, const platform::UIEvent&) override {}
    void touchesEnded(const platform::UITouchSet&, const platform::UIEvent&) override {}
    void touchesCancelled(const platform::UITouchSet&, const platform::UIEvent&) override {}

protected:
    explicit DNSuPhoneForm(const std::string& title);
    // Lays out the fields and buttons; called once the object is shared.
    void build(bool withNumber);
    virtual void codeTapped() = 0;
    virtual void commitTapped() = 0;
    // Asks the server for an SMS code and runs the button's countdown.
    void requestCode(const std::optional<std::string>& number, const std::optional<std::string>& name,
                     const std::string& type);
    void setPending(bool pending);
    void toast(const std::optional<std::string>& message);
    std::shared_ptr<platform::UITextField> makeField(const std::string& placeholder, const std::string& id,
                                                     double y, double width);

    std::string title_;
    bool pending_ = false;
};

class DNSuBangView : public DNSuPhoneForm {
public:
    static std::shared_ptr<DNSuBangView> create();

    std::shared_ptr<platform::UITextField> numF;
    // Called after a successful binding with the masked number.
    std::function<void(const std::string& masked)> backBlock;

    // Whether the input may be sent; shows the reason when not.
    bool isOK();
    void doSendCode();
    void doCommit();
    void doClose() override;
    bool textFieldShouldReturn(platform::UITextField& field) override;

    // "138****5678": the first three characters, four asterisks and the
    // characters from the eighth on.
    static std::string maskedNumber(const std::string& number);

    DNSuBangView();

protected:
    void codeTapped() override { doSendCode(); }
    void commitTapped() override { doCommit(); }
};

class DNSuJieView : public DNSuPhoneForm {
public:
    static std::shared_ptr<DNSuJieView> create();

    // Called after a successful unbinding.
    std::function<void()> backBlock;

    void doGetCode();
    void doCommit();

    DNSuJieView();

protected:
    void codeTapped() override { doGetCode(); }
    void commitTapped() override { doCommit(); }
};
