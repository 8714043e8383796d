// The script engine: set-up of the script's world, script callbacks,
// evaluation and the reports of script errors and rejected promises.
#include <fstream>

#include "ScriptTestSupport.h"
#include "platform/foundation/TerminationRequest.h"
#include "support/TempDir.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using EngineTest = ScriptTest;

// The fixture has already started the engine with default settings, so these are the values a
// script sees when no option is set.
TEST_F(EngineTest, InitBuildsNimboNativeWithPropertiesAndConstructors) {
    EXPECT_EQ("object", evalString("typeof nimbo_native"));
    EXPECT_TRUE(evalBool("nimbo_native.global === this"));
    EXPECT_TRUE(evalBool("nimbo_native.nativeConsole === true"));
    EXPECT_EQ("jsc", evalString("nimbo_native.jsengine"));
    EXPECT_TRUE(evalBool("nimbo_native.jsinspector === false"));
    // Without debug mode the property is absent, not false, so a script may test for its presence.
    EXPECT_TRUE(evalBool("!('internal' in nimbo_native)"));
    EXPECT_TRUE(evalBool("nimbo_native.nativeGLBatch === false"));
    EXPECT_TRUE(evalBool("nativeRender === false"));
    EXPECT_EQ(0, evalNumber("nimbo_native.mode"));
    // Class constructors are constructor objects (not plain functions).
    EXPECT_EQ(3, evalNumber("new nimbo_native.Probe(3).get()"));
    EXPECT_TRUE(evalBool("nimbo_native.Sealed !== undefined"));
    ASSERT_NE(nullptr, engine->nimboNative());
    EXPECT_EQ(engine.get(), ScriptEngine::fromContext(ctx));
    // A second init of the same engine is refused.
    EXPECT_FALSE(engine->init());
}

TEST_F(EngineTest, OptionsAndSetupReachTheScript) {
    // The options are set before startEngine, and "YES" switches an option on just as "true" does.
    // The engine started below must show them to the script and, for nativeRender, to native
    // callers too.
    RuntimeOptions::set("nativeRender", "true");
    RuntimeOptions::set("nativeGLBatch", "YES");
    ScriptEngineSetup setup;
    setup.runtimeMode = 2;
    setup.debugMode = true;
    startEngine(setup);
    EXPECT_TRUE(engine->nativeRender());
    // This flag is a global of the script, while the batch flag is a property of nimbo_native.
    EXPECT_TRUE(evalBool("nativeRender === true"));
    EXPECT_TRUE(evalBool("nimbo_native.nativeGLBatch === true"));
    EXPECT_TRUE(evalBool("nimbo_native.internal === true"));
    EXPECT_EQ(2, evalNumber("nimbo_native.mode"));
}

TEST_F(EngineTest, PageParserReplacesItsConstructorExceptInMiniGameMode) {
    // The installer belongs to the class and not to one engine, so it runs for each engine started
    // in the loop. It puts a plain object in the DomParser place, which the page's parser must
    // then replace.
    ScriptEngine::registerInstaller(ScriptClassSlot::DomParser, [](JSContextRef c, JSObjectRef target) {
        ScriptValue(c, target).setProperty("DomParser", JSUtil::makeObject(c));
    });
    struct Case {
        int mode;
        const char* expected;
    } cases[] = {{0, "object"}, {1, "undefined"}, {2, "object"}};
    // Mode 1 must end with no DomParser at all, neither the installer's object nor the one from
    // the setup, while textInput is there in each mode.
    for (const Case& c : cases) {
        ObjectRef<Sealed> parser;
        parser.adopt(new Sealed());
        ObjectRef<Sealed> input;
        input.adopt(new Sealed());
        ScriptEngineSetup setup;
        setup.runtimeMode = c.mode;
        // The setup takes plain pointers. The two ObjectRefs hold the references and outlive the
        // engine, which is stopped before the end of the loop body.
        setup.domParser = parser.get();
        setup.textInput = input.get();
        startEngine(setup);
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(c.expected, evalString("typeof nimbo_native.DomParser"));
        if (c.mode != 1) {
            EXPECT_TRUE(JSValueIsStrictEqual(ctx, eval("nimbo_native.DomParser"), parser->jsObject()));
        }
        EXPECT_TRUE(JSValueIsStrictEqual(ctx, eval("nimbo_native.textInput"), input->jsObject()));
        stopEngine();
        // Stopping the engine cuts the native object's link to its wrapper. The object itself
        // lives on, since parser still holds a reference.
        EXPECT_EQ(nullptr, parser->jsObject());
    }
}

TEST_F(EngineTest, NimboNativeInstallerDefinesFunctions) {
    // The installer gets the global object and makes nimbo_native itself. The engine then adds its
    // own properties, such as jsengine, to that object and does not put a new one in its place.
    ScriptEngine::setNimboNativeInstaller([](JSContextRef c, JSObjectRef global) {
        static const ScriptFunctionEntry table[] = {
            {"getVersion",
             [](JSContextRef c2, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                JSValueRef*) -> JSValueRef { return JSUtil::makeString(c2, "1.1.2").value; }},
        };
        JSObjectRef object = JSUtil::makeObject(c);
        ScriptValue(c, object).defineFunctions(table, 1);
        ScriptValue(c, global).setProperty("nimbo_native", object);
    });
    startEngine();
    EXPECT_EQ("1.1.2", evalString("nimbo_native.getVersion()"));
    EXPECT_EQ("jsc", evalString("nimbo_native.jsengine"));
}

// The result follows script's rules for truth: 1 counts as true, while 0 and a missing return
// value count as false. A callback that throws counts as false and is reported as an error.
TEST_F(EngineTest, OnTickResultFollowsTheScriptsReturnValue) {
    EXPECT_FALSE(engine->onTick(1)); // no onTick yet
    struct Case {
        const char* body;
        bool expected;
    } cases[] = {
        {"return true;", true}, {"return false;", false}, {"", false},
        {"return 1;", true},    {"return 0;", false},     {"throw new Error('tick');", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The time is stored before the case's body runs, so lastMs is set even when the body
        // throws.
        eval(std::string("nimbo_native.onTick = function(ms) { globalThis.lastMs = ms; ") + c.body + " };");
        EXPECT_EQ(c.expected, engine->onTick(16.5));
        EXPECT_EQ(16.5, evalNumber("lastMs"));
    }
    // Only the throwing body adds an error. The first call, made before onTick existed, reports
    // nothing.
    EXPECT_EQ(1u, jsErrors.size());
}

TEST_F(EngineTest, LifecycleAndTouchCallbacksAreObservedFromScript) {
    eval(R"(
        var calls = [];
        nimbo_native.onPause = function() { calls.push('pause:' + arguments.length); };
        nimbo_native.onResume = function() { calls.push('resume:' + arguments.length); };
        nimbo_native.onResize = function(w, h) { calls.push('resize:' + w + 'x' + h); };
        nimbo_native.onTouch = function(type, ids, xs, ys) {
            calls.push('touch:' + type + ':' + ids.join(',') + ':' + xs.join(',') + ':' + ys.join(','));
        };
    )");
    engine->onPause();
    engine->onResume();
    engine->onResize(320, 480);
    // The second id does not fit 32 bits, so it shows that touch ids reach script without being
    // cut.
    std::int64_t ids[2] = {5, 9000000000};
    float xs[2] = {1.5f, 2};
    float ys[2] = {3, 4};
    engine->onTouch(4, 2, ids, xs, ys);
    // The negative count is turned down before the arrays are read, which is why they can be null
    // here. The list of calls below has no entry for it.
    engine->onTouch(1, -3, nullptr, nullptr, nullptr); // refused, logged
    EXPECT_EQ("pause:0,resume:0,resize:320x480,touch:4:5,9000000000:1.5,2:3,4", evalString("calls.join()"));
    EXPECT_EQ(1, countLog("ERROR", "onTouch"));
}

// The test defines none of these callbacks: a callback the script did not set is a normal state
// and not an error.
TEST_F(EngineTest, MissingCallbacksAreSkippedSilently) {
    engine->onPause();
    engine->onResume();
    engine->onResize(1, 2);
    engine->tickPendingReject(true);
    EXPECT_TRUE(jsErrors.empty());
    EXPECT_EQ(0, countLog("ERROR", ""));
}

TEST_F(EngineTest, EvaluationReturnsTheCompletionValue) {
    EXPECT_EQ(42, evalNumber("6 * 7"));
    // A script that throws has no completion value, so the caller gets undefined and cannot tell
    // it from a script that returned undefined. The error goes out through the reports.
    NativeValue v = engine->evaluateScript("throw 1", "x.js");
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED), v.kind());
    // A null source is treated as a failed load: the result is undefined and the log names the
    // URL.
    v = engine->evaluateScript(nullptr, "null.js");
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED), v.kind());
    EXPECT_EQ(1, countLog("ERROR", "load null.js error"));
    // The starting line reaches the error position.
    engine->runScript("\n\nnull.f();", "lines.js", 10);
    EXPECT_NE(std::string::npos, jsErrors.back().find("lines.js:12"));
}

TEST_F(EngineTest, LoadErrorIsReportedEverywhereOnce) {
    // The handler is set first so that script is one of the receivers. The same error must also
    // reach the on-screen lines, the log and the host's error list.
    eval("var seen = []; nimbo_native.onError = function(e) { seen.push(String(e)); };");
    engine->runScript("function f() { throw new TypeError('bad thing'); }\nf();", "game.js", 0);
    // The on-screen report has two lines in a fixed order: first which script failed to load, then
    // the error itself.
    ASSERT_EQ(2u, fpsLines.size());
    EXPECT_EQ("load game.js error", fpsLines[0].first);
    EXPECT_EQ(2, fpsLines[0].second);
    EXPECT_EQ("TypeError: bad thing", fpsLines[1].first);
    EXPECT_EQ(1, countLog("ERROR", "load game.js error"));
    EXPECT_EQ(1, countLog("ERROR", "JS Error: TypeError: bad thing"));
    EXPECT_EQ("TypeError: bad thing", evalString("seen.join('|')"));
    ASSERT_EQ(1u, jsErrors.size());
    EXPECT_EQ(0u, jsErrors[0].find("TypeError: bad thing\n    at f (game.js:1:"));
}

// The error thrown by the handler is dropped. Reporting it would call onError again, which would
// throw again, and so on without end. The first error still gets its full report.
TEST_F(EngineTest, ThrowingOnErrorDoesNotStartASecondReport) {
    eval("var count = 0; nimbo_native.onError = function(e) { count++; throw new Error('in handler'); };");
    engine->runScript("throw new Error('first')", "a.js", 0);
    EXPECT_EQ(1, evalNumber("count"));
    EXPECT_EQ(1u, jsErrors.size());
    EXPECT_EQ(0, countLog("ERROR", "in handler"));
}

TEST_F(EngineTest, SyntaxErrorDescriptionHasPositionLine) {
    engine->runScript("var a = 1;\nvar b = 2;\nvar c = )", "a.js", 0);
    ASSERT_EQ(1u, jsErrors.size());
    const std::string& text = jsErrors[0];
    EXPECT_EQ(0u, text.find("SyntaxError: Unexpected token ')'\na.js:3:")) << text;
}

TEST_F(EngineTest, PrintStackLogsTheCurrentStack) {
    engine->printStack();
    // The expected text runs over a line break, so the heading and the first frame must be in one
    // log entry.
    EXPECT_EQ(1, countLog("ERROR", "JS: PrintStack: Error\n    at "));
}

TEST_F(EngineTest, RequireRunsFilesAndReportsMissingOrEmptyOnes) {
    TempDir dir;
    // The script adds to a counter, so the check also shows that the file ran exactly once.
    std::ofstream(dir / "ok.js") << "globalThis.loaded = (globalThis.loaded || 0) + 1;";
    std::ofstream(dir / "empty.js").close();
    // The byte e9 is an accented e in ISO-8859-1 but not valid UTF-8 on its own, so the word comes
    // out right only if the recorded charset is used.
    std::ofstream(dir / "latin1.js") << "globalThis.word = '\xe9t\xe9';";
    engine->require((dir / "ok.js").string());
    EXPECT_EQ(1, evalNumber("loaded"));
    engine->require((dir / "empty.js").string());
    EXPECT_EQ(1, countLog("ERROR", (dir / "empty.js").string() + " is empty."));
    engine->require((dir / "none.js").string());
    EXPECT_EQ(1, countLog("ERROR", (dir / "none.js").string() + " does not exist."));
    engine->require(dir.path().string()); // a directory is no script
    EXPECT_EQ(1, countLog("ERROR", dir.path().string() + " does not exist."));

    // The resolver maps URLs to files and names the recorded charset.
    ScriptServices::instance().resolveScript = [&dir](const std::string& url, std::string* charset) {
        *charset = "ISO-8859-1";
        return (dir / url.substr(url.rfind('/') + 1)).string();
    };
    engine->require("http://host/latin1.js");
    EXPECT_EQ("\xc3\xa9t\xc3\xa9", evalString("word"));
}

// A rejection is not reported when it happens but kept until a tick asks for it. That leaves the
// script time to attach a handler, and a promise that has one by then, as the 'caught' one has, is
// not reported.
TEST_F(EngineTest, PromiseRejectionsAreReportedAtTheTick) {
    eval(R"(
        var ticks = 0, rejected = [];
        nimbo_native.tickPendingReject = function() { ticks++; };
        nimbo_native.onUncaughtReject = function(p, reason) { rejected.push(String(reason)); };
        Promise.reject(new Error('lost'));
        Promise.reject(new Error('caught')).catch(function() {});
        (async function() { throw new RangeError('async'); })();
    )");
    // With false the tick does nothing: the script's callback is not called and the rejections
    // stay pending for the next tick.
    engine->tickPendingReject(false);
    EXPECT_EQ(0, evalNumber("ticks"));
    engine->tickPendingReject(true);
    EXPECT_EQ(1, evalNumber("ticks"));
    EXPECT_EQ("Error: lost|RangeError: async", evalString("rejected.join('|')"));
    EXPECT_EQ(1, countLog("ERROR", "Uncaught (in promise): Error: lost"));
    EXPECT_EQ(1, countLog("ERROR", "Uncaught (in promise): RangeError: async"));
    EXPECT_EQ(0, countLog("ERROR", "Error: caught"));
    // Each rejection is reported once, so a further tick leaves the count at 2.
    engine->tickPendingReject(true);
    EXPECT_EQ(2, countLog("ERROR", "Uncaught (in promise)"));
    ASSERT_FALSE(fpsLines.empty());
    EXPECT_EQ("Uncaught (in promise): Error: lost", fpsLines[0].first);
    // Rejections go to the log, the on-screen lines and the script's callback, but not to the
    // host's list of script errors.
    EXPECT_TRUE(jsErrors.empty());
}

TEST_F(EngineTest, EnableConsoleSwitchesRecordsAndTellsTheHost) {
    engine->enableConsole(true);
    EXPECT_TRUE(engine->console()->scriptConsole);
    engine->enableConsole(false);
    // The host hears of both switches, off as well as on, with the new state as text.
    ASSERT_EQ(2u, hostEvents.size());
    EXPECT_EQ(std::make_pair(std::string("@enableConsole"), std::string("true")), hostEvents[0]);
    EXPECT_EQ("false", hostEvents[1].second);
}

// A C callback for the script API cannot capture anything, so the callback below finds its engine
// through this global.
ScriptEngine* g_reentered = nullptr;

// When destroy is called from a native function that script called, script frames are still on the
// stack. Freeing the context at once would pull it from under them, so the engine is taken down
// only when the outermost call returns.
TEST_F(EngineTest, DestroyFromInsideAScriptCallWaitsForTheCallToEnd) {
    g_reentered = engine.get();
    JSStringRef name = JSStringCreateWithUTF8CString("stopEngine");
    JSObjectRef stop = JSObjectMakeFunctionWithCallback(
        ctx, name,
        [](JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) -> JSValueRef {
            g_reentered->destroy();
            return nullptr;
        });
    JSStringRelease(name);
    setGlobal("stopEngine", stop);
    // After asking for the stop the script goes on to allocate a thousand objects and to throw, so
    // both its heap and the error path have to work while the destroy is pending.
    eval("nimbo_native.onTick = function() { stopEngine(); var a = []; for (var i = 0; i < 1000; i++) "
         "a.push({i: i}); "
         "throw new Error('after stop'); };");
    EXPECT_FALSE(engine->onTick(0));
    // By the time onTick has returned, the delayed destroy is done: context and nimbo_native are
    // gone.
    EXPECT_EQ(nullptr, engine->context());
    EXPECT_EQ(nullptr, engine->nimboNative());
    // Every later call is a no-op.
    EXPECT_FALSE(engine->onTick(1));
    engine->onPause();
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED), engine->evaluateScript("1", "x.js").kind());
    // The fixture's ctx still names the context that has just been destroyed, so it is cleared to
    // keep it from being used again.
    ctx = nullptr;
}

// Native code can keep a holder longer than the engine lives. The holder stays a valid object, but
// the function in it is gone, so calling it gives undefined and does not reach into the dead
// context.
TEST_F(EngineTest, HoldersKeptByNativeCodeAreEmptyAfterDestroy) {
    ObjectRef<ScriptObject> callback;
    // The reference returned by fromValue belongs to the caller, and adopt takes it over without
    // adding another.
    callback.adopt(CoreObject::fromValue(ctx, eval("(function() { return 5; })")));
    auto* function = dynamic_cast<CoreFunction*>(callback.get());
    ASSERT_NE(nullptr, function);
    NativeValue result = function->call(RESULT_OWN_TYPE, nullptr, 0, nullptr);
    EXPECT_EQ(5, result.toNumber());
    result.destroy();
    stopEngine();
    result = function->call(RESULT_OWN_TYPE, nullptr, 0, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED), result.kind());
    // The way through callMethod is tried too: asking an emptied holder for a method by name also
    // gives undefined.
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              CoreObject::callMethod(function, RESULT_OWN_TYPE, "call", 0, nullptr).kind());
    startEngine();
}

} // namespace

namespace {

// A request to end the process (as SIGTERM makes it) reaches a script that
// loops without end: the engine ends it, and later scripts run as before.
TEST_F(EngineTest, ATerminationRequestEndsALoopingScript) {
    // The request is made before the script starts and stays set, so the engine has to notice it
    // while the loop runs.
    platform::requestTermination();
    // The evaluation returns at all, and the script cannot catch its end.
    EXPECT_EQ("undefined",
              evalString("var caught = 'no'; try { for (;;) {} } catch (e) { caught = 'yes'; } caught"));
    // The request has to be cleared before the next evaluation, or that script would be ended as
    // well.
    platform::clearTerminationRequest();
    // The variable still holds 'no', so the catch block did not run. The script was ended in a way
    // it cannot stop, unlike an ordinary exception.
    EXPECT_EQ("no", evalString("caught"));
    EXPECT_EQ(2, evalNumber("1 + 1"));
}

// The request may come long after the loop began: after the watchdog has
// already been told to let the script go on several times.
TEST_F(EngineTest, ATerminationRequestLateInALoopEndsIt) {
    JSStringRef name = JSStringCreateWithUTF8CString("requestEnd");
    JSObjectRef function = JSObjectMakeFunctionWithCallback(
        ctx, name, [](JSContextRef c, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
            // The test's own thread is busy inside the evaluation, so the script makes the request
            // itself through this function.
            platform::requestTermination();
            return JSValueMakeUndefined(c);
        });
    JSObjectSetProperty(ctx, JSContextGetGlobalObject(ctx), name, function, kJSPropertyAttributeNone,
                        nullptr);
    JSStringRelease(name);
    // The script first spins for 1200 milliseconds, then makes the request and enters a loop with
    // no exit. The evaluation can return only if the watchdog is still checking at that point.
    EXPECT_EQ("undefined", evalString("var t = Date.now(); while (Date.now() - t < 1200) {}\n"
                                      "requestEnd(); for (;;) {}"));
    platform::clearTerminationRequest();
    EXPECT_EQ(2, evalNumber("1 + 1"));
}

} // namespace
