#include "platform/gl/EAGL.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

using namespace platform;

namespace {

const bool kHeadless = GLDisplay::preferBackend(GLBackendKind::Headless);

struct Rgba {
    std::uint8_t r, g, b, a;
};

Rgba pixelAt(const std::vector<std::uint8_t>& px, int width, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {px[i], px[i + 1], px[i + 2], px[i + 3]};
}

// A framebuffer whose colour renderbuffer takes its storage from a layer,
// with a packed depth-stencil buffer as the engine's screen context has.
struct LayerTarget {
    GLuint fbo = 0, color = 0, depth = 0;
    bool attach(EAGLContext& ctx, EAGLLayer& layer) {
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glGenRenderbuffers(1, &color);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        if (!ctx.renderbufferStorage(GL_RENDERBUFFER, &layer))
            return false;
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
        GLint w = 0, h = 0;
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
        glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
        glGenRenderbuffers(1, &depth);
        glBindRenderbuffer(GL_RENDERBUFFER, depth);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depth);
        glBindRenderbuffer(GL_RENDERBUFFER, color);
        return glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
};

class EAGLTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(kHeadless || GLDisplay::shared()->kind() == GLBackendKind::Headless);
        ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();
        ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
        ASSERT_TRUE(ctx);
        ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    }
    void TearDown() override { EAGLContext::setCurrentContext(nullptr); }
    std::shared_ptr<EAGLContext> ctx;
};

} // namespace

TEST_F(EAGLTest, OnlyVersionTwoIsOffered) {
    EXPECT_EQ(ctx->API(), 2);
    EXPECT_EQ(EAGLContext::create(1), nullptr);
    EXPECT_EQ(EAGLContext::create(3), nullptr);
}

TEST_F(EAGLTest, CurrentContextFollowsSetCurrentAndClears) {
    auto other = EAGLContext::create(2);
    ASSERT_TRUE(other);
    EXPECT_EQ(EAGLContext::currentContext(), ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(other));
    EXPECT_EQ(EAGLContext::currentContext(), other);
    EXPECT_EQ(eglGetCurrentContext(), other->eglContext());
    EAGLContext::setCurrentContext(nullptr);
    EXPECT_EQ(EAGLContext::currentContext(), nullptr);
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
}

TEST_F(EAGLTest, ShareGroupSharesObjectsOnlyWithinTheGroup) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glFinish();

    auto child = EAGLContext::create(2, ctx->sharegroup());
    auto stranger = EAGLContext::create(2);
    ASSERT_TRUE(child && stranger);
    EXPECT_EQ(child->sharegroup(), ctx->sharegroup());
    EXPECT_EQ(ctx->sharegroup()->contextCount(), 2u);
    EXPECT_NE(stranger->sharegroup(), ctx->sharegroup());

    ASSERT_TRUE(EAGLContext::setCurrentContext(child));
    EXPECT_TRUE(glIsTexture(tex));
    ASSERT_TRUE(EAGLContext::setCurrentContext(stranger));
    EXPECT_FALSE(glIsTexture(tex));
    child.reset();
    EXPECT_EQ(ctx->sharegroup()->contextCount(), 1u);
}

TEST_F(EAGLTest, PresentedFrameReadsBackTopRowFirst) {
    EAGLLayer layer;
    layer.setBounds(20, 10);
    layer.setContentsScale(2);
    LayerTarget target;
    ASSERT_TRUE(target.attach(*ctx, layer));
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    EXPECT_EQ(w, 40);
    EXPECT_EQ(h, 20);

    glViewport(0, 0, w, h);
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    // GL's origin is bottom-left: this paints the lower-left quarter.
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 20, 10);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    std::vector<std::uint8_t> px;
    int rw = 0, rh = 0;
    EXPECT_FALSE(layer.readPresentedPixels(px, rw, rh)) << "nothing presented yet";
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(layer.presentCount(), 1u);
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    ASSERT_EQ(rw, 40);
    ASSERT_EQ(rh, 20);
    Rgba topLeft = pixelAt(px, rw, 2, 2);
    Rgba bottomLeft = pixelAt(px, rw, 2, rh - 3);
    Rgba bottomRight = pixelAt(px, rw, rw - 3, rh - 3);
    EXPECT_EQ(topLeft.r, 255);
    EXPECT_EQ(topLeft.g, 0);
    EXPECT_EQ(bottomLeft.g, 255);
    EXPECT_EQ(bottomLeft.r, 0);
    EXPECT_EQ(bottomRight.r, 255);

    // The presented frame stays readable while the next one is drawn.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    EXPECT_EQ(pixelAt(px, rw, 2, 2).r, 255);
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    EXPECT_EQ(pixelAt(px, rw, 2, 2).b, 255);
    EXPECT_EQ(pixelAt(px, rw, 2, 2).r, 0);
}

// Presenting only queues the frame: whatever is still being drawn when
// present returns, the frame shown is the one drawn before it, and drawing
// that follows never reaches it.
TEST_F(EAGLTest, QueuedPresentsShowEachFrameAsDrawnBeforeIt) {
    EAGLLayer layer;
    layer.setBounds(64, 48);
    LayerTarget target;
    ASSERT_TRUE(target.attach(*ctx, layer));
    glViewport(0, 0, 64, 48);
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 0}};
    std::vector<std::uint8_t> px;
    int rw = 0, rh = 0;
    for (const auto& c : colours) {
        glClearColor(c[0], c[1], c[2], 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    }
    // The next frame is under way, unfinished, when the last one is read.
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    for (int y : {0, rh / 2, rh - 1}) {
        const Rgba p = pixelAt(px, rw, rw / 2, y);
        EXPECT_EQ(p.r, 255);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 0);
    }
    EXPECT_EQ(layer.presentCount(), 4u);
}

TEST_F(EAGLTest, PresentingLeavesTheContextsGLStateAlone) {
    EAGLLayer layer;
    layer.setBounds(8, 8);
    LayerTarget target;
    ASSERT_TRUE(target.attach(*ctx, layer));
    glViewport(1, 2, 3, 4);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));

    EXPECT_EQ(EAGLContext::currentContext(), ctx);
    EXPECT_EQ(eglGetCurrentContext(), ctx->eglContext());
    GLint v[4] = {};
    glGetIntegerv(GL_VIEWPORT, v);
    EXPECT_EQ(v[0], 1);
    EXPECT_EQ(v[3], 4);
    GLint fb = 0, rb = 0, bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &fb);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &rb);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(fb), target.fbo);
    EXPECT_EQ(static_cast<GLuint>(rb), target.color);
    EXPECT_EQ(static_cast<GLuint>(bound), tex);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[1], 0.5f);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(EAGLTest, StorageFollowsALayerResize) {
    EAGLLayer layer;
    layer.setBounds(10, 10);
    LayerTarget target;
    ASSERT_TRUE(target.attach(*ctx, layer));
    layer.setBounds(30, 12);
    layer.setContentsScale(1.5);
    glBindRenderbuffer(GL_RENDERBUFFER, target.color);
    ASSERT_TRUE(ctx->renderbufferStorage(GL_RENDERBUFFER, &layer));
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    EXPECT_EQ(w, 45);
    EXPECT_EQ(h, 18);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, target.color);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    glViewport(0, 0, w, h);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    std::vector<std::uint8_t> px;
    int rw = 0, rh = 0;
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    EXPECT_EQ(rw, 45);
    EXPECT_EQ(rh, 18);
    EXPECT_EQ(pixelAt(px, rw, 44, 17).b, 255);
}

TEST_F(EAGLTest, MisuseIsRefusedWithoutHarm) {
    EAGLLayer layer;
    layer.setBounds(4, 4);
    GLuint rb = 0;
    // No renderbuffer bound.
    EXPECT_FALSE(ctx->renderbufferStorage(GL_RENDERBUFFER, &layer));
    glGenRenderbuffers(1, &rb);
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    EXPECT_FALSE(ctx->renderbufferStorage(GL_FRAMEBUFFER, &layer));
    EXPECT_FALSE(ctx->renderbufferStorage(GL_RENDERBUFFER, nullptr));
    EAGLLayer empty;
    EXPECT_FALSE(ctx->renderbufferStorage(GL_RENDERBUFFER, &empty));
    // A renderbuffer with no drawable cannot be presented.
    EXPECT_FALSE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    // A context that is not current refuses.
    auto other = EAGLContext::create(2);
    EXPECT_FALSE(other->renderbufferStorage(GL_RENDERBUFFER, &layer));
    EXPECT_FALSE(other->presentRenderbuffer(GL_RENDERBUFFER));
    // The layer may go away before the context; presenting then fails cleanly.
    {
        EAGLLayer shortLived;
        shortLived.setBounds(4, 4);
        ASSERT_TRUE(ctx->renderbufferStorage(GL_RENDERBUFFER, &shortLived));
    }
    EXPECT_FALSE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_EQ(EAGLContext::currentContext(), ctx);
}

// The software rasteriser frees its memory after every batch of draws and
// takes it again for the next; with the display open, freed blocks stay with
// the process instead of going back to the system to be faulted in anew.
TEST_F(EAGLTest, FreedMemoryStaysForTheNextBatch) {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "the sanitizer brings its own allocator";
#endif
#endif
    if (std::getenv("GLIBC_TUNABLES") || std::getenv("MALLOC_TRIM_THRESHOLD_"))
        GTEST_SKIP() << "the C library's allocator is set from outside";
    const std::size_t bytes = 16u << 20;
    void* volatile block = std::malloc(bytes);
    ASSERT_NE(block, nullptr);
    std::memset(block, 1, bytes);
    std::free(block);
    EXPECT_GE(mallinfo2().fordblks, bytes);
}

// A frame from memory is shown as it is, with no GL pass: read back exactly,
// turned upright when its rows run bottom first, with the overlay blended
// only inside the bounds it gives; a GL present after it shows GL's frame
// again. A picture of another size is refused, and a changed overlay asks
// for the frame to be shown again.
TEST_F(EAGLTest, PixelsFromMemoryAreShownAsTheyAreWithTheOverlayWhereItLies) {
    EAGLLayer layer;
    layer.setBounds(16, 8);
    LayerTarget target;
    ASSERT_TRUE(target.attach(*ctx, layer));
    const int w = 16, h = 8;
    // Top half red, bottom half translucent blue (premultiplied), in rows
    // top first.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool top = y < h / 2;
            p[0] = top ? 255 : 0;
            p[1] = 0;
            p[2] = top ? 0 : 128;
            p[3] = top ? 255 : 128;
        }
    // The overlay: a green pixel at (2, 1) inside its bounds (x 0-3, y 0-2)
    // and one at (12, 6) outside them, which must not show.
    std::vector<std::uint8_t> overlay(frame.size(), 0);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{2, 1}, {12, 6}}) {
        std::uint8_t* p = &overlay[(static_cast<std::size_t>(y) * w + x) * 4];
        p[1] = p[3] = 255;
    }
    std::uint64_t version = 1;
    layer.setOverlaySource([&](EAGLOverlayImage& img) {
        img.rgba = overlay.data();
        img.width = w;
        img.height = h;
        img.version = version;
        img.boundsX = 0;
        img.boundsY = 0;
        img.boundsWidth = 4;
        img.boundsHeight = 3;
        return true;
    });
    EXPECT_FALSE(ctx->canPresentPixels(GL_RENDERBUFFER, w + 1, h));
    EXPECT_FALSE(ctx->presentPixels(GL_RENDERBUFFER, frame.data(), w, h + 1, false));
    ASSERT_TRUE(ctx->canPresentPixels(GL_RENDERBUFFER, w, h));

    struct Case {
        bool bottomUp;
        int y;
        Rgba want;
    };
    const Case cases[] = {
        {false, 0, {255, 0, 0, 255}},
        {false, 7, {0, 0, 128, 128}},
        {true, 0, {0, 0, 128, 128}},
        {true, 7, {255, 0, 0, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "bottomUp " << c.bottomUp << " row " << c.y);
        ASSERT_TRUE(ctx->presentPixels(GL_RENDERBUFFER, frame.data(), w, h, c.bottomUp));
        std::vector<std::uint8_t> px;
        int rw = 0, rh = 0;
        ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
        ASSERT_EQ(rw, w);
        ASSERT_EQ(rh, h);
        const Rgba got = pixelAt(px, rw, 5, c.y);
        EXPECT_EQ(got.r, c.want.r);
        EXPECT_EQ(got.b, c.want.b);
        EXPECT_EQ(got.a, c.want.a);
        EXPECT_EQ(pixelAt(px, rw, 12, 6).g, 0) << "overlay outside its bounds";
        const Rgba green = pixelAt(px, rw, 2, 1);
        EXPECT_EQ(green.g, 255) << "overlay inside its bounds";
        EXPECT_EQ(green.r, 0);
    }
    EXPECT_EQ(layer.pixelPresentCount(), 4u);
    EXPECT_EQ(layer.presentCount(), 4u);
    EXPECT_FALSE(ctx->needsRedisplay(GL_RENDERBUFFER)) << "nothing changed since";
    ++version;
    EXPECT_TRUE(ctx->needsRedisplay(GL_RENDERBUFFER)) << "the overlay changed";

    // GL's own frame replaces it.
    glViewport(0, 0, w, h);
    glClearColor(0, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    EXPECT_FALSE(ctx->needsRedisplay(GL_RENDERBUFFER));
    std::vector<std::uint8_t> px;
    int rw = 0, rh = 0;
    ASSERT_TRUE(layer.readPresentedPixels(px, rw, rh));
    EXPECT_EQ(pixelAt(px, rw, 10, 5).g, 255);
    EXPECT_EQ(pixelAt(px, rw, 10, 5).b, 255);
    EXPECT_EQ(pixelAt(px, rw, 12, 6).b, 255) << "cyan, the overlay's stray pixel left out";
    EXPECT_EQ(pixelAt(px, rw, 2, 1).b, 0) << "the overlay's pixel in its bounds";
    layer.setOverlaySource(nullptr);
}
