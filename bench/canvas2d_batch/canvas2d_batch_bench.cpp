// One frame of a 2D scene per iteration: 2,000 calls of fillRect (each after
// a fill colour), drawImage of a 32 x 32 picture and fillText over 200
// strings, in turns, on a 512 x 512 canvas of a headless shared 2D context
// (Mesa llvmpipe through EGL), each frame ending in the per-tick flush and
// glFinish. The same script draws it two ways in the same run:
//   * BM_Scene2D_Direct/k: calling the 2D context's native methods (the
//     baseline);
//   * BM_Scene2D_Batched/k: with the built-in scripts' command-batch section
//     (as the build generates it) installed over those methods, so the calls
//     are written as batch words and run by GLBatch at the tick's end.
// k picks the calls: 0 the mixed scene, 1 fillRect only, 2 drawImage only,
// 3 fillText only. Compare each Batched/k with Direct/k of the same run.
// On a loaded machine, LP_NUM_THREADS=0 (llvmpipe rendering in the calling
// thread) keeps the figures steady: the rasteriser's threads then wait for
// no other work.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/canvas2d/LoadedImage.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/canvas2d/Canvas2DBinding.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

constexpr int kSize = 512;
constexpr int kCalls = 2000;

const char* kScript = R"JS(
var texts = [];
for (var i = 0; i < 200; i++) texts.push('Score ' + (i * 37) + ' lv' + (i % 9));
function frame(ctx, image, only) {
    ctx.nativeSetFontInfo(16, false, false);
    for (var i = 0; i < 2000; i++) {
        var kind = only || (i % 3) + 1;
        var x = (i * 7) % 480, y = (i * 13) % 480;
        if (kind === 1) {
            ctx.nativeSetFillStyle((0xff000000 | (i * 2654435761)) >>> 0);
            ctx.fillRect(x, y, 24, 24);
        } else if (kind === 2) {
            ctx.nativeDrawImage(image, x, y);
        } else {
            ctx.fillText(texts[i % 200], x, 16 + y);
        }
    }
    native.onTick(0);
}
)JS";

std::string readFile(const char* path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool evaluate(JSGlobalContextRef js, const std::string& text) {
    JSStringRef source = JSStringCreateWithUTF8CString(text.c_str());
    JSValueRef exception = nullptr;
    JSEvaluateScript(js, source, nullptr, nullptr, 1, &exception);
    JSStringRelease(source);
    return !exception;
}

// One way of drawing: its own script context, 2D context and picture.
struct Side {
    CanvasRenderingContext2D* ctx = nullptr;
    JSGlobalContextRef js = nullptr;
    JSValueRef ctxValue = nullptr, imageValue = nullptr;
    bool ok = false;

    Side(Shared2dContext* shared, Image* image, bool batched) {
        ctx = new CanvasRenderingContext2D(nullptr, shared);
        ctx->resize(kSize, kSize);
        ctx->setFontPath("DejaVu Sans");
        js = JSGlobalContextCreate(nullptr);
        JSObjectRef global = JSContextGetGlobalObject(js);
        installCanvas2DClasses(js, global);
        installBatchClasses(js, global);
        ctxValue = ScriptObject::getJSObject(js, ctx);
        imageValue = JSUtil::wrapNew(js, ImageClass::cls, image);
        std::string setup = "var native = { onTick: function () { return true; } };\n";
        if (batched) {
            const std::string section = readFile(NIMBO_BATCH_SECTION);
            if (section.find("installCommandBatch") == std::string::npos)
                return;
            setup += "native.nativeGLBatch = true; native.GLBatch = GLBatch;"
                     "native.CanvasRenderingContext2D = CanvasRenderingContext2D;\n"
                     "(function (native) {\n" +
                     section + "\n})(native);\n";
        }
        ok = evaluate(js, setup) && evaluate(js, kScript) && ctxValue && imageValue;
        if (batched && ok)
            ok = evaluate(
                js, "if (String(CanvasRenderingContext2D.prototype.fillRect).indexOf('[native code]') >= 0)"
                    "  throw new Error('not batched');");
    }

    void frame(int only) {
        JSStringRef n = JSStringCreateWithUTF8CString("frame");
        JSObjectRef f =
            JSValueToObject(js, JSObjectGetProperty(js, JSContextGetGlobalObject(js), n, nullptr), nullptr);
        JSStringRelease(n);
        JSValueRef args[] = {ctxValue, imageValue, JSValueMakeNumber(js, only)};
        JSValueRef exception = nullptr;
        JSObjectCallAsFunction(js, f, nullptr, 3, args, &exception);
        if (exception)
            std::abort();
    }
};

struct Scene {
    std::unique_ptr<NativeContext> runtime;
    std::unique_ptr<GLContextIOS> screen;
    Shared2dContext* shared = nullptr;
    std::unique_ptr<Side> direct, batched;
    bool ok = false;

    Scene() {
        Logger::setMinLevel(LOG_ERROR);
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::setViewGeometry(16, 16, 1);
        runtime = std::make_unique<NativeContext>();
        // Batched images are found by id.
        runtime->imageSystem = std::make_unique<ImageSystem>(runtime.get());
        screen = GLContextIOS::create();
        if (!screen)
            return;
        shared =
            new Shared2dContext(std::make_unique<GLContext>(screen.get(), GLContext::kShared2dAttributes));
        Image* images[2] = {picture(), picture()};
        if (!images[0] || !images[1])
            return;
        direct = std::make_unique<Side>(shared, images[0], false);
        batched = std::make_unique<Side>(shared, images[1], true);
        ok = direct->ok && batched->ok;
    }

    static Image* picture() {
        std::vector<std::uint8_t> px(32 * 32 * 4);
        for (std::size_t i = 0; i < px.size(); i++)
            px[i] = static_cast<std::uint8_t>(i * 7 + 3);
        for (std::size_t i = 3; i < px.size(); i += 4)
            px[i] = 255;
        return benchsupport::loadedImage(px, 32, 32);
    }
};

Scene& scene() {
    static Scene* s = new Scene(); // GL and script live for the process
    return *s;
}

void frames(benchmark::State& state, bool batched) {
    Scene& s = scene();
    if (!s.ok)
        return state.SkipWithError("no 2D scene");
    Side& side = batched ? *s.batched : *s.direct;
    const int only = static_cast<int>(state.range(0));
    for (auto _ : state) {
        side.ctx->clearRect(0, 0, kSize, kSize);
        side.frame(only);
        side.ctx->flush();
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

void BM_Scene2D_Direct(benchmark::State& state) {
    frames(state, false);
}
void BM_Scene2D_Batched(benchmark::State& state) {
    frames(state, true);
}
// In turns, so that a change in the machine's load meets both alike.
BENCHMARK(BM_Scene2D_Direct)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Batched)->Arg(0)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Direct)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Batched)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Direct)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Batched)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Direct)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scene2D_Batched)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
