#pragma once
// Turns the desktop mouse into the page's events, in the order desktop
// Chromium fires them for a mouse: pointer events, the touch events a page
// made for phones listens to (the left button is its finger), the mouse
// events compatible with both, clicks, double-clicks, the context menu's
// event and wheel turns.
//
// It keeps what the device says (buttons held, the last position, the click
// count at the desktop's double-click time and distance) and decides which
// events come and in what order; the page's side finds the element under
// the pointer, fires each event there along its path and answers whether
// its default was prevented. A press whose pointerdown or touchstart was
// cancelled gives no mouse events until its release, as browsers keep
// pages that listen to both from acting twice. Moves are held and sent once
// per frame (at the start of the tick), the ones held together given as the
// move's coalesced events; a press, release, wheel turn or leave sends a
// held move first. Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace nimbo {

// One event for the page. Positions are in page points.
struct PagePointer {
    // The event's type, or "boundary" (the pointer is at x, y: the page sends
    // the over, out, enter and leave events its element change gives) or
    // "leave" (the pointer left the page).
    std::string type;
    double x = 0, y = 0;
    double screenX = 0, screenY = 0;
    double movementX = 0, movementY = 0;
    // The button that changed (0 left, 1 middle, 2 right, 3 back, 4
    // forward), -1 for none; the buttons held as a mask (1 left, 2 right, 4
    // middle, 8 back, 16 forward).
    int button = -1;
    int buttons = 0;
    enum Modifier { Shift = 1, Control = 2, Alt = 4, Meta = 8 };
    int modifiers = 0;
    int detail = 0;
    // wheel: the deltas and their mode (0 pixels).
    double deltaX = 0, deltaY = 0;
    int deltaMode = 0;
    // pointermove: the moves it stands for, 6 numbers each (x, y, screenX,
    // screenY, movementX, movementY).
    std::vector<double> coalesced;
    // Milliseconds on the device's clock.
    double time = 0;
};

// What the window's mouse did, in page points.
struct MouseInput {
    enum Kind { Press, Release, Move, Enter, Leave } kind = Move;
    // Press and Release: X's button number (1 left, 2 middle, 3 right, 4 to 7
    // the wheel's steps up, down, left, right, 8 back, 9 forward).
    unsigned button = 0;
    double x = 0, y = 0;
    double screenX = 0, screenY = 0;
    int modifiers = 0;
    // The device's time, in ms (for the double-click).
    double time = 0;
    // Move while the pointer is locked: it stays where it was locked (x, y
    // and the screen position are not read) and moved by this much.
    bool locked = false;
    double movementX = 0, movementY = 0;
};

class PointerSystem {
public:
    // Fires one event; answers whether its default was prevented.
    using Dispatch = std::function<bool(const PagePointer&)>;

    static constexpr int kPointerId = 1;
    // Chromium's step for one notch of a mouse wheel on Linux, in pixels.
    static constexpr double kWheelStep = 120;

    explicit PointerSystem(Dispatch dispatch);

    // The desktop's double-click: longest time between two presses (ms) and
    // farthest distance between them (points, on each axis).
    void setDoubleClick(double ms, double distance) {
        doubleClickMs_ = ms;
        doubleClickDistance_ = distance;
    }

    void input(const MouseInput& in);
    // Start of every tick: the held move goes out.
    void frame();
    // Buttons still held are let go (the window lost the pointer for good).
    void reset();

    int buttons() const { return buttons_; }
    bool hasHeldMove() const { return !held_.empty(); }

private:
    PagePointer make(const char* type, double x, double y, double sx, double sy) const;
    bool send(const PagePointer& p);
    void flush();
    void press(const MouseInput& in);
    void release(const MouseInput& in);
    void wheel(const MouseInput& in);
    void leave(const MouseInput& in);
    void boundary(double x, double y, double sx, double sy);

    Dispatch dispatch_;
    double doubleClickMs_ = 400;
    double doubleClickDistance_ = 5;
    int buttons_ = 0;
    int modifiers_ = 0;
    // The page has the pointer over it (a move or press came after it came
    // in); the last screen position, for the movement.
    bool over_ = false;
    bool haveLast_ = false;
    double lastScreenX_ = 0, lastScreenY_ = 0;
    double lastX_ = 0, lastY_ = 0;
    // The moves not sent yet: x, y, screenX, screenY, movementX, movementY each.
    std::vector<double> held_;
    double heldTime_ = 0;
    // The press's mouse events are withheld (its pointerdown or touchstart
    // was cancelled), until every button is up.
    bool mouseWithheld_ = false;
    // The last press, for the click count.
    int lastButton_ = -1;
    double lastPressTime_ = 0, lastPressX_ = 0, lastPressY_ = 0;
    int clickCount_ = 0;
    // A leave that came while a button was held, sent at the release.
    bool leavePending_ = false;
};

} // namespace nimbo
