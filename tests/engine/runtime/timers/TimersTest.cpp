// Script timers on a real runtime context with a real JavaScriptCore engine.
// The main run loop's clock is the test's own, so every step is exact: the
// test sets the time (T, in milliseconds, also seen by the script) and then
// ticks a frame's timer step or lets the run loop fire what is due between
// frames.
#include "engine/runtime/timers/Timers.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/RuntimeApi.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

constexpr float kFrame = 1.0f / 60;

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
        platform::RunLoop::main().setTimeSource([this] { return clock; });
        installRuntimeApi();
        ExternalInterface::reset();
        ExternalInterface::registerFunction("@onJSError",
                                            [this](const std::string& text) { jsErrors.push_back(text); });
        Logger::setConsoleHook([](const char*, const char*) {});
        start();
    }
    void TearDown() override {
        stop();
        Logger::setConsoleHook({});
        ExternalInterface::reset();
        RuntimeOptions::clear();
        drain();
        platform::RunLoop::main().setTimeSource({});
    }
    void start() {
        context = std::make_unique<NativeContext>();
        context->scriptEngine = std::make_unique<ScriptEngine>(context.get());
        context->init();
        eval("var log = []; var T = " + std::to_string(now) + ";");
    }
    void stop() {
        if (!context)
            return;
        context->stop(false);
        context.reset();
    }
    Timers& timers() {
        auto* t = dynamic_cast<Timers*>(context->timers.get());
        EXPECT_NE(t, nullptr);
        return *t;
    }
    std::string eval(const std::string& source) {
        auto* engine = context->scriptEngine.get();
        NativeValueHolder result(engine->evaluateScript(source.c_str(), "test.js"));
        JSContextRef ctx = engine->context();
        JSValueRef v = NativeValue::toJSValue(ctx, result.value);
        if (!v || JSValueIsUndefined(ctx, v))
            return "undefined";
        return JSUtil::toStdString(ctx, v);
    }
    void setTime(int ms) {
        now = ms;
        clock = kStart + std::chrono::milliseconds(ms);
        if (context)
            eval("T = " + std::to_string(ms));
    }
    // A frame's timer step at that time.
    void tickAt(int ms) {
        setTime(ms);
        timers().tick(kFrame);
    }
    // The main run loop between frames at that time.
    void loopAt(int ms) {
        setTime(ms);
        drain();
    }
    std::string log() { return eval("log.join(' ')"); }
    void drain() {
        while (platform::RunLoop::main().runOnce(platform::Millis(0))) {
        }
    }

    const platform::SteadyClock::time_point kStart = platform::SteadyClock::now();
    platform::SteadyClock::time_point clock = kStart;
    int now = 0;
    std::unique_ptr<NativeContext> context;
    std::vector<std::string> jsErrors;
};

const char* kRecord = "function rec(name) { return function () { log.push(T + ':' + name); }; }";

// Each row: when the frame steps come, and what has fired by then. No timer
// fires before its delay has passed since it was set, whatever the frames.
TEST_F(TimersTest, TimersFireOnceTheirDelayHasPassedSinceTheyWereSet) {
    eval(kRecord);
    setTime(3);
    EXPECT_EQ(eval(R"(
        [nimbo_native.addTimer(rec('a100'), 100, false),
         nimbo_native.addTimer(rec('b50r'), 50, true),
         nimbo_native.addTimer(rec('c0'), 0, false),
         nimbo_native.addTimer(rec('d16'), 16, false),
         nimbo_native.addTimer(rec('e-5'), -5, false)].join())"),
              "1,2,3,4,5");
    EXPECT_EQ(timers().pendingCount(), 5u);
    struct Row {
        int at;
        const char* fired;
    };
    const Row rows[] = {
        {3, "3:c0 3:e-5"},
        {18, "3:c0 3:e-5"}, // d16 is due at 19
        {19, "3:c0 3:e-5 19:d16"},
        {52, "3:c0 3:e-5 19:d16"},
        // b50r, due since 53, before a100; then on its rhythm (153).
        {103, "3:c0 3:e-5 19:d16 103:b50r 103:a100"},
        {160, "3:c0 3:e-5 19:d16 103:b50r 103:a100 160:b50r"},
    };
    for (const Row& row : rows) {
        tickAt(row.at);
        EXPECT_EQ(log(), row.fired) << "at " << row.at;
    }
    EXPECT_EQ(timers().liveCount(), 1u);
    EXPECT_EQ(timers().pendingCount(), 0u);

    // A timer set late in a frame counts its delay from then, not from the
    // frame's start.
    eval("log = []");
    setTime(170);
    eval("nimbo_native.addTimer(rec('f16'), 16, false)");
    tickAt(177);
    tickAt(185);
    EXPECT_EQ(log(), "");
    tickAt(186);
    EXPECT_EQ(log(), "186:f16");
}

TEST_F(TimersTest, DueTimersFireInTheOrderOfTheirTimesThenOfTheirSetting) {
    eval(kRecord);
    eval("nimbo_native.addTimer(rec('x30'), 30, false)");
    setTime(5);
    eval("nimbo_native.addTimer(rec('y10'), 10, false); nimbo_native.addTimer(rec('z25'), 25, false);");
    tickAt(40);
    EXPECT_EQ(log(), "40:y10 40:x30 40:z25");
}

TEST_F(TimersTest, ARepeatingTimerSkipsThePeriodsASlowFrameMissedAndKeepsItsRhythm) {
    eval("nimbo_native.addTimer(function () { log.push(T); }, 50, true)");
    for (int at : {120, 149, 150, 260})
        tickAt(at);
    EXPECT_EQ(log(), "120 150 260");
}

TEST_F(TimersTest, TheRunLoopFiresDueTimersBetweenFramesAndAPauseStopsTheirClock) {
    eval(kRecord);
    eval("nimbo_native.addTimer(rec('t10'), 10, false); nimbo_native.addTimer(rec('r4'), 4, true);");
    loopAt(3);
    EXPECT_EQ(log(), "");
    loopAt(4);
    loopAt(9);
    loopAt(10);
    // r4 was due at 8 when the loop ran at 9; its next period ends at 12.
    EXPECT_EQ(log(), "4:r4 9:r4 10:t10");

    // Paused at 11 with 1 ms of r4's period left; resumed at 500.
    eval("log = []");
    setTime(11);
    context->pause();
    loopAt(400);
    tickAt(450);
    setTime(500);
    context->resume();
    loopAt(500);
    EXPECT_EQ(log(), "");
    loopAt(501);
    EXPECT_EQ(log(), "501:r4");
}

TEST_F(TimersTest, TimersAddedByATimerWaitForTheNextPassThoseAddedBeforeTheStepDoNot) {
    eval(R"(nimbo_native.addTimer(function () {
        log.push(T + ':outer');
        nimbo_native.addTimer(function () { log.push(T + ':inner'); }, 0, false);
    }, 0, false))");
    tickAt(0);
    EXPECT_EQ(log(), "0:outer");
    EXPECT_EQ(timers().pendingCount(), 1u);
    tickAt(0);
    EXPECT_EQ(log(), "0:outer 0:inner");

    // Script that runs earlier in the same frame (onTick) is merged and
    // fired by that frame's timer step.
    eval(R"(log = []; nimbo_native.onTick = function () {
        nimbo_native.addTimer(function () { log.push('from onTick'); }, 0, false);
        nimbo_native.onTick = null;
    })");
    context->tick(kFrame);
    EXPECT_EQ(log(), "from onTick");

    // So is a main-thread task, which runs at the start of the frame.
    eval("log = []");
    AsyncTaskPool::postToMainThread(
        [this] { eval("nimbo_native.addTimer(function () { log.push('from a task'); }, 0, false)"); });
    context->tick(kFrame);
    EXPECT_EQ(log(), "from a task");
}

// As in browsers: a timer set by a callback more than five timer callbacks
// deep waits at least 4 ms, and so does a repeating timer from its seventh
// call on; timers set from elsewhere stay unclamped.
TEST_F(TimersTest, DeeplyNestedTimersWaitAtLeastFourMilliseconds) {
    eval(R"(var depth = 0;
        function chain() {
            log.push(T + ':c' + depth);
            if (++depth < 8) nimbo_native.addTimer(chain, 0, false);
        }
        nimbo_native.addTimer(chain, 0, false);)");
    for (int at : {0, 0, 0, 0, 0, 0, 0, 3})
        tickAt(at);
    EXPECT_EQ(log(), "0:c0 0:c1 0:c2 0:c3 0:c4 0:c5");
    for (int at : {4, 7, 8})
        tickAt(at);
    EXPECT_EQ(log(), "0:c0 0:c1 0:c2 0:c3 0:c4 0:c5 4:c6 8:c7");

    eval(R"(log = []; var calls = 0;
        var every = nimbo_native.addTimer(function () {
            log.push(T + ':i' + calls);
            if (++calls === 8) nimbo_native.removeTimer(every);
        }, 0, true);)");
    for (int at : {8, 8, 8, 8, 8, 8, 8, 11, 12, 16})
        tickAt(at);
    EXPECT_EQ(log(), "8:i0 8:i1 8:i2 8:i3 8:i4 8:i5 12:i6 16:i7");

    // A timer set from outside any timer callback is not held back.
    eval(kRecord);
    eval("log = []; nimbo_native.addTimer(rec('top'), 0, false)");
    tickAt(16);
    EXPECT_EQ(log(), "16:top");
}

TEST_F(TimersTest, RemovedTimersNeverFireAgain) {
    eval(R"(
        var self = nimbo_native.addTimer(function () {
            log.push(T + ':self');
            nimbo_native.removeTimer(self);
            nimbo_native.removeTimer(self);   // already removed: nothing
        }, 0, true);
        var early = nimbo_native.addTimer(function () { log.push(T + ':early'); }, 0, true);
        var killer = nimbo_native.addTimer(function () {
            log.push(T + ':killer');
            nimbo_native.removeTimer(victim);  // due later in this same step
            nimbo_native.removeTimer(early);   // fired already in this step
        }, 0, false);
        var victim = nimbo_native.addTimer(function () { log.push(T + ':victim'); }, 0, false);
        var pending = nimbo_native.addTimer(function () { log.push(T + ':pending'); }, 0, false);
        nimbo_native.removeTimer(pending);     // never merged
        nimbo_native.removeTimer(9999);        // never issued
        nimbo_native.removeTimer();            // missing id
    )");
    for (int at : {1, 2, 3})
        tickAt(at);
    EXPECT_EQ(log(), "1:self 1:early 1:killer");
    EXPECT_EQ(timers().liveCount(), 0u);
    EXPECT_EQ(timers().pendingCount(), 0u);
}

TEST_F(TimersTest, AThrowingCallbackIsReportedAndTheOthersRunOn) {
    eval(R"(
        nimbo_native.addTimer(function () { log.push(T + ':a'); throw new Error('timer broke'); }, 10, true);
        nimbo_native.addTimer(function () { log.push(T + ':b'); }, 10, false);
    )");
    tickAt(10);
    tickAt(20);
    drain();
    EXPECT_EQ(log(), "10:a 10:b 20:a");
    ASSERT_EQ(jsErrors.size(), 2u);
    EXPECT_NE(jsErrors[0].find("timer broke"), std::string::npos) << jsErrors[0];
}

TEST_F(TimersTest, WithoutAFunctionNothingIsCreated) {
    EXPECT_EQ(eval("[nimbo_native.addTimer(), nimbo_native.addTimer('log.push(1)', 0, false),"
                   " nimbo_native.addTimer({}, 0, false), nimbo_native.addTimer(null, 0, true)].join()"),
              "0,0,0,0");
    EXPECT_EQ(timers().pendingCount(), 0u);
    EXPECT_EQ(eval("nimbo_native.addTimer(function () {}, 0, false)"), "1");
}

TEST_F(TimersTest, CallbacksStayAliveUntilTheirTimerEnds) {
    const std::size_t before = CoreObject::holderCount();
    eval(R"(
        nimbo_native.addTimer(function () { log.push('kept ' + T); }, 32, false);
        nimbo_native.addTimer(function () { log.push('repeat ' + T); }, 16, true);
    )");
    JSGarbageCollect(context->scriptEngine->context());
    tickAt(16);
    tickAt(32);
    EXPECT_EQ(log(), "repeat 16 kept 32 repeat 32");
    // The repeating timer still holds its callback; a new context drops it
    // and counts ids from 1 again.
    EXPECT_GT(CoreObject::holderCount(), before);
    stop();
    start();
    EXPECT_EQ(eval("nimbo_native.addTimer(function () {}, 0, false)"), "1");
}

TEST_F(TimersTest, IdsSkipZeroWhenTheyWrapAndStayRemovable) {
    timers().setLastIdForTesting(std::numeric_limits<std::uint32_t>::max() - 1);
    EXPECT_EQ(eval(R"(
        var big = nimbo_native.addTimer(function () { log.push('big'); }, 0, true);
        var small = nimbo_native.addTimer(function () { log.push('small'); }, 16, true);
        big + ',' + small)"),
              "4294967295,1");
    tickAt(16);
    EXPECT_EQ(log(), "big small");
    // Both lists hold an id from each side of the wrap.
    eval("var late = nimbo_native.addTimer(function () { log.push('late'); }, 0, true);"
         "nimbo_native.removeTimer(big); nimbo_native.removeTimer(late); nimbo_native.removeTimer(small);");
    tickAt(40);
    EXPECT_EQ(log(), "big small");
    EXPECT_EQ(timers().liveCount(), 0u);
}

Timers* gClearTarget = nullptr;

JSValueRef clearTimersNow(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                          JSValueRef*) {
    if (gClearTarget)
        gClearTarget->clear();
    return JSValueMakeUndefined(ctx);
}

TEST_F(TimersTest, ClearingInsideACallbackStopsEveryTimer) {
    gClearTarget = &timers();
    JSGlobalContextRef js = context->scriptEngine->context();
    JSStringRef name = JSStringCreateWithUTF8CString("clearTimersNow");
    JSObjectSetProperty(js, JSContextGetGlobalObject(js), name,
                        JSObjectMakeFunctionWithCallback(js, name, clearTimersNow), kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(name);
    eval(R"(
        nimbo_native.addTimer(function () { log.push('first'); }, 0, true);
        nimbo_native.addTimer(function () {
            log.push('clearing');
            nimbo_native.addTimer(function () { log.push('added before the clear'); }, 0, false);
            clearTimersNow();
        }, 0, true);
        nimbo_native.addTimer(function () { log.push('after'); }, 0, true);
    )");
    tickAt(1);
    tickAt(2);
    gClearTarget = nullptr;
    EXPECT_EQ(log(), "first clearing");
    EXPECT_EQ(timers().liveCount(), 0u);
    EXPECT_EQ(timers().pendingCount(), 0u);
}

} // namespace
