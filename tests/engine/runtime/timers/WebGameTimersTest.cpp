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
#include "support/host/HostFixture.h"
#include "support/http/HttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

using namespace nimbo;

namespace {

// Script run by the page under test. The interval clears itself from inside its third call, so
// exactly three entries are expected however long the page runs. The 40 ms timeout passes 1 and 2
// on to its callback, giving 'args12'. The string timeout has to be run as code, and the throwing
// one must not stop the others.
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

class WebGameTimers : public nimbotest::HostFixture {
protected:
    // The page is put on the server before any game can request it. If the base setup fails
    // fatally, the macro returns here, before host is used.
    void SetUp() override {
        server_.put("/game/index.html", kPage);
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        Logger::setConsoleHook([](const char*, const char*) {});
        host->setExternalInterface("@onJSError", [this](const std::string& v) { jsErrors_.push_back(v); });
    }
    void TearDown() override {
        // The host goes first: its error callback captures this fixture, and anything it logs
        // while closing still reaches the silent hook.
        destroyHost();
        Logger::setConsoleHook({});
        HostFixture::TearDown();
    }
    // Returns void because the ASSERT macros need it. A failed bind leaves before the game is
    // started.
    void start() {
        RuntimeOptions::set("runtime.mode", "0");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(server_.url("/game/index.html"));
        platform::UIView::runPendingLayout();
    }
    std::string eval(const char* source) { return evalScript(source); }

    nimbotest::HttpServer server_;
    std::vector<std::string> jsErrors_;
};

TEST_F(WebGameTimers, BrowserTimersAndTheShimsOwnLoadEventsFire) {
    start();
    // Polls from script until both late entries are there. The typeof test keeps the early polls,
    // made before the page has created log, from throwing.
    ASSERT_TRUE(pumpUntil([&] {
        return eval("typeof log === 'object' && log.indexOf('args12') >= 0 && log.indexOf('script-load') >= "
                    "0") == "true";
    })) << eval("String(window.log)");
    // A few more frames: the cleared interval stays quiet. The timers run on
    // the frames' clock, so frames, not time, are what prove it.
    pumpFrames(10);
    EXPECT_EQ(eval("log.filter(function (e) { return e.indexOf('interval') === 0; }).join()"),
              "interval1,interval2,interval3");
    // An index of -1 means that the timeout cancelled right after it was set never ran.
    EXPECT_EQ(eval("[log.indexOf('code') >= 0, log.indexOf('cleared'), log.indexOf('dynamic') < "
                   "log.indexOf('script-load')].join()"),
              "true,-1,true");
    // Looks for the message anywhere in any report, so extra text around it or other errors do not
    // matter.
    bool reported = false;
    for (const auto& e : jsErrors_)
        reported = reported || e.find("late failure") != std::string::npos;
    EXPECT_TRUE(reported) << testing::PrintToString(jsErrors_);
}

} // namespace
