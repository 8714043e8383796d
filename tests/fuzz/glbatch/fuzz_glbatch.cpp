// Feeds arbitrary words to the command-batch decoder on a real WebGL context
// (Mesa llvmpipe through headless EGL), a real 2D context and a few batch
// objects. The first word chooses the count handed over with the words: the
// exact count, one cut short, one beyond the buffer, or a huge or negative
// one. The words sit in an exactly sized heap block, so AddressSanitizer
// sees any read past them.
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/gl/GLDisplay.h"

namespace {

class Canvas : public nimbo::ScriptObject, public nimbo::CanvasElement {
public:
    nimbo::ScriptObject* canvasObject() override { return this; }
    bool isScreenCanvas() const override { return false; }
    std::uint32_t canvasWidth() const override { return 16; }
    std::uint32_t canvasHeight() const override { return 16; }
    void clearRenderingContext(nimbo::RenderingContext*) override {}
    // The page's element would take any size; here sizes stay small so that
    // a run is about the decoder, not about allocating huge canvases.
    bool setCanvasWidth(std::uint32_t width) override {
        if (context)
            context->resize(width % 64, context->height());
        return true;
    }
    bool setCanvasHeight(std::uint32_t height) override {
        if (context)
            context->resize(context->width(), height % 64);
        return true;
    }
    nimbo::WebGLRenderingContext* context = nullptr;
};

struct World {
    std::unique_ptr<nimbo::NativeContext> runtime;
    Canvas canvas;
    nimbo::WebGLRenderingContext* gl = nullptr;
    nimbo::CanvasRenderingContext2D* context2d = nullptr;
    nimbo::GLBatch* batch = nullptr;
    std::vector<nimbo::BatchObject*> objects;
    std::int32_t ids[2] = {0, 0};

    World() {
        nimbo::Logger::setMinLevel(nimbo::LOG_ALWAYS); // the messages are expected
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        nimbo::ScreenMetrics::setViewGeometry(16, 16, 1);
        runtime = std::make_unique<nimbo::NativeContext>();
        runtime->glContext = nimbo::GLContextIOS::create();
        if (!runtime->glContext)
            std::abort();
        runtime->runtimeMode = 1; // the WebGL context gets a child of its own
        gl = new nimbo::WebGLRenderingContext(&canvas, 7);
        canvas.context = gl;
        gl->makeCurrent();
        batch = new nimbo::GLBatch();
        ids[0] = batch->getContextBatchId(gl);
        // A real 2D context: the 2D words run its operations with their
        // operands read in place.
        context2d = new nimbo::CanvasRenderingContext2D(nullptr);
        context2d->resize(16, 16);
        ids[1] = batch->getContextBatchId(context2d);
        objects = batch->nativeCreateBatchObj(12);
    }
};

World& world() {
    static World* w = new World(); // lives for the process, like the engine's contexts
    return *w;
}

} // namespace

// fontconfig keeps its configuration (read once, when the 2D text commands
// first look up a font) for the life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig\n";
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    World& w = world();
    if (size < 4)
        return 0;
    std::uint32_t control;
    std::memcpy(&control, data, 4);
    data += 4;
    size -= 4;
    const std::size_t n = size / 4;
    std::unique_ptr<std::uint32_t[]> words(n ? new std::uint32_t[n] : nullptr);
    if (n)
        std::memcpy(words.get(), data, n * 4);
    // Small context ids are made likely: word 1 after a 4001 names one of the
    // two entries when the control word says so.
    if (n >= 2 && (control & 0x10)) {
        words[0] = nimbo::glbatch::kSelectContext;
        words[1] = static_cast<std::uint32_t>(w.ids[(control >> 5) & 1]);
    }
    std::int64_t count = static_cast<std::int64_t>(n);
    switch (control & 0x7) {
    case 1:
        count = n / 2;
        break; // cut short
    case 2:
        count = static_cast<std::int64_t>(n) + (control >> 8); // beyond the buffer
        break;
    case 3:
        count = INT64_C(1) << 40;
        break;
    case 4:
        count = -static_cast<std::int64_t>(control >> 8);
        break;
    default:
        break;
    }
    w.batch->nativeFlushCmd(words.get(), n, count);
    return 0;
}
