// A game that stopped drawing keeps its last picture on the screen: nimbo-run
// in a window of a private Xvfb shows the picture of a WebGL game (a drawing
// buffer cleared after each frame, the default), of a 2D canvas drawn by GL
// and of the display list, each drawn once, again after the X server lost
// it: a window over it that went away, a minimise and restore, a move off
// the screen and back (under openbox). Without a window manager, a window
// enlarged and given its size back shows the picture in place: the page is
// laid out in the larger window as in Chromium, its canvas, whose style
// gives it no other size, at its own size at the top-left. A display-list
// game that rendered once presents no tick after and reads its picture back
// with nrGetPixels. A 2D canvas that GL draws is shown in place after the
// window gets its size back, at rest and in its next frame, at one and two
// pixels a point. The window's pixels are read from the X server; the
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
#include <ostream>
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

// A 2D canvas of 480 x 320 points that GL draws (its stroke keeps it there;
// the run's report says which way each frame took): a green ground, a yellow
// box, four translucent red discs and a black stroke. A sharp one has a pixel
// for each of the screen's, a plain one a pixel a point, which the screen
// scales. A touch draws the next frame, on the canvas made anew (its width
// set again), with a blue ground.
const char* kStrokedPage =
    R"(<html><body style="margin:0;background:#000"><canvas id="c" width="480" height="320"></canvas><script>
var canvas = document.getElementById('c'), c = canvas.getContext('2d'), frame = 0;
var r = location.search === '?sharp' ? window.devicePixelRatio : 1;
canvas.width = 480 * r; canvas.height = 320 * r;
canvas.style.width = '480px'; canvas.style.height = '320px';
function draw() {
    ++frame;
    c.setTransform(r, 0, 0, r, 0, 0);
    c.fillStyle = frame === 1 ? '#2a6' : '#26a'; c.fillRect(0, 0, 480, 320);
    c.fillStyle = '#fc0'; c.fillRect(20, 20, 200, 120);
    c.fillStyle = 'rgba(200,30,30,0.7)';
    for (var i = 0; i < 4; i++) { c.beginPath(); c.arc(120 + i * 90, 220, 40, 0, Math.PI * 2); c.fill(); }
    c.strokeStyle = '#000'; c.lineWidth = 4;
    c.beginPath(); c.moveTo(20, 300); c.lineTo(240, 160); c.lineTo(460, 300); c.stroke();
    console.log('drawn ' + frame + ' on ' + canvas.width + 'x' + canvas.height);
}
requestAnimationFrame(draw);
document.addEventListener('touchstart', function () {
    canvas.width = canvas.width;
    requestAnimationFrame(draw);
});
</script></body></html>)";

// Its colours: the grounds of the first and the next frame, and the discs
// (70 % of 200, 30, 30 over each ground).
constexpr Pixel kYellow{255, 204, 0}, kBlack{0, 0, 0};
constexpr Pixel kGround[2] = {{34, 170, 102}, {34, 102, 170}};
constexpr Pixel kDisc[2] = {{150, 72, 52}, {150, 52, 72}};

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
    std::string screen = "1024x800x24";

    void SetUp() override {
        NIMBO_REQUIRE_TOOL(xvfb.start(screen), "Xvfb");
        dpy = XOpenDisplay(xvfb.display().c_str());
        ASSERT_NE(dpy, nullptr);
        const char* dir = std::getenv("NIMBO_REST_SHOTS");
        shots = dir && *dir ? fs::path(dir) : tmp / "shots";
        fs::create_directories(shots);
        site.put("/webgl.html", kWebGLPage, 200, "text/html");
        site.put("/canvas2d.html", k2DPage, 200, "text/html");
        site.put("/stroked.html", kStrokedPage, 200, "text/html");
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

    // nimbo-run on `entry` in a window (with `more` arguments), until the
    // page says `drawn`.
    void startRun(const std::string& entry, const std::vector<std::string>& more, const std::string& drawn) {
        std::vector<std::string> args = {NIMBO_RUN_PATH,
                                         entry,
                                         "--window",
                                         "--console",
                                         "--quiet",
                                         "--sandbox",
                                         (tmp / "sandbox").string()};
        args.insert(args.end(), more.begin(), more.end());
        ASSERT_TRUE(run.start(args, {"DISPLAY=" + xvfb.display(), "LANG=C.UTF-8"}, tmp / "run.log"));
        ASSERT_TRUE(waitFor("nimbo-run's window", [&] { return findWindow(); }));
        ASSERT_TRUE(waitFor("the game's drawing", [&] { return output().find(drawn) != std::string::npos; }));
    }

    // nimbo-run on `g` in a window, until its picture is shown.
    void start(Game g) {
        game = g;
        if (label.empty())
            label = nameOf(g);
        ASSERT_NO_FATAL_FAILURE(startRun(entry(g), {}, "drawn"));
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

    // Where the window's child that shows the picture lies in it.
    Rect pictureWindow() {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned n = 0;
        int cx = -1, cy = -1;
        unsigned cw = 0, ch = 0, border = 0, depth = 0;
        if (XQueryTree(dpy, window, &root, &parent, &children, &n) && n > 0)
            XGetGeometry(dpy, children[0], &root, &cx, &cy, &cw, &ch, &border, &depth);
        if (children)
            XFree(children);
        return {cx, cy, static_cast<int>(cw), static_cast<int>(ch)};
    }

    unsigned long wmState() {
        const auto s = nimbotest::windowCardinals(dpy, window, "WM_STATE");
        return s.empty() ? 0 : s[0];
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
    nimbotest::askWindowManager(dpy, window, "WM_CHANGE_STATE", IconicState);
    ASSERT_TRUE(waitFor("the window minimised", [&] { return wmState() == IconicState; }));
    nimbotest::askWindowManager(dpy, window, "_NET_ACTIVE_WINDOW", 2, CurrentTime);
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

// Without a window manager, the window enlarged (the page laid out in it as
// in Chromium: the canvas drawn once keeps its picture at the top-left, at
// its own size) and given its size back shows the resting picture at its
// place, with no rows of other memory.
TEST_F(PictureAtRest, AWindowGivenItsSizeBackShowsThePictureInPlace) {
    label = "size-back";
    ASSERT_NO_FATAL_FAILURE(start(Game::WebGL));
    XResizeWindow(dpy, window, 600, 790);
    XSync(dpy, False);
    int w = 0, h = 0;
    std::vector<Pixel> px;
    const bool kept = waitFor("the picture kept in the enlarged window", [&] {
        px = shot(w, h);
        return w == 600 && h == 790 && share(px, w, {0, 0, 375, 667}, kBlue) > 0.9 &&
               share(px, w, {20, 20, 100, 100}, kRed) > 0.99;
    });
    save("enlarged", px, w);
    ASSERT_TRUE(kept);
    XResizeWindow(dpy, window, 375, 667);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor("the picture's window in place again", [&] {
        const Rect r = pictureWindow();
        return r.x == 0 && r.y == 0 && r.w == 375 && r.h == 667;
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

namespace {

struct StrokedCase {
    int scale;
    bool sharp;
};

void PrintTo(const StrokedCase& c, std::ostream* os) {
    *os << (c.sharp ? "a sharp" : "a plain") << " canvas at scale " << c.scale;
}

// The stroked page at `scale` pixels a point, on a screen that holds its
// window enlarged 1.75 times.
class StrokedCanvasGivenItsSizeBack : public PictureAtRest,
                                      public ::testing::WithParamInterface<StrokedCase> {
protected:
    StrokedCanvasGivenItsSizeBack() { screen = "1800x1200x24"; }

    int scale() const { return GetParam().scale; }
    int width() const { return 480 * scale(); }
    int height() const { return 320 * scale(); }

    // A rectangle of the canvas as window pixels, the picture shown `zoom`
    // times its size from the window's top-left.
    Rect at(const Rect& r, double zoom = 1) const {
        const double f = zoom * scale();
        return {static_cast<int>(r.x * f), static_cast<int>(r.y * f), static_cast<int>(r.w * f),
                static_cast<int>(r.h * f)};
    }

    // The page's picture of `frame` (1 or 2) pixel for pixel at its place,
    // every colour within 8 of the page's own: the box, the ground above
    // and beside it and below everything (a picture shown too low has black
    // above it and loses its foot), a disc, and the stroke where it crosses
    // that disc.
    bool whole(const std::vector<Pixel>& px, int w, int h, int frame) const {
        if (px.empty() || w != width() || h != height())
            return false;
        const Pixel ground = kGround[frame - 1];
        bool stroke = false;
        const Rect s = at({128, 228, 4, 4});
        for (int y = s.y; y < s.y + s.h; ++y)
            for (int x = s.x; x < s.x + s.w; ++x)
                stroke = stroke || share(px, w, {x, y, 1, 1}, kBlack) > 0;
        return stroke && share(px, w, at({24, 24, 192, 112}), kYellow) > 0.99 &&
               share(px, w, at({0, 0, 480, 18}), ground) > 0.99 &&
               share(px, w, at({225, 20, 255, 120}), ground) > 0.99 &&
               share(px, w, at({0, 305, 480, 15}), ground) > 0.99 &&
               share(px, w, at({110, 205, 20, 10}), kDisc[frame - 1]) > 0.99;
    }

    // Makes the window `zoom` times the picture's size and waits until the
    // page is shown in it as Chromium shows it: the canvas, whose style
    // sets its size, at that size at the top-left (its box yellow where it
    // was), the page's black ground beside and below it; `name` for the
    // screenshot.
    bool enlarge(double zoom, const std::string& name) {
        const int ww = static_cast<int>(width() * zoom), wh = static_cast<int>(height() * zoom);
        XResizeWindow(dpy, window, static_cast<unsigned>(ww), static_cast<unsigned>(wh));
        XSync(dpy, False);
        int w = 0, h = 0;
        std::vector<Pixel> px;
        const bool laidOut = waitFor("the page laid out " + name, [&] {
            px = shot(w, h);
            return w == ww && h == wh && share(px, w, at({100, 70, 40, 20}), kYellow) > 0.99 &&
                   share(px, w, {width(), 0, ww - width(), wh}, kBlack) > 0.99 &&
                   share(px, w, {0, height(), ww, wh - height()}, kBlack) > 0.99;
        });
        save(name, px, w);
        return laidOut;
    }

    // After the window got its size back: until its picture's window is in
    // place and a picture of `frame` is shown in it (a tenth of the window
    // has that frame's ground, as a picture shown too low has too); true
    // when that picture is whole.
    bool showsPictureInPlace(int frame, const std::string& name) {
        EXPECT_TRUE(waitFor("the picture's window in place again", [&] {
            const Rect r = pictureWindow();
            return r.x == 0 && r.y == 0 && r.w == width() && r.h == height();
        }));
        int w = 0, h = 0;
        std::vector<Pixel> px;
        const bool shown = waitFor("a picture of frame " + std::to_string(frame) + " " + name, [&] {
            px = shot(w, h);
            return w == width() && h == height() && share(px, w, {0, 0, w, h}, kGround[frame - 1]) > 0.1;
        });
        save(name, px, w);
        return shown && whole(px, w, h, frame);
    }
};

} // namespace

// Without a window manager, the window enlarged (the page laid out in it as
// in Chromium) and given its size back (as a person's tool does it) shows
// the 2D canvas that GL draws in place: at rest, and in the page's next
// frame (after three sizes and back, the canvas made anew), which comes with
// the size back.
TEST_P(StrokedCanvasGivenItsSizeBack, ShowsThePictureInPlace) {
    const bool sharp = GetParam().sharp;
    label = std::string(sharp ? "sharp" : "plain") + "-x" + std::to_string(scale());
    const int side = sharp ? scale() : 1;
    ASSERT_NO_FATAL_FAILURE(
        startRun(site.url(sharp ? "/stroked.html?sharp" : "/stroked.html"),
                 {"--size", "480x320", "--scale", std::to_string(scale())},
                 "drawn 1 on " + std::to_string(480 * side) + "x" + std::to_string(320 * side)));
    int w = 0, h = 0;
    std::vector<Pixel> px;
    ASSERT_TRUE(waitFor("the whole picture", [&] {
        px = shot(w, h);
        return whole(px, w, h, 1);
    }));
    save("drawn", px, w);

    // At rest.
    ASSERT_TRUE(enlarge(1.5, "enlarged"));
    XResizeWindow(dpy, window, static_cast<unsigned>(width()), static_cast<unsigned>(height()));
    XSync(dpy, False);
    EXPECT_TRUE(showsPictureInPlace(1, "at-rest"));

    // The next frame, asked for by a touch that comes with the size back.
    ASSERT_TRUE(enlarge(1.25, "enlarged-1"));
    ASSERT_TRUE(enlarge(1.75, "enlarged-2"));
    ASSERT_TRUE(enlarge(1.5, "enlarged-3"));
    int x = 0, y = 0;
    placeOf(x, y);
    XResizeWindow(dpy, window, static_cast<unsigned>(width()), static_cast<unsigned>(height()));
    XTestFakeMotionEvent(dpy, -1, x + width() / 2, y + height() / 2, 0);
    XTestFakeButtonEvent(dpy, 1, True, 0);
    XTestFakeButtonEvent(dpy, 1, False, 0);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor("the next frame", [&] { return output().find("drawn 2") != std::string::npos; }));
    EXPECT_TRUE(showsPictureInPlace(2, "next-frame"));

    // Both frames went through GL.
    run.stop();
    unsigned long long byGL = 0, onCpu = 0;
    const std::string out = output();
    const auto at = out.find("2D frames drawn: ");
    ASSERT_NE(at, std::string::npos) << out;
    ASSERT_EQ(std::sscanf(out.c_str() + at, "2D frames drawn: %llu by GL, %llu on the CPU", &byGL, &onCpu),
              2);
    EXPECT_GE(byGL, 2u);
    EXPECT_EQ(onCpu, 0u);
}

INSTANTIATE_TEST_SUITE_P(Canvases, StrokedCanvasGivenItsSizeBack,
                         ::testing::Values(StrokedCase{1, true}, StrokedCase{2, true}, StrokedCase{2, false}),
                         [](const auto& info) {
                             return std::string(info.param.sharp ? "Sharp" : "Plain") + "AtScale" +
                                    std::to_string(info.param.scale);
                         });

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
