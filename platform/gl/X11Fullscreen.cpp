/*
 * Switches a window to and from the whole screen by messages to the window manager, over an X
 * connection of its own. attach() comes first, request() only asks, and pump() must be called
 * regularly to learn what the manager did. The fullscreen flag follows the window's state
 * property, never the request itself.
 */
#include "platform/gl/X11Fullscreen.h"

#include "platform/gl/X11Surface.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace platform {

namespace {

constexpr long kNetWmStateRemove = 0, kNetWmStateAdd = 1;

// Replaces the window's normal hints. Equal minimum and maximum fix the size: 1280, 720, 1280, 720
// allows only 1280x720.
void setSizeHints(Display* dpy, Window window, int minW, int minH, int maxW, int maxH) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PMinSize | PMaxSize;
    hints->min_width = minW;
    hints->min_height = minH;
    hints->max_width = maxW;
    hints->max_height = maxH;
    XSetWMNormalHints(dpy, window, hints);
    XFree(hints);
}

} // namespace

X11Fullscreen::~X11Fullscreen() {
    detach();
}

bool X11Fullscreen::attach(unsigned long window) {
    detach();
    if (!window)
        return false;
    auto* dpy = static_cast<Display*>(x11::openOwnDisplay());
    if (!dpy)
        return false;
    display_ = dpy;
    window_ = window;
    stateAtom_ = XInternAtom(dpy, "_NET_WM_STATE", False);
    fullAtom_ = XInternAtom(dpy, "_NET_WM_STATE_FULLSCREEN", False);
    // Event masks are each client's own: this one asks for the window's
    // property changes without touching what the others asked for.
    XSelectInput(dpy, window, PropertyChangeMask);
    // Read after the events are selected: an earlier change is seen here, a later one arrives as
    // an event, and none falls between.
    readState();
    XFlush(dpy);
    return true;
}

void X11Fullscreen::detach() {
    if (!display_)
        return;
    x11::closeOwnDisplay(display_);
    display_ = nullptr;
    window_ = 0;
    fullscreen_ = false;
    hintsLifted_ = false;
}

// Returns whether the flag flipped, not its value. A list without the fullscreen atom, or an empty
// one, reads as off.
bool X11Fullscreen::readState() {
    bool on = false;
    for (unsigned long atom : x11::windowProperty32(display_, window_, stateAtom_, XA_ATOM, 64))
        on = on || atom == fullAtom_;
    const bool changed = on != fullscreen_;
    fullscreen_ = on;
    return changed;
}

// True means the message was sent; fullscreen() changes later, through pump().
bool X11Fullscreen::request(bool on) {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return false;
    const Window root = DefaultRootWindow(dpy);
    // Only a running EWMH manager acts on the request.
    const Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None || x11::windowProperty32(dpy, root, check, XA_WINDOW, 1).size() != 1)
        return false;
    // A resizable window is given back its size by the manager itself.
    if (on && !hintsLifted_ && x11::sizeFixed(dpy, window_)) {
        // The size is noted once, before the first request: hintsLifted_ keeps a repeated request
        // from recording the full-screen size as the one to restore.
        XWindowAttributes a;
        if (XGetWindowAttributes(dpy, window_, &a)) {
            keptWidth_ = a.width;
            keptHeight_ = a.height;
        }
        // Lifted before the message is sent, so the manager meets a window that may grow.
        setSizeHints(dpy, window_, 1, 1, 32767, 32767);
        hintsLifted_ = true;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window_;
    ev.xclient.message_type = stateAtom_;
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = on ? kNetWmStateAdd : kNetWmStateRemove;
    ev.xclient.data.l[1] = static_cast<long>(fullAtom_);
    ev.xclient.data.l[2] = 0;
    // From a normal application.
    ev.xclient.data.l[3] = 1;
    // EWMH requests go to the root window with these two masks, which is how they reach the
    // manager.
    XSendEvent(dpy, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
    return true;
}

bool X11Fullscreen::pump() {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return false;
    bool stateChanged = false;
    // Drains what has arrived without blocking; several property changes lead to one read of the
    // state.
    while (XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == PropertyNotify && ev.xproperty.atom == stateAtom_)
            stateChanged = true;
    }
    if (!stateChanged || !readState())
        return false;
    // Back from the whole screen: the window keeps its size again.
    if (!fullscreen_ && hintsLifted_) {
        // A 1280x720 window gets both limits back at 1280x720 and is then resized to match.
        setSizeHints(dpy, window_, keptWidth_, keptHeight_, keptWidth_, keptHeight_);
        XResizeWindow(dpy, window_, static_cast<unsigned>(keptWidth_), static_cast<unsigned>(keptHeight_));
        hintsLifted_ = false;
        XFlush(dpy);
    }
    return true;
}

} // namespace platform
