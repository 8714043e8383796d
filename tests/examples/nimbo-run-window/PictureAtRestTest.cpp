// A game that stopped drawing keeps its last picture on the screen: nimbo-run
// in a window of a private Xvfb shows the picture of a WebGL game (a drawing
// buffer cleared after each frame, the default), of a 2D canvas drawn by GL
// and of the display list, each drawn once, again after the X server lost
// it: a window over it that went away, a minimise and restore, a move off
// the screen and back (under openbox). Without a window manager, a window
// enlarged and given its size back shows the picture in place. A display-list
// game that rendered once presents no tick after and reads its picture back
// with nrGetPixels. The window's pixels are read from the X server; the
// screenshots go to $NIMBO_REST_SHOTS when it is set.
#include "support/LifeWatch.h"
#include "support/LoggedProgram.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/XProperties.h"
#include "support/Xvfb.h"
#include "support/http/HttpServer.h"

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace {

struct Pixel {
    int r = 0, g = 0, b = 0;
};
struct Rect {
    int x, y, w, h;
};

// Every game below draws the same picture once on a canvas of the window's
// 375 x 667: a blue ground and a red square from 20,20 to 120,120; the 2D
// one adds a green disc (which GL draws) around 200,300.
constexpr Pixel kBlue{0, 0, 255}, kRed{255, 0, 0}, kGreen{0, 255, 0};

const char* kWebGLPage = R"(<html><body style="margin:0"><canvas id="c"></canvas><script>
var c = document.getElementById('c');
c.width = window.innerWidth; c.height = window.innerHeight;
var gl = c.getContext('webgl');
requestAnimationFrame(function () {
    gl.clearColor(0, 0, 1, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(20, c.height - 120, 100, 100);
    gl.clearColor(1, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    console.log('drawn ' + gl.getContextAttributes().preserveDrawingBuffer);
});
</script></body></html>)";

const char* k2DPage = R"(<html><body style="margin:0"><canvas id="c"></canvas><script>
var c = document.getElementById('c');
c.width = window.innerWidth; c.height = window.innerHeight;
var ctx = c.getContext('2d');
requestAnimationFrame(function () {
    ctx.fillStyle = '#00f';
    for (var y = 0; y < c.height; y += 8) ctx.fillRect(0, y, c.width, 8);
    ctx.fillStyle = '#f00';
    ctx.fillRect(20, 20, 100, 100);
    ctx.fillStyle = '#0f0';
    ctx.beginPath(); ctx.arc(200, 300, 40, 0, 7); ctx.fill();
    console.log('drawn');
});
</script></body></html>)";

// Renders once, then reads two pixels back after 40 ticks that rendered
// nothing (nrGetPixels counts rows from the bottom).
const char* kDisplayList = R"(var native = nimbo_native;
var buf = new ArrayBuffer(4096), ints = new Int32Array(buf), floats = new Float32Array(buf), len = 2;
function int(v) { ints[len++] = v | 0; }
function float(v) { floats[len++] = v; }
function rect(g, colour, x, y, w, h) {
    int(152); int(g); int(colour); float(1);
    int(156); int(g); float(x); float(y); float(w); float(h);
    int(154); int(g);
}
var W = native.getWindowInnerWidth() || 375, H = native.getWindowInnerHeight() || 667;
native.nrInit();
native.nrResize(W, H);
var stage = new native.NrNode(13), g = new native.NrNode(8);
int(3); int(stage.nativeId); int(g.nativeId); int(1);
rect(g.nativeId, 0x0000ff, 0, 0, W, H);
rect(g.nativeId, 0xff0000, 20, 20, 100, 100);
ints[1] = len;
native.nrUpdate(new Int32Array(buf, 0, len));
var ticks = 0;
native.onTick = function () {
    if (++ticks === 1) {
        native.nrRender();
        console.log('drawn');
    }
    if (ticks === 41) {
        var p = new Uint8Array(8);
        native.nrGetPixels(70, H - 70, 1, 1, p);
        native.nrGetPixels(200, H - 500, 1, 1, p.subarray(4));
        console.log('rest pixels ' + Array.prototype.join.call(p));
    }
};
)";

enum class Game { WebGL, Canvas2D, DisplayList };

const char* nameOf(Game g) {
    return g == Game::WebGL ? "webgl" : g == Game::Canvas2D ? "canvas2d" : "displaylist";
}

class PictureAtRest : public ::testing::Test {
protected:
    nimbotest::XvfbServer xvfb;
    nimbotest::TempDir tmp;
    nimbotest::HttpServer site;
    nimbotest::LoggedProgram run, wm;
    Display* dpy = nullptr;
    Window window = 0;
    fs::path shots;
    int shotNumber = 0;
    Game game = Game::WebGL;
    // What the screenshots' names start with.
    std::string label;

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start("1024x800x24"), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        const char* dir = std::getenv("NIMBO_REST_SHOTS");
        shots = dir && *dir ? fs::path(dir) : tmp / "shots";
        fs::create_directories(shots);
        site.put("/webgl.html", kWebGLPage, 200, "text/html");
        site.put("/canvas2d.html", k2DPage, 200, "text/html");
        std::ofstream(tmp / "displaylist.js") << kDisplayList;
    }

    void TearDown() override {
        run.stop();
        wm.stop();
        if (dpy)
            XCloseDisplay(dpy);
        if (HasFailure())
            std::fprintf(stderr, "---- nimbo-run's output ----\n%s\n", output().c_str());
    }

    std::string output() const {
        std::ifstream in(tmp / "run.log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string entry(Game g) const {
        return g == Game::DisplayList ? (tmp / "displaylist.js").string()
                                      : site.url(std::string("/") + nameOf(g) + ".html");
    }

    // Until `done()`, for as long as the program (or the window manager
    // starting) is getting somewhere: a busy machine makes the wait longer,
    // never a failure.
    bool waitFor(nimbotest::LoggedProgram& program, const fs::path& log, const std::string& what,
                 const std::function<bool()>& done) {
        nimbotest::LifeWatch life(program.pid(), log);
        while (!done()) {
            if (!program.running()) {
                ADD_FAILURE() << "the program ended while waiting for " << what;
                return false;
            }
            if (!life.goesOn()) {
                ADD_FAILURE() << "no " << what << ": " << life.why();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool waitFor(const std::string& what, const std::function<bool()>& done) {
        return waitFor(run, tmp / "run.log", what, done);
    }

    void startWindowManager() {
        NIMBO_REQUIRE_TOOL(std::system("command -v openbox >/dev/null 2>&1") == 0, "openbox");
        ASSERT_TRUE(
            wm.start({"/usr/bin/openbox", "--sm-disable"}, {"DISPLAY=" + xvfb.display()}, tmp / "wm.log"));
        ASSERT_TRUE(waitFor(wm, tmp / "wm.log", "the window manager", [&] {
            return !nimbotest::windowCardinals(dpy, DefaultRootWindow(dpy), "_NET_SUPPORTING_WM_CHECK")
                        .empty();
        }));
    }

    // nimbo-run on `g` in a window, until its picture is shown.
    void start(Game g) {
        game = g;
        if (label.empty())
            label = nameOf(g);
        ASSERT_TRUE(run.start({NIMBO_RUN_PATH, entry(g), "--window", "--console", "--quiet", "--sandbox",
                               (tmp / "sandbox").string()},
                              {"DISPLAY=" + xvfb.display(), "LANG=C.UTF-8"}, tmp / "run.log"));
        ASSERT_TRUE(waitFor("nimbo-run's window", [&] { return findWindow(); }));
        ASSERT_TRUE(
            waitFor("the game's drawing", [&] { return output().find("drawn") != std::string::npos; }));
        ASSERT_TRUE(showsPicture("drawn"));
    }

    // The top-level window that names nimbo-run's process, once shown.
    bool findWindow() {
        Window root = DefaultRootWindow(dpy), parent = 0, *children = nullptr;
        unsigned n = 0;
        std::vector<Window> candidates;
        for (unsigned long w : nimbotest::windowCardinals(dpy, root, "_NET_CLIENT_LIST"))
            candidates.push_back(w);
        if (XQueryTree(dpy, root, &root, &parent, &children, &n))
            candidates.insert(candidates.end(), children, children + n);
        if (children)
            XFree(children);
        for (Window w : candidates) {
            const auto pid = nimbotest::windowCardinals(dpy, w, "_NET_WM_PID");
            XWindowAttributes a;
            if (!pid.empty() && static_cast<pid_t>(pid[0]) == run.pid() && XGetWindowAttributes(dpy, w, &a) &&
                a.map_state == IsViewable) {
                window = w;
                return true;
            }
        }
        return false;
    }

    // The window's top-left on the screen.
    void placeOf(int& x, int& y) {
        Window child = 0;
        XTranslateCoordinates(dpy, window, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
    }

    // The window's pixels (none while it is not shown).
    std::vector<Pixel> shot(int& width, int& height) {
        std::vector<Pixel> px;
        for (unsigned long p : nimbotest::windowPixels(dpy, window, width, height))
            px.push_back(
                {static_cast<int>(p >> 16), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF)});
        return px;
    }

    // The pixels as a PNG named `name`, for a person to look at.
    void save(const std::string& name, const std::vector<Pixel>& px, int width) {
        if (px.empty() || width <= 0)
            return;
        std::vector<unsigned char> rgb;
        rgb.reserve(px.size() * 3);
        for (const Pixel& p : px)
            rgb.insert(rgb.end(), {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                                   static_cast<unsigned char>(p.b)});
        char file[160];
        std::snprintf(file, sizeof file, "%s-%02d-%s.png", label.c_str(), ++shotNumber, name.c_str());
        stbi_write_png_compression_level = 1;
        stbi_write_png((shots / file).c_str(), width, static_cast<int>(px.size()) / width, 3, rgb.data(),
                       width * 3);
    }

    // The share of the rectangle's pixels within 8 of `colour`.
    static double share(const std::vector<Pixel>& px, int width, const Rect& r, Pixel colour) {
        int hits = 0, all = 0;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x, ++all) {
                const Pixel p = px[static_cast<std::size_t>(y) * width + x];
                hits += std::abs(p.r - colour.r) <= 8 && std::abs(p.g - colour.g) <= 8 &&
                        std::abs(p.b - colour.b) <= 8;
            }
        return all ? static_cast<double>(hits) / all : 0;
    }

    // The whole picture where it belongs, pixel for pixel: the square's
    // inside, the ground beside and below it to the window's edges, the
    // first and last rows, and the 2D game's disc.
    bool whole(const std::vector<Pixel>& px, int w, int h) const {
        if (px.empty() || w != 375 || h != 667)
            return false;
        const bool disc = game != Game::Canvas2D || share(px, w, {185, 285, 30, 30}, kGreen) > 0.99;
        return disc && share(px, w, {22, 22, 96, 96}, kRed) > 0.99 &&
               share(px, w, {0, 0, 375, 18}, kBlue) > 0.99 &&
               share(px, w, {125, 20, 250, 100}, kBlue) > 0.99 &&
               share(px, w, {0, 125, 375, 120}, kBlue) > 0.99 &&
               share(px, w, {0, 400, 375, 267}, kBlue) > 0.99;
    }

    // Until the window shows the whole picture; `name` for the screenshots.
    bool showsPicture(const std::string& name) {
        int w = 0, h = 0;
        std::vector<Pixel> px;
        const bool shown = waitFor("the whole picture " + name, [&] {
            px = shot(w, h);
            return whole(px, w, h);
        });
        save(name, px, w);
        return shown;
    }

    unsigned long wmState() {
        const auto s = nimbotest::windowCardinals(dpy, window, "WM_STATE");
        return s.empty() ? 0 : s[0];
    }

    void sendToRoot(const char* type, long l0, long l1 = 0, long l2 = 0, long l3 = 0, long l4 = 0) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = window;
        ev.xclient.message_type = XInternAtom(dpy, type, False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = l0;
        ev.xclient.data.l[1] = l1;
        ev.xclient.data.l[2] = l2;
        ev.xclient.data.l[3] = l3;
        ev.xclient.data.l[4] = l4;
        XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                   &ev);
        XFlush(dpy);
    }

    // The player drags the window with Alt and the button held, from the
    // screen's point x, y to toX (the manager moves a window so far off the
    // screen only for the player), in steps the manager each follows; true
    // once the window lies where the pointer left it.
    bool drag(int x, int y, int toX) {
        int startX = 0, startY = 0;
        placeOf(startX, startY);
        const int grab = x - startX;
        const KeyCode alt = XKeysymToKeycode(dpy, XK_Alt_L);
        XTestFakeMotionEvent(dpy, -1, x, y, 0);
        XTestFakeKeyEvent(dpy, alt, True, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XSync(dpy, False);
        bool ok = true;
        while (ok && x != toX) {
            int wx0 = 0, wy0 = 0;
            placeOf(wx0, wy0);
            const int step = toX > x ? std::min(40, toX - x) : std::max(-40, toX - x);
            x += step;
            XTestFakeMotionEvent(dpy, -1, x, y, 0);
            XSync(dpy, False);
            // The manager starts the move at a motion past its threshold
            // and may read several motions as one: the hand goes on a pixel
            // at a time until the window has moved.
            ok = waitFor("the manager to move the window", [&] {
                int wx = 0, wy = 0;
                placeOf(wx, wy);
                if (wx != wx0 || wy != wy0)
                    return true;
                XTestFakeMotionEvent(dpy, -1, x, ++y, 0);
                XSync(dpy, False);
                return false;
            });
        }
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XTestFakeKeyEvent(dpy, alt, False, 0);
        XSync(dpy, False);
        return ok && waitFor("the window where the pointer left it", [&] {
                   int wx = 0, wy = 0;
                   placeOf(wx, wy);
                   return std::abs(wx - (toX - grab)) <= 4;
               });
    }
};

class PictureAtRestThroughExposures : public PictureAtRest, public ::testing::WithParamInterface<Game> {};

} // namespace

// A window over the game that goes away, a minimise and restore, a move off
// the screen and back: each time the X server lost the picture, and the
// game, drawing no more, shows it whole again.
TEST_P(PictureAtRestThroughExposures, TheLastPictureComesBackWhole) {
    ASSERT_NO_FATAL_FAILURE(startWindowManager());
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    if (GetParam() == Game::WebGL)
        EXPECT_NE(output().find("drawn false"), std::string::npos)
            << "the page sees its drawing buffer as asked";

    // Another window over most of it, then gone.
    int x = 0, y = 0;
    placeOf(x, y);
    XSetWindowAttributes attrs{};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(dpy, DefaultScreen(dpy));
    const Window cover =
        XCreateWindow(dpy, DefaultRootWindow(dpy), x + 10, y + 10, 340, 600, 0, CopyFromParent, InputOutput,
                      CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XMapRaised(dpy, cover);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor("the cover shown", [&] {
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x + 100, y + 300, 1, 1, AllPlanes, ZPixmap);
        const bool white = image && (XGetPixel(image, 0, 0) & 0xFFFFFF) == 0xFFFFFF;
        if (image)
            XDestroyImage(image);
        return white;
    }));
    XDestroyWindow(dpy, cover);
    XSync(dpy, False);
    EXPECT_TRUE(showsPicture("uncovered"));

    // Minimised and restored.
    sendToRoot("WM_CHANGE_STATE", IconicState);
    ASSERT_TRUE(waitFor("the window minimised", [&] { return wmState() == IconicState; }));
    sendToRoot("_NET_ACTIVE_WINDOW", 2, CurrentTime);
    ASSERT_TRUE(waitFor("the window restored", [&] { return wmState() == NormalState; }));
    EXPECT_TRUE(showsPicture("restored"));

    // Dragged off the screen but for a strip at its right, and back. The
    // window is grabbed near its right edge, which lies on the screen, and
    // then in the middle of the strip.
    placeOf(x, y);
    ASSERT_LT(x + 365, DisplayWidth(dpy, DefaultScreen(dpy))) << "the window at " << x << "," << y;
    ASSERT_TRUE(drag(x + 365, y + 300, 40));
    placeOf(x, y);
    EXPECT_LE(x + 375, 60) << "the window off the screen";
    ASSERT_TRUE(drag((x + 375) / 2, y + 300, 400));
    ASSERT_TRUE(waitFor("the window back on the screen", [&] {
        placeOf(x, y);
        return x >= 0;
    }));
    EXPECT_TRUE(showsPicture("back"));

    if (GetParam() == Game::DisplayList) {
        // The display list's own read-back, 40 ticks after its render.
        ASSERT_TRUE(
            waitFor("the read-back", [&] { return output().find("rest pixels") != std::string::npos; }));
        EXPECT_NE(output().find("rest pixels 255,0,0,255,0,0,255,255"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Games, PictureAtRestThroughExposures,
                         ::testing::Values(Game::WebGL, Game::Canvas2D, Game::DisplayList),
                         [](const auto& info) { return std::string(nameOf(info.param)); });

// Without a window manager to refuse, the window enlarged (the picture then
// shown scaled in it) and given its size back shows the resting picture at
// its place, with no rows of other memory.
TEST_F(PictureAtRest, AWindowGivenItsSizeBackShowsThePictureInPlace) {
    label = "size-back";
    ASSERT_NO_FATAL_FAILURE(start(Game::WebGL));
    XResizeWindow(dpy, window, 600, 790);
    XSync(dpy, False);
    int w = 0, h = 0;
    std::vector<Pixel> px;
    const bool scaled = waitFor("the picture scaled in the enlarged window", [&] {
        px = shot(w, h);
        // The square, scaled by 790/667, about its own middle.
        return w == 600 && h == 790 && share(px, w, {110, 40, 60, 60}, kRed) > 0.99;
    });
    save("enlarged", px, w);
    ASSERT_TRUE(scaled);
    XResizeWindow(dpy, window, 375, 667);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor("the picture's window in place again", [&] {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        int cx = -1, cy = -1;
        unsigned cw = 0, ch = 0, border = 0, depth = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &n) && n > 0)
            XGetGeometry(dpy, children[0], &root, &cx, &cy, &cw, &ch, &border, &depth);
        if (children)
            XFree(children);
        return cx == 0 && cy == 0 && cw == 375 && ch == 667;
    }));
    // The first picture shown at the window's own size is whole: until a
    // picture comes, the server shows the picture's window (placed anew)
    // black.
    const bool shown = waitFor("a picture in the window given its size back", [&] {
        px = shot(w, h);
        return w == 375 && h == 667 && share(px, w, {0, 400, 375, 267}, {0, 0, 0}) < 0.5;
    });
    save("size-back", px, w);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(whole(px, w, h));
}

// Headless, 40 ticks after its only render: nothing more presented, and
// nrGetPixels reads the picture.
TEST_F(PictureAtRest, ADisplayListRenderedOncePresentsNothingMoreAndReadsItsPicture) {
    ASSERT_TRUE(run.start({NIMBO_RUN_PATH, entry(Game::DisplayList), "--headless", "--frames", "45",
                           "--console", "--quiet", "--sandbox", (tmp / "sandbox").string()},
                          {}, tmp / "run.log"));
    nimbotest::LifeWatch life(run.pid(), tmp / "run.log");
    while (run.running())
        ASSERT_TRUE(life.goesOn()) << "the run does not end: " << life.why();
    EXPECT_NE(output().find("rest pixels 255,0,0,255,0,0,255,255"), std::string::npos);
    EXPECT_NE(output().find("frames presented: 1 of 45"), std::string::npos);
}
