// The start-up splash on a real screen context (Mesa llvmpipe): its fade
// timeline on a stepped clock, the corner logo after a resume, the pixels of
// the logo, the GL state it leaves as it found it, and a program that fails
// to build.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/NimboSplash.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/RuntimeOptions.h"

using namespace nimbo;

namespace {

// The sides differ so that sizing the logo by the wrong one shows up: 30 % of 400 would be 120 px
// across, not 90.
constexpr int kScreenW = 400;
constexpr int kScreenH = 300;

// Gives each test a fresh headless screen context of 400 x 300 with a drawable attached. Tests
// obtain a splash from make(), step it by passing the elapsed seconds to draw(), and then check
// either the opacity it reports or the pixels read back by screenPixels().
class NimboSplashTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(kScreenW, kScreenH, 1);
        screen_ = GLContextIOS::create();
        // A fatal failure here skips the test body, but gtest still runs TearDown, which is why
        // that checks screen_ before using it.
        ASSERT_TRUE(screen_) << "no EGL/GLES2 context";
        layer_.setBounds(kScreenW, kScreenH);
        ASSERT_TRUE(screen_->attachDrawable(&layer_));
    }
    void TearDown() override {
        RuntimeOptions::clear();
        // The splash may still own GL objects, and GL deletes names in whichever context is
        // current. So the screen's context is made current before splash_ goes, and splash_ goes
        // before screen_.
        if (screen_)
            GLContext::makeCurrent(screen_.get());
        splash_.reset();
        // Reset here rather than left to the destructor: members are destroyed in reverse order,
        // so layer_ would otherwise go while screen_ still had it attached.
        screen_.reset();
        ScreenMetrics::reset(nullptr);
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }
    // Sets the mode option before constructing, so the splash finds it whenever it reads it. A
    // second call destroys the previous splash, so references from earlier calls must not be used
    // afterwards.
    NimboSplash& make(int mode) {
        RuntimeOptions::set("nimbo.logo", std::to_string(mode));
        splash_ = std::make_unique<NimboSplash>();
        return *splash_;
    }
    // The screen's pixels, rows bottom first as GL reads them.
    std::vector<std::uint8_t> screenPixels() {
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kScreenW) * kScreenH * 4);
        // Bound through the cache rather than by a raw GL call, so that the state record still
        // matches GL afterwards. The screen's context must already be current.
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, screen_->getDefaultFramebuffer());
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, kScreenW, kScreenH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Takes the fourth byte of each RGBA pixel; a fully transparent screen gives 0.
    int maxAlpha(const std::vector<std::uint8_t>& px) {
        int m = 0;
        for (std::size_t i = 3; i < px.size(); i += 4)
            m = std::max(m, int(px[i]));
        return m;
    }

    std::unique_ptr<GLContextIOS> screen_;
    platform::EAGLLayer layer_;
    std::unique_ptr<NimboSplash> splash_;
};

TEST_F(NimboSplashTest, FadesInHoldsAndFadesOutOnceTheGameRuns) {
    NimboSplash& s = make(1);
    EXPECT_EQ(s.timer(), 0.0f);
    // The logo's opacity after each quarter-second frame; the game reaches
    // its running state after frame 4. -1: nothing drawn.
    const float expected[] = {0.25f, 0.5f, 0.75f, 1, 1, 1, 1, 1, 0.75f, 0.5f, 0.25f, 0, -1, -1};
    // Opacity follows the summed time: it rises to 1 over the first second, holds until two
    // seconds, then is 3 minus the time. Frame 9 is at 2.25 s and gives 0.75; frame 12 is at 3 s
    // and still draws, at opacity 0; frame 13 draws nothing.
    for (std::size_t frame = 0; frame < std::size(expected); ++frame) {
        s.draw(screen_.get(), 0.25f);
        EXPECT_FLOAT_EQ(s.lastDrawnAlpha(), expected[frame]) << "frame " << frame + 1;
        // Index 3 is the fourth frame, at 1.0 s. Being told this early does not cut the hold
        // short: frames 5 to 8 stay at full opacity.
        if (frame == 3)
            s.onGameRunning();
    }
    // Faded: the GL objects went with it.
    EXPECT_FALSE(s.hasGLObjects());
}

TEST_F(NimboSplashTest, WithoutTheGameRunningTheLogoDoesNotGoAway) {
    NimboSplash& s = make(1);
    // Ten seconds pass, far beyond the three-second timeline, so only the missing onGameRunning()
    // keeps the splash alive.
    for (int frame = 0; frame < 40; ++frame)
        s.draw(screen_.get(), 0.25f);
    // Drawn every frame (the fade past two seconds shows nothing) until the
    // game runs; then a one-second fade.
    EXPECT_EQ(s.lastDrawnAlpha(), 0.0f);
    EXPECT_TRUE(s.hasGLObjects());
    s.onGameRunning();
    // Half a second after the game runs the opacity is 0.5, the value at 2.5 s: the fade starts
    // from its beginning however long the wait was. Counting on from ten seconds would have made
    // the logo vanish at once.
    s.draw(screen_.get(), 0.5f);
    EXPECT_FLOAT_EQ(s.lastDrawnAlpha(), 0.5f);
}

TEST_F(NimboSplashTest, ModesSwitchTheStartLogoAndTheResumeLogo) {
    // The mode acts as two bits: 1 shows the logo at the start, 2 shows it in the corner after a
    // resume, 3 does both. Mode 2 has no objects to keep at the first check because it has drawn
    // nothing yet; mode 3 keeps those of the start logo for the resume.
    struct Case {
        int mode;
        bool drawsAtStart;
        bool keepsObjects; // after the fade
        bool cornerAfterResume;
    } cases[] = {
        {0, false, false, false},
        {1, true, false, false},
        {2, false, false, true},
        {3, true, true, true},
    };
    for (const Case& c : cases) {
        NimboSplash& s = make(c.mode);
        s.draw(screen_.get(), 0.5f);
        EXPECT_EQ(s.lastDrawnAlpha() >= 0, c.drawsAtStart) << c.mode;
        s.onGameRunning();
        // Six more seconds, enough to run past the end of the start logo's fade in the modes that
        // show it.
        for (int i = 0; i < 12; ++i)
            s.draw(screen_.get(), 0.5f);
        EXPECT_EQ(s.lastDrawnAlpha(), -1.0f) << c.mode;
        EXPECT_EQ(s.hasGLObjects(), c.keepsObjects) << c.mode;

        // Back from the background.
        s.onPause();
        s.onResume();
        s.draw(screen_.get(), 0.25f);
        if (c.cornerAfterResume) {
            // The corner logo has no fade-in: it starts opaque and loses a quarter in this first
            // quarter-second step.
            EXPECT_FLOAT_EQ(s.lastDrawnAlpha(), 0.75f) << c.mode;
            // The corner logo is drawn over the running game, so clearing the screen would wipe
            // the game's picture.
            EXPECT_FALSE(s.clearsBackground());
            float q[4];
            s.quad(q);
            // -1 is the edge of GL's clip space, so the quad starts flush with the sides of the
            // screen.
            EXPECT_EQ(q[0], -1.0f);
            EXPECT_EQ(q[1], -1.0f);
            // The opacity goes 0.5, 0.25, 0 and then nothing is drawn, so it takes the fourth step
            // to reach -1.
            for (int i = 0; i < 4; ++i)
                s.draw(screen_.get(), 0.25f);
            EXPECT_EQ(s.lastDrawnAlpha(), -1.0f) << c.mode;
            EXPECT_TRUE(s.hasGLObjects()) << c.mode;
        } else {
            EXPECT_EQ(s.lastDrawnAlpha(), -1.0f) << c.mode;
            EXPECT_FALSE(s.hasGLObjects()) << c.mode;
        }
    }
    // A resume without a pause changes nothing.
    NimboSplash& s = make(3);
    // Only a pause arms the corner logo; the splash still has its start logo ahead of it, with the
    // clear and the timer untouched.
    s.onResume();
    EXPECT_TRUE(s.clearsBackground());
    EXPECT_EQ(s.timer(), 0.0f);
}

TEST_F(NimboSplashTest, TheLogoIsCentredAtThirtyPercentOfTheShorterSide) {
    std::size_t length = 0;
    const unsigned char* png = NimboSplash::logoPng(&length);
    int w = 0, h = 0;
    std::uint8_t* logo = ImageCodec::decodeMemory(png, length, &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    ASSERT_TRUE(logo);
    EXPECT_EQ(w, NimboSplash::kLogoWidth);
    EXPECT_EQ(h, NimboSplash::kLogoHeight);
    // Where the wordmark lies inside its picture (rows top first).
    int inkLeft = w, inkRight = -1, inkTop = h, inkBottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            if (logo[(static_cast<std::size_t>(y) * w + x) * 4 + 3] > 127) {
                // The right and bottom bounds are one past the last inked pixel, so they scale
                // directly as edges. Starting from w and -1 lets the first inked pixel set both
                // sides.
                inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x + 1);
                inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
            }
    ImageCodec::freePixels(logo);

    NimboSplash& s = make(1);
    GLContext::makeCurrent(screen_.get());
    // Opaque red is a colour the splash must replace: the corner pixel reads 0 in red and alpha
    // below only if draw() cleared the screen.
    GLStateCache::clearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    s.draw(screen_.get(), 1.0f); // fully faded in
    ASSERT_EQ(s.lastDrawnAlpha(), 1.0f);
    const auto px = screenPixels();
    // The screen as a picture, for looking at.
    std::size_t pngLength = 0;
    if (std::uint8_t* shot = ImageCodec::encodePNG(true, px.data(), kScreenW, kScreenH, &pngLength)) {
        if (FILE* f = std::fopen((::testing::TempDir() + "/splash-centred.png").c_str(), "wb")) {
            std::fwrite(shot, 1, pngLength, f);
            std::fclose(f);
        }
        ImageCodec::freePixels(shot);
    }
    // Cleared to transparent black around the logo.
    EXPECT_EQ(px[3], 0);
    EXPECT_EQ(px[0], 0);
    // 30 % of 300 px wide = 90 px, aspect kept: 43.2 px tall, centred.
    int left = kScreenW, right = -1, bottom = kScreenH, top = -1, blue = 0;
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x) {
            const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * kScreenW + x) * 4];
            if (p[3] > 127) {
                // These bounds are inclusive, unlike the ink bounds, hence the + 1 on right and
                // top in the comparisons.
                left = std::min(left, x), right = std::max(right, x);
                bottom = std::min(bottom, y), top = std::max(top, y);
            }
            if (p[3] > 200 && p[2] > p[0] + 80)
                ++blue;
        }
    // The picture covers 30 % of 300 px = 90 px across and, aspect kept,
    // 43.2 px up, centred; GL rows count from the bottom.
    const double qw = 90, qh = 90.0 * h / w, qx = (kScreenW - qw) / 2, qtop = (kScreenH + qh) / 2;
    const double tolerance = 1.5; // pixels: linear filtering of the scaled-down picture
    EXPECT_NEAR(left, qx + inkLeft * qw / w, tolerance);
    EXPECT_NEAR(right + 1, qx + inkRight * qw / w, tolerance);
    EXPECT_NEAR(top + 1, qtop - inkTop * qh / h, tolerance);
    EXPECT_NEAR(bottom, qtop - inkBottom * qh / h, tolerance);
    EXPECT_GT(blue, 4); // the dot of the i
    if (HasFailure())
        std::fprintf(stderr, "logo at x %d..%d y %d..%d\n", left, right, bottom, top);
}

TEST_F(NimboSplashTest, HalfFadedLogoIsHalfOpaque) {
    NimboSplash& s = make(1);
    s.draw(screen_.get(), 0.5f);
    const int alpha = maxAlpha(screenPixels());
    // Half of 255 is 127.5, so rounding may go either way. An opaque background would give 255, so
    // this also relies on the clear to transparent.
    EXPECT_NEAR(alpha, 128, 2);
}

TEST_F(NimboSplashTest, TheStateRecordAndGLAgreeAfterADraw) {
    NimboSplash& s = make(1);
    GLContext::makeCurrent(screen_.get());
    // The game's state is set up through the cache, with values a splash draw is likely to
    // disturb, so that record and GL agree beforehand and a leftover change is visible.
    const GLuint program = gfxtest::makeProgram("a_coord");
    ASSERT_NE(program, 0u);
    GLuint buffer = 0, texture = 0;
    glGenBuffers(1, &buffer);
    glGenTextures(1, &texture);
    static const float data[8] = {};
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, buffer);
    glBufferData(GL_ARRAY_BUFFER, sizeof data, data, GL_STATIC_DRAW);
    GLStateCache::useProgram(program);
    // The attribute captures the array buffer bound at this moment, so the bindBuffer above must
    // come first; the null pointer is then an offset of 0 into it.
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 8, nullptr);
    GLStateCache::enableVertexAttribArray(0);
    GLStateCache::disableVertexAttribArray(1);
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture);
    // The texture was bound on unit 0; leaving unit 1 active checks that both the active unit and
    // the other unit's binding come back.
    GLStateCache::activeTexture(GL_TEXTURE1);
    GLStateCache::disable(GL_BLEND);
    GLStateCache::enable(GL_STENCIL_TEST);
    GLStateCache::enable(GL_DEPTH_TEST);
    GLStateCache::viewport(3, 4, 50, 60);
    GLStateCache::clearColor(0.25f, 0.5f, 0.75f, 1);

    s.draw(screen_.get(), 0.5f);
    ASSERT_GE(s.lastDrawnAlpha(), 0.0f);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    const GLStateCache* r = GLStateCache::current();
    EXPECT_EQ(gfxtest::getInt(GL_CURRENT_PROGRAM), GLint(r->program()));
    // Agreement with the record is not enough: a splash that changed both alike would pass the
    // line above, so the program is also compared with the one set before the draw.
    EXPECT_EQ(gfxtest::getInt(GL_CURRENT_PROGRAM), GLint(program));
    EXPECT_EQ(gfxtest::getInt(GL_ARRAY_BUFFER_BINDING), GLint(buffer));
    EXPECT_EQ(gfxtest::getInt(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    // The 2D binding is queried for the active unit only. These raw calls bypass the cache, so
    // unit 1 must be made active again below to keep the record true.
    glActiveTexture(GL_TEXTURE0);
    EXPECT_EQ(gfxtest::getInt(GL_TEXTURE_BINDING_2D), GLint(texture));
    glActiveTexture(GL_TEXTURE1);
    EXPECT_FALSE(gfxtest::isEnabled(GL_BLEND));
    EXPECT_TRUE(gfxtest::isEnabled(GL_STENCIL_TEST));
    EXPECT_TRUE(gfxtest::isEnabled(GL_DEPTH_TEST));
    EXPECT_EQ(gfxtest::getInts(GL_VIEWPORT, 4), (std::vector<GLint>{3, 4, 50, 60}));
    EXPECT_EQ(gfxtest::getInt(GL_FRAMEBUFFER_BINDING), GLint(r->framebuffer()));
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[2], 0.75f);
    // Starting at -1 means a query that wrote nothing could not pass for a real 0.
    GLint enabled = -1, stride = -1;
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    glGetVertexAttribiv(0, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    EXPECT_EQ(enabled, 1);
    EXPECT_EQ(stride, 8);
    glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
    EXPECT_EQ(enabled, 0);

    GLStateCache::useProgram(0);
    glDeleteProgram(program);
    GLStateCache::deleteBuffer(buffer);
    glDeleteBuffers(1, &buffer);
    GLStateCache::deleteTexture(texture);
}

// A splash whose fragment shader does not compile.
class BrokenSplash : public NimboSplash {
protected:
    // This takes effect because the shaders are built after construction; a virtual call from the
    // NimboSplash constructor would still reach the base version.
    const char* fragmentShaderSource() const override { return "this is not GLSL"; }
};

TEST_F(NimboSplashTest, AProgramThatFailsToBuildSwitchesTheSplashOff) {
    RuntimeOptions::set("nimbo.logo", "3");
    BrokenSplash s;
    gfxtest::LogCapture log;
    GLContext::makeCurrent(screen_.get());
    // Opaque blue stands in for the game's picture; a splash that cleared before finding its
    // program broken would leave 0 in the blue and alpha read below.
    GLStateCache::clearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int i = 0; i < 3; ++i) {
        s.draw(screen_.get(), 0.25f);
        EXPECT_EQ(s.lastDrawnAlpha(), -1.0f);
        EXPECT_FALSE(s.hasGLObjects());
    }
    EXPECT_TRUE(log.contains("NimboSplash create GL_FRAGMENT_SHADER failed"));
    int failures = 0;
    // Each matching line adds 1, so a build retried in every one of the three frames would count
    // 3.
    for (const std::string& l : log.lines())
        failures += l.find("GL_FRAGMENT_SHADER failed") != std::string::npos;
    EXPECT_EQ(failures, 1); // tried once, not every frame
    // The screen is left as the game drew it.
    const auto px = screenPixels();
    EXPECT_EQ(px[2], 255);
    EXPECT_EQ(px[3], 255);
    EXPECT_EQ(gfxtest::getInt(GL_CURRENT_PROGRAM), 0);
}

} // namespace
