// Keys typed in nimbo-run's X window (through XTest, on a private Xvfb)
// reach the page as keydown, keypress and keyup with the values Chromium
// gives the same keys on X11, an auto-repeating key marks its repeats, and
// while the page's text field edits, the keys go into the field and the page
// hears none of them.
#include "support/ChildProcess.h"
#include "support/RequiredTool.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

// The page logs each key event the window hears (type, key, code, keyCode,
// which, charCode, repeat, location and the Shift, Control, Alt and Meta
// flags), the keyups the document hears before (sent at the body, as
// Chromium sends them with nothing focused), and its text field's
// events; Enter opens the field, as a game opens its chat.
const char* kPage = R"(<!DOCTYPE html><html><body style="margin:0"><canvas width="240" height="180"></canvas>
<input id="chat"><script>
var g = document.getElementsByTagName('canvas')[0].getContext('2d');
g.fillStyle = '#3366cc'; g.fillRect(0, 0, 240, 180);
var chat = document.getElementById('chat');
function flags(e) { return [e.shiftKey, e.ctrlKey, e.altKey, e.metaKey].map(Number).join(' '); }
['keydown', 'keypress', 'keyup'].forEach(function (type) {
    window.addEventListener(type, function (e) {
        console.log([e.type, e.key, e.code, e.keyCode, e.which, e.charCode, e.repeat, e.location, flags(e)].join(' '));
        if (e.type === 'keydown' && e.key === 'Enter') chat.focus();
    });
});
document.addEventListener('keyup', function (e) {
    console.log('document ' + e.type + ' ' + e.key + ' at ' + (e.target === document.body ? 'body' : e.target));
});
chat.addEventListener('focus', function () { console.log('focus'); });
chat.addEventListener('input', function () { console.log('input ' + chat.value); });
chat.addEventListener('blur', function () { console.log('blur ' + chat.value); });
console.log('ready');
</script></body></html>)";

// The texts the page logged, in order (nimbo-run --console prints each
// call as a record whose arguments start {"a":["text").
std::vector<std::string> logged(const nimbotest::ChildProcess& run) {
    std::vector<std::string> out;
    const std::string lead = "console {\"type\":\"log\",\"args\":{\"a\":[\"";
    for (const auto& line : run.outLines())
        if (line.rfind(lead, 0) == 0) {
            const auto end = line.find('"', lead.size());
            out.push_back(line.substr(lead.size(), end - lead.size()));
        }
    return out;
}

bool saw(const nimbotest::ChildProcess& run, const std::string& text) {
    for (const auto& l : logged(run))
        if (l == text)
            return true;
    return false;
}

TEST(NimboRunWindowKeys, TypedKeysReachThePageAsInChromiumUnlessItsTextFieldEdits) {
    nimbotest::XvfbServer xvfb;
    NIMBO_REQUIRE_TOOL(xvfb.start("480x400x24"), "Xvfb");
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(dpy, nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
    nimbotest::HttpServer site;
    site.put("/keys.html", kPage, 200, "text/html");

    nimbotest::ChildProcess run;
    ASSERT_TRUE(run.start(
        {NIMBO_RUN_PATH, site.url("/keys.html"), "--window", "--size", "240x180", "--console", "--quiet"},
        {"DISPLAY=" + xvfb.display(), "LANG=C.UTF-8"}, {"NIMBO_HOME"}));
    // Its window, once the page is ready and the window's keys are read (no
    // window manager runs: keys go to the window under the pointer).
    Window window = 0;
    auto findWindow = [&] {
        Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
        unsigned n = 0;
        if (XQueryTree(dpy, root, &root, &parent, &children, &n))
            for (unsigned i = 0; i < n; ++i) {
                const auto pid = nimbotest::windowCardinals(dpy, children[i], "_NET_WM_PID");
                XWindowAttributes a;
                if (!pid.empty() && static_cast<pid_t>(pid[0]) == run.pid() &&
                    XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable &&
                    (a.all_event_masks & KeyPressMask))
                    window = children[i];
            }
        if (children)
            XFree(children);
        return window != 0;
    };
    ASSERT_TRUE(run.waitUntil([&] { return saw(run, "ready") && findWindow(); })) << run.err();
    int x = 0, y = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 120, 90, &x, &y, &child);
    XTestFakeMotionEvent(dpy, 0, x, y, 0);

    auto code = [&](KeySym sym) { return XKeysymToKeycode(dpy, sym); };
    auto key = [&](KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy, code(sym), down, 0);
        XSync(dpy, False);
    };
    auto type = [&](std::vector<KeySym> chord) {
        for (KeySym s : chord)
            key(s, true);
        for (auto it = chord.rbegin(); it != chord.rend(); ++it)
            key(*it, false);
    };
    auto waitFor = [&](const std::string& text) { return run.waitUntil([&] { return saw(run, text); }); };

    type({XK_a});
    type({XK_Shift_L, XK_1});
    type({XK_Control_L, XK_a});
    type({XK_KP_1}); // Num Lock is off
    type({XK_Delete});
    ASSERT_TRUE(waitFor("keyup Delete Delete 46 46 0 false 0 0 0 0 0"));
    // A held key repeats until it is let go.
    key(XK_b, true);
    ASSERT_TRUE(waitFor("keydown b KeyB 66 66 0 true 0 0 0 0 0"));
    key(XK_b, false);
    // Enter opens the field: what is typed then is its text, until Return
    // ends the editing.
    type({XK_Return});
    ASSERT_TRUE(waitFor("focus"));
    type({XK_h});
    type({XK_i});
    type({XK_Return});
    ASSERT_TRUE(waitFor("blur hi"));
    type({XK_z});
    ASSERT_TRUE(waitFor("keyup z KeyZ 90 90 0 false 0 0 0 0 0"));
    run.terminate();
    XCloseDisplay(dpy);

    // The repeats of the held key, however many the machine's speed gave,
    // are one row here.
    std::vector<std::string> got;
    for (const auto& line : logged(run)) {
        const bool repeat = line.find(" true ") != std::string::npos;
        if (repeat && got.size() >= 2 && got[got.size() - 2] == "keydown b KeyB 66 66 0 true 0 0 0 0 0")
            continue;
        got.push_back(line);
    }
    // Chromium 120's values for the same keys on an X server with evdev
    // keys and a US layout.
    const std::vector<std::string> expected = {
        "ready",
        "keydown a KeyA 65 65 0 false 0 0 0 0 0",
        "keypress a KeyA 97 97 97 false 0 0 0 0 0",
        "document keyup a at body",
        "keyup a KeyA 65 65 0 false 0 0 0 0 0",
        "keydown Shift ShiftLeft 16 16 0 false 1 1 0 0 0",
        "keydown ! Digit1 49 49 0 false 0 1 0 0 0",
        "keypress ! Digit1 33 33 33 false 0 1 0 0 0",
        "document keyup ! at body",
        "keyup ! Digit1 49 49 0 false 0 1 0 0 0",
        "document keyup Shift at body",
        "keyup Shift ShiftLeft 16 16 0 false 1 0 0 0 0",
        "keydown Control ControlLeft 17 17 0 false 1 0 1 0 0",
        "keydown a KeyA 65 65 0 false 0 0 1 0 0",
        "document keyup a at body",
        "keyup a KeyA 65 65 0 false 0 0 1 0 0",
        "document keyup Control at body",
        "keyup Control ControlLeft 17 17 0 false 1 0 0 0 0",
        "keydown End Numpad1 35 35 0 false 3 0 0 0 0",
        "document keyup End at body",
        "keyup End Numpad1 35 35 0 false 3 0 0 0 0",
        "keydown Delete Delete 46 46 0 false 0 0 0 0 0",
        "keypress Delete Delete 127 127 127 false 0 0 0 0 0",
        "document keyup Delete at body",
        "keyup Delete Delete 46 46 0 false 0 0 0 0 0",
        "keydown b KeyB 66 66 0 false 0 0 0 0 0",
        "keypress b KeyB 98 98 98 false 0 0 0 0 0",
        "keydown b KeyB 66 66 0 true 0 0 0 0 0",
        "keypress b KeyB 98 98 98 true 0 0 0 0 0",
        "document keyup b at body",
        "keyup b KeyB 66 66 0 false 0 0 0 0 0",
        "keydown Enter Enter 13 13 0 false 0 0 0 0 0",
        "focus",
        "keypress Enter Enter 13 13 13 false 0 0 0 0 0",
        "document keyup Enter at body",
        "keyup Enter Enter 13 13 0 false 0 0 0 0 0",
        "input h",
        "input hi",
        "blur hi",
        "keydown z KeyZ 90 90 0 false 0 0 0 0 0",
        "keypress z KeyZ 122 122 122 false 0 0 0 0 0",
        "document keyup z at body",
        "keyup z KeyZ 90 90 0 false 0 0 0 0 0",
    };
    EXPECT_EQ(got, expected);
}

} // namespace
