/*
 * Keeps a string and a separate style, and hands both to the shared text functions for measuring
 * and drawing. The setters change one of them and ask for a redraw, so new text keeps the style
 * set before.
 */
#include "platform/uikit/UILabel.h"

namespace platform {

UILabel::UILabel() {
    setUserInteractionEnabled(false);
}

UILabel::UILabel(const CGRect& frame) : UIView(frame) {
    setUserInteractionEnabled(false);
}

void UILabel::setText(const std::string& text) {
    attributed_ = NSAttributedString(text);
    setNeedsDisplay();
}

void UILabel::setAttributedText(const NSAttributedString& text) {
    attributed_ = text;
    setNeedsDisplay();
}

void UILabel::setFont(const UIFont& font) {
    style_.font = font;
    setNeedsDisplay();
}

void UILabel::setTextColor(const UIColor& c) {
    style_.color = c;
    setNeedsDisplay();
}

void UILabel::setTextAlignment(NSTextAlignment a) {
    style_.alignment = a;
    setNeedsDisplay();
}

void UILabel::setNumberOfLines(int n) {
    style_.numberOfLines = n < 0 ? 0 : n;
    setNeedsDisplay();
}

void UILabel::setLineBreakMode(NSLineBreakMode m) {
    style_.lineBreak = m;
    setNeedsDisplay();
}

CGSize UILabel::sizeThatFits(CGSize size) const {
    if (attributed_.empty())
        return {0, 0};
    // Widths of 0 or less, or from 1e8 up, are measured as 0.
    const double width = size.width > 0 && size.width < 1e8 ? size.width : 0;
    CGSize s = measureText(attributed_, style_, width);
    // Text measured 60 high in a height of 40 gives 40, but a single line keeps its full height.
    if (size.height > 0 && size.height < 1e8 && style_.numberOfLines != 1)
        s.height = std::min(s.height, size.height);
    return s;
}

void UILabel::drawRect(cairo_t* cr, const CGRect& rect) {
    drawText(cr, attributed_, style_, rect);
}

} // namespace platform
