// The window's focus and visibility as the page hears them, in the real
// programs: nimbo-run and nimbo-app each in their X window on a private Xvfb
// with openbox, driven by XTest and the window manager's own requests, on a
// page that logs its window's blur, focus, keys and visibilitychange with
// document.hasFocus() and document.hidden. A key held while another window
// is activated is let go with the blur (its real release goes to the other
// window); the window activated again hears focus; minimised, the page is
// hidden and hears one blur whatever takes the focus and whatever pauses
// the application; restored, it hears that it is visible, then focus.
#include "app/WindowPrograms.h"
#include "support/ChildProcess.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;
using nimbotest::ChildProcess;

namespace {

using windowprograms::kEntryPath;
using windowprograms::kPrograms;
using windowprograms::Program;

// Logs the window's events (a held key's repeats once), each with what
// document.hasFocus() says then.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><body style="margin:0"><canvas width="200" height="200"></canvas><script>
var g = document.getElementsByTagName('canvas')[0].getContext('2d');
g.fillStyle = '#3366cc'; g.fillRect(0, 0, 200, 200);
function say(text) { console.log('focus-test: ' + text + ';'); }
function note(e) {
  if (e.repeat) return;
  say([e.type, e.key || '', e.type === 'visibilitychange' ? document.hidden + ' ' + document.visibilityState : '',
    'hasFocus=' + document.hasFocus()].filter(Boolean).join(' '));
}
['blur', 'focus', 'keydown', 'keyup'].forEach(function (t) { window.addEventListener(t, note); });
document.addEventListener('visibilitychange', note);
say('ready hasFocus=' + document.hasFocus());
</script></body></html>
)";

class WindowFocus : public ::testing::Test {
protected:
    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir tmp;
    nimbotest::HttpServer server;
    ChildProcess wm;
    Display* dpy = nullptr;

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
        NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openbox"), "openbox");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        ASSERT_TRUE(wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}));
        ASSERT_TRUE(wm.waitUntil([&] {
            return !cardinals(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty();
        })) << "openbox did not start: "
            << wm.err();
        server.put(kEntryPath, kPage, 200, "text/html");
    }

    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }

    std::vector<unsigned long> cardinals(Window w, const char* name) {
        return nimbotest::windowCardinals(dpy, w, name);
    }

    // The page's lines so far, in order.
    static std::vector<std::string> said(const ChildProcess& p) {
        std::vector<std::string> out;
        const std::string marker = "focus-test: ";
        for (const std::string* text : {&p.err(), &p.out()})
            for (auto at = text->find(marker); at != std::string::npos; at = text->find(marker, at + 1)) {
                const auto end = text->find(';', at);
                if (end != std::string::npos)
                    out.push_back(text->substr(at + marker.size(), end - at - marker.size()));
            }
        return out;
    }

    // The program's top-level window, taken on by the manager and shown.
    Window clientOf(pid_t pid) {
        for (unsigned long w : cardinals(DefaultRootWindow(dpy), "_NET_CLIENT_LIST")) {
            XWindowAttributes a;
            const auto owner = cardinals(w, "_NET_WM_PID");
            if (!owner.empty() && static_cast<pid_t>(owner[0]) == pid && XGetWindowAttributes(dpy, w, &a) &&
                a.map_state == IsViewable)
                return w;
        }
        return 0;
    }

    Window activeWindow() {
        const auto active = cardinals(DefaultRootWindow(dpy), "_NET_ACTIVE_WINDOW");
        return active.empty() ? 0 : active[0];
    }

    void askManager(Window w, const char* type, long l0, long l1 = 0) {
        nimbotest::askWindowManager(dpy, w, type, l0, l1);
    }
    void activate(Window w) { askManager(w, "_NET_ACTIVE_WINDOW", 2, CurrentTime); }

    void key(KeySym sym, bool down) {
        XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, sym), down, 0);
        XSync(dpy, False);
    }

    void run(const Program& program) {
        const fs::path home = tmp / program.name;
        fs::create_directories(home);
        ChildProcess p;
        auto env = program.env(home);
        env.insert(env.end(), {"DISPLAY=" + xvfb.display(), "NIMBO_LOG_LEVEL=info", "LANG=C.UTF-8"});
        ASSERT_TRUE(
            p.start(program.argv(server.base(), home), env, {"NIMBO_HOME", "DBUS_SESSION_BUS_ADDRESS"}));
        const auto output = [&] { return "stdout:\n" + p.out() + "\nstderr:\n" + p.err(); };
        // Lines said from `from` on.
        const auto since = [&](std::size_t from) {
            auto all = said(p);
            return std::vector<std::string>(all.begin() + std::min(from, all.size()), all.end());
        };
        const auto saidSince = [&](std::size_t from, const std::string& line) {
            const auto lines = since(from);
            return std::find(lines.begin(), lines.end(), line) != lines.end();
        };

        Window window = 0;
        ASSERT_TRUE(p.waitUntil([&] { return !said(p).empty() && (window = clientOf(p.pid())) != 0; }))
            << output();
        // The manager gives a new window the focus; the page hears it once
        // its window has it (at once when it had it before the page ran).
        ASSERT_TRUE(p.waitUntil([&] {
            const auto lines = said(p);
            return activeWindow() == window &&
                   (lines.back() == "ready hasFocus=true" || lines.back() == "focus hasFocus=true");
        })) << output();

        // A key held while another window is activated.
        std::size_t mark = said(p).size();
        key(XK_a, true);
        ASSERT_TRUE(p.waitUntil([&] { return saidSince(mark, "keydown a hasFocus=true"); })) << output();
        const Window other =
            XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 300, 600, 100, 100, 0, 0, 0xffffff);
        XStoreName(dpy, other, "another window");
        XMapWindow(dpy, other);
        XSync(dpy, False);
        activate(other);
        ASSERT_TRUE(p.waitUntil([&] { return saidSince(mark, "keyup a hasFocus=false"); })) << output();
        // Its real release goes to the other window.
        key(XK_a, false);
        ASSERT_TRUE(p.waitUntil([&] { return activeWindow() == other; }));
        activate(window);
        ASSERT_TRUE(p.waitUntil([&] { return saidSince(mark, "focus hasFocus=true"); })) << output();
        EXPECT_EQ(since(mark), (std::vector<std::string>{"keydown a hasFocus=true", "blur hasFocus=false",
                                                         "keyup a hasFocus=false", "focus hasFocus=true"}));

        // Minimised: hidden, one blur whatever pauses the application.
        mark = said(p).size();
        askManager(window, "WM_CHANGE_STATE", IconicState);
        const auto hidden = [&](const std::vector<std::string>& lines) {
            return std::count_if(lines.begin(), lines.end(), [](const std::string& l) {
                return l.rfind("visibilitychange true hidden ", 0) == 0;
            });
        };
        ASSERT_TRUE(p.waitUntil([&] {
            const auto lines = since(mark);
            return output().find("enters the background") != std::string::npos && hidden(lines) &&
                   std::count(lines.begin(), lines.end(), "blur hasFocus=false");
        })) << output();
        const auto minimised = since(mark);
        // The manager takes the focus away as it minimises, before the
        // application goes to the background, or leaves it: either way one
        // blur, and one visibilitychange while document.hidden is true.
        EXPECT_EQ(std::count(minimised.begin(), minimised.end(), "blur hasFocus=false"), 1) << output();
        EXPECT_EQ(hidden(minimised), 1) << output();
        EXPECT_EQ(minimised.size(), 2u) << output();

        // Restored as a taskbar restores it: shown, then focused.
        mark = said(p).size();
        activate(window);
        ASSERT_TRUE(p.waitUntil([&] { return saidSince(mark, "focus hasFocus=true"); })) << output();
        EXPECT_EQ(since(mark), (std::vector<std::string>{"visibilitychange false visible hasFocus=false",
                                                         "focus hasFocus=true"}));
        EXPECT_NE(output().find("becomes active"), std::string::npos);

        std::string heard;
        for (const auto& line : said(p))
            heard += "\n  " + line;
        std::printf("%s's page heard:%s\n", program.name, heard.c_str());
        XDestroyWindow(dpy, other);
        XSync(dpy, False);
        p.terminate();
    }
};

TEST_F(WindowFocus, TheWindowsFocusAndVisibilityReachThePageOfEachProgram) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        ASSERT_NO_FATAL_FAILURE(run(program));
    }
}

} // namespace
