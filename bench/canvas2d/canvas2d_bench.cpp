// Frames of a 512 x 512 2D canvas drawn from script on a headless shared 2D
// context (Mesa llvmpipe through EGL), each ending in the per-tick flush and
// glFinish:
//   * BM_FillText_Script: 2,000 fillText calls over 200 distinct strings (the
//     text layer's caches at work);
//   * BM_FillText_PangoCairo: the same 2,000 strings at the same size drawn
//     by Pango on a Cairo image surface (the baseline for text);
//   * BM_DrawImage_Script: 1,000 drawImage calls of a 32 x 32 picture at
//     changing places.
// Compare BM_FillText_Script with BM_FillText_PangoCairo of the same run.
#include <benchmark/benchmark.h>
#include <pango/pangocairo.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/Canvas2DBinding.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/graphics/image/ImageCodec.h"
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

const char* kScript = R"JS(
var texts = [];
for (var i = 0; i < 200; i++) texts.push('Score ' + (i * 37) + ' lv' + (i % 9));
function frameText(ctx) {
    ctx.nativeSetFillStyle(0xffffffff);
    ctx.nativeSetFontInfo(16, false, false);
    for (var i = 0; i < 2000; i++) ctx.fillText(texts[i % 200], (i * 7) % 440, 16 + (i * 13) % 490);
}
function frameImages(ctx, image) {
    for (var i = 0; i < 1000; i++) ctx.nativeDrawImage(image, (i * 11) % 480, (i * 17) % 480);
}
)JS";

std::string distinctText(int i) {
    return "Score " + std::to_string(i * 37) + " lv" + std::to_string(i % 9);
}

struct Scene {
    std::unique_ptr<NativeContext> runtime;
    std::unique_ptr<GLContextIOS> screen;
    Shared2dContext* shared = nullptr;
    CanvasRenderingContext2D* ctx = nullptr;
    Image* image = nullptr;
    JSGlobalContextRef js = nullptr;
    JSValueRef ctxValue = nullptr, imageValue = nullptr;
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

        std::vector<std::uint8_t> px(32 * 32 * 4);
        for (std::size_t i = 0; i < px.size(); i++)
            px[i] = static_cast<std::uint8_t>(i * 7 + 3);
        for (std::size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        std::size_t length = 0;
        std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), 32, 32, &length, 4);
        image = new Image();
        if (!png || !image->loadInfoFromMemory(png, length))
            return;
        std::free(png);
        image->retain();
        image->fireLoadEvent(true);

        js = JSGlobalContextCreate(nullptr);
        JSObjectRef global = JSContextGetGlobalObject(js);
        installCanvas2DClasses(js, global);
        ctxValue = ScriptObject::getJSObject(js, ctx);
        imageValue = JSUtil::wrapNew(js, ImageClass::cls, image);
        JSStringRef source = JSStringCreateWithUTF8CString(kScript);
        JSValueRef exception = nullptr;
        JSEvaluateScript(js, source, nullptr, nullptr, 1, &exception);
        JSStringRelease(source);
        ok = !exception && ctxValue && imageValue;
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

void BM_FillText_Script(benchmark::State& state) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    for (auto _ : state) {
        s.ctx->clearRect(0, 0, kSize, kSize);
        s.call("frameText", {s.ctxValue});
        s.endFrame();
    }
    state.SetItemsProcessed(state.iterations() * kTexts);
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
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    for (auto _ : state) {
        s.ctx->clearRect(0, 0, kSize, kSize);
        s.call("frameImages", {s.ctxValue, s.imageValue});
        s.endFrame();
    }
    state.SetItemsProcessed(state.iterations() * kImages);
}
BENCHMARK(BM_DrawImage_Script)->Unit(benchmark::kMillisecond);

} // namespace
