// Holders of script values and calls on script objects by name or id.
#include "ScriptTestSupport.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using CoreObjectTest = ScriptTest;

// Looking up the same script value twice must give the same holder. Each lookup adds a reference
// that the caller has to give back with decRef.
TEST_F(CoreObjectTest, OneHolderPerScriptValue) {
    JSValueRef function = eval("(function() {})");
    ScriptObject* first = CoreObject::fromValue(ctx, function);
    ScriptObject* second = CoreObject::fromValue(ctx, function);
    // A function gets the more special holder even when asked for through CoreObject.
    ASSERT_NE(nullptr, dynamic_cast<CoreFunction*>(first));
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->refCount());
    CoreFunction* third = CoreFunction::fromValue(ctx, function);
    EXPECT_EQ(first, third);
    EXPECT_EQ(3, first->refCount());
    // A value that is no function gives null here, so there is no reference to give back.
    EXPECT_EQ(nullptr, CoreFunction::fromValue(ctx, eval("({})")));
    third->decRef();
    second->decRef();
    first->decRef();

    // Primitives get no holder. Arrays and the global object count as plain values, and a script
    // object with a native part gives that native object itself rather than a holder around it.
    struct Case {
        const char* expression;
        const char* kind; // "none", "value", "function", "probe"
    } cases[] = {{"1", "none"},           {"'s'", "none"},           {"null", "none"},
                 {"undefined", "none"},   {"({})", "value"},         {"[1]", "value"},
                 {"globalThis", "value"}, {"(() => 1)", "function"}, {"new nimbo_native.Probe(2)", "probe"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        ScriptObject* object = CoreObject::fromValue(ctx, eval(c.expression));
        // "other" cannot match any case, so an unexpected type fails the comparison instead of
        // passing for one of the known kinds.
        std::string kind = !object                               ? "none"
                           : dynamic_cast<CoreFunction*>(object) ? "function"
                           : dynamic_cast<CoreValue*>(object)    ? "value"
                           : dynamic_cast<Probe*>(object)        ? "probe"
                                                                 : "other";
        EXPECT_EQ(c.kind, kind);
        if (object)
            object->decRef();
    }
    EXPECT_EQ(nullptr, CoreObject::fromValue(ctx, nullptr));
}

TEST_F(CoreObjectTest, CallsByNameAndId) {
    ObjectRef<ScriptObject> target;
    // record() writes one text per call, with the arguments as type:value, null as null and arrays
    // in square brackets. That makes the type each helper passes visible, not just the value.
    // adopt() takes over the reference fromValue returned.
    target.adopt(CoreObject::fromValue(ctx, eval(R"(var target = (function() {
        var log = [];
        return {
            log: log,
            record: function() { log.push(Array.prototype.map.call(arguments, function(a) {
                return a === null ? 'null' : Array.isArray(a) ? '[' + a + ']' : typeof a + ':' + a; }).join(' ')); },
            onSuccess: function() { this.record.apply(this, arguments); },
            half: function(x) { return x / 2; },
            answer: function() { return 'yes'; },
            notAFunction: 5,
            fails: function() { throw new Error('fails'); },
        };
    })(); target)")));
    auto* holder = static_cast<CoreObject*>(target.get());
    JSValueRef arrays[3] = {eval("[1]"), eval("[2]"), eval("[3]")};
    holder->callWithInts("record", 1, 2);
    // A null C string has to arrive as null and not as an empty string.
    holder->callWithIntString("record", 3, nullptr);
    holder->callWithIntString("record", 4, "four");
    holder->callWithValue("record", JSValueMakeBoolean(ctx, true));
    holder->callWithCString("record", nullptr);
    // Three characters with a NUL in the middle: the std::string form must pass the whole length,
    // where a C string would end after the a.
    holder->callWithString("record", std::string("a\0b", 3));
    holder->callWithStringInt("record", "s", 5);
    holder->callWithArrays("record", 6, arrays[0], arrays[1], arrays[2]);
    // onSuccess passes its arguments on through `this.record`, so the calls by id also show that
    // `this` is the target object.
    holder->callByIdWithString(ScriptNames::ON_SUCCESS, "ok");
    holder->callByIdWithCString(ScriptNames::ON_SUCCESS, nullptr);
    holder->callByIdWithStrings(ScriptNames::ON_SUCCESS, "x", "y");
    NativeValue number = NativeValue::fromNumber(9);
    holder->callByIdWithStringValue(ScriptNames::ON_SUCCESS, "v", number);
    // The NUL is added as a std::string of length one, because a literal holding it would be cut
    // off there when appended.
    std::string expected =
        "number:1 number:2|number:3 null|number:4 string:four|boolean:true|null|string:a" +
        std::string(1, '\0') +
        "b|string:s number:5|number:6 [1] [2] [3]|string:ok|null|string:x string:y|string:v number:9";
    EXPECT_EQ(expected, evalString("target.log.join('|')"));

    // The result comes back as a truth value: half of 3 is 1.5 and gives true, half of 0 is 0 and
    // gives false.
    EXPECT_TRUE(holder->callWithNumber("half", 3));
    EXPECT_FALSE(holder->callWithNumber("half", 0));
    // The returned value belongs to the caller, who destroys it after use.
    NativeValue answer = holder->callMethod(RESULT_OWN_TYPE, "answer", 0, nullptr);
    EXPECT_EQ("yes", answer.toString());
    answer.destroy();
    // Missing methods and non-functions are skipped without a report; a
    // throwing method is reported and gives undefined.
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              holder->callMethod(RESULT_OWN_TYPE, "missing", 0, nullptr).kind());
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              holder->callMethod(RESULT_OWN_TYPE, "notAFunction", 0, nullptr).kind());
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              holder->callMethodById(RESULT_OWN_TYPE, 1000, 0, nullptr).kind());
    // Checked before the throwing call, so that the single error counted afterwards can only come
    // from `fails`.
    EXPECT_TRUE(jsErrors.empty());
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              holder->callMethod(RESULT_OWN_TYPE, "fails", 0, nullptr).kind());
    EXPECT_EQ(1u, jsErrors.size());
    // The static form takes the object as an argument and accepts null, so a caller without a
    // target gets undefined.
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              CoreObject::callMethod(nullptr, RESULT_OWN_TYPE, "x", 0, nullptr).kind());
}

TEST_F(CoreObjectTest, FunctionCallsBindThis) {
    ObjectRef<ScriptObject> function;
    function.adopt(
        CoreObject::fromValue(ctx, eval("(function(a) { return this === globalThis ? 'global:' + a : "
                                        "'probe:' + this.get() + ':' + a; })")));
    auto* f = static_cast<CoreFunction*>(function.get());
    // The same argument serves both calls and is destroyed here at the end, so call() does not
    // take it over.
    NativeValue arg = NativeValue::fromCString("x");
    // With no this-object the script function sees the global object.
    NativeValue r1 = f->call(RESULT_OWN_TYPE, nullptr, 1, &arg);
    EXPECT_EQ("global:x", r1.toString());
    ObjectRef<Probe> probe;
    probe.adopt(new Probe(6));
    // A native object is passed as its script wrapper, so `this.get()` reaches the Probe and gives
    // 6.
    NativeValue r2 = f->call(RESULT_OWN_TYPE, probe.get(), 1, &arg);
    EXPECT_EQ("probe:6:x", r2.toString());
    r1.destroy();
    r2.destroy();
    arg.destroy();
}

// The callbacks below are plain function pointers and cannot carry data, so the test leaves what
// they need in these two globals and clears them at its end.
ObjectRef<ScriptObject>* g_heldCallback = nullptr;
ScriptEngine* g_engine = nullptr;

JSValueRef dropCallback(JSContextRef, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    g_heldCallback->reset(); // the native side drops its last reference during the call
    return nullptr;
}

JSValueRef reenter(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    NativeValue v = g_engine->evaluateScript("depth += 1; depth < 5 ? reenter() : depth", "inner.js");
    // Converted before the native value is destroyed, since the script's value is made from it.
    JSValueRef result = NativeValue::toJSValue(ctx, v);
    v.destroy();
    return result;
}

TEST_F(CoreObjectTest, CallbacksMayDropTheirHolderOrReenterTheEngine) {
    const ScriptFunctionEntry entries[] = {{"dropCallback", &dropCallback}, {"reenter", &reenter}};
    ScriptValue(ctx, JSContextGetGlobalObject(ctx)).defineFunctions(entries, 2);
    ObjectRef<ScriptObject> held;
    held.adopt(CoreObject::fromValue(ctx, eval("(function() { dropCallback(); return 'done'; })")));
    g_heldCallback = &held;
    auto* function = static_cast<CoreFunction*>(held.get());
    // The callback drops the last reference while this call is still running, so call() must not
    // rely on the holder afterwards. The text returned after the drop shows that the function ran
    // to its end.
    NativeValue result = function->call(RESULT_OWN_TYPE, nullptr, 0, nullptr);
    EXPECT_EQ("done", result.toString());
    result.destroy();
    // An empty reference shows that the callback really ran and dropped it.
    EXPECT_FALSE(held);

    g_engine = engine.get();
    // Each level adds one to depth and evaluates a new script inside the running one. Depth goes
    // 1, 2, 3, 4, and at 5 the innermost script returns it, so the 5 travels back through five
    // nested evaluations.
    EXPECT_EQ(5, evalNumber("var depth = 0; reenter()"));
    g_engine = nullptr;
    g_heldCallback = nullptr;
}

TEST_F(CoreObjectTest, ReleaseAllEmptiesHoldersButKeepsThem) {
    ScriptObject* value = CoreObject::fromValue(ctx, eval("({f: function() { return 1; }})"));
    // Taken after the holder was made, so the count includes it.
    std::size_t holders = CoreObject::holderCount();
    CoreObject::releaseAll();
    EXPECT_EQ(holders, CoreObject::holderCount());
    // The holder outlives its script value: owners may keep the pointer and release it later, but
    // it no longer leads to an object.
    EXPECT_EQ(nullptr, value->jsObject());
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED),
              CoreObject::callMethod(value, RESULT_OWN_TYPE, "f", 0, nullptr).kind());
    // The last reference goes now, and only this takes the holder out of the count.
    value->decRef();
    EXPECT_EQ(holders - 1, CoreObject::holderCount());
}

} // namespace
