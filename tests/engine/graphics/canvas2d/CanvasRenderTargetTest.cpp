// Canvas render targets on the real shared 2D context (a child GL context of
// a headless screen context on Mesa llvmpipe): sizes and their limits, lazy
// rebuilds, canvases taking turns on the one framebuffer and stencil buffer,
// and a scene drawn by the rasteriser into a target and read back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderTarget.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/CanvasRasteriser.h"
#include "engine/graphics/raster/RasterTestSupport.h"

using namespace nimbo;

namespace {

class CanvasRenderTargetTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        screen_ = GLContextIOS::create();
        ASSERT_TRUE(screen_);
        shared_ =
            new Shared2dContext(std::make_unique<GLContext>(screen_.get(), GLContext::kShared2dAttributes));
        gl_ = shared_->getGLContext();
        ASSERT_TRUE(gl_ && gl_->isValid());
    }
    void TearDown() override {
        if (shared_)
            shared_->decRef();
        screen_.reset();
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
        ScreenMetrics::reset(nullptr);
    }
    // What the bound framebuffer holds, rows in canvas order.
    static std::vector<std::uint8_t> read(int w, int h) {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    static int at(const std::vector<std::uint8_t>& px, int w, int x, int y, int k) {
        return px[(static_cast<std::size_t>(y) * w + x) * 4 + k];
    }

    std::unique_ptr<GLContextIOS> screen_;
    Shared2dContext* shared_ = nullptr;
    GLContext* gl_ = nullptr;
};

} // namespace

TEST_F(CanvasRenderTargetTest, ANewTargetIsBuiltTransparentOnItsFirstBind) {
    CanvasRenderTarget target(shared_);
    EXPECT_EQ(target.width(), 300);
    EXPECT_EQ(target.height(), 150);
    EXPECT_TRUE(target.dirty());
    EXPECT_EQ(target.colorTexture(), 0u);
    EXPECT_EQ(target.framebuffer(), gl_->getDefaultFramebuffer());
    EXPECT_EQ(target.stencilRenderbuffer(), gl_->getDepthStencilRenderbuffer());
    EXPECT_EQ(shared_->refCount(), 2);

    GLContext::makeCurrent(gl_);
    ASSERT_TRUE(target.bind());
    EXPECT_FALSE(target.dirty());
    EXPECT_NE(target.colorTexture(), 0u);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(gfxtest::getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 300, 150}));
    const auto px = read(300, 150);
    EXPECT_EQ(*std::max_element(px.begin(), px.end()), 0);
    // A second bind does not rebuild.
    EXPECT_FALSE(target.rebuild());
}

TEST_F(CanvasRenderTargetTest, ResizeLimits) {
    CanvasRenderTarget target(shared_);
    GLContext::makeCurrent(gl_);
    target.bind();
    const int limit = gl_->maxTextureSize();
    ASSERT_GT(limit, 0);
    struct Case {
        int w, h;
        int wantW, wantH;
        bool dirty;
    };
    const Case cases[] = {
        {300, 150, 300, 150, false},  // same size: picture kept, no rebuild
        {-1, 10, 300, 150, false},    // negative: nothing
        {0, 0, 1, 1, true},           // zero sides become 1
        {limit + 1, 10, 1, 1, false}, // beyond the texture limit: refused, size and picture kept
    };
    for (const Case& c : cases) {
        gfxtest::LogCapture log;
        target.bind();
        target.resize(c.w, c.h);
        EXPECT_EQ(target.width(), c.wantW) << c.w;
        EXPECT_EQ(target.height(), c.wantH) << c.w;
        EXPECT_EQ(target.dirty(), c.dirty) << c.w;
        const std::string warning = "CanvasResize(" + std::to_string(c.w) + ", " + std::to_string(c.h) +
                                    ") exceeds the limitted size(" + std::to_string(limit) +
                                    ") of this device.";
        EXPECT_EQ(log.contains(warning), c.w > limit) << c.w;
    }
    EXPECT_TRUE(target.bind());
}

TEST_F(CanvasRenderTargetTest, TwoCanvasesTakingTurnsKeepTheirPictures) {
    GLContext::makeCurrent(gl_);
    CanvasRenderTarget a(shared_), b(shared_);
    a.resize(64, 64);
    b.resize(32, 48);
    CanvasRasteriser ra, rb;
    ASSERT_TRUE(ra.create(0, gl_->getDefaultFramebuffer(), gl_->getDepthStencilRenderbuffer()));
    ASSERT_TRUE(rb.create(0, gl_->getDefaultFramebuffer(), gl_->getDepthStencilRenderbuffer()));
    auto frame = [](CanvasRenderTarget& t, CanvasRasteriser& r, std::uint32_t colour, float x) {
        ASSERT_TRUE(t.bind());
        r.beginFrame(t.width(), t.height());
        r.setFillColor(colour);
        r.fillRect(x, 0, 8, 8);
        r.endFrame(0);
    };
    frame(a, ra, 0xFF0000FFu, 0);
    frame(b, rb, 0x0000FFFFu, 0);
    frame(a, ra, 0x00FF00FFu, 16);
    // a: red at 0 and green at 16 (its texture kept the first frame).
    ASSERT_TRUE(a.bind());
    auto pa = read(64, 64);
    EXPECT_EQ(at(pa, 64, 4, 4, 0), 255);
    EXPECT_EQ(at(pa, 64, 20, 4, 1), 255);
    ASSERT_TRUE(b.bind());
    auto pb = read(32, 48);
    EXPECT_EQ(at(pb, 32, 4, 4, 2), 255);
    EXPECT_EQ(at(pb, 32, 20, 4, 3), 0);
}

TEST_F(CanvasRenderTargetTest, AHandedAwayTextureIsReplacedOnTheNextBind) {
    GLContext::makeCurrent(gl_);
    CanvasRenderTarget target(shared_);
    ASSERT_TRUE(target.bind());
    const GLuint old = target.colorTexture();
    target.setColorTexture(0);
    EXPECT_TRUE(target.dirty());
    ASSERT_TRUE(target.bind());
    EXPECT_NE(target.colorTexture(), 0u);
    EXPECT_TRUE(glIsTexture(old)); // the new holder owns it now
    GLStateCache::deleteTexture(old);
}

TEST_F(CanvasRenderTargetTest, DestructionReleasesTheTextureAndTheRecord) {
    GLContext::makeCurrent(gl_);
    GLuint tex = 0;
    {
        CanvasRenderTarget target(shared_);
        ASSERT_TRUE(target.bind());
        tex = target.colorTexture();
        shared_->setRenderTarget(&target);
    }
    EXPECT_EQ(shared_->renderTarget(), nullptr);
    EXPECT_EQ(shared_->refCount(), 1);
    GLContext::makeCurrent(gl_);
    EXPECT_FALSE(glIsTexture(tex));
    // The shared framebuffer and stencil buffer stay.
    EXPECT_TRUE(glIsFramebuffer(gl_->getDefaultFramebuffer()));
    EXPECT_TRUE(glIsRenderbuffer(gl_->getDepthStencilRenderbuffer()));
}

// A scene of paths, gradients, clips and composites drawn through the canvas
// wrapper into a render target and read back.
TEST_F(CanvasRenderTargetTest, ASceneDrawnIntoATargetReadsBack) {
    GLContext::makeCurrent(gl_);
    CanvasRenderTarget target(shared_);
    target.resize(128, 96);
    shared_->setRenderTarget(&target);
    CanvasRasteriser r;
    ASSERT_TRUE(r.create(0, gl_->getDefaultFramebuffer(), gl_->getDepthStencilRenderbuffer()));
    ASSERT_TRUE(target.bind());
    r.beginFrame(target.width(), target.height());
    // Backdrop: a horizontal gradient from red to blue.
    std::vector<std::uint8_t> g;
    auto f32 = [&](float v) {
        std::uint32_t u;
        std::memcpy(&u, &v, 4);
        for (int i = 0; i < 4; i++)
            g.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    };
    auto u32 = [&](std::uint32_t u) {
        for (int i = 0; i < 4; i++)
            g.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
    };
    f32(0), f32(0), f32(128), f32(0);
    f32(0), u32(0xFF0000FFu);
    f32(1), u32(0x0000FFFFu);
    r.setFillGradient(0, g.data(), g.size());
    r.fillRect(0, 0, 128, 96);
    // A clipped circle punched out with destination-out.
    r.save();
    r.beginPath();
    r.rect(64, 0, 64, 96);
    r.clip();
    r.setCompositeOperation(7); // destination-out
    r.setFillColor(0x000000FFu);
    r.beginPath();
    r.arc(0, 64, 48, 20, 0, 6.2831853f);
    r.fill();
    r.restore();
    // A thick green stroke on top, after the clip is gone.
    r.setStrokeColor(0x00FF00FFu);
    r.setLineWidth(6);
    r.beginPath();
    r.moveTo(0, 90);
    r.lineTo(128, 90);
    r.stroke();
    r.endFrame(0);
    ASSERT_TRUE(target.bind());
    const auto px = read(128, 96);
    rastertest::writePng("/tmp/raster-canvas-scene.png", px, 128, 96);
    EXPECT_GT(at(px, 128, 4, 20, 0), 200);   // left: red end of the gradient
    EXPECT_GT(at(px, 128, 124, 70, 2), 200); // right, outside the hole: blue end
    EXPECT_EQ(at(px, 128, 64, 48, 3), 0);    // inside circle and clip: punched out
    EXPECT_EQ(at(px, 128, 60, 48, 3), 255);  // inside circle, outside clip: kept
    EXPECT_EQ(at(px, 128, 64, 90, 1), 255);  // the stroke
}
