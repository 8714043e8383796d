// A served page drawing on the screen canvas with the 2D API through the
// engine host: shapes, gradients, clips, images (3, 5 and 9 arguments),
// another canvas, image data and text reach the presented screen; the page
// sees the browser's classes; state set once survives every per-tick flush;
// bad input is refused without harm.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/QuadrantPicture.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// 120 x 80. Top row: red square (fill style set once, before the first
// frame), a red-to-blue gradient clipped to a circle, the picture at 1:1 and
// scaled 2x. Bottom row: the picture's white quadrant cropped and scaled to
// 20 x 20, an offscreen canvas (blue | yellow), image data put under a
// transform and alpha (must land unchanged), and white text.
const char* kScene = R"JS(
var canvas = document.getElementById('stage');
canvas.width = 120;
canvas.height = 80;
var ctx = canvas.getContext('2d');
var off = document.createElement('canvas');
off.width = 20;
off.height = 20;
var octx = off.getContext('2d');
octx.fillStyle = '#00f';
octx.fillRect(0, 0, 20, 20);
octx.fillStyle = 'rgb(255, 255, 0)';
octx.fillRect(10, 0, 10, 20);
var picture = new Image();
var loaded = false;
picture.onload = function () { loaded = true; };
picture.src = 'pic.png';
var green = ctx.createImageData(10, 10);
for (var i = 0; i < green.data.length; i += 4) { green.data[i + 1] = 255; green.data[i + 3] = 255; }
var gradient = ctx.createLinearGradient(20, 0, 40, 0);
gradient.addColorStop(1, '#0000ff');
gradient.addColorStop(0, 'red');
ctx.fillStyle = '#000';
ctx.fillRect(0, 0, 120, 80);
ctx.fillStyle = 'rgba(255, 0, 0, 1)';
ctx.font = 'bold 16px sans-serif';
ctx.textBaseline = 'top';
var frames = 0;
function draw() {
    ctx.fillRect(0, 0, 20, 20);
    ctx.save();
    ctx.beginPath();
    ctx.arc(30, 10, 10, 0, Math.PI * 2);
    ctx.clip();
    ctx.fillStyle = gradient;
    ctx.fillRect(20, 0, 20, 20);
    ctx.restore();
    if (loaded) {
        ctx.drawImage(picture, 40, 0);
        ctx.drawImage(picture, 80, 0, 40, 40);
        ctx.drawImage(picture, 10, 10, 10, 10, 0, 40, 20, 20);
    }
    ctx.drawImage(off, 20, 40);
    ctx.save();
    ctx.scale(3, 3);
    ctx.globalAlpha = 0.5;
    ctx.putImageData(green, 40, 40);
    ctx.restore();
    ctx.save();
    ctx.fillStyle = '#fff';
    ctx.fillText('Hi', 60, 60);
    ctx.restore();
    frames++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
)JS";

class Canvas2DPage : public webgltest::WebGLPage {
protected:
    void startScene() {
        server.put("/scene.js", kScene, 200, "application/javascript");
        server.put("/pic.png", canvas2dtest::quadrantPng(20, "canvas2d_pic"), 200, "image/png");
        ASSERT_NO_FATAL_FAILURE(startPage(
            "<html><body><canvas id=\"stage\"></canvas><script src=\"scene.js\"></script></body></html>"));
        ASSERT_TRUE(runUntil("typeof frames === 'number' && loaded && frames >= 3")) << scriptErrors();
    }
};

} // namespace

TEST_F(Canvas2DPage, DrawsTheSceneOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(startScene());
    EXPECT_EQ(scriptErrors(), "");
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string png = "/tmp/nimbo-canvas2d-page.png";
    if (savePng(p, png))
        std::printf("2D page frame saved to %s (%dx%d)\n", png.c_str(), p.width, p.height);
    // The drawing buffer shows the canvas texture at the canvas's own size
    // from the view's top-left corner, top row at the top.
    auto at = [&](double x, double y) { return canvasPoint(p, 80, x, y); };
    struct Probe {
        const char* what;
        double x, y;
        webgltest::Colour colour;
        int tolerance;
    };
    // Flat colours within 2 steps; gradient points within 12 (ramp texels
    // and the screen's linear scaling).
    const Probe probes[] = {
        {"red square, fill style from before the first frame", 10, 10, {255, 0, 0}, 2},
        {"gradient start inside the clip", 22.5, 10, {223, 0, 32}, 12},
        {"gradient end inside the clip", 37.5, 10, {32, 0, 223}, 12},
        {"outside the clip circle", 21, 1, {0, 0, 0}, 2},
        {"picture 1:1, red quadrant", 45, 5, {255, 0, 0}, 2},
        {"picture 1:1, white quadrant", 55, 15, {255, 255, 255}, 2},
        {"picture 2x, green quadrant", 110, 10, {0, 255, 0}, 2},
        {"picture 2x, blue quadrant", 90, 30, {0, 0, 255}, 2},
        {"cropped white quadrant scaled", 10, 50, {255, 255, 255}, 2},
        {"offscreen canvas, blue half", 25, 50, {0, 0, 255}, 2},
        {"offscreen canvas, yellow half", 35, 50, {255, 255, 0}, 2},
        {"image data, untouched by transform and alpha", 45, 45, {0, 255, 0}, 2},
        {"right of the image data", 52, 45, {0, 0, 0}, 2},
    };
    for (const Probe& probe : probes)
        EXPECT_TRUE(near(at(probe.x, probe.y), probe.colour, probe.tolerance)) << probe.what;
    // Text: some bright pixels where "Hi" stands, none far right of it.
    int bright = 0;
    for (int y = 60; y < 78; y++)
        for (int x = 60; x < 90; x++)
            bright += at(x + 0.5, y + 0.5)[0] > 128 ? 1 : 0;
    EXPECT_GT(bright, 15) << "the text";
    EXPECT_TRUE(near(at(110, 70), {0, 0, 0}, 2));
}

TEST_F(Canvas2DPage, ThePageSeesTheBrowserClasses) {
    ASSERT_NO_FATAL_FAILURE(startScene());
    struct Case {
        const char* script;
        const char* want;
    };
    const Case cases[] = {
        {"ctx instanceof CanvasRenderingContext2D", "true"},
        {"gradient instanceof CanvasGradient", "true"},
        {"ctx.getImageData(0, 0, 2, 2) instanceof ImageData", "true"},
        {"ctx.canvas === canvas", "true"},
        {"nimbo_native.getContext(document.createElement('canvas'), 0) instanceof CanvasRenderingContext2D",
         "true"},
        {"try { new CanvasRenderingContext2D(); 'made' } catch (e) { e.name }", "TypeError"},
        {"try { new CanvasGradient(); 'made' } catch (e) { e.name }", "TypeError"},
        {"var f = document.createElement('canvas').getContext('2d');"
         "[f.fillStyle, f.strokeStyle, f.font, f.globalAlpha, f.globalCompositeOperation, f.lineCap,"
         " f.lineWidth, f.textAlign, f.textBaseline, f.imageSmoothingEnabled].join()",
         "#000000,#000000,10px sans-serif,1,source-over,butt,1,start,alphabetic,true"},
        // Values a browser refuses keep the previous one.
        {"f.lineWidth = -2; f.globalAlpha = 3; f.lineCap = 'bogus'; f.textBaseline = 'bogus';"
         "[f.lineWidth, f.globalAlpha, f.lineCap, f.textBaseline].join()",
         "1,1,butt,alphabetic"},
        {"f.textBaseline = 'top'; f.nativeSetTextBaseline('Middle')", "1"},
        {"f.save(); f.fillStyle = 'red'; f.font = '12px serif'; f.restore(); f.fillStyle + '|' + f.font",
         "#000000|10px sans-serif"},
        // Each context keeps its own settings, and none of them shows as a
        // property of the context. An odd line dash is repeated, as in
        // Chromium.
        {"var h = document.createElement('canvas').getContext('2d'); h.fillStyle = 'blue'; "
         "h.setLineDash([3]);"
         "h.save(); h.beginPath(); h.moveTo(1, 1); f.fillStyle = 'lime';"
         "[f.fillStyle, h.fillStyle, f.getLineDash().length, h.getLineDash().join(),"
         " Object.getOwnPropertyNames(h).filter(function (n) { return n.charAt(0) === '_'; }).length].join()",
         "#00ff00,#0000ff,0,3,3,0"},
        {"Array.prototype.join.call(ctx.getImageData(5, 5, 1, 1).data)", "255,0,0,255"},
        {"Array.prototype.join.call(ctx.getImageData(6, 6, -2, -2).data)",
         "255,0,0,255,255,0,0,255,255,0,0,255,255,0,0,255"},
        {"Array.prototype.join.call(ctx.getImageData(118, 78, 3, 1).data)", "0,0,0,255,0,0,0,255,0,0,0,0"},
        {"var plain = [9, 9, 9, 9]; ctx.nativeGetImageData(5, 5, 1, 1, plain); plain.join()", "255,0,0,255"},
        {"try { ctx.getImageData(0, 0, 0, 4); 'read' } catch (e) { e.name }", "RangeError"},
        {"ctx.measureText('Hi').width > 5", "true"},
        // The native functions as the engine's canvas library calls them.
        {"try { new nimbo_native.CanvasRenderingContext2D(); 'made' } catch (e) { String(e) }",
         "TypeError: function is not a constructor"},
        {"var g = document.createElement('canvas'); g.width = 2; g.height = 2; var gc = g.getContext('2d');"
         "gc.nativeSetFillStyle(4278190335); gc.fillRect(0, 0, 2, 2); "
         "gc.nativeDrawImage(picture.nativeImage, 0, 0, 1);"
         "Array.prototype.join.call(gc.getImageData(0, 0, 1, 1).data)",
         "255,0,0,255"},
        {"canvas.toDataURL().indexOf('data:image/png;base64,')", "0"},
        {"canvas.toTempFilePathSync({ x: 0, y: 0, width: 20, height: 20 }).length > 0", "true"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(evalInEngine(c.script), c.want) << c.script;
}

TEST_F(Canvas2DPage, BadInputIsRefusedWithoutHarm) {
    ASSERT_NO_FATAL_FAILURE(startScene());
    gfxtest::LogCapture log;
    // A canvas element is no image: the native side sees none.
    EXPECT_EQ(evalInEngine("ctx.nativeDrawImage(canvas, 0, 0); ctx.nativeDrawImage({}, 0, 0); 'done'"),
              "done");
    EXPECT_TRUE(log.contains("nativeDrawImage: image is null"));
    // An image is no canvas: nothing is drawn.
    EXPECT_EQ(evalInEngine("ctx.nativeDrawCanvas(picture.nativeImage, 0, 0); 'done'"), "done");
    // Sizes that overflow or buffers that are too short.
    EXPECT_EQ(evalInEngine("var small = new Uint8Array(4);"
                           "ctx.nativeGetImageData(0, 0, 100000, 100000, small);"
                           "ctx.nativeGetImageData(-5, -5, 2, 2, small);"
                           "ctx.nativePutImageData(small, 100000, 100000, 0, 0, 0, 0, 100000, 100000);"
                           "Array.prototype.join.call(small)"),
              "0,0,0,0");
    EXPECT_TRUE(log.contains("getImageData"));
    // A picture that is no picture.
    EXPECT_EQ(evalInEngine("var broken = new Image(); broken.src = 'data:image/png;base64,AAAA';"
                           "ctx.drawImage(broken, 0, 0); ctx.drawImage(broken, 0, 0, 10, 10); 'done'"),
              "done");
    // Text that is too long to draw, or not text at all.
    EXPECT_EQ(evalInEngine(
                  "ctx.fillText('\\ud800x\\udfff', 0, 10); ctx.fillText(new Array(1 << 20).join('x'), 0, 10);"
                  "ctx.strokeText(null, 0, 10); ctx.measureText('\\udc00').width >= 0"),
              "true");
    const int before = std::atoi(evalScript("frames").c_str());
    ASSERT_TRUE(runUntil("frames >= " + std::to_string(before + 2))) << "the page keeps drawing";
    EXPECT_EQ(scriptErrors(), "");
}
