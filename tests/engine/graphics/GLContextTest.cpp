// GL contexts over the EAGL stand-in on Mesa: screen and child contexts,
// their framebuffers, current switching, viewport mapping, the drawing buffer
// and a presented frame read back from the drawable.
#include <gtest/gtest.h>

#include "GLTestContext.h"
#include "GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"

using namespace nimbo;
using namespace gfxtest;

namespace {

// Tests run in one process and share static state: the chosen backend, the screen metrics, the
// current GL context and its record. The fixture resets that state around each test, so a test
// sets only the metrics it needs and may expect nothing to be current when it begins.
class GLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
    }
    // The current context is cleared on both levels, the wrapper's and EAGL's, because the tests
    // check the two separately. This also runs after a failed ASSERT has left a test early.
    void TearDown() override {
        ScreenMetrics::reset(nullptr);
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }
};

// Reads whatever framebuffer is bound in the current context, so the caller must have the right
// one bound. A query that GL rejects writes nothing, and the result is then 0.
GLint attachment(GLenum point, GLenum pname) {
    GLint v = 0;
    glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, pname, &v);
    return v;
}

// Binds straight through GL and leaves rb bound, so the state cache's record no longer matches the
// driver. Callers that go on using the context bind the recorded renderbuffer again afterwards.
GLint renderbufferParam(GLuint rb, GLenum pname) {
    glBindRenderbuffer(GL_RENDERBUFFER, rb);
    GLint v = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, pname, &v);
    return v;
}

// A w x h texture of four coloured quadrants, rows top first in memory.
GLuint quadrantTexture(int w, int h) {
    // The cast comes first so that the whole product is computed in size_t rather than int. Four
    // bytes per pixel also keep each row a multiple of 4, which fits GL's default unpack
    // alignment.
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[(static_cast<size_t>(y) * w + x) * 4];
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const std::uint8_t c[4][4] = {
                {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
            // The two flags form an index from 0 to 3: red top left, green top right, blue bottom
            // left, white bottom right. In a 4 x 4 texture, x = 3 and y = 1 give right = 1 and
            // bottom = 0, so index 1, green. Four different colours make a mirrored or upside-down
            // picture show up.
            std::copy_n(c[bottom * 2 + right], 4, p);
        }
    GLuint tex = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
    // GL's default minifying filter expects mipmaps, and with only level 0 uploaded the texture
    // would be incomplete. Nearest sampling also keeps the quadrant edges sharp, so pixels can be
    // compared exactly.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    // The caller owns the name and deletes it through GLStateCache while a context that shares it
    // is still current.
    return tex;
}

} // namespace

TEST_F(GLContextTest, ScreenAndChildFramebuffers) {
    // Ids run on across the process, so the expected value is read just before creation instead of
    // being written as a constant.
    const std::int32_t firstId = GLContext::peekNextId();
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->id(), firstId);
    EXPECT_EQ(screen->attributes(), 13);
    EXPECT_EQ(GLContext::current(), screen.get());
    EXPECT_EQ(GLStateCache::current(), screen->stateCache());
    EXPECT_EQ(platform::EAGLContext::currentContext(), screen->eaglContext);
    EXPECT_GT(screen->maxTextureSize(), 0);
    EXPECT_EQ(screen->hasPackedDepthStencil(),
              GLContext::hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                      "GL_OES_packed_depth_stencil"));

    // The screen's drawable: colour from the layer, packed depth-stencil.
    platform::EAGLLayer layer;
    // The drawable is sized in pixels: bounds of 20 x 10 at scale 2 give the 40 x 20 expected
    // below.
    layer.setBounds(20, 10);
    layer.setContentsScale(2);
    ASSERT_TRUE(screen->attachDrawable(&layer));
    EXPECT_EQ(screen->width, 40);
    EXPECT_EQ(screen->height, 20);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(screen->colorRenderbuffer));
    EXPECT_EQ(attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(screen->depthRenderbuffer));
    // Depth and stencil name the same renderbuffer, since the DEPTH24_STENCIL8 format holds both
    // in one allocation.
    EXPECT_EQ(attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(screen->depthRenderbuffer));
    EXPECT_EQ(renderbufferParam(screen->depthRenderbuffer, GL_RENDERBUFFER_INTERNAL_FORMAT),
              GLint(GL_DEPTH24_STENCIL8_OES));
    // Puts back the binding the record holds, which the parameter query above replaced.
    glBindRenderbuffer(GL_RENDERBUFFER, screen->stateCache()->renderbuffer());

    // A child in the same share group, stencil only.
    GLuint shared = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, shared); // a name becomes a texture when first bound
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    // Constructing the child also makes it current, so the GL queries that follow run in the
    // child. That is what makes the glIsTexture check a proof of sharing.
    auto child = std::make_unique<GLContext>(screen.get(), 7);
    ASSERT_TRUE(child->isValid());
    EXPECT_EQ(screen->childCount(), 1);
    EXPECT_EQ(child->getParent(), screen.get());
    EXPECT_EQ(child->maxTextureSize(), screen->maxTextureSize());
    EXPECT_EQ(GLContext::current(), child.get());
    EXPECT_EQ(glIsTexture(shared), GL_TRUE) << "objects are shared with the screen";
    EXPECT_EQ(child->stateCache()->framebuffer(), child->getDefaultFramebuffer());
    EXPECT_FALSE(child->stateCache()->capability(GLStateCache::CAP_SCISSOR_TEST));
    EXPECT_EQ(child->stateCache()->blendDstRGB(), GLenum(GL_ONE_MINUS_SRC_ALPHA));
    // The name is taken before any size is set. The checks after resizeDepthStencil then show that
    // storage is given to this same renderbuffer and that it is not replaced.
    const GLuint stencil = child->getDepthStencilRenderbuffer();
    EXPECT_NE(stencil, 0u);
    child->setViewportSize(8, 4);
    child->resizeDepthStencil(8, 4);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 8, 4}));
    EXPECT_EQ(attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(stencil));
    // This is the stencil-only half of the check: the depth point must be empty, where the screen
    // had its packed buffer attached to both points.
    EXPECT_EQ(attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GLint(GL_NONE));
    EXPECT_EQ(renderbufferParam(stencil, GL_RENDERBUFFER_INTERNAL_FORMAT), GLint(GL_STENCIL_INDEX8));
    EXPECT_EQ(renderbufferParam(stencil, GL_RENDERBUFFER_WIDTH), 8);
    EXPECT_EQ(child->getDepthStencilRenderbuffer(), stencil); // no new allocation
    glBindRenderbuffer(GL_RENDERBUFFER, child->stateCache()->renderbuffer());

    // Switching: each context brings its own record and EAGL context.
    GLContext::makeCurrent(screen.get());
    EXPECT_EQ(GLStateCache::current(), screen->stateCache());
    EXPECT_EQ(platform::EAGLContext::currentContext(), screen->eaglContext);
    GLContext::makeCurrent(child.get());
    EXPECT_EQ(platform::EAGLContext::currentContext(), child->eaglContext);
    // Framebuffer bindings belong to each context, so asking the driver shows that the switch
    // really took place and not just that the record changed.
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(child->getDefaultFramebuffer()));

    child.reset(); // a child goes first and leaves its parent current
    EXPECT_EQ(screen->childCount(), 0);
    EXPECT_EQ(GLContext::current(), screen.get());
    // Deleting needs a current context. The screen is current again here, and the texture outlived
    // the child because the share group owns it.
    GLStateCache::deleteTexture(shared);
    screen.reset();
    EXPECT_EQ(GLContext::current(), nullptr);
    EXPECT_EQ(GLStateCache::current(), nullptr);
}

TEST_F(GLContextTest, ParentDestroyedFirstIsReportedNotFatal) {
    LogCapture log;
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    auto child = std::make_unique<GLContext>(screen.get(), 9);
    // Deliberately the wrong order. The child's parent pointer must become null, or the child's
    // own destruction below would reach a parent that no longer exists.
    screen.reset();
    EXPECT_TRUE(log.contains("destroyed before its 1 child contexts"));
    EXPECT_EQ(child->getParent(), nullptr);
    child.reset();
    EXPECT_EQ(GLContext::current(), nullptr);
}

// A hit counts only when it is bounded by a space or an end of the list on both sides. The row
// with the longer name first needs the search to go on after a rejected hit, and an empty or null
// list holds nothing.
TEST_F(GLContextTest, HasExtensionMatchesWholeNames) {
    const char* name = "GL_OES_packed_depth_stencil";
    const struct {
        const char* list;
        bool found;
    } cases[] = {
        {"GL_OES_packed_depth_stencil", true},
        {"GL_A GL_OES_packed_depth_stencil", true},
        {"GL_A GL_OES_packed_depth_stencil GL_B", true},
        {"GL_OES_packed_depth_stencil_2 GL_B", false},    // longer name, same start
        {"GL_X_GL_OES_packed_depth_stencil GL_B", false}, // longer name, same end
        {"GL_OES_packed_depth_stencil_2 GL_OES_packed_depth_stencil", true},
        {"", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list ? c.list : "(null)");
        EXPECT_EQ(GLContext::hasExtension(c.list, name), c.found);
    }
}

TEST_F(GLContextTest, ViewportAndScissorMappingOnTheScreen) {
    ScreenMetrics::setViewGeometry(100, 50, 2); // 200 x 100 pixels
    ScreenMetrics::setCanvasStyleWidth(50);
    ScreenMetrics::setCanvasStyleHeight(25);
    ScreenMetrics::setCanvasWidth(100);
    ScreenMetrics::setCanvasHeight(50);
    ScreenMetrics::setCanvasStyleLeft(25);
    // Scale 1; the canvas's top-left 50, 48 pixels from the drawable's
    // top-left, so its bottom row is 100 - 48 - 50 = 2 pixels up.
    ScreenMetrics::setCanvasStyleTop(24);

    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    TestOwner owner;
    owner.viewport[0] = 1;
    owner.viewport[1] = 2;
    owner.viewport[2] = 30;
    owner.viewport[3] = 40;
    owner.scissor[2] = 10;
    owner.scissor[3] = 20;
    GLContext::applyViewportAndScissor(screen.get(), true); // no owner: nothing
    // The recorded width is still -1, a value no applied viewport could leave, so even a forced
    // call did nothing without an owner.
    EXPECT_EQ(screen->stateCache()->viewportBox()[2], -1);

    screen->setOwner(&owner);
    GLContext::applyViewportAndScissor(screen.get(), false);
    // The owner's origin is moved by the canvas's place on the drawable: 1 + 50 = 51 and 2 + 2 =
    // 4. At scale 1 the size stays 30 x 40. The scissor starts from 0, 0 and so lands on 50, 2.
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{51, 4, 30, 40}));
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{50, 2, 10, 20}));
    // Same form again without force: nothing is re-applied.
    GLStateCache::viewport(0, 0, 1, 1);
    GLContext::applyViewportAndScissor(screen.get(), false);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 1, 1}));
    GLContext::applyViewportAndScissor(screen.get(), true);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{51, 4, 30, 40}));

    // Another framebuffer bound: the owner's rectangles as they are.
    GLuint fb = GLStateCache::genFramebuffer();
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fb);
    // Force is off, yet the rectangles are applied: the change of framebuffer changes their form
    // from mapped to plain.
    GLContext::applyViewportAndScissor(screen.get(), false);
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{1, 2, 30, 40}));
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{0, 0, 10, 20}));

    // Frame start: the recorded framebuffer again, rectangles forced.
    GLContextRef ref;
    ref.set(screen.get());
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, screen->getDefaultFramebuffer());
    // Record and driver now disagree. A rebind that trusted the record would see nothing to do and
    // leave fb bound, so the check below asks the driver.
    glBindFramebuffer(GL_FRAMEBUFFER, fb); // behind the record's back
    ref.rebind();
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(screen->getDefaultFramebuffer()));
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{51, 4, 30, 40}));
    GLStateCache::deleteFramebuffer(fb);
    // The owner is declared after the screen and so is destroyed before it. Clearing the pointer
    // keeps the screen from holding a dead owner while it is torn down.
    screen->setOwner(nullptr);
}

TEST_F(GLContextTest, DrawingBufferRules) {
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    TestOwner owner;
    // Without an owner, or without content this frame, nothing is drawn and
    // the draw-call counter keeps running.
    GLStateCache::resetDrawCalls();
    GLStateCache::addDrawCall();
    // The two early presents each miss one condition: this one has content but no owner, the next
    // an owner but no content. The counter stays at 1 through both.
    screen->setDrawn(true);
    screen->presentDrawingBuffer();
    EXPECT_EQ(GLStateCache::frameDrawCalls(), 1u);
    screen->setOwner(&owner);
    screen->setDrawn(false);
    screen->presentDrawingBuffer();
    EXPECT_EQ(GLStateCache::frameDrawCalls(), 1u);

    GLuint tex = quadrantTexture(4, 4);
    // Setting the texture also marks the context as drawn, undoing the setDrawn(false) above, so
    // the present further down goes through.
    screen->setDrawingBufferTexture(tex, true);
    ASSERT_NE(screen->drawingBuffer(), nullptr);
    EXPECT_TRUE(screen->drawingBuffer()->flip());
    EXPECT_TRUE(screen->isDrawn());
    screen->setDrawingBufferTexture(tex, false); // the first quad stays
    EXPECT_TRUE(screen->drawingBuffer()->flip());
    ASSERT_NE(screen->getBlitProgram(), nullptr);
    EXPECT_TRUE(screen->getBlitProgram()->usable());
    // The blit adds one draw to the one counted earlier. The total of 2 then moves to the last
    // frame's count and the running count starts again at 0.
    screen->presentDrawingBuffer();
    EXPECT_EQ(GLStateCache::frameDrawCalls(), 0u);
    EXPECT_EQ(GLStateCache::lastFrameDrawCalls(), 2u); // the counted call and the blit
    GLStateCache::deleteTexture(tex);
    screen->setOwner(nullptr);
}

TEST_F(GLContextTest, Shared2dContextTarget) {
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    auto* shared =
        new Shared2dContext(std::make_unique<GLContext>(screen.get(), GLContext::kShared2dAttributes));
    GLContext* gl = shared->getGLContext();
    ASSERT_NE(gl, nullptr);
    EXPECT_EQ(gl->attributes(), 9);
    EXPECT_EQ(GLContext::current(), gl);
    EXPECT_EQ(attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(shared->placeholderTexture()));
    EXPECT_EQ(attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              GLint(gl->getDepthStencilRenderbuffer()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 4, 4}));
    // Creating the target leaves no texture recorded on unit 0, although the placeholder is
    // attached to the framebuffer.
    EXPECT_EQ(gl->stateCache()->unit(0).names[GLStateCache::SLOT_2D], 0u);
    // Dropping this reference destroys the object along with the context it owns, as the child
    // count shows. It has to happen before the screen goes out of scope.
    shared->decRef();
    EXPECT_EQ(screen->childCount(), 0);
}

// The screen canvas composed through the drawing buffer and presented: the
// drawable read back holds the picture inside its letterbox margins.
TEST_F(GLContextTest, PresentedFrameReadBack) {
    // An 8 x 6 canvas at 4, 3 in a 16 x 12 view leaves margins of 4 columns at each side and 3
    // rows above and below. The texture has the canvas's size, so one texel covers one pixel.
    ScreenMetrics::setViewGeometry(16, 12, 1);
    ScreenMetrics::setCanvasStyleWidth(8);
    ScreenMetrics::setCanvasStyleHeight(6);
    ScreenMetrics::setCanvasWidth(8);
    ScreenMetrics::setCanvasHeight(6);
    ScreenMetrics::setCanvasStyleLeft(4);
    ScreenMetrics::setCanvasStyleTop(3);

    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    platform::EAGLLayer layer;
    layer.setBounds(16, 12);
    ASSERT_TRUE(screen->attachDrawable(&layer));
    TestOwner owner;
    screen->setOwner(&owner);
    GLuint tex = quadrantTexture(8, 6);
    screen->setDrawingBufferTexture(tex, true);
    screen->presentDrawingBuffer();
    ASSERT_TRUE(screen->present());

    std::vector<std::uint8_t> got;
    int w = 0, h = 0;
    ASSERT_TRUE(layer.readPresentedPixels(got, w, h));
    ASSERT_EQ(w, 16);
    ASSERT_EQ(h, 12);
    // The margins are expected as transparent black, so the buffer starts at zero and only the
    // canvas area is filled in.
    std::vector<std::uint8_t> expected(got.size(), 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x) {
            const bool right = x >= 4, bottom = y >= 3;
            const std::uint8_t c[4][4] = {
                {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
            // Moves canvas pixels by the margins into 16-pixel rows: the top-left one, x = 0 and y
            // = 0, goes to byte (3 * 16 + 4) * 4 = 208.
            std::copy_n(c[bottom * 2 + right], 4, &expected[((static_cast<size_t>(y) + 3) * 16 + x + 4) * 4]);
        }
    const int tolerance = 1; // per channel: nearest sampling at 1:1 is exact
    EXPECT_LE(maxDiff(got.data(), expected.data(), got.size()), tolerance);

    GLStateCache::deleteTexture(tex);
    screen->setOwner(nullptr);
}

TEST_F(GLContextTest, DrawingBufferViewportUsesWholePixelOffsets) {
    ScreenMetrics::setViewGeometry(100, 20, 1);
    ScreenMetrics::setCanvasWidth(100);
    ScreenMetrics::setCanvasHeight(20);
    ScreenMetrics::setCanvasStyleTransform(1, 0, 0, 1, 10.7f, 0); // offset 10.7, 0
    // Confirms the fractional offset first; with a whole number the column checks below would say
    // nothing about rounding.
    ASSERT_NEAR(ScreenMetrics::getOffsetX(), 10.7f, 1e-4);
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    platform::EAGLLayer layer;
    layer.setBounds(100, 20);
    ASSERT_TRUE(screen->attachDrawable(&layer));
    TestOwner owner;
    screen->setOwner(&owner);
    // Each texel is opaque, so however the picture is stretched, alpha alone tells where the
    // canvas covered the drawable.
    GLuint tex = quadrantTexture(2, 2);
    screen->setDrawingBufferTexture(tex, true);
    screen->presentDrawingBuffer();
    ASSERT_TRUE(screen->present());
    std::vector<std::uint8_t> got;
    int w = 0, h = 0;
    ASSERT_TRUE(layer.readPresentedPixels(got, w, h));
    auto alphaAt = [&](int x, int y) { return got[(static_cast<size_t>(y) * w + x) * 4 + 3]; };
    // Viewport (10, 0, 100, 20): the canvas at its own size from column 10,
    // its right part off the drawable.
    EXPECT_EQ(alphaAt(9, 5), 0);
    // Column 10 separates the two roundings: 10.7 cut to 10 covers it, while 11 would leave it
    // empty. The viewport runs on to column 109, so 99, the drawable's last, is covered as well.
    EXPECT_EQ(alphaAt(10, 5), 255);
    EXPECT_EQ(alphaAt(99, 5), 255);
    EXPECT_EQ(alphaAt(50, 0), 255);
    EXPECT_EQ(alphaAt(50, 19), 255);
    GLStateCache::deleteTexture(tex);
    screen->setOwner(nullptr);
}

// A present before the view has given the context a drawable (its first
// layout comes in the run loop's layout pass, which a busy start's first
// frame may come before) shows nothing and is no failure to warn of; once
// the drawable is there, the frame shows.
TEST_F(GLContextTest, APresentBeforeAnyDrawableIsNoFailure) {
    auto screen = GLContextIOS::create();
    ASSERT_TRUE(screen);
    // Capture starts after creation, so only messages from attaching and presenting can fail the
    // checks.
    LogCapture log;
    nimbo::Logger::setMinLevel(nimbo::LOG_WARNING); // the default level
    // The result is still false, since no frame was shown; what must be missing is the warning.
    EXPECT_FALSE(screen->present());
    EXPECT_FALSE(log.contains("GLContext"));
    platform::EAGLLayer layer;
    layer.setBounds(16, 16);
    ASSERT_TRUE(screen->attachDrawable(&layer));
    // The same context presents once it has a drawable, so the earlier refusal left nothing behind
    // that blocks later frames.
    EXPECT_TRUE(screen->present());
    EXPECT_FALSE(log.contains("GLContext"));
}
