// The mouse in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): moves with and without a button, clicks of each button, a
// double-click, wheel turns, a drag that captures the pointer, a click with
// Shift and Control held and leaving the window give the page the pointer,
// mouse and wheel events desktop Chromium gives under the same actions,
// with the same fields (mouse-records.chromium.txt, made by
// make-mouse-records.py from mouse-records.html and mouse-actions.txt). A
// page listening to the touches too hears the left button as a finger, and
// no mouse events for a press whose touchstart it cancelled.
#include "support/ChildProcess.h"
#include "support/LoggedProgram.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// One action of the records' file and the records it gave.
struct Step {
    std::string action;
    std::vector<std::string> records;
};

std::vector<Step> chromiumSteps() {
    std::vector<Step> steps;
    std::istringstream in(readFile(std::string(MOUSE_RECORDS_DIR) + "/mouse-records.chromium.txt"));
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("> ", 0) == 0)
            steps.push_back({line.substr(2), {}});
        else if (!line.empty() && line[0] != '#' && !steps.empty())
            steps.back().records.push_back(line);
    }
    return steps;
}

// The page's records so far (nimbo-run prints each as "host <- event(...)").
std::vector<std::string> recorded(const nimbotest::ChildProcess& run) {
    std::vector<std::string> out;
    const std::string lead = "host <- event(";
    for (const auto& line : run.outLines())
        if (line.rfind(lead, 0) == 0 && line.back() == ')')
            out.push_back(line.substr(lead.size(), line.size() - lead.size() - 1));
    return out;
}

// nimbo-run showing a page in its window, managed by openbox, on a private
// Xvfb driven by XTest; the pointer starts off the window.
class MouseInWindow : public ::testing::Test {
protected:
    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Runs until the page reports "ready" and its window reads the mouse;
    // ox, oy: the window's top-left on the screen.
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
        Window window = 0;
        auto findWindow = [&] {
            if (nimbotest::windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK").empty())
                return false;
            for (unsigned long w :
                 nimbotest::windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_CLIENT_LIST")) {
                const auto pid = nimbotest::windowCardinals(dpy, w, "_NET_WM_PID");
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
    // One action of mouse-actions.txt.
    void act(const std::string& action) {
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
        XSync(dpy, False);
    }
    // Waits until the page has recorded `count` events.
    bool heard(std::size_t count) {
        return run.waitUntil([&] { return recorded(run).size() >= count; });
    }

    nimbotest::XvfbServer xvfb;
    Display* dpy = nullptr;
    nimbotest::TempDir tmp;
    nimbotest::LoggedProgram wm;
    nimbotest::HttpServer site;
    nimbotest::ChildProcess run;
    int ox = 0, oy = 0;
};

TEST_F(MouseInWindow, MovesClicksWheelAndDragsGiveThePageChromiumsEvents) {
    const std::vector<Step> steps = chromiumSteps();
    ASSERT_FALSE(steps.empty());
    ASSERT_NO_FATAL_FAILURE(open(readFile(std::string(MOUSE_RECORDS_DIR) + "/mouse-records.html")));
    if (IsSkipped())
        return;
    std::vector<std::string> expected;
    for (const Step& step : steps) {
        act(step.action);
        expected.insert(expected.end(), step.records.begin(), step.records.end());
        // Each action's events are heard before the next: moves one frame
        // apart are not one coalesced move.
        if (!step.records.empty()) {
            ASSERT_TRUE(heard(expected.size())) << "after " << step.action << ": " << run.err();
        }
    }
    // The one difference left: Chromium's first move over the page stands
    // for three (it takes X's crossing into the window, the motion and a
    // move of its own as moves), the engine's for the one motion X made.
    const std::string chromiumFirst = "coalesced=3", engineFirst = "coalesced=1";
    for (std::string& record : expected)
        if (record.rfind("pointermove ", 0) == 0) {
            if (const auto at = record.find(chromiumFirst); at != std::string::npos)
                record.replace(at, chromiumFirst.size(), engineFirst);
            break;
        }
    const std::vector<std::string> got = recorded(run);
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], expected[i]) << "record " << i;
    run.terminate();
}

// A page made for phones and desktops listens to the touches, the pointer
// and the mouse: the press whose touchstart it cancels gives it no mouse
// events, so it acts once for it; the next press, not cancelled, gives all
// three, and each gives one click.
const char* kBothPage = R"(<!DOCTYPE html><html><head><style>
html, body { margin: 0 } canvas { position: fixed; left: 0; top: 0; width: 100%; height: 100% }
</style></head><body><canvas id="stage" width="256" height="160"></canvas><script>
function send(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: text}));
}
var stage = document.getElementById('stage');
var presses = 0;
['pointerdown', 'touchstart', 'mousedown', 'pointerup', 'touchend', 'mouseup', 'click', 'touchmove',
 'mousemove'].forEach(function (type) {
  stage.addEventListener(type, function (e) {
    if (type === 'touchstart' && presses++ === 0) e.preventDefault();
    send('event', type + (e.touches ? ' ' + e.touches.length + ' ' + e.changedTouches[0].clientX : '') +
        ' ' + e.constructor.name);
  });
});
requestAnimationFrame(function () { requestAnimationFrame(function () { send('report', 'ready'); }); });
</script></body></html>)";

TEST_F(MouseInWindow, APressWhoseTouchstartIsCancelledGivesNoMouseEvents) {
    ASSERT_NO_FATAL_FAILURE(open(kBothPage));
    if (IsSkipped())
        return;
    act("move 40 50");
    ASSERT_TRUE(heard(1));
    act("press 1");
    act("move 60 50");
    ASSERT_TRUE(heard(4));
    act("release 1");
    ASSERT_TRUE(heard(7));
    act("move 150 50");
    act("press 1");
    act("release 1");
    ASSERT_TRUE(heard(15));
    EXPECT_EQ(recorded(run),
              (std::vector<std::string>{
                  "mousemove MouseEvent", "pointerdown PointerEvent", "touchstart 1 40 TouchEvent",
                  "touchmove 1 60 TouchEvent", "pointerup PointerEvent", "touchend 0 60 TouchEvent",
                  "click PointerEvent", "mousemove MouseEvent", "pointerdown PointerEvent",
                  "touchstart 1 150 TouchEvent", "mousedown MouseEvent", "pointerup PointerEvent",
                  "touchend 0 150 TouchEvent", "mouseup MouseEvent", "click PointerEvent"}));
    run.terminate();
}

} // namespace
