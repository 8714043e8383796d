/*
 * Reads window properties and pixels over an Xlib connection and sends requests to the window
 * manager. The three functions share no state: the caller opens the display and passes it in, and
 * the two readers copy what Xlib allocates into vectors and free it before they return. A read
 * that fails comes back as an empty vector.
 */
#include "support/XProperties.h"

#include <algorithm>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace nimbotest {

std::vector<unsigned long> windowCardinals(Display* dpy, Window window, const char* name) {
    std::vector<unsigned long> out;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(dpy, window, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        // Xlib hands over format 32 items as an array of long, 8 bytes each on 64-bit Linux, so
        // they must not be read as 32-bit integers.
        const auto* items = reinterpret_cast<const unsigned long*>(data);
        out.assign(items, items + count);
    }
    if (data)
        XFree(data);
    return out;
}

std::vector<unsigned long> windowPixels(Display* dpy, Window window, int& width, int& height) {
    std::vector<unsigned long> px;
    XWindowAttributes a;
    if (!XGetWindowAttributes(dpy, window, &a))
        return px;
    width = std::min(a.width, DisplayWidth(dpy, DefaultScreen(dpy)));
    height = std::min(a.height, DisplayHeight(dpy, DefaultScreen(dpy)));
    if (a.map_state != IsViewable)
        return px;
    // Errors of earlier requests reach the handler they belong to before the silent one takes
    // over.
    XSync(dpy, False);
    XErrorHandler before = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    XSync(dpy, False);
    XSetErrorHandler(before);
    if (!image)
        return px;
    px.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            px[static_cast<std::size_t>(y) * width + x] = XGetPixel(image, x, y) & 0xFFFFFF;
    XDestroyImage(image);
    return px;
}

void askWindowManager(Display* dpy, Window window, const char* type, long l0, long l1) {
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = window;
    ev.xclient.message_type = XInternAtom(dpy, type, False);
    ev.xclient.format = 32;
    ev.xclient.data.l[0] = l0;
    ev.xclient.data.l[1] = l1;
    // With these masks the event goes to the client that manages the root window's children, not
    // to the window named in it.
    XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
    XFlush(dpy);
}

} // namespace nimbotest
