#include "platform/gl/X11Pointer.h"

#include "platform/foundation/Log.h"
#include "platform/gl/X11Surface.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <X11/keysym.h>

#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <poll.h>
#include <set>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Last: Xlib's internal header (the makers of events from the wire) defines
// words that other headers use.
#include <X11/Xlibint.h>
#include <X11/extensions/XKBproto.h>

namespace platform {

namespace {

constexpr unsigned kButtonBits = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The state bit of a button (buttons past 5 have none).
unsigned buttonBit(unsigned button) {
    return button >= Button1 && button <= Button5 ? Button1Mask << (button - Button1) : 0;
}

// Xlib's maker of the keyboard extension's events (the same function for
// every connection).
using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);
std::atomic<WireToEvent> xlibKeyboardEvents{nullptr};

// The keyboard extension's events as Xlib makes them of what the server
// sent, but for its notices of a change of the map: Xlib notes each as it
// reads it off the socket, ahead of the keys read with it but sent before
// it, and reads the changed map at the next key's lookup, which then finds
// a lent key already given back. They are dropped here; the core notice of
// the same change is read in its place among the keys.
Bool keyboardEventFromWire(Display* dpy, XEvent* event, xEvent* wire) {
    if (reinterpret_cast<const xkbAnyEvent*>(wire)->xkbType == XkbMapNotify)
        return False;
    const WireToEvent xlib = xlibKeyboardEvents.load();
    return xlib ? xlib(dpy, event, wire) : False;
}

bool isPointerEvent(int type) {
    return type == ButtonPress || type == ButtonRelease || type == MotionNotify;
}

} // namespace

// What the reader hands to the main thread, in the order it is made.
struct X11Pointer::Out {
    enum Kind { Pointer, Key, Focus, Mouse } kind;
    X11PointerEvent pointer{X11PointerEvent::Move, 1, 0, 0};
    X11KeyEvent key{};
    X11MouseEvent mouse{};
    bool focused = false;
};

// Reads the input connection on a thread of its own, from the attach to the
// detach: only this thread reads its events, looks keys up and keeps the
// keyboard's map and the input method's state; the main thread takes what
// it made through `take`.
class X11Pointer::Reader {
public:
    struct Wants {
        bool keys = false, focus = false, mouse = false;
    };
    Reader(Display* dpy, Window window, Wants wants, unsigned buttonsDown)
        : dpy_(dpy), window_(window), wants_(wants), buttonsSeen_(buttonsDown) {
        if (wants_.keys)
            openInputMethod();
    }
    ~Reader() {
        stop();
        closeInputMethod();
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    bool start() {
        stop_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (stop_ < 0)
            return false;
        thread_ = std::thread([this] { run(); });
        return true;
    }
    void stop() {
        if (thread_.joinable()) {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto written = write(stop_, &one, sizeof one);
            thread_.join();
        }
        if (stop_ >= 0)
            close(stop_);
        stop_ = -1;
    }
    std::vector<Out> take() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<Out> out;
        out.swap(out_);
        return out;
    }
    std::uint64_t keysRead() const { return keysRead_.load(); }

private:
    struct Held {
        XEvent event;
        // A key's meaning, looked up as it was read.
        X11KeyEvent key{};
    };

    void run();
    void openInputMethod();
    void closeInputMethod();
    // Reads the events Xlib has queued (at most `limit`), in their order.
    void readQueued(long limit);
    // Asks the server which buttons are down, while keys wait for a press.
    void checkAwaited();
    // What the key event means, by the keyboard's map as it stands now.
    X11KeyEvent translateKey(XKeyEvent* key);
    // Hands one event on, or holds it while a press is awaited.
    void hold(Held& event);
    // Hands on the held events, the pointer's put back among the keys by
    // their server time.
    void releaseHeld();
    void dispatch(Held& event);
    void onMouse(const XEvent& event);
    void onFocus(const XFocusChangeEvent& focus);
    void post(Out out) {
        std::lock_guard<std::mutex> lock(mutex_);
        out_.push_back(std::move(out));
    }

    Display* dpy_;
    Window window_;
    Wants wants_;
    XIM im_ = nullptr;
    XIC ic_ = nullptr;
    bool buttonDown_ = false;
    // The keys held down, to tell the auto-repeat's presses.
    std::set<unsigned> keysDown_;
    // The buttons (as X state bits) whose press this window was told of and
    // not yet their release.
    unsigned buttonsSeen_ = 0;
    // The buttons a key's state showed down whose press (or release) has
    // not come yet: while any is, the events are held in `held_`.
    unsigned awaited_ = 0;
    std::vector<Held> held_;
    std::atomic<std::uint64_t> keysRead_{0};
    int stop_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::vector<Out> out_;
};

void X11Pointer::Reader::run() {
    pollfd watched[2] = {{ConnectionNumber(dpy_), POLLIN, 0}, {stop_, POLLIN, 0}};
    for (;;) {
        readQueued(-1);
        if (awaited_)
            checkAwaited();
        // This thread's own round trips (asking for the map, for the
        // buttons) may have read events off the socket, which then says
        // nothing of them: they are taken from the connection's buffer.
        // No other thread makes requests here (the main thread asks its
        // questions on a connection of its own).
        if (XEventsQueued(dpy_, QueuedAfterReading) > 0)
            continue;
        // While keys wait for a button's press, the server is asked again
        // now and then whether the button is still down (a window manager
        // may keep the click for itself).
        const int timeout = awaited_ ? 10 : -1;
        if (poll(watched, 2, timeout) < 0 && errno != EINTR)
            break;
        if (watched[1].revents)
            break;
        if (watched[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            // Xlib hears the loss and asks the program to end.
            XPending(dpy_);
            break;
        }
    }
}

void X11Pointer::Reader::readQueued(long limit) {
    for (; limit < 0 ? XPending(dpy_) > 0 : limit > 0; --limit) {
        Held held;
        XNextEvent(dpy_, &held.event);
        XEvent& ev = held.event;
        // A change of the keyboard's map applies to the keys after it: a
        // tool typing a character no key carries lends a key for the moment
        // it is pressed and gives it back at once, so the map is read anew
        // the moment the change is read (the server answers with the map as
        // it is then), and a key is looked up as it is read, after the
        // changes before it and before any after it, whatever becomes of
        // its place among the clicks afterwards. The core protocol's notice
        // is the one read: it comes once for each change (the keyboard
        // extension's comes again for each keyboard device behind the core
        // one, and is kept from Xlib, see keyboardEventFromWire).
        if (ev.type == MappingNotify) {
            if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
                XRefreshKeyboardMapping(&ev.xmapping);
            continue;
        }
        // Events the input method takes (composing) are its own. It sees
        // the keys as they come, which is their order.
        if (ic_ && XFilterEvent(&ev, None))
            continue;
        if (ev.type == KeyPress || ev.type == KeyRelease) {
            held.key = translateKey(&ev.xkey);
            ++keysRead_;
        }
        hold(held);
    }
}

void X11Pointer::Reader::checkAwaited() {
    // Whatever the server sent before its answer is ours to read now: a
    // button it has up again by then either came to this window before the
    // answer, or went elsewhere (a window manager kept the click) and will
    // never come.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(dpy_, window_, &root, &child, &rx, &ry, &wx, &wy, &state);
    readQueued(XEventsQueued(dpy_, QueuedAlready));
    if (awaited_ & ~state) {
        awaited_ &= state;
        if (!awaited_)
            releaseHeld();
    }
}

void X11Pointer::Reader::openInputMethod() {
    Display* dpy = dpy_;
    // Typed text is read as UTF-8: the C locale's character type cannot
    // carry it, so a process still in it moves to its UTF-8 twin.
    const char* ctype = std::setlocale(LC_CTYPE, nullptr);
    if (!ctype || !std::strcmp(ctype, "C") || !std::strcmp(ctype, "POSIX"))
        std::setlocale(LC_CTYPE, "C.UTF-8");
    if (!XSupportsLocale())
        return;
    // The user's input method first, then the built-in one.
    XSetLocaleModifiers("");
    XIM im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    if (!im) {
        XSetLocaleModifiers("@im=none");
        im = XOpenIM(dpy, nullptr, nullptr, nullptr);
    }
    if (!im)
        return;
    XIC ic = XCreateIC(im, XNInputStyle, XIMPreeditNothing | XIMStatusNothing, XNClientWindow, window_,
                       XNFocusWindow, window_, nullptr);
    if (!ic) {
        XCloseIM(im);
        return;
    }
    // The input method may need more events of the window than ours.
    long filter = 0;
    if (!XGetICValues(ic, XNFilterEvents, &filter, nullptr) && filter) {
        XWindowAttributes attrs;
        XGetWindowAttributes(dpy, window_, &attrs);
        XSelectInput(dpy, window_, attrs.your_event_mask | filter);
    }
    XSetICFocus(ic);
    im_ = im;
    ic_ = ic;
}

void X11Pointer::Reader::closeInputMethod() {
    if (ic_)
        XDestroyIC(ic_);
    if (im_)
        XCloseIM(im_);
    ic_ = nullptr;
    im_ = nullptr;
}

X11KeyEvent X11Pointer::Reader::translateKey(XKeyEvent* key) {
    const bool up = key->type == KeyRelease;
    char buf[256];
    KeySym sym = NoSymbol;
    int n = 0;
    if (up) {
        // Releases type nothing (and the input method looks up presses
        // only); the keysym is still the one the modifiers give.
        XLookupString(key, buf, sizeof buf - 1, &sym, nullptr);
    } else if (ic_) {
        Status status = 0;
        n = Xutf8LookupString(ic_, key, buf, sizeof buf - 1, &sym, &status);
        if (status == XBufferOverflow || status == XLookupNone)
            n = 0;
        if (status == XLookupKeySym)
            n = 0;
    } else {
        // Without an input method only ASCII comes through.
        n = XLookupString(key, buf, sizeof buf - 1, &sym, nullptr);
        int ascii = 0;
        for (int i = 0; i < n; ++i)
            ascii += static_cast<unsigned char>(buf[i]) < 0x80;
        if (ascii != n)
            n = 0;
    }
    // An input method may answer with text alone: the key's own symbol then
    // comes from the keyboard's map.
    KeySym mapped = NoSymbol;
    char ignored[32];
    XLookupString(key, ignored, sizeof ignored, &mapped, nullptr);
    if (sym == NoSymbol)
        sym = mapped;
    X11KeyEvent out{X11KeyEvent::Other, {}, static_cast<unsigned long>(sym)};
    out.control = (key->state & ControlMask) != 0;
    out.shift = (key->state & ShiftMask) != 0;
    out.alt = (key->state & Mod1Mask) != 0;
    out.meta = (key->state & Mod4Mask) != 0;
    out.up = up;
    out.keycode = key->keycode;
    const KeySym base = XkbKeycodeToKeysym(key->display, static_cast<KeyCode>(key->keycode), 0, 0);
    out.web =
        webKeyValues(key->keycode, static_cast<unsigned long>(mapped), static_cast<unsigned long>(base));
    // The state is the one before the event: a modifier's own press already
    // holds it, its release no longer does.
    if (out.web.key == "Shift")
        out.shift = !up;
    else if (out.web.key == "Control")
        out.control = !up;
    else if (out.web.key == "Alt")
        out.alt = !up;
    else if (out.web.key == "Meta")
        out.meta = !up;
    if (!up)
        out.charCode = webKeyPressCode(out.web, static_cast<unsigned long>(mapped), out.control, out.alt);
    if (!up && (sym == XK_Return || sym == XK_KP_Enter))
        out.kind = X11KeyEvent::Return;
    else if (!up && sym == XK_BackSpace)
        out.kind = X11KeyEvent::BackSpace;
    else if (n > 0) {
        out.text.assign(buf, static_cast<std::size_t>(n));
        // Control characters are not text.
        if (static_cast<unsigned char>(out.text[0]) >= 0x20 && out.text[0] != 0x7f)
            out.kind = X11KeyEvent::Text;
    }
    return out;
}

void X11Pointer::Reader::hold(Held& held) {
    XEvent& ev = held.event;
    switch (ev.type) {
    case ButtonPress:
        buttonsSeen_ |= buttonBit(ev.xbutton.button);
        break;
    case ButtonRelease:
        buttonsSeen_ &= ~buttonBit(ev.xbutton.button);
        awaited_ &= ~buttonBit(ev.xbutton.button);
        break;
    case KeyPress:
    case KeyRelease: {
        // The state is the server's when it made the key. A button down
        // there that we were not told of was pressed before the key, and
        // its press is still on its way: a window manager's button grab
        // holds the pointer's events (not the keyboard's) until it lets
        // the click through. A button awaited that is up here went to
        // another window, or its events came before this key.
        const unsigned down = ev.xkey.state & kButtonBits;
        awaited_ = (awaited_ | (down & ~buttonsSeen_)) & down;
        break;
    }
    default:
        break;
    }
    if (awaited_ || !held_.empty()) {
        held_.push_back(held);
        if (!awaited_)
            releaseHeld();
        return;
    }
    dispatch(held);
}

void X11Pointer::Reader::releaseHeld() {
    std::vector<Held> held;
    held.swap(held_);
    // The pointer's events go back before the first key the server made
    // after them; everything else keeps the order it came in (a keyboard
    // map change stays before the keys it maps).
    std::vector<Held*> pointer;
    for (auto& h : held)
        if (isPointerEvent(h.event.type))
            pointer.push_back(&h);
    auto timeOf = [](const XEvent& e) { return e.type == MotionNotify ? e.xmotion.time : e.xbutton.time; };
    std::size_t next = 0;
    for (auto& h : held) {
        if (isPointerEvent(h.event.type))
            continue;
        if (h.event.type == KeyPress || h.event.type == KeyRelease)
            // Server times are 32-bit milliseconds that wrap.
            while (next < pointer.size() &&
                   static_cast<std::int32_t>(timeOf(pointer[next]->event) - h.event.xkey.time) <= 0)
                dispatch(*pointer[next++]);
        dispatch(h);
    }
    while (next < pointer.size())
        dispatch(*pointer[next++]);
}

void X11Pointer::Reader::onFocus(const XFocusChangeEvent& focus) {
    const bool in = focus.type == FocusIn;
    if (ic_) {
        if (in)
            XSetICFocus(ic_);
        else
            XUnsetICFocus(ic_);
    }
    // Keys held now are released elsewhere.
    if (!in)
        keysDown_.clear();
    if (focus.mode == NotifyGrab || focus.mode == NotifyUngrab || focus.detail == NotifyInferior)
        return;
    if (wants_.focus) {
        Out out{Out::Focus};
        out.focused = in;
        post(std::move(out));
    }
}

void X11Pointer::Reader::onMouse(const XEvent& event) {
    const XEvent* ev = &event;
    X11MouseEvent out{X11MouseEvent::Motion};
    unsigned state = 0;
    // Buttons, motion and crossings carry the same fields.
    const auto take = [&](const auto& e) {
        out.x = e.x;
        out.y = e.y;
        out.rootX = e.x_root;
        out.rootY = e.y_root;
        out.time = e.time;
        state = e.state;
    };
    switch (ev->type) {
    case ButtonPress:
    case ButtonRelease:
        out.kind = ev->type == ButtonPress ? X11MouseEvent::Press : X11MouseEvent::Release;
        out.button = ev->xbutton.button;
        take(ev->xbutton);
        break;
    case MotionNotify:
        take(ev->xmotion);
        break;
    case EnterNotify:
    case LeaveNotify:
        // A window manager's grab (its click to focus) and the pointer going
        // into a window inside this one move nothing in or out of it.
        if (ev->xcrossing.mode != NotifyNormal || ev->xcrossing.detail == NotifyInferior)
            return;
        out.kind = ev->type == EnterNotify ? X11MouseEvent::Enter : X11MouseEvent::Leave;
        take(ev->xcrossing);
        break;
    default:
        return;
    }
    out.buttons = (state & kButtonBits) >> 8;
    out.shift = (state & ShiftMask) != 0;
    out.control = (state & ControlMask) != 0;
    out.alt = (state & Mod1Mask) != 0;
    out.meta = (state & Mod4Mask) != 0;
    Out item{Out::Mouse};
    item.mouse = out;
    post(std::move(item));
}

void X11Pointer::Reader::dispatch(Held& held) {
    XEvent& ev = held.event;
    if (wants_.mouse)
        onMouse(ev);
    Out out{Out::Pointer};
    switch (ev.type) {
    case KeyPress:
    case KeyRelease: {
        X11KeyEvent& key = held.key;
        if (key.up)
            keysDown_.erase(key.keycode);
        else
            key.repeat = !keysDown_.insert(key.keycode).second;
        out.kind = Out::Key;
        out.key = std::move(key);
        post(std::move(out));
        return;
    }
    case FocusIn:
    case FocusOut:
        onFocus(ev.xfocus);
        return;
    case ButtonPress:
        if (ev.xbutton.button >= Button4 && ev.xbutton.button <= Button4 + 3) {
            // The wheel: 4 up, 5 down, 6 left, 7 right.
            out.pointer = {X11PointerEvent::Scroll, ev.xbutton.button, ev.xbutton.x, ev.xbutton.y};
            const unsigned b = ev.xbutton.button - Button4;
            (b < 2 ? out.pointer.dy : out.pointer.dx) = b % 2 ? 1 : -1;
            break;
        }
        if (ev.xbutton.button != Button1)
            return;
        buttonDown_ = true;
        out.pointer = {X11PointerEvent::Down, 1, ev.xbutton.x, ev.xbutton.y};
        out.pointer.time = ev.xbutton.time;
        break;
    case ButtonRelease:
        if (ev.xbutton.button != Button1 || !buttonDown_)
            return;
        buttonDown_ = false;
        out.pointer = {X11PointerEvent::Up, 1, ev.xbutton.x, ev.xbutton.y};
        out.pointer.time = ev.xbutton.time;
        break;
    case MotionNotify:
        if (!buttonDown_)
            return;
        out.pointer = {X11PointerEvent::Move, 1, ev.xmotion.x, ev.xmotion.y};
        break;
    default:
        return;
    }
    post(std::move(out));
}

X11Pointer::X11Pointer() = default;

X11Pointer::~X11Pointer() {
    detach();
}

bool X11Pointer::attach(unsigned long window, Handler handler) {
    detach();
    if (!window)
        return false;
    // The connection is read on the reader's thread while the main thread
    // uses Xlib on its own connections.
    static const bool threads = XInitThreads() != 0;
    if (!threads)
        log(LogLevel::Warning, "X11Pointer: Xlib cannot be used from several threads");
    auto* dpy = static_cast<Display*>(x11::openOwnDisplay());
    if (!dpy) {
        log(LogLevel::Error, "X11Pointer: cannot open the display");
        return false;
    }
    // Button presses go to one client per window; the presenting connection
    // does not ask for them, so this one may.
    long mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask | LeaveWindowMask;
    if (mouseHandler_)
        mask |= PointerMotionMask | EnterWindowMask;
    if (keyHandler_) {
        mask |= KeyPressMask | KeyReleaseMask | FocusChangeMask;
        // A held key then repeats its press alone, without a release
        // before each, so a repeat can be told from a new press.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(dpy, True, &supported);
        // Every change of the keyboard's map is told to this connection
        // (the server tells a client that uses the keyboard extension of
        // the changes it asked for only, the core notice included), and
        // only as the core notice, read in its place among the keys (see
        // keyboardEventFromWire).
        int opcode = 0, xkbEvent = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(dpy, &opcode, &xkbEvent, &error, &major, &minor)) {
            XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbMapNotify, XkbAllMapComponentsMask,
                                  XkbAllMapComponentsMask);
            const WireToEvent xlib = XESetWireToEvent(dpy, xkbEvent, keyboardEventFromWire);
            if (xlib != keyboardEventFromWire)
                xlibKeyboardEvents.store(xlib);
        }
    }
    XSelectInput(dpy, window, mask);
    // Wait until the server has taken the selection: events another client
    // sends meanwhile would reach no one.
    XSync(dpy, False);
    display_ = dpy;
    window_ = window;
    handler_ = std::move(handler);
    ++attaches_;
    // A button already down was pressed before we listened: its press will
    // not come.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(dpy, window, &root, &child, &rx, &ry, &wx, &wy, &state);
    Reader::Wants wants;
    wants.keys = keyHandler_ != nullptr;
    wants.focus = wants.keys && focusHandler_;
    wants.mouse = mouseHandler_ != nullptr;
    reader_ = std::make_unique<Reader>(dpy, window, wants, state & kButtonBits);
    if (wants.keys)
        tellFocusAtAttach();
    if (!reader_->start())
        log(LogLevel::Error, "X11Pointer: cannot start reading the window's input");
    return true;
}

void X11Pointer::tellFocusAtAttach() {
    if (!focusHandler_)
        return;
    auto* dpy = static_cast<Display*>(display_);
    Window focus = None;
    int revert = 0;
    XGetInputFocus(dpy, &focus, &revert);
    // None or the pointer's root: keys go to the window under the pointer,
    // which this one is when keys are typed into it.
    if (focus == None || focus == PointerRoot)
        return;
    // The window itself or a window inside it holds it.
    for (Window w = focus; w;) {
        if (w == window_)
            return;
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        if (!XQueryTree(dpy, w, &root, &parent, &children, &n))
            break;
        if (children)
            XFree(children);
        w = parent == root ? 0 : parent;
    }
    focusHandler_(false);
}

void X11Pointer::detach() {
    if (!display_)
        return;
    // The reader ends (and lets its input method go) before its connection.
    reader_.reset();
    x11::closeOwnDisplay(display_);
    if (questions_)
        x11::closeOwnDisplay(questions_);
    display_ = nullptr;
    questions_ = nullptr;
    window_ = 0;
    handler_ = nullptr;
}

bool X11Pointer::pump() {
    if (!display_)
        return false;
    const std::uint64_t attach = attaches_;
    for (const Out& out : reader_->take()) {
        // A handler may have moved the pointer to another window, or let
        // it go: the rest was read for the window it had.
        if (!display_ || attaches_ != attach)
            break;
        deliver(out);
    }
    return true;
}

void* X11Pointer::display() {
    if (display_ && !questions_)
        questions_ = x11::openOwnDisplay();
    return questions_;
}

std::uint64_t X11Pointer::keysRead() const {
    return reader_ ? reader_->keysRead() : 0;
}

void X11Pointer::deliver(const Out& out) {
    switch (out.kind) {
    case Out::Pointer:
        if (handler_)
            handler_(out.pointer);
        break;
    case Out::Key:
        if (keyHandler_)
            keyHandler_(out.key);
        break;
    case Out::Focus:
        if (focusHandler_)
            focusHandler_(out.focused);
        break;
    case Out::Mouse:
        if (mouseHandler_)
            mouseHandler_(out.mouse);
        break;
    }
}

} // namespace platform
