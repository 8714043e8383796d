// Playing in the X11 window: a mouse press, drag and release on the engine's
// window reach the game script as touches, and the game's brightness and
// keep-screen-on reach the screen. Runs against a private Xvfb server
// started by the suite (skipped when Xvfb is missing).
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/views/WindowTouchInput.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

#include <gtest/gtest.h>

#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"

#include <chrono>
#include <string>
#include <thread>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <X11/extensions/scrnsaver.h>

using namespace nimbo;

namespace {

void sendButton(Display* dpy, unsigned long w, int type, int x, int y) {
    XEvent ev{};
    ev.type = type;
    if (type == MotionNotify) {
        ev.xmotion.window = w;
        ev.xmotion.x = x;
        ev.xmotion.y = y;
        XSendEvent(dpy, w, False, Button1MotionMask, &ev);
    } else {
        ev.xbutton.window = w;
        ev.xbutton.x = x;
        ev.xbutton.y = y;
        ev.xbutton.button = Button1;
        XSendEvent(dpy, w, False, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask, &ev);
    }
    XSync(dpy, False);
}

std::string gScript;

// The engine in an X11 window of a private Xvfb server. The GL display is
// bound to the first server for the process, so the suite shares one.
class X11Host : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server_ = new nimbotest::XvfbServer();
        serverUp_ = server_->start();
        if (!serverUp_)
            return;
        setenv("DISPLAY", server_->display().c_str(), 1);
        serverUp_ = platform::GLDisplay::preferBackend(platform::GLBackendKind::X11);
    }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }

    // Starts a game made of `script` and waits for its window.
    void start(const std::string& script) {
        NIMBO_REQUIRE_TOOL(serverUp_, "Xvfb");
        ASSERT_NE(platform::GLDisplay::shared(), nullptr);
        ASSERT_EQ(platform::GLDisplay::shared()->kind(), platform::GLBackendKind::X11);
        loop.bindToCurrentThread();
        platform::Sandbox::setHome(home.path());
        platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, 200, 300));
        platform::UIScreen::mainScreen().setScale(2);
        platform::UIApplication::sharedApplication().becomeActive();
        host = std::make_unique<NimboNativeIOS>();
        gScript = script;
        ContextFactory::instance().launch = [](NativeContext& ctx) {
            ctx.scriptEngine->runScript(gScript.c_str(), "game.js", 0);
        };
        auto controller = std::make_shared<platform::UIViewController>();
        controller->setView(host->createEAGLView());
        ASSERT_TRUE(host->initWithViewController(controller));
        host->startGame("game.js");
        platform::UIView::runPendingLayout();
        view = NimboNativePlayer_ios::getInstance()->eaglView();
        // Frames until the layer's window exists.
        loop.runUntil([&] { return view->layer()->presentCount() > 2; }, nimbotest::kHangLimit);
        window = view->layer()->x11Window();
        ASSERT_NE(window, 0u);
    }
    void TearDown() override {
        if (host)
            host->destroy();
        host.reset();
        ContextFactory::instance().launch = nullptr;
        ExternalInterface::reset();
        RuntimeOptions::clear();
    }
    std::string eval(const char* source) {
        auto* ctx = NimboNativePlayer_ios::getInstance()->getContext();
        NativeValueHolder r(ctx->scriptEngine->evaluateScript(source, "probe.js"));
        JSValueRef v = NativeValue::toJSValue(ctx->scriptEngine->context(), r.value);
        return JSUtil::toStdString(ctx->scriptEngine->context(), v);
    }

    static nimbotest::XvfbServer* server_;
    static bool serverUp_;
    nimbotest::TempDir home;
    platform::RunLoop& loop = platform::RunLoop::main();
    std::unique_ptr<NimboNativeIOS> host;
    std::shared_ptr<NimboEAGLView> view;
    unsigned long window = 0;
};

nimbotest::XvfbServer* X11Host::server_ = nullptr;
bool X11Host::serverUp_ = false;

TEST_F(X11Host, MouseInTheWindowReachesOnTouch) {
    ASSERT_NO_FATAL_FAILURE(start(R"(var seen = [], sized = [];
        nimbo_native.onTouch = function (t, ids, xs, ys) { seen.push(t + '@' + xs[0] + ',' + ys[0]); };
        nimbo_native.onResize = function (w, h) { sized.push(w + 'x' + h); };)"));
    WindowTouchInput input(view);
    input.pump();
    ASSERT_TRUE(input.isAttached());
    Display* dpy = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(dpy, nullptr);
    // Window pixels at scale 2: (40, 60) is the point (20, 30).
    sendButton(dpy, window, ButtonPress, 40, 60);
    sendButton(dpy, window, MotionNotify, 100, 60);
    sendButton(dpy, window, ButtonRelease, 100, 80);
    loop.runUntil([&] { return eval("seen.join()").find("1@") != std::string::npos; }, nimbotest::kHangLimit);
    EXPECT_EQ(eval("seen.join()"), "0@20,30,2@50,30,1@50,40");

    // Resized (no window manager here; the window takes any size), the
    // game's screen becomes the window's 400 x 300 points, the game hears
    // it, and presses anywhere in the window map straight to its points.
    XResizeWindow(dpy, window, 800, 600);
    XSync(dpy, False);
    loop.runUntil([&] { return eval("sized.join()") == "400x300"; }, nimbotest::kHangLimit);
    ASSERT_EQ(eval("sized.join()"), "400x300");
    EXPECT_EQ(view->layer()->pixelWidth(), 800);
    eval("seen = []");
    sendButton(dpy, window, ButtonPress, 100, 60);
    sendButton(dpy, window, ButtonRelease, 100, 60);
    sendButton(dpy, window, ButtonPress, 700, 500);
    sendButton(dpy, window, ButtonRelease, 700, 500);
    XCloseDisplay(dpy);
    loop.runUntil([&] { return eval("seen.join()").find("4@350") != std::string::npos; },
                  nimbotest::kHangLimit);
    EXPECT_EQ(eval("seen.join()"), "0@50,30,1@50,30,4@50,30,0@350,250,1@350,250,4@350,250");
}

// The game's brightness dims the screen its window is on and keeping the
// screen on holds the screen saver, both read back by another program; the
// game's stop puts both back.
TEST_F(X11Host, BrightnessAndKeepScreenOnLastWhileTheGameRuns) {
    NIMBO_REQUIRE_TOOL(serverUp_, "Xvfb");
    Display* other = XOpenDisplay(server_->display().c_str());
    ASSERT_NE(other, nullptr);
    XRRScreenResources* res = XRRGetScreenResources(other, DefaultRootWindow(other));
    ASSERT_TRUE(res && res->ncrtc > 0);
    const RRCrtc crtc = res->crtcs[0];
    XRRFreeScreenResources(res);
    auto topOfRamp = [&] {
        XRRCrtcGamma* ramp = XRRGetCrtcGamma(other, crtc);
        const unsigned short top = ramp && ramp->size > 0 ? ramp->red[ramp->size - 1] : 0;
        if (ramp)
            XRRFreeGamma(ramp);
        return top;
    };
    const unsigned short before = topOfRamp();
    ASSERT_NO_FATAL_FAILURE(
        start("nimbo_native.setKeepScreenOn(true); nimbo_native.setScreenBrightness(0.5);"));
    // Xvfb starts with an empty ramp: the identity is what gets dimmed.
    EXPECT_NEAR(topOfRamp(), 65535 * 0.5, 1.0);
    EXPECT_EQ(eval("nimbo_native.getScreenBrightness()"), "0.5");
    // A saver due one second after the last input stays off while the
    // server's clock passes it.
    XSetScreenSaver(other, 1, 0, DontPreferBlanking, AllowExposures);
    XForceScreenSaver(other, ScreenSaverReset);
    XScreenSaverInfo info{};
    for (int i = 0; i < 2000 && info.idle <= 1500; ++i) {
        loop.runOnce(platform::Millis(10));
        XScreenSaverQueryInfo(other, DefaultRootWindow(other), &info);
    }
    EXPECT_GT(info.idle, 1500u);
    EXPECT_EQ(info.state, ScreenSaverOff);
    host->destroy();
    host.reset();
    EXPECT_EQ(topOfRamp(), before);
    for (int i = 0; i < 2000 && info.state != ScreenSaverOn; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        XScreenSaverQueryInfo(other, DefaultRootWindow(other), &info);
    }
    EXPECT_EQ(info.state, ScreenSaverOn) << "the saver stayed held after the game";
    XSetScreenSaver(other, 0, 0, DontPreferBlanking, AllowExposures);
    XCloseDisplay(other);
}

} // namespace
