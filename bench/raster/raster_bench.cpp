// One frame of 10,000 filled and stroked paths (rectangles, circles,
// triangles and five-point stars of random size and colour, every one filled
// and then outlined) into a 1024 x 1024 target:
//   * the vector rasteriser on GL ES (Mesa llvmpipe through headless EGL),
//     recording, tessellating and flushing, finished with glFinish;
//   * the same scene drawn by Cairo into a 1024 x 1024 image surface, the
//     baseline of the same run.
// Compare the two "items_per_second" figures (paths per second).
//
// And one frame of a game's moving sprites as rectangles: a background over
// the whole target, then 2,000 rectangles of 8-40 px at positions off the
// pixel grid, each in one of 256 opaque colours:
//   * drawn by GL (BM_RectFrameGL) and with rectangle frames filled on the
//     CPU (BM_RectFrameSpans), each finished with glFinish;
//   * the same by Cairo, the baseline.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"
#include "platform/gl/EAGL.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

constexpr int kSize = 1024;
constexpr int kPaths = 10000;
constexpr float kPi = 3.14159265358979323846f;

struct Shape {
    int kind; // 0 rect, 1 circle, 2 triangle, 3 star
    float x, y, s;
    float fill[4], stroke[4];
    float width;
};

const std::vector<Shape>& scene() {
    static const std::vector<Shape> shapes = [] {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> pos(0, kSize), size(6, 40), unit(0, 1), width(1, 4);
        std::vector<Shape> out(kPaths);
        for (int i = 0; i < kPaths; i++) {
            Shape& s = out[static_cast<std::size_t>(i)];
            s.kind = i % 4;
            s.x = pos(rng);
            s.y = pos(rng);
            s.s = size(rng);
            for (int k = 0; k < 3; k++) {
                s.fill[k] = unit(rng);
                s.stroke[k] = unit(rng);
            }
            s.fill[3] = 0.5f + 0.5f * unit(rng);
            s.stroke[3] = 1;
            s.width = width(rng);
        }
        return out;
    }();
    return shapes;
}

template <typename MoveTo, typename LineTo, typename Close>
void trace(const Shape& s, MoveTo moveTo, LineTo lineTo, Close close) {
    if (s.kind == 2) {
        moveTo(s.x, s.y - s.s);
        lineTo(s.x + s.s, s.y + s.s);
        lineTo(s.x - s.s, s.y + s.s);
        close();
    } else {
        for (int k = 0; k < 5; k++) {
            const float a = -kPi / 2 + k * 4 * kPi / 5;
            const float px = s.x + s.s * std::cos(a), py = s.y + s.s * std::sin(a);
            if (k == 0)
                moveTo(px, py);
            else
                lineTo(px, py);
        }
        close();
    }
}

struct GLScene {
    std::shared_ptr<platform::EAGLContext> context;
    std::unique_ptr<GLStateCache> state;
    GLuint fbo = 0, tex = 0, stencil = 0;
    std::unique_ptr<VectorContext> vg;

    bool make() {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        context = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2);
        if (!context || !platform::EAGLContext::setCurrentContext(context))
            return false;
        state = std::make_unique<GLStateCache>();
        GLStateCache::makeCurrent(state.get(), false);
        glGenFramebuffers(1, &fbo);
        glGenTextures(1, &tex);
        glGenRenderbuffers(1, &stencil);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, kSize, kSize);
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencil);
        GLStateCache::viewport(0, 0, kSize, kSize);
        // Anti-aliasing and stencil strokes as the canvas uses them; no
        // per-step error checks.
        vg = VectorContext::create(GLVectorBackend::makeTable(3, 0, fbo, stencil));
        return vg != nullptr;
    }
};

GLScene& glScene() {
    // Kept to the end of the process: EGL teardown at exit is not measured.
    static GLScene* scene = [] {
        auto* s = new GLScene;
        if (!s->make())
            s->vg.reset();
        return s;
    }();
    return *scene;
}

void drawFrame(GLScene& gl) {
    VectorContext& vg = *gl.vg;
    const auto& shapes = scene();
    {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        GLStateCache::clearColor(1, 1, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        vg.beginFrame(kSize, kSize, 1);
        for (const Shape& s : shapes) {
            vg.beginPath();
            if (s.kind == 0)
                vg.rect(s.x - s.s, s.y - s.s * 0.6f, 2 * s.s, 1.2f * s.s);
            else if (s.kind == 1)
                vg.arc(s.x, s.y, s.s, 0, 2 * kPi, DIRECTION_CW);
            else
                trace(
                    s, [&](float x, float y) { vg.moveTo(x, y); }, [&](float x, float y) { vg.lineTo(x, y); },
                    [&] { vg.closePath(); });
            vg.setFillColor({s.fill[0], s.fill[1], s.fill[2], s.fill[3]});
            vg.fill();
            vg.setStrokeColor({s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]});
            vg.setStrokeWidth(s.width);
            vg.stroke();
        }
        vg.endFrame(0);
        glFinish();
    }
}

void BM_RasteriserFrame(benchmark::State& state) {
    GLScene& gl = glScene();
    if (!gl.vg) {
        state.SkipWithError("no GL ES context");
        return;
    }
    // The first frame compiles the shader variants and sizes the buffers.
    drawFrame(gl);
    for (auto _ : state)
        drawFrame(gl);
    state.SetItemsProcessed(state.iterations() * kPaths);
}
BENCHMARK(BM_RasteriserFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_CairoFrame(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    const auto& shapes = scene();
    for (auto _ : state) {
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_paint(cr);
        for (const Shape& s : shapes) {
            cairo_new_path(cr);
            if (s.kind == 0)
                cairo_rectangle(cr, s.x - s.s, s.y - s.s * 0.6f, 2 * s.s, 1.2f * s.s);
            else if (s.kind == 1)
                cairo_arc(cr, s.x, s.y, s.s, 0, 2 * kPi);
            else
                trace(
                    s, [&](float x, float y) { cairo_move_to(cr, x, y); },
                    [&](float x, float y) { cairo_line_to(cr, x, y); }, [&] { cairo_close_path(cr); });
            cairo_set_source_rgba(cr, s.fill[0], s.fill[1], s.fill[2], s.fill[3]);
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]);
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
        }
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_CairoFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kRects = 2000;

struct RectSprite {
    float x, y, w, h;
    float colour[4];
};

const std::vector<RectSprite>& sprites() {
    static const std::vector<RectSprite> list = [] {
        std::mt19937 rng(4321);
        std::uniform_real_distribution<float> pos(0, kSize - 41), unit(0, 1);
        std::uniform_int_distribution<int> side(8, 40), palette(0, 255);
        std::vector<RectSprite> out(kRects);
        for (RectSprite& r : out) {
            r.x = std::floor(pos(rng)) + 0.1f + 0.8f * unit(rng);
            r.y = std::floor(pos(rng)) + 0.1f + 0.8f * unit(rng);
            r.w = static_cast<float>(side(rng));
            r.h = static_cast<float>(side(rng));
            const int c = palette(rng);
            r.colour[0] = static_cast<float>(c) / 255.0f;
            r.colour[1] = static_cast<float>((c * 7) & 255) / 255.0f;
            r.colour[2] = static_cast<float>((c * 13) & 255) / 255.0f;
            r.colour[3] = 1.0f;
        }
        return out;
    }();
    return list;
}

void rectFrame(benchmark::State& state, int flags) {
    GLScene& gl = glScene();
    if (!gl.vg) {
        state.SkipWithError("no GL ES context");
        return;
    }
    auto vg = VectorContext::create(GLVectorBackend::makeTable(flags, 0, gl.fbo, gl.stencil));
    if (!vg) {
        state.SkipWithError("no rasteriser");
        return;
    }
    const int count = static_cast<int>(state.range(0));
    auto frame = [&] {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        vg->beginFrame(kSize, kSize, 1);
        vg->setFillColor({0.125f, 0.1875f, 0.25f, 1});
        vg->fillRect(0, 0, kSize, kSize);
        for (int i = 0; i < count; i++) {
            const RectSprite& r = sprites()[static_cast<std::size_t>(i)];
            vg->setFillColor({r.colour[0], r.colour[1], r.colour[2], r.colour[3]});
            vg->fillRect(r.x, r.y, r.w, r.h);
        }
        vg->endFrame(0);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RectFrameGL(benchmark::State& state) {
    rectFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES);
}
BENCHMARK(BM_RectFrameGL)->Arg(kRects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RectFrameSpans(benchmark::State& state) {
    rectFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES |
                         GLVectorBackend::FLAG_CPU_FRAMES);
}
BENCHMARK(BM_RectFrameSpans)->Arg(kRects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RectFrameCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        cairo_set_source_rgba(cr, 0.125, 0.1875, 0.25, 1);
        cairo_paint(cr);
        for (const RectSprite& r : sprites()) {
            cairo_set_source_rgba(cr, r.colour[0], r.colour[1], r.colour[2], r.colour[3]);
            cairo_rectangle(cr, r.x, r.y, r.w, r.h);
            cairo_fill(cr);
        }
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations() * kRects);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
}
BENCHMARK(BM_RectFrameCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
