/*
 * Sets up and tears down one engine host per test and drives it frame by frame on the test's own
 * thread. SetUp prepares the process-wide state and then creates the host; bind() gives it a view
 * and controller, after which the pump functions advance it. Player, context and script access go
 * through the current player instance and cope with there being none.
 */
#include "support/host/HostFixture.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIView.h"

#include <chrono>

namespace nimbotest {

namespace {
// Chosen before any display opens.
const bool kHeadless = platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
} // namespace

void HostFixture::SetUp() {
    ASSERT_TRUE(kHeadless || platform::GLDisplay::shared()->kind() == platform::GLBackendKind::Headless);
    platform::RunLoop::main().bindToCurrentThread();
    platform::Sandbox::setHome(home.path());
    platform::DisplayLink::setManualRefresh(true);
    platform::UIApplication::sharedApplication().becomeActive();
    nimbo::RuntimeOptions::clear();
    // Created last, so the host starts with the sandbox home, manual refresh and cleared options
    // already in place.
    host = std::make_unique<nimbo::NimboNativeIOS>();
}

void HostFixture::TearDown() {
    // The host goes first, while the display link is still stepped by hand and its event callbacks
    // can still reach the fixture's members.
    destroyHost();
    platform::DisplayLink::setManualRefresh(false);
    nimbo::ExternalInterface::reset();
    nimbo::RuntimeOptions::clear();
}

void HostFixture::destroyHost() {
    // A null host is skipped, so a test may call this itself before TearDown does.
    if (host)
        host->destroy();
    host.reset();
}

void HostFixture::bind() {
    controller = std::make_shared<platform::UIViewController>();
    auto view = host->createEAGLView();
    // A failed ASSERT leaves only bind(), not the test that called it.
    ASSERT_TRUE(view);
    controller->view()->addSubview(view);
    ASSERT_TRUE(host->initWithViewController(controller));
}

nimbo::NimboNativePlayer_ios* HostFixture::player() {
    // The pointer is borrowed; asking hasInstance() first keeps getInstance() from being called
    // without a player.
    return nimbo::NimboNativePlayer_ios::hasInstance() ? nimbo::NimboNativePlayer_ios::getInstance().get()
                                                       : nullptr;
}

nimbo::iOSNativeContext* HostFixture::context() {
    return player() ? player()->getContext() : nullptr;
}

namespace {

void oneFrame() {
    // The tick comes first, so layout and the run loop see what that frame changed.
    platform::DisplayLink::stepRefresh(1);
    platform::UIView::runPendingLayout();
    platform::RunLoop::main().runOnce(std::chrono::milliseconds(5));
}

} // namespace

bool HostFixture::pumpUntil(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        // The condition is asked once more at the limit, since the last frame may have met it.
        if (hangLimitPassed(start))
            return done();
        oneFrame();
    }
    return true;
}

void HostFixture::pumpFrames(int frames) {
    for (int i = 0; i < frames; ++i)
        oneFrame();
}

void HostFixture::recordEvents(std::initializer_list<const char*> names, const char* open,
                               const char* close) {
    for (const char* name : names) {
        std::string n = name, o = open, c = close;
        // The strings are captured by value because the callback outlives this call. With the
        // default `open`, a "ready" event of value "1" is recorded as "ready 1".
        host->setExternalInterface(
            n, [this, n, o, c](const std::string& value) { events.push_back(n + o + value + c); });
    }
}

std::string HostFixture::evalScript(const char* source) {
    nimbo::NativeContext* ctx = context();
    if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
        return "<no script>";
    // The holder stays in scope until the text has been made from its value.
    nimbo::NativeValueHolder r(ctx->scriptEngine->evaluateScript(source, "probe.js"));
    JSValueRef v = nimbo::NativeValue::toJSValue(ctx->scriptEngine->context(), r.value);
    return v ? nimbo::JSUtil::toStdString(ctx->scriptEngine->context(), v) : "undefined";
}

} // namespace nimbotest
