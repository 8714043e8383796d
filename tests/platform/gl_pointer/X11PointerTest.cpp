// Mouse input of an X11 window becoming pointer events, against a private
// Xvfb server that the test starts on a free display number.
#include "platform/gl/X11Pointer.h"
#include "platform/foundation/TerminationRequest.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/XTyping.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace platform;

namespace {

void send(Display* dpy, Window w, int type, int x, int y, unsigned button) {
    XEvent ev{};
    ev.type = type;
    if (type == MotionNotify) {
        ev.xmotion.window = w;
        ev.xmotion.x = x;
        ev.xmotion.y = y;
        ev.xmotion.state = Button1Mask;
        XSendEvent(dpy, w, False, Button1MotionMask, &ev);
    } else {
        ev.xbutton.window = w;
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = button;
        XSendEvent(dpy, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XSync(dpy, False);
}

// A private server, and a window there of the test's own connection (the
// presenting side, whose events the pointer reads on a connection of its own).
class X11PointerOnXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        NIMBO_REQUIRE_TOOL(server.start("320x240x24"), "Xvfb");
        setenv("DISPLAY", server.display().c_str(), 1);
        dpy = XOpenDisplay(server.display().c_str());
        ASSERT_NE(dpy, nullptr);
        w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 100, 80, 0, 0, 0);
    }
    void TearDown() override {
        // Once the server has ended, the test's connection is left alone:
        // it is not the program's, and Xlib would end the process on its loss.
        if (dpy && !serverStopped)
            XCloseDisplay(dpy);
    }
    // The window shown with the keyboard's focus, and the pointer reading
    // it into `seen`: "down", "up" and "key <text>" for each key press;
    // (rx, ry) is a point of the window on the screen.
    void attachFocused(X11Pointer& pointer, std::vector<std::string>& seen, int& rx, int& ry) {
        XMapWindow(dpy, w);
        XSync(dpy, False);
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        Window child = 0;
        XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 50, 40, &rx, &ry, &child);
        pointer.setKeyHandler([&seen](const X11KeyEvent& k) {
            if (!k.up)
                seen.push_back("key " + k.text);
        });
        ASSERT_TRUE(pointer.attach(w, [&seen](const X11PointerEvent& e) {
            seen.push_back(e.kind == X11PointerEvent::Down ? "down" : "up");
        }));
    }
    void stopServer() {
        server.stop();
        serverStopped = true;
    }

    nimbotest::XvfbServer server;
    Display* dpy = nullptr;
    Window w = 0;
    bool serverStopped = false;
};

} // namespace

TEST_F(X11PointerOnXvfb, ButtonOneBecomesOneFingerAndTheWheelScrollSteps) {
    XMapWindow(dpy, w);
    XSync(dpy, False);

    std::vector<std::string> seen;
    X11Pointer pointer;
    EXPECT_FALSE(pointer.attach(0, nullptr));
    ASSERT_TRUE(pointer.attach(w, [&](const X11PointerEvent& e) {
        const char* kinds[] = {"down", "move", "up", "cancel", "scroll"};
        std::string line = std::string(kinds[e.kind]) + " " + std::to_string(e.x) + "," + std::to_string(e.y);
        if (e.kind == X11PointerEvent::Scroll)
            line += " by " + std::to_string(e.dx) + "," + std::to_string(e.dy);
        seen.push_back(line);
    }));

    send(dpy, w, MotionNotify, 1, 1, 0);      // no button held: ignored
    send(dpy, w, ButtonPress, 3, 3, Button3); // other buttons: ignored
    send(dpy, w, ButtonPress, 10, 20, Button1);
    send(dpy, w, MotionNotify, 15, 25, 0);
    send(dpy, w, ButtonRelease, 16, 26, Button1);
    send(dpy, w, ButtonRelease, 16, 26, Button1); // a second release: ignored
    // The wheel: 4 up, 5 down, 6 left, 7 right; its releases say nothing.
    send(dpy, w, ButtonPress, 30, 31, Button4);
    send(dpy, w, ButtonRelease, 30, 31, Button4);
    send(dpy, w, ButtonPress, 30, 31, Button5);
    send(dpy, w, ButtonPress, 30, 31, 6);
    send(dpy, w, ButtonPress, 30, 31, 7);
    // The events travel through the server in order; this last press, once
    // in, shows that all before it are.
    send(dpy, w, ButtonPress, 40, 40, Button1);
    const auto start = std::chrono::steady_clock::now();
    while (seen.size() < 8 && !nimbotest::hangLimitPassed(start)) {
        pointer.pump();
        usleep(5000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"down 10,20", "move 15,25", "up 16,26", "scroll 30,31 by 0,-1",
                                              "scroll 30,31 by 0,1", "scroll 30,31 by -1,0",
                                              "scroll 30,31 by 1,0", "down 40,40"}));
    pointer.detach();
    EXPECT_FALSE(pointer.pump());
}

// The keyboard's focus as a window manager moves it: told at attach when
// another window holds it, then at each change; a focus moved into the
// window's own child, or taken for a while by a keyboard grab (a key
// binding), is no change.
TEST_F(X11PointerOnXvfb, TheKeyboardsFocusIsToldAsItComesAndGoes) {
    const Window other = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 150, 0, 50, 50, 0, 0, 0);
    const Window child = XCreateSimpleWindow(dpy, w, 0, 0, 10, 10, 0, 0, 0);
    XMapWindow(dpy, w);
    XMapWindow(dpy, child);
    XMapWindow(dpy, other);
    XSync(dpy, False);
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    XSync(dpy, False);

    std::vector<std::string> seen;
    X11Pointer pointer;
    pointer.setKeyHandler([](const X11KeyEvent&) {});
    pointer.setFocusHandler([&](bool focused) { seen.push_back(focused ? "in" : "out"); });
    ASSERT_TRUE(pointer.attach(w, [](const X11PointerEvent&) {}));
    EXPECT_EQ(seen, std::vector<std::string>{"out"});

    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSetInputFocus(dpy, child, RevertToParent, CurrentTime);
    XGrabKeyboard(dpy, other, False, GrabModeAsync, GrabModeAsync, CurrentTime);
    XUngrabKeyboard(dpy, CurrentTime);
    XSetInputFocus(dpy, other, RevertToParent, CurrentTime);
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
    const auto start = std::chrono::steady_clock::now();
    while (seen.size() < 4 && !nimbotest::hangLimitPassed(start)) {
        pointer.pump();
        usleep(5000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"out", "in", "out", "in"}));
}

// Another client may destroy the window (or kill its connection) before the
// input connection selects its events: the failed request is logged, and
// the program goes on to end by its own road, not from Xlib's handler.
TEST_F(X11PointerOnXvfb, AWindowAlreadyDestroyedCostsTheRequestNotTheProcess) {
    XDestroyWindow(dpy, w);
    XSync(dpy, False);

    X11Pointer pointer;
    pointer.setKeyHandler([](const X11KeyEvent&) {});
    pointer.attach(w, [](const X11PointerEvent&) {});
    EXPECT_TRUE(pointer.pump());
    pointer.detach();
}

// The server ending under an attached pointer: Xlib's default would end the
// process at once; instead the program is asked to end by its own road.
TEST_F(X11PointerOnXvfb, TheServerEndingAsksTheProgramToEnd) {
    XSync(dpy, False);
    X11Pointer pointer;
    ASSERT_TRUE(pointer.attach(w, [](const X11PointerEvent&) {}));

    platform::clearTerminationRequest();
    stopServer();
    const auto start = std::chrono::steady_clock::now();
    while (!platform::terminationRequested() && !nimbotest::hangLimitPassed(start)) {
        pointer.pump();
        usleep(5000);
    }
    EXPECT_TRUE(platform::terminationRequested());
    pointer.detach();
    platform::clearTerminationRequest();
}

// Keys come after a click they were typed after, also when a window
// manager's click-to-focus held the click (its button grab freezes the
// pointer, not the keyboard, so the keys reach the window first): they wait
// for the click and its release. When the manager keeps the click for
// itself, they wait until the server has the button up, and then come.
TEST_F(X11PointerOnXvfb, KeysTypedAfterAHeldClickComeAfterIt) {
    int rx = 0, ry = 0;
    std::vector<std::string> seen;
    X11Pointer pointer;
    ASSERT_NO_FATAL_FAILURE(attachFocused(pointer, seen, rx, ry));
    auto typeDigits = [&] {
        for (KeySym sym : {XK_1, XK_2, XK_3}) {
            const KeyCode code = XKeysymToKeycode(dpy, sym);
            XTestFakeKeyEvent(dpy, code, True, 0);
            XTestFakeKeyEvent(dpy, code, False, 0);
        }
        XSync(dpy, False);
    };
    auto pumpUntil = [&](std::size_t n) {
        const auto start = std::chrono::steady_clock::now();
        while (seen.size() < n && !nimbotest::hangLimitPassed(start)) {
            pointer.pump();
            usleep(5000);
        }
    };

    for (bool letThrough : {true, false}) {
        SCOPED_TRACE(letThrough ? "the click let through" : "the click kept");
        seen.clear();
        {
            nimbotest::HeldClick held(dpy);
            ASSERT_TRUE(held.holding());
            held.click(rx, ry);
            typeDigits();
            // The window has the keys now, the click not yet.
            pointer.pump();
            if (letThrough)
                held.letThrough();
            else
                XAllowEvents(dpy, AsyncPointer, CurrentTime);
        }
        const std::vector<std::string> keys{"key 1", "key 2", "key 3"};
        std::vector<std::string> expected = keys;
        if (letThrough)
            expected.insert(expected.begin(), {"down", "up"});
        pumpUntil(expected.size());
        EXPECT_EQ(seen, expected);
    }
}

// Characters no key carries, typed on a lent key right after a click that
// a window manager holds, while the main thread does not look: the window
// reads each key while the key is lent (on its own thread), and the key is
// given back (and lent again for the next character) before the main
// thread takes anything, before the click comes and the keys are handed
// on. Each key keeps the character it had when it was pressed.
TEST_F(X11PointerOnXvfb, KeysOnALentKeyKeepTheirCharactersWhileTheMainThreadIsLate) {
    int rx = 0, ry = 0;
    std::vector<std::string> seen;
    X11Pointer pointer;
    ASSERT_NO_FATAL_FAILURE(attachFocused(pointer, seen, rx, ry));
    {
        nimbotest::HeldClick held(dpy);
        ASSERT_TRUE(held.holding());
        held.click(rx, ry);
        // Each character's press and release are read before its key is
        // given back; nothing is pumped meanwhile.
        std::uint64_t keys = 0;
        ASSERT_TRUE(nimbotest::typeOnLentKey(dpy, "张三é", [&](const std::string&) {
            keys += 2;
            const auto start = std::chrono::steady_clock::now();
            while (pointer.keysRead() < keys && !nimbotest::hangLimitPassed(start))
                usleep(1000);
            return pointer.keysRead() >= keys;
        }));
        held.letThrough();
    }
    const auto start = std::chrono::steady_clock::now();
    while (seen.size() < 5 && !nimbotest::hangLimitPassed(start)) {
        pointer.pump();
        usleep(5000);
    }
    EXPECT_EQ(seen, (std::vector<std::string>{"down", "up", "key 张", "key 三", "key é"}));
}

// A key lent, pressed, given back and released in one go, with the window
// reading them together: the key keeps the character it had when pressed.
// The notices of the change back come in the same read as the press,
// before the press is looked up; the map is read anew only where the
// change back stands among the keys, after the press.
TEST_F(X11PointerOnXvfb, AKeyGivenBackRightAfterItsPressKeepsItsCharacter) {
    int rx = 0, ry = 0;
    std::vector<std::string> seen;
    X11Pointer pointer;
    ASSERT_NO_FATAL_FAILURE(attachFocused(pointer, seen, rx, ry));
    const KeyCode spare = nimbotest::spareKey(dpy);
    ASSERT_NE(spare, 0);
    const KeyCode a = XKeysymToKeycode(dpy, XK_a);
    auto readUpTo = [&](std::uint64_t keys) {
        const auto start = std::chrono::steady_clock::now();
        while (pointer.keysRead() < keys && !nimbotest::hangLimitPassed(start))
            usleep(1000);
        return pointer.keysRead() >= keys;
    };
    std::uint64_t keys = 0;
    for (const KeySym sym : {KeySym{0x1005f20}, KeySym{0x1004e09}}) { // 张, 三
        // Lent; a plain key after it, read, says the window has read the
        // change.
        KeySym lent[1] = {sym};
        XChangeKeyboardMapping(dpy, spare, 1, lent, 1);
        XTestFakeKeyEvent(dpy, a, True, 0);
        XTestFakeKeyEvent(dpy, a, False, 0);
        XSync(dpy, False);
        ASSERT_TRUE(readUpTo(keys += 2));
        KeySym none[1] = {NoSymbol};
        XTestFakeKeyEvent(dpy, spare, True, 0);
        XChangeKeyboardMapping(dpy, spare, 1, none, 1);
        XTestFakeKeyEvent(dpy, spare, False, 0);
        XSync(dpy, False);
        ASSERT_TRUE(readUpTo(keys += 2));
    }
    pointer.pump();
    EXPECT_EQ(seen, (std::vector<std::string>{"key a", "key 张", "key a", "key 三"}));
}
