// Frames of a 512 x 512 2D canvas drawn from script on a headless shared 2D
// context (Mesa llvmpipe through EGL), each ending in the per-tick flush and
// glFinish:
//   * BM_FillText_Script: 2,000 fillText calls over 200 distinct strings (the
//     text layer's caches at work);
//   * BM_FillText_PangoCairo: the same 2,000 strings at the same size drawn
//     by Pango on a Cairo image surface (the baseline for text);
//   * BM_DrawImage_Script: 1,000 drawImage calls of a 32 x 32 picture at
//     changing places;
//   * BM_FillRect_Script/0 and /1: 2,000 fillRect calls of 2,000 colours or
//     of one colour, with BM_FillRect_Cairo/0 and /1 drawing the same
//     rectangles on a Cairo image surface (the baseline for rectangles);
//   * BM_FillText500_Script: 500 fillText calls of 500 distinct strings;
//   * BM_Paths_Script: 200 stroked arcs and paths;
//   * BM_AtlasSprites_Script, BM_ResetRects_Script, BM_ClearRects_Script:
//     frames of an 800 x 600 canvas that end in a one-pixel getImageData, as
//     the page's do: a ground of 7 rectangles and 500 sprites of 32 x 32 from
//     a 256 x 256 atlas (9-argument drawImage, one in four off the pixel
//     grid, one in eight at global alpha 0.5); and 200 rectangles off the
//     grid, one in three translucent, after a reset of the canvas at its own
//     size (what `canvas.width = canvas.width` does) or after a clearRect of
//     it all; bench/compare-chromium.py draws the same frames in Chromium;
//   * BM_ChangingText_Script: the 800 x 600 canvas cleared, then 200
//     fillText('Score ' + n) at 16 px with numbers new each frame, ended by
//     the flush and glFinish as a tick ends it (no read-back): real time and
//     the whole process's CPU time (llvmpipe's threads included);
//   * BM_FillRate_Rects and BM_FillRate_Image: 40 canvas-sized translucent
//     rectangles or stretched pictures a frame, counted in pixels: the
//     rasteriser's blended fill rate (run with LP_NUM_THREADS=1 for one
//     thread's), against which the workloads' pixels give their floor.
// Compare each script figure with its Cairo or Pango baseline of the same
// run; examples/canvas2d-workloads draws frames of these kinds in a browser
// and in nimbo-run (at 800 x 600, with strings that change every frame).
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/canvas2d/LoadedImage.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/Canvas2DBinding.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

constexpr int kSize = 512;
constexpr int kTexts = 2000;
constexpr int kDistinct = 200;
constexpr int kImages = 1000;
constexpr int kRects = 2000;

const char* kScript = R"JS(
var texts = [];
for (var i = 0; i < 200; i++) texts.push('Score ' + (i * 37) + ' lv' + (i % 9));
function frameText(ctx) {
    ctx.nativeSetFillStyle(0xffffffff);
    ctx.nativeSetFontInfo(16, false, false);
    for (var i = 0; i < 2000; i++) ctx.fillText(texts[i % 200], (i * 7) % 440, 16 + (i * 13) % 490);
}
function frameRects(ctx, varied) {
    ctx.nativeSetFillStyle(0x3080c0ff);
    for (var i = 0; i < 2000; i++) {
        if (varied) ctx.nativeSetFillStyle(((i * 2654435761) << 8 | 0xff) >>> 0);
        ctx.fillRect((i * 7) % 480, (i * 13) % 480, 24, 24);
    }
}
var texts500 = [];
for (var i = 0; i < 500; i++) texts500.push('Item ' + (i * 131) + ' x' + (i % 17));
function frameText500(ctx) {
    ctx.nativeSetFillStyle(0xffffffff);
    ctx.nativeSetFontInfo(16, false, false);
    for (var i = 0; i < 500; i++) ctx.fillText(texts500[i], (i * 7) % 440, 16 + (i * 13) % 490);
}
function framePaths(ctx) {
    ctx.nativeSetLineWidth(3);
    for (var i = 0; i < 200; i++) {
        ctx.nativeSetStrokeStyle((0xff000000 | (i * 40503 * 977)) >>> 0);
        ctx.beginPath();
        if (i % 2) {
            ctx.nativeArc((i * 37) % 480 + 16, (i * 53) % 480 + 16, 12 + i % 10, 0, 5, false);
        } else {
            ctx.moveTo((i * 37) % 480, (i * 53) % 480);
            ctx.lineTo((i * 37) % 480 + 30, (i * 53) % 480 + 10);
            ctx.quadraticCurveTo((i * 37) % 480 + 10, (i * 53) % 480 + 40, (i * 37) % 480, (i * 53) % 480 + 30);
        }
        ctx.stroke();
    }
}
function fillRects(ctx) {
    ctx.nativeSetFillStyle(0x3080c080);
    for (var i = 0; i < 40; i++) ctx.fillRect(0, 0, 512, 512);
}
function fillImages(ctx, image) {
    for (var i = 0; i < 40; i++) ctx.nativeDrawImage(image, 0, 0, 512, 512);
}
function frameImages(ctx, image) {
    for (var i = 0; i < 1000; i++) ctx.nativeDrawImage(image, (i * 11) % 480, (i * 17) % 480);
}
var frameNo = 0;
function frameAtlas(ctx, atlas) {
    var ground = [0x6ab0e0ff, 0x80c0e8ff, 0x98d0f0ff, 0x4a8a3aff, 0x3c7a30ff, 0x6a5030ff, 0x58402aff];
    for (var i = 0; i < 7; i++) {
        ctx.nativeSetFillStyle(ground[i]);
        ctx.fillRect(0, i * 86, 800, i === 6 ? 600 - i * 86 : 86);
    }
    for (var i = 0; i < 500; i++) {
        var f = (i * 5 + (frameNo >> 2)) & 63;
        var x = (i * 37 + frameNo * 3) % 768, y = (i * 53 + frameNo * 2) % 568;
        if (i % 4 === 1) { x += 0.25 + (i % 3) * 0.25; y += 0.5; }
        if (i % 8 === 5) ctx.nativeSetGlobalAlpha(0.5);
        ctx.nativeDrawImage(atlas, (f & 7) * 32, (f >> 3) * 32, 32, 32, x, y, 32, 32);
        if (i % 8 === 5) ctx.nativeSetGlobalAlpha(1);
    }
    frameNo++;
}
var scoreFrame = 0;
function frameScores(ctx) {
    ctx.nativeSetFillStyle(0x204080ff);
    ctx.nativeSetFontInfo(16, false, false);
    for (var i = 0; i < 200; i++)
        ctx.fillText('Score ' + ((scoreFrame * 7919 + i * 131) % 100000), (i * 37) % 700, 20 + (i * 53) % 570);
    scoreFrame++;
}
var seed = 12345;
function random() {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return seed / 4294967296;
}
var smallRects = [];
for (var i = 0; i < 200; i++) {
    var c = ((i * 2654435761) << 8) >>> 0;
    smallRects.push({ x: Math.floor(random() * 759) + 0.1 + 0.8 * random(),
                      y: Math.floor(random() * 559) + 0.1 + 0.8 * random(),
                      w: 8 + Math.floor(random() * 33), h: 8 + Math.floor(random() * 33),
                      colour: (c | (i % 3 === 0 ? 0x80 : 0xff)) >>> 0 });
}
function frameSmallRects(ctx) {
    for (var i = 0; i < 200; i++) {
        var r = smallRects[i];
        ctx.nativeSetFillStyle(r.colour);
        ctx.fillRect(r.x + (frameNo % 7), r.y + (frameNo % 5), r.w, r.h);
    }
    frameNo++;
}
)JS";

std::string distinctText(int i) {
    return "Score " + std::to_string(i * 37) + " lv" + std::to_string(i % 9);
}

// A picture of `w` x `h` as a loaded image: opaque texels of changing
// colours, or (`rims`) 32 x 32 discs whose rims run through every alpha.
Image* makeImage(int w, int h, bool rims) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i++)
        px[i] = static_cast<std::uint8_t>(i * 7 + 3);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const float dx = x % 32 - 15.5f, dy = y % 32 - 15.5f;
            const float a = rims ? std::clamp(14.5f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f) : 1.0f;
            px[(static_cast<std::size_t>(y) * w + x) * 4 + 3] = static_cast<std::uint8_t>(a * 255);
        }
    return benchsupport::loadedImage(px, w, h);
}

struct Scene {
    std::unique_ptr<NativeContext> runtime;
    std::unique_ptr<GLContextIOS> screen;
    Shared2dContext* shared = nullptr;
    CanvasRenderingContext2D* ctx = nullptr;
    // An 800 x 600 canvas, the size of the page's.
    CanvasRenderingContext2D* wide = nullptr;
    Image* image = nullptr;
    Image* atlas = nullptr;
    JSGlobalContextRef js = nullptr;
    JSValueRef ctxValue = nullptr, imageValue = nullptr, wideValue = nullptr, atlasValue = nullptr;
    bool ok = false;

    Scene() {
        Logger::setMinLevel(LOG_ERROR);
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::setViewGeometry(16, 16, 1);
        runtime = std::make_unique<NativeContext>();
        screen = GLContextIOS::create();
        if (!screen)
            return;
        shared =
            new Shared2dContext(std::make_unique<GLContext>(screen.get(), GLContext::kShared2dAttributes));
        ctx = new CanvasRenderingContext2D(nullptr, shared);
        ctx->resize(kSize, kSize);
        ctx->setFontPath("DejaVu Sans");
        wide = new CanvasRenderingContext2D(nullptr, shared);
        wide->resize(800, 600);
        wide->setFontPath("sans-serif");

        image = makeImage(32, 32, false);
        atlas = makeImage(256, 256, true);
        if (!image || !atlas)
            return;

        js = JSGlobalContextCreate(nullptr);
        JSObjectRef global = JSContextGetGlobalObject(js);
        installCanvas2DClasses(js, global);
        ctxValue = ScriptObject::getJSObject(js, ctx);
        imageValue = JSUtil::wrapNew(js, ImageClass::cls, image);
        wideValue = ScriptObject::getJSObject(js, wide);
        atlasValue = JSUtil::wrapNew(js, ImageClass::cls, atlas);
        JSStringRef source = JSStringCreateWithUTF8CString(kScript);
        JSValueRef exception = nullptr;
        JSEvaluateScript(js, source, nullptr, nullptr, 1, &exception);
        JSStringRelease(source);
        ok = !exception && ctxValue && imageValue && wideValue && atlasValue;
    }

    void call(const char* name, std::vector<JSValueRef> args) {
        JSStringRef n = JSStringCreateWithUTF8CString(name);
        JSObjectRef f =
            JSValueToObject(js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), n, nullptr), nullptr);
        JSStringRelease(n);
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(js, f, nullptr, args.size(), args.data(), &exception);
        if (exception)
            std::abort();
    }
    void endFrame() {
        ctx->flush();
        glFinish();
    }
};

Scene& scene() {
    static Scene* s = new Scene(); // GL and script live for the process
    return *s;
}

// Frames of one script function: the canvas cleared, the function called
// with the context (and `extra` when given), the frame flushed and finished.
void scriptFrames(benchmark::State& state, const char* function, int items, JSValueRef extra = nullptr) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    std::vector<JSValueRef> args{s.ctxValue};
    if (extra)
        args.push_back(extra);
    for (auto _ : state) {
        s.ctx->clearRect(0, 0, kSize, kSize);
        s.call(function, args);
        s.endFrame();
    }
    state.SetItemsProcessed(state.iterations() * items);
}

// Frames of the 800 x 600 canvas as the page draws them: `clear` clears it
// (or resets it), then the script function draws, and a one-pixel
// getImageData ends the frame.
template <typename Clear>
void wideFrames(benchmark::State& state, const char* function, Clear clear, JSValueRef extra = nullptr) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    std::vector<JSValueRef> args{s.wideValue};
    if (extra)
        args.push_back(extra);
    std::uint8_t pixel[4];
    for (auto _ : state) {
        clear(*s.wide);
        s.call(function, args);
        s.wide->getImageData(0, 0, 1, 1, pixel, sizeof pixel);
    }
}

void BM_AtlasSprites_Script(benchmark::State& state) {
    wideFrames(
        state, "frameAtlas", [](CanvasRenderingContext2D& c) { c.clearRect(0, 0, 800, 600); },
        scene().atlasValue);
}
BENCHMARK(BM_AtlasSprites_Script)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResetRects_Script(benchmark::State& state) {
    wideFrames(state, "frameSmallRects", [](CanvasRenderingContext2D& c) { c.reset(); });
}
BENCHMARK(BM_ResetRects_Script)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClearRects_Script(benchmark::State& state) {
    wideFrames(state, "frameSmallRects", [](CanvasRenderingContext2D& c) { c.clearRect(0, 0, 800, 600); });
}
BENCHMARK(BM_ClearRects_Script)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ChangingText_Script(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    std::vector<JSValueRef> args{s.wideValue};
    for (auto _ : state) {
        s.wide->clearRect(0, 0, 800, 600);
        s.call("frameScores", args);
        s.wide->flush();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * 200);
}
BENCHMARK(BM_ChangingText_Script)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_FillText_Script(benchmark::State& state) {
    scriptFrames(state, "frameText", kTexts);
}
BENCHMARK(BM_FillText_Script)->Unit(benchmark::kMillisecond);

void BM_FillText_PangoCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("DejaVu Sans");
    pango_font_description_set_absolute_size(font, 16 * PANGO_SCALE);
    pango_layout_set_font_description(layout, font);
    std::vector<std::string> texts;
    for (int i = 0; i < kDistinct; i++)
        texts.push_back(distinctText(i));
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        for (int i = 0; i < kTexts; i++) {
            const std::string& t = texts[static_cast<std::size_t>(i % kDistinct)];
            pango_layout_set_text(layout, t.c_str(), static_cast<int>(t.size()));
            cairo_move_to(cr, (i * 7) % 440, (i * 13) % 490);
            pango_cairo_show_layout(cr, layout);
        }
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
    pango_font_description_free(font);
    g_object_unref(layout);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FillText_PangoCairo)->Unit(benchmark::kMillisecond);

void BM_DrawImage_Script(benchmark::State& state) {
    scriptFrames(state, "frameImages", kImages, scene().imageValue);
}
BENCHMARK(BM_DrawImage_Script)->Unit(benchmark::kMillisecond);

// Opaque colours as 0xRRGGBBAA, the same as the script's.
std::uint32_t rectColour(int i, bool varied) {
    return varied ? static_cast<std::uint32_t>(i * 2654435761u) << 8 | 0xffu : 0x3080c0ffu;
}

void BM_FillRect_Script(benchmark::State& state) {
    const Scene& s = scene();
    scriptFrames(state, "frameRects", kRects, s.ok ? JSValueMakeBoolean(s.js, state.range(0) == 0) : nullptr);
}
BENCHMARK(BM_FillRect_Script)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillRect_Cairo(benchmark::State& state) {
    const bool varied = state.range(0) == 0;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (int i = 0; i < kRects; i++) {
            const std::uint32_t c = rectColour(i, varied);
            cairo_set_source_rgba(cr, (c >> 24) / 255.0, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                                  1);
            cairo_rectangle(cr, (i * 7) % 480, (i * 13) % 480, 24, 24);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations() * kRects);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_FillRect_Cairo)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_FillText500_Script(benchmark::State& state) {
    scriptFrames(state, "frameText500", 500);
}
BENCHMARK(BM_FillText500_Script)->Unit(benchmark::kMillisecond);

void BM_Paths_Script(benchmark::State& state) {
    scriptFrames(state, "framePaths", 200);
}
BENCHMARK(BM_Paths_Script)->Unit(benchmark::kMillisecond);

} // namespace

// Pixels blended per second (the clear of each frame not counted).
void BM_FillRate_Rects(benchmark::State& state) {
    scriptFrames(state, "fillRects", 40 * kSize * kSize);
}
BENCHMARK(BM_FillRate_Rects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FillRate_Image(benchmark::State& state) {
    scriptFrames(state, "fillImages", 40 * kSize * kSize, scene().imageValue);
}
BENCHMARK(BM_FillRate_Image)->Unit(benchmark::kMillisecond)->UseRealTime();
