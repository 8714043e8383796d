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
//
// And one frame of a sprite game: a ground of 7 bands, then 1,000 sprites of
// 32 x 32 from a 256 x 256 atlas, one in four off the pixel grid (filtered),
// one in eight at half alpha, drawn by GL (BM_SpriteFrameGL) and on the CPU
// (BM_SpriteFrameCpu), each finished with glFinish, and by Cairo with
// bilinear filtering, the baseline.
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"
#include "platform/gl/EAGL.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

// Side in pixels of the square target. GL and Cairo both draw at this size, and the random
// positions are drawn from it.
constexpr int kSize = 1024;
constexpr int kPaths = 10000;
constexpr float kPi = 3.14159265358979323846f;

// x and y are the centre and s is the reach from it: half the width of a rectangle, the radius of
// a circle or star, and half the extent of a triangle.
struct Shape {
    int kind; // 0 rect, 1 circle, 2 triangle, 3 star
    float x, y, s;
    float fill[4], stroke[4];
    float width;
};

// Builds the list on the first call and hands out the same one afterwards. The fixed seed and the
// fixed order of draws from rng give GL and Cairo identical shapes; adding or moving a draw
// changes every value that follows it.
const std::vector<Shape>& scene() {
    static const std::vector<Shape> shapes = [] {
        std::mt19937 rng(1234);
        std::uniform_real_distribution<float> pos(0, kSize), size(6, 40), unit(0, 1), width(1, 4);
        std::vector<Shape> out(kPaths);
        for (int i = 0; i < kPaths; i++) {
            Shape& s = out[static_cast<std::size_t>(i)];
            // Cycles through the kinds, giving 2,500 of each and a change of kind at every path,
            // so neither rasteriser sees a long run of one shape.
            s.kind = i % 4;
            s.x = pos(rng);
            s.y = pos(rng);
            s.s = size(rng);
            for (int k = 0; k < 3; k++) {
                s.fill[k] = unit(rng);
                s.stroke[k] = unit(rng);
            }
            // Fill alpha lies between 0.5 and 1, so fills have to blend with what lies below,
            // while outlines are opaque.
            s.fill[3] = 0.5f + 0.5f * unit(rng);
            s.stroke[3] = 1;
            s.width = width(rng);
        }
        return out;
    }();
    return shapes;
}

// Emits the points of a triangle or star through callables, so that both rasterisers receive the
// same coordinates. Callers must handle kinds 0 and 1 themselves: anything other than 2 is traced
// as a star here.
template <typename MoveTo, typename LineTo, typename Close>
void trace(const Shape& s, MoveTo moveTo, LineTo lineTo, Close close) {
    if (s.kind == 2) {
        moveTo(s.x, s.y - s.s);
        lineTo(s.x + s.s, s.y + s.s);
        lineTo(s.x - s.s, s.y + s.s);
        close();
    } else {
        for (int k = 0; k < 5; k++) {
            // Steps of 4 * pi / 5, or 144 degrees, go to every second corner of a pentagon. From
            // the top, with y pointing down, the angles are -90, 54, 198, 342 and 126 degrees, so
            // the outline crosses itself and encloses the centre twice.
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

// The GL objects that the GL benchmarks share. drawFrame uses the vg kept here; rectFrame and
// spriteFrame create their own with other flags, but draw into the same fbo and stencil.
struct GLScene {
    std::shared_ptr<platform::EAGLContext> context;
    std::unique_ptr<GLStateCache> state;
    GLuint fbo = 0, tex = 0, stencil = 0;
    std::unique_ptr<VectorContext> vg;

    // Returns false when there is no context or no rasteriser. The order matters: a context must
    // be current before any gl call, and the state cache is put in place before the static
    // GLStateCache calls that follow.
    bool make() {
        // The choice of backend comes before the context is created, so that no window or display
        // is needed.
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
        // The null pointer allocates storage without uploading pixels. The contents are undefined
        // until a frame clears or covers them, which each frame function does before drawing its
        // shapes.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kSize, kSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        glBindRenderbuffer(GL_RENDERBUFFER, stencil);
        // Must have the same size as the texture, since GL ES 2 calls a framebuffer with
        // attachments of different sizes incomplete.
        glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, kSize, kSize);
        // The two attachment calls below act on whichever framebuffer is bound, so this has to
        // come first.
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

// Sets up GL once, on the first call. A null vg is the one sign of failure, and callers test it
// before they touch anything else in the scene.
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

// Draws the whole path scene once and waits for it. gl.vg must not be null; BM_RasteriserFrame
// checks that before the first call.
void drawFrame(GLScene& gl) {
    VectorContext& vg = *gl.vg;
    const auto& shapes = scene();
    {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        GLStateCache::clearColor(1, 1, 1, 1);
        // Clears the stencil together with the colour, so each frame starts from the same state
        // and no stencil value from an earlier frame can mask a path.
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        vg.beginFrame(kSize, kSize, 1);
        for (const Shape& s : shapes) {
            vg.beginPath();
            // Turns centre and reach into a corner and a size: with s = 10 the rectangle is 20
            // wide and 12 high, starting 10 to the left of and 6 above the centre.
            if (s.kind == 0)
                vg.rect(s.x - s.s, s.y - s.s * 0.6f, 2 * s.s, 1.2f * s.s);
            else if (s.kind == 1)
                vg.arc(s.x, s.y, s.s, 0, 2 * kPi, DIRECTION_CW);
            else
                trace(
                    s, [&](float x, float y) { vg.moveTo(x, y); }, [&](float x, float y) { vg.lineTo(x, y); },
                    [&] { vg.closePath(); });
            vg.setFillColor({s.fill[0], s.fill[1], s.fill[2], s.fill[3]});
            // Fill and stroke work on the one path begun above, so the outline lies over the edge
            // of its own fill. BM_CairoFrame keeps the same order.
            vg.fill();
            vg.setStrokeColor({s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]});
            vg.setStrokeWidth(s.width);
            vg.stroke();
        }
        vg.endFrame(0);
        // GL may return before the work is done. Waiting here puts the rasterising itself inside
        // the measured time.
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
    // One item is one path, filled and stroked, so an iteration counts as 10,000.
    state.SetItemsProcessed(state.iterations() * kPaths);
}
// Wall-clock time is used because llvmpipe rasterises on worker threads, whose work the CPU time
// of the calling thread would leave out.
BENCHMARK(BM_RasteriserFrame)->Unit(benchmark::kMillisecond)->UseRealTime();

// Draws the list from scene() in the same order as drawFrame. The surface and context are created
// outside the timed loop, so only drawing is measured.
void BM_CairoFrame(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    const auto& shapes = scene();
    for (auto _ : state) {
        // Opaque white under Cairo's default operator replaces every pixel, which matches the
        // white clear in drawFrame.
        cairo_set_source_rgba(cr, 1, 1, 1, 1);
        cairo_paint(cr);
        for (const Shape& s : shapes) {
            // The path has to be empty here: cairo_arc would otherwise join the current point to
            // the start of the circle with a line.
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
            // Plain cairo_fill would discard the path and leave nothing for the stroke below.
            cairo_fill_preserve(cr);
            cairo_set_source_rgba(cr, s.stroke[0], s.stroke[1], s.stroke[2], s.stroke[3]);
            cairo_set_line_width(cr, s.width);
            cairo_stroke(cr);
        }
        // Completes any drawing Cairo has put off, as glFinish does for the GL frames.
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

// Built once from a fixed seed, so the GL, CPU and Cairo rectangle frames draw the same list. x
// and y are the top left corner here, not the centre.
const std::vector<RectSprite>& sprites() {
    static const std::vector<RectSprite> list = [] {
        std::mt19937 rng(4321);
        // The upper bound keeps every rectangle inside the target: a corner stays below 984 and
        // the longest side is 40, so the far edge is below 1024 and nothing is clipped.
        std::uniform_real_distribution<float> pos(0, kSize - 41), unit(0, 1);
        std::uniform_int_distribution<int> side(8, 40), palette(0, 255);
        std::vector<RectSprite> out(kRects);
        for (RectSprite& r : out) {
            // Leaves a fraction between 0.1 and 0.9. As the sides are whole numbers, both opposite
            // edges cut through pixels and need partial coverage.
            r.x = std::floor(pos(rng)) + 0.1f + 0.8f * unit(rng);
            r.y = std::floor(pos(rng)) + 0.1f + 0.8f * unit(rng);
            r.w = static_cast<float>(side(rng));
            r.h = static_cast<float>(side(rng));
            const int c = palette(rng);
            r.colour[0] = static_cast<float>(c) / 255.0f;
            // An odd factor modulo 256 maps the 256 indices one to one, so green and blue also
            // take every level. For c = 100 they are 700 & 255 = 188 and 1300 & 255 = 20.
            r.colour[1] = static_cast<float>((c * 7) & 255) / 255.0f;
            r.colour[2] = static_cast<float>((c * 13) & 255) / 255.0f;
            r.colour[3] = 1.0f;
        }
        return out;
    }();
    return list;
}

// Shared body of the two GL rectangle benchmarks; only flags differs, so the difference between
// their times comes from how the rasteriser fills the frame.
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
    // Comes from Arg on the registration. It must not exceed kRects, because it bounds the index
    // into sprites().
    const int count = static_cast<int>(state.range(0));
    auto frame = [&] {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        vg->beginFrame(kSize, kSize, 1);
        vg->setFillColor({0.125f, 0.1875f, 0.25f, 1});
        // No glClear is needed: this opaque rectangle covers the whole target and hides the
        // previous frame.
        vg->fillRect(0, 0, kSize, kSize);
        for (int i = 0; i < count; i++) {
            const RectSprite& r = sprites()[static_cast<std::size_t>(i)];
            vg->setFillColor({r.colour[0], r.colour[1], r.colour[2], r.colour[3]});
            vg->fillRect(r.x, r.y, r.w, r.h);
        }
        vg->endFrame(0);
        glFinish();
    };
    // An untimed frame first, so that building the list in sprites() and any work done on first
    // use stay out of the measurement.
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * count);
}

void BM_RectFrameGL(benchmark::State& state) {
    rectFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES);
}
BENCHMARK(BM_RectFrameGL)->Arg(kRects)->Unit(benchmark::kMillisecond)->UseRealTime();

// Same scene and flags as BM_RectFrameGL, with FLAG_CPU_FRAMES added.
void BM_RectFrameSpans(benchmark::State& state) {
    rectFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES |
                         GLVectorBackend::FLAG_CPU_FRAMES);
}
BENCHMARK(BM_RectFrameSpans)->Arg(kRects)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RectFrameCairo(benchmark::State& state) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    for (auto _ : state) {
        // These components are exact in binary, so the background is the same value here as in the
        // float version in rectFrame.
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

// The atlas: 64 frames of 32 x 32, each a disc with a soft rim in a colour of
// its own; straight (not premultiplied) RGBA.
std::vector<std::uint8_t> atlasPixels() {
    std::vector<std::uint8_t> px(256 * 256 * 4);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            // Numbers the cells row by row, eight to a row: the pixel at x = 40, y = 70 is in
            // column 1 of row 2, so its frame is 17.
            const int frame = (y / 32) * 8 + x / 32;
            // Column and row 15.5 is the middle of pixels 0 to 31, which makes the disc
            // symmetrical.
            const float dx = static_cast<float>(x % 32) - 15.5f, dy = static_cast<float>(y % 32) - 15.5f;
            // Alpha is full up to a distance of 13 and falls to zero at 14; at 13.25 it is 0.75,
            // stored as 191. Pixels on the border of a cell are at least 15.5 away and stay
            // transparent, which separates neighbouring frames when filtering.
            const float a = std::fmin(1.0f, std::fmax(0.0f, 14.0f - std::sqrt(dx * dx + dy * dy)));
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 256 + x) * 4];
            // Red and blue wrap modulo 256 in the cast, so frame 7 gets 259 - 256 = 3. Green runs
            // from 255 down to 66 and does not wrap.
            p[0] = static_cast<std::uint8_t>(frame * 37);
            p[1] = static_cast<std::uint8_t>(255 - frame * 3);
            p[2] = static_cast<std::uint8_t>(frame * 91);
            p[3] = static_cast<std::uint8_t>(a * 255);
        }
    return px;
}

constexpr int kSprites = 1000;

// sx and sy are the corner of the frame in atlas pixels; x and y are the corner of the sprite in
// target pixels.
struct SpritePlace {
    float sx, sy, x, y, alpha;
};

// Depends on i alone, so every benchmark gets the same layout without a stored list. For i = 29
// the frame is 145 & 63 = 17, at (32, 64) in the atlas; the place is (81.75, 545.5) and alpha is
// 0.5.
SpritePlace spriteAt(int i) {
    const int f = (i * 5) & 63;
    // The remainder is at most 991. With the largest shift of 0.75 and the side of 32, a sprite
    // ends at 1023.75, still inside the target.
    float x = static_cast<float>((i * 37) % (kSize - 32)), y = static_cast<float>((i * 53) % (kSize - 32));
    if (i % 4 == 1) {
        x += 0.25f + static_cast<float>(i % 3) * 0.25f;
        y += 0.5f;
    }
    // An index with i % 8 == 5 also has i % 4 == 1, so the 125 half-transparent sprites are all
    // among the 250 off the pixel grid.
    return {static_cast<float>((f & 7) * 32), static_cast<float>((f >> 3) * 32), x, y,
            i % 8 == 5 ? 0.5f : 1.0f};
}

const float kGround[7][3] = {{0.42f, 0.69f, 0.88f}, {0.5f, 0.75f, 0.91f},  {0.6f, 0.82f, 0.94f},
                             {0.29f, 0.54f, 0.23f}, {0.24f, 0.48f, 0.19f}, {0.42f, 0.31f, 0.19f},
                             {0.35f, 0.25f, 0.16f}};

// Shared body of the two GL sprite benchmarks. The atlas is encoded to PNG and loaded back through
// Image before timing starts, so the loop covers recording and drawing only.
void spriteFrame(benchmark::State& state, int flags) {
    GLScene& gl = glScene();
    if (!gl.vg) {
        state.SkipWithError("no GL ES context");
        return;
    }
    auto vg = VectorContext::create(GLVectorBackend::makeTable(flags, 0, gl.fbo, gl.stencil));
    const std::vector<std::uint8_t> px = atlasPixels();
    std::size_t length = 0;
    std::uint8_t* png = ImageCodec::encodePNG(false, px.data(), 256, 256, &length, 4);
    auto* atlas = new Image();
    // A failed encode leaves png null and skips the load; the free below accepts null, so both
    // outcomes take the same way.
    const bool loaded = png && atlas->loadInfoFromMemory(png, length);
    std::free(png);
    if (!vg || !loaded) {
        atlas->decRef();
        state.SkipWithError("no rasteriser or atlas");
        return;
    }
    atlas->retain();
    atlas->fireLoadEvent(true);
    // About 146.29 pixels, so the inner edges of the bands fall between pixel rows.
    const float band = kSize / 7.0f;
    auto frame = [&] {
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl.fbo);
        vg->beginFrame(kSize, kSize, 1);
        // Neighbouring bands each cover part of a shared row of pixels, and blending them lets
        // some of what lies below show. Clearing first keeps the previous frame out of that.
        vg->clearRect(0, 0, kSize, kSize);
        for (int b = 0; b < 7; b++) {
            vg->setFillColor({kGround[b][0], kGround[b][1], kGround[b][2], 1});
            vg->fillRect(0, static_cast<float>(b) * band, kSize, band);
        }
        for (int i = 0; i < kSprites; i++) {
            const SpritePlace s = spriteAt(i);
            // Corners bottom left, top left, bottom right, top right.
            const float s0 = s.sx / 256, s1 = (s.sx + 32) / 256, t0 = s.sy / 256, t1 = (s.sy + 32) / 256;
            // Each corner is x, y and then its place in the atlas from 0 to 1. For i = 29 the
            // first corner is 81.75, 577.5, 0.125, 0.375.
            const float v[16] = {s.x,      s.y + 32, s0, t1, s.x,      s.y, s0, t0,
                                 s.x + 32, s.y + 32, s1, t1, s.x + 32, s.y, s1, t0};
            atlas->addRef(); // the command's
            vg->setGlobalAlpha(s.alpha);
            vg->drawImage(std::make_unique<ImageDrawCommand>(-1, atlas, nullptr, v));
        }
        // Restores full alpha, so the ground of the next frame does not depend on the last sprite.
        vg->setGlobalAlpha(1);
        vg->endFrame(0);
        glFinish();
    };
    frame();
    for (auto _ : state)
        frame();
    state.SetItemsProcessed(state.iterations() * kSprites);
    // The context goes first, so this function's own reference keeps the atlas alive until nothing
    // here can draw with it.
    vg.reset();
    atlas->decRef();
}

void BM_SpriteFrameGL(benchmark::State& state) {
    spriteFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES);
}
BENCHMARK(BM_SpriteFrameGL)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpriteFrameCpu(benchmark::State& state) {
    spriteFrame(state, GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES |
                           GLVectorBackend::FLAG_CPU_FRAMES);
}
BENCHMARK(BM_SpriteFrameCpu)->Unit(benchmark::kMillisecond)->UseRealTime();

// Cairo's version of spriteFrame, with the same ground, places and atlas pixels. The atlas is
// converted to Cairo's format before the timed loop.
void BM_SpriteFrameCairo(benchmark::State& state) {
    std::vector<std::uint8_t> px = atlasPixels();
    cairo_surface_t* atlas = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 256, 256);
    // Cairo requires a flush before its pixels are written directly, and cairo_surface_mark_dirty
    // afterwards, so that it drops anything it holds about the old contents.
    cairo_surface_flush(atlas);
    unsigned char* data = cairo_image_surface_get_data(atlas);
    const int stride = cairo_image_surface_get_stride(atlas);
    for (int y = 0; y < 256; y++)
        for (int x = 0; x < 256; x++) {
            const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * 256 + x) * 4];
            // ARGB32 holds premultiplied colour. Adding 127 rounds to nearest: 200 at alpha 128
            // gives 25727 / 255 = 100.
            const auto pre = [&](int k) { return static_cast<std::uint32_t>((p[k] * p[3] + 127) / 255); };
            const std::uint32_t argb = std::uint32_t(p[3]) << 24 | pre(0) << 16 | pre(1) << 8 | pre(2);
            // The format is defined as a native 32-bit word, so copying the whole word gives the
            // right byte order on any machine. Rows are stride bytes apart, as Cairo reports it.
            std::memcpy(data + y * stride + x * 4, &argb, 4);
        }
    cairo_surface_mark_dirty(atlas);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kSize, kSize);
    cairo_t* cr = cairo_create(surface);
    const double band = kSize / 7.0;
    for (auto _ : state) {
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        // CLEAR would stay in force and make the shapes below erase instead of draw.
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        for (int b = 0; b < 7; b++) {
            cairo_set_source_rgb(cr, kGround[b][0], kGround[b][1], kGround[b][2]);
            cairo_rectangle(cr, 0, b * band, kSize, band);
            cairo_fill(cr);
        }
        for (int i = 0; i < kSprites; i++) {
            const SpritePlace s = spriteAt(i);
            // Clips only ever shrink by intersection. Without the save and restore, the second
            // sprite would be confined to the area of the first.
            cairo_save(cr);
            cairo_rectangle(cr, s.x, s.y, 32, 32);
            cairo_clip(cr);
            // Places the atlas origin so that the wanted frame lands on the sprite: for i = 29 it
            // goes to (49.75, 481.5), which puts atlas point (32, 64) at (81.75, 545.5). The clip
            // hides the other frames.
            cairo_set_source_surface(cr, atlas, s.x - s.sx, s.y - s.sy);
            // The filter belongs to the pattern that the line above has just created, so it has to
            // be set again for every sprite.
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint_with_alpha(cr, s.alpha);
            cairo_restore(cr);
        }
        cairo_surface_flush(surface);
    }
    state.SetItemsProcessed(state.iterations() * kSprites);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    cairo_surface_destroy(atlas);
}
BENCHMARK(BM_SpriteFrameCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
