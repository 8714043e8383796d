// Host events in their order during a real start-up of the engine host, and
// messages both ways through the host API, on real EGL (headless) with the
// display link stepped frame by frame.
#include "engine/host/NimboNativeIOS.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/GLDisplay.h"
#include "platform/quartz/DisplayLink.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UITouch.h"

#include <gtest/gtest.h>

#include "support/StillTaskClock.h"
#include "support/host/HostFixture.h"

#include <string>
#include <vector>

using namespace nimbo;

namespace {

// The game script of these tests, run by the launch step of every start.
std::string gScript;

// Each test calls start() with its script, steps the display with frames(), then compares the
// recorded events or reads script state through eval(). The launch hook reads gScript at the
// moment it runs, so start() has to assign it before startGame().
class HostEvents : public nimbotest::HostFixture {
protected:
    void SetUp() override {
        // A fatal failure in the base set-up returns from that function alone; the macro ends this
        // one too, before the factory and the recorder are touched.
        ASSERT_NO_FATAL_FAILURE(HostFixture::SetUp());
        // After the host exists: its factory is filled on first use.
        savedLaunch_ = ContextFactory::instance().launch;
        ContextFactory::instance().launch = [](NativeContext& ctx) {
            if (ctx.scriptEngine)
                ctx.scriptEngine->runScript(gScript.c_str(), "game.js", 0);
        };
        recordEvents(
            {"@onState", "@onError", "@onJSError", "@nimboGameStarted", "@enableConsole", "J2N_HELLO"}, "(",
            ")");
    }
    void TearDown() override {
        // The host goes first, while the test's launch hook is still in place. The factory is
        // shared by the whole process, so leaving the hook there would make later tests run
        // gScript.
        destroyHost();
        ContextFactory::instance().launch = savedLaunch_;
        HostFixture::TearDown();
        // Tasks still queued after the teardown run here rather than in the next test.
        drain();
    }
    void start(const std::string& script) {
        gScript = script;
        controller = std::make_shared<platform::UIViewController>();
        controller->setView(host->createEAGLView());
        ASSERT_TRUE(host->initWithViewController(controller));
        host->startGame("game.js");
        ASSERT_TRUE(host->gameStarted());
        platform::UIView::runPendingLayout();
    }
    void frames(int n) {
        // One refresh at a time with a drain after each, so tasks posted during a frame run before
        // the next frame begins.
        for (int i = 0; i < n; ++i) {
            platform::DisplayLink::stepRefresh(1);
            drain();
        }
    }
    void drain() {
        while (platform::RunLoop::main().runOnce(platform::Millis(0))) {
        }
    }
    std::string eval(const char* source) { return evalScript(source); }

    ContextFactory::Hook savedLaunch_;
};

TEST_F(HostEvents, StartUpReportsInOrder) {
    host->setOption("1", "runtime.mode"); // mini-game mode: starting at set-up
    // The script marks itself failed before it throws, so three frames yield a single error.
    start(R"(
        nimbo_native.enableConsole(true);
        nimbo_native.sendInfoToPlugin(JSON.stringify({functionName: 'J2N_HELLO', value: 'hi'}));
        nimbo_native.onTick = function () { if (!this.failed) { this.failed = true; throw new Error('first tick'); } };
    )");
    frames(3);
    // The list passed to recordEvents() also holds @onError and @nimboGameStarted, so a count of
    // exactly 4 demands that neither is recorded.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0], R"(@onState({"state":"starting"}))");
    EXPECT_EQ(events[1], "@enableConsole(true)");
    EXPECT_EQ(events[2], "J2N_HELLO(hi)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix test;
    // whatever follows the message is left open and printed on failure.
    EXPECT_EQ(events[3].rfind("@onJSError(Error: first tick", 0), 0u) << events[3];
}

TEST_F(HostEvents, HostCallsReachTheScriptInTheNextTickInOrder) {
    nimbotest::StillTaskClock stillClock;
    host->callExternalInterface("early", "ignored before startGame");
    start(
        R"(var got = []; nimbo_native.invokeCallback = function (t) { got.push(JSON.parse(t).functionName + '=' + JSON.parse(t).value); };)");
    for (int i = 0; i < 5; ++i)
        host->callExternalInterface("N2J_X", std::to_string(i));
    // Still 0 although five calls were made: they wait for a tick instead of entering the script
    // at once. The single frame below then delivers all five in call order, with no trace of the
    // early one.
    EXPECT_EQ(eval("got.length"), "0");
    frames(1);
    EXPECT_EQ(eval("got.join()"), "N2J_X=0,N2J_X=1,N2J_X=2,N2J_X=3,N2J_X=4");
}

TEST_F(HostEvents, TouchesThroughTheHostViews) {
    start(
        R"(var seen = []; nimbo_native.onTouch = function (t, ids, xs, ys) { seen.push(t + '@' + xs[0] + ',' + ys[0]); };)");
    frames(1);
    auto view = NimboNativePlayer_ios::getInstance()->eaglView();
    auto* window = view->window();
    ASSERT_NE(window, nullptr);
    auto& input = platform::UITouchInput::shared();
    input.pointerDown(1, window, {30, 40}, 10.0);
    // One down and one up at the same point are expected to give three onTouch calls, of types 0,
    // 1 and 4.
    input.pointerUp(1, {30, 40}, 10.1);
    // Canvas points equal window points here: the view fills the window.
    EXPECT_EQ(eval("seen.join()"), "0@30,40,1@30,40,4@30,40");
}

TEST_F(HostEvents, ReloadWithoutUrlKeepsTheEntry) {
    start("nimbo_native.onTick = function () { if (!this.done) { this.done = true; nimbo_native.reload(); } "
          "};");
    frames(3);
    // The script calls reload() with no argument, so the entry must still be the name given to
    // startGame().
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "game.js");
    EXPECT_EQ(eval("typeof nimbo_native.onTick"), "function"); // the new context ran the game again
}

} // namespace
