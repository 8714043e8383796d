// Script timers on a real runtime context with a real JavaScriptCore engine.
// The frame time handed to each tick is the clock, so every step is exact.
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

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

constexpr float kFrame = 1.0f / 60; // 16 whole milliseconds per tick

class TimersTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::RunLoop::main().bindToCurrentThread();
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
    }
    void start() {
        context = std::make_unique<NativeContext>();
        context->scriptEngine = std::make_unique<ScriptEngine>(context.get());
        context->init();
        eval("var log = []; var T = 0;");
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
    // Ticks the timers alone, numbering the ticks for the script (T).
    void ticks(int n, float dt = kFrame) {
        for (int i = 0; i < n; ++i) {
            eval("T++");
            timers().tick(dt);
        }
    }
    std::string log() { return eval("log.join(' ')"); }
    void drain() {
        while (platform::RunLoop::main().runOnce(platform::Millis(0))) {
        }
    }

    std::unique_ptr<NativeContext> context;
    std::vector<std::string> jsErrors;
};

TEST_F(TimersTest, OneShotAndRepeatingFireInTheirTicksInCreationOrder) {
    EXPECT_EQ(eval(R"(
        function rec(name) { return function () { log.push(T + ':' + name); }; }
        [nimbo_native.addTimer(rec('a100'), 100, false),
         nimbo_native.addTimer(rec('b50r'), 50, true),
         nimbo_native.addTimer(rec('c0'), 0, false),
         nimbo_native.addTimer(rec('d16'), 16, false),
         nimbo_native.addTimer(rec('e-5'), -5, false)].join())"),
              "1,2,3,4,5");
    EXPECT_EQ(timers().pendingCount(), 5u);
    ticks(1);
    // 16 ms reach the 0, 16 and negative delays; the finished ones are freed.
    EXPECT_EQ(log(), "1:c0 1:d16 1:e-5");
    EXPECT_EQ(timers().pendingCount(), 0u);
    EXPECT_EQ(timers().liveCount(), 2u);
    ticks(7);
    // 100 ms need 7 steps of 16 ms; 50 ms repeat every 4 steps (the time
    // beyond the due point is dropped).
    EXPECT_EQ(log(), "1:c0 1:d16 1:e-5 4:b50r 7:a100 8:b50r");
    EXPECT_EQ(timers().liveCount(), 1u);
}

TEST_F(TimersTest, ARepeatingTimerFiresOncePerTickWhateverTheFrameTime) {
    eval("nimbo_native.addTimer(function () { log.push(T); }, 50, true)");
    ticks(3, 0.12f);
    EXPECT_EQ(log(), "1 2 3");
}

TEST_F(TimersTest, FrameTimesThatAreNotPositiveAdvanceNothing) {
    eval("nimbo_native.addTimer(function () { log.push(T); }, 1, false)");
    for (float dt : {0.0f, -1.0f, std::nanf(""), 0.0009f})
        ticks(1, dt);
    EXPECT_EQ(log(), "");
    ticks(1, std::numeric_limits<float>::infinity());
    EXPECT_EQ(log(), "5");
}

TEST_F(TimersTest, TimersAddedByATimerWaitForTheNextTickThoseAddedBeforeTheStepDoNot) {
    eval(R"(nimbo_native.addTimer(function () {
        log.push(T + ':outer');
        nimbo_native.addTimer(function () { log.push(T + ':inner'); }, 0, false);
    }, 0, false))");
    ticks(1);
    EXPECT_EQ(log(), "1:outer");
    EXPECT_EQ(timers().pendingCount(), 1u);
    ticks(1);
    EXPECT_EQ(log(), "1:outer 2:inner");

    // Script that runs earlier in the same frame (onTick) is merged and
    // advanced by that frame's timer step.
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
    ticks(3);
    EXPECT_EQ(log(), "1:self 1:early 1:killer");
    EXPECT_EQ(timers().liveCount(), 0u);
    EXPECT_EQ(timers().pendingCount(), 0u);
}

TEST_F(TimersTest, AThrowingCallbackIsReportedAndTheOthersRunOn) {
    eval(R"(
        nimbo_native.addTimer(function () { log.push(T + ':a'); throw new Error('timer broke'); }, 0, true);
        nimbo_native.addTimer(function () { log.push(T + ':b'); }, 0, false);
    )");
    ticks(2);
    drain();
    EXPECT_EQ(log(), "1:a 1:b 2:a");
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
    ticks(2);
    EXPECT_EQ(log(), "repeat 1 kept 2 repeat 2");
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
    ticks(1);
    EXPECT_EQ(log(), "big small");
    // Both lists hold an id from each side of the wrap.
    eval("var late = nimbo_native.addTimer(function () { log.push('late'); }, 0, true);"
         "nimbo_native.removeTimer(big); nimbo_native.removeTimer(late); nimbo_native.removeTimer(small);");
    ticks(1);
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
    ticks(2);
    gClearTarget = nullptr;
    EXPECT_EQ(log(), "first clearing");
    EXPECT_EQ(timers().liveCount(), 0u);
    EXPECT_EQ(timers().pendingCount(), 0u);
}

} // namespace
