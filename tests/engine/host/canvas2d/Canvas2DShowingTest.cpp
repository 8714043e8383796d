// A 2D screen canvas is shown only when its picture changed, a frame drawn
// on the CPU goes from memory to the screen and to getImageData, and one
// drawn by GL from its texture: what GL draws over it later, what another canvas copies of it and what the
// screen shows again when asked all find the same picture.
#include <gtest/gtest.h>

#include <string>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// The page runs the steps it is given, one a frame; `done` counts them. Each
// frame drawn on the CPU starts from a clear of the whole canvas and covers
// it, which the CPU draws sooner than GL.
const char* kSteps = R"JS(
var canvas = document.getElementById('stage');
var W = Math.round(window.innerWidth * window.devicePixelRatio);
var H = Math.round(window.innerHeight * window.devicePixelRatio);
canvas.width = W;
canvas.height = H;
canvas.style.width = window.innerWidth + 'px';
canvas.style.height = window.innerHeight + 'px';
var ctx = canvas.getContext('2d');
var off = document.createElement('canvas');
off.width = W;
off.height = H;
var octx = off.getContext('2d');
var steps = [];
var done = 0;
var ticks = 0;
// In bands: a rectangle over the whole canvas would be a clear, which costs
// GL nothing.
function ground(c, colour) {
    c.clearRect(0, 0, W, H);
    c.fillStyle = colour;
    for (var y = 0; y < H; y += 8)
        c.fillRect(0, y, W, 8);
}
function loop() {
    ticks++;
    if (steps.length) {
        steps.shift()();
        done++;
    }
    requestAnimationFrame(loop);
}
requestAnimationFrame(loop);
)JS";

class Canvas2DShowing : public webgltest::WebGLPage {
protected:
    void startSteps() {
        // The canvas fills the screen pixel for pixel, as a game sizes it.
        server.put("/steps.js", kSteps, 200, "application/javascript");
        ASSERT_NO_FATAL_FAILURE(startPage(
            "<html><body><canvas id=\"stage\"></canvas><script src=\"steps.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("typeof ticks === 'number' && ticks > 2")) << scriptErrors();
        height_ = std::stoi(evalInEngine("H"));
        // The start-up logo fades over the game: until it is gone every
        // frame goes through GL.
        ASSERT_TRUE(pumpUntil([this] { return !context()->splash || !context()->splash->drawsOver(); }));
    }
    // Runs the steps (a script array of functions), each in a frame of its
    // own, and returns once the last one was shown.
    void run(const std::string& steps) {
        ASSERT_EQ(evalInEngine("steps = steps.concat(" + steps + "); 'ok'"), "ok");
        ASSERT_TRUE(runUntil("steps.length === 0")) << scriptErrors();
    }
    platform::EAGLLayer* layer() { return nimbo::NimboNativePlayer_ios::getInstance()->eaglView()->layer(); }
    const std::uint8_t* at(const webgltest::Picture& p, double x, double y) {
        return canvasPoint(p, height_, x, y);
    }
    int height_ = 0;
};

} // namespace

TEST_F(Canvas2DShowing, APictureIsShownWhenItChangesAndFromMemoryWhenDrawnOnTheCpu) {
    ASSERT_NO_FATAL_FAILURE(startSteps());
    const auto box = nimbo::ScreenMetrics::canvasBox();
    SCOPED_TRACE(testing::Message() << "canvas box " << box.x << "," << box.y << " " << box.width << "x"
                                    << box.height << " of " << nimbo::ScreenMetrics::getPixelWidth() << "x"
                                    << nimbo::ScreenMetrics::getPixelHeight());

    // A frame drawn on the CPU: blue with a red square.
    run("[function () { ground(ctx, '#00f'); ctx.fillStyle = '#f00'; ctx.fillRect(20, 20, 40, 40); }]");
    const std::uint64_t presents = layer()->presentCount(), fromMemory = layer()->pixelPresentCount();
    // The ground covers the canvas, and until both ways have been timed
    // (over more frames than this test draws) a frame whose drawing covers
    // a tenth of it goes to the CPU, whatever the machine's speed: it is the
    // event counted here.
    EXPECT_GT(fromMemory, 0u) << "a frame drawn on the CPU goes to the screen from memory";
    webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    EXPECT_TRUE(near(at(p, 40, 40), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(p, 100, 100), {0, 0, 255}, 0));
    EXPECT_EQ(evalInEngine("Array.prototype.join.call(ctx.getImageData(40, 40, 1, 1).data)"), "255,0,0,255");

    // Frames that draw nothing show nothing new.
    ASSERT_TRUE(runUntil("ticks > " + evalInEngine("ticks + 5")));
    EXPECT_EQ(layer()->presentCount(), presents) << "unchanged frames were presented again";

    // GL draws over the picture kept in memory (a disc needs GL): the
    // picture under it is there.
    const std::uint64_t fromTexture = layer()->texturePresentCount();
    run("[function () { ctx.fillStyle = '#0f0'; ctx.beginPath(); ctx.arc(110, 80, 20, 0, 7); ctx.fill(); }]");
    EXPECT_GT(layer()->presentCount(), presents);
    EXPECT_GT(layer()->texturePresentCount(), fromTexture) << "a frame drawn by GL is shown from its texture";
    p = presented();
    EXPECT_TRUE(near(at(p, 40, 40), {255, 0, 0}, 0)) << "the square from the frame drawn on the CPU";
    EXPECT_TRUE(near(at(p, 110, 80), {0, 255, 0}, 0)) << "the disc drawn by GL";
    EXPECT_TRUE(near(at(p, 10, 110), {0, 0, 255}, 0));

    // Another canvas drawn on the CPU, copied into the screen's, and pixels
    // put over a frame drawn on the CPU.
    run("[function () { ground(octx, '#ff0'); octx.fillStyle = '#f0f'; octx.fillRect(0, 0, 30, 30); },"
        " function () { ground(ctx, '#000'); ctx.drawImage(off, 0, 0); },"
        " function () { ground(ctx, '#0ff'); var d = ctx.createImageData(10, 10);"
        "   for (var i = 0; i < d.data.length; i += 4) { d.data[i] = 255; d.data[i + 3] = 255; }"
        "   ctx.putImageData(d, 100, 10); }]");
    p = presented();
    EXPECT_TRUE(near(at(p, 50, 50), {0, 255, 255}, 0));
    EXPECT_TRUE(near(at(p, 105, 15), {255, 0, 0}, 0)) << "the pixels put";
    run("[function () { ground(ctx, '#000'); ctx.drawImage(off, 0, 0); }]");
    p = presented();
    EXPECT_TRUE(near(at(p, 10, 10), {255, 0, 255}, 0)) << "the other canvas's square";
    EXPECT_TRUE(near(at(p, 80, 80), {255, 255, 0}, 0)) << "the other canvas's ground";
    EXPECT_EQ(evalInEngine("Array.prototype.join.call(octx.getImageData(10, 10, 1, 1).data)"),
              "255,0,255,255");

    // Asked to show its picture again (the windows over it changed), the
    // screen shows the same picture, from memory again.
    run("[function () { ground(ctx, '#0f0'); ctx.fillStyle = '#f00'; ctx.fillRect(0, 0, 30, 30); }]");
    const std::uint64_t before = layer()->presentCount(), beforeFromMemory = layer()->pixelPresentCount();
    nimbo::NimboNativePlayer_ios::getInstance()->enterEAGLContext();
    dynamic_cast<nimbo::GLContext*>(context()->glContext.get())->requestRedisplay();
    nimbo::NimboNativePlayer_ios::getInstance()->exitEAGLContext();
    frame();
    EXPECT_EQ(layer()->presentCount(), before + 1);
    EXPECT_EQ(layer()->pixelPresentCount(), beforeFromMemory + 1);
    p = presented();
    EXPECT_TRUE(near(at(p, 10, 10), {255, 0, 0}, 0));
    EXPECT_TRUE(near(at(p, 80, 80), {0, 255, 0}, 0));

    // A canvas nothing has drawn on reads transparent without GL; pixels
    // put on a fresh one, or a frame drawn on it, read back.
    EXPECT_EQ(evalInEngine("var f = document.createElement('canvas'); f.width = f.height = 4;"
                           "var fctx = f.getContext('2d');"
                           "Array.prototype.join.call(fctx.getImageData(1, 1, 1, 1).data)"),
              "0,0,0,0");
    EXPECT_EQ(
        evalInEngine(
            "var d = fctx.createImageData(1, 1); d.data[1] = 200; d.data[3] = 255;"
            "fctx.putImageData(d, 1, 1); Array.prototype.join.call(fctx.getImageData(1, 1, 1, 1).data)"),
        "0,200,0,255");
    EXPECT_EQ(evalInEngine("f.width = 4; Array.prototype.join.call(fctx.getImageData(1, 1, 1, 1).data)"),
              "0,0,0,0");
    EXPECT_EQ(evalInEngine("fctx.fillStyle = '#00f'; fctx.fillRect(0, 0, 2, 2);"
                           "Array.prototype.join.call(fctx.getImageData(1, 1, 1, 1).data)"),
              "0,0,255,255");
    EXPECT_EQ(scriptErrors(), "");
}
