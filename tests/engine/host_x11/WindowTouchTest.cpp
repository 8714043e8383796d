// Playing in the X11 window: a mouse press, drag and release on the engine's
// window reach the game script as touches. Runs against a private Xvfb
// server started by the test (skipped when Xvfb is missing).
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

#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/Xvfb.h"
#include "support/HangLimit.h"

#include <string>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

using namespace nimbo;

namespace {

void sendButton(Display* dpy, unsigned long w, int type, int x, int y)
{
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

TEST(WindowTouch, MouseInTheWindowReachesOnTouch)
{
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(platform::GLDisplay::preferBackend(platform::GLBackendKind::X11));
    ASSERT_NE(platform::GLDisplay::shared(), nullptr);
    ASSERT_EQ(platform::GLDisplay::shared()->kind(), platform::GLBackendKind::X11);

    nimbotest::TempDir home;
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
    platform::Sandbox::setHome(home.path());
    platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, 200, 300));
    platform::UIScreen::mainScreen().setScale(2);
    platform::UIApplication::sharedApplication().becomeActive();

    auto host = std::make_unique<NimboNativeIOS>();
    gScript = R"(var seen = [];
        nimbo_native.onTouch = function (t, ids, xs, ys) { seen.push(t + '@' + xs[0] + ',' + ys[0]); };)";
    ContextFactory::instance().launch = [](NativeContext& ctx) {
        ctx.scriptEngine->runScript(gScript.c_str(), "game.js", 0);
    };
    auto controller = std::make_shared<platform::UIViewController>();
    controller->setView(host->createEAGLView());
    ASSERT_TRUE(host->initWithViewController(controller));
    host->startGame("game.js");
    platform::UIView::runPendingLayout();
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    // Frames until the layer's window exists.
    loop.runUntil([&] { return view->layer()->presentCount() > 2; }, nimbotest::kHangLimit);
    const unsigned long window = view->layer()->x11Window();
    ASSERT_NE(window, 0u);

    {
        WindowTouchInput input(view);
        input.pump();
        ASSERT_TRUE(input.isAttached());
        Display* dpy = XOpenDisplay(server.display().c_str());
        ASSERT_NE(dpy, nullptr);
        // Window pixels at scale 2: (40, 60) is the point (20, 30).
        sendButton(dpy, window, ButtonPress, 40, 60);
        sendButton(dpy, window, MotionNotify, 100, 60);
        sendButton(dpy, window, ButtonRelease, 100, 80);
        XCloseDisplay(dpy);
        auto* ctx = NimboNativePlayer_ios::getInstance()->getContext();
        auto seen = [&] {
            NativeValueHolder r(ctx->scriptEngine->evaluateScript("seen.join()", "probe.js"));
            JSValueRef v = NativeValue::toJSValue(ctx->scriptEngine->context(), r.value);
            return JSUtil::toStdString(ctx->scriptEngine->context(), v);
        };
        loop.runUntil([&] { return seen().find("1@") != std::string::npos; }, nimbotest::kHangLimit);
        EXPECT_EQ(seen(), "0@20,30,2@50,30,1@50,40");
    }
    host->destroy();
    host.reset();
    ContextFactory::instance().launch = nullptr;
    ExternalInterface::reset();
    RuntimeOptions::clear();
}

} // namespace
