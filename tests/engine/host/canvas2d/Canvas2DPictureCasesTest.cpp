// Pictures of a page's 2D canvas where the engine drew other pictures than
// browsers: images drawn into a canvas took the picture their Image showed
// when the canvas was flushed rather than at the call, and setting a canvas's
// width or height neither cleared it nor gave its context its default state
// back. The expected pixels are headless Chromium's on the same calls; every
// case is exact (solid colours on whole pixels).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"
#include "engine/runtime/base/Base64.h"

namespace {

// After the shared helpers (`make()`, `px`, `pxs`): `settings(ctx)` lists
// the context's settings as the page reads them; `scribble(ctx)` changes
// every one of them and the transform.
// `atlas(sources)` loads the sources in turn into one Image and draws each,
// when it has loaded, into its 16-pixel slot of a script canvas; `atlasDone`
// turns true after the last.
const char* kHelpers = R"JS(
var settingNames = ['fillStyle', 'strokeStyle', 'globalAlpha', 'globalCompositeOperation', 'lineWidth', 'lineCap',
    'font', 'textAlign', 'textBaseline', 'imageSmoothingEnabled'];
function settings(c) {
    return settingNames.map(function (n) { return n + '=' + c[n]; }).concat(['dash=' + c.getLineDash().length]).join(' ');
}
function scribble(c) {
    c.fillStyle = '#f00'; c.strokeStyle = '#0f0'; c.globalAlpha = 0.5; c.globalCompositeOperation = 'xor';
    c.lineWidth = 7; c.lineCap = 'round'; c.font = 'bold 20px serif'; c.textAlign = 'center';
    c.textBaseline = 'top'; c.imageSmoothingEnabled = false; c.setLineDash([4, 2]); c.translate(50, 40);
    c.scale(2, 2);
}
var atlasDone = false, atlasContext = null;
function atlas(sources) {
    atlasDone = false;
    var canvas = document.createElement('canvas');
    canvas.width = 16 * sources.length;
    canvas.height = 16;
    var a = canvas.getContext('2d'), img = new Image(), i = 0;
    atlasContext = a;
    img.onload = function () {
        a.drawImage(img, i * 16, 0);
        if (++i < sources.length) img.src = sources[i];
        else atlasDone = true;
    };
    img.src = sources[0];
}
function slots(count) {
    var out = [];
    for (var k = 0; k < count; k++) out.push(px(atlasContext, k * 16 + 8, 8));
    return out.join(';');
}
var ready = true;
)JS";

struct Slot {
    std::uint8_t r, g, b;
};
const Slot kSlots[] = {{255, 0, 0},   {0, 255, 0},   {0, 0, 255},     {255, 255, 0},
                       {0, 255, 255}, {255, 0, 255}, {255, 255, 255}, {128, 64, 32}};
constexpr int kSlotCount = sizeof(kSlots) / sizeof(kSlots[0]);

std::string solidPng(const Slot& s) {
    std::vector<std::uint8_t> px(16 * 16 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = s.r;
        px[i + 1] = s.g;
        px[i + 2] = s.b;
        px[i + 3] = 255;
    }
    std::size_t length = 0;
    std::uint8_t* png = nimbo::ImageCodec::encodePNG(false, px.data(), 16, 16, &length, 4);
    std::string bytes(reinterpret_cast<const char*>(png), length);
    std::free(png);
    return bytes;
}

struct PixelCase {
    const char* what;
    const char* script; // answers "r,g,b,a" (several joined by ';'), or a text
    const char* want;
};

class Canvas2DPictureCases : public canvas2dtest::ScriptCanvasPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptCanvasPage::SetUp());
        for (int i = 0; i < kSlotCount; i++)
            server.put("/c" + std::to_string(i) + ".png", solidPng(kSlots[i]), 200, "image/png");
        ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    }
    void check(const PixelCase& c) { EXPECT_EQ(evalInEngine(c.script), c.want) << c.what; }
    // Ticks until the page has drawn `n` more animation frames.
    bool runFrames(int n) {
        evalInEngine("var framesLeft = " + std::to_string(n) +
                     "; requestAnimationFrame(function count() { if (--framesLeft > 0) "
                     "requestAnimationFrame(count); });");
        return runUntil("framesLeft <= 0");
    }
};

} // namespace

// Every slot keeps the picture its Image showed when it was drawn, whether
// the pictures are files (fetched before the native load starts) or data
// URLs (loaded into the same native image in turn).
TEST_F(Canvas2DPictureCases, EachAtlasSlotKeepsThePictureDrawnIntoIt) {
    std::string want, files = "[", dataUrls = "[";
    for (int i = 0; i < kSlotCount; i++) {
        const Slot& s = kSlots[i];
        want += (i ? ";" : "") + std::to_string(s.r) + "," + std::to_string(s.g) + "," + std::to_string(s.b) +
                ",255";
        files += (i ? ",'c" : "'c") + std::to_string(i) + ".png'";
        dataUrls +=
            std::string(i ? "," : "") + "'data:image/png;base64," + nimbo::Base64::encode(solidPng(s)) + "'";
    }
    files += "]";
    dataUrls += "]";
    for (const auto& [what, sources] : {std::pair{"files", files}, std::pair{"data URLs", dataUrls}}) {
        evalInEngine("atlas(" + sources + ")");
        ASSERT_TRUE(runUntil("atlasDone")) << what << "\n" << scriptErrors();
        EXPECT_EQ(evalInEngine("slots(" + std::to_string(kSlotCount) + ")"), want) << what;
    }
    // Drawn while its next picture loads, an Image draws nothing.
    evalInEngine("var pending = make(), pendingDone = false, pimg = new Image();"
                 "pimg.onload = function () {"
                 "  pimg.onload = function () { pending.drawImage(pimg, 32, 0); pendingDone = true; };"
                 "  pending.drawImage(pimg, 0, 0); pimg.src = 'c1.png'; pending.drawImage(pimg, 16, 0); };"
                 "pimg.src = 'c0.png';");
    ASSERT_TRUE(runUntil("pendingDone")) << scriptErrors();
    EXPECT_EQ(evalInEngine("pxs(pending, [[8, 8], [24, 8], [40, 8]])"), "255,0,0,255;0,0,0,0;0,255,0,255");
    EXPECT_EQ(scriptErrors(), "");
}

TEST_F(Canvas2DPictureCases, SettingTheSizeClearsTheCanvasAndItsState) {
    const PixelCase cases[] = {
        {"width set to itself clears a read picture",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 300, 200); var a = px(c, 5, 5);"
         "c.canvas.width = c.canvas.width; a + ';' + px(c, 5, 5)",
         "255,0,0,255;0,0,0,0"},
        {"height set to itself clears what is recorded and not read",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 300, 200); c.canvas.height = 200;"
         "pxs(c, [[5, 5], [299, 199]])",
         "0,0,0,0;0,0,0,0"},
        {"setAttribute of the width clears",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 300, 200); c.canvas.setAttribute('width', "
         "'300'); px(c, 5, 5)",
         "0,0,0,0"},
        {"the settings read back as a new context's",
         "var c = make(); scribble(c); c.save(); c.canvas.width = 300;"
         "settings(c) === settings(make()) ? 'as new' : settings(c)",
         "as new"},
        {"textAlign reads start, new and after the reset",
         "var c = make(); var before = c.textAlign; c.textAlign = 'center'; c.canvas.width = 300;"
         "before + ',' + c.textAlign",
         "start,start"},
        {"the default start puts right-to-left text left of its point, also after the reset",
         "var c = make(); c.textAlign = 'left'; c.canvas.width = 300; c.direction = 'rtl';"
         "c.font = '20px sans-serif'; c.fillText('HHHH', 150, 100);"
         "var d = c.getImageData(0, 70, 300, 40).data, left = false, right = false;"
         "for (var i = 3; i < d.length; i += 4) if (d[i] > 127) {"
         " var x = (i >> 2) % 300; if (x < 148) left = true; if (x > 152) right = true; }"
         "'ink left ' + left + ', right ' + right",
         "ink left true, right false"},
        {"the next fillRect is untransformed, opaque black",
         "var c = make(); scribble(c); c.fillRect(0, 0, 20, 20); c.canvas.width = 300; c.fillRect(0, 0, 10, "
         "10);"
         "pxs(c, [[5, 5], [55, 45], [95, 75]])",
         "0,0,0,255;0,0,0,0;0,0,0,0"},
        {"a restore after the reset has nothing to give back",
         "var c = make(); c.fillStyle = '#f00'; c.translate(100, 0); c.save(); c.fillStyle = '#00f';"
         "c.canvas.width = 300; c.restore(); c.fillRect(0, 0, 10, 10); pxs(c, [[5, 5], [105, 5]])",
         "0,0,0,255;0,0,0,0"},
        {"a clip made without save is gone",
         "var c = make(); c.beginPath(); c.rect(0, 0, 10, 10); c.clip(); c.canvas.width = 300;"
         "c.fillStyle = '#00f'; c.fillRect(0, 0, 300, 200); pxs(c, [[5, 5], [100, 100]])",
         "0,0,255,255;0,0,255,255"},
        {"a clip after save, read in between, is gone",
         "var c = make(); c.save(); c.beginPath(); c.rect(0, 0, 10, 10); c.clip(); c.fillRect(0, 0, 300, "
         "200);"
         "var a = px(c, 5, 5); c.canvas.width = 300; c.fillStyle = '#00f'; c.fillRect(0, 0, 300, 200);"
         "a + ';' + pxs(c, [[5, 5], [100, 100]])",
         "0,0,0,255;0,0,255,255;0,0,255,255"},
        {"the path is gone",
         "var c = make(); c.beginPath(); c.rect(0, 0, 50, 50); c.canvas.width = 300; c.fill();"
         "c.lineTo(100, 100); c.stroke(); pxs(c, [[25, 25], [0, 0]])",
         "0,0,0,0;0,0,0,0"},
        {"drawing before a size change is dropped, not stretched",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 150, 100); c.canvas.width = 600;"
         "c.canvas.height = 400; var a = pxs(c, [[10, 10], [200, 150], [299, 199]]); c.fillRect(500, 300, "
         "10, "
         "10); a + ';' + pxs(c, [[505, 305], [400, 100]]) + ';' + c.canvas.width + 'x' + c.canvas.height",
         "0,0,0,0;0,0,0,0;0,0,0,0;0,0,0,255;0,0,0,0;600x400"},
        {"drawing read before a size change is gone too",
         "var c = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 300, 200); px(c, 1, 1); c.canvas.width = "
         "100;"
         "pxs(c, [[10, 10], [99, 199]])",
         "0,0,0,0;0,0,0,0"},
        {"a canvas drawn into another keeps that picture; drawn after its reset, it is clear",
         "var c = make(), d = make(), e = make(); c.fillStyle = '#f00'; c.fillRect(0, 0, 300, 200);"
         "d.drawImage(c.canvas, 0, 0); c.canvas.width = 300; d.drawImage(c.canvas, 0, 0); "
         "e.drawImage(c.canvas, "
         "0, 0); pxs(d, [[10, 10], [200, 10]]) + ';' + px(e, 10, 10) + ';' + px(c, 10, 10)",
         "255,0,0,255;255,0,0,255;0,0,0,0;0,0,0,0"},
    };
    for (const PixelCase& c : cases)
        check(c);
    EXPECT_EQ(scriptErrors(), "");
}

// The screen canvas: drawn red with a transform, alpha and clip in one frame;
// in the next, drawn green, then its width set to itself, then two blue
// rectangles (one after a restore that has nothing to give back). Only the
// blue ones remain, in what the page reads and in what the screen shows.
TEST_F(Canvas2DPictureCases, TheScreenCanvasSizeSetInALaterFrame) {
    evalInEngine(
        "var stage = document.getElementById('stage'), s = stage.getContext('2d');"
        "s.fillStyle = '#f00'; s.fillRect(0, 0, 300, 200); s.translate(100, 50); s.globalAlpha = 0.5;"
        "s.save(); s.beginPath(); s.rect(0, 0, 50, 50); s.clip();");
    ASSERT_TRUE(runFrames(1));
    evalInEngine(
        "s.fillStyle = '#0f0'; s.fillRect(0, 0, 300, 200); stage.width = stage.width;"
        "s.fillStyle = '#00f'; s.fillRect(20, 20, 60, 40); s.restore(); s.fillRect(200, 120, 60, 40);");
    ASSERT_TRUE(runFrames(1));
    EXPECT_EQ(evalInEngine("pxs(s, [[50, 40], [10, 10], [230, 140], [125, 75]])"),
              "0,0,255,255;0,0,0,0;0,0,255,255;0,0,0,0");
    ASSERT_TRUE(runFrames(1));
    const webgltest::Picture screen = presented();
    ASSERT_GT(screen.width, 0);
    const std::string shot = "/tmp/nimbo-canvas2d-size-set.png";
    if (savePng(screen, shot))
        std::printf("screen saved to %s (%dx%d)\n", shot.c_str(), screen.width, screen.height);
    // Where the canvas is transparent the screen shows black.
    const struct {
        double x, y;
        webgltest::Colour colour;
    } points[] = {{50, 40, {0, 0, 255}},
                  {230, 140, {0, 0, 255}},
                  {10, 10, {0, 0, 0}},
                  {125, 75, {0, 0, 0}},
                  {290, 190, {0, 0, 0}}};
    for (const auto& p : points)
        EXPECT_TRUE(near(canvasPoint(screen, 200, p.x, p.y), p.colour, 2))
            << "screen at (" << p.x << ", " << p.y << ")";
    EXPECT_EQ(scriptErrors(), "");
}

// A canvas made by script, drawn every frame and never read, ends its frame
// with every tick: what it records stays one tick's drawing. Read at last, it
// shows every frame's drawing.
TEST_F(Canvas2DPictureCases, AScriptCanvasNothingReadsEndsItsFrameEveryTick) {
    evalInEngine("var off = make(), drawn = 0; (function draw() {"
                 "  off.fillStyle = 'rgb(' + (drawn * 8) + ', 0, 255)'; off.fillRect(drawn * 10, 0, 10, 10);"
                 "  if (++drawn < 30) requestAnimationFrame(draw); })();");
    EXPECT_EQ(nimbo::CanvasRenderingContext2D::openFrameCount(), 1u) << "drawn, not ticked yet";
    for (int ticks = 0; ticks < 200 && evalInEngine("drawn") != "30"; ticks++) {
        frame();
        EXPECT_EQ(nimbo::CanvasRenderingContext2D::openFrameCount(), 0u) << "after tick " << ticks;
    }
    ASSERT_EQ(evalInEngine("drawn"), "30");
    EXPECT_EQ(evalInEngine("pxs(off, [[5, 5], [105, 5], [295, 5], [295, 15]])"),
              "0,0,255,255;80,0,255,255;232,0,255,255;0,0,0,0");
    EXPECT_EQ(scriptErrors(), "");
}
