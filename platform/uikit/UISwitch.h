#pragma once
// An on/off switch: a tap flips it and sends value-changed.
#include "platform/uikit/UIControl.h"

namespace platform {

class UISwitch : public UIControl {
public:
    UISwitch();
    explicit UISwitch(const CGRect& frame);
    bool isOn() const { return on_; }
    // Setting the value sends nothing.
    void setOn(bool on, bool animated = false);
    void setOnTintColor(const UIColor& c);
    CGSize sizeThatFits(CGSize) const override { return {51, 31}; }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

protected:
    void didTap() override;

private:
    bool on_ = false;
    UIColor onTint_ = UIColor::rgb(0.3, 0.85, 0.39);
};

} // namespace platform
