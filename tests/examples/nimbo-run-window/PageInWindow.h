#pragma once
// nimbo-run showing a page in its window, managed by openbox, on a private
// Xvfb driven by XTest, and what the page reported: the fixture of the
// window's mouse and pointer tests.
#include "support/ChildProcess.h"
#include "support/LoggedProgram.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace nimbotest {

inline std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// A page whose canvas `stage` fills the window, with `send(name, text)`
// (a line "host <- name(text)") and "ready" reported after two frames;
// `script` runs after them.
inline std::string stagePage(const std::string& script) {
    return R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0 } canvas { position: fixed; left: 0; top: 0; width: 100%; height: 100% }
</style></head><body><canvas id="stage" width="256" height="160"></canvas><script>
function send(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: text}));
}
var stage = document.getElementById('stage');
requestAnimationFrame(function () { requestAnimationFrame(function () { send('report', 'ready'); }); });
)" + script +
           "</script></body></html>";
}

// The window's colour at (x, y), 0xRRGGBB.
inline std::uint32_t pixelAt(Display* dpy, Window window, int x, int y) {
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFFu;
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

// The page's records so far (nimbo-run prints each as "host <- event(...)").
inline std::vector<std::string> recorded(const ChildProcess& run) {
    std::vector<std::string> out;
    const std::string lead = "host <- event(";
    for (const auto& line : run.outLines())
        if (line.rfind(lead, 0) == 0 && line.back() == ')')
            out.push_back(line.substr(lead.size(), line.size() - lead.size() - 1));
    return out;
}

// nimbo-run showing a page in its window, managed by openbox, on a private
// Xvfb driven by XTest; the pointer starts off the window.
class PageInWindow : public ::testing::Test {
protected:
    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Runs until the page reports "ready" and its window reads the mouse;
    // window, ox, oy: nimbo-run's window and its top-left on the screen.
    void open(const std::string& page) {
        NIMBO_REQUIRE_TOOL(xvfb.start("800x600x24"), "Xvfb");
        NIMBO_REQUIRE_TOOL(std::system("command -v openbox >/dev/null 2>&1") == 0, "openbox");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        ASSERT_TRUE(wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()},
                             tmp.path() / "wm.log"));
        XTestFakeMotionEvent(dpy, -1, 790, 590, 0);
        XSync(dpy, False);
        site.put("/mouse.html", page, 200, "text/html");
        ASSERT_TRUE(
            run.start({NIMBO_RUN_PATH, site.url("/mouse.html"), "--window", "--size", "512x320", "--scale",
                       "1", "--frames", "100000000", "--listen", "event", "--listen", "report"},
                      {"DISPLAY=" + xvfb.display(), "TMPDIR=" + tmp.path().string(), "ALSOFT_DRIVERS=none"},
                      {"NIMBO_HOME"}));
        auto findWindow = [&] {
            if (windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty())
                return false;
            for (unsigned long w : windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST")) {
                const auto pid = windowCardinals(dpy, w, "_NET_WM_PID");
                XWindowAttributes a;
                if (!pid.empty() && static_cast<pid_t>(pid[0]) == run.pid() &&
                    XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable &&
                    (a.all_event_masks & PointerMotionMask))
                    window = w;
            }
            return window != 0;
        };
        ASSERT_TRUE(run.waitUntil([&] {
            for (const auto& line : run.outLines())
                if (line == "host <- report(ready)")
                    return findWindow();
            return false;
        })) << run.err();
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &ox, &oy, &child);
    }
    // One action of mouse-actions.txt; sent to the server at once (sync),
    // or with the next action that is.
    void act(const std::string& action, bool sync = true) {
        std::istringstream words(action);
        std::string verb, a, b;
        words >> verb >> a >> b;
        if (verb == "move")
            XTestFakeMotionEvent(dpy, -1, ox + std::stoi(a), oy + std::stoi(b), 0);
        else if (verb == "outside")
            XTestFakeMotionEvent(dpy, -1, ox + 100, oy + 420, 0);
        else if (verb == "press" || verb == "release")
            XTestFakeButtonEvent(dpy, static_cast<unsigned>(std::stoi(a)), verb == "press", 0);
        else if (verb == "key")
            XTestFakeKeyEvent(dpy, XKeysymToKeycode(dpy, XStringToKeysym(b.c_str())), a == "down", 0);
        if (sync)
            XSync(dpy, False);
    }
    // Waits until the page has recorded `count` events.
    bool heard(std::size_t count) {
        return run.waitUntil([&] { return recorded(run).size() >= count; });
    }

    XvfbServer xvfb;
    Display* dpy = nullptr;
    TempDir tmp;
    LoggedProgram wm;
    HttpServer site;
    ChildProcess run;
    // The window and its top-left on the screen.
    Window window = 0;
    int ox = 0, oy = 0;
};

} // namespace nimbotest
