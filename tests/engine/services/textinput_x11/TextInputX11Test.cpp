// Typing in the X11 window: a game opens a text field through
// nimbo_native.textInput, keys pressed on the window (through XTest, on a
// private Xvfb server) reach the field, pasting and copying go through the
// desktop's clipboard (xclip as the other program), and the script hears the
// text and the end of editing.
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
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
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIWindow.h"
#include "platform/uikit/x11/UIOverlayHost.h"

#include <gtest/gtest.h>

#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/Xclip.h"
#include "support/Xvfb.h"

#include <cstdlib>
#include <string>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace nimbo;

namespace {

std::string gScript;

// The player lives for the process, and with it the X window of the game's
// view, which is destroyed only at exit, when this test's X server is gone
// already; Xlib's default answer to the lost connection would turn a passed
// run into a failed one, so the run ends with the tests' own verdict.
int endWithTheVerdict(Display*) {
    std::_Exit(::testing::UnitTest::GetInstance()->Passed() ? 0 : 1);
}

TEST(TextInputX11, KeysTypedInTheWindowReachTheGameScript) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start("400x700x24"), "Xvfb");
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("xclip"), "xclip");
    setenv("DISPLAY", server.display().c_str(), 1);
    ASSERT_TRUE(platform::GLDisplay::preferBackend(platform::GLBackendKind::X11));
    ASSERT_NE(platform::GLDisplay::shared(), nullptr);

    nimbotest::TempDir home;
    platform::RunLoop& loop = platform::RunLoop::main();
    loop.bindToCurrentThread();
    platform::Sandbox::setHome(home.path());
    platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, 200, 300));
    platform::UIScreen::mainScreen().setScale(1);
    platform::UIApplication::sharedApplication().becomeActive();

    auto host = std::make_unique<NimboNativeIOS>();
    gScript = R"(var ev = [];
        var ti = nimbo_native.textInput;
        ti.notify = function (t, v) { ev.push(t + ':' + v); };
        ti.show(1, 4, JSON.stringify({x: 10, y: 10, w: 150, h: 30, font_size: 16, maxLength: 3}));)";
    auto savedLaunch = ContextFactory::instance().launch;
    ContextFactory::instance().launch = [](NativeContext& ctx) {
        ctx.scriptEngine->runScript(gScript.c_str(), "game.js", 0);
    };
    auto window = std::make_shared<platform::UIWindow>(platform::CGRect(0, 0, 200, 300));
    auto controller = std::make_shared<platform::UIViewController>();
    controller->setView(host->createEAGLView());
    window->setRootViewController(controller);
    window->makeKeyAndVisible();
    ASSERT_TRUE(host->initWithViewController(controller));
    host->startGame("game.js");
    platform::UIView::runPendingLayout();
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    view->setOverlayHole(true);
    auto* ctx = NimboNativePlayer_ios::getInstance()->getContext();
    auto eval = [&](const char* source) {
        NativeValueHolder r(ctx->scriptEngine->evaluateScript(source, "probe.js"));
        JSValueRef v = NativeValue::toJSValue(ctx->scriptEngine->context(), r.value);
        return JSUtil::toStdString(ctx->scriptEngine->context(), v);
    };
    loop.runUntil([&] { return view->layer()->presentCount() > 2; }, nimbotest::kHangLimit);
    ASSERT_NE(view->layer()->x11Window(), 0u);
    {
        platform::UIOverlayHost overlay(window, view->layer());
        overlay.pump();
        ASSERT_TRUE(overlay.isAttached());
        ASSERT_NE(dynamic_cast<platform::UITextField*>(platform::UIView::firstResponder()), nullptr);

        Display* dpy = XOpenDisplay(server.display().c_str());
        ASSERT_NE(dpy, nullptr);
        int xtEvent = 0, xtError = 0, major = 0, minor = 0;
        NIMBO_REQUIRE_TOOL(XTestQueryExtension(dpy, &xtEvent, &xtError, &major, &minor), "XTest");
        int rx = 0, ry = 0;
        Window child = 0;
        XTranslateCoordinates(dpy, view->layer()->x11Window(), DefaultRootWindow(dpy), 0, 0, &rx, &ry,
                              &child);
        // Another program's copy, for Ctrl+V.
        nimbotest::XclipCopy other;
        ASSERT_TRUE(other.start(server.display(), "ok"));
        // Keys go to the window under the pointer (no window manager runs):
        // paste, select all and delete, type, then copy the field's text.
        XTestFakeMotionEvent(dpy, 0, rx + 100, ry + 200, 0);
        const KeyCode control = XKeysymToKeycode(dpy, XK_Control_L);
        const struct {
            KeySym sym;
            bool control;
        } keys[] = {{XK_v, true},  {XK_a, true},          {XK_BackSpace, false}, {XK_h, false},
                    {XK_i, false}, {XK_BackSpace, false}, {XK_o, false},         {XK_p, false},
                    {XK_q, false}, {XK_a, true},          {XK_c, true},          {XK_Return, false}};
        for (const auto& key : keys) {
            const KeyCode code = XKeysymToKeycode(dpy, key.sym);
            if (key.control)
                XTestFakeKeyEvent(dpy, control, True, 0);
            XTestFakeKeyEvent(dpy, code, True, 0);
            XTestFakeKeyEvent(dpy, code, False, 0);
            if (key.control)
                XTestFakeKeyEvent(dpy, control, False, 0);
        }
        XSync(dpy, False);
        XCloseDisplay(dpy);
        loop.runUntil(
            [&] {
                overlay.pump();
                return eval("ev.join()").find("2:4") != std::string::npos;
            },
            nimbotest::kHangLimit);
        EXPECT_EQ(eval("ev.join()"), "1:ok,1:,1:h,1:hi,1:h,1:ho,1:hop,1:hop,2:4");
        EXPECT_EQ(nimbotest::xclipPaste(server.display()), "hop");
    }
    XSetIOErrorHandler(endWithTheVerdict);
    host->destroy();
    host.reset();
    ContextFactory::instance().launch = savedLaunch;
    ExternalInterface::reset();
    RuntimeOptions::clear();
}

} // namespace
