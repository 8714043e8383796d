// The X11 back-end, checked against a private Xvfb server that the test
// starts on a free display number and stops afterwards.
#include "platform/gl/EAGL.h"
#include "support/RequiredTool.h"
#include "support/Xvfb.h"

#include <GLES2/gl2ext.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace platform;

void checkResizedWindow(const std::string& name, EAGLLayer& layer, const std::function<bool()>& draw);
void checkPixelsFromMemory(const std::string& name, EAGLContext& ctx, EAGLLayer& layer);
void checkResizableWindow(const std::string& name, EAGLContext& ctx);

// The layer's drawable, 64 x 48 (32 x 24 points at 2 pixels a point), as
// the colour of a framebuffer left bound.
void storeLayer(EAGLContext& ctx, EAGLLayer& layer, GLuint& fbo, GLuint& color) {
    layer.setBounds(32, 24);
    layer.setContentsScale(2);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    ASSERT_TRUE(ctx.renderbufferStorage(GL_RENDERBUFFER, &layer));
    EXPECT_NE(layer.x11Window(), 0u);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
}

// Yellow above, blue below, presented.
bool drawHalves(EAGLContext& ctx) {
    glViewport(0, 0, 64, 48);
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 24, 64, 24); // upper half in GL coordinates
    glClearColor(1, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    return ctx.presentRenderbuffer(GL_RENDERBUFFER);
}

TEST(X11Backend, PresentsIntoAWindowOnTheXServer) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(GLDisplay::preferBackend(GLBackendKind::X11));
    GLDisplay* display = GLDisplay::shared();
    ASSERT_NE(display, nullptr) << GLDisplay::lastError();
    ASSERT_EQ(display->kind(), GLBackendKind::X11);

    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    {
        EAGLLayer layer;
        GLuint fbo = 0, color = 0;
        ASSERT_NO_FATAL_FAILURE(storeLayer(*ctx, layer, fbo, color));
        auto draw = [&] { return drawHalves(*ctx); };
        ASSERT_TRUE(draw());

        std::vector<std::uint8_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(layer.readPresentedPixels(px, w, h));
        ASSERT_EQ(w, 64);
        ASSERT_EQ(h, 48);
        auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
        EXPECT_EQ(at(5, 5)[0], 255); // top of the window: yellow
        EXPECT_EQ(at(5, 5)[1], 255);
        EXPECT_EQ(at(5, 5)[2], 0);
        EXPECT_EQ(at(5, 40)[0], 0); // bottom: blue
        EXPECT_EQ(at(5, 40)[2], 255);

        if (const char* shot = std::getenv("NIMBO_X11_SCREENSHOT_HOLD")) {
            // Manual check: keeps the window up so a screenshot can be taken.
            sleep(static_cast<unsigned>(std::atoi(shot)));
        }
        {
            SCOPED_TRACE("a frame from memory");
            checkPixelsFromMemory(server.display(), *ctx, layer);
        }
        SCOPED_TRACE("the window resized against its size hints");
        checkResizedWindow(server.display(), layer, draw);
    }
    {
        SCOPED_TRACE("a resizable window");
        checkResizableWindow(server.display(), *ctx);
    }
    EAGLContext::setCurrentContext(nullptr);
}

// Last: Xlib's macros would break the test framework's headers.
#include "support/HangLimit.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

// The window asks to keep its size; resized anyway (no window manager to
// refuse), it shows the picture as large as fits, centred between black
// bars in its part on the screen, and maps window points back to the
// picture. Run from the test
// above with its 64 x 48 layer (the process has one display, so one server).
void checkResizedWindow(const std::string& name, EAGLLayer& layer, const std::function<bool()>& draw) {
    Display* dpy = XOpenDisplay(name.c_str());
    ASSERT_NE(dpy, nullptr);
    {
        const Window window = layer.x11Window();
        XSizeHints hints{};
        long supplied = 0;
        ASSERT_TRUE(XGetWMNormalHints(dpy, window, &hints, &supplied));
        EXPECT_TRUE((hints.flags & PMinSize) && (hints.flags & PMaxSize));
        EXPECT_EQ(hints.min_width, 64);
        EXPECT_EQ(hints.max_width, 64);
        EXPECT_EQ(hints.min_height, 48);
        EXPECT_EQ(hints.max_height, 48);
        double px = 0, py = 0;
        EXPECT_TRUE(layer.drawablePointFromWindow(10, 5, px, py));
        EXPECT_EQ(px, 10);

        XResizeWindow(dpy, window, 128, 48);
        XSync(dpy, False);
        std::vector<std::uint8_t> rgba;
        int w = 0, h = 0;
        auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * w + x) * 4]; };
        // The presenter learns the new size from the server: presents until
        // a frame shows it.
        const auto start = std::chrono::steady_clock::now();
        bool shown = false;
        while (!shown && !nimbotest::hangLimitPassed(start)) {
            ASSERT_TRUE(draw());
            shown =
                layer.readPresentedPixels(rgba, w, h) && w == 128 && at(10, 5)[0] == 0 && at(10, 5)[2] == 0;
        }
        ASSERT_TRUE(shown);
        // Same scale (the height fits exactly), moved 32 to the right.
        EXPECT_EQ(at(120, 40)[2], 0) << "right bar black";
        EXPECT_EQ(at(40, 5)[0], 255) << "yellow top";
        EXPECT_EQ(at(40, 5)[2], 0);
        EXPECT_EQ(at(40, 40)[2], 255) << "blue bottom";
        EXPECT_EQ(at(40, 40)[0], 0);
        EXPECT_TRUE(layer.drawablePointFromWindow(40, 5, px, py));
        EXPECT_EQ(px, 8);
        EXPECT_EQ(py, 5);
        EXPECT_FALSE(layer.drawablePointFromWindow(10, 5, px, py)) << "on a bar";

        // Enlarged twice: scaled as GL's linear filter scales it (by the X
        // server), the rows either side of the seam between the halves
        // blended, no other row.
        XResizeWindow(dpy, window, 256, 96);
        XSync(dpy, False);
        shown = false;
        while (!shown && !nimbotest::hangLimitPassed(start)) {
            ASSERT_TRUE(draw());
            shown =
                layer.readPresentedPixels(rgba, w, h) && w == 256 && at(128, 47)[0] > 0 && at(128, 47)[2] > 0;
        }
        ASSERT_TRUE(shown);
        EXPECT_EQ(at(10, 50)[2], 0) << "left bar black";
        EXPECT_EQ(at(10, 50)[0], 0);
        for (const auto& [y, yellow] :
             std::vector<std::pair<int, int>>{{2, 255}, {46, 255}, {49, 0}, {93, 0}}) {
            SCOPED_TRACE(y);
            EXPECT_EQ(at(128, y)[0], yellow);
            EXPECT_EQ(at(128, y)[2], 255 - yellow);
        }
        // Three quarters of the nearer half, a quarter of the other (a
        // tolerance of 2 for the filter's rounding).
        EXPECT_NEAR(at(128, 47)[0], 191, 2);
        EXPECT_NEAR(at(128, 48)[0], 64, 2);

        // Far larger than the 640 x 480 screen, its top-left beyond the
        // screen's: the picture fills the window's part on the screen, and
        // follows it when the window moves.
        for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-100, 0}, {-300, -200}}) {
            SCOPED_TRACE(x);
            XMoveResizeWindow(dpy, window, x, y, 2000, 1000);
            XSync(dpy, False);
            bool placed = false;
            while (!placed && !nimbotest::hangLimitPassed(start)) {
                ASSERT_TRUE(draw());
                placed = layer.drawablePointFromWindow(-x + 320, -y + 240, px, py) && px == 32 && py == 24;
            }
            ASSERT_TRUE(placed);
            Window root = 0, parent = 0, *children = nullptr;
            unsigned n = 0;
            ASSERT_TRUE(XQueryTree(dpy, window, &root, &parent, &children, &n) && n == 1);
            int cx = 0, cy = 0;
            unsigned cw = 0, ch = 0, border = 0, depth = 0;
            XGetGeometry(dpy, children[0], &root, &cx, &cy, &cw, &ch, &border, &depth);
            XFree(children);
            EXPECT_EQ(cx, -x);
            EXPECT_EQ(cy, -y);
            EXPECT_EQ(cw, 640u);
            EXPECT_EQ(ch, 480u);
            // The screen shows it: yellow above, blue below.
            XImage* image = XGetImage(dpy, root, 0, 0, 640, 480, AllPlanes, ZPixmap);
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(XGetPixel(image, 320, 100) & 0xFFFFFF, 0xFFFF00u);
            EXPECT_EQ(XGetPixel(image, 320, 400) & 0xFFFFFF, 0x0000FFu);
            XDestroyImage(image);
        }
    }
    XCloseDisplay(dpy);
}

// A frame from memory reaches the window through the server's shared memory,
// no GL pass between; when the server loses the window's picture (an
// exposure), the layer asks once for it to be shown again.
void checkPixelsFromMemory(const std::string& name, EAGLContext& ctx, EAGLLayer& layer) {
    const int w = 64, h = 48;
    // Left half magenta, right half green.
    std::vector<std::uint8_t> frame(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &frame[(static_cast<std::size_t>(y) * w + x) * 4];
            const bool left = x < w / 2;
            p[0] = left ? 255 : 0;
            p[1] = left ? 0 : 255;
            p[2] = left ? 255 : 0;
            p[3] = 255;
        }
    ASSERT_TRUE(ctx.canPresentPixels(GL_RENDERBUFFER, w, h));
    ASSERT_TRUE(ctx.presentPixels(GL_RENDERBUFFER, frame.data(), w, h, false));
    EXPECT_EQ(layer.pixelPresentCount(), 1u);
    std::vector<std::uint8_t> rgba;
    int rw = 0, rh = 0;
    ASSERT_TRUE(layer.readPresentedPixels(rgba, rw, rh));
    ASSERT_EQ(rw, w);
    auto at = [&](int x, int y) { return &rgba[(static_cast<std::size_t>(y) * rw + x) * 4]; };
    EXPECT_EQ(at(5, 5)[0], 255);
    EXPECT_EQ(at(5, 5)[1], 0);
    EXPECT_EQ(at(5, 5)[2], 255);
    EXPECT_EQ(at(60, 40)[0], 0);
    EXPECT_EQ(at(60, 40)[1], 255);
    EXPECT_FALSE(ctx.needsRedisplay(GL_RENDERBUFFER));

    Display* dpy = XOpenDisplay(name.c_str());
    ASSERT_NE(dpy, nullptr);
    Window root = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    ASSERT_TRUE(XQueryTree(dpy, layer.x11Window(), &root, &parent, &children, &n) && n == 1);
    XClearArea(dpy, children[0], 0, 0, 0, 0, True);
    XFree(children);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    const auto start = std::chrono::steady_clock::now();
    bool asked = false;
    while (!asked && !nimbotest::hangLimitPassed(start))
        asked = ctx.needsRedisplay(GL_RENDERBUFFER);
    EXPECT_TRUE(asked);
    EXPECT_FALSE(ctx.needsRedisplay(GL_RENDERBUFFER)) << "asked once";
}

// A resizable window asks for no size of its own: the player's or the
// manager's size is its size, which the layer reports; the drawable then
// given that size keeps the picture shown last at its top-left (a game at
// rest shows it still), black around it, and the window keeps its size.
void checkResizableWindow(const std::string& name, EAGLContext& ctx) {
    EAGLLayer layer;
    layer.setWindowResizable(true);
    GLuint fbo = 0, color = 0;
    ASSERT_NO_FATAL_FAILURE(storeLayer(ctx, layer, fbo, color));
    ASSERT_TRUE(drawHalves(ctx));

    Display* dpy = XOpenDisplay(name.c_str());
    ASSERT_NE(dpy, nullptr);
    const Window window = layer.x11Window();
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_TRUE(XGetWMNormalHints(dpy, window, &hints, &supplied));
    EXPECT_FALSE(hints.flags & PMaxSize);
    XResizeWindow(dpy, window, 96, 64);
    XSync(dpy, False);
    int ww = 0, wh = 0;
    const auto start = std::chrono::steady_clock::now();
    while (!(layer.windowSize(ww, wh) && ww == 96) && !nimbotest::hangLimitPassed(start))
        layer.pumpWindowEvents(true);
    ASSERT_EQ(ww, 96);
    ASSERT_EQ(wh, 64);

    layer.setBounds(48, 32);
    ASSERT_TRUE(ctx.renderbufferStorage(GL_RENDERBUFFER, &layer));
    ASSERT_TRUE(ctx.presentRenderbuffer(GL_RENDERBUFFER));
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    ASSERT_TRUE(layer.readPresentedPixels(rgba, w, h));
    ASSERT_EQ(w, 96);
    ASSERT_EQ(h, 64);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * w + x) * 4];
        return (p[0] << 16) | (p[1] << 8) | p[2];
    };
    EXPECT_EQ(at(5, 5), 0xFFFF00) << "yellow top, at its place";
    EXPECT_EQ(at(60, 40), 0x0000FF) << "blue bottom";
    EXPECT_EQ(at(80, 5), 0) << "black beside";
    EXPECT_EQ(at(5, 60), 0) << "black below";
    XWindowAttributes attrs;
    ASSERT_TRUE(XGetWindowAttributes(dpy, window, &attrs));
    EXPECT_EQ(attrs.width, 96) << "the window keeps its size";
    glDeleteRenderbuffers(1, &color);
    glDeleteFramebuffers(1, &fbo);
    XCloseDisplay(dpy);
}
