// A real 2D library, unchanged: EaselJS 1.0.2 (vendored next to this test)
// draws shapes, a rounded rectangle, text and a bitmap on the screen canvas
// of a served page, driven by its own ticker; the presented screen shows them
// where and in the colours the scene gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/QuadrantPicture.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// 160 x 100: a blue background, a red 30 x 30 box at (10, 10), a green
// circle of radius 15 with a 4 wide white outline at (70, 25), a yellow
// rounded rectangle (10, 55, 40 x 30, corner radius 8), white text at
// (60, 60) and a 20 x 20 bitmap (red, green / blue, white) at (120, 10).
const char* kScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 160;
canvas.height = 100;
var stage = new createjs.Stage(canvas);
var bg = new createjs.Shape();
bg.graphics.beginFill('#204080').drawRect(0, 0, 160, 100);
stage.addChild(bg);
var box = new createjs.Shape();
box.graphics.beginFill('#ff0000').drawRect(0, 0, 30, 30);
box.x = 10;
box.y = 10;
stage.addChild(box);
var ball = new createjs.Shape();
ball.graphics.setStrokeStyle(4).beginStroke('#ffffff').beginFill('#00ff00').drawCircle(0, 0, 15);
ball.x = 70;
ball.y = 25;
stage.addChild(ball);
var rounded = new createjs.Shape();
rounded.graphics.beginFill('#ffff00').drawRoundRect(10, 55, 40, 30, 8);
stage.addChild(rounded);
var text = new createjs.Text('Easel', 'bold 16px sans-serif', '#ffffff');
text.x = 60;
text.y = 60;
stage.addChild(text);
var bitmap = new createjs.Bitmap('pic.png');
bitmap.x = 120;
bitmap.y = 10;
stage.addChild(bitmap);
var frames = 0;
var textWidth = text.getMeasuredWidth();
createjs.Ticker.timingMode = createjs.Ticker.RAF;
createjs.Ticker.addEventListener('tick', function () {
    stage.update();
    frames++;
});
)JS";

class EaselJsPage : public webgltest::WebGLPage {};

} // namespace

TEST_F(EaselJsPage, DrawsShapesTextAndABitmapAsInABrowser) {
    const std::string easel = webgltest::readFile(NIMBO_EASELJS_FILE);
    ASSERT_FALSE(easel.empty()) << NIMBO_EASELJS_FILE;
    server.put("/easeljs.min.js", easel, 200, "application/javascript");
    server.put("/scene.js", kScene, 200, "application/javascript");
    server.put("/pic.png", canvas2dtest::quadrantPng(20, "easeljs_pic"), 200, "image/png");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><body><canvas id=\"stage\"></canvas>"
        "<script src=\"easeljs.min.js\"></script><script src=\"scene.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 3 && bitmap.image.complete"))
        << scriptErrors();
    const int drawn = std::atoi(evalScript("frames").c_str());
    ASSERT_TRUE(runUntil("frames >= " + std::to_string(drawn + 2))) << "frames with the bitmap loaded";
    EXPECT_EQ(scriptErrors(), "");
    EXPECT_EQ(evalScript("stage.canvas.getContext('2d') instanceof CanvasRenderingContext2D"), "true");
    EXPECT_EQ(evalScript("textWidth > 20 && textWidth < 80"), "true") << evalScript("textWidth");

    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string png = "/tmp/nimbo-easeljs-scene.png";
    if (savePng(p, png))
        std::printf("EaselJS frame saved to %s (%dx%d)\n", png.c_str(), p.width, p.height);
    // The canvas shows at its own size from the view's top-left corner.
    auto at = [&](double x, double y) { return canvasPoint(p, 100, x, y); };
    struct Probe {
        const char* what;
        double x, y;
        webgltest::Colour colour;
    };
    // Flat colours, 2 steps of tolerance.
    const Probe probes[] = {
        {"background", 150, 90, {32, 64, 128}},
        {"box", 25, 25, {255, 0, 0}},
        {"right of the box", 42, 25, {32, 64, 128}},
        {"circle", 70, 25, {0, 255, 0}},
        {"circle outline", 70, 10.5, {255, 255, 255}},
        {"outside the circle", 70, 6, {32, 64, 128}},
        {"rounded rectangle", 30, 70, {255, 255, 0}},
        {"rounded corner cut away", 10.7, 55.7, {32, 64, 128}},
        {"square edge beside the corner", 30, 55.7, {255, 255, 0}},
        {"bitmap, red quadrant", 125, 15, {255, 0, 0}},
        {"bitmap, green quadrant", 135, 15, {0, 255, 0}},
        {"bitmap, blue quadrant", 125, 25, {0, 0, 255}},
        {"bitmap, white quadrant", 135, 25, {255, 255, 255}},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(at(probe.x, probe.y), probe.colour, 2)) << probe.what;
    int bright = 0;
    for (int y = 60; y < 80; y++)
        for (int x = 60; x < 110; x++) {
            const std::uint8_t* px = at(x + 0.5, y + 0.5);
            bright += px[0] > 200 && px[1] > 200 && px[2] > 200 ? 1 : 0;
        }
    EXPECT_GT(bright, 20) << "the text";
}
