/*
 * Keeps a window's root view controller in step with the window's visibility, and enters shown
 * windows in the application's list. The hidden state links the two: a root set while the window
 * is hidden gets its appearance calls when setHidden() shows it, and one set on a visible window
 * gets them at once. Each begin call is paired with an end call, without animation.
 */
#include "platform/uikit/UIWindow.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

namespace platform {

UIWindow::UIWindow() : UIWindow(UIScreen::mainScreen().bounds()) {}

UIWindow::UIWindow(const CGRect& frame) : UIView(frame) {
    UIView::setHidden(true);
}

UIWindow::~UIWindow() = default;

void UIWindow::setRootViewController(std::shared_ptr<UIViewController> controller) {
    if (root_ == controller)
        return;
    if (root_) {
        // viewIfLoaded() avoids loading a view just to remove it, and the superview test leaves
        // alone a view that has moved elsewhere.
        if (auto old = root_->viewIfLoaded(); old && old->superview() == this)
            old->removeFromSuperview();
    }
    // Holds the old controller until its disappearance calls are done, since root_ no longer does.
    auto old = root_;
    root_ = std::move(controller);
    if (old && !isHidden()) {
        old->beginAppearance(false, false);
        old->endAppearance(false, false);
    }
    if (root_) {
        auto v = root_->view();
        v->setFrame(bounds());
        addSubview(v);
        if (!isHidden()) {
            root_->beginAppearance(true, false);
            root_->endAppearance(true, false);
        }
    }
}

void UIWindow::setWindowLevel(double level) {
    if (level == level_)
        return;
    level_ = level;
    // The stacking changed: whatever draws the window list redraws it.
    setNeedsDisplay();
}

void UIWindow::makeKeyAndVisible() {
    setHidden(false);
    makeKeyWindow();
}

void UIWindow::makeKeyWindow() {
    UIApplication::sharedApplication().registerWindow(this);
    UIApplication::sharedApplication().setKeyWindow(this);
}

bool UIWindow::isKeyWindow() const {
    return UIApplication::sharedApplication().keyWindow() == this;
}

void UIWindow::setHidden(bool hidden) {
    const bool was = isHidden();
    UIView::setHidden(hidden);
    if (!hidden)
        UIApplication::sharedApplication().registerWindow(this);
    // Showing a visible window again registers it again but sends the controller no second
    // appearance.
    if (root_ && was != hidden) {
        root_->beginAppearance(!hidden, false);
        root_->endAppearance(!hidden, false);
    }
}

void UIWindow::layoutSubviews() {
    if (root_) {
        if (auto v = root_->viewIfLoaded(); v && v->superview() == this)
            v->setFrame(bounds());
    }
}

} // namespace platform
