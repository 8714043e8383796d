#pragma once
// The floating button of the on-screen script console: a titled view that
// toggles the console on a tap and follows the finger on a drag.
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <string>

namespace nimbo {

class NimboConsoleButton : public platform::UIView, public platform::UITouchResponder {
public:
    static constexpr double kTitleFontSize = 15;

    explicit NimboConsoleButton(const platform::CGRect& frame);

    void setTitle(const std::string& title) { title_ = title; }
    const std::string& title() const { return title_; }
    // Size of the title in the system font of kTitleFontSize (estimated from
    // the character count: the view layer has no text measuring).
    platform::CGSize titleSize() const;
    double cornerRadius = 0;
    double borderWidth = 0;
    platform::UIColor borderColor;

    // Touch-up-inside and the pan gesture (translation since the last call).
    std::function<void()> onTap;
    std::function<void(double dx, double dy)> onPan;

    void touchesBegan(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesMoved(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesEnded(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesCancelled(const platform::UITouchSet& touches, const platform::UIEvent& event) override;

private:
    std::string title_;
    bool dragged_ = false;
};

} // namespace nimbo
