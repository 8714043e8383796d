/*
 * Makes key presses and button clicks through XTest, borrowing an unused key for characters and a
 * button grab on the root window for clicks. The keyboard side lends, types and clears one
 * character at a time. On the click side the constructor takes the grab, click() waits for the
 * held press, and letThrough() must follow to replay it.
 */
#include "support/XTyping.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/foundation/Utf8.h"

namespace nimbotest {

namespace {

int refused = 0;
int noteRefusal(Display*, XErrorEvent*) {
    ++refused;
    return 0;
}

} // namespace

unsigned char spareKey(Display* dpy) {
    int lo = 0, hi = 0, per = 0;
    XDisplayKeycodes(dpy, &lo, &hi);
    KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(lo), hi - lo + 1, &per);
    KeyCode spare = 0;
    for (int k = hi; k >= lo && !spare && map; --k) {
        bool empty = true;
        // Each key has `per` symbols in a row: with lo 8 and per 7, symbol 2 of key 10 is map[16].
        for (int i = 0; i < per; ++i)
            empty = empty && map[(k - lo) * per + i] == NoSymbol;
        if (empty)
            spare = static_cast<KeyCode>(k);
    }
    if (map)
        XFree(map);
    return spare;
}

bool typeOnLentKey(Display* dpy, const std::string& text,
                   const std::function<bool(const std::string&)>& read) {
    const KeyCode spare = spareKey(dpy);
    if (!spare)
        return false;
    std::string sofar;
    for (char32_t cp : platform::utf8::toCodePoints(text).value_or(U"?")) {
        // Latin-1 code points are their own keysyms; others get the Unicode flag, so U+20AC
        // becomes 0x10020AC. Both slots hold it, so Shift makes no difference.
        KeySym lent[2] = {static_cast<KeySym>(cp < 0x100 ? cp : 0x1000000 | cp), 0};
        lent[1] = lent[0];
        XChangeKeyboardMapping(dpy, spare, 2, lent, 1);
        XSync(dpy, False);
        XTestFakeKeyEvent(dpy, spare, True, 0);
        XTestFakeKeyEvent(dpy, spare, False, 0);
        XSync(dpy, False);
        platform::utf8::append(sofar, cp);
        const bool ok = read(sofar);
        // The key is cleared before `ok` is looked at, so a failed read leaves no symbol behind.
        KeySym none[2] = {NoSymbol, NoSymbol};
        XChangeKeyboardMapping(dpy, spare, 2, none, 1);
        XSync(dpy, False);
        if (!ok)
            return false;
    }
    return true;
}

HeldClick::HeldClick(Display* dpy) : dpy_(dpy) {
    // Errors arrive asynchronously. This sync flushes out older ones before the count starts, and
    // the one after the grab brings in its refusal while noteRefusal is still installed.
    XSync(dpy_, False);
    refused = 0;
    auto* previous = XSetErrorHandler(noteRefusal);
    XGrabButton(dpy_, Button1, AnyModifier, DefaultRootWindow(dpy_), False, ButtonPressMask, GrabModeSync,
                GrabModeAsync, None, None);
    XSync(dpy_, False);
    XSetErrorHandler(previous);
    holding_ = refused == 0;
}

HeldClick::~HeldClick() {
    if (holding_)
        XUngrabButton(dpy_, Button1, AnyModifier, DefaultRootWindow(dpy_));
    XSync(dpy_, False);
}

void HeldClick::click(int rx, int ry, unsigned long delay) {
    XTestFakeMotionEvent(dpy_, -1, rx, ry, 0);
    XTestFakeButtonEvent(dpy_, 1, True, delay);
    XTestFakeButtonEvent(dpy_, 1, False, 0);
    XSync(dpy_, False);
    if (!holding_)
        return;
    XEvent ev;
    XWindowEvent(dpy_, DefaultRootWindow(dpy_), ButtonPressMask, &ev);
}

void HeldClick::letThrough() {
    // ReplayPointer ends the hold and has the server process the press again, past the root grab.
    if (holding_)
        XAllowEvents(dpy_, ReplayPointer, CurrentTime);
    XSync(dpy_, False);
}

} // namespace nimbotest
