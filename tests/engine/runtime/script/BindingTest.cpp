// The binding layer: argument conventions, class registration, wrong
// this-objects, exception texts and the helpers every binding uses.
#include "ScriptTestSupport.h"
#include "engine/runtime/base/StringBuilder.h"

using namespace nimbo;
using namespace nimbotest;

// JavaScriptCore's own hook for a full collection at once (exported, not in
// its public headers).
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);

namespace {

using BindingTest = ScriptTest;

TEST_F(BindingTest, ArgumentConventions) {
    eval("var p = new nimbo_native.Probe(0);");
    // convert() returns its argument read in four ways. The integer is cut towards zero, so -3.9
    // gives -3, and NaN gives 0. Unlike in plain JavaScript, undefined reads as the number 0.
    // Objects and symbols are true even where their text is empty.
    struct Case {
        const char* call;
        const char* expected; // text, number, integer, boolean
    } cases[] = {
        {"p.convert()", "undefined|0|0|false"},
        {"p.convert(undefined)", "undefined|0|0|false"},
        {"p.convert(null)", "null|0|0|false"},
        {"p.convert(5)", "5|5|5|true"},
        {"p.convert(3.9)", "3.9|3.9|3|true"},
        {"p.convert(-3.9)", "-3.9|-3.9|-3|true"},
        {"p.convert(NaN)", "NaN|NaN|0|false"},
        {"p.convert(true)", "true|1|1|true"},
        {"p.convert('12')", "12|12|12|true"},
        {"p.convert('')", "|0|0|false"},
        {"p.convert([])", "|0|0|true"},
        {"p.convert({valueOf() { throw 1; }, toString() { return 'obj'; }})", "obj|0|0|true"},
        {"p.convert(Symbol('s'))", "|0|0|true"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ(c.expected, evalString(std::string(c.call) + ".join('|')"));
    }
    // Numbers keep their exact value both ways.
    EXPECT_TRUE(evalBool(
        "Object.is(p.add(-0, 0), 0) && p.add(0.5, 0) === 0.5 && p.add(2147483647, 1) === 2147483648"));
    // The throwing valueOf and the symbol fail inside the conversion, and that must not surface as
    // a script error.
    EXPECT_TRUE(jsErrors.empty());
}

TEST_F(BindingTest, ConstructorAndNotConstructibleClasses) {
    EXPECT_EQ(9, evalNumber("new nimbo_native.Probe(9).value"));
    EXPECT_TRUE(evalBool("new nimbo_native.Probe(1) instanceof nimbo_native.Probe"));
    // The exception is a plain string, not an Error object, hence the "string:" in front. Scripts
    // cannot test it with instanceof.
    EXPECT_EQ("string:TypeError: function is not a constructor",
              evalString("try { new nimbo_native.Sealed(); 'no' } catch (e) { typeof e + ':' + e }"));
    // The refused `new` must not have left a native object behind.
    EXPECT_EQ(0, Sealed::alive);
    // A subclass reaches the methods of its parent class.
    EXPECT_EQ(10, evalNumber("var s = new nimbo_native.SubProbe(); s.add(1, 2)"));
    EXPECT_TRUE(evalBool("s instanceof nimbo_native.SubProbe"));
    // Static values read and write the native part.
    EXPECT_EQ(4, evalNumber("var q = new nimbo_native.Probe(1); q.value = 4; q.get()"));
}

TEST_F(BindingTest, MethodsIgnoreAForeignThisObject) {
    ObjectRef<Sealed> sealed;
    // Scripts cannot construct a Sealed, so it is made here and handed over. adopt() takes the
    // reference that came with `new` and adds none.
    sealed.adopt(new Sealed());
    setGlobal("sealed", ScriptObject::getJSObject(ctx, sealed.get()));
    // Taken off the prototype, so that it can be called on whatever object the cases name.
    eval("var get = Object.getPrototypeOf(new nimbo_native.Probe(1)).get;");
    // The sealed case is the sharpest: it does have a native object behind it, but of another
    // class, so checking that some native part exists would not be enough.
    struct Case {
        const char* call;
    } cases[] = {{"get.call({})"},           {"get.call(sealed)"},    {"get.call(globalThis)"},
                 {"get.call(nimbo_native)"}, {"get.call(undefined)"}, {"get.call(new Float32Array(2))"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.call);
        EXPECT_EQ("undefined", evalString(std::string("typeof ") + c.call));
    }
    EXPECT_TRUE(jsErrors.empty());
}

TEST_F(BindingTest, ExceptionTexts) {
    // A thrown value that is no object gives its text alone, while an object also gives its stack,
    // "undefined" if it has none. Positions are line and column of the call's opening bracket: in
    // `function inner() { throw new Error('e1'); }` it is character 35, hence x.js:1:35. Where
    // toString throws as well, the text is empty.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"throw 5", "5\n"},
        {"throw 'text'", "text\n"},
        {"throw {}", "[object Object]\n    at undefined\n"},
        {"function inner() { throw new Error('e1'); }\nfunction outer() { inner(); }\nouter();",
         "Error: e1\n    at inner (x.js:1:35)\n    at outer (x.js:2:25)\n    at global code (x.js:3:6)\n"},
        {"throw {toString() { throw {toString() { return 'inner'; }}; }}", "\n    at undefined\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        // Each case must add exactly one error, so those of the case before are removed first.
        jsErrors.clear();
        engine->runScript(c.script, "x.js", 0);
        ASSERT_EQ(1u, jsErrors.size());
        EXPECT_EQ(c.expected, jsErrors[0]);
    }
}

// A native function for scripts to call, so that appendStack runs with script frames below it.
JSValueRef stackHere(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    StringBuilder text;
    JSUtil::appendStack(ctx, text, 1);
    return JSUtil::makeString(ctx, text.c_str()).value;
}

TEST_F(BindingTest, StackOfTheCallingScript) {
    const ScriptFunctionEntry entry[] = {{"stackHere", &stackHere}};
    // Defined on the global object, so the script can call it by its bare name.
    ScriptValue(ctx, JSContextGetGlobalObject(ctx)).defineFunctions(entry, 1);
    std::string stack = evalString("function caller() { return stackHere(); } caller()");
    // Position 0 means that the text starts with the calling script function and has no line for
    // stackHere before it.
    EXPECT_EQ(0u, stack.find("    at caller (test.js:1:")) << stack;
    EXPECT_NE(std::string::npos, stack.find("    at global code (test.js:1:")) << stack;
}

TEST_F(BindingTest, StringsArraysAndEntries) {
    // Invalid UTF-8 becomes U+FFFD; a NUL inside a counted string stays.
    setGlobal("s", JSUtil::makeStringN(ctx,
                                       "a\xff"
                                       "b\0c",
                                       5)
                       .value);
    // The five counted bytes a, 0xff, b, NUL and c become five characters. Only the lone 0xff is
    // replaced.
    EXPECT_TRUE(evalBool("s === 'a\\ufffdb\\0c'"));
    // The C++ literal is cut before the b, because a hex escape runs on over every hex digit and
    // would swallow it.
    EXPECT_EQ("a\xef\xbf\xbd"
              "b",
              JSUtil::toStdString(ctx, eval("'a\\ufffdb'")));
    // The two kinds of null differ: a null value reference reads as "undefined", but a null C
    // string becomes the script's null.
    EXPECT_EQ("undefined", JSUtil::toStdString(ctx, nullptr));
    EXPECT_TRUE(JSValueIsNull(ctx, JSUtil::makeString(ctx, static_cast<const char*>(nullptr)).value));

    setGlobal("list", JSUtil::makeStringArray(ctx, {"x", "", "z"}).value);
    EXPECT_EQ("x,,z", evalString("list.join()"));

    auto* a = new Probe(1);
    // The array comes out flat, object and number in turn, so two pairs give four items. A null
    // object becomes null and keeps its place.
    ScriptObject* objects[2] = {a, nullptr};
    std::int32_t numbers[2] = {7, -1};
    a->addRef(); // consumed by the call
    setGlobal("pairs", JSUtil::makeObjectNumberArray(ctx, 2, objects, numbers).value);
    EXPECT_EQ("1,7,null,-1",
              evalString("pairs.map(function(x) { return x && x.get ? x.get() : String(x); }).join()"));
    // Traced: `new` gives 1, addRef makes 2, the call uses up one, then the script wrapper and its
    // pin add one each, which makes 3.
    EXPECT_EQ(3, a->refCount()); // creator, wrapper, pin
    a->decRef();

    std::vector<std::pair<std::string, NativeValue>> entries;
    // Entries come in the order the properties were written, b before a, and are not sorted.
    JSUtil::readObjectEntries(ctx, eval("({b: 1, a: 'two', c: null})"), entries);
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("b", entries[0].first);
    EXPECT_EQ(1, entries[0].second.toNumber());
    EXPECT_EQ("a", entries[1].first);
    EXPECT_EQ("two", entries[1].second.toString());
    EXPECT_EQ("null", entries[2].second.toString());
    JSUtil::readObjectEntries(ctx, eval("5"), entries); // not an object: unchanged
    EXPECT_EQ(3u, entries.size());
    // The vector does not release what the values hold, so each is destroyed by hand.
    for (auto& entry : entries)
        entry.second.destroy();
}

TEST_F(BindingTest, ArrayItemsSurviveCollectionsWhileTheNextAreMade) {
    // Each item is a new string the collector could take; between items the
    // collector runs in full and the memory of whatever it freed is reused.
    // Items kept in a native list until the array was made were freed here.
    auto text = [](size_t i) { return "item " + std::to_string(i) + std::string(48, '.'); };
    ScriptValue list = JSUtil::makeArrayOf(ctx, 64, [&](size_t i) {
        // Collects at items 7, 15 and so on up to 63, eight times in all, each time with earlier
        // items already made and the array not yet returned.
        if (i % 8 == 7) {
            JSSynchronousGarbageCollectForDebugging(ctx);
            for (int k = 0; k < 2000; ++k)
                JSUtil::makeString(ctx, text(1000 + k));
        }
        return JSUtil::makeString(ctx, text(i)).value;
    });
    ASSERT_TRUE(list.value);
    setGlobal("list", list.value);
    EXPECT_EQ(64, evalNumber("list.length"));
    for (size_t i = 0; i < 64; ++i)
        EXPECT_EQ(text(i), evalString(("list[" + std::to_string(i) + "]").c_str())) << i;
}

TEST_F(BindingTest, PropertyFailuresAreLoggedAndGiveEmptyResults) {
    // defineProperty returns the object itself, so `object` has one property that throws on
    // reading and on writing.
    JSValueRef object =
        eval("Object.defineProperty({}, 'bad', {get: function() { throw new Error('getter'); }, "
             "set: function() { throw new Error('setter'); }})");
    // Only the lines written from here on are checked below.
    logs.clear();
    ScriptValue value(ctx, object);
    EXPECT_TRUE(value.getProperty("bad").isEmpty());
    EXPECT_FALSE(value.setProperty("bad", JSValueMakeNumber(ctx, 1)));
    // A number is no object, so asking it for a property also gives the empty value.
    EXPECT_TRUE(ScriptValue(ctx, JSValueMakeNumber(ctx, 1)).getProperty("x").isEmpty());
    // The lines are joined, so the checks below do not depend on which line holds which message.
    std::string out;
    for (const auto& line : logs) {
        EXPECT_EQ("WARNING", line.level) << line.text;
        out += line.text + "\n";
    }
    EXPECT_NE(std::string::npos, out.find("Failed to get property\nError: getter"));
    EXPECT_NE(std::string::npos, out.find("Failed to set property\nError: setter"));
    // A value whose JSON conversion throws gives the empty text.
    JSValueRef exception = nullptr;
    // The exception is handed out through the pointer, which starts as null so that the next check
    // shows it was set.
    EXPECT_EQ("", ScriptValue(ctx, eval("({toJSON() { throw 1; }})")).toJSON(&exception));
    EXPECT_NE(nullptr, exception);
}

} // namespace
