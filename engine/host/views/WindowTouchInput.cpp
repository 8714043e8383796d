#include "engine/host/views/WindowTouchInput.h"

#include "engine/host/NimboEAGLView.h"
#include "engine/runtime/touch/PointerSystem.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/x11/UIDesktopSettings.h"
#include "platform/uikit/x11/UIOverlayHost.h"

namespace nimbo {

WindowTouchInput::WindowTouchInput(std::shared_ptr<NimboEAGLView> view) : view_(view) {
    // Keys go where they go in the application: a text field that edits,
    // else the game's view.
    pointer_.setKeyHandler(
        [](const platform::X11KeyEvent& key) { platform::UIOverlayHost::deliverKey(key); });
    pointer_.setFocusHandler(&platform::UIWindowLifeCycle::keyboardFocusChanged);
    pointer_.setMouseHandler([this](const platform::X11MouseEvent& e) { onMouse(e); });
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
    if (window && (!pointer_.isAttached() || pointer_.window() != window)) {
        hostPresses_ = 0;
        gamePress_ = false;
        if (pointer_.attach(window, [this](const platform::X11PointerEvent& e) { onEvent(e); })) {
            const platform::UIDoubleClick click = platform::desktopDoubleClick(pointer_.display());
            const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
            view->setDoubleClick(static_cast<double>(click.time), click.distance / scale);
        }
    }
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
    // The game's press is the page's mouse (onMouse), to its release.
    if (gamePress_) {
        if (e.kind == platform::X11PointerEvent::Up || e.kind == platform::X11PointerEvent::Cancel)
            gamePress_ = false;
        return;
    }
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

void WindowTouchInput::onMouse(const platform::X11MouseEvent& e) {
    auto view = view_.lock();
    if (!view || !view->window())
        return;
    double px = e.x, py = e.y;
    const bool inside = view->layer()->drawablePointFromWindow(e.x, e.y, px, py);
    const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
    MouseInput in;
    in.x = px / scale;
    in.y = py / scale;
    in.screenX = e.rootX / scale;
    in.screenY = e.rootY / scale;
    in.time = static_cast<double>(e.time);
    in.button = e.button;
    in.modifiers = (e.shift ? PagePointer::Shift : 0) | (e.control ? PagePointer::Control : 0) |
                   (e.alt ? PagePointer::Alt : 0) | (e.meta ? PagePointer::Meta : 0);
    const unsigned bit = e.button >= 1 && e.button <= 32 ? 1u << (e.button - 1) : 0;
    switch (e.kind) {
    case platform::X11MouseEvent::Press: {
        // A press beside the picture, or on a host's view over the game, is
        // not the page's; one on a view inside the game's (its splash) is.
        const platform::CGPoint p =
            view->convertRectToView(platform::CGRect(in.x, in.y, 0, 0), nullptr).origin;
        const platform::UIView* hit = platform::hitTest(view->window(), p);
        if (!inside || !hit || !hit->isDescendantOf(view.get())) {
            hostPresses_ |= bit;
            return;
        }
        if (e.button == 1)
            gamePress_ = true;
        in.kind = MouseInput::Press;
        break;
    }
    case platform::X11MouseEvent::Release:
        if (hostPresses_ & bit) {
            hostPresses_ &= ~bit;
            return;
        }
        in.kind = MouseInput::Release;
        break;
    case platform::X11MouseEvent::Motion:
        if (hostPresses_)
            return;
        in.kind = MouseInput::Move;
        break;
    case platform::X11MouseEvent::Enter:
        in.kind = MouseInput::Enter;
        break;
    case platform::X11MouseEvent::Leave:
        in.kind = MouseInput::Leave;
        break;
    }
    view->mouseEvent(in);
}

} // namespace nimbo
