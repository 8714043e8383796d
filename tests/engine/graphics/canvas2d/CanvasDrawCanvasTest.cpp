// Canvases drawn into a 2D canvas: a WebGL canvas and a 2D one keep their
// orientation, and a canvas without a context clears its place.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

using namespace nimbo;
using canvas2dtest::kSize;

namespace {

// A canvas element of a fixed size whose context is the one given.
class FixedCanvas : public ScriptObject, public CanvasElement {
public:
    FixedCanvas(std::uint32_t w, std::uint32_t h) : w_(w), h_(h) {}
    ScriptObject* canvasObject() override { return this; }
    bool isScreenCanvas() const override { return false; }
    std::uint32_t canvasWidth() const override { return w_; }
    std::uint32_t canvasHeight() const override { return h_; }
    void clearRenderingContext(RenderingContext* c) override {
        if (c == context)
            context = nullptr;
    }
    RenderingContext* renderingContext() const override { return context; }
    RenderingContext* context = nullptr;

private:
    std::uint32_t w_, h_;
};

class DrawCanvasTest : public canvas2dtest::SharedCanvasTest {};

} // namespace

// Canvases drawn into a 2D canvas keep their orientation: a WebGL canvas and
// a 2D one, each top half red; a canvas without a context clears its place.
TEST_F(DrawCanvasTest, CanvasesDrawnIntoA2DCanvasStayUpright) {
    runtime_->runtimeMode = 1;                // WebGL canvases off the screen get child contexts
    runtime_->glContext = std::move(screen_); // one share group for every canvas
    FixedCanvas webglCanvas(16, 16), canvas2d(16, 16), empty(16, 16);
    webglCanvas.addRef();
    canvas2d.addRef();
    empty.addRef();
    auto* gl = new WebGLRenderingContext(&webglCanvas, 7);
    webglCanvas.context = gl;
    gl->clearColor(0, 0, 1, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->enable(GL_SCISSOR_TEST);
    gl->scissor(0, 8, 16, 8); // GL y up: the top half
    gl->clearColor(1, 0, 0, 1);
    gl->clear(GL_COLOR_BUFFER_BIT);
    gl->disable(GL_SCISSOR_TEST);

    auto* source2d = new CanvasRenderingContext2D(&canvas2d, shared_);
    canvas2d.context = source2d;
    source2d->setFillStyle(0x0000FFFFu);
    source2d->fillRect(0, 0, 16, 16);
    source2d->setFillStyle(0xFF0000FFu);
    source2d->fillRect(0, 0, 16, 8);

    CanvasRenderingContext2D* target = make();
    target->setFillStyle(0x00FF00FFu);
    target->fillRect(0, 0, kSize, kSize);
    target->drawCanvas(&webglCanvas, 0, 0);
    target->drawCanvas(&canvas2d, 20, 0, 32, 32);
    target->drawCanvas(&empty, 0, 40); // no context: transparent, nothing changes
    const auto px = pixels(target);
    auto red = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * kSize + x) * 4]; };
    auto alpha = [&](int x, int y) { return px[(static_cast<std::size_t>(y) * kSize + x) * 4 + 3]; };
    EXPECT_EQ(red(8, 3), 255) << "WebGL canvas, top";
    EXPECT_EQ(red(8, 12), 0) << "WebGL canvas, bottom";
    EXPECT_EQ(red(36, 6), 255) << "2D canvas, top";
    EXPECT_EQ(red(36, 26), 0) << "2D canvas, bottom";
    EXPECT_EQ(alpha(8, 48), 255) << "a canvas without context draws nothing";
    EXPECT_EQ(alpha(30, 48), 255);

    target->decRef();
    source2d->decRef();
    gl->decRef();
}
