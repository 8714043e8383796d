// The view layer in a real X11 window on a private Xvfb server: the views
// are composited over the game's drawable, a click made through XTest
// presses a button, and keys typed through XTest reach the focused field.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/x11/UIOverlayHost.h"
#include "support/RequiredTool.h"
#include "support/HangLimit.h"
#include "support/Xvfb.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <unistd.h>

// Last: Xlib's macros would break the test framework's headers.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace platform;

namespace {

struct ReturnCounter : UITextFieldDelegate {
    int returns = 0;
    bool textFieldShouldReturn(UITextField&) override {
        ++returns;
        return true;
    }
};

bool pumpUntil(UIOverlayHost& host, const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!nimbotest::hangLimitPassed(start)) {
        host.pump();
        if (done())
            return true;
        usleep(5000);
    }
    return false;
}

} // namespace

TEST(UIOverlayHost, ViewsOverTheGameTakeClicksAndTypedKeysInTheXWindow) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start("320x240x24"), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(GLDisplay::preferBackend(GLBackendKind::X11));
    ASSERT_NE(GLDisplay::shared(), nullptr) << GLDisplay::lastError();

    auto window = std::make_shared<UIWindow>(CGRect(0, 0, 160, 120));
    auto root = std::make_shared<UIViewController>();
    window->setRootViewController(root);
    window->makeKeyAndVisible();
    auto game = std::make_shared<UIView>(CGRect(0, 0, 160, 120));
    game->setOverlayHole(true);
    root->view()->addSubview(game);
    auto button = std::make_shared<UIButton>(CGRect(10, 10, 60, 30));
    button->setBackgroundColor(UIColor::rgb(1, 0, 0));
    button->setTitle("Tap");
    int taps = 0;
    button->addTarget(UIControlEventTouchUpInside, [&](UIControl&) { ++taps; });
    auto field = std::make_shared<UITextField>(CGRect(10, 60, 140, 30));
    field->setBackgroundColor(UIColor::whiteColor());
    auto delegate = std::make_shared<ReturnCounter>();
    field->setDelegate(delegate);
    game->addSubview(button);
    game->addSubview(field);
    UIView::runPendingLayout();

    auto ctx = EAGLContext::create(kEAGLRenderingAPIOpenGLES2);
    ASSERT_TRUE(ctx);
    ASSERT_TRUE(EAGLContext::setCurrentContext(ctx));
    EAGLLayer layer;
    layer.setBounds(160, 120);
    UIOverlayHost host(window, &layer);
    GLuint fbo = 0, color = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glGenRenderbuffers(1, &color);
    glBindRenderbuffer(GL_RENDERBUFFER, color);
    ASSERT_TRUE(ctx->renderbufferStorage(GL_RENDERBUFFER, &layer));
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color);
    auto frame = [&] {
        glViewport(0, 0, 160, 120);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(ctx->presentRenderbuffer(GL_RENDERBUFFER));
    };
    frame();

    // The game shows where no view paints; the button is drawn over it.
    std::vector<std::uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(layer.readPresentedPixels(px, w, h));
    ASSERT_EQ(w, 160);
    auto at = [&](int x, int y) { return &px[(static_cast<std::size_t>(y) * w + x) * 4]; };
    EXPECT_EQ(at(150, 110)[2], 255);
    EXPECT_EQ(at(150, 110)[0], 0);
    EXPECT_EQ(at(12, 12)[0], 255);
    EXPECT_EQ(at(12, 12)[2], 0);
    EXPECT_EQ(at(140, 75)[1], 255); // the white field

    // Frames with no view change upload nothing new.
    const auto uploads = layer.overlayUploads();
    frame();
    frame();
    EXPECT_EQ(layer.overlayUploads(), uploads);

    Display* dpy = XOpenDisplay(server.display().c_str());
    ASSERT_NE(dpy, nullptr);
    int xtEvent = 0, xtError = 0, major = 0, minor = 0;
    NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &xtEvent, &xtError, &major, &minor), "XTest");
    host.pump();
    ASSERT_TRUE(host.isAttached());
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, layer.x11Window(), DefaultRootWindow(dpy), 0, 0, &rx, &ry, &child);
    auto click = [&](int x, int y) {
        XTestFakeMotionEvent(dpy, 0, rx + x, ry + y, 0);
        XTestFakeButtonEvent(dpy, 1, True, 0);
        XTestFakeButtonEvent(dpy, 1, False, 0);
        XSync(dpy, False);
    };
    click(40, 25);
    EXPECT_TRUE(pumpUntil(host, [&] { return taps == 1; }));

    click(80, 75);
    ASSERT_TRUE(pumpUntil(host, [&] { return field->isFirstResponder(); }));
    // Keys go to the window under the pointer (no window manager runs).
    for (KeySym sym : {XK_a, XK_b, XK_BackSpace, XK_c, XK_Return}) {
        const KeyCode code = XKeysymToKeycode(dpy, sym);
        XTestFakeKeyEvent(dpy, code, True, 0);
        XTestFakeKeyEvent(dpy, code, False, 0);
    }
    XSync(dpy, False);
    EXPECT_TRUE(pumpUntil(host, [&] { return delegate->returns == 1; }));
    EXPECT_EQ(field->text(), "ac");

    // The typed text reaches the screen at the next present.
    frame();
    EXPECT_GT(layer.overlayUploads(), uploads);
    XCloseDisplay(dpy);
    EAGLContext::setCurrentContext(nullptr);
}
