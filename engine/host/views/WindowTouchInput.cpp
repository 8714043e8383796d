#include "engine/host/views/WindowTouchInput.h"

#include "engine/host/NimboEAGLView.h"
#include "engine/host/views/WindowRequests.h"
#include "engine/runtime/touch/PointerSystem.h"
#include "platform/gl/X11Surface.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/x11/UIDesktopSettings.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include <cmath>

namespace nimbo {

namespace {

int modifiersOf(const platform::X11MouseEvent& e) {
    return (e.shift ? PagePointer::Shift : 0) | (e.control ? PagePointer::Control : 0) |
           (e.alt ? PagePointer::Alt : 0) | (e.meta ? PagePointer::Meta : 0);
}

} // namespace

WindowTouchInput::WindowTouchInput(std::shared_ptr<NimboEAGLView> view) : view_(view) {
    // Keys go where they go in the application: a text field that edits,
    // else the game's view.
    pointer_.setKeyHandler([this](const platform::X11KeyEvent& key) { onKey(key); });
    pointer_.setFocusHandler([this](bool focused) { onFocus(focused); });
    pointer_.setMouseHandler([this](const platform::X11MouseEvent& e) { onMouse(e); });
    timer_ = platform::RunLoop::main().addTimer(platform::Millis(4), true, [this] { pump(); });
    auto& requests = WindowRequests::shared();
    requests.lockPointer = [this] { return lockPointer(); };
    requests.unlockPointer = [this] { unlockPointer(false); };
    requests.setFullscreen = [this](bool on) { return fullscreen_.request(on); };
    requests.screenArea = [this](WindowRequests::ScreenArea& area) { return screenArea(area); };
    // The player may give the window any size, as a browser's: the page is
    // laid out in it anew.
    view->layer()->setWindowResizable(true);
}

WindowTouchInput::~WindowTouchInput() {
    platform::RunLoop::main().cancelTimer(timer_);
    WindowRequests::shared() = WindowRequests{};
    if (screenDisplay_)
        platform::x11::closeOwnDisplay(screenDisplay_);
    lock_.unlock();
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
            fullscreen_.attach(window);
            const platform::UIDoubleClick click = platform::desktopDoubleClick(pointer_.display());
            const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
            view->setDoubleClick(static_cast<double>(click.time), click.distance / scale);
        }
    }
    pointer_.pump();
    lock_.pump();
    if (fullscreen_.pump() && !screenPending_) {
        screenPending_ = true;
        screenChangedAt_ = std::chrono::steady_clock::now();
    }
    // The window manager's close request is heard while the game presents
    // nothing, too. While the whole screen is being taken or left, what
    // the manager did to the window until now is read at once.
    view->layer()->pumpWindowEvents(screenPending_);
    followWindowSize(*view);
    if (screenPending_ && screenSized(*view)) {
        screenPending_ = false;
        view->windowStateEvent(fullscreen_.fullscreen() ? "fullscreen on" : "fullscreen off");
    }
    lifeCycle_.follow(*view->layer());
}

bool WindowTouchInput::screenSized(NimboEAGLView& view) {
    // The manager may say so before or after it resized the window: the
    // page hears of the whole screen once it has the window's size that
    // goes with it, as in Chromium (or after a while, from a manager that
    // left the size as it was).
    int width = 0, height = 0, screenWidth = 0, screenHeight = 0;
    if (!view.layer()->windowSize(width, height) || !pointer_.display())
        return true;
    platform::x11::screenSize(pointer_.display(), screenWidth, screenHeight);
    const bool whole = width == screenWidth && height == screenHeight;
    return whole == fullscreen_.fullscreen() ||
           std::chrono::steady_clock::now() - screenChangedAt_ > std::chrono::milliseconds(500);
}

bool WindowTouchInput::screenArea(WindowRequests::ScreenArea& area) {
    // A desktop browser's screen is the X screen, not its window. The page
    // asks as its script starts, before the window is shown: the questions
    // go over a connection of their own.
    auto view = view_.lock();
    if (!view)
        return false;
    if (!screenDisplay_)
        screenDisplay_ = platform::x11::openOwnDisplay();
    void* display = screenDisplay_;
    if (!display)
        return false;
    int width = 0, height = 0, availWidth = 0, availHeight = 0;
    platform::x11::screenSize(display, width, height);
    platform::x11::workArea(display, availWidth, availHeight);
    const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
    area.width = std::floor(width / scale);
    area.height = std::floor(height / scale);
    area.availWidth = std::floor(availWidth / scale);
    area.availHeight = std::floor(availHeight / scale);
    int x = 0, y = 0;
    if (view->layer()->windowPosition(x, y)) {
        area.windowX = std::floor(x / scale);
        area.windowY = std::floor(y / scale);
    }
    return true;
}

void WindowTouchInput::followWindowSize(NimboEAGLView& view) {
    int width = 0, height = 0;
    if (!view.layer()->windowSize(width, height) || (width == followedWidth_ && height == followedHeight_))
        return;
    followedWidth_ = width;
    followedHeight_ = height;
    // The screen is the window, in points; the views that fill it follow
    // (the GL view tells the page and its layer takes the size at the
    // layout that comes next).
    const double scale = view.contentScaleFactor() > 0 ? view.contentScaleFactor() : 1.0;
    platform::UIApplication::sharedApplication().setScreenBounds(
        platform::CGRect(0, 0, width / scale, height / scale));
    platform::UIView::runPendingLayout();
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
    in.modifiers = modifiersOf(e);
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
    if (in.kind != MouseInput::Leave) {
        lastX_ = in.x;
        lastY_ = in.y;
        lastScreenX_ = in.screenX;
        lastScreenY_ = in.screenY;
    }
    view->mouseEvent(in);
}

void WindowTouchInput::onKey(const platform::X11KeyEvent& key) {
    if (key.web.key == "Escape") {
        // Escape ends the lock and the whole screen, as browsers let the
        // player take the pointer and the screen back.
        if (!key.up && (lock_.locked() || fullscreen_.fullscreen())) {
            unlockPointer(true);
            if (fullscreen_.fullscreen())
                fullscreen_.request(false);
            escapeTaken_ = true;
            return;
        }
        if (key.up && escapeTaken_) {
            escapeTaken_ = false;
            return;
        }
    }
    platform::UIOverlayHost::deliverKey(key);
}

void WindowTouchInput::onFocus(bool focused) {
    if (!focused && lock_.locked())
        unlockPointer(true);
    platform::UIWindowLifeCycle::keyboardFocusChanged(focused);
}

bool WindowTouchInput::lockPointer() {
    auto view = view_.lock();
    if (!view || !pointer_.isAttached())
        return false;
    if (lock_.locked())
        return true;
    return lock_.lock(pointer_.window(),
                      [this](const platform::X11MouseEvent& e, int dx, int dy) { onLockedMouse(e, dx, dy); });
}

void WindowTouchInput::unlockPointer(bool tellPage) {
    if (!lock_.locked())
        return;
    lock_.unlock();
    if (!tellPage)
        return;
    if (auto view = view_.lock())
        view->windowStateEvent("pointer unlocked");
}

void WindowTouchInput::onLockedMouse(const platform::X11MouseEvent& e, int dx, int dy) {
    auto view = view_.lock();
    if (!view || !view->window())
        return;
    const double scale = view->contentScaleFactor() > 0 ? view->contentScaleFactor() : 1.0;
    MouseInput in;
    in.x = lastX_;
    in.y = lastY_;
    in.screenX = lastScreenX_;
    in.screenY = lastScreenY_;
    in.time = static_cast<double>(e.time);
    in.button = e.button;
    in.modifiers = modifiersOf(e);
    switch (e.kind) {
    case platform::X11MouseEvent::Motion:
        in.kind = MouseInput::Move;
        in.locked = true;
        in.movementX = dx / scale;
        in.movementY = dy / scale;
        break;
    case platform::X11MouseEvent::Press:
        in.kind = MouseInput::Press;
        break;
    case platform::X11MouseEvent::Release:
        in.kind = MouseInput::Release;
        break;
    default:
        return;
    }
    view->mouseEvent(in);
}

} // namespace nimbo
