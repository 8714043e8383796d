#include "platform/gl/X11Surface.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/TerminationRequest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <cerrno> // program_invocation_short_name
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include <poll.h>
#include <unistd.h>

namespace platform::x11 {

namespace {

int countBits(unsigned long mask, int& shift) {
    shift = 0;
    if (!mask)
        return 0;
    while (!(mask & 1)) {
        mask >>= 1;
        ++shift;
    }
    int bits = 0;
    while (mask & 1) {
        mask >>= 1;
        ++bits;
    }
    return bits;
}

std::uint8_t channel(unsigned long pixel, unsigned long mask) {
    int shift;
    int bits = countBits(mask, shift);
    if (!bits)
        return 0;
    unsigned long v = (pixel & mask) >> shift;
    unsigned long max = (1ul << bits) - 1;
    return static_cast<std::uint8_t>(v * 255 / max);
}

// The picture is phone-shaped and laid out for one size: window managers
// are asked to keep the window at it (no resizing, no maximising).
void setFixedSize(Display* dpy, Window window, int width, int height) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PSize | PMinSize | PMaxSize;
    hints->width = hints->min_width = hints->max_width = width;
    hints->height = hints->min_height = hints->max_height = height;
    XSetWMNormalHints(dpy, window, hints);
    XFree(hints);
}

// Xlib's handlers are the process's, not a connection's; the ones found
// before ours (Xlib's own, or GTK's, which ends the process without a word
// when any connection is lost) keep the connections that are not ours.
Display* watched = nullptr;
// The windows' connection and the program's other connections: a request
// of one may name a window that another client has destroyed, which must
// not end the process from Xlib's default handler.
std::mutex oursMutex;
std::vector<Display*> ours;
std::atomic<bool> lost{false};
XErrorHandler earlierErrorHandler = nullptr;
XIOErrorHandler earlierIOErrorHandler = nullptr;

bool isOurs(Display* dpy) {
    std::lock_guard<std::mutex> lock(oursMutex);
    return std::find(ours.begin(), ours.end(), dpy) != ours.end();
}

void loseWindow(const char* why) {
    if (lost.exchange(true))
        return;
    logFormat(LogLevel::Error, "X11: %s; the program ends", why);
    requestTermination();
}

int onError(Display* dpy, XErrorEvent* error) {
    if (!isOurs(dpy))
        return earlierErrorHandler ? earlierErrorHandler(dpy, error) : 0;
    // A request that failed (on a window a manager has just unmapped, or
    // that another client has destroyed) costs that request, not the program.
    char text[128] = "";
    XGetErrorText(dpy, error->error_code, text, sizeof text);
    logFormat(LogLevel::Warning, "X11: %s (request %d.%d on 0x%lx)", text, error->request_code,
              error->minor_code, error->resourceid);
    return 0;
}

int onIOError(Display* dpy) {
    char why[256];
    std::snprintf(why, sizeof why, "the connection to the X display %s is lost", DisplayString(dpy));
    if (!isOurs(dpy)) {
        log(LogLevel::Error, std::string("X11: ") + why);
        return earlierIOErrorHandler ? earlierIOErrorHandler(dpy) : 0;
    }
    loseWindow(why);
    return 0;
}

// Xlib ends the process once the handler returns, unless the connection
// says otherwise: the program ends by its own road instead, and Xlib's
// calls on the lost connection fail from now on.
void keepRunning(Display*, void*) {}

void adopt(Display* dpy) {
    static std::once_flag handlers;
    std::call_once(handlers, [] {
        earlierErrorHandler = XSetErrorHandler(onError);
        earlierIOErrorHandler = XSetIOErrorHandler(onIOError);
    });
    XSetIOErrorExitHandler(dpy, keepRunning, nullptr);
    std::lock_guard<std::mutex> lock(oursMutex);
    ours.push_back(dpy);
}

Atom internAtom(Display* dpy, const char* name) {
    return XInternAtom(dpy, name, False);
}

// What window managers read to name, close and kill the window's program.
void announce(Display* dpy, Window window) {
    Atom deleteWindow = internAtom(dpy, "WM_DELETE_WINDOW");
    XSetWMProtocols(dpy, window, &deleteWindow, 1);
    std::string name = program_invocation_short_name;
    std::string className = "Nimbo";
    XClassHint classHint{name.data(), className.data()};
    // Also WM_CLIENT_MACHINE, without which _NET_WM_PID names no process.
    XSetWMProperties(dpy, window, nullptr, nullptr, nullptr, 0, nullptr, nullptr, &classHint);
    const long pid = static_cast<long>(::getpid());
    XChangeProperty(dpy, window, internAtom(dpy, "_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
}

} // namespace

void* openDisplay() {
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy || watched)
        return dpy;
    watched = dpy;
    adopt(dpy);
    return dpy;
}

void* openOwnDisplay(const char* name) {
    Display* dpy = XOpenDisplay(name && *name ? name : nullptr);
    if (dpy)
        adopt(dpy);
    return dpy;
}

void closeOwnDisplay(void* display) {
    auto* dpy = static_cast<Display*>(display);
    // Errors of the last requests (an input method restoring the window's
    // event mask, say) are still ours.
    XSync(dpy, False);
    {
        std::lock_guard<std::mutex> lock(oursMutex);
        ours.erase(std::remove(ours.begin(), ours.end(), dpy), ours.end());
    }
    XCloseDisplay(dpy);
}

bool windowLost() {
    return lost.load();
}

unsigned long createWindow(void* display, unsigned long visualId, int width, int height) {
    auto* dpy = static_cast<Display*>(display);
    const int screen = DefaultScreen(dpy);
    XVisualInfo templ{};
    long mask = VisualScreenMask;
    templ.screen = screen;
    if (visualId) {
        templ.visualid = visualId;
        mask |= VisualIDMask;
    } else {
        templ.depth = 24;
        templ.c_class = TrueColor;
        mask |= VisualDepthMask | VisualClassMask;
    }
    int count = 0;
    XVisualInfo* info = XGetVisualInfo(dpy, mask, &templ, &count);
    if (!info || count == 0) {
        log(LogLevel::Error, "EAGL: no X visual for the EGL config");
        if (info)
            XFree(info);
        return 0;
    }
    Window root = RootWindow(dpy, screen);
    XSetWindowAttributes attrs{};
    attrs.colormap = XCreateColormap(dpy, root, info->visual, AllocNone);
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    // Structure: size and mapping; property: WM_STATE, where the window
    // manager says the window is minimised.
    attrs.event_mask = StructureNotifyMask | ExposureMask | PropertyChangeMask;
    Window window = XCreateWindow(dpy, root, 0, 0, static_cast<unsigned>(width),
                                  static_cast<unsigned>(height), 0, info->depth, InputOutput, info->visual,
                                  CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
    XFree(info);
    if (!window)
        return 0;
    XStoreName(dpy, window, "Nimbo");
    setFixedSize(dpy, window, width, height);
    announce(dpy, window);
    return window;
}

unsigned long createChildWindow(void* display, unsigned long parent, int width, int height) {
    auto* dpy = static_cast<Display*>(display);
    XWindowAttributes parentAttrs;
    if (!XGetWindowAttributes(dpy, parent, &parentAttrs))
        return 0;
    XSetWindowAttributes attrs{};
    attrs.colormap = parentAttrs.colormap;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    const Window child = XCreateWindow(dpy, parent, 0, 0, static_cast<unsigned>(width),
                                       static_cast<unsigned>(height), 0, parentAttrs.depth, InputOutput,
                                       parentAttrs.visual, CWColormap | CWBackPixel | CWBorderPixel, &attrs);
    if (child)
        XMapWindow(dpy, child);
    return child;
}

void showWindow(void* display, unsigned long window) {
    auto* dpy = static_cast<Display*>(display);
    XMapWindow(dpy, window);
    // Wait until the server shows the window, so the first frame is not lost;
    // but a window manager that is slow to map it (still starting, or busy)
    // must not stop the program: after a few seconds it goes on, and the
    // frames show once the window is mapped.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == MapNotify && ev.xmap.window == window)
                return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            log(LogLevel::Warning, "EAGL: the window is not mapped yet; going on without waiting");
            return;
        }
        pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
}

void resizeWindow(void* display, unsigned long window, int width, int height) {
    if (lost)
        return;
    auto* dpy = static_cast<Display*>(display);
    setFixedSize(dpy, window, width, height);
    XResizeWindow(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy, False);
}

void placeChildWindow(void* display, unsigned long child, int x, int y, int width, int height) {
    if (lost)
        return;
    XMoveResizeWindow(static_cast<Display*>(display), child, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
}

void screenSize(void* display, int& width, int& height) {
    auto* dpy = static_cast<Display*>(display);
    width = DisplayWidth(dpy, DefaultScreen(dpy));
    height = DisplayHeight(dpy, DefaultScreen(dpy));
}

void destroyWindow(void* display, unsigned long window) {
    if (lost)
        return;
    auto* dpy = static_cast<Display*>(display);
    XDestroyWindow(dpy, window);
    XSync(dpy, False);
}

WindowHold::WindowHold(void* display, unsigned long window) : display_(display) {
    if (lost || !window)
        return;
    auto* dpy = static_cast<Display*>(display);
    XGrabServer(dpy);
    // A round trip after the grab: what another client did before it is
    // done, and a window destroyed or a connection killed shows now.
    XWindowAttributes attrs;
    held_ = XGetWindowAttributes(dpy, window, &attrs) && !lost;
    if (!held_ && !lost) {
        XUngrabServer(dpy);
        XFlush(dpy);
    }
}

WindowHold::~WindowHold() {
    if (!held_ || lost)
        return;
    auto* dpy = static_cast<Display*>(display_);
    XUngrabServer(dpy);
    XFlush(dpy);
}

namespace {

// ICCCM's WM_STATE: the first item is the state (IconicState is 3).
bool iconicByManager(Display* dpy, Window window) {
    const Atom wmState = internAtom(dpy, "WM_STATE");
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool iconic = false;
    if (XGetWindowProperty(dpy, window, wmState, 0, 2, False, wmState, &type, &format, &count, &after,
                           &data) == Success &&
        data && format == 32 && count >= 1)
        iconic = reinterpret_cast<const unsigned long*>(data)[0] == IconicState;
    if (data)
        XFree(data);
    return iconic;
}

} // namespace

void pumpEvents(void* display, unsigned long window, WindowState& state) {
    if (lost)
        return;
    auto* dpy = static_cast<Display*>(display);
    while (XPending(dpy)) {
        XEvent ev;
        XNextEvent(dpy, &ev);
        if (ev.type == ConfigureNotify && ev.xconfigure.window == window) {
            state.width = ev.xconfigure.width;
            state.height = ev.xconfigure.height;
        } else if (ev.type == MapNotify && ev.xmap.window == window) {
            state.mapped = true;
        } else if (ev.type == UnmapNotify && ev.xunmap.window == window) {
            state.mapped = false;
        } else if (ev.type == PropertyNotify && ev.xproperty.window == window &&
                   ev.xproperty.atom == internAtom(dpy, "WM_STATE")) {
            state.iconic = ev.xproperty.state == PropertyNewValue && iconicByManager(dpy, window);
        } else if (ev.type == ClientMessage && ev.xclient.window == window &&
                   ev.xclient.message_type == internAtom(dpy, "WM_PROTOCOLS") &&
                   static_cast<Atom>(ev.xclient.data.l[0]) == internAtom(dpy, "WM_DELETE_WINDOW")) {
            log(LogLevel::Info, "X11: the window was closed; the program ends");
            requestTermination();
        } else if (ev.type == DestroyNotify && ev.xdestroywindow.window == window) {
            loseWindow("another program destroyed the window");
        }
    }
}

bool readWindow(void* display, unsigned long window, std::vector<std::uint8_t>& rgba, int& width,
                int& height) {
    if (lost)
        return false;
    auto* dpy = static_cast<Display*>(display);
    XSync(dpy, False);
    XWindowAttributes attrs;
    if (!XGetWindowAttributes(dpy, window, &attrs))
        return false;
    XImage* image = XGetImage(dpy, window, 0, 0, static_cast<unsigned>(attrs.width),
                              static_cast<unsigned>(attrs.height), AllPlanes, ZPixmap);
    if (!image)
        return false;
    width = attrs.width;
    height = attrs.height;
    rgba.resize(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            std::uint8_t* out = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
            out[0] = channel(p, image->red_mask);
            out[1] = channel(p, image->green_mask);
            out[2] = channel(p, image->blue_mask);
            out[3] = 255;
        }
    }
    XDestroyImage(image);
    return true;
}

} // namespace platform::x11
