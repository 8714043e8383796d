// A page played with the mouse in nimbo-run's window: the press and release
// on the game's canvas reach the page as a touch and a click dispatched at
// the canvas along its path, so the document's and the window's listeners
// hear them, capture on the way in and bubbling back out, as in a browser.
// A page that replaces its canvas, as p5's createCanvas does: the window
// shows the new canvas, not the one the page took out, and a tap reaches it.
// A canvas styled to fill the window (100%) or centred in it (50% with
// negative margins, with translate(-50%, -50%), and LittleJS's way), by its
// inline style, its style attribute or a style sheet, shows where Chromium
// shows it in a window of the same size, and a tap on it
// lands on the canvas point under the mouse.
#include "support/ChildProcess.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/TestPaths.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>
#include <stb/stb_image_write.h>

#include <cstdio>
#include <string>
#include <utility>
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

const char* kReplacingPage = R"(<!DOCTYPE html><html><body style="margin:0"><script>
function send(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(text)}));
}
function make() {
  var c = document.createElement('canvas');
  c.width = 200;
  c.height = 100;
  document.body.appendChild(c);
  return c;
}
var first = make();
var ctx = first.getContext('2d');
ctx.fillStyle = '#ff0000';
ctx.fillRect(0, 0, 200, 100);
var frames = 0, second = null;
requestAnimationFrame(function draw() {
  frames++;
  if (frames === 3) {
    first.remove();
    second = make();
    second.addEventListener('click', function (e) { send('done', 'new canvas ' + e.clientX + ',' + e.clientY); });
  }
  if (second) {
    var g = second.getContext('2d');
    g.fillStyle = '#00ff00';
    g.fillRect(0, 0, 200, 50);
    g.fillStyle = '#0000ff';
    g.fillRect(0, 50, 200, 50);
  }
  if (frames === 6) send('report', 'ready');
  requestAnimationFrame(draw);
});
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

// nimbo-run showing a page in its window on a private Xvfb, driven by XTest.
class PageInWindow : public ::testing::Test {
protected:
    void TearDown() override {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Runs until the page reports "ready" (host function "report") and its
    // window is found; the run ends when the page calls "done".
    void open(const std::string& page, const std::vector<std::string>& options = {},
              const char* screen = "480x800x24") {
        NIMBO_REQUIRE_TOOL(xvfb.start(screen), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int ev = 0, err = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &ev, &err, &major, &minor), "XTest");
        server.put("/page.html", page, 200, "text/html");
        std::vector<std::string> args = {NIMBO_RUN_PATH, server.url("/page.html"),
                                         "--window",     "--frames",
                                         "100000000",    "--listen",
                                         "report",       "--quit-on",
                                         "done"};
        args.insert(args.end(), options.begin(), options.end());
        ASSERT_TRUE(run.start(
            args, {"TMPDIR=" + tmp.path().string(), "ALSOFT_DRIVERS=none", "DISPLAY=" + xvfb.display()},
            {"NIMBO_HOME"}));
        ASSERT_TRUE(run.waitUntil([&] {
            for (const auto& line : run.outLines())
                if (line == "host <- report(ready)")
                    return (window = windowOf(dpy, run.pid())) != 0;
            return false;
        })) << run.err();
    }
    // A press and release of the mouse at (x, y) in the window.
    void tap(int x, int y) {
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
        XTestFakeMotionEvent(dpy, -1, rx, ry, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    }
    // The window's pixels (0xRRGGBB, top row first) once the picture has
    // settled: read until two reads in a row agree, as a person looks once
    // it is still.
    std::vector<unsigned long> settledPicture(int& width, int& height) {
        std::vector<unsigned long> got, before;
        run.waitUntil([&] {
            before = std::move(got);
            got = nimbotest::windowPixels(dpy, window, width, height);
            return !got.empty() && got == before;
        });
        return got;
    }
    // The line of the page's call of "done", empty when the run ended first.
    std::string done() {
        std::string line;
        run.waitUntil([&] {
            for (const auto& l : run.outLines())
                if (l.rfind("host <- done(", 0) == 0)
                    line = l;
            return !line.empty();
        });
        return line;
    }

    nimbotest::XvfbServer xvfb;
    Display* dpy = nullptr;
    nimbotest::TempDir tmp;
    nimbotest::HttpServer server;
    nimbotest::ChildProcess run;
    Window window = 0;
};

TEST_F(PageInWindow, AMouseTapOnTheCanvasReachesTheDocumentAndTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open(kPage));
    if (IsSkipped())
        return;
    // A tap in the middle of the window, where the canvas is.
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &a));
    tap(a.width / 2, a.height / 2);
    const std::string path = "window capture, document capture, body capture, canvas capture, canvas, body, "
                             "document, window";
    EXPECT_EQ(done(),
              "host <- done(touchstart: " + path + " | touchend: " + path + " | click: " + path + ")");
    ASSERT_TRUE(run.waitForExit());
}

TEST_F(PageInWindow, TheCanvasThatReplacedTheShownOneIsShownAndTapped) {
    ASSERT_NO_FATAL_FAILURE(open(kReplacingPage));
    if (IsSkipped())
        return;
    // The page draws the same picture every frame: the window is read until
    // two reads in a row agree, as a person looks once it has settled.
    int width = 0, height = 0;
    const std::vector<unsigned long> got = settledPicture(width, height);
    ASSERT_FALSE(got.empty()) << run.err();
    const auto at = [&](int x, int y) { return got[static_cast<std::size_t>(y) * width + x]; };
    EXPECT_EQ(at(100, 25), 0x00FF00UL) << "the new canvas's upper half";
    EXPECT_EQ(at(100, 75), 0x0000FFUL) << "the new canvas's lower half";
    EXPECT_EQ(at(195, 95), 0x0000FFUL) << "the new canvas's bottom-right corner";
    EXPECT_EQ(at(250, 50), 0x000000UL) << "beside it, the screen's clear";
    tap(50, 30);
    EXPECT_EQ(done(), "host <- done(new canvas 50,30)");
    ASSERT_TRUE(run.waitForExit());
}

// A canvas placed by its style in a 512 x 320 window, and Chromium's box of
// it in a 512 x 320 viewport (chromium --headless --hide-scrollbars, the same
// page).
struct Placed {
    const char* name;
    int width, height;  // the canvas's own size
    const char* before; // its style before it is added to the page
    const char* after;  // and after
    int x, y, w, h;     // Chromium's box
};

const Placed kPlaced[] = {
    {"FillsTheWindow", 256, 160, "", "canvas.style.width = '100%'; canvas.style.height = '100%';", 0, 0, 512,
     320},
    {"CentredByNegativeMargins", 256, 160,
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';",
     "canvas.style.marginLeft = '-128px'; canvas.style.marginTop = '-80px';", 128, 80, 256, 160},
    {"CentredByTranslate", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.transform = 'translate(-50%, -50%)';",
     128, 80, 256, 160},
    // Lengths written with exponents.
    {"ExponentLengths", 256, 160, "", "canvas.style.width = '5e1%'; canvas.style.marginLeft = '1.28e2px';",
     128, 0, 256, 160},
    // LittleJS 1.20's own lines.
    {"LittleJs", 512, 320, "",
     "canvas.style.cssText = 'position:absolute;top:50%;left:50%;transform:translate(-50%,-50%)';"
     "canvas.style.width = ''; canvas.style.height = '100%';",
     0, 0, 512, 320},
    // The usual first lines of a web game's page, as a sheet.
    {"FilledByASheet", 256, 160,
     "var sheet = document.createElement('style'); sheet.textContent = 'html,body{margin:0;height:100%;"
     "overflow:hidden} canvas{display:block;width:100%;height:100%}'; document.head.appendChild(sheet);",
     "", 0, 0, 512, 320},
    // A centring rule added to the sheet by script.
    {"CentredByASheetRule", 256, 160, "canvas.id = 'game';",
     "document.querySelector('style').sheet.insertRule("
     "'#game { position: absolute; left: 50%; top: 50%; transform: translate(-50%, -50%) }', 1);",
     128, 80, 256, 160},
    // A style attribute.
    {"StyleAttribute", 256, 160,
     "canvas.setAttribute('style', 'position:absolute;left:25%;top:10px;width:50%');", "", 128, 10, 256, 160},
};

// One page placing a canvas in each way of kPlaced in turn (CASES), as a
// page of its own would: the canvas red with a blue 20 x 20 square at its
// top-left corner, reported placed ("ready", then "step N") two frames
// after it is drawn;
// a click reports the canvas point under it, from the box the page reads,
// and the page then takes the canvas, the sheets and the rules it added
// away, lets two frames show the page without them and places the next.
// The last click ends the run.
const char* kPlacedPage =
    R"(<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body><script>
function send(name, text) {
  nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: name, value: String(text)}));
}
var cases = [CASES];
var canvas = null;
function afterFrames(n, then) { requestAnimationFrame(function () { n > 1 ? afterFrames(n - 1, then) : then(); }); }
function place(step) {
  canvas = document.createElement('canvas');
  cases[step](function () {
    var ctx = canvas.getContext('2d');
    ctx.fillStyle = '#ff0000';
    ctx.fillRect(0, 0, canvas.width, canvas.height);
    ctx.fillStyle = '#0000ff';
    ctx.fillRect(0, 0, 20, 20);
  });
  canvas.addEventListener('click', function (e) {
    var r = canvas.getBoundingClientRect();
    var point = Math.round((e.clientX - r.left) * canvas.width / r.width) + ',' +
        Math.round((e.clientY - r.top) * canvas.height / r.height);
    if (step + 1 === cases.length) { send('done', point); return; }
    send('report', 'tap ' + step + ' ' + point);
    canvas.remove();
    var sheets = document.querySelectorAll('style');
    for (var i = 1; i < sheets.length; i++) sheets[i].remove();
    var first = sheets[0].sheet;
    while (first.cssRules.length > 1) first.deleteRule(1);
    afterFrames(2, function () { place(step + 1); });
  });
  afterFrames(2, function () { send('report', step ? 'step ' + step : 'ready'); });
}
place(0);
</script></body></html>)";

class CanvasPlacedInWindow : public PageInWindow {};

// Every edge of the box within 2 pixels of Chromium's: 2 pixels inside it
// the canvas, 2 pixels outside it the screen's black (where the window has
// room), the canvas placed before gone; a tap three quarters across and a
// quarter down the box lands there on the canvas. One run steps through
// every case.
TEST_F(CanvasPlacedInWindow, ShowsWhereChromiumDoesAndTapsLandOnTheCanvasPoint) {
    std::string cases;
    for (const Placed& p : kPlaced)
        cases += std::string(cases.empty() ? "" : ",\n") +
                 "function (draw) {\ncanvas.width = " + std::to_string(p.width) +
                 ";\ncanvas.height = " + std::to_string(p.height) + ";\n" + p.before +
                 "\ndocument.body.appendChild(canvas);\n" + p.after + "\ndraw(); }";
    std::string page = kPlacedPage;
    page.replace(page.find("CASES"), 5, cases);
    ASSERT_NO_FATAL_FAILURE(open(page, {"--size", "512x320", "--scale", "1"}, "640x480x24"));
    if (IsSkipped())
        return;
    const auto reported = [&](const std::string& line) {
        return run.waitUntil([&] {
            for (const auto& l : run.outLines())
                if (l == line)
                    return true;
            return false;
        });
    };
    for (std::size_t step = 0; step < std::size(kPlaced); ++step) {
        const Placed& p = kPlaced[step];
        SCOPED_TRACE(p.name);
        if (step > 0)
            ASSERT_TRUE(reported("host <- report(step " + std::to_string(step) + ")")) << run.err();
        int width = 0, height = 0;
        const std::vector<unsigned long> got = settledPicture(width, height);
        ASSERT_EQ(width, 512) << run.err();
        ASSERT_EQ(height, 320);
        std::vector<unsigned char> rgb;
        for (unsigned long px : got)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(px >> 16), static_cast<unsigned char>(px >> 8),
                                   static_cast<unsigned char>(px)});
        const std::string shot = std::string("/tmp/nimbo-canvas-placed-") + p.name + ".png";
        if (stbi_write_png(shot.c_str(), width, height, 3, rgb.data(), width * 3))
            std::printf("the window's picture saved to %s\n", shot.c_str());
        const auto at = [&](int x, int y) { return got[static_cast<std::size_t>(y) * width + x]; };
        const unsigned long red = 0xFF0000, blue = 0x0000FF, black = 0;
        EXPECT_EQ(at(p.x + 2, p.y + 2), blue) << "the canvas's top-left corner";
        EXPECT_EQ(at(p.x + p.w - 3, p.y + 2), red) << "its top-right corner";
        EXPECT_EQ(at(p.x + 2, p.y + p.h - 3), red) << "its bottom-left corner";
        EXPECT_EQ(at(p.x + p.w - 3, p.y + p.h - 3), red) << "its bottom-right corner";
        EXPECT_EQ(at(p.x + p.w / 2, p.y + p.h / 2), red) << "its middle";
        if (p.x >= 2) {
            EXPECT_EQ(at(p.x - 2, p.y + p.h / 2), black) << "left of it";
            EXPECT_EQ(at(p.x + p.w + 1, p.y + p.h / 2), black) << "right of it";
        }
        if (p.y >= 2) {
            EXPECT_EQ(at(p.x + p.w / 2, p.y - 2), black) << "above it";
            EXPECT_EQ(at(p.x + p.w / 2, p.y + p.h + 1), black) << "below it";
        }
        tap(p.x + p.w * 3 / 4, p.y + p.h / 4);
        const std::string point = std::to_string(p.width * 3 / 4) + "," + std::to_string(p.height / 4);
        if (step + 1 < std::size(kPlaced))
            ASSERT_TRUE(reported("host <- report(tap " + std::to_string(step) + " " + point + ")"))
                << run.out();
        else
            EXPECT_EQ(done(), "host <- done(" + point + ")");
    }
    ASSERT_TRUE(run.waitForExit());
}

} // namespace
