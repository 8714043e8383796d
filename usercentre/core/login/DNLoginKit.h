#pragma once
// Pieces the login screens share: the progress HUD laid over a view while a
// request is out, the SMS-code countdown button, and the looks of fields,
// buttons and agreement tick boxes.
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"

#include <functional>
#include <memory>
#include <string>

// A view that ends editing in its subtree when touched outside a field.
class DNFormView : public platform::UIView, public platform::UITouchResponder {
public:
    using UIView::UIView;
    void touchesBegan(const platform::UITouchSet&, const platform::UIEvent&) override { endEditing(true); }
    void touchesMoved(const platform::UITouchSet&, const platform::UIEvent&) override {}
    void touchesEnded(const platform::UITouchSet&, const platform::UIEvent&) override {}
    void touchesCancelled(const platform::UITouchSet&, const platform::UIEvent&) override {}
};

// A dimmed box with a spinning indicator over the whole of a view, which
// takes the touches meant for what lies below.
class DNProgressHUD {
public:
    static constexpr const char* kHUDId = "dn_hud";
    static void showHUDAddedTo(platform::UIView* view);
    static void hideHUDForView(platform::UIView* view);
    static bool isShownOn(const platform::UIView* view);
};

// The SMS-code button: started with a number of seconds it is disabled and
// titled "剩余%d秒" with the seconds left, ticking once a second; at the end
// it is enabled again and titled "重新获取". The countdown goes on while the
// button is off screen.
class DNCountDownButton : public platform::UIButton {
public:
    static constexpr const char* kInitialTitle = "获取验证码";
    explicit DNCountDownButton(const platform::CGRect& frame);
    ~DNCountDownButton() override;
    void startCountDown(int seconds);
    // A failed request: enabled again with the first title.
    void resetToInitial();
    bool isCounting() const { return timer_ != nullptr; }

private:
    std::shared_ptr<platform::NSTimer> timer_;
    int left_ = 0;
};

namespace DNLoginLook {
// Lengths as the panes count them: UTF-16 units.
std::size_t length(const std::string& text);
// A mobile number has 11 digits: a phone field takes no more, so the limit
// shows while typing instead of in a refusal afterwards.
inline constexpr std::size_t kPhoneLength = 11;
// A sub-account's name has at most 8 characters ("名称不能超过8个字符").
inline constexpr std::size_t kSubNameLength = 8;
std::shared_ptr<platform::UITextField> field(const platform::CGRect& frame, const std::string& placeholder,
                                             const std::string& accessibilityId);
// A filled blue button with white text.
std::shared_ptr<platform::UIButton> mainButton(const platform::CGRect& frame, const std::string& title,
                                               const std::string& accessibilityId);
// A plain text button in the accent colour.
std::shared_ptr<platform::UIButton> linkButton(const platform::CGRect& frame, const std::string& title,
                                               const std::string& accessibilityId);
// The agreement tick box ("□" / "☑"); selected means agreed.
std::shared_ptr<platform::UIButton> tickBox(const platform::CGRect& frame,
                                            const std::string& accessibilityId);
std::shared_ptr<platform::UILabel> label(const platform::CGRect& frame, const std::string& text, double size,
                                         bool bold = false);
platform::UIColor accent();
} // namespace DNLoginLook
