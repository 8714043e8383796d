/*
 * Fits the GL view and the host's child views into the usable part of the window and keeps them
 * there. Layout passes, safe-area changes, orientation notices and notch switches all end in
 * runLayoutSubViews(), which works out the container's frame, stores it in containerViewFrame_ and
 * hands its size down. The keyboard offset starts from that stored frame and leaves it unchanged.
 * Until init() has built the container, child views and keyboard offsets are ignored.
 */
#include "engine/host/NimboRTRootView.h"

#include "engine/host/views/NimboConsoleButton.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/uikit/UIScreen.h"

namespace nimbo {

using platform::CGRect;

namespace {
// One creator serves all root views. It is built on first use, so it can be registered even during
// static initialization.
NimboRTRootView::FPSBoardCreator& boardCreator() {
    static NimboRTRootView::FPSBoardCreator creator;
    return creator;
}
} // namespace

NimboRTRootView::NimboRTRootView() : UIView(platform::UIScreen::mainScreen().bounds()) {}

NimboRTRootView::~NimboRTRootView() {
    if (orientationObserver_)
        platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
}

void NimboRTRootView::init() {
    // A second call would add another container and lose the id of the first observer.
    if (containerView_)
        return;
    useNotch_ = false;
    layoutSubviewsCalled_ = false;
    frameChanged_ = true;
    fullScreen_ = true;
    adapter_.update(false);
    containerViewFrame_ = adapter_.clip(bounds());
    containerView_ = std::make_shared<platform::UIView>(containerViewFrame_);
    addSubview(containerView_);
    eglView_ = std::make_shared<NimboEAGLView>(
        CGRect(0, 0, containerViewFrame_.size.width, containerViewFrame_.size.height));
    containerView_->addSubview(eglView_);
    // A strong pointer in the callback would keep the view alive for as long as it is registered.
    std::weak_ptr<UIView> weak = weak_from_this();
    orientationObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kAppDidChangeStatusBarFrame, nullptr, [weak](const platform::Notification&) {
            if (auto self = std::static_pointer_cast<NimboRTRootView>(weak.lock()))
                self->onOrientationChanged();
        });
}

void NimboRTRootView::destroy() {
    if (orientationObserver_) {
        platform::NotificationCenter::defaultCenter().removeObserver(orientationObserver_);
        // Zero marks the observer as removed, so the destructor does not remove it again. The
        // container stays, so a later init() returns at once.
        orientationObserver_ = 0;
    }
    if (eglView_)
        eglView_->destroy();
}

void NimboRTRootView::setFrame(const CGRect& frame) {
    if (frame == this->frame())
        return;
    // Lets the next unforced layout pass through even when the adapter reports no change.
    frameChanged_ = true;
    UIView::setFrame(frame);
    // Compared in window coordinates after the base call, so that the new frame is the one
    // measured.
    fullScreen_ = convertRectToView(bounds(), nullptr) == platform::UIScreen::mainScreen().bounds();
}

void NimboRTRootView::layoutSubviews() {
    layoutSubviewsCalled_ = true;
    runLayoutSubViews(false);
}

void NimboRTRootView::safeAreaInsetsDidChange() {
    runLayoutSubViews(true);
}

// Only a full-screen view takes over the screen's new bounds; an embedded one keeps its host's
// frame. The pass is forced because the safe area can move while the bounds stay equal, as when
// landscape flips over.
void NimboRTRootView::onOrientationChanged() {
    if (fullScreen_)
        setFrame(platform::UIScreen::mainScreen().bounds());
    runLayoutSubViews(true);
}

void NimboRTRootView::setNotch(bool useNotch) {
    if (useNotch == useNotch_)
        return;
    useNotch_ = useNotch;
    runLayoutSubViews(true);
}

void NimboRTRootView::runLayoutSubViews(bool force) {
    // A view that covers only part of the screen ignores the host's notch choice.
    const bool notch = fullScreen_ ? useNotch_ : true;
    const bool changed = adapter_.update(notch);
    if (!changed && !frameChanged_ && !force)
        return;
    frameChanged_ = false;
    // The adapter clips in window coordinates, while the container's frame is in this view's own,
    // hence the conversion there and back.
    const CGRect inWindow = convertRectToView(bounds(), nullptr);
    const CGRect c = convertRectFromView(adapter_.clip(inWindow), nullptr);
    // A pass that yields the stored frame leaves an open text input and a keyboard offset alone; a
    // different one closes the input and drops the offset.
    if (!(c == containerViewFrame_)) {
        containerViewFrame_ = c;
        NativeContext* context = eglView_ ? eglView_->getCtx() : nullptr;
        if (context && context->textInput)
            context->textInput->hide();
        if (containerView_)
            containerView_->setFrame(c);
        const CGRect inner(0, 0, c.size.width, c.size.height);
        if (eglView_)
            eglView_->setFrame(inner);
        for (auto& child : views_)
            child->setFrame(inner);
    }
    if (jsConsoleView_)
        jsConsoleView_->setFrame(bounds());
}

void NimboRTRootView::addChildView(const std::shared_ptr<platform::UIView>& view) {
    if (!view || !containerView_)
        return;
    // The child fills the container in the container's own coordinates, so its origin is zero.
    // Keeping it in views_ lets later layouts resize it.
    view->setFrame(CGRect(0, 0, containerView_->frame().size.width, containerView_->frame().size.height));
    views_.push_back(view);
    containerView_->addSubview(view);
}

void NimboRTRootView::setFPSBoardCreator(FPSBoardCreator creator) {
    boardCreator() = std::move(creator);
}

void NimboRTRootView::setFPSBoardEnable(bool enabled) {
    fpsBoardEnabled_ = enabled;
    if (boardCreator())
        boardCreator()(enabled, containerView_.get());
    else if (enabled)
        Logger::log(LOG_INFO, "NimboRTRootView: no frame-rate board in this build");
}

void NimboRTRootView::offsetForKeyBoard(float y, bool visible) {
    if (!containerView_)
        return;
    const double top = convertRectToView(containerView_->frame(), nullptr).origin.y;
    // With the root view at the window's origin and the container at 44, y = 30 gives d = -14 and
    // moves the container to 30; y = 60 gives 16 and leaves it on the stored frame.
    const double d = static_cast<double>(y) - top;
    CGRect frame = containerViewFrame_;
    if (d < 0 && visible)
        frame.origin.y += d;
    containerView_->setFrame(frame);
}

void NimboRTRootView::jsConsoleCreateButton(const std::shared_ptr<platform::UIView>& consoleView) {
    if (jsConsoleButton_ || !consoleView)
        return;
    auto button = std::make_shared<NimboConsoleButton>(CGRect(0, 0, 100, 100));
    button->setBackgroundColor({0, 106.0 / 255.0, 178.0 / 255.0, 1});
    button->borderWidth = 1;
    button->borderColor = platform::UIColor::black();
    button->setTitle("JSConsole");
    // The root view owns the button, so a strong pointer in its handlers would form a cycle that
    // is never freed.
    std::weak_ptr<UIView> weak = weak_from_this();
    button->onTap = [weak] {
        if (auto self = std::static_pointer_cast<NimboRTRootView>(weak.lock()))
            self->onJsConsoleButton();
    };
    button->onPan = [weak](double dx, double dy) {
        if (auto self = std::static_pointer_cast<NimboRTRootView>(weak.lock()))
            self->jsConsoleAction(dx, dy);
    };
    button->cornerRadius = 15;
    // The title is laid out before it is measured; a title of 80 x 20 makes a button of 140 x 35.
    button->layoutIfNeeded();
    const platform::CGSize title = button->titleSize();
    button->setFrame(CGRect(0, 0, title.width + 60, title.height + 15));

    jsConsoleView_ = consoleView;
    consoleView->setFrame(bounds());
    consoleView->setHidden(true);
    addSubview(consoleView);
    // Added after the console so that it lies on top and can still be tapped to hide it.
    addSubview(button);
    jsConsoleButton_ = button;
    jsConsoleMoveButtonToCorner();
}

void NimboRTRootView::jsConsoleMoveButtonToCorner() {
    if (!jsConsoleButton_)
        return;
    UIView* parent = jsConsoleButton_->superview();
    if (!parent)
        return;
    CGRect f = jsConsoleButton_->frame();
    // In a 390 x 844 parent, a 140 x 35 button lands at (225, 794).
    f.origin = {parent->frame().size.width - f.size.width - 25,
                parent->frame().size.height - f.size.height - 15};
    jsConsoleButton_->setFrame(f);
}

void NimboRTRootView::jsConsoleAction(double dx, double dy) {
    if (!jsConsoleButton_)
        return;
    // Movements add up on the current origin, so each call passes the step since the last one, not
    // the whole drag.
    CGRect f = jsConsoleButton_->frame();
    f.origin.x += dx;
    f.origin.y += dy;
    jsConsoleButton_->setFrame(f);
}

void NimboRTRootView::onJsConsoleButton() {
    if (jsConsoleView_)
        jsConsoleView_->setHidden(!jsConsoleView_->isHidden());
}

} // namespace nimbo
