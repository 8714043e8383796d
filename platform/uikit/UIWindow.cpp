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
    if (root_ == controller) return;
    if (root_) {
        if (auto old = root_->viewIfLoaded(); old && old->superview() == this) old->removeFromSuperview();
    }
    root_ = std::move(controller);
    if (root_) {
        auto v = root_->view();
        v->setFrame(bounds());
        addSubview(v);
    }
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
    UIView::setHidden(hidden);
    if (!hidden) UIApplication::sharedApplication().registerWindow(this);
}

void UIWindow::layoutSubviews() {
    if (root_) {
        if (auto v = root_->viewIfLoaded(); v && v->superview() == this) v->setFrame(bounds());
    }
}

} // namespace platform
