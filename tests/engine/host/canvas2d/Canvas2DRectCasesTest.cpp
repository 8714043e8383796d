// Rectangles and clips of a page's 2D canvas where the engine drew other
// pictures than browsers: a rectangle off the pixel grid after a fill that is
// not one convex outline, a clip that outlived a read or a frame, empty
// rectangles, rectangles reaching far past the canvas. Each case draws on a
// fresh 300 x 200 canvas made by script and reads pixels back with
// getImageData; the expected pixels are headless Chromium's (its CPU canvas)
// on the same calls, within the stated tolerance.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

using canvas2dtest::PixelCase;

// After the shared helpers (`make()`, `px`, `pxs`): `star(ctx)` builds a
// five-pointed star (concave) whose box is (20, 20)-(180, 180);
// `clipThen(ctx, between)` clips to (50, 40)-(200, 140) after a save(), runs
// `between`, restores and fills the whole canvas green.
const char* kHelpers = R"JS(
function star(c) {
    c.beginPath(); c.moveTo(100, 20); c.lineTo(130, 180); c.lineTo(20, 80); c.lineTo(180, 80); c.lineTo(70, 180);
    c.closePath();
}
function clipThen(c, between) {
    c.save(); c.beginPath(); c.rect(50, 40, 150, 100); c.clip();
    between(c);
    c.restore();
    c.fillStyle = '#0f0'; c.fillRect(0, 0, 300, 200);
}
var ready = true;
)JS";

class Canvas2DRectCases : public canvas2dtest::ScriptCanvasPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptCanvasPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    }

    void check(const PixelCase& c) { canvas2dtest::expectPixels(c, evalInEngine(c.script)); }
};

} // namespace

TEST_F(Canvas2DRectCases, RectanglesAndClipsDrawAsInABrowser) {
    const PixelCase cases[] = {
        // The red rectangle's inside, its top-left corner pixel (a quarter
        // covered), its left and right edge pixels (half), and two pixels of
        // the star's box where half of it was drawn in red instead.
        {"a rectangle off the pixel grid after a concave star",
         "var c = make(); star(c); c.fillStyle = '#fff'; c.fill(); c.fillStyle = '#f00';"
         "c.fillRect(220.5, 30.5, 60, 40); pxs(c, [[250, 50], [220, 30], [220, 50], [280, 50], [150, 150], "
         "[179, 150], [100, 100]])",
         "255,0,0,255;255,0,0,64;255,0,0,128;255,0,0,128;0,0,0,0;0,0,0,0;255,255,255,255", 1},
        {"a rectangle off the pixel grid after an even-odd fill: the star's middle stays empty",
         "var c = make(); star(c); c.fillStyle = '#fff'; c.fill('evenodd'); c.fillStyle = '#f00';"
         "c.fillRect(220.5, 30.5, 60, 40); pxs(c, [[250, 50], [220, 30], [280, 70], [150, 150], [100, 100], "
         "[100, 60]])",
         "255,0,0,255;255,0,0,64;255,0,0,64;0,0,0,0;0,0,0,0;255,255,255,255", 1},
        {"a rectangle off the pixel grid after an empty one",
         "var c = make(); c.fillStyle = '#fff'; c.fillRect(100, 100, 30, 0); c.fillStyle = '#f00';"
         "c.fillRect(220.5, 30.5, 60, 40); pxs(c, [[250, 50], [220, 30], [110, 100], [110, 99]])",
         "255,0,0,255;255,0,0,64;0,0,0,0;0,0,0,0", 1},
        {"fillRect of width or height 0 draws nothing (it drew a line of fringe)",
         "var c = make(); c.fillStyle = '#fff'; c.fillRect(30.25, 30, 40, 0); c.fillRect(10.5, 10.5, 0, 50);"
         "pxs(c, [[40, 30], [40, 29], [10, 30], [11, 30]])",
         "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0", 0},
        {"clearRect of width or height 0 clears nothing",
         "var c = make(); c.fillStyle = '#00f'; c.fillRect(0, 0, 300, 200); c.clearRect(10, 10, 0, 50);"
         "c.clearRect(10, 10, 50, 0); pxs(c, [[10, 30], [30, 10], [9, 30]])",
         "0,0,255,255;0,0,255,255;0,0,255,255", 0},
        {"under 'copy' an empty rectangle of one side 0 leaves nothing, of both sides 0 does nothing",
         "var a = make(), b = make(); [a, b].forEach(function (c) { c.fillStyle = '#00f'; c.fillRect(0, 0, "
         "300, "
         "200); c.globalCompositeOperation = 'copy'; c.fillStyle = '#f00'; });"
         "a.fillRect(10, 10, 0, 10); b.fillRect(10, 10, 0, 0); [px(a, 100, 100), px(a, 10, 15), px(b, 100, "
         "100)].join(';')",
         "0,0,0,0;0,0,0,0;0,0,255,255", 0},
        {"a clip is gone after restore() across getImageData",
         "var c = make(); clipThen(c, function (c) { c.getImageData(0, 0, 1, 1); });"
         "pxs(c, [[10, 10], [100, 100], [290, 190]])",
         "0,255,0,255;0,255,0,255;0,255,0,255", 0},
        {"a clip is gone after restore() across toDataURL",
         "var c = make(); clipThen(c, function (c) { c.canvas.toDataURL(); }); pxs(c, [[10, 10], [290, "
         "190]])",
         "0,255,0,255;0,255,0,255", 0},
        {"a clip is gone after restore() across a drawImage of the canvas into another",
         "var c = make(), o = make(); clipThen(c, function (c) { o.drawImage(c.canvas, 0, 0); });"
         "pxs(c, [[10, 10], [290, 190]])",
         "0,255,0,255;0,255,0,255", 0},
        {"nested clips across a read: each restore() drops its own",
         "var c = make(); c.save(); c.beginPath(); c.rect(0, 0, 150, 200); c.clip(); c.save(); c.beginPath();"
         "c.rect(0, 0, 300, 100); c.clip(); c.getImageData(0, 0, 1, 1); c.restore(); c.fillStyle = '#00f';"
         "c.fillRect(0, 0, 300, 200); c.getImageData(0, 0, 1, 1); c.restore(); c.fillStyle = '#0f0';"
         "c.fillRect(200, 0, 100, 200); pxs(c, [[10, 150], [160, 10], [250, 150]])",
         "0,0,255,255;0,0,0,0;0,255,0,255", 0},
        // Rows 100 and 110 are half covered; the strip reaches both sides.
        {"fillRect from -1e30 to 1e30",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(-1e30, 100.5, 2e30, 10);"
         "pxs(c, [[0, 100], [150, 105], [299, 110], [150, 99], [150, 111]])",
         "255,0,0,128;255,0,0,255;255,0,0,128;0,0,0,0;0,0,0,0", 1},
        {"fillRect from -1e12 to 1e12, across and down",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(-1e12, 50.5, 2e12, 10); c.fillRect(100.5, -1e12, "
         "10, "
         "2e12); pxs(c, [[0, 50], [299, 55], [100, 0], [105, 199], [111, 100], [0, 61]])",
         "255,0,0,128;255,0,0,255;255,0,0,128;255,0,0,255;0,0,0,0;0,0,0,0", 1},
        // -1e9 + 1000000100.25 in single precision is 128, where the browser
        // ends the rectangle too.
        {"a rectangle from -1e9 ends where single precision puts its far edge",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(-1e9, 20.5, 1e9 + 100.25, 10);"
         "c.fillRect(250.5, -1e9, 10, 1e9 + 150.75); pxs(c, [[0, 25], [100, 25], [127, 25], [128, 25], [0, "
         "20], "
         "[255, 127], [255, 128], [250, 60]])",
         "255,0,0,255;255,0,0,255;255,0,0,255;0,0,0,0;255,0,0,128;255,0,0,255;0,0,0,0;255,0,0,128", 1},
        {"clearRect from -1e30, -1e12 and -1e9",
         "var c = make(); c.fillStyle = '#00f'; c.fillRect(0, 0, 300, 200); c.clearRect(-1e30, 50, 2e30, 10);"
         "c.clearRect(-1e12, 100, 2e12, 10); c.clearRect(-1e9, 150, 1e9 + 100, 10);"
         "pxs(c, [[0, 55], [299, 55], [150, 105], [127, 155], [128, 155], [150, 49], [150, 60]])",
         "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,0;0,0,255,255;0,0,255,255;0,0,255,255", 0},
        {"a path rectangle from -1e30 to 1e30, filled",
         "var c = make(); c.fillStyle = '#f00'; c.rect(-1e30, 100.5, 2e30, 10); c.fill();"
         "pxs(c, [[0, 100], [150, 105], [299, 110], [150, 99], [150, 111]])",
         "255,0,0,128;255,0,0,255;255,0,0,128;0,0,0,0;0,0,0,0", 1},
        // Clip edges are hard here (the browser's rows 50 and 150 are half
        // covered): the rows inside and outside them.
        {"a clip to a path rectangle from -1e30 to 1e30",
         "var c = make(); c.save(); c.beginPath(); c.rect(-1e30, 50.5, 2e30, 100); c.clip(); c.fillStyle = "
         "'#0f0';"
         "c.fillRect(0, 0, 300, 200); c.restore(); pxs(c, [[0, 49], [10, 51], [150, 100], [299, 149], [150, "
         "151]])",
         "0,0,0,0;0,255,0,255;0,255,0,255;0,255,0,255;0,0,0,0", 0},
        // Inside and outside the band exactly; a pixel its top edge crosses
        // (13 in the browser) within the edge's anti-aliasing.
        {"a turned rectangle two million pixels long is cut to the canvas",
         "var c = make(); c.fillStyle = '#f00'; c.translate(150, 100); c.rotate(Math.PI / 6);"
         "c.fillRect(-1e6, -5.5, 2e6, 11); pxs(c, [[150, 100], [60, 50], [10, 10], [290, 190], [290, 10], "
         "[1, 7]])",
         "255,0,0,255;255,0,0,255;0,0,0,0;0,0,0,0;0,0,0,0;255,0,0,40", 8},
    };
    for (const PixelCase& c : cases)
        check(c);
    EXPECT_EQ(scriptErrors(), "");
}

// The screen canvas is flushed at the end of every frame: a clip made in one
// frame and restored in a later one is gone, in what the page reads and in
// what the screen shows.
TEST_F(Canvas2DRectCases, AClipRestoredInALaterFrameIsGone) {
    evalInEngine("var stage = document.getElementById('stage').getContext('2d');"
                 "stage.save(); stage.beginPath(); stage.rect(50, 40, 150, 100); stage.clip();"
                 "stage.fillStyle = '#00f'; stage.fillRect(0, 0, 300, 200);"
                 "var ticks = 0; requestAnimationFrame(function () { ticks++; });");
    ASSERT_TRUE(runUntil("ticks > 0"));
    EXPECT_EQ(evalInEngine("stage.restore(); stage.fillStyle = '#0f0'; stage.fillRect(0, 0, 300, 200);"
                           "pxs(stage, [[10, 10], [100, 100], [299, 199]])"),
              "0,255,0,255;0,255,0,255;0,255,0,255");
    evalInEngine("ticks = 0; requestAnimationFrame(function () { ticks++; });");
    ASSERT_TRUE(runUntil("ticks > 0"));
    const webgltest::Picture screen = presented();
    ASSERT_GT(screen.width, 0);
    const std::string shot = "/tmp/nimbo-canvas2d-clip-across-frames.png";
    if (savePng(screen, shot))
        std::printf("screen saved to %s (%dx%d)\n", shot.c_str(), screen.width, screen.height);
    for (const auto& p : {std::pair{10.0, 10.0}, std::pair{100.0, 100.0}, std::pair{290.0, 190.0}})
        EXPECT_TRUE(near(canvasPoint(screen, 200, p.first, p.second), {0, 255, 0}, 2))
            << "screen at (" << p.first << ", " << p.second << ")";
    EXPECT_EQ(scriptErrors(), "");
}
