// The window's close button under a real window manager: nimbo-run and
// nimbo-app each run in their X window on a private Xvfb with openbox, on a
// page that counts its starts in local storage. Every top-level window the
// program puts on screen names its program (WM_CLASS), its process
// (_NET_WM_PID) and takes the close request (WM_DELETE_WINDOW); asked to
// close the way a pager or the title bar's button asks the manager, the
// program ends promptly through its own end, with status 0 and its storage
// written (the next start reads the count on). A window taken away by
// another client (its connection killed, as xkill does, or the window
// destroyed) ends the program by the same road, saying why, with status 1.
#include "app/WindowPrograms.h"
#include "support/ChildProcess.h"
#include "support/LifeWatch.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace fs = std::filesystem;
using nimbotest::ChildProcess;

namespace {

using windowprograms::kEntryPath;
using windowprograms::kPrograms;
using windowprograms::Program;

// Reads what the last run stored, then counts this start.
constexpr const char* kPage = R"(<!DOCTYPE html>
<html><body><script>
var before = localStorage.getItem('starts');
localStorage.setItem('starts', String(Number(before || 0) + 1));
console.log('starts before this one: ' + before + ';');
</script></body></html>
)";

class WindowClose : public ::testing::Test {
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
        // Every change of the root's properties (the manager's arrival, its
        // list of clients) wakes the waits below.
        XSelectInput(dpy, DefaultRootWindow(dpy), PropertyChangeMask);
        ASSERT_TRUE(wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}));
        ASSERT_TRUE(waitX(
            wm.pid(), [&] { return !cardinals(DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty(); }))
            << "openbox did not start: " << wm.err();
        server.put(kEntryPath, kPage);
    }

    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }

    Atom atom(const char* name) { return XInternAtom(dpy, name, False); }

    // A window property of 32-bit items (CARDINAL, WINDOW, ATOM).
    std::vector<unsigned long> cardinals(Window w, const char* name) {
        return nimbotest::windowCardinals(dpy, w, name);
    }

    // Until `done`, reading the display's events as they come, for as long
    // as `program` (what the wait is for) is getting somewhere.
    bool waitX(pid_t program, const std::function<bool()>& done) {
        nimbotest::LifeWatch life(program);
        while (!done()) {
            if (!life.goesOn())
                return false;
            XFlush(dpy);
            pollfd fd{ConnectionNumber(dpy), POLLIN, 0};
            ::poll(&fd, 1, 1000);
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
        return true;
    }

    // The top-level windows the manager has taken on, shown on screen.
    std::vector<Window> shownClients() {
        std::vector<Window> out;
        for (unsigned long w : cardinals(DefaultRootWindow(dpy), "_NET_CLIENT_LIST")) {
            XWindowAttributes a;
            if (XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable)
                out.push_back(w);
        }
        return out;
    }

    enum class End { CloseButton, ConnectionKilled, WindowDestroyed };

    // What a pager (or the manager's own close button) does: it asks the
    // manager to close the window, and the manager does what it does for
    // that window.
    void askManagerToClose(Window w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = atom("_NET_CLOSE_WINDOW");
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = CurrentTime;
        ev.xclient.data.l[1] = 2; // from a pager
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(dpy);
    }

    // The program's view of its stored count, as its page printed it.
    static std::string startsBefore(const ChildProcess& p) {
        const std::string marker = "starts before this one: ";
        for (const std::string* text : {&p.err(), &p.out()}) {
            const auto at = text->find(marker);
            if (at == std::string::npos)
                continue;
            const auto end = text->find(';', at);
            if (end != std::string::npos)
                return text->substr(at + marker.size(), end - at - marker.size());
        }
        return {};
    }

    void end(End how, Window w) {
        switch (how) {
        case End::CloseButton:
            askManagerToClose(w);
            break;
        case End::ConnectionKilled:
            XKillClient(dpy, w);
            break;
        case End::WindowDestroyed:
            XDestroyWindow(dpy, w);
            break;
        }
        XFlush(dpy);
    }

    // One start of the program until its page has run, the checks of its
    // windows, its end as `how` asks, and the end. Returns the count the
    // page read.
    std::string openAndClose(const Program& program, const fs::path& home, End how = End::CloseButton) {
        ChildProcess p;
        const auto output = [&] { return "stdout:\n" + p.out() + "\nstderr:\n" + p.err(); };
        EXPECT_TRUE(p.start(
            program.argv(server.base(), home),
            [&] {
                auto env = program.env(home);
                env.insert(env.end(), {"DISPLAY=" + xvfb.display(), "NIMBO_LOG_LEVEL=info", "LANG=C.UTF-8"});
                return env;
            }(),
            {"NIMBO_HOME", "DBUS_SESSION_BUS_ADDRESS"}));
        if (!p.waitUntil([&] { return !startsBefore(p).empty(); })) {
            // Whether it ended, and how, tells a program that died at its
            // start from one that waited.
            ADD_FAILURE() << "the page did not run; "
                          << (p.running() ? std::string("still running")
                                          : "ended with status " + std::to_string(p.status()))
                          << "\n"
                          << output();
            return {};
        }
        std::vector<Window> windows;
        if (!waitX(p.pid(), [&] { return !(windows = shownClients()).empty() || !p.running(); }) ||
            windows.empty()) {
            ADD_FAILURE() << "no window on screen\n" << output();
            return {};
        }
        std::vector<Window> all;
        for (Window w : windows) {
            SCOPED_TRACE("window " + std::to_string(w));
            const auto protocols = cardinals(w, "WM_PROTOCOLS");
            EXPECT_NE(std::find(protocols.begin(), protocols.end(), atom("WM_DELETE_WINDOW")),
                      protocols.end())
                << "the window does not take the close request";
            XClassHint hint{};
            EXPECT_TRUE(XGetClassHint(dpy, w, &hint) && hint.res_name && hint.res_class) << "no WM_CLASS";
            if (hint.res_name) {
                EXPECT_STREQ(hint.res_name, program.name);
                EXPECT_STREQ(hint.res_class, "Nimbo");
                XFree(hint.res_name);
                XFree(hint.res_class);
            }
            EXPECT_EQ(cardinals(w, "_NET_WM_PID"),
                      std::vector<unsigned long>{static_cast<unsigned long>(p.pid())});
            // The manager can only tie a process id to a process on a named machine.
            XTextProperty machine{};
            EXPECT_TRUE(XGetWMClientMachine(dpy, w, &machine) && machine.value) << "no WM_CLIENT_MACHINE";
            if (machine.value)
                XFree(machine.value);
        }

        end(how, windows.front());
        const bool ended = p.waitForExit();
        EXPECT_TRUE(ended) << "still running after the window's end\n" << output();
        if (!ended)
            return {};
        const int expected = how == End::CloseButton ? 0 : 1;
        EXPECT_TRUE(WIFEXITED(p.status()) && WEXITSTATUS(p.status()) == expected)
            << "ended with status " << p.status() << "\n"
            << output();
        // A window taken away is said, once.
        const char* said = how == End::ConnectionKilled  ? "X11: the connection to the X display"
                           : how == End::WindowDestroyed ? "X11: another program destroyed the window"
                                                         : nullptr;
        if (said) {
            EXPECT_NE(p.err().find(said), std::string::npos) << output();
        }
        // Through the program's own end.
        if (std::string(program.name) == "nimbo-run") {
            EXPECT_NE(p.out().find("frames presented"), std::string::npos) << "not its own end\n" << output();
        }
        return startsBefore(p);
    }
};

TEST_F(WindowClose, TheCloseButtonEndsEachProgramThroughItsOwnEnd) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const fs::path home = tmp / program.name;
        fs::create_directories(home);
        EXPECT_EQ(openAndClose(program, home), "null");
        // What the first run stored was written before it ended.
        EXPECT_EQ(openAndClose(program, home), "1");
    }
}

TEST_F(WindowClose, AWindowTakenAwayEndsEachProgramThroughItsOwnEndSayingWhy) {
    for (const Program& program : kPrograms) {
        SCOPED_TRACE(program.name);
        const fs::path home = tmp / program.name;
        fs::create_directories(home);
        {
            SCOPED_TRACE("connection killed");
            EXPECT_EQ(openAndClose(program, home, End::ConnectionKilled), "null");
        }
        {
            SCOPED_TRACE("window destroyed");
            EXPECT_EQ(openAndClose(program, home, End::WindowDestroyed), "1");
        }
        EXPECT_EQ(openAndClose(program, home), "2");
    }
}

} // namespace
