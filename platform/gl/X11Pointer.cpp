#include "platform/gl/X11Pointer.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>

namespace platform {

X11Pointer::~X11Pointer() { detach(); }

bool X11Pointer::attach(unsigned long window, Handler handler)
{
    detach();
    if (!window)
        return false;
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "X11Pointer: cannot open the display\n");
        return false;
    }
    // Button presses go to one client per window; the presenting connection
    // does not ask for them, so this one may.
    XSelectInput(dpy, window, ButtonPressMask | ButtonReleaseMask | Button1MotionMask | LeaveWindowMask);
    XFlush(dpy);
    display_ = dpy;
    window_ = window;
    handler_ = std::move(handler);
    buttonDown_ = false;
    return true;
}

void X11Pointer::detach()
{
    if (!display_)
        return;
    XCloseDisplay(static_cast<Display*>(display_));
    display_ = nullptr;
    window_ = 0;
    handler_ = nullptr;
    buttonDown_ = false;
}

bool X11Pointer::pump()
{
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return false;
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        X11PointerEvent out{X11PointerEvent::Move, 1, 0, 0};
        switch (ev.type) {
        case ButtonPress:
            if (ev.xbutton.button != Button1)
                continue;
            buttonDown_ = true;
            out = {X11PointerEvent::Down, 1, ev.xbutton.x, ev.xbutton.y};
            break;
        case ButtonRelease:
            if (ev.xbutton.button != Button1 || !buttonDown_)
                continue;
            buttonDown_ = false;
            out = {X11PointerEvent::Up, 1, ev.xbutton.x, ev.xbutton.y};
            break;
        case MotionNotify:
            if (!buttonDown_)
                continue;
            out = {X11PointerEvent::Move, 1, ev.xmotion.x, ev.xmotion.y};
            break;
        default:
            continue;
        }
        if (handler_)
            handler_(out);
    }
    return true;
}

} // namespace platform
