/*
 * Mouse input is queued, put in order and sent on as page events through one dispatch function.
 * input() stores the modifiers and routes by kind: moves pile up in held_, six numbers a move,
 * until frame() or another kind of input calls flush(). An accepted press or release flushes
 * before it changes buttons_, so held moves go out with the buttons they were made under. The
 * answers to the first press set mouseWithheld_, which silences mouse events until the last button
 * is up.
 */
#include "engine/runtime/touch/PointerSystem.h"

#include <cmath>

namespace nimbo {

namespace {

// X's button number as the page's button and its bit in `buttons`; -1 for
// one the page has no name for.
int webButton(unsigned x) {
    switch (x) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 3:
        return 2;
    case 8:
        return 3;
    case 9:
        return 4;
    default:
        return -1;
    }
}

// The mask is not in button order: middle (1) gives 4, right (2) gives 2. webButton's -1 gives 0,
// which press() and release() ignore.
int buttonBit(int button) {
    static const int bits[] = {1, 4, 2, 8, 16};
    return button >= 0 && button < 5 ? bits[button] : 0;
}

// The button a move with these buttons held names (its `which` less one):
// the first of left, middle, right; none when none is held.
int heldButton(int buttons) {
    if (buttons & 1)
        return 0;
    if (buttons & 4)
        return 1;
    if (buttons & 2)
        return 2;
    return -1;
}

} // namespace

PointerSystem::PointerSystem(Dispatch dispatch) : dispatch_(std::move(dispatch)) {}

// Takes the button mask as it is at the call, so a caller changes buttons_ first when the event
// must show the new state.
PagePointer PointerSystem::make(const char* type, double x, double y, double sx, double sy) const {
    PagePointer p;
    p.type = type;
    p.x = x;
    p.y = y;
    p.screenX = sx;
    p.screenY = sy;
    p.buttons = buttons_;
    p.modifiers = modifiers_;
    return p;
}

bool PointerSystem::send(const PagePointer& p) {
    return dispatch_ ? dispatch_(p) : false;
}

// Goes ahead of a move, press or wheel turn. It also sets over_, without which leave() sends
// nothing.
void PointerSystem::boundary(double x, double y, double sx, double sy) {
    over_ = true;
    send(make("boundary", x, y, sx, sy));
}

void PointerSystem::input(const MouseInput& in) {
    modifiers_ = in.modifiers;
    switch (in.kind) {
    case MouseInput::Enter:
    case MouseInput::Move: {
        if (in.locked) {
            // The last position is repeated and not updated, so a later unlocked move is still
            // measured from it.
            held_.insert(held_.end(),
                         {lastX_, lastY_, lastScreenX_, lastScreenY_, in.movementX, in.movementY});
            heldTime_ = in.time;
            break;
        }
        double mx = 0, my = 0;
        if (haveLast_) {
            mx = in.screenX - lastScreenX_;
            my = in.screenY - lastScreenY_;
        }
        // The pointer coming over the window where it already was (an
        // enter, then the move that brought it) moves nothing.
        if (haveLast_ && mx == 0 && my == 0 && in.x == lastX_ && in.y == lastY_)
            return;
        haveLast_ = true;
        lastScreenX_ = in.screenX;
        lastScreenY_ = in.screenY;
        lastX_ = in.x;
        lastY_ = in.y;
        held_.insert(held_.end(), {in.x, in.y, in.screenX, in.screenY, mx, my});
        heldTime_ = in.time;
        break;
    }
    case MouseInput::Leave:
        if (buttons_) {
            // The window keeps the pointer while a button is held (X's
            // implicit grab); the page hears it go at the release.
            leavePending_ = true;
            return;
        }
        leave(in);
        break;
    case MouseInput::Press:
        if (in.button >= 4 && in.button <= 7)
            wheel(in);
        else
            press(in);
        break;
    case MouseInput::Release:
        release(in);
        break;
    }
}

void PointerSystem::frame() {
    flush();
}

void PointerSystem::flush() {
    if (held_.empty())
        return;
    // Taking the list away before sending leaves held_ empty for moves that arrive from inside a
    // handler; those wait for the next flush.
    std::vector<double> moves;
    moves.swap(held_);
    // held_ is a whole number of sixes and not empty here: three moves make 18 numbers, so the
    // last starts at 12.
    const std::size_t last = moves.size() - 6;
    const double x = moves[last], y = moves[last + 1], sx = moves[last + 2], sy = moves[last + 3];
    // The position is the last move's, but the movement is the sum: (3, 0) then (-1, 2) gives (2,
    // 2).
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < moves.size(); i += 6) {
        mx += moves[i + 4];
        my += moves[i + 5];
    }
    boundary(x, y, sx, sy);
    PagePointer p = make("pointermove", x, y, sx, sy);
    p.movementX = mx;
    p.movementY = my;
    p.time = heldTime_;
    p.coalesced = std::move(moves);
    send(p);
    p.coalesced.clear();
    if (buttons_ & 1) {
        p.type = "touchmove";
        send(p);
    }
    if (!mouseWithheld_) {
        p.type = "mousemove";
        p.button = heldButton(buttons_);
        send(p);
    }
}

void PointerSystem::press(const MouseInput& in) {
    const int button = webButton(in.button);
    const int bit = buttonBit(button);
    if (!bit || (buttons_ & bit))
        return;
    flush();
    boundary(in.x, in.y, in.screenX, in.screenY);
    haveLast_ = true;
    lastScreenX_ = in.screenX;
    lastScreenY_ = in.screenY;
    lastX_ = in.x;
    lastY_ = in.y;
    // Compared with the press just before, not the first of the run: at 400 ms and 5 points,
    // presses on one spot at 1000, 1300 and 1600 ms count 1, 2, 3.
    const bool again = button == lastButton_ && in.time - lastPressTime_ <= doubleClickMs_ &&
                       std::fabs(in.x - lastPressX_) <= doubleClickDistance_ &&
                       std::fabs(in.y - lastPressY_) <= doubleClickDistance_;
    clickCount_ = again ? clickCount_ + 1 : 1;
    lastButton_ = button;
    lastPressTime_ = in.time;
    lastPressX_ = in.x;
    lastPressY_ = in.y;

    const bool first = buttons_ == 0;
    buttons_ |= bit;
    PagePointer p = make(first ? "pointerdown" : "pointermove", in.x, in.y, in.screenX, in.screenY);
    p.button = button;
    p.time = in.time;
    bool prevented = send(p);
    if (button == 0) {
        p.type = "touchstart";
        // send() stands left of the "or" so that touchstart goes out even when pointerdown was
        // prevented.
        prevented = send(p) || prevented;
    }
    if (first)
        mouseWithheld_ = prevented;
    if (!mouseWithheld_) {
        p.type = "mousedown";
        p.detail = clickCount_;
        send(p);
    }
    // On Linux the menu comes with the press.
    if (button == 2) {
        // Sent even while the mouse events are withheld.
        p.type = "contextmenu";
        p.detail = 0;
        send(p);
    }
}

void PointerSystem::release(const MouseInput& in) {
    const int button = webButton(in.button);
    const int bit = buttonBit(button);
    // A release whose press the page never heard.
    if (!bit || !(buttons_ & bit))
        return;
    flush();
    haveLast_ = true;
    lastScreenX_ = in.screenX;
    lastScreenY_ = in.screenY;
    lastX_ = in.x;
    lastY_ = in.y;
    // Cleared before make(): with left and right held (3), letting left go leaves 2 and sends a
    // pointermove; letting right go then leaves 0 and sends pointerup.
    buttons_ &= ~bit;
    PagePointer p = make(buttons_ ? "pointermove" : "pointerup", in.x, in.y, in.screenX, in.screenY);
    p.button = button;
    p.time = in.time;
    send(p);
    if (button == 0) {
        p.type = "touchend";
        send(p);
    }
    if (!mouseWithheld_) {
        p.type = "mouseup";
        p.detail = clickCount_;
        send(p);
    }
    // Clicks are not held back by mouseWithheld_. A third quick click has count 3, so it brings no
    // second dblclick.
    p.type = button == 0 ? "click" : "auxclick";
    p.detail = clickCount_;
    send(p);
    if (button == 0 && clickCount_ == 2) {
        p.type = "dblclick";
        send(p);
    }
    if (buttons_)
        return;
    mouseWithheld_ = false;
    if (leavePending_) {
        MouseInput out = in;
        out.kind = MouseInput::Leave;
        leave(out);
    }
}

// A notch is a button press in X, but it touches neither buttons_ nor the click count, and
// release() ignores its release because the button has no bit.
void PointerSystem::wheel(const MouseInput& in) {
    flush();
    boundary(in.x, in.y, in.screenX, in.screenY);
    PagePointer p = make("wheel", in.x, in.y, in.screenX, in.screenY);
    // 4 up, 5 down, 6 left, 7 right: positive towards the content's end.
    const double step = in.button % 2 ? kWheelStep : -kWheelStep;
    (in.button <= 5 ? p.deltaY : p.deltaX) = step;
    p.time = in.time;
    send(p);
}

void PointerSystem::leave(const MouseInput& in) {
    leavePending_ = false;
    flush();
    // Tested after the flush, because a held move sent there sets over_ through boundary().
    if (!over_)
        return;
    over_ = false;
    haveLast_ = false;
    send(make("leave", in.x, in.y, in.screenX, in.screenY));
}

// Sends nothing: held moves are dropped and the page gets no release or leave. The last press and
// its click count stay.
void PointerSystem::reset() {
    held_.clear();
    buttons_ = 0;
    mouseWithheld_ = false;
    leavePending_ = false;
    over_ = false;
    haveLast_ = false;
}

} // namespace nimbo
