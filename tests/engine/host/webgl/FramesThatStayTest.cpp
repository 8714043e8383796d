// Pages that draw once and then leave their canvas alone: the screen keeps
// the last picture however many ticks pass, the page's GL state (clear
// colour) outlives the frame, preserveDrawingBuffer decides what a later
// read-back sees, alpha: false reads back opaque, and a canvas written in
// the markup comes with its attributes' size.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "WebGLPageFixture.h"
#include "engine/graphics/ScreenMetrics.h"
#include "platform/uikit/UIGeometry.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/x11/UIOverlayHost.h"

namespace {

// Fills the 160 x 120 canvas with dark blue through a clear colour set once,
// then a red box (canvas units 30..90 x 20..70, GL rows from the bottom)
// through the scissor; rAF runs once only.
const char* kDrawOnce = R"JS(
var canvas = document.getElementById('stage');
var gl = canvas.getContext('webgl', { preserveDrawingBuffer: PRESERVE, alpha: ALPHA });
gl.clearColor(0, 0, 0.5, 1);
var drawn = false;
requestAnimationFrame(function () {
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.enable(gl.SCISSOR_TEST);
    gl.scissor(30, 20, 60, 50);
    gl.clearColor(1, 0, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    gl.disable(gl.SCISSOR_TEST);
    gl.clearColor(0, 0, 0.5, 1);
    drawn = true;
});
function pixel(x, y) {
    var out = new Uint8Array(4);
    gl.readPixels(x, y, 1, 1, gl.RGBA, gl.UNSIGNED_BYTE, out);
    return Array.prototype.join.call(out);
}
)JS";

class FramesThatStay : public webgltest::WebGLPage {
protected:
    void startDrawOnce(bool preserve, bool alpha) {
        std::string script = kDrawOnce;
        script.replace(script.find("PRESERVE"), 8, preserve ? "true" : "false");
        script.replace(script.find("ALPHA"), 5, alpha ? "true" : "false");
        server.put("/draw.js", script, 200, "application/javascript");
        ASSERT_NO_FATAL_FAILURE(
            startPage("<html><body><canvas id=\"stage\" width=\"160\" height=\"120\"></canvas>"
                      "<script src=\"draw.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("drawn")) << scriptErrors();
    }
    void frames(int count) {
        for (int i = 0; i < count; ++i)
            frame();
    }
    // The presented pixel under canvas point (x, y) from the top-left.
    webgltest::Picture screen() {
        webgltest::Picture p = presented();
        EXPECT_GT(p.width, 0);
        return p;
    }
};

} // namespace

TEST_F(FramesThatStay, AMarkupCanvasTakesItsAttributesSize) {
    server.put("/size.js", "var c = document.getElementById('a'); var d = document.getElementById('b');", 200,
               "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"a\" width=\"800\" height=\"600\"></canvas>"
                                      "<canvas id=\"b\" width=\"x\" height=\" +40\"></canvas>"
                                      "<script src=\"size.js\"></script></body></html>"));
    EXPECT_EQ(evalScript("[c.width, c.height, d.width, d.height].join()"), "800,600,300,40");
    EXPECT_EQ(
        evalScript("c.setAttribute('width', '64'); d.removeAttribute('height'); [c.width, d.height].join()"),
        "64,150");
    EXPECT_EQ(scriptErrors(), "");
}

// Drawn once, looked at again 100 ticks later; with and without
// preserveDrawingBuffer.
class DrawnOnce : public FramesThatStay, public ::testing::WithParamInterface<bool> {};

TEST_P(DrawnOnce, TheWebGLPictureStaysOnTheScreen) {
    const bool preserve = GetParam();
    ASSERT_NO_FATAL_FAILURE(startDrawOnce(preserve, true));
    frames(100);
    const webgltest::Picture p = screen();
    ASSERT_GT(p.width, 0);
    if (preserve) {
        const std::string png = "/tmp/nimbo-frames-that-stay.png";
        if (savePng(p, png))
            std::printf("picture after 100 ticks saved to %s\n", png.c_str());
    }
    EXPECT_TRUE(near(canvasPoint(p, 120, 60, 75), {255, 0, 0}, 2)) << "red box";
    EXPECT_TRUE(near(canvasPoint(p, 120, 10, 10), {0, 0, 128}, 2)) << "background";
    // The page's clear colour outlived the frames.
    EXPECT_EQ(evalInEngine("Array.prototype.join.call(gl.getParameter(gl.COLOR_CLEAR_VALUE))"), "0,0,0.5,1");
    // What the page reads back: the picture when preserved, a cleared drawing
    // buffer otherwise.
    // (The point lies in the box whether read in canvas or drawable pixels.)
    EXPECT_EQ(evalInEngine("pixel(70, 50)"), preserve ? "255,0,0,255" : "0,0,0,0");
    // Clearing again uses the colour set long before.
    EXPECT_EQ(evalInEngine("gl.clear(gl.COLOR_BUFFER_BIT); pixel(70, 50)"), "0,0,128,255");
    EXPECT_EQ(scriptErrors(), "");
}

// A window over a WebGL picture at rest (the SDK's login over a game that
// stopped drawing) is shown when it comes and each time it changes, over the
// same picture, though the game draws no frame: with a drawing buffer that
// is preserved, and with one cleared after each present (the default),
// whose last picture is kept aside for it. The page reads its drawing
// buffer as its attributes say all the while.
TEST_P(DrawnOnce, AWindowOverThePictureIsShownWhenItChanges) {
    const bool preserve = GetParam();
    ASSERT_NO_FATAL_FAILURE(startDrawOnce(preserve, true));
    frames(5);
    // A small box at the screen's top-left corner, in a window over the
    // whole screen that is clear elsewhere.
    auto window = std::make_shared<platform::UIWindow>(platform::UIScreen::mainScreen().bounds());
    auto box = std::make_shared<platform::UIView>(platform::CGRect(0, 0, 10, 10));
    box->setBackgroundColor(platform::UIColor::rgb(0, 1, 0));
    window->addSubview(box);
    window->setHidden(false);
    platform::UIOverlayHost overlay(window, nimbo::NimboNativePlayer_ios::getInstance()->eaglView()->layer(),
                                    false);
    const auto shows = [&](const char* what, webgltest::Colour colour) {
        frames(3);
        const webgltest::Picture p = screen();
        ASSERT_GT(p.width, 0);
        EXPECT_TRUE(near(p.at(2, 2), colour, 2)) << what;
        EXPECT_TRUE(near(canvasPoint(p, 120, 60, 75), {255, 0, 0}, 2)) << "the game's red box, " << what;
    };
    ASSERT_NO_FATAL_FAILURE(shows("the window shown", {0, 255, 0}));
    box->setBackgroundColor(platform::UIColor::rgb(1, 1, 1));
    ASSERT_NO_FATAL_FAILURE(shows("the window changed", {255, 255, 255}));
    EXPECT_EQ(evalInEngine("pixel(70, 50)"), preserve ? "255,0,0,255" : "0,0,0,0");
    EXPECT_EQ(evalInEngine("gl.getContextAttributes().preserveDrawingBuffer"), preserve ? "true" : "false");
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(PreserveDrawingBuffer, DrawnOnce, ::testing::Bool());

TEST_F(FramesThatStay, AContextWithoutAlphaReadsBackOpaque) {
    ASSERT_NO_FATAL_FAILURE(startDrawOnce(true, false));
    EXPECT_EQ(evalInEngine("var a = gl.getContextAttributes(); [a.alpha, a.preserveDrawingBuffer].join()"),
              "false,true");
    EXPECT_EQ(evalInEngine("gl.clearColor(0, 1, 0, 0); gl.clear(gl.COLOR_BUFFER_BIT); pixel(5, 5)"),
              "0,255,0,255");
}

// A canvas made by script gets its WebGL context before it joins the page
// (as frameworks do), so it draws into a texture of its own that the screen
// shows; drawn once, it stays, and a later drawing still reaches the screen.
TEST_F(FramesThatStay, AnOffscreenMadeCanvasShownOnTheScreenKeepsItsPicture) {
    server.put("/late.js", R"JS(
var canvas = document.createElement('canvas');
canvas.width = 160;
canvas.height = 120;
var gl = canvas.getContext('webgl');
document.body.appendChild(canvas);
var drawn = false;
requestAnimationFrame(function () {
    gl.clearColor(0, 0.5, 0, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    drawn = true;
});
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><script src=\"late.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn")) << scriptErrors();
    frames(100);
    webgltest::Picture p = screen();
    ASSERT_GT(p.width, 0);
    // The drawing buffer shows the texture where the canvas is placed.
    auto middle = [this](const webgltest::Picture& q) { return canvasPoint(q, 120, 80, 60); };
    EXPECT_TRUE(near(middle(p), {0, 128, 0}, 2));
    evalInEngine(
        "requestAnimationFrame(function () { gl.clearColor(1, 1, 0, 1); gl.clear(gl.COLOR_BUFFER_BIT); "
        "drawn = 'again'; })");
    ASSERT_TRUE(runUntil("drawn === 'again'"));
    frames(3);
    p = screen();
    EXPECT_TRUE(near(middle(p), {255, 255, 0}, 2));
    EXPECT_EQ(scriptErrors(), "");
}

TEST_F(FramesThatStay, A2DPictureDrawnOnceStaysOnTheScreen) {
    server.put("/flat.js", R"JS(
var canvas = document.getElementById('stage');
var ctx = canvas.getContext('2d');
var drawn = false;
requestAnimationFrame(function () {
    ctx.fillStyle = '#ff8000';
    ctx.fillRect(0, 0, 160, 120);
    drawn = true;
});
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"stage\" width=\"160\" height=\"120\"></canvas>"
                  "<script src=\"flat.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn")) << scriptErrors();
    frames(100);
    const webgltest::Picture p = screen();
    ASSERT_GT(p.width, 0);
    EXPECT_TRUE(near(canvasPoint(p, 120, 80, 60), {255, 128, 0}, 2));
    EXPECT_EQ(scriptErrors(), "");
}

// A timer that comes due between two frames draws into the frame to be
// shown next: its picture is shown, neither cleared away by that frame's
// start nor left unshown because the frame's own script drew nothing.
TEST_F(FramesThatStay, APictureATimerDrewBetweenFramesIsShown) {
    server.put("/timed.js", R"JS(
var canvas = document.getElementById('stage');
var gl = canvas.getContext('webgl');
var drawn = false, ticks = 0;
(function count() { ticks++; requestAnimationFrame(count); })();
requestAnimationFrame(function () {
    gl.clearColor(0, 0, 0.5, 1);
    gl.clear(gl.COLOR_BUFFER_BIT);
    // The first timer fires in this frame's timer step, its own between
    // this frame and the next.
    setTimeout(function () {
        setTimeout(function () {
            gl.clearColor(0, 0.5, 0, 1);
            gl.clear(gl.COLOR_BUFFER_BIT);
            drawn = ticks;
        }, 0);
    }, 0);
});
)JS",
               200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<html><body><canvas id=\"stage\" width=\"160\" height=\"120\"></canvas>"
                  "<script src=\"timed.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn")) << scriptErrors();
    EXPECT_EQ(evalInEngine("drawn === ticks"), "true") << "drawn before the next frame";
    frames(3);
    const webgltest::Picture p = screen();
    ASSERT_GT(p.width, 0);
    EXPECT_TRUE(near(canvasPoint(p, 120, 80, 60), {0, 128, 0}, 2));
    EXPECT_EQ(scriptErrors(), "");
}

// A canvas with a drawing buffer of its own resized while the page has its
// own framebuffer bound: the new drawing buffer goes to the canvas, not into
// the page's framebuffer, whose texture keeps what the page draws there;
// the drawing buffer starts cleared. Chromium's answer.
TEST_F(FramesThatStay, ACanvasResizedWhileAFramebufferIsBoundLeavesItAlone) {
    ASSERT_NO_FATAL_FAILURE(startDrawOnce(false, true));
    EXPECT_EQ(
        evalInEngine(
            "var c2 = document.createElement('canvas'); c2.width = 4; c2.height = 4; "
            "document.body.appendChild(c2);"
            "var g = c2.getContext('webgl'); var tex = g.createTexture(); g.bindTexture(g.TEXTURE_2D, tex);"
            "g.texImage2D(g.TEXTURE_2D, 0, g.RGBA, 8, 8, 0, g.RGBA, g.UNSIGNED_BYTE, null);"
            "var fb = g.createFramebuffer(); g.bindFramebuffer(g.FRAMEBUFFER, fb);"
            "g.framebufferTexture2D(g.FRAMEBUFFER, g.COLOR_ATTACHMENT0, g.TEXTURE_2D, tex, 0);"
            "c2.width = 8; g.clearColor(0, 1, 0, 1); g.clear(g.COLOR_BUFFER_BIT);"
            "var p = new Uint8Array(4); g.readPixels(0, 0, 1, 1, g.RGBA, g.UNSIGNED_BYTE, p); var inFb = "
            "p.join(' ');"
            "g.bindFramebuffer(g.FRAMEBUFFER, null); g.readPixels(0, 0, 1, 1, g.RGBA, g.UNSIGNED_BYTE, p);"
            "[inFb, p.join(' '), g.checkFramebufferStatus(g.FRAMEBUFFER) === g.FRAMEBUFFER_COMPLETE].join()"),
        "0 255 0 255,0 0 0 0,true");
}
