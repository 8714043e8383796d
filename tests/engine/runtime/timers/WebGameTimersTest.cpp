// The web-game shim's browser timers on a real engine start: a page served
// from a loopback HTTP server, headless EGL, the display link stepped by hand.
#include "engine/host/NimboNativeIOS.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/Logger.h"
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
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace nimbo;

namespace {

const bool kHeadless = platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);

const char* kPage = R"page(<!DOCTYPE html>
<html><head><title>timers</title></head>
<body><canvas id="screen"></canvas>
<script>
  window.log = [];
  var n = 0;
  var interval = setInterval(function () {
    log.push('interval' + (++n));
    if (n === 3) clearInterval(interval);
  }, 10);
  setTimeout(function (a, b) { log.push('args' + a + b); }, 40, 1, 2);
  setTimeout("log.push('code')", 0);
  clearTimeout(setTimeout(function () { log.push('cleared'); }, 0));
  setTimeout(function () { throw new Error('late failure'); }, 0);
  var s = document.createElement('script');
  s.addEventListener('load', function () { log.push('script-load'); });
  s.text = "log.push('dynamic')";
  document.body.appendChild(s);
</script>
</body></html>)page";

class WebGameTimers : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(kHeadless || platform::GLDisplay::shared()->kind() == platform::GLBackendKind::Headless);
        server_.put("/game/index.html", kPage);

        platform::RunLoop::main().bindToCurrentThread();
        platform::Sandbox::setHome(home_.path());
        platform::DisplayLink::setManualRefresh(true);
        platform::UIApplication::sharedApplication().becomeActive();
        RuntimeOptions::clear();
        Logger::setConsoleHook([](const char*, const char*) {});
        host_ = std::make_unique<NimboNativeIOS>();
        host_->setExternalInterface("@onJSError", [this](const std::string& v) { jsErrors_.push_back(v); });
    }
    void TearDown() override
    {
        if (host_)
            host_->destroy();
        host_.reset();
        Logger::setConsoleHook({});
        platform::DisplayLink::setManualRefresh(false);
        ExternalInterface::reset();
        RuntimeOptions::clear();
    }
    void start()
    {
        RuntimeOptions::set("runtime.mode", "0");
        controller_ = std::make_shared<platform::UIViewController>();
        auto view = host_->createEAGLView();
        ASSERT_TRUE(view);
        controller_->view()->addSubview(view);
        ASSERT_TRUE(host_->initWithViewController(controller_));
        host_->startGame(server_.url("/game/index.html"));
        platform::UIView::runPendingLayout();
    }
    bool pumpUntil(const std::function<bool()>& done, int rounds = 400)
    {
        for (int i = 0; i < rounds && !done(); ++i) {
            platform::DisplayLink::stepRefresh(1);
            platform::UIView::runPendingLayout();
            platform::RunLoop::main().runOnce(std::chrono::milliseconds(5));
        }
        return done();
    }
    std::string eval(const char* source)
    {
        auto* player = NimboNativePlayer_ios::hasInstance() ? NimboNativePlayer_ios::getInstance().get() : nullptr;
        NativeContext* ctx = player ? player->getContext() : nullptr;
        if (!ctx || !ctx->scriptEngine || !ctx->scriptEngine->context())
            return "<no script>";
        NativeValueHolder r(ctx->scriptEngine->evaluateScript(source, "probe.js"));
        JSValueRef v = NativeValue::toJSValue(ctx->scriptEngine->context(), r.value);
        return v ? JSUtil::toStdString(ctx->scriptEngine->context(), v) : "undefined";
    }

    nimbotest::TempDir home_;
    nimbotest::HttpServer server_;
    std::unique_ptr<NimboNativeIOS> host_;
    std::shared_ptr<platform::UIViewController> controller_;
    std::vector<std::string> jsErrors_;
};

TEST_F(WebGameTimers, BrowserTimersAndTheShimsOwnLoadEventsFire)
{
    start();
    ASSERT_TRUE(pumpUntil([&] {
        return eval("typeof log === 'object' && log.indexOf('args12') >= 0 && log.indexOf('script-load') >= 0") == "true";
    })) << eval("String(window.log)");
    // A few more frames: the cleared interval stays quiet.
    pumpUntil([] { return false; }, 10);
    EXPECT_EQ(eval("log.filter(function (e) { return e.indexOf('interval') === 0; }).join()"),
              "interval1,interval2,interval3");
    EXPECT_EQ(eval("[log.indexOf('code') >= 0, log.indexOf('cleared'), log.indexOf('dynamic') < log.indexOf('script-load')].join()"),
              "true,-1,true");
    bool reported = false;
    for (const auto& e : jsErrors_)
        reported = reported || e.find("late failure") != std::string::npos;
    EXPECT_TRUE(reported) << testing::PrintToString(jsErrors_);
}

} // namespace
