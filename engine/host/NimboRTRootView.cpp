#include "engine/host/NimboRTRootView.h"

#include "platform/uikit/UIScreen.h"

namespace nimbo {

NimboRTRootView::NimboRTRootView() : platform::UIView(platform::UIScreen::mainScreen().bounds()) {}

void NimboRTRootView::init() {
    containerViewFrame_ = bounds();
    containerView_ = std::make_shared<platform::UIView>(containerViewFrame_);
    addSubview(containerView_);
    eglView_ = std::make_shared<NimboEAGLView>(
        platform::CGRect(0, 0, containerViewFrame_.size.width, containerViewFrame_.size.height));
    containerView_->addSubview(eglView_);
}

void NimboRTRootView::destroy() {
    if (eglView_) eglView_->destroy();
}

void NimboRTRootView::layoutSubviews() {
    runLayoutSubViews(false);
}

void NimboRTRootView::setNotch(bool useNotch) {
    if (useNotch == useNotch_) return;
    useNotch_ = useNotch;
    runLayoutSubViews(true);
}

void NimboRTRootView::runLayoutSubViews(bool) {
    if (!containerView_) return;
    const platform::CGRect c = bounds();
    if (c != containerViewFrame_) {
        containerViewFrame_ = c;
        containerView_->setFrame(c);
        const platform::CGRect inner(0, 0, c.size.width, c.size.height);
        eglView_->setFrame(inner);
        for (auto& v : views_) v->setFrame(inner);
    }
    if (jsConsoleView_) jsConsoleView_->setFrame(bounds());
}

void NimboRTRootView::addChildView(const std::shared_ptr<platform::UIView>& view) {
    if (!view || !containerView_) return;
    view->setFrame(platform::CGRect(0, 0, containerViewFrame_.size.width, containerViewFrame_.size.height));
    views_.push_back(view);
    containerView_->addSubview(view);
}

void NimboRTRootView::jsConsoleCreateButton(const std::shared_ptr<platform::UIView>& view) {
    if (jsConsoleView_ || !view) return;
    jsConsoleView_ = view;
    view->setFrame(bounds());
    view->setHidden(true);
    addSubview(view);
}

void NimboRTRootView::offsetForKeyBoard(float y, bool visible) {
    if (!containerView_) return;
    platform::CGRect f = containerViewFrame_;
    const double d = y - containerView_->convertRectToView(containerView_->bounds(), nullptr).origin.y;
    if (d < 0 && visible) f.origin.y += d;
    containerView_->setFrame(f);
}

} // namespace nimbo
