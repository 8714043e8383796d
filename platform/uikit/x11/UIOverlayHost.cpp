#include "platform/uikit/x11/UIOverlayHost.h"

#include "platform/uikit/UITextField.h"
#include "platform/uikit/UITouch.h"

namespace platform {

UIOverlayHost::UIOverlayHost(std::shared_ptr<UIWindow> window, EAGLLayer* layer, bool readInput)
    : window_(std::move(window)), layer_(layer), renderer_(window_), readInput_(readInput) {
    if (layer_)
        layer_->setOverlaySource([this](EAGLOverlayImage& img) { return overlay(img); });
    pointer_.setKeyHandler([](const X11KeyEvent& k) { deliverKey(k); });
}

UIOverlayHost::~UIOverlayHost() {
    if (layer_)
        layer_->setOverlaySource(nullptr);
    if (pointer_.isAttached())
        UITouchInput::shared().cancelAll(UITouchInput::now());
    pointer_.detach();
}

double UIOverlayHost::pointsPerPixel() const {
    const int px = layer_ ? layer_->pixelWidth() : 0;
    const double w = window_->bounds().width();
    return px > 0 && w > 0 ? w / px : 1.0;
}

bool UIOverlayHost::overlay(EAGLOverlayImage& img) {
    if (window_->isHidden())
        return false;
    // Drawn at the drawable's resolution; nothing is redrawn when no view
    // changed since the last present.
    renderer_.render(1.0 / pointsPerPixel());
    if (renderer_.rgba().empty())
        return false;
    img.rgba = renderer_.rgba().data();
    img.width = renderer_.pixelWidth();
    img.height = renderer_.pixelHeight();
    img.version = renderer_.version();
    return true;
}

void UIOverlayHost::pump() {
    if (!readInput_)
        return;
    const unsigned long xw = layer_ ? layer_->x11Window() : 0;
    if (xw && (!pointer_.isAttached() || pointer_.window() != xw))
        pointer_.attach(xw, [this](const X11PointerEvent& e) { onPointer(e); });
    pointer_.pump();
}

void UIOverlayHost::onPointer(const X11PointerEvent& e) {
    const double s = pointsPerPixel();
    const CGPoint p{e.x * s, e.y * s};
    const double now = UITouchInput::now();
    auto& input = UITouchInput::shared();
    switch (e.kind) {
    case X11PointerEvent::Down:
        input.pointerDown(e.pointerId, window_.get(), p, now);
        break;
    case X11PointerEvent::Move:
        input.pointerMoved(e.pointerId, p, now);
        break;
    case X11PointerEvent::Up:
        input.pointerUp(e.pointerId, p, now);
        break;
    case X11PointerEvent::Cancel:
        input.pointerCancelled(e.pointerId, now);
        break;
    }
}

void UIOverlayHost::deliverKey(const X11KeyEvent& key) {
    switch (key.kind) {
    case X11KeyEvent::Text:
        UITextInputView::typeIntoFirstResponder(key.text);
        break;
    case X11KeyEvent::Return:
        UITextInputView::typeIntoFirstResponder("\n");
        break;
    case X11KeyEvent::BackSpace:
        UITextInputView::deleteBackwardInFirstResponder();
        break;
    case X11KeyEvent::Other:
        break;
    }
}

} // namespace platform
