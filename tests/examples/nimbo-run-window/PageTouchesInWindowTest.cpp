// A page played with the mouse in nimbo-run's window: the press and release
// on the game's canvas reach the page as a touch and a click dispatched at
// the canvas along its path, so the document's and the window's listeners
// hear them, capture on the way in and bubbling back out, as in a browser.
#include "support/ChildProcess.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {

const char* kPage = R"(<!DOCTYPE html><html><body style="margin:0">
<canvas id="stage" width="375" height="667"></canvas>
<script>
function send(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(text)}));
}
var stage = document.getElementById('stage');
var ctx = stage.getContext('2d');
ctx.fillStyle = '#2060c0';
ctx.fillRect(0, 0, 375, 667);
var heard = {touchstart: [], touchend: [], click: []};
[[window, 'window'], [document, 'document'], [document.body, 'body'], [stage, 'canvas']].forEach(function (n) {
  Object.keys(heard).forEach(function (type) {
    n[0].addEventListener(type, function (e) {
      heard[type].push(n[1] + ' capture' + (e.target === stage ? '' : ' (target ' + e.target + ')'));
    }, true);
    n[0].addEventListener(type, function (e) {
      heard[type].push(n[1] + (e.target === stage ? '' : ' (target ' + e.target + ')'));
      if (n[1] === 'window' && type === 'click') {
        send('done', Object.keys(heard).map(function (t) { return t + ': ' + heard[t].join(', '); }).join(' | '));
      }
    });
  });
});
requestAnimationFrame(function () { requestAnimationFrame(function () { send('report', 'ready'); }); });
</script></body></html>)";

// The top-level window of process `pid`.
Window windowOf(Display* dpy, pid_t pid) {
    const Atom pidAtom = XInternAtom(dpy, "_NET_WM_PID", False);
    Window root = 0, parent = 0, *children = nullptr, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, children[i], pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &items,
                               &after, &data) == Success &&
            data && items == 1 && *reinterpret_cast<unsigned long*>(data) == static_cast<unsigned long>(pid))
            found = children[i];
        if (data)
            XFree(data);
    }
    if (children)
        XFree(children);
    return found;
}

TEST(PageInWindow, AMouseTapOnTheCanvasReachesTheDocumentAndTheWindow) {
    nimbotest::XvfbServer xvfb;
    NIMBO_REQUIRE_TOOL(xvfb.start("480x800x24"), "Xvfb");
    Display* dpy = XOpenDisplay(xvfb.display().c_str());
    ASSERT_NE(dpy, nullptr);
    int ev = 0, err = 0, major = 0, minor = 0;
    NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");

    nimbotest::TempDir tmp;
    nimbotest::HttpServer server;
    server.put("/page.html", kPage, 200, "text/html");
    nimbotest::ChildProcess run;
    ASSERT_TRUE(
        run.start({NIMBO_RUN_PATH, server.url("/page.html"), "--window", "--frames", "100000000", "--listen",
                   "report", "--quit-on", "done"},
                  {"TMPDIR=" + tmp.path().string(), "ALSOFT_DRIVERS=none", "DISPLAY=" + xvfb.display()},
                  {"NIMBO_HOME"}));
    Window window = 0;
    ASSERT_TRUE(run.waitUntil([&] {
        for (const auto& line : run.outLines())
            if (line == "host <- report(ready)")
                return (window = windowOf(dpy, run.pid())) != 0;
        return false;
    })) << run.err();

    // A tap in the middle of the window, where the canvas is.
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &a));
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), a.width / 2, a.height / 2, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);

    std::string done;
    ASSERT_TRUE(run.waitUntil([&] {
        for (const auto& line : run.outLines())
            if (line.rfind("host <- done(", 0) == 0)
                done = line;
        return !done.empty();
    })) << run.err();
    const std::string path = "window capture, document capture, body capture, canvas capture, canvas, body, "
                             "document, window";
    EXPECT_EQ(done, "host <- done(touchstart: " + path + " | touchend: " + path + " | click: " + path + ")");
    ASSERT_TRUE(run.waitForExit());
    XCloseDisplay(dpy);
}

} // namespace
