/*
 * Turns absolute pointer positions into relative steps. lock() opens a connection, takes the grab
 * and makes the first warp; after that events reach the handler only through pump(), which has to
 * be called again and again. pump() measures each move from the last position, drains the queue,
 * then warps once if the pointer has left the centre. A non-null display_ marks the locked state,
 * and unlock() clears it last of all but the plain fields.
 */
#include "platform/gl/X11PointerLock.h"

#include "platform/gl/X11Surface.h"

#include <X11/Xlib.h>

namespace platform {

X11PointerLock::~X11PointerLock() {
    unlock();
}

bool X11PointerLock::lock(unsigned long window, Handler handler) {
    // An earlier lock ends first: its grab, held on another connection, would make the server
    // refuse the new one.
    unlock();
    auto* dpy = static_cast<Display*>(x11::openOwnDisplay());
    if (!dpy || !window) {
        if (dpy)
            x11::closeOwnDisplay(dpy);
        return false;
    }
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a) || a.map_state != IsViewable) {
        x11::closeOwnDisplay(dpy);
        return false;
    }
    // No cursor is shown while locked: a cursor of an empty 1x1 bitmap.
    static const char empty[1] = {0};
    Pixmap bits = XCreateBitmapFromData(dpy, window, empty, 1, 1);
    XColor black{};
    Cursor cursor = XCreatePixmapCursor(dpy, bits, bits, &black, &black, 0, 0);
    XFreePixmap(dpy, bits);
    const unsigned mask = ButtonPressMask | ButtonReleaseMask | PointerMotionMask;
    // With owner_events False, positions come relative to `window`, so they compare directly with
    // the centre.
    if (XGrabPointer(dpy, window, False, mask, GrabModeAsync, GrabModeAsync, window, cursor, CurrentTime) !=
        GrabSuccess) {
        XFreeCursor(dpy, cursor);
        x11::closeOwnDisplay(dpy);
        return false;
    }
    Window root = 0, child = 0;
    int wx = 0, wy = 0;
    unsigned state = 0;
    // Screen coordinates go to homeX_ and homeY_ for unlock(); window coordinates become the first
    // last position, so moves made before the warp are measured correctly.
    XQueryPointer(dpy, window, &root, &child, &homeX_, &homeY_, &wx, &wy, &state);
    display_ = dpy;
    window_ = window;
    cursor_ = cursor;
    handler_ = std::move(handler);
    centreX_ = a.width / 2;
    centreY_ = a.height / 2;
    lastX_ = wx;
    lastY_ = wy;
    warpToCentre();
    XFlush(dpy);
    return true;
}

void X11PointerLock::unlock() {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return;
    // The grab confines the pointer to the window, so it must go before the warp to a home that
    // may lie outside.
    XUngrabPointer(dpy, CurrentTime);
    // The pointer comes back where it was locked.
    XWarpPointer(dpy, None, DefaultRootWindow(dpy), 0, 0, 0, 0, homeX_, homeY_);
    XFreeCursor(dpy, cursor_);
    XSync(dpy, False);
    x11::closeOwnDisplay(dpy);
    display_ = nullptr;
    window_ = 0;
    cursor_ = 0;
    handler_ = nullptr;
}

void X11PointerLock::warpToCentre() {
    auto* dpy = static_cast<Display*>(display_);
    // Read before the warp is issued, this is the warp's own serial.
    warpSerial_ = NextRequest(dpy);
    warpPending_ = true;
    XWarpPointer(dpy, None, window_, 0, 0, 0, 0, centreX_, centreY_);
}

void X11PointerLock::pump() {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return;
    bool moved = false;
    while (display_ && XPending(dpy) > 0) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        X11MouseEvent out;
        unsigned state = 0;
        int dx = 0, dy = 0;
        if (ev.type == MotionNotify) {
            const XMotionEvent& m = ev.xmotion;
            // The warp's own move (and those after it) start at the centre.
            if (warpPending_ && m.serial >= warpSerial_) {
                // In an 800x600 window the warp's event at (400, 300) gives 0, 0 and is dropped; a
                // next one at (407, 298) gives 7, -2.
                warpPending_ = false;
                lastX_ = centreX_;
                lastY_ = centreY_;
            }
            dx = m.x - lastX_;
            dy = m.y - lastY_;
            lastX_ = m.x;
            lastY_ = m.y;
            if (!dx && !dy)
                continue;
            out.kind = X11MouseEvent::Motion;
            out.time = m.time;
            state = m.state;
            moved = true;
        } else if (ev.type == ButtonPress || ev.type == ButtonRelease) {
            out.kind = ev.type == ButtonPress ? X11MouseEvent::Press : X11MouseEvent::Release;
            out.button = ev.xbutton.button;
            out.time = ev.xbutton.time;
            state = ev.xbutton.state;
        } else {
            continue;
        }
        out.x = centreX_;
        out.y = centreY_;
        // Button1Mask is bit 8, so button 1 lands in bit 0. X reports the state before the event,
        // so a press does not yet include its own button.
        out.buttons = (state >> 8) & 0x1f;
        out.shift = (state & ShiftMask) != 0;
        out.control = (state & ControlMask) != 0;
        out.alt = (state & Mod1Mask) != 0;
        out.meta = (state & Mod4Mask) != 0;
        // The handler may unlock.
        Handler handler = handler_;
        // unlock() clears handler_, so the call runs on a copy that outlives it; the loop then
        // stops on display_.
        handler(out, dx, dy);
    }
    // Kept away from the window's edges, where the pointer would stop.
    if (display_ && moved && (lastX_ != centreX_ || lastY_ != centreY_) && !warpPending_) {
        // One warp is outstanding at a time, as warpSerial_ holds a single serial.
        warpToCentre();
        XFlush(dpy);
    }
}

} // namespace platform
