// A real 2D library, unchanged: EaselJS 1.0.2 (vendored next to this test)
// draws shapes, a rounded rectangle, text and a bitmap on the screen canvas
// of a served page, driven by its own ticker; the presented screen shows them
// where and in the colours the scene gives. A scene on a gradient sky shows
// the sky and its shapes as Chromium draws them, and still does with a ball
// of a round gradient added.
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

// 160 x 100: a sky of three stops from top to bottom over the whole stage, a
// red 30 x 30 box at (10, 10), a half-transparent green circle of radius 15
// at (70, 50); `glow`, a circle of radius 18 at (125, 50) of a round
// gradient from white to orange, is added later.
const char* kSkyScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 160;
canvas.height = 100;
var stage = new createjs.Stage(canvas);
var sky = new createjs.Shape();
sky.graphics.beginLinearGradientFill(['#1a3a6a', '#6ab0e0', '#e8d8a0'], [0, 0.6, 1], 0, 0, 0, 100)
    .drawRect(0, 0, 160, 100);
stage.addChild(sky);
var box = new createjs.Shape();
box.graphics.beginFill('#ff0000').drawRect(0, 0, 30, 30);
box.x = 10;
box.y = 10;
stage.addChild(box);
var ball = new createjs.Shape();
ball.graphics.beginFill('rgba(0,255,0,0.5)').drawCircle(0, 0, 15);
ball.x = 70;
ball.y = 50;
stage.addChild(ball);
var glow = new createjs.Shape();
glow.graphics.beginRadialGradientFill(['#ffffff', '#ff8000'], [0, 1], 0, 0, 0, 0, 0, 18).drawCircle(0, 0, 18);
glow.x = 125;
glow.y = 50;
var frames = 0;
createjs.Ticker.timingMode = createjs.Ticker.RAF;
createjs.Ticker.addEventListener('tick', function () {
    stage.update();
    frames++;
});
)JS";

// A point of the canvas and the colour wanted there.
struct Probe {
    const char* what;
    double x, y;
    webgltest::Colour colour;
};

class EaselJsPage : public webgltest::WebGLPage {
protected:
    // The presented picture (saved as /tmp/nimbo-easeljs-NAME.png) has the
    // probes' colours within `tolerance`; the canvas (100 high) shows at its
    // own size from the view's top-left corner.
    webgltest::Picture expectProbes(const char* name, const Probe* probes, std::size_t count, int tolerance) {
        const webgltest::Picture p = presented();
        EXPECT_GT(p.width, 0);
        if (p.width <= 0)
            return p;
        const std::string png = std::string("/tmp/nimbo-easeljs-") + name + ".png";
        if (savePng(p, png))
            std::printf("EaselJS frame saved to %s (%dx%d)\n", png.c_str(), p.width, p.height);
        for (std::size_t i = 0; i < count; i++)
            EXPECT_TRUE(near(canvasPoint(p, 100, probes[i].x, probes[i].y), probes[i].colour, tolerance))
                << name << ": " << probes[i].what;
        return p;
    }

    void startScene(const char* scene) {
        const std::string easel = webgltest::readFile(NIMBO_EASELJS_FILE);
        ASSERT_FALSE(easel.empty()) << NIMBO_EASELJS_FILE;
        server.put("/easeljs.min.js", easel, 200, "application/javascript");
        server.put("/scene.js", scene, 200, "application/javascript");
        server.put("/pic.png", canvas2dtest::quadrantPng(20, "easeljs_pic"), 200, "image/png");
        ASSERT_NO_FATAL_FAILURE(startPage(
            "<html><body><canvas id=\"stage\"></canvas>"
            "<script src=\"easeljs.min.js\"></script><script src=\"scene.js\"></script></body></html>"));
    }
};

} // namespace

TEST_F(EaselJsPage, DrawsShapesTextAndABitmapAsInABrowser) {
    ASSERT_NO_FATAL_FAILURE(startScene(kScene));
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 3 && bitmap.image.complete"))
        << scriptErrors();
    const int drawn = std::atoi(evalScript("frames").c_str());
    ASSERT_TRUE(runUntil("frames >= " + std::to_string(drawn + 2))) << "frames with the bitmap loaded";
    EXPECT_EQ(scriptErrors(), "");
    EXPECT_EQ(evalScript("stage.canvas.getContext('2d') instanceof CanvasRenderingContext2D"), "true");
    EXPECT_EQ(evalScript("textWidth > 20 && textWidth < 80"), "true") << evalScript("textWidth");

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
    const webgltest::Picture p = expectProbes("scene", probes, std::size(probes), 2);
    ASSERT_GT(p.width, 0);
    auto at = [&](double x, double y) { return canvasPoint(p, 100, x, y); };
    int bright = 0;
    for (int y = 60; y < 80; y++)
        for (int x = 60; x < 110; x++) {
            const std::uint8_t* px = at(x + 0.5, y + 0.5);
            bright += px[0] > 200 && px[1] > 200 && px[2] > 200 ? 1 : 0;
        }
    EXPECT_GT(bright, 20) << "the text";
}

TEST_F(EaselJsPage, DrawsAGradientSkyAndItsShapesAsChromiumDoes) {
    ASSERT_NO_FATAL_FAILURE(startScene(kSkyScene));
    // Chromium's pixels (its canvas read back after stage.update()) at the
    // pixels' centres, 3 steps of tolerance: the ramp's texels against
    // Skia's exact stops.
    const Probe sky[] = {
        {"sky at the top", 150.5, 2.5, {29, 63, 111}},
        {"sky in the middle", 150.5, 50.5, {93, 157, 205}},
        {"sky at the bottom", 150.5, 97.5, {224, 214, 164}},
        {"box", 25.5, 25.5, {255, 0, 0}},
        {"sky right of the box", 45.5, 25.5, {60, 108, 156}},
        {"half-transparent ball over the sky", 70.5, 50.5, {46, 206, 102}},
        {"sky left of the ball", 5.5, 60.5, {108, 177, 223}},
        {"sky below the glow's place", 125.5, 75.5, {155, 191, 199}},
    };
    ASSERT_TRUE(runUntil("typeof frames === 'number' && frames >= 3")) << scriptErrors();
    expectProbes("sky", sky, std::size(sky), 3);
    // A ball of a round gradient: GL draws it over the sky.
    const int drawn = std::atoi(evalScript("stage.addChild(glow); frames").c_str());
    ASSERT_TRUE(runUntil("frames >= " + std::to_string(drawn + 2)));
    const Probe glow[] = {
        {"glow's centre", 125.5, 50.5, {255, 250, 245}},
        {"glow halfway out", 135.5, 50.5, {255, 181, 106}},
    };
    expectProbes("sky-glow", sky, std::size(sky), 3);
    expectProbes("sky-glow", glow, std::size(glow), 3);
    EXPECT_EQ(scriptErrors(), "");
}
