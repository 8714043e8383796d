#pragma once
// A label: plain or attributed text in one font and colour, aligned, on as
// many lines as allowed (0: as many as fit), truncated at the tail by default.
#include "platform/uikit/UIText.h"
#include "platform/uikit/UIView.h"

namespace platform {

class UILabel : public UIView {
public:
    UILabel();
    explicit UILabel(const CGRect& frame);

    std::string text() const { return attributed_.string(); }
    void setText(const std::string& text);
    const NSAttributedString& attributedText() const { return attributed_; }
    void setAttributedText(const NSAttributedString& text);
    UIFont font() const { return style_.font; }
    void setFont(const UIFont& font);
    UIColor textColor() const { return style_.color; }
    void setTextColor(const UIColor& c);
    NSTextAlignment textAlignment() const { return style_.alignment; }
    void setTextAlignment(NSTextAlignment a);
    int numberOfLines() const { return style_.numberOfLines; }
    void setNumberOfLines(int n);
    NSLineBreakMode lineBreakMode() const { return style_.lineBreak; }
    void setLineBreakMode(NSLineBreakMode m);
    const UITextStyle& textStyle() const { return style_; }

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const { return sizeThatFits(CGSize{0, 0}); }
    std::string displayedText() const override { return text(); }
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    NSAttributedString attributed_;
    UITextStyle style_;
};

} // namespace platform
