#include "engine/host/views/WindowTouchInput.h"

#include "engine/host/NimboEAGLView.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/x11/UIOverlayHost.h"

namespace nimbo {

WindowTouchInput::WindowTouchInput(std::shared_ptr<NimboEAGLView> view) : view_(view) {
    // Keys go where they go in the application: a text field that edits,
    // else the game's view.
    pointer_.setKeyHandler(
        [](const platform::X11KeyEvent& key) { platform::UIOverlayHost::deliverKey(key); });
    pointer_.setFocusHandler(&platform::UIWindowLifeCycle::keyboardFocusChanged);
    timer_ = platform::RunLoop::main().addTimer(platform::Millis(4), true, [this] { pump(); });
}

WindowTouchInput::~WindowTouchInput() {
    platform::RunLoop::main().cancelTimer(timer_);
    // Fingers still down end as cancelled rather than staying down forever.
    if (pointer_.isAttached())
        platform::UITouchInput::shared().pointerCancelled(1, platform::UITouchInput::now());
    pointer_.detach();
}

void WindowTouchInput::pump() {
    auto view = view_.lock();
    if (!view)
        return;
    const unsigned long window = view->layer()->x11Window();
    if (window && (!pointer_.isAttached() || pointer_.window() != window))
        pointer_.attach(window, [this](const platform::X11PointerEvent& e) { onEvent(e); });
    pointer_.pump();
    // The window manager's close request is heard while the game presents
    // nothing, too.
    view->layer()->pumpWindowEvents();
    lifeCycle_.follow(*view->layer());
}

void WindowTouchInput::onEvent(const platform::X11PointerEvent& e) {
    auto view = view_.lock();
    if (!view || !view->window())
        return;
    if (e.kind == platform::X11PointerEvent::Scroll)
        return;
    // Window pixels are the layer's pixels (where the window was resized
    // anyway, those of the picture in it): GL view points, then window points.
    double px = e.x, py = e.y;
    const bool inside = view->layer()->drawablePointFromWindow(e.x, e.y, px, py);
    // A press beside the picture touches nothing.
    if (!inside && e.kind == platform::X11PointerEvent::Down)
        return;
    const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
    const platform::CGPoint p =
        view->convertRectToView(platform::CGRect(px / scale, py / scale, 0, 0), nullptr).origin;
    const double now = platform::UITouchInput::now();
    auto& input = platform::UITouchInput::shared();
    switch (e.kind) {
    case platform::X11PointerEvent::Down:
        input.pointerDown(e.pointerId, view->window(), p, now);
        break;
    case platform::X11PointerEvent::Move:
        input.pointerMoved(e.pointerId, p, now);
        break;
    case platform::X11PointerEvent::Up:
        input.pointerUp(e.pointerId, p, now);
        break;
    case platform::X11PointerEvent::Cancel:
        input.pointerCancelled(e.pointerId, now);
        break;
    case platform::X11PointerEvent::Scroll:
        break;
    }
}

} // namespace nimbo
