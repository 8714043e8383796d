#include "platform/gl/X11Surface.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/TerminationRequest.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xrender.h>

#include <algorithm>
#include <atomic>
#include <cerrno> // program_invocation_short_name
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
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

// A fixed window: the picture is phone-shaped and laid out for one size,
// and window managers are asked to keep the window at it (no resizing, no
// maximising). A resizable one takes any size; the picture follows it.
void setSizeHints(Display* dpy, Window window, int width, int height, bool resizable) {
    XSizeHints* hints = XAllocSizeHints();
    if (!hints)
        return;
    hints->flags = PSize | PMinSize | (resizable ? 0 : PMaxSize);
    hints->width = width;
    hints->height = height;
    hints->min_width = resizable ? 1 : width;
    hints->min_height = resizable ? 1 : height;
    hints->max_width = width;
    hints->max_height = height;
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
// Errors on our connections so far: a request whose failure shows only as
// an error (attaching shared memory) is checked by the count.
std::atomic<unsigned> errors{0};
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
    ++errors;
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
// calls on the lost connection fail from now on. Xlib takes the
// connection's user lock (XLockDisplay) before it tells of the loss, for an
// exit that never comes: it is let go here, or the next call on the
// connection from another thread (the input connection is read on a thread
// of its own) would wait for it forever.
void keepRunning(Display* dpy, void*) {
    XUnlockDisplay(dpy);
}

// Hears the moves of the window manager's frame around the window (each
// window between it and the root): a manager that moves the window with the
// pointer tells the window itself only at the drop.
void followFrames(Display* dpy, Window parent) {
    const Window root = DefaultRootWindow(dpy);
    for (Window w = parent; w && w != root;) {
        XSelectInput(dpy, w, StructureNotifyMask);
        Window r = 0, up = 0, *children = nullptr;
        unsigned n = 0;
        const bool ok = XQueryTree(dpy, w, &r, &up, &children, &n);
        if (children)
            XFree(children);
        w = ok ? up : 0;
    }
}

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

unsigned long createWindow(void* display, unsigned long visualId, int width, int height, bool resizable) {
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
    setSizeHints(dpy, window, width, height, resizable);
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
    // Its exposures say when the server lost the picture: a frame is shown
    // only when it changed, so the last one must then be shown again.
    attrs.event_mask = ExposureMask;
    const Window child = XCreateWindow(
        dpy, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0, parentAttrs.depth,
        InputOutput, parentAttrs.visual, CWColormap | CWBackPixel | CWBorderPixel | CWEventMask, &attrs);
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
            // A window manager takes the window before it maps it.
            if (ev.type == ReparentNotify && ev.xreparent.window == window)
                followFrames(dpy, ev.xreparent.parent);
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
    setSizeHints(dpy, window, width, height, false);
    XResizeWindow(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy, False);
}

void letResize(void* display, unsigned long window, int width, int height) {
    if (lost)
        return;
    setSizeHints(static_cast<Display*>(display), window, width, height, true);
    XFlush(static_cast<Display*>(display));
}

bool sizeFixed(void* display, unsigned long window) {
    XSizeHints hints{};
    long supplied = 0;
    if (lost || !XGetWMNormalHints(static_cast<Display*>(display), window, &hints, &supplied))
        return false;
    return (hints.flags & PMinSize) && (hints.flags & PMaxSize) && hints.min_width == hints.max_width &&
           hints.min_height == hints.max_height;
}

void placeChildWindow(void* display, unsigned long child, int x, int y, int width, int height) {
    if (lost)
        return;
    XMoveResizeWindow(static_cast<Display*>(display), child, x, y, static_cast<unsigned>(width),
                      static_cast<unsigned>(height));
}

int connectionNumber(void* display) {
    return display ? ConnectionNumber(static_cast<Display*>(display)) : -1;
}

void screenSize(void* display, int& width, int& height) {
    auto* dpy = static_cast<Display*>(display);
    width = DisplayWidth(dpy, DefaultScreen(dpy));
    height = DisplayHeight(dpy, DefaultScreen(dpy));
}

void workArea(void* display, int& width, int& height) {
    auto* dpy = static_cast<Display*>(display);
    screenSize(display, width, height);
    const Window root = DefaultRootWindow(dpy);
    const auto current = windowProperty32(dpy, root, internAtom(dpy, "_NET_CURRENT_DESKTOP"), XA_CARDINAL, 1);
    const unsigned long desktop = current.empty() ? 0 : current[0];
    const auto areas = windowProperty32(dpy, root, internAtom(dpy, "_NET_WORKAREA"), XA_CARDINAL,
                                        static_cast<long>(4 * (desktop + 1)));
    if (areas.size() < 4 * (desktop + 1))
        return;
    const unsigned long* area = &areas[4 * desktop];
    if (area[2] == 0 || area[3] == 0)
        return;
    width = static_cast<int>(std::min<unsigned long>(area[2], static_cast<unsigned long>(width)));
    height = static_cast<int>(std::min<unsigned long>(area[3], static_cast<unsigned long>(height)));
}

std::vector<unsigned long> windowProperty32(void* display, unsigned long window, unsigned long property,
                                            unsigned long type, long maxItems) {
    std::vector<unsigned long> items;
    Atom got = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(static_cast<Display*>(display), window, property, 0, maxItems, False, type, &got,
                           &format, &count, &after, &data) == Success &&
        data && got == type && format == 32) {
        // Xlib hands 32-bit items over as longs.
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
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

bool ScaledPicture::offered(void* display) {
    auto* dpy = static_cast<Display*>(display);
    int event = 0, error = 0;
    return !lost && XRenderQueryExtension(dpy, &event, &error) && XShmQueryExtension(dpy);
}

ScaledPicture::ScaledPicture(void* display, unsigned long window) : display_(display), window_(window) {}

ScaledPicture::~ScaledPicture() {
    release();
}

void ScaledPicture::release() {
    auto* dpy = static_cast<Display*>(display_);
    for (Slot& slot : slots_) {
        auto* image = static_cast<XImage*>(slot.image);
        auto* segment = static_cast<XShmSegmentInfo*>(slot.segment);
        if (!lost) {
            if (slot.source)
                XRenderFreePicture(dpy, slot.source);
            if (slot.pixmap)
                XFreePixmap(dpy, slot.pixmap);
            if (segment && segment->shmaddr)
                XShmDetach(dpy, segment);
        }
        if (image) {
            image->data = nullptr;
            XDestroyImage(image);
        }
        // The server lets go of the memory by the detach: synced below.
        if (segment && segment->shmaddr) {
            if (!lost)
                XSync(dpy, False);
            shmdt(segment->shmaddr);
        }
        delete segment;
        slot = Slot{};
    }
    if (!lost) {
        if (target_)
            XRenderFreePicture(dpy, target_);
        if (gc_)
            XFreeGC(dpy, reinterpret_cast<GC>(gc_));
    }
    target_ = gc_ = 0;
    width_ = height_ = 0;
}

bool ScaledPicture::make(Slot& slot, void* visual, int depth, void* format) {
    auto* dpy = static_cast<Display*>(display_);
    auto* segment = new XShmSegmentInfo{};
    slot.segment = segment;
    XImage* image =
        XShmCreateImage(dpy, static_cast<Visual*>(visual), static_cast<unsigned>(depth), ZPixmap, nullptr,
                        segment, static_cast<unsigned>(width_), static_cast<unsigned>(height_));
    if (!image || image->bits_per_pixel != 32 || image->bytes_per_line != width_ * 4 ||
        image->byte_order != LSBFirst || image->red_mask != 0xFF0000 || image->green_mask != 0xFF00 ||
        image->blue_mask != 0xFF) {
        if (image)
            XDestroyImage(image);
        log(LogLevel::Warning, "X11: the server cannot take the picture's pixels as they are; GL scales it");
        return false;
    }
    slot.image = image;
    segment->shmid =
        shmget(IPC_PRIVATE, static_cast<std::size_t>(image->bytes_per_line) * height_, IPC_CREAT | 0600);
    if (segment->shmid >= 0) {
        void* at = shmat(segment->shmid, nullptr, 0);
        segment->shmaddr = at == reinterpret_cast<void*>(-1) ? nullptr : static_cast<char*>(at);
        // Gone once both sides let go.
        shmctl(segment->shmid, IPC_RMID, nullptr);
    }
    image->data = segment->shmaddr;
    segment->readOnly = True;
    const unsigned before = errors;
    if (segment->shmaddr)
        XShmAttach(dpy, segment);
    XSync(dpy, False);
    if (!segment->shmaddr || errors != before) {
        // A server in another machine, or one that may not map our memory.
        log(LogLevel::Warning, "X11: no shared memory with the server; GL scales the picture");
        if (segment->shmaddr && errors == before)
            XShmDetach(dpy, segment);
        if (segment->shmaddr)
            shmdt(segment->shmaddr);
        segment->shmaddr = nullptr;
        return false;
    }
    slot.pixmap = XCreatePixmap(dpy, window_, static_cast<unsigned>(width_), static_cast<unsigned>(height_),
                                static_cast<unsigned>(depth));
    // Beyond its edges the picture goes on as its edge, as a GL texture
    // clamped to its edge does.
    XRenderPictureAttributes pa{};
    pa.repeat = RepeatPad;
    slot.source =
        XRenderCreatePicture(dpy, slot.pixmap, static_cast<XRenderPictFormat*>(format), CPRepeat, &pa);
    XRenderSetPictureFilter(dpy, slot.source, FilterBilinear, nullptr, 0);
    return true;
}

std::uint8_t* ScaledPicture::frame(int width, int height) {
    if (lost || failed_ || width <= 0 || height <= 0)
        return nullptr;
    auto* dpy = static_cast<Display*>(display_);
    if (width != width_ || height != height_) {
        release();
        XWindowAttributes attrs;
        XRenderPictFormat* format = nullptr;
        width_ = width;
        height_ = height;
        if (!XGetWindowAttributes(dpy, window_, &attrs) ||
            !(format = XRenderFindVisualFormat(dpy, attrs.visual)) ||
            !make(slots_[0], attrs.visual, attrs.depth, format) ||
            !make(slots_[1], attrs.visual, attrs.depth, format)) {
            release();
            failed_ = true;
            return nullptr;
        }
        gc_ = reinterpret_cast<unsigned long>(XCreateGC(dpy, slots_[0].pixmap, 0, nullptr));
        target_ = XRenderCreatePicture(dpy, window_, format, 0, nullptr);
    }
    current_ ^= 1;
    Slot& slot = slots_[current_];
    // The server reads the memory when it takes the request that hands it
    // over, and says so (its completion event, read with the window's
    // events): only a frame it has not read yet is waited for.
    if (slot.serial && LastKnownRequestProcessed(dpy) < slot.serial)
        XSync(dpy, False);
    return reinterpret_cast<std::uint8_t*>(static_cast<XImage*>(slot.image)->data);
}

void ScaledPicture::show(int width, int height) {
    Slot& slot = slots_[current_];
    if (lost || !slot.image || width <= 0 || height <= 0)
        return;
    auto* dpy = static_cast<Display*>(display_);
    slot.serial = NextRequest(dpy);
    if (width == width_ && height == height_) {
        // Pixel for pixel: one copy into the window, none through the
        // pixmap and RENDER.
        XShmPutImage(dpy, window_, reinterpret_cast<GC>(gc_), static_cast<XImage*>(slot.image), 0, 0, 0, 0,
                     static_cast<unsigned>(width_), static_cast<unsigned>(height_), True);
        XFlush(dpy);
        return;
    }
    XShmPutImage(dpy, slot.pixmap, reinterpret_cast<GC>(gc_), static_cast<XImage*>(slot.image), 0, 0, 0, 0,
                 static_cast<unsigned>(width_), static_cast<unsigned>(height_), True);
    if (width != slot.shownWidth || height != slot.shownHeight) {
        // A target pixel's centre maps to the picture's point at the same
        // share of its size, as GL's texture coordinates do.
        XTransform t{};
        t.matrix[0][0] = XDoubleToFixed(static_cast<double>(width_) / width);
        t.matrix[1][1] = XDoubleToFixed(static_cast<double>(height_) / height);
        t.matrix[2][2] = XDoubleToFixed(1);
        XRenderSetPictureTransform(dpy, slot.source, &t);
        slot.shownWidth = width;
        slot.shownHeight = height;
    }
    XRenderComposite(dpy, PictOpSrc, slot.source, None, target_, 0, 0, 0, 0, 0, 0,
                     static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy);
}

namespace {

// ICCCM's WM_STATE: the first item is the state (IconicState is 3).
bool iconicByManager(Display* dpy, Window window) {
    const Atom wmState = internAtom(dpy, "WM_STATE");
    const auto state = windowProperty32(dpy, window, wmState, wmState, 2);
    return !state.empty() && state[0] == IconicState;
}

} // namespace

namespace {

void handleEvent(Display* dpy, Window window, WindowState& state, const XEvent& ev) {
    if (ev.type == ConfigureNotify && ev.xconfigure.window == window) {
        state.width = ev.xconfigure.width;
        state.height = ev.xconfigure.height;
        // A window manager's own report (of a move of its frame) is in
        // the screen's coordinates; the server's is in the parent's,
        // which is the manager's frame once it has taken the window.
        if (ev.xconfigure.send_event) {
            state.x = ev.xconfigure.x;
            state.y = ev.xconfigure.y;
            state.placed = true;
        } else {
            state.placed = false;
        }
    } else if (ev.type == ConfigureNotify) {
        // A frame around the window moved (only they are heard besides the
        // window): where it lies on the screen is asked again.
        state.placed = false;
    } else if (ev.type == ReparentNotify && ev.xreparent.window == window) {
        state.placed = false;
        followFrames(dpy, ev.xreparent.parent);
    } else if (ev.type == Expose) {
        // The window's or the picture's: both lose what was drawn there.
        state.exposed = true;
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

} // namespace

void pumpEvents(void* display, unsigned long window, WindowState& state, bool roundTrip) {
    if (lost)
        return;
    auto* dpy = static_cast<Display*>(display);
    if (roundTrip)
        XSync(dpy, False);
    auto drain = [&] {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            handleEvent(dpy, window, state, ev);
        }
    };
    drain();
    if (!state.placed && !lost) {
        Window child = 0;
        state.placed =
            XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &state.x, &state.y, &child);
        // What the round trip brought in is read now: the caller may sleep
        // until the connection has more.
        drain();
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
