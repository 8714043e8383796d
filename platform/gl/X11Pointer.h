#pragma once
// Pointer input of an X11 window, for the window back-end: mouse button 1
// (and, while it is held, the pointer's motion) becomes one finger, the
// wheel (buttons 4 to 7) scroll steps. The
// events are read on a connection of our own, so the presenting connection
// and its event handling stay as they are. Keys and buttons are handed on
// in the order the X server made them, also when a window manager held a
// click back for a while (its button grab freezes the pointer, not the
// keyboard, so the keys typed after the click reach the window before it).
// Main thread only.
#include "platform/gl/X11KeyNames.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

struct X11PointerEvent {
    enum Kind { Down, Move, Up, Cancel, Scroll } kind;
    std::uint64_t pointerId; // the button number
    int x, y;                // window pixels
    // Scroll: one wheel step, -1 or 1 on one axis (positive: towards the
    // content's end, that is down or right).
    int dx = 0, dy = 0;
    // Down and Up: the X server's time of the button event, in ms.
    unsigned long time = 0;
};

// The mouse as the X server reports it to the window, for a back-end that
// makes its own pointer events of it (a web page's): every button (4 to 7
// are the wheel's steps), moves with or without a button held, the pointer
// coming over the window and leaving it.
struct X11MouseEvent {
    enum Kind { Press, Release, Motion, Enter, Leave } kind;
    // Press and Release: X's button number.
    unsigned button = 0;
    int x = 0, y = 0;         // window pixels
    int rootX = 0, rootY = 0; // screen pixels
    // Held before the event: bit n-1 for X's button n (1 to 5).
    unsigned buttons = 0;
    bool shift = false, control = false, alt = false, meta = false;
    // The X server's time of the event, in ms.
    unsigned long time = 0;
};

// A key pressed or released in the window: typed text (UTF-8, through the
// input method when one runs), or one of the editing keys; and what a web
// page is told of it.
struct X11KeyEvent {
    enum Kind { Text, Return, BackSpace, Other } kind;
    std::string text;
    unsigned long keysym = 0;
    // Control was held (Ctrl+A and the like are no text).
    bool control = false;
    // Shift was held (Shift+Tab goes backwards).
    bool shift = false;
    bool alt = false, meta = false;
    // A release (a press otherwise; releases carry no text).
    bool up = false;
    // A press the keyboard's auto-repeat made while the key is held.
    bool repeat = false;
    unsigned keycode = 0;
    WebKeyValues web{};
    // The character code of the keypress this press gives (0: none).
    int charCode = 0;
};

class X11Pointer {
public:
    using Handler = std::function<void(const X11PointerEvent&)>;
    using KeyHandler = std::function<void(const X11KeyEvent&)>;
    // The window took (true) or lost (false) the keyboard's focus.
    using FocusHandler = std::function<void(bool)>;
    using MouseHandler = std::function<void(const X11MouseEvent&)>;

    X11Pointer();
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Starts reading button and motion events of the window (an X Window id,
    // e.g. EAGLLayer::x11Window()). False when no display can be opened or
    // the window is 0. A second attach moves to the new window.
    bool attach(unsigned long window, Handler handler);
    void detach();
    bool isAttached() const { return display_ != nullptr; }
    unsigned long window() const { return window_; }
    // A connection (a Display*) for the main thread's own questions to the
    // server (the desktop's settings), null when not attached. It is not
    // the one the events are read on: a round trip there would read the
    // window's events off its socket while the reading thread waits on
    // the socket, which then tells it nothing of them.
    void* display();

    // Hands the events read since the last pump to the handlers, in order.
    // Keys that the X server made while a button was down whose press has
    // not come yet wait for it (and its release), and are then handed on in
    // the server's time order among them. Each key was looked up as it was
    // read, by the keyboard's map as the changes read before it left it.
    // False when not attached.
    bool pump();
    // How many key events (presses and releases) have been read and looked
    // up since the attach, handed on or not: a caller that lends a key may
    // give it back once its key is read.
    std::uint64_t keysRead() const;

    // Key presses and releases of the window too, from the next attach on.
    void setKeyHandler(KeyHandler handler) { keyHandler_ = std::move(handler); }
    // With keys read, the keyboard's focus coming to the window or leaving
    // it: told once at attach when another window holds it then, and at
    // every change after. A focus moved inside the window, or taken for a
    // while by a keyboard grab (a window manager's key binding), is no
    // change.
    void setFocusHandler(FocusHandler handler) { focusHandler_ = std::move(handler); }
    // The mouse's events as they are too, from the next attach on, each
    // before what the handler makes of it (which stays as it is).
    void setMouseHandler(MouseHandler handler) { mouseHandler_ = std::move(handler); }

private:
    class Reader;
    struct Out;
    void deliver(const Out& out);
    void tellFocusAtAttach();

    void* display_ = nullptr;
    // The main thread's connection, opened when first asked for.
    void* questions_ = nullptr;
    unsigned long window_ = 0;
    Handler handler_;
    KeyHandler keyHandler_;
    FocusHandler focusHandler_;
    MouseHandler mouseHandler_;
    std::unique_ptr<Reader> reader_;
    // Counts the attaches: what was read for an earlier one is not handed on.
    std::uint64_t attaches_ = 0;
};

} // namespace platform
