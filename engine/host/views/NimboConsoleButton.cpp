#include "engine/host/views/NimboConsoleButton.h"

#include <cmath>

namespace nimbo {

using platform::CGPoint;

NimboConsoleButton::NimboConsoleButton(const platform::CGRect& frame) : UIView(frame) {}

platform::CGSize NimboConsoleButton::titleSize() const {
    // An average glyph of the system font is about 0.55 em wide; the line
    // is about 1.2 em high.
    return {std::ceil(static_cast<double>(title_.size()) * kTitleFontSize * 0.55),
            std::ceil(kTitleFontSize * 1.2)};
}

void NimboConsoleButton::touchesBegan(const platform::UITouchSet&, const platform::UIEvent&) {
    dragged_ = false;
}

void NimboConsoleButton::touchesMoved(const platform::UITouchSet& touches, const platform::UIEvent&) {
    if (touches.empty() || !superview())
        return;
    // Translation in the superview's coordinates since the last move.
    CGPoint now = touches[0]->locationInView(superview());
    CGPoint before = touches[0]->previousLocationInView(superview());
    double dx = now.x - before.x, dy = now.y - before.y;
    if (dx == 0 && dy == 0)
        return;
    dragged_ = true;
    auto keep = shared_from_this();
    if (onPan)
        onPan(dx, dy);
}

void NimboConsoleButton::touchesEnded(const platform::UITouchSet& touches, const platform::UIEvent&) {
    if (dragged_ || touches.empty())
        return;
    // Touch up inside: the finger is still over the button.
    CGPoint p = touches[0]->locationInView(this);
    if (platform::pointInside(this, p) && onTap) {
        auto keep = shared_from_this();
        onTap();
    }
}

void NimboConsoleButton::touchesCancelled(const platform::UITouchSet&, const platform::UIEvent&) {
    dragged_ = false;
}

} // namespace nimbo
