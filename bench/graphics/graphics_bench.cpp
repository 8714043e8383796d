// Graphics costs, each against a baseline in the same run:
//   * switching between two GL state records that differ in 20 pieces of
//     state: by difference (the state cache) vs re-applying everything;
//   * decoding a 1024 x 1024 PNG: stb_image (the engine's first choice) vs
//     the libpng fallback.
// Real GL ES on Mesa (headless EGL), real libpng and stb.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "platform/gl/EAGL.h"
#include "platform/gl/GLDisplay.h"

using nimbo::GLStateCache;
using nimbo::ImageCodec;

namespace {

// Measures what it costs to move GL between state records and to decode one large PNG two ways.
// The switch benchmarks share a single GLScene: it makes a headless context, then fills three
// records by making each one current and issuing state calls, which go to whichever record is
// current. switchBetween times round trips between two of those records and skips the run when the
// scene's setup failed. The decode benchmarks leave the scene alone and share one picture that
// png1024 draws and encodes on first use.
struct GLScene {
    std::shared_ptr<platform::EAGLContext> context;
    std::unique_ptr<GLStateCache> a, b, c; // c: like a but for two pieces of state
    GLuint fb[2], rb[2], buf[2], ebuf[2], tex[2], prog[2];
    bool ok = false;

    // Both programs come from the same source, but each call returns a new name, so useProgram
    // still differs between variants. The shaders are still attached when deleted, so GL keeps
    // them until the program goes.
    static GLuint program() {
        const char* vs = "attribute vec4 p; void main() { gl_Position = p; }";
        const char* fs = "precision mediump float; void main() { gl_FragColor = vec4(1.0); }";
        GLuint v = glCreateShader(GL_VERTEX_SHADER), f = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(v, 1, &vs, nullptr);
        glShaderSource(f, 1, &fs, nullptr);
        glCompileShader(v);
        glCompileShader(f);
        GLuint p = glCreateProgram();
        glAttachShader(p, v);
        glAttachShader(p, f);
        glLinkProgram(p);
        glDeleteShader(v);
        glDeleteShader(f);
        return p;
    }

    // Twenty pieces of state, variant v.
    void setState(int v) {
        // None of these calls names a record, so the record to fill has to be made current before
        // setState runs.
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fb[v]);
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, rb[v]);
        GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebuf[v]);
        GLStateCache::useProgram(prog[v]);
        // Unit 2 is selected in both variants so that the texture bindings differ on the same
        // unit; the active unit then moves to 3 (v = 0) or 1 (v = 1).
        GLStateCache::activeTexture(GL_TEXTURE2);
        GLStateCache::bindTexture(GL_TEXTURE_2D, tex[v]);
        GLStateCache::activeTexture(v ? GL_TEXTURE1 : GL_TEXTURE3);
        v ? GLStateCache::enable(GL_BLEND) : GLStateCache::disable(GL_BLEND);
        v ? GLStateCache::enable(GL_CULL_FACE) : GLStateCache::disable(GL_CULL_FACE);
        v ? GLStateCache::disable(GL_DEPTH_TEST) : GLStateCache::enable(GL_DEPTH_TEST);
        v ? GLStateCache::enable(GL_SCISSOR_TEST) : GLStateCache::disable(GL_SCISSOR_TEST);
        v ? GLStateCache::disable(GL_STENCIL_TEST) : GLStateCache::enable(GL_STENCIL_TEST);
        GLStateCache::blendFuncSeparate(v ? GL_ONE : GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE,
                                        v ? GL_ZERO : GL_ONE);
        GLStateCache::stencilFunc(v ? GL_EQUAL : GL_LESS, v + 1, 0xFF);
        GLStateCache::stencilMask(v ? 0x0F : 0xF0);
        GLStateCache::stencilOp(GL_KEEP, v ? GL_INCR : GL_DECR, GL_REPLACE);
        GLStateCache::clearColor(v ? 1.f : 0.f, 0.5f, 0.25f, 1.f);
        // Only green depends on v: 0 masks it off, 1 lets it through.
        GLStateCache::colorMask(GL_TRUE, GLboolean(v), GL_TRUE, GL_TRUE);
        GLStateCache::cullFace(v ? GL_FRONT : GL_BACK);
        GLStateCache::frontFace(v ? GL_CW : GL_CCW);
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, v ? 1 : 4);
        GLStateCache::scissor(v, v, 64, 64);
        GLStateCache::viewport(0, 0, 100 + v, 100);
        // The array buffer is bound before the pointer is set because GL takes an attribute's
        // source from the buffer bound at that moment; with one bound, nullptr means offset 0.
        GLStateCache::bindBuffer(GL_ARRAY_BUFFER, buf[v]);
        GLStateCache::vertexAttribPointer(0, v ? 2 : 3, GL_FLOAT, GL_FALSE, 0, nullptr);
        GLStateCache::enableVertexAttribArray(0);
    }

    // Returns early with ok still false when no context can be made current; the GL names and
    // records are then never made.
    GLScene() {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        context = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2);
        if (!context || !platform::EAGLContext::setCurrentContext(context))
            return;
        glGenFramebuffers(2, fb);
        glGenRenderbuffers(2, rb);
        glGenBuffers(2, buf);
        glGenBuffers(2, ebuf);
        glGenTextures(2, tex);
        for (int i = 0; i < 2; ++i) {
            glBindTexture(GL_TEXTURE_2D, tex[i]);
            glBindBuffer(GL_ARRAY_BUFFER, buf[i]);
            glBufferData(GL_ARRAY_BUFFER, 64, nullptr, GL_STATIC_DRAW);
            prog[i] = program();
        }
        a = std::make_unique<GLStateCache>();
        a->initVertexAttribs();
        b = std::make_unique<GLStateCache>();
        b->initVertexAttribs();
        GLStateCache::makeCurrent(a.get(), false);
        setState(0);
        GLStateCache::makeCurrent(b.get(), true);
        setState(1);
        c = std::make_unique<GLStateCache>();
        c->initVertexAttribs();
        GLStateCache::makeCurrent(c.get(), true);
        setState(0);
        // The record c has just been given variant 0, so these two calls are its whole difference
        // from a: blending goes from off to on, and the clear colour from (0, 0.5, 0.25, 1) to all
        // zeros.
        GLStateCache::enable(GL_BLEND);
        GLStateCache::clearColor(0.f, 0.f, 0.f, 0.f);
        glFinish();
        // GL keeps an error until it is read, so one check here covers the setup calls above.
        ok = glGetError() == GL_NO_ERROR;
    }
    ~GLScene() {
        // No record may be current while the records are freed, and the context is let go last.
        GLStateCache::makeCurrent(nullptr, false);
        a.reset();
        b.reset();
        c.reset();
        platform::EAGLContext::setCurrentContext(nullptr);
    }
};

// The first caller builds the scene before its timed loop starts; later callers get the same
// records.
GLScene& scene() {
    // Never destroyed: at exit the thread's current-context record is gone
    // before statics, and tearing GL down then would touch it.
    static GLScene* s = new GLScene;
    return *s;
}

// One switch from record a to `other` and back per iteration: by difference
// as contexts switch, or re-applying every recorded value (what a context
// without a shadow record would have to do).
void switchBetween(benchmark::State& state, std::unique_ptr<GLStateCache> GLScene::*other,
                   bool byDifference) {
    GLScene& s = scene();
    if (!s.ok) {
        state.SkipWithError("no GL context");
        return;
    }
    GLStateCache* here = s.a.get();
    // `other` is a pointer to member, so the same body serves b and c.
    GLStateCache* there = (s.*other).get();
    if (byDifference) {
        for (auto _ : state) {
            // The first iteration starts from whatever record is current, which is c just after
            // the scene is built; from the second on, each starts from `there`, so both calls are
            // real switches.
            GLStateCache::makeCurrent(here, true);
            GLStateCache::makeCurrent(there, true);
        }
    } else {
        for (auto _ : state) {
            GLStateCache::apply(here, nullptr);
            GLStateCache::apply(there, nullptr);
        }
    }
    // The timer has stopped once the loop ends, so this wait is not counted. It drains the queued
    // work so that it does not run into the next benchmark.
    glFinish();
    // There and back makes two switches per iteration, so the item rate is per switch.
    state.SetItemsProcessed(state.iterations() * 2);
}

void BM_SwitchByDifference(benchmark::State& state) {
    switchBetween(state, &GLScene::b, true);
}
BENCHMARK(BM_SwitchByDifference);

void BM_SwitchNaiveFullReapply(benchmark::State& state) {
    switchBetween(state, &GLScene::b, false);
}
BENCHMARK(BM_SwitchNaiveFullReapply);

// For scale: records that differ in only 2 of the 20 pieces, both ways.
void BM_SwitchTwoDifferByDifference(benchmark::State& state) {
    switchBetween(state, &GLScene::c, true);
}
BENCHMARK(BM_SwitchTwoDifferByDifference);

void BM_SwitchTwoDifferNaive(benchmark::State& state) {
    // Every recorded value is applied again whatever the other record holds, so having only two
    // differences saves nothing here.
    switchBetween(state, &GLScene::c, false);
}
BENCHMARK(BM_SwitchTwoDifferNaive);

// A 1024 x 1024 RGBA picture with smooth areas and noise, as PNG.
const std::vector<std::uint8_t>& png1024() {
    // The static is filled once, so both decoders read the same bytes.
    static const std::vector<std::uint8_t> bytes = [] {
        const int n = 1024;
        std::vector<std::uint8_t> px(static_cast<size_t>(n) * n * 4);
        // A fixed seed gives the same noise, and so the same picture, in every run.
        std::mt19937 rng(7);
        for (int y = 0; y < n; ++y)
            for (int x = 0; x < n; ++x) {
                std::uint8_t* p = &px[(static_cast<size_t>(y) * n + x) * 4];
                // Dividing by 4 fits 0..1023 into 0..255, so red rises one step every four
                // columns, and green does the same down the rows.
                p[0] = static_cast<std::uint8_t>(x / 4);
                p[1] = static_cast<std::uint8_t>(y / 4);
                // The mask keeps the low 8 bits: x = 5, y = 3 gives 6, and x = 260, y = 0 gives 4.
                p[2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
                // Alpha is noise from 200 to 255, as the remainder is at most 55.
                p[3] = static_cast<std::uint8_t>(200 + rng() % 56);
            }
        size_t len = 0;
        std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), n, n, &len, 4);
        // The encoder's buffer is copied into the vector, then handed back through freePixels.
        std::vector<std::uint8_t> out(png, png + len);
        ImageCodec::freePixels(png);
        return out;
    }();
    return bytes;
}

void BM_DecodePng1024_stb(benchmark::State& state) {
    // Fetched before the loop so that drawing and encoding the picture are not timed.
    const auto& png = png1024();
    for (auto _ : state) {
        int w = 0, h = 0;
        std::uint8_t* px =
            ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
        benchmark::DoNotOptimize(px);
        // Each decode hands over a new buffer, so it is freed in every iteration, and the time
        // includes that.
        ImageCodec::freePixels(px);
    }
    // The byte rate counts decoded pixels, 4194304 bytes per iteration; the compressed size is
    // reported apart as png_bytes.
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
    state.SetItemsProcessed(state.iterations());
    state.counters["png_bytes"] = static_cast<double>(png.size());
}
BENCHMARK(BM_DecodePng1024_stb)->Unit(benchmark::kMillisecond);

void BM_DecodePng1024_libpng(benchmark::State& state) {
    const auto& png = png1024();
    for (auto _ : state) {
        int w = 0, h = 0;
        // Calls the libpng decoder directly, with the same input, channel count and accounting as
        // the stb run, so the two times compare.
        std::uint8_t* px = ImageCodec::decodePNG(png.data(), png.size(), &w, &h, 4);
        benchmark::DoNotOptimize(px);
        ImageCodec::freePixels(px);
    }
    state.SetBytesProcessed(state.iterations() * 1024 * 1024 * 4);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodePng1024_libpng)->Unit(benchmark::kMillisecond);

} // namespace
