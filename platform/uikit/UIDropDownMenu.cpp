/*
 * Shows a title with an arrow and, when tapped, a list of options below it. The list and a cover
 * over the whole window are added to the window instead of this view, so they are not confined to
 * the menu's own area and have to be removed explicitly by hideDropDown. Options are read through
 * callbacks each time the list opens, and a tapped row goes through choose, which closes the list,
 * updates the title and reports the index.
 */
#include "platform/uikit/UIDropDownMenu.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIWindow.h"

#include <algorithm>
#include <cmath>

namespace platform {

UIDropDownMenu::UIDropDownMenu(const CGRect& frame) : UIView(frame) {
    title_ = std::make_shared<UILabel>();
    title_->setTextAlignment(NSTextAlignment::Left);
    addSubview(title_);
    arrow_ = std::make_shared<UIImageView>();
    arrow_->setContentMode(UIViewContentMode::ScaleAspectFit);
    addSubview(arrow_);
    tap_ = std::make_shared<UIButton>();
    tap_->addTarget(UIControlEventTouchUpInside, [this](UIControl&) {
        if (isOpen())
            hideDropDown();
        else
            showDropDown();
    });
    // Added last so that it lies over the title and the arrow and receives taps anywhere on the
    // menu.
    addSubview(tap_);
    layoutSubviews();
}

void UIDropDownMenu::setTitle(const std::string& title) {
    title_->setText(title);
}

void UIDropDownMenu::setTitleFont(const UIFont& font) {
    title_->setFont(font);
}

void UIDropDownMenu::setTitleColor(const UIColor& color) {
    title_->setTextColor(color);
}

void UIDropDownMenu::setTitleLeftInset(double inset) {
    inset_ = std::max(0.0, inset);
    setNeedsLayout();
}

void UIDropDownMenu::setRotateIcon(std::shared_ptr<UIImage> image, CGSize size) {
    arrow_->setImage(std::move(image));
    arrowSize_ = size;
    setNeedsLayout();
}

void UIDropDownMenu::layoutSubviews() {
    const CGRect b = bounds();
    // The arrow ends 5 short of the right edge and the title fills what is left: at width 200 with
    // an arrow 12 wide, arrowX is 183, and an inset of 10 leaves the title 173.
    const double arrowX = std::max(0.0, b.width() - arrowSize_.width - 5);
    arrow_->setFrame(
        CGRect(arrowX, (b.height() - arrowSize_.height) / 2, arrowSize_.width, arrowSize_.height));
    title_->setFrame(CGRect(inset_, 0, std::max(0.0, arrowX - inset_), b.height()));
    tap_->setFrame(CGRect(0, 0, b.width(), b.height()));
}

void UIDropDownMenu::setHidden(bool hidden) {
    // Hiding this view would not hide the list and the cover, which belong to the window.
    if (hidden)
        hideDropDown();
    UIView::setHidden(hidden);
}

void UIDropDownMenu::showDropDown() {
    UIWindow* win = window();
    if (!win || isOpen())
        return;
    const int count = numberOfOptions ? std::max(0, numberOfOptions()) : 0;
    double rowH = heightOfOptions ? heightOfOptions() : 30;
    // A height that is zero, negative or not finite falls back to 30, since row positions are
    // multiples of it.
    if (!std::isfinite(rowH) || rowH <= 0)
        rowH = 30;
    const CGRect inWindow = convertRectToView(bounds(), win);
    // The actions hold the menu weakly, so an open list does not keep it alive.
    std::weak_ptr<UIDropDownMenu> weak = std::static_pointer_cast<UIDropDownMenu>(shared_from_this());
    // A tap anywhere outside the list closes it.
    auto cover = std::make_shared<UIButton>(win->bounds());
    cover->setAccessibilityIdentifier("dropdown_cover");
    cover->addTarget(UIControlEventTouchUpInside, [weak](UIControl&) {
        if (auto self = weak.lock())
            self->hideDropDown();
    });
    auto list = std::make_shared<UIView>(
        CGRect(inWindow.origin.x, inWindow.origin.y + inWindow.height(), inWindow.width(), rowH * count));
    list->setBackgroundColor(optionBackground_);
    list->setAccessibilityIdentifier("dropdown_options");
    for (int i = 0; i < count; ++i) {
        auto row = std::make_shared<UIButton>(CGRect(0, rowH * i, inWindow.width(), rowH));
        row->setTitle(titleOfOption ? titleOfOption(i) : std::string());
        row->setTitleFont(optionFont_);
        row->setTitleColor(optionColor_);
        row->setBackgroundColor(optionBackground_);
        row->addTarget(UIControlEventTouchUpInside, [weak, i](UIControl&) {
            if (auto self = weak.lock())
                self->choose(i);
        });
        list->addSubview(row);
        // Separators lie at the bottom edge inside each row but the last: three rows of 30 get
        // lines at 29.5 and 59.5.
        if (i + 1 < count) {
            auto line = std::make_shared<UIView>(CGRect(0, rowH * (i + 1) - 0.5, inWindow.width(), 0.5));
            line->setBackgroundColor(optionLine_);
            list->addSubview(line);
        }
    }
    // The cover goes in first so that the list lies above it and its rows get their taps.
    win->addSubview(cover);
    win->addSubview(list);
    cover_ = cover;
    list_ = list;
}

// Does nothing when the list is already closed, as both locks then give null.
void UIDropDownMenu::hideDropDown() {
    auto list = list_.lock();
    auto cover = cover_.lock();
    if (list)
        list->removeFromSuperview();
    if (cover)
        cover->removeFromSuperview();
    list_.reset();
    cover_.reset();
    // The tapped option or cover may still be running its action: it goes
    // on a later turn.
    if (list || cover)
        dispatchMainAsync([list, cover] {});
}

void UIDropDownMenu::choose(int index) {
    // The list that called this goes now; this menu stays alive meanwhile.
    auto keep = shared_from_this();
    // Closed and retitled before the callback, so didSelectOption sees the menu in its final state
    // and may open it again.
    hideDropDown();
    if (titleOfOption)
        setTitle(titleOfOption(index));
    if (didSelectOption)
        didSelectOption(index);
}

} // namespace platform
