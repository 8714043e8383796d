// One frame of 10,000 sprites from one atlas, drawn two ways on the same
// headless screen GL context (Mesa llvmpipe through EGL), each frame ending
// in finish:
//   * BM_Frame_DirectGL: the quads written into one array, one buffer upload
//     and one indexed draw with the renderer's own texture program (the
//     baseline);
//   * BM_Frame_DisplayList: the same sprites as bitmap nodes on the stage,
//     traversed, recorded and executed by the display-list renderer.
// Compare BM_Frame_DisplayList against BM_Frame_DirectGL of the same run; the
// "draws" counter is the draw calls per frame.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/OpenGLRenderer.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

// Each quad takes four vertices and the indices are 16-bit, so the direct path holds at most
// 65,536 / 4 = 16,384 sprites. A larger count would wrap the index values.
constexpr int kSprites = 10000;
constexpr int kSize = 256;
// The side must stay at least 64, since the sprites use a 2 x 2 grid of 32-pixel frames.
constexpr int kAtlas = 64;

// Both benchmarks share this one stage, so they draw the same sprites with the same texture. The
// constructor does all the setup, including a first display-list frame, before either timed loop
// starts.
struct Scene {
    Scene() {
        Logger::setMinLevel(LOG_ERROR);
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(kSize, kSize, 1);
        ScreenMetrics::setCanvasWidth(kSize);
        ScreenMetrics::setCanvasHeight(kSize);
        runtime = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        // The raw pointer is taken first because the move below hands ownership to runtime and
        // leaves screen empty.
        GLContextIOS* s = screen.get();
        runtime->glContext = std::move(screen);
        runtime->imageCache = std::make_unique<ImageCache>(runtime.get());
        runtime->imageSystem = std::make_unique<ImageSystem>(runtime.get());
        layer.setBounds(kSize, kSize);
        layer.setContentsScale(1);
        s->attachDrawable(&layer);

        std::vector<std::uint8_t> rgba(kAtlas * kAtlas * 4);
        for (std::size_t i = 0; i < rgba.size(); i++)
            rgba[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 255 : (i * 37) % 251);
        std::size_t length = 0;
        // The encoder's buffer is released with free when the constructor ends. The call also
        // fills length, so it has to come before the load that reads it.
        std::unique_ptr<std::uint8_t, void (*)(void*)> png(
            ImageCodec::encodePNG(false, rgba.data(), kAtlas, kAtlas, &length, 4), std::free);
        image = new Image();
        image->loadInfoFromMemory(png.get(), length);
        image->fireLoadEvent(true);

        DisplayList::init();
        list = DisplayList::current();
        renderer = std::make_unique<OpenGLRenderer>(list, runtime.get());
        renderer->init();
        renderer->resize(kSize, kSize);
        BitmapDataRef* ref = list->createBitmapData();
        ref->entry->setSource(BitmapDataEntry::SOURCE_IMAGE, static_cast<std::int32_t>(image->getId()));
        auto* root = new ContainerNode();
        list->root = root;
        root->onAddedToStage();
        for (int i = 0; i < kSprites; i++) {
            auto* b = new BitmapNode();
            // The frame repeats every four sprites: i = 0, 1, 2, 3 gives the source corners (0,0),
            // (32,0), (0,32), (32,32).
            b->setBitmapData(ref->entry->id);
            // Four 32 x 32 frames of the atlas.
            const float sx = static_cast<float>((i % 2) * 32), sy = static_cast<float>(((i / 2) % 2) * 32);
            const float region[11] = {sx, sy, 32, 32, 0, 0, 32, 32, kAtlas, kAtlas, 0};
            b->setRegion(region);
            // The modulus of 224 keeps a 32-pixel sprite wholly inside the 256-pixel canvas:
            // sprite 100 lands at x = 700 % 224 = 28, y = 1300 % 224 = 180. Positions repeat every
            // 224 sprites, so there is heavy overdraw.
            b->setX(static_cast<float>((i * 7) % (kSize - 32)));
            b->setY(static_cast<float>((i * 13) % (kSize - 32)));
            root->addChildAt(b, i);
            sprites.push_back(b);
        }
        // The direct loop draws with the same texture and program.
        renderer->beginFrame();
        renderer->renderNode(root, Matrix{});
        renderer->endFrame();
        // The GL name is looked up after the frame above has drawn the bitmap, then kept so that
        // the direct loop does no lookup of its own.
        texture = renderer->getTexture(ref->entry->id).name;
        WebGLRenderingContext* gl = renderer->context();
        directBuffer = gl->createBuffer();
        directIndices = gl->createBuffer();
        std::vector<std::uint16_t> idx(static_cast<std::size_t>(kSprites) * 6);
        // Twenty floats per sprite: four corners of x, y, u, v and a packed colour.
        quadVertices.resize(static_cast<std::size_t>(kSprites) * 20);
        // 10,000 quads need 40,000 vertices: within 16-bit indices.
        for (int k = 0; k < kSprites; k++) {
            // Quad 2 starts at vertex 8 and yields the triangles 8, 9, 10 and 8, 10, 11, which
            // share a diagonal. The last quad ends at vertex 39,999.
            const auto b = static_cast<std::uint16_t>(4 * k);
            std::uint16_t* p = &idx[static_cast<std::size_t>(6 * k)];
            p[0] = b, p[1] = static_cast<std::uint16_t>(b + 1), p[2] = static_cast<std::uint16_t>(b + 2);
            p[3] = b, p[4] = static_cast<std::uint16_t>(b + 2), p[5] = static_cast<std::uint16_t>(b + 3);
        }
        // The indices never change, so they are uploaded once here and only bound again in each
        // direct frame.
        gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, directIndices);
        gl->bufferDataRaw(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(idx.size() * 2), idx.data(),
                          GL_STATIC_DRAW);
    }

    // Rebuilds and uploads all the vertices on each call, although the sprites stand still, so the
    // baseline pays for writing the geometry as well as drawing it.
    void directFrame() {
        WebGLRenderingContext* gl = renderer->context();
        const std::uint32_t white = 0xffffffffu;
        float color;
        // The colour travels as four bytes in a float slot. These bits form a NaN, so they are
        // copied and never computed with.
        std::memcpy(&color, &white, 4);
        float* v = quadVertices.data();
        for (BitmapNode* b : sprites) {
            // Here w is the vertical texture coordinate. Sprite 1 has source x 32, so u runs from
            // 32 / 64 = 0.5 to 1.
            const float x = b->x, y = b->y, u = b->region.sourceX() / kAtlas,
                        w = b->region.sourceY() / kAtlas;
            const float du = 32.0f / kAtlas;
            // Corners run top left, top right, bottom right, bottom left, the order the index
            // pattern relies on.
            const float q[20] = {x,      y,      u,      w,     color, x + 32, y, u + du, w,    color, x + 32,
                                 y + 32, u + du, w + du, color, x,     y + 32, u, w + du, color};
            std::memcpy(v, q, sizeof q);
            v += 20;
        }
        gl->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
        gl->clearColor(0, 0, 0, 0);
        gl->clear(GL_COLOR_BUFFER_BIT);
        ShaderProgram* p = renderer->programs()->builtin(ProgramCache::TEXTURE);
        // GL attribute pointers refer to the array buffer bound when they are set, so this binding
        // comes before bindAttributes.
        gl->bindBuffer(GL_ARRAY_BUFFER, directBuffer);
        gl->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, directIndices);
        gl->bufferDataRaw(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(quadVertices.size() * 4),
                          quadVertices.data(), GL_STREAM_DRAW);
        p->bindAttributes();
        p->setUniforms(kSize, kSize, nullptr, -1, -1);
        gl->activeTexture(GL_TEXTURE0);
        GLStateCache::bindTexture(GL_TEXTURE_2D, texture);
        gl->drawElements(GL_TRIANGLES, kSprites * 6, GL_UNSIGNED_SHORT, 0);
        // Waits for GL to complete the frame, so rendering is timed and not just the issuing of
        // calls. The display-list frame ends the same way.
        gl->finish();
    }

    void displayListFrame() {
        renderer->beginFrame();
        renderer->clear();
        renderer->renderNode(list->root, Matrix{});
        renderer->endFrame();
        renderer->context()->finish();
    }

    std::unique_ptr<NativeContext> runtime;
    platform::EAGLLayer layer;
    Image* image = nullptr;
    DisplayList* list = nullptr;
    std::unique_ptr<OpenGLRenderer> renderer;
    // Kept in child order, so the direct loop paints overlapping sprites in the order they were
    // added to the root.
    std::vector<BitmapNode*> sprites;
    std::vector<float> quadVertices;
    GLuint texture = 0;
    WebGLBuffer* directBuffer = nullptr;
    WebGLBuffer* directIndices = nullptr;
};

// The first caller builds the scene, and both benchmarks call this ahead of their timed loop, so
// setup stays out of the figures.
Scene& scene() {
    static Scene* s = new Scene(); // GL lives for the process
    return *s;
}

void BM_Frame_DirectGL(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        s.directFrame();
    state.counters["draws"] = 1;
}
BENCHMARK(BM_Frame_DirectGL)->Unit(benchmark::kMillisecond);

void BM_Frame_DisplayList(benchmark::State& state) {
    Scene& s = scene();
    for (auto _ : state)
        s.displayListFrame();
    // Read once after the loop, so it is not summed over iterations.
    state.counters["draws"] = s.renderer->lastDrawCalls();
}
BENCHMARK(BM_Frame_DisplayList)->Unit(benchmark::kMillisecond);

} // namespace
