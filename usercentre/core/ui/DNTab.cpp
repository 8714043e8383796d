/*
 * Builds a strip of tappable titles, a label that folds, and a button with its image over its
 * title. In the strip, a tap and a programmatic change recolour through the same helper, which
 * finds the buttons by tag; only the tap goes on to the delegate. The label remembers the last
 * frame it was given, so new text can fold it to one line while the full height is left for its
 * owner to read.
 */
#include "usercentre/core/ui/DNTab.h"

#include "platform/uikit/UIText.h"
#include "usercentre/core/base/DNGuarded.h"

#include <cmath>

using namespace platform;

// The strip must be owned by a shared_ptr, because clickedButton calls shared_from_this, which
// throws on an unowned object.
std::shared_ptr<DNTab> DNTab::create(const CGRect& frame, double lineWidth, const UIColor& lineColor) {
    return std::make_shared<DNTab>(frame, lineWidth, lineColor);
}

DNTab::DNTab(const CGRect& frame, double width, const UIColor& color)
    : UIView(frame), lineWidth(width), lineColor(color) {
    setClipsToBounds(true);
    setBorder(width, color);
}

void DNTab::setItemsWithTitle(const std::vector<std::string>& titles, const UIColor& normalItem,
                              const UIColor& selectItem, const UIColor& normalTitle,
                              const UIColor& selectTitle, double titleTextSize, int selected) {
    normalItemColor = normalItem;
    selectItemColor = selectItem;
    normalTitleColor = normalTitle;
    selectTitleColor = selectTitle;
    const int n = static_cast<int>(titles.size());
    // Leaves before the division by n; the colours above are stored even so.
    if (n == 0)
        return;
    const double w = bounds().size.width / n, h = bounds().size.height;
    for (int i = 0; i < n; ++i) {
        auto button = std::make_shared<UIButton>(CGRect(w * i, 0, w, h), UIButtonType::Custom);
        button->setTitle(titles[static_cast<std::size_t>(i)]);
        button->setTitleFont(UIFont::systemFont(titleTextSize));
        button->setTag(kFirstTag + i);
        button->setTitleColor(i == selected ? selectTitle : normalTitle);
        button->setBackgroundColor(i == selected ? selectItem : normalItem);
        button->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNTab& self, UIControl& c) {
                              self.clickedButton(static_cast<UIButton&>(c));
                          }));
        addSubview(button);
    }
    // Added after the buttons so that they draw over them, one per inner boundary: a strip 300
    // wide with three titles gets lines centred on x = 100 and x = 200.
    for (int k = 1; k < n; ++k) {
        auto line = std::make_shared<UIView>(CGRect(w * k - lineWidth / 2, 0, lineWidth, h));
        line->setBackgroundColor(lineColor);
        addSubview(line);
    }
}

void DNTab::select(int tag) {
    for (const auto& sub : subviews()) {
        // The separators are given no tag, so this passes over them and they keep lineColor.
        if (sub->tag() <= 999)
            continue;
        const bool chosen = sub->tag() == tag;
        if (auto* button = dynamic_cast<UIButton*>(sub.get()))
            button->setTitleColor(chosen ? selectTitleColor : normalTitleColor);
        sub->setBackgroundColor(chosen ? selectItemColor : normalItemColor);
    }
}

void DNTab::clickedButton(UIButton& button) {
    const int tag = button.tag();
    select(tag);
    // The delegate may let go of the strip's last owner; this reference keeps it alive until the
    // call returns.
    auto keep = shared_from_this();
    if (auto d = delegate.lock())
        d->tabDidSelectedItemNumber(*this, tag - kFirstTag);
}

void DNTab::setTabStateIndex(int index) {
    select(kFirstTag + index);
}

// Records the origin and width from which setText rebuilds the frame. Until this has run they are
// 0, so it belongs before setText.
void DNShowLabel::setFrame(const CGRect& frame) {
    UILabel::setFrame(frame);
    x_ = frame.origin.x;
    y_ = frame.origin.y;
    width_ = frame.size.width;
    setNumberOfLines(0);
}

void DNShowLabel::setText(const std::string& text) {
    UILabel::setText(text);
    UITextStyle style = textStyle();
    style.numberOfLines = 0;
    textHeight_ = measureText(NSAttributedString(text), style, w).height;
    const double line = font().lineHeight();
    UILabel::setFrame(CGRect(x_, y_, width_, line));
    const double fit = sizeThatFits(CGSize{w, 1e30}).height;
    maxHeight = static_cast<int>(std::ceil(fit));
    // Only whole lines count: a fitted height of 50 with a line height of 20 gives maxHeight 50
    // and rows 2. A line height of 0 gives 0 rows instead of a division by zero.
    rows = line > 0 ? static_cast<int>(fit / line) : 0;
}

// Negative insets pull the title left and down and the image right and up, with a gap of 5. A 40 x
// 40 image and a 30 x 16 title get a left inset of -40 and a bottom inset of -45 for the title,
// and a top inset of -21 and a right inset of -30 for the image. The sizes are read once, here, so
// a later title does not move them.
void HVNImageTitleBtn::awakeFromNib() {
    UIButton::awakeFromNib();
    const CGRect image = imageRect();
    UITextStyle style;
    style.font = titleFont();
    const CGSize title = measureText(NSAttributedString(currentTitle()), style, 0);
    setTitleEdgeInsets({0, -image.size.width, -(image.size.height + 5), 0});
    setImageEdgeInsets({-(title.height + 5), 0, 0, -title.width});
}
