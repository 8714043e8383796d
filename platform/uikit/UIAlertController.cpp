/*
 * Builds the box of an alert or action sheet and turns a tap into one action. Once the view is
 * loaded, a change of message, actions or fields makes build() create the box and its buttons
 * anew, while the text fields are reused and keep what was typed. layoutBox() then only places the
 * finished box, and runs again at each layout of the root view. Button taps and Return in the last
 * field both end in tapAction(), where dismissing_ lets one action through at a time.
 */
#include "platform/uikit/UIAlertController.h"

#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScreen.h"

#include <cairo.h>

#include <algorithm>

namespace platform {

namespace {

constexpr double kAlertWidth = 270;
constexpr double kButtonHeight = 44;
constexpr double kFieldHeight = 26;

// Root view that passes its layout and its arrival in a window on to the controller through two
// callbacks, so the controller can place the box and move the keyboard focus at those moments.
class AlertRootView : public UIView {
public:
    AlertRootView(std::function<void()> layout, std::function<void()> shown)
        : layout_(std::move(layout)), shown_(std::move(shown)) {}
    void layoutSubviews() override {
        if (layout_)
            layout_();
    }

protected:
    void didMoveToWindow() override {
        // Only a view that is in a window counts as shown; one leaving it must not take the focus.
        if (window() && shown_)
            shown_();
    }

private:
    std::function<void()> layout_, shown_;
};

// A hairline between buttons.
class SeparatorView : public UIView {
public:
    SeparatorView() {
        setBackgroundColor(UIColor::rgb(0.8, 0.8, 0.82));
        setUserInteractionEnabled(false);
    }
};

} // namespace

UIAlertController::UIAlertController(std::string title, std::string message, UIAlertControllerStyle style)
    : message_(std::move(message)), style_(style) {
    UIViewController::setTitle(std::move(title));
    // Leaves the presenting screen in place beneath, so the half-transparent backdrop has
    // something to dim.
    setModalPresentationStyle(UIModalPresentationStyle::OverFullScreen);
}

void UIAlertController::setMessage(const std::string& m) {
    message_ = m;
    if (isViewLoaded())
        build();
}

void UIAlertController::addAction(const std::shared_ptr<UIAlertAction>& action) {
    if (!action)
        return;
    actions_.push_back(action);
    if (isViewLoaded())
        build();
}

std::vector<std::shared_ptr<UIAlertAction>> UIAlertController::actions() const {
    std::vector<std::shared_ptr<UIAlertAction>> out, cancel;
    for (auto& a : actions_)
        (a->style() == UIAlertActionStyle::Cancel ? cancel : out).push_back(a);
    // Two buttons side by side put cancel on the left; stacked, at the bottom.
    const bool sideBySide =
        style_ == UIAlertControllerStyle::Alert && actions_.size() == 2 && fields_.empty();
    // Each group keeps the order in which it was added. OK, Cancel becomes Cancel, OK side by
    // side; OK, Cancel, Delete becomes OK, Delete, Cancel when stacked.
    out.insert(sideBySide ? out.begin() : out.end(), cancel.begin(), cancel.end());
    return out;
}

bool UIAlertController::addTextField(const std::function<void(UITextField&)>& configure) {
    if (style_ != UIAlertControllerStyle::Alert)
        return false;
    // A provisional frame: build() sets the real one.
    auto f = std::make_shared<UITextField>(CGRect(0, 0, kAlertWidth - 32, kFieldHeight));
    f->setBorderStyle(UITextBorderStyle::Line);
    f->setFont(UIFont::systemFont(13));
    f->setBackgroundColor(UIColor::whiteColor());
    if (configure)
        configure(*f);
    // Return in the last field is the alert's one default action (its
    // confirm), as a desktop player expects of a form.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    f->addTarget(UIControlEventEditingDidEndOnExit, [weak](UIControl& field) {
        auto me = std::static_pointer_cast<UIAlertController>(weak.lock());
        // Decided when the key is pressed, not when the field is added, so a field added later
        // takes over as the last one.
        if (me && !me->fields_.empty() && me->fields_.back().get() == &field)
            me->tapAction(me->returnAction());
    });
    fields_.push_back(f);
    if (isViewLoaded())
        build();
    return true;
}

void UIAlertController::tapAction(const std::shared_ptr<UIAlertAction>& action) {
    // returnAction() does not look at the enabled state, so Return on a disabled confirm action is
    // stopped here.
    if (!action || !action->isEnabled() || dismissing_)
        return;
    // Set before the dismissal starts, so a second tap during it runs nothing. It is cleared after
    // the handler, which lets the same alert be shown and answered again.
    dismissing_ = true;
    // Keeps the controller alive until the completion has run, even if its presenter lets go of it
    // first.
    auto self = shared_from_this();
    view()->endEditing(true);
    // The handler runs once the alert is gone, as screens expect to present
    // again from it.
    dismissViewController(true, [action, self] {
        action->run();
        std::static_pointer_cast<UIAlertController>(self)->dismissing_ = false;
    });
}

std::shared_ptr<UIAlertAction> UIAlertController::escapeAction() const {
    std::shared_ptr<UIAlertAction> closing;
    int closers = 0;
    // The first cancel action wins wherever it stands in the list. Without one, an action that has
    // no handler serves only if it is the single one: OK and Close, both without handlers, give
    // null.
    for (auto& a : actions_) {
        if (a->style() == UIAlertActionStyle::Cancel)
            return a;
        if (a->onlyCloses() && ++closers == 1)
            closing = a;
    }
    return closers == 1 ? closing : nullptr;
}

std::shared_ptr<UIAlertAction> UIAlertController::returnAction() const {
    std::shared_ptr<UIAlertAction> confirm;
    for (auto& a : actions_)
        if (a->style() == UIAlertActionStyle::Default) {
            // A second default action makes the choice ambiguous, so Return gets none.
            if (confirm)
                return nullptr;
            confirm = a;
        }
    return confirm;
}

void UIAlertController::focusFirstField() {
    // The alert is in front as soon as it is shown: the keys are its, not
    // those of a field beneath it.
    auto root = viewIfLoaded();
    if (dismissing_ || !root)
        return;
    // Focus already inside the alert is left where it is, so being shown again does not pull it
    // back to the first field.
    if (UIView* focused = UIView::firstResponder()) {
        if (focused->isDescendantOf(root.get()))
            return;
        // Holds the view while it resigns, since code run by that could release it.
        auto keep = focused->shared_from_this();
        focused->resignFirstResponder();
    }
    if (!fields_.empty())
        fields_.front()->becomeFirstResponder();
}

void UIAlertController::loadView() {
    // The callbacks capture a plain this, as a shared pointer held by the controller's own view
    // would form a cycle. The view must therefore not be laid out or moved to a window after the
    // controller is gone.
    auto v = std::make_shared<AlertRootView>([this] { layoutBox(); }, [this] { focusFirstField(); });
    v->setFrame(UIScreen::mainScreen().bounds());
    v->setBackgroundColor(UIColor::white(0, 0.4));
    setView(v);
    build();
}

void UIAlertController::build() {
    auto root = viewIfLoaded();
    if (!root)
        return;
    if (box_)
        box_->removeFromSuperview();
    box_ = std::make_shared<UIView>();
    box_->setBackgroundColor(UIColor::rgb(0.97, 0.97, 0.97));
    box_->setCornerRadius(13);
    box_->setClipsToBounds(true);
    box_->setAccessibilityIdentifier("alert");
    root->addSubview(box_);
    // A sheet leaves 8 on each side and stops at 400: a 320-wide view gives 304, a 1024-wide one
    // 400.
    const double width =
        style_ == UIAlertControllerStyle::Alert ? kAlertWidth : std::min(root->bounds().width() - 16, 400.0);
    double y = 20;
    // An empty text adds no label and leaves y alone, so no gap remains for it.
    auto addLabel = [&](const std::string& text, const UIFont& font) {
        if (text.empty())
            return;
        auto l = std::make_shared<UILabel>();
        l->setText(text);
        l->setFont(font);
        l->setNumberOfLines(0);
        l->setTextAlignment(NSTextAlignment::Center);
        const CGSize s = l->sizeThatFits(CGSize{width - 32, 0});
        // A huge message is clipped to a readable box rather than run off.
        const double h = std::min(s.height, 400.0);
        l->setFrame(CGRect(16, y, width - 32, h));
        box_->addSubview(l);
        y += h + 4;
    };
    addLabel(title(), UIFont::boldSystemFont(17));
    addLabel(message_, UIFont::systemFont(13));
    for (auto& f : fields_) {
        y += 8;
        f->setFrame(CGRect(16, y, width - 32, kFieldHeight));
        box_->addSubview(f);
        y += kFieldHeight;
    }
    y += 16;
    const auto list = actions();
    const auto escape = escapeAction(), confirm = returnAction();
    // Must stay the same condition as in actions(), which has already placed the cancel action by
    // it.
    const bool sideBySide = list.size() == 2 && style_ == UIAlertControllerStyle::Alert && fields_.empty();
    for (std::size_t i = 0; i < list.size(); ++i) {
        auto& a = list[i];
        auto b = std::make_shared<UIButton>(UIButtonType::System);
        b->setTitle(a->title());
        b->setTitleFont(a->style() == UIAlertActionStyle::Cancel ? UIFont::boldSystemFont(17)
                                                                 : UIFont::systemFont(17));
        if (a->style() == UIAlertActionStyle::Destructive)
            b->setTitleColor(UIColor::rgb(1, 0.23, 0.19));
        b->setEnabled(a->isEnabled());
        // A null escape or confirm matches no button, because addAction() lets no null action in.
        b->setTakesEscape(a == escape);
        b->setTakesReturn(a == confirm);
        // Weak as well: should the action be gone by the time of the tap, tapAction() receives
        // null and does nothing.
        std::weak_ptr<UIAlertAction> wa = a;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        b->addTarget(UIControlEventTouchUpInside, [wa, weak](UIControl&) {
            auto me = std::static_pointer_cast<UIAlertController>(weak.lock());
            if (me)
                me->tapAction(wa.lock());
        });
        auto line = std::make_shared<SeparatorView>();
        if (sideBySide) {
            b->setFrame(CGRect(width / 2 * static_cast<double>(i), y, width / 2, kButtonHeight));
            // The first line runs along the top of the whole row, the second stands between the
            // buttons, at 135 for an alert 270 wide.
            line->setFrame(i == 0 ? CGRect(0, y, width, 0.5) : CGRect(width / 2, y, 0.5, kButtonHeight));
        } else {
            b->setFrame(CGRect(0, y, width, kButtonHeight));
            line->setFrame(CGRect(0, y, width, 0.5));
            y += kButtonHeight;
        }
        box_->addSubview(line);
        box_->addSubview(b);
    }
    // The two buttons share one row, so its height is added once, after the loop; stacked buttons
    // have each added their own.
    if (sideBySide)
        y += kButtonHeight;
    // Only the size matters here; layoutBox() sets the position.
    box_->setFrame(CGRect(0, 0, width, y));
    layoutBox();
}

void UIAlertController::layoutBox() {
    auto root = viewIfLoaded();
    if (!root || !box_)
        return;
    const CGRect b = root->bounds();
    const CGRect f = box_->frame();
    const double keyboard = UITextInputView::keyboardFrame().height();
    if (style_ == UIAlertControllerStyle::Alert) {
        // Centred in the room the keyboard leaves.
        const double room = b.height() - keyboard;
        // With a view 480 high and a keyboard of 200, a box of 180 starts at (280 - 180) / 2 = 50.
        // One of 300 would start at -10 and is held at 0, so its title stays in view.
        box_->setFrame(CGRect((b.width() - f.width()) / 2, std::max(0.0, (room - f.height()) / 2), f.width(),
                              f.height()));
    } else {
        // A sheet rests 8 above the bottom safe area and ignores the keyboard, as it has no text
        // fields of its own.
        box_->setFrame(CGRect((b.width() - f.width()) / 2,
                              b.height() - f.height() - 8 - root->safeAreaInsets().bottom, f.width(),
                              f.height()));
    }
}

} // namespace platform
