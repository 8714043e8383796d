// The WebGL context on real GL: where it draws (screen or child), sizing,
// read-back and data URLs, copies, extensions and showing a child on screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "GLTestContext.h"
#include "GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/core/NativeContext.h"
#include "support/TempDir.h"

using namespace nimbo;
using namespace gfxtest;

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// Decodes a "data:image/png;base64," URL to RGBA rows, top first.
std::vector<std::uint8_t> decodeDataURL(const std::string& url, int& w, int& h) {
    const std::string prefix = "data:image/png;base64,";
    if (url.compare(0, prefix.size(), prefix) != 0)
        return {};
    auto bytes = Base64::decode(std::string_view(url).substr(prefix.size()));
    std::unique_ptr<std::uint8_t, FreeDeleter> px(
        ImageCodec::decodeMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    if (!px)
        return {};
    return std::vector<std::uint8_t>(px.get(), px.get() + static_cast<size_t>(w) * h * 4);
}

// Fills a rectangle of the current framebuffer with a colour (scissored clear).
void fill(int x, int y, int w, int h, float r, float g, float b) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(x, y, w, h);
    glClearColor(r, g, b, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

const std::uint8_t* pixelAt(const std::vector<std::uint8_t>& px, int w, int x, int y) {
    return &px[(static_cast<size_t>(y) * w + x) * 4];
}

class WebGLContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(40, 20, 2); // 80 x 40 pixels
        runtime_ = std::make_unique<NativeContext>();
        auto screen = GLContextIOS::create();
        ASSERT_TRUE(screen);
        screen_ = screen.get();
        runtime_->glContext = std::move(screen);
        layer_.setBounds(40, 20);
        layer_.setContentsScale(2);
        ASSERT_TRUE(screen_->attachDrawable(&layer_));
    }
    void TearDown() override {
        runtime_.reset();
        ScreenMetrics::reset(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
    }

    std::unique_ptr<NativeContext> runtime_;
    GLContextIOS* screen_ = nullptr;
    platform::EAGLLayer layer_;
};

template <class T> struct Released {
    void operator()(T* p) const {
        if (p)
            p->decRef();
    }
};
using GLRef = std::unique_ptr<WebGLRenderingContext, Released<WebGLRenderingContext>>;

// Alpha and depth, antialias off: the drawing buffer these cases look into is
// the screen's or a child's own framebuffer. An antialiased canvas draws into
// a multisampled one of its own (AntialiasedDrawingBuffer's cases and the
// conformance pages look at it).
constexpr std::int32_t kAliased = 5;

} // namespace

TEST_F(WebGLContextTest, ScreenFirstThenChildren) {
    const std::int32_t firstId = RenderingContext::peekNextId();
    GLRef renderer(new WebGLRenderingContext(nullptr, WebGLRenderingContext::kRendererAttributes));
    EXPECT_EQ(renderer->id(), firstId);
    EXPECT_EQ(renderer->kind(), RenderingContext::KIND_WEBGL);
    EXPECT_EQ(renderer->getGLContext(), screen_);
    EXPECT_FALSE(renderer->ownsGLContext());
    EXPECT_EQ(screen_->owner(), renderer.get());
    EXPECT_EQ(renderer->RenderingContext::viewport[2], 80); // the drawable's pixel size
    EXPECT_EQ(renderer->version(), 1);

    // A canvas that is not the screen canvas attaches on its first call; the
    // screen is taken, so it gets a child with its own colour texture.
    TestCanvas canvas(20, 10, false);
    GLRef offscreen(new WebGLRenderingContext(&canvas, kAliased));
    EXPECT_EQ(offscreen->id(), firstId + 1);
    EXPECT_EQ(canvas.refCount(), 2); // the context holds its canvas
    EXPECT_EQ(offscreen->getGLContext(), nullptr);
    EXPECT_EQ(offscreen->width(), 20u);
    offscreen->makeCurrent();
    GLContext* child = offscreen->getGLContext();
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->getParent(), screen_);
    EXPECT_EQ(child->attributes(), kAliased);
    EXPECT_TRUE(offscreen->ownsGLContext());
    ASSERT_NE(offscreen->colorTexture(), nullptr);
    EXPECT_EQ(offscreen->colorTexture()->width(), 20);
    EXPECT_EQ(getInt(GL_FRAMEBUFFER_BINDING), GLint(child->getDefaultFramebuffer()));
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    EXPECT_EQ(getInt(GL_TEXTURE_BINDING_2D), 0) << "the script starts with no texture bound";
    EXPECT_EQ(screen_->owner(), renderer.get());
    EXPECT_EQ(screen_->childCount(), 1);

    offscreen.reset();
    EXPECT_EQ(canvas.refCount(), 1);
    EXPECT_EQ(canvas.cleared, 1);
    EXPECT_EQ(screen_->childCount(), 0);

    // With the screen free, a web game's canvas takes the screen itself...
    renderer.reset();
    EXPECT_EQ(screen_->owner(), nullptr);
    GLRef direct(new WebGLRenderingContext(&canvas, kAliased));
    direct->makeCurrent();
    EXPECT_EQ(direct->getGLContext(), screen_);
    // ... and, not being the screen canvas (nothing places it), draws in its
    // own pixels from the drawable's origin, its viewport starting as the
    // canvas.
    EXPECT_EQ(getInts(GL_VIEWPORT, 4), (std::vector<GLint>{0, 0, 20, 10}));
    direct->scissor(1, 2, 3, 4);
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{1, 2, 3, 4}));
    EXPECT_EQ(direct->getParameter(GL_SCISSOR_BOX).ints(), (std::vector<std::int32_t>{1, 2, 3, 4}));
    direct.reset();
    // ... while a mini-game's always gets a child.
    runtime_->runtimeMode = 1;
    GLRef mini(new WebGLRenderingContext(&canvas, kAliased));
    mini->makeCurrent();
    EXPECT_NE(mini->getGLContext(), screen_);
    EXPECT_EQ(mini->getGLContext()->getParent(), screen_);
}

TEST_F(WebGLContextTest, ResizeClampsToTheTextureLimit) {
    TestCanvas canvas(8, 8, false);
    runtime_->runtimeMode = 1;
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    const auto limit = static_cast<std::uint32_t>(gl->maxTextureSize());
    ASSERT_GT(limit, 0u);
    {
        LogCapture log;
        gl->resize(limit + 5, 16);
        EXPECT_TRUE(log.contains("WARNING:CanvasResize(" + std::to_string(limit + 5) +
                                 ", 16) exceeds the limitted size(" + std::to_string(limit) +
                                 ") of this device."));
        EXPECT_EQ(gl->width(), limit);
        EXPECT_EQ(gl->height(), 16u);
        EXPECT_EQ(gl->colorTexture()->width(), GLsizei(limit));
    }
    // The page's viewport is its own: a resize leaves it as it was.
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(std::vector<GLint>(viewport, viewport + 4), (std::vector<GLint>{0, 0, 8, 8}));
    gl->resize(12, 6);
    EXPECT_EQ(gl->colorTexture()->width(), 12);
    // The stencil buffer follows the size, and the script's renderbuffer
    // binding (none) is bound again: a later renderbufferStorage of the
    // script must not reach the stencil buffer.
    EXPECT_EQ(getInt(GL_RENDERBUFFER_BINDING), 0);
    glBindRenderbuffer(GL_RENDERBUFFER, gl->getGLContext()->getDepthStencilRenderbuffer());
    GLint stencilWidth = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &stencilWidth);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    EXPECT_EQ(stencilWidth, 12);
    {
        LogCapture log;
        gl->resize(12, 6); // same size: nothing happens
        EXPECT_TRUE(log.lines().empty());
    }
    // An empty canvas is no error: its data URL is the empty one.
    gl->resize(0, 6);
    EXPECT_EQ(gl->toDataURL(), "data:,");
}

// A child's picture comes back upright: top rows of the canvas first.
TEST_F(WebGLContextTest, ChildDataUrlIsUpright) {
    TestCanvas canvas(8, 4, false);
    runtime_->runtimeMode = 1;
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    fill(0, 0, 8, 2, 1, 0, 0); // GL bottom half red
    fill(0, 2, 8, 2, 0, 1, 0); // GL top half green
    int w = 0, h = 0;
    auto px = decodeDataURL(gl->toDataURL(), w, h);
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 4);
    const std::uint8_t green[4] = {0, 255, 0, 255}, red[4] = {255, 0, 0, 255};
    EXPECT_EQ(0, std::memcmp(pixelAt(px, w, 3, 0), green, 4));
    EXPECT_EQ(0, std::memcmp(pixelAt(px, w, 3, 3), red, 4));
}

// On the screen the canvas is drawn scaled (the screen's pixel ratio) and
// letterboxed: the data URL is read from that region and given back at the
// canvas size.
TEST_F(WebGLContextTest, ScreenDataUrlReadsTheDrawnRegion) {
    ScreenMetrics::setCanvasWidth(20);
    ScreenMetrics::setCanvasHeight(10);
    ScreenMetrics::setCanvasStyleLeft(10);
    ScreenMetrics::setCanvasStyleTop(5); // scale 2, region (20, 10, 40, 20)
    ASSERT_FLOAT_EQ(ScreenMetrics::getScaleX(), 2);
    TestCanvas canvas(20, 10, true);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    ASSERT_EQ(gl->getGLContext(), screen_);
    // The page's rectangles are answered as it set them, in canvas units,
    // while GL holds them placed on the drawable.
    EXPECT_EQ(gl->getParameter(GL_VIEWPORT).ints(), (std::vector<std::int32_t>{0, 0, 20, 10}));
    gl->scissor(1, 2, 3, 1);
    EXPECT_EQ(gl->getParameter(GL_SCISSOR_BOX).ints(), (std::vector<std::int32_t>{1, 2, 3, 1}));
    EXPECT_EQ(getInts(GL_SCISSOR_BOX, 4), (std::vector<GLint>{22, 14, 6, 2}));
    fill(0, 0, 80, 40, 0, 0, 1);   // the letterbox
    fill(20, 10, 20, 20, 1, 0, 0); // canvas left half
    fill(40, 10, 20, 20, 0, 1, 0); // canvas right half
    int w = 0, h = 0;
    auto px = decodeDataURL(gl->toDataURL(), w, h);
    ASSERT_EQ(w, 20);
    ASSERT_EQ(h, 10);
    const int tolerance = 8; // per channel, away from the resampled seam
    for (int y = 0; y < 10; ++y) {
        EXPECT_NEAR(pixelAt(px, w, 2, y)[0], 255, tolerance);
        EXPECT_NEAR(pixelAt(px, w, 2, y)[2], 0, tolerance) << "no letterbox in the picture";
        EXPECT_NEAR(pixelAt(px, w, 17, y)[1], 255, tolerance);
        EXPECT_NEAR(pixelAt(px, w, 17, y)[0], 0, tolerance);
    }
}

// A canvas its page styles to another size keeps a drawing buffer of its own
// size: its rectangles and read-backs are the canvas's pixels, not the
// screen's (the screen shows the buffer scaled into the box).
TEST_F(WebGLContextTest, ScreenCanvasStyledToAnotherSizeDrawsIntoItsOwnBuffer) {
    ScreenMetrics::setCanvasWidth(10);
    ScreenMetrics::setCanvasHeight(5);
    ScreenMetrics::setCanvasStyleWidth(20);
    ScreenMetrics::setCanvasStyleHeight(10);
    TestCanvas canvas(10, 5, true);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    ASSERT_NE(gl->getGLContext(), screen_);
    EXPECT_EQ(gl->getGLContext()->root(), screen_);
    EXPECT_EQ(gl->getParameter(GL_VIEWPORT).ints(), (std::vector<std::int32_t>{0, 0, 10, 5}));
    fill(0, 0, 5, 5, 1, 0, 0);
    fill(5, 0, 5, 5, 0, 1, 0);
    int w = 0, h = 0;
    auto px = decodeDataURL(gl->toDataURL(), w, h);
    ASSERT_EQ(w, 10);
    ASSERT_EQ(h, 5);
    EXPECT_EQ(pixelAt(px, w, 4, 2)[0], 255);
    EXPECT_EQ(pixelAt(px, w, 5, 2)[1], 255);
    EXPECT_EQ(pixelAt(px, w, 5, 2)[0], 0);
}

// A canvas shown larger than its size reads back the colour under each canvas
// pixel's centre, as drawing at its own size would give it: a thin seam at a
// pixel's edge (a face or triangle boundary drawn at the screen's resolution)
// must not bleed into the pixel.
TEST_F(WebGLContextTest, ScaledScreenReadPixelsTakesEachPixelsCentre) {
    ScreenMetrics::setViewGeometry(4, 2, 20); // the same 80 x 40 pixels
    ScreenMetrics::setCanvasWidth(4);
    ScreenMetrics::setCanvasHeight(2); // 20 drawable pixels per canvas pixel
    ASSERT_FLOAT_EQ(ScreenMetrics::getScaleX(), 20);
    TestCanvas canvas(4, 2, true);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    ASSERT_EQ(gl->getGLContext(), screen_);
    fill(0, 0, 80, 40, 1, 0, 0);
    for (int edge = 18; edge < 80; edge += 20)
        fill(edge, 0, 4, 40, 0, 0, 1); // seams across pixel edges
    fill(0, 18, 80, 4, 0, 1, 0);
    std::uint8_t px[4 * 2 * 4];
    ASSERT_TRUE(gl->readPixels(0, 0, 4, 2, GL_RGBA, GL_UNSIGNED_BYTE, WebGLArrayView(px, sizeof px)));
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(px[i * 4], 255);
        EXPECT_EQ(px[i * 4 + 1], 0);
        EXPECT_EQ(px[i * 4 + 2], 0);
    }
}

// A context gets GL only with its first call: the viewport and scissor box
// it starts with are still the canvas's size when the page asked for it, and
// that size is clamped to what GL can hold before anything is allocated.
TEST_F(WebGLContextTest, FirstCallKeepsTheRectanglesOfTheContextsCreation) {
    runtime_->runtimeMode = 1;
    const auto limit = static_cast<std::uint32_t>(screen_->maxTextureSize());
    ASSERT_GT(limit, 0u);
    TestCanvas canvas(16, 16, false);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->resize(32, 32);
    gl->makeCurrent();
    GLint box[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_SCISSOR_BOX, box);
    EXPECT_EQ(std::vector<GLint>(box, box + 4), (std::vector<GLint>{0, 0, 16, 16}));
    EXPECT_EQ(gl->getParameter(GL_VIEWPORT).ints(), (std::vector<std::int32_t>{0, 0, 16, 16}));
    EXPECT_EQ(gl->colorTexture()->width(), 32);

    TestCanvas wide(limit + 32, 8, false);
    GLRef wideGL(new WebGLRenderingContext(&wide, kAliased));
    EXPECT_EQ(wideGL->getParameter(GL_VIEWPORT).ints(),
              (std::vector<std::int32_t>{0, 0, std::int32_t(limit), 8}));
    EXPECT_EQ(wideGL->getError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(wideGL->colorTexture()->width(), GLsizei(limit));
}

// A drawing buffer has a depth buffer when the page asks for one (the
// default), none otherwise; the bits the page reads follow what it asked.
TEST_F(WebGLContextTest, ChildDrawingBufferHasTheDepthThePageAskedFor) {
    runtime_->runtimeMode = 1;
    for (std::int32_t attributes : {7, 3}) {
        SCOPED_TRACE(attributes);
        TestCanvas canvas(8, 8, false);
        GLRef gl(new WebGLRenderingContext(&canvas, attributes));
        gl->makeCurrent();
        GLint depthBits = 0;
        glGetIntegerv(GL_DEPTH_BITS, &depthBits);
        EXPECT_EQ(depthBits > 0, attributes == 7);
        EXPECT_EQ(gl->getParameter(GL_DEPTH_BITS).toNumber() > 0, attributes == 7);
        EXPECT_EQ(gl->getParameter(GL_STENCIL_BITS).toNumber(), 0) << "no stencil was asked for";
        EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
}

// Read-backs ask only for pixels the drawable holds: a canvas far beyond the
// GL maximum (its drawing buffer clamped to it) or a region beyond the
// drawable must not allocate for pixels that do not exist.
TEST_F(WebGLContextTest, ReadBackOfHostileSizesStaysWithinTheDrawable) {
    nimbotest::TempDir dir;
    TempImageFiles::setMaker([&dir](const std::string& ext) {
        return TempImageFiles::Path{(dir / ("big" + ext)).string(), "temp://big" + ext};
    });
    runtime_->runtimeMode = 1;
    struct Case {
        std::uint32_t canvasW, canvasH;
        int x, y, w, h, destW, destH; // the temp-file request
        bool dataUrl;                 // a picture comes back
        int fileW, fileH;             // 0: no file
    } cases[] = {
        {100000, 8, 0, 0, 8, 8, 8, 8, true, 8, 8},
        {8, 8, 0, 0, 100000, 100000, 0, 0, true, 8, 8}, // region clipped to the 8 x 8 drawable
        {8, 8, 0, 0, 8, 8, 100000, 100000, true, 0, 0}, // output beyond the GL maximum
        {8, 8, -4, -4, 8, 8, 8, 8, true, 4, 4},         // partly outside: the part inside
        {8, 8, 2000000000, 2000000000, 2000000000, 2000000000, 0, 0, true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.canvasW) + " " + std::to_string(c.x) + "," + std::to_string(c.w) +
                     " -> " + std::to_string(c.destW));
        TestCanvas canvas(c.canvasW, c.canvasH, false);
        GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
        gl->makeCurrent();
        std::string url = gl->toDataURL();
        EXPECT_EQ(url.rfind("data:image/png;base64,", 0) == 0, c.dataUrl) << url.substr(0, 40);
        std::string file = gl->toTempFilePathSync(c.x, c.y, c.w, c.h, c.destW, c.destH, 0, 0);
        if (c.fileW == 0) {
            EXPECT_EQ(file, "");
            continue;
        }
        ASSERT_EQ(file, "temp://big.png");
        int w = 0, h = 0;
        std::unique_ptr<std::uint8_t, FreeDeleter> px(
            ImageCodec::decodeFile((dir / "big.png").c_str(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
        ASSERT_TRUE(px);
        EXPECT_EQ(w, c.fileW);
        EXPECT_EQ(h, c.fileH);
    }
    TempImageFiles::setMaker({});
}

// A screen canvas whose box reaches past the drawable keeps a drawing buffer
// of its own size: every pixel of it is read back, also those the window
// does not show.
TEST_F(WebGLContextTest, ScreenCanvasPastTheDrawableKeepsABufferOfItsOwnSize) {
    ScreenMetrics::setViewGeometry(5, 2.5, 16); // the same 80 x 40 pixels
    ScreenMetrics::setCanvasWidth(10);
    ScreenMetrics::setCanvasHeight(5); // shown at scale 16: 160 x 80, twice the drawable
    ASSERT_FLOAT_EQ(ScreenMetrics::getScaleX(), 16);
    TestCanvas canvas(10, 5, true);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    ASSERT_NE(gl->getGLContext(), nullptr);
    EXPECT_EQ(gl->getGLContext()->getParent(), screen_);
    fill(0, 0, 10, 5, 0, 1, 0);
    fill(9, 4, 1, 1, 0, 0, 1); // the top-right pixel, far past the window's edge
    int w = 0, h = 0;
    auto px = decodeDataURL(gl->toDataURL(), w, h);
    ASSERT_FALSE(px.empty());
    EXPECT_EQ(w, 10);
    EXPECT_EQ(h, 5);
    EXPECT_EQ(pixelAt(px, w, 0, 0)[1], 255);
    EXPECT_EQ(pixelAt(px, w, 9, 0)[2], 255);
    EXPECT_EQ(pixelAt(px, w, 9, 4)[1], 255);
}

// One that fitted when it got its context and grew past the drawable later
// still draws on the screen: the mapped region is cut to the drawable.
TEST_F(WebGLContextTest, ScreenReadBackBeyondTheDrawableReadsWhatIsThere) {
    ScreenMetrics::setViewGeometry(5, 2.5, 16); // the same 80 x 40 pixels
    ScreenMetrics::setCanvasWidth(5);
    ScreenMetrics::setCanvasHeight(2); // drawn at scale 16: 80 x 32
    TestCanvas canvas(5, 2, true);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    ASSERT_EQ(gl->getGLContext(), screen_);
    canvas.width = 10;
    canvas.height = 5;
    ScreenMetrics::setCanvasWidth(10);
    ScreenMetrics::setCanvasHeight(5); // 160 x 80, twice the drawable
    ASSERT_FLOAT_EQ(ScreenMetrics::getScaleX(), 16);
    gl->resize(10, 5);
    ASSERT_EQ(gl->getGLContext(), screen_);
    fill(0, 0, 80, 40, 0, 1, 0);
    int w = 0, h = 0;
    auto px = decodeDataURL(gl->toDataURL(), w, h);
    ASSERT_FALSE(px.empty());
    EXPECT_LE(w, 10);
    EXPECT_LE(h, 5);
    EXPECT_NEAR(pixelAt(px, w, 0, 0)[1], 255, 2); // tolerance of the resampling
}

TEST_F(WebGLContextTest, TempFileOfARegion) {
    nimbotest::TempDir dir;
    TempImageFiles::setMaker([&dir](const std::string& ext) {
        const std::string p = (dir / ("shot" + ext)).string();
        return TempImageFiles::Path{p, "temp://shot" + ext};
    });
    TestCanvas canvas(8, 8, false);
    runtime_->runtimeMode = 1;
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    fill(0, 0, 8, 8, 0, 0, 1);
    fill(0, 4, 4, 4, 1, 1, 0); // GL top-left quarter yellow
    EXPECT_EQ(gl->toTempFilePathSync(0, 4, 4, 4, 8, 8, 0, 0), "temp://shot.png");
    int w, h;
    std::unique_ptr<std::uint8_t, FreeDeleter> px(
        ImageCodec::decodeFile((dir / "shot.png").c_str(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    ASSERT_TRUE(px);
    EXPECT_EQ(w, 8);
    EXPECT_EQ(h, 8);
    EXPECT_NEAR(px.get()[0], 255, 2);
    EXPECT_NEAR(px.get()[2], 0, 2);
    EXPECT_EQ(gl->toTempFilePathSync(0, 0, 8, 8, 8, 8, 1, 80), "temp://shot.jpg");
    // A file that cannot be written gives no path.
    TempImageFiles::setMaker([](const std::string&) {
        return TempImageFiles::Path{"/no/such/dir/x.png", "x"};
    });
    LogCapture log;
    EXPECT_EQ(gl->toTempFilePathSync(0, 0, 8, 8, 8, 8, 0, 0), "");
    TempImageFiles::setMaker({});
}

TEST_F(WebGLContextTest, ReadPixelsIntoChecksItsDestination) {
    TestCanvas canvas(4, 4, false);
    runtime_->runtimeMode = 1;
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    fill(0, 0, 4, 4, 1, 0, 1);
    std::vector<std::uint8_t> bytes(4 * 4 * 4, 7);
    const struct {
        void* dest;
        int kind;
        size_t length;
        GLenum type;
        const char* message;
    } refused[] = {
        {nullptr, 1, 64, GL_UNSIGNED_BYTE,
         "WebGL.readPixels: Error(GL_INVALID_VALUE): no destination ArrayBufferView"},
        {bytes.data(), 2, 64, GL_UNSIGNED_BYTE,
         "WebGL.readPixels: Error(GL_INVALID_OPERATION): ArrayBufferView was the wrong type for the pixel "
         "format"},
        {bytes.data(), 1, 64, GL_FLOAT,
         "WebGL.readPixels: Error(GL_INVALID_OPERATION): ArrayBufferView was the wrong type for the pixel "
         "format"},
        {bytes.data(), 5, 64, GL_UNSIGNED_BYTE,
         "WebGL.readPixels: Error(GL_INVALID_OPERATION): ArrayBufferView was the wrong type for the pixel "
         "format"},
        {bytes.data(), 1, 63, GL_UNSIGNED_BYTE,
         "WebGL.readPixels: Error(GL_INVALID_OPERATION): ArrayBufferView not large enough for request"},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.message);
        LogCapture log;
        EXPECT_FALSE(gl->readPixelsInto(0, 0, 4, 4, GL_RGBA, r.type, r.dest, r.kind, r.length));
        EXPECT_TRUE(log.contains(std::string("ERROR:") + r.message));
        EXPECT_EQ(bytes[0], 7); // untouched
    }
    ASSERT_TRUE(gl->readPixelsInto(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, bytes.data(), 1, bytes.size()));
    EXPECT_EQ(bytes[0], 255);
    EXPECT_EQ(bytes[1], 0);
    EXPECT_EQ(bytes[2], 255);
}

TEST_F(WebGLContextTest, Extensions) {
    GLRef gl(new WebGLRenderingContext(nullptr, 7));
    gl->makeCurrent();
    const char* device = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    const std::vector<std::string> offered = gl->getSupportedExtensions();
    const std::pair<const char*, const char*> kept[] = {
        {"GL_IMG_texture_compression_pvrtc", "WEBGL_compressed_texture_pvrtc"},
        {"GL_OES_compressed_ETC1_RGB8_texture", "WEBGL_compressed_texture_etc1"},
        {"GL_OES_texture_float", "OES_texture_float"},
        {"GL_OES_standard_derivatives", "OES_standard_derivatives"},
    };
    for (const auto& [dev, name] : kept)
        EXPECT_EQ(GLContext::hasExtension(device, dev),
                  std::find(offered.begin(), offered.end(), name) != offered.end())
            << name;
    // Shader texture LOD wherever GLSL ES 1.00 has it or GLSL ES 3.00 can
    // carry it out.
    const std::string glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    EXPECT_EQ(GLContext::hasExtension(device, "GL_EXT_shader_texture_lod") ||
                  glVersion.rfind("OpenGL ES 3", 0) == 0,
              std::find(offered.begin(), offered.end(), "EXT_shader_texture_lod") != offered.end());

    if (GLContext::hasExtension(device, "GL_OES_compressed_ETC1_RGB8_texture")) {
        WebGLExtensionObject* etc1 = gl->getExtension("webgl_compressed_texture_ETC1");
        ASSERT_NE(etc1, nullptr);
        EXPECT_EQ(etc1->id(), 20);
        EXPECT_STREQ(etc1->name(), "WEBGL_compressed_texture_etc1");
        // Asking for it is what lets ETC1 data in.
        EXPECT_EQ(gl->enabledCompressedFormats(), std::vector<GLenum>{GL_ETC1_RGB8_OES});
        // The same object every time, under a vendor prefix too (games written
        // for early browsers ask so), and the format is taken once.
        for (const char* name : {"WEBGL_compressed_texture_etc1", "WEBKIT_WEBGL_compressed_texture_etc1",
                                 "MOZ_webgl_compressed_texture_etc1", "OP_WEBGL_compressed_texture_etc1"}) {
            WebGLExtensionObject* again = gl->getExtension(name);
            EXPECT_EQ(again, etc1) << name;
            if (again)
                again->decRef();
        }
        EXPECT_EQ(gl->enabledCompressedFormats(), std::vector<GLenum>{GL_ETC1_RGB8_OES});
        etc1->decRef();
    }
    // Prefixed names are answered but never listed.
    for (const std::string& name : gl->getSupportedExtensions())
        for (const char* prefix : {"MOZ_", "OP_", "WEBKIT_"})
            EXPECT_NE(name.rfind(prefix, 0), 0u) << name;
    // Only the first prefix is dropped. A name not offered is answered with
    // null and no warning: pages probe for many, as browsers let them.
    for (const char* name : {"EXT_disjoint_timer_query", "EXT_clip_control", "GL_OES_texture_float",
                             "MOZ_OP_x", "MOZ_WEBKIT_OES_texture_float", "WEBKIT_"}) {
        LogCapture log;
        EXPECT_EQ(gl->getExtension(name), nullptr);
        EXPECT_FALSE(log.contains("WARNING:")) << name;
    }
    if (!GLContext::hasExtension(device, "GL_IMG_texture_compression_pvrtc")) {
        LogCapture log;
        EXPECT_EQ(gl->getExtension("WEBGL_compressed_texture_pvrtc"), nullptr);
        for (GLenum format : gl->enabledCompressedFormats())
            EXPECT_EQ(format, GLenum(GL_ETC1_RGB8_OES));
    }
}

TEST_F(WebGLContextTest, SnapshotOfTheScreenHoldsItsRowsTopFirst) {
    GLRef gl(new WebGLRenderingContext(nullptr, 7));
    gl->resize(80, 40);
    gl->makeCurrent();
    fill(0, 0, 80, 40, 0, 0, 1);
    fill(0, 20, 40, 20, 1, 0, 0); // top-left red in GL coordinates
    auto screenPixels = readTopDown(0, 0, 80, 40);
    // The page's own bindings survive the snapshot.
    const GLuint own = GLStateCache::genTexture();
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, own);
    GLStateCache::activeTexture(GL_TEXTURE2);
    WebGLTexture* snapshot = gl->getSnapshotTexture();
    ASSERT_NE(snapshot, nullptr);
    GLint unit = 0, bound = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    EXPECT_EQ(unit, GL_TEXTURE2);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLuint>(bound), own);
    EXPECT_EQ(GLStateCache::getBoundTexture(0, GL_TEXTURE_2D), own);
    glActiveTexture(GL_TEXTURE2);
    GLuint fb = GLStateCache::genFramebuffer();
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, snapshot->name(), 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    auto snapshotPixels = readTopDown(0, 0, 80, 40);
    // The screen's rows are turned over on the way into the texture: its
    // first row is the top of the picture, as in an image upload.
    std::vector<std::uint8_t> turned(screenPixels.size());
    ImageCodec::flipRows(turned.data(), screenPixels.data(), 80 * 4, 40);
    EXPECT_EQ(snapshotPixels, turned);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, screen_->getDefaultFramebuffer());
    GLStateCache::deleteFramebuffer(fb);
    GLStateCache::deleteTexture(own);
    snapshot->decRef();
}

// The part-copy turns the screen's rows over the same way, into the place the
// offsets name, and leaves the rest of the texture and its binding alone.
TEST_F(WebGLContextTest, PartCopyOfTheScreenLandsAtItsOffsetTopFirst) {
    GLRef gl(new WebGLRenderingContext(nullptr, 7));
    gl->resize(80, 40);
    gl->makeCurrent();
    fill(0, 0, 80, 40, 0, 0, 1);
    fill(0, 20, 40, 20, 1, 0, 0);
    auto screenPixels = readTopDown(0, 0, 80, 40);
    const GLuint texture = GLStateCache::genTexture();
    const GLuint other = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, texture);
    const std::vector<std::uint8_t> zeros(100 * 50 * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 100, 50, 0, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
    GLStateCache::bindTexture(GL_TEXTURE_2D, other);
    gl->copySubToTexture(texture, GL_TEXTURE_2D, 0, 10, 5);
    EXPECT_EQ(GLStateCache::getBoundTexture(GL_TEXTURE0, GL_TEXTURE_2D), other);

    GLuint fb = GLStateCache::genFramebuffer();
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fb);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<std::uint8_t> turned(screenPixels.size());
    ImageCodec::flipRows(turned.data(), screenPixels.data(), 80 * 4, 40);
    EXPECT_EQ(readTopDown(10, 5, 80, 40), turned);
    EXPECT_EQ(readTopDown(0, 0, 10, 5), std::vector<std::uint8_t>(10 * 5 * 4, 0));
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, screen_->getDefaultFramebuffer());
    GLStateCache::deleteFramebuffer(fb);
    GLStateCache::deleteTexture(texture);
    GLStateCache::deleteTexture(other);
}

// A child shown on the screen through the drawing buffer, presented and read
// back from the drawable.
TEST_F(WebGLContextTest, DrawToDrawingBufferShowsAChildOnScreen) {
    GLRef renderer(new WebGLRenderingContext(nullptr, 7)); // owns the screen
    TestCanvas canvas(80, 40, false);
    GLRef gl(new WebGLRenderingContext(&canvas, kAliased));
    gl->makeCurrent();
    ASSERT_NE(gl->getGLContext(), screen_);
    fill(0, 0, 80, 40, 1, 0, 0);
    fill(0, 0, 80, 10, 0, 1, 0); // GL bottom strip green
    gl->drawToDrawingBuffer();
    EXPECT_EQ(screen_->owner(), gl.get());
    EXPECT_TRUE(screen_->isDrawn());
    gl->drawToDrawingBuffer(); // already the owner: nothing changes
    EXPECT_EQ(screen_->owner(), gl.get());
    screen_->presentDrawingBuffer();
    ASSERT_TRUE(screen_->present());
    std::vector<std::uint8_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(layer_.readPresentedPixels(shown, w, h));
    ASSERT_EQ(w, 80);
    EXPECT_EQ(pixelAt(shown, w, 40, 5)[0], 255);  // top: red
    EXPECT_EQ(pixelAt(shown, w, 40, 35)[1], 255); // bottom strip: green
    EXPECT_EQ(pixelAt(shown, w, 40, 35)[0], 0);
}

TEST_F(WebGLContextTest, ProgramShaderSlots) {
    GLRef gl(new WebGLRenderingContext(nullptr, 7));
    gl->makeCurrent();
    auto* program = new WebGLProgram(glCreateProgram());
    auto* vs1 = new WebGLShader(glCreateShader(GL_VERTEX_SHADER), GL_VERTEX_SHADER);
    auto* vs2 = new WebGLShader(glCreateShader(GL_VERTEX_SHADER), GL_VERTEX_SHADER);
    auto* fs = new WebGLShader(glCreateShader(GL_FRAGMENT_SHADER), GL_FRAGMENT_SHADER);
    EXPECT_TRUE(program->attachShader(vs1));
    EXPECT_FALSE(program->attachShader(vs2)); // the slot keeps the first
    EXPECT_EQ(program->vertexShader(), vs1);
    EXPECT_TRUE(program->attachShader(fs));
    EXPECT_FALSE(program->attachShader(nullptr));
    EXPECT_FALSE(program->detachShader(vs2));
    EXPECT_TRUE(program->detachShader(vs1));
    EXPECT_EQ(program->vertexShader(), nullptr);
    for (ScriptObject* o : std::initializer_list<ScriptObject*>{program, vs1, vs2, fs})
        o->decRef();
}

// Without a screen GL context the context logs and answers every call
// harmlessly.
TEST(WebGLWithoutGL, CallsAreAnsweredNotFatal) {
    ScreenMetrics::reset(nullptr);
    NativeContext runtime; // no screen GL context
    LogCapture log;
    GLRef gl(new WebGLRenderingContext(nullptr, 7));
    EXPECT_TRUE(log.contains("ERROR:WebGL: no screen GL context to draw with"));
    EXPECT_EQ(gl->getGLContext(), nullptr);
    gl->resize(10, 10);
    EXPECT_EQ(gl->width(), 10u);
    EXPECT_EQ(gl->toDataURL(), "data:,");
    std::uint8_t px[4];
    EXPECT_FALSE(gl->readPixelsInto(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px, 1, 4));
    EXPECT_EQ(gl->getSnapshotTexture(), nullptr);
    EXPECT_TRUE(gl->getSupportedExtensions().empty());
    EXPECT_EQ(gl->getExtension("OES_texture_float"), nullptr);
    EXPECT_EQ(gl->toTempFilePathSync(0, 0, 1, 1, 1, 1, 0, 0), "");
    gl->copyToTexture(1, GL_TEXTURE_2D, 0, GL_RGBA);
    gl->drawToDrawingBuffer();
}
