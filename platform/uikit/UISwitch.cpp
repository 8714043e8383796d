/*
 * Keeps an on/off state and draws it as a rounded track with a white knob; the size starts at 51 x
 * 31 whatever size the constructor is given.
 */
#include "platform/uikit/UISwitch.h"

#include "platform/uikit/UIText.h"

#include <cairo.h>

#include <cmath>

namespace platform {

UISwitch::UISwitch() : UIControl(CGRect(0, 0, 51, 31)) {}

UISwitch::UISwitch(const CGRect& frame) : UIControl(CGRect(frame.origin.x, frame.origin.y, 51, 31)) {}

void UISwitch::setOn(bool on, bool) {
    if (on == on_)
        return;
    on_ = on;
    setNeedsDisplay();
}

void UISwitch::setOnTintColor(const UIColor& c) {
    onTint_ = c;
    setNeedsDisplay();
}

void UISwitch::didTap() {
    // setOn is silent, so the event is sent here, after the flip.
    setOn(!on_);
    sendActionsForControlEvents(UIControlEventValueChanged);
}

void UISwitch::drawRect(cairo_t* cr, const CGRect& rect) {
    const double h = rect.height();
    setSourceColor(cr, on_ ? onTint_ : UIColor::rgb(0.9, 0.9, 0.92));
    roundedRectPath(cr, rect, h / 2);
    cairo_fill(cr);
    const double knob = h - 4;
    // At 51 x 31 the knob is 27 wide and starts at 2 or 22.
    const double x = on_ ? rect.width() - knob - 2 : 2;
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_arc(cr, x + knob / 2, h / 2, knob / 2, 0, 2 * M_PI);
    cairo_fill(cr);
}

} // namespace platform
