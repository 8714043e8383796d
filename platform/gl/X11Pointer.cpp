#include "platform/gl/X11Pointer.h"

#include "platform/foundation/Log.h"
#include "platform/gl/X11Surface.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <X11/keysym.h>

#include <clocale>
#include <cstdio>
#include <cstring>

namespace platform {

namespace {

constexpr unsigned kButtonBits = Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask;

// The state bit of a button (buttons past 5 have none).
unsigned buttonBit(unsigned button) {
    return button >= Button1 && button <= Button5 ? Button1Mask << (button - Button1) : 0;
}

bool isPointerEvent(int type) {
    return type == ButtonPress || type == ButtonRelease || type == MotionNotify;
}

} // namespace

struct X11Pointer::Held {
    XEvent event;
    // A key's meaning, looked up as it was read.
    X11KeyEvent key{};
};

X11Pointer::X11Pointer() = default;

X11Pointer::~X11Pointer() {
    detach();
}

bool X11Pointer::attach(unsigned long window, Handler handler) {
    detach();
    if (!window)
        return false;
    auto* dpy = static_cast<Display*>(x11::openOwnDisplay());
    if (!dpy) {
        log(LogLevel::Error, "X11Pointer: cannot open the display");
        return false;
    }
    // Button presses go to one client per window; the presenting connection
    // does not ask for them, so this one may.
    long mask = ButtonPressMask | ButtonReleaseMask | Button1MotionMask | LeaveWindowMask;
    xkbEvent_ = -1;
    if (mouseHandler_)
        mask |= PointerMotionMask | EnterWindowMask;
    if (keyHandler_) {
        mask |= KeyPressMask | KeyReleaseMask | FocusChangeMask;
        // A held key then repeats its press alone, without a release
        // before each, so a repeat can be told from a new press.
        Bool supported = False;
        XkbSetDetectableAutoRepeat(dpy, True, &supported);
        // Changes of the keyboard's map come as events of their own, read
        // in their place among the keys (unasked, Xlib only notes that the
        // map changed when it reads one, and reads the whole map as it is
        // then at the next key's lookup, which may come after the map was
        // changed again).
        int opcode = 0, error = 0, major = XkbMajorVersion, minor = XkbMinorVersion;
        if (XkbQueryExtension(dpy, &opcode, &xkbEvent_, &error, &major, &minor))
            XkbSelectEventDetails(dpy, XkbUseCoreKbd, XkbMapNotify, XkbAllMapComponentsMask,
                                  XkbAllMapComponentsMask);
        else
            xkbEvent_ = -1;
    }
    XSelectInput(dpy, window, mask);
    // Wait until the server has taken the selection: events another client
    // sends meanwhile would reach no one.
    XSync(dpy, False);
    display_ = dpy;
    window_ = window;
    handler_ = std::move(handler);
    buttonDown_ = false;
    keysDown_.clear();
    held_.clear();
    awaited_ = 0;
    // A button already down was pressed before we listened: its press will
    // not come.
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(dpy, window, &root, &child, &rx, &ry, &wx, &wy, &state);
    buttonsSeen_ = state & kButtonBits;
    if (keyHandler_) {
        openInputMethod();
        tellFocusAtAttach();
    }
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

void X11Pointer::onFocus(void* event) {
    const auto* focus = static_cast<XFocusChangeEvent*>(event);
    const bool in = focus->type == FocusIn;
    if (ic_) {
        if (in)
            XSetICFocus(static_cast<XIC>(ic_));
        else
            XUnsetICFocus(static_cast<XIC>(ic_));
    }
    // Keys held now are released elsewhere.
    if (!in)
        keysDown_.clear();
    if (focus->mode == NotifyGrab || focus->mode == NotifyUngrab || focus->detail == NotifyInferior)
        return;
    if (focusHandler_)
        focusHandler_(in);
}

void X11Pointer::onMouse(void* event) {
    const auto* ev = static_cast<XEvent*>(event);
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
    mouseHandler_(out);
}

void X11Pointer::openInputMethod() {
    auto* dpy = static_cast<Display*>(display_);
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

void X11Pointer::closeInputMethod() {
    if (ic_)
        XDestroyIC(static_cast<XIC>(ic_));
    if (im_)
        XCloseIM(static_cast<XIM>(im_));
    ic_ = im_ = nullptr;
}

X11KeyEvent X11Pointer::translateKey(void* event) {
    auto* key = static_cast<XKeyEvent*>(event);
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
        n = Xutf8LookupString(static_cast<XIC>(ic_), key, buf, sizeof buf - 1, &sym, &status);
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

void X11Pointer::onKey(X11KeyEvent key) {
    if (key.up)
        keysDown_.erase(key.keycode);
    else
        key.repeat = !keysDown_.insert(key.keycode).second;
    if (keyHandler_)
        keyHandler_(key);
}

void X11Pointer::detach() {
    if (!display_)
        return;
    closeInputMethod();
    x11::closeOwnDisplay(display_);
    display_ = nullptr;
    window_ = 0;
    handler_ = nullptr;
    buttonDown_ = false;
    held_.clear();
    awaited_ = 0;
}

bool X11Pointer::pump() {
    auto* dpy = static_cast<Display*>(display_);
    if (!dpy)
        return false;
    readQueued(-1);
    if (awaited_) {
        // Whatever the server sent before its answer is ours to read now: a
        // button it has up again by then either came to this window before
        // the answer, or went elsewhere (a window manager kept the click)
        // and will never come.
        Window root = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned state = 0;
        XQueryPointer(dpy, window_, &root, &child, &rx, &ry, &wx, &wy, &state);
        readQueued(XEventsQueued(dpy, QueuedAlready));
        if (awaited_ & ~state) {
            awaited_ &= state;
            if (!awaited_)
                releaseHeld();
        }
    }
    return true;
}

void X11Pointer::readQueued(long limit) {
    auto* dpy = static_cast<Display*>(display_);
    for (; display_ && (limit < 0 ? XPending(dpy) > 0 : limit > 0); --limit) {
        Held held;
        XNextEvent(dpy, &held.event);
        XEvent& ev = held.event;
        // A change of the keyboard's map applies to the keys after it: a
        // tool typing a character no key carries lends a key for the moment
        // it is pressed and gives it back at once, so a key is looked up as
        // it is read, after the changes before it and before any after it,
        // whatever becomes of its place among the clicks afterwards.
        if (ev.type == xkbEvent_ && reinterpret_cast<XkbAnyEvent&>(ev).xkb_type == XkbMapNotify) {
            XkbRefreshKeyboardMapping(&reinterpret_cast<XkbMapNotifyEvent&>(ev));
            continue;
        }
        if (ev.type == MappingNotify) {
            if (ev.xmapping.request == MappingKeyboard || ev.xmapping.request == MappingModifier)
                XRefreshKeyboardMapping(&ev.xmapping);
            continue;
        }
        // Events the input method takes (composing) are its own. It sees
        // the keys as they come, which is their order.
        if (ic_ && XFilterEvent(&ev, None))
            continue;
        if (ev.type == KeyPress || ev.type == KeyRelease)
            held.key = translateKey(&ev.xkey);
        take(held);
    }
}

void X11Pointer::take(Held& held) {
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

void X11Pointer::releaseHeld() {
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

void X11Pointer::dispatch(Held& held) {
    if (!display_)
        return;
    XEvent& ev = held.event;
    X11PointerEvent out{X11PointerEvent::Move, 1, 0, 0};
    if (mouseHandler_) {
        onMouse(&ev);
        if (!display_)
            return;
    }
    switch (ev.type) {
    case KeyPress:
    case KeyRelease:
        onKey(held.key);
        return;
    case FocusIn:
    case FocusOut:
        onFocus(&ev.xfocus);
        return;
    case ButtonPress:
        if (ev.xbutton.button >= Button4 && ev.xbutton.button <= Button4 + 3) {
            // The wheel: 4 up, 5 down, 6 left, 7 right.
            out = {X11PointerEvent::Scroll, ev.xbutton.button, ev.xbutton.x, ev.xbutton.y};
            const unsigned b = ev.xbutton.button - Button4;
            (b < 2 ? out.dy : out.dx) = b % 2 ? 1 : -1;
            break;
        }
        if (ev.xbutton.button != Button1)
            return;
        buttonDown_ = true;
        out = {X11PointerEvent::Down, 1, ev.xbutton.x, ev.xbutton.y};
        out.time = ev.xbutton.time;
        break;
    case ButtonRelease:
        if (ev.xbutton.button != Button1 || !buttonDown_)
            return;
        buttonDown_ = false;
        out = {X11PointerEvent::Up, 1, ev.xbutton.x, ev.xbutton.y};
        out.time = ev.xbutton.time;
        break;
    case MotionNotify:
        if (!buttonDown_)
            return;
        out = {X11PointerEvent::Move, 1, ev.xmotion.x, ev.xmotion.y};
        break;
    default:
        return;
    }
    if (handler_)
        handler_(out);
}

} // namespace platform
