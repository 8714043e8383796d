// NativeValue marshalling both ways, ownership, and the typed-array views.
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "ScriptTestSupport.h"

using namespace nimbo;
using namespace nimbotest;

namespace {

using NativeValueTest = ScriptTest;

// Passes `value` to script as global `v` and evaluates the predicate.
bool checkInScript(ScriptTest& t, JSContextRef ctx, const NativeValue& value, const std::string& predicate,
                   std::function<JSValueRef(const std::string&)> eval) {
    // A null result has a meaning of its own: it passes only when the case's predicate is the
    // marker "<empty>", and no script runs for it. The check has to come before the property is
    // set, which needs a real value.
    JSValueRef js = NativeValue::toJSValue(ctx, value);
    if (!js)
        return predicate == "<empty>";
    // As a property of the global object the value can be named as plain v in the predicate, and
    // script can reach it, so the collector keeps it while the predicate runs. Each case
    // overwrites the v of the case before.
    ScriptValue(ctx, JSContextGetGlobalObject(ctx)).setProperty("v", js);
    (void)t;
    return JSValueToBoolean(ctx, eval(predicate));
}

// Each row pairs a native value with a script predicate about it, so the check is made by script's
// own operators, such as Object.is for the sign of zero and instanceof for the array class.
TEST_F(NativeValueTest, EveryKindConvertsToScript) {
    auto* probe = new Probe(11);
    // The numbers are picked so that a wrong width or sign shows. The byte of -1 in i8 would read
    // as 255 if taken as unsigned, 65535 would read as -1 if taken as signed, -70000 does not fit
    // 16 bits, 4000000000 is above the signed 32-bit limit, and 1e300 is beyond the range of a
    // float.
    float floats[3] = {1.5f, -2, 3};
    double doubles[2] = {0.25, 1e300};
    std::int8_t i8[2] = {-1, 2};
    std::uint8_t u8[2] = {255, 2};
    std::int16_t i16[2] = {-300, 2};
    std::uint16_t u16[2] = {65535, 2};
    std::int32_t i32[2] = {-70000, 2};
    std::uint32_t u32[2] = {4000000000u, 2};
    std::uint8_t raw[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // The null entry must keep its place in the script array: the predicate expects length 2 with
    // null at index 1.
    ScriptObject* objects[2] = {probe, nullptr};
    NativeValue flagged = NativeValue::fromRaw(JSValueMakeNumber(ctx, 1));
    // A raw value with a further flag bit set no longer counts as a plain raw value: its
    // conversion gives a null JSValueRef, not the number 1, which is what the "<empty>" marker
    // stands for.
    flagged.kindWord |= NV_OWNED;
    NativeValue unknown;
    unknown.kindWord = 7;

    // The rows hold the values themselves, and the second loop destroys each row once. Copying
    // flagged and unknown into the table takes nothing that would need a destroy of the locals as
    // well.
    struct Case {
        const char* name;
        NativeValue value;
        std::string predicate;
    } cases[] = {
        {"undefined", NativeValue::undefined(), "v === undefined"},
        {"integer", NativeValue::fromNumber(3.0), "v === 3 && Number.isInteger(v)"},
        {"minus zero", NativeValue::fromNumber(-0.0), "Object.is(v, -0)"},
        {"fraction", NativeValue::fromNumber(2.5), "v === 2.5"},
        {"large", NativeValue::fromNumber(2147483648.0), "v === 2147483648"},
        {"true", NativeValue::fromBool(true), "v === true"},
        {"false", NativeValue::fromBool(false), "v === false"},
        {"string", NativeValue::fromCString("h\xc3\xa9llo"), "v === 'h\\u00e9llo'"},
        {"counted string", NativeValue::fromBytes("abcdef", 3), "v === 'abc'"},
        {"string with NUL", NativeValue::fromBytes("a\0b", 3), "v.length === 3 && v.charCodeAt(1) === 0"},
        {"null C string", NativeValue::fromCString(nullptr), "v === null"},
        {"null object", NativeValue::fromObject(nullptr), "v === null"},
        {"object", NativeValue::fromObject(probe), "v instanceof nimbo_native.Probe && v.get() === 11"},
        {"interned name", NativeValue::fromNameId(ScriptNames::WIDTH), "v === 'width'"},
        {"bad interned name", NativeValue::fromNameId(99), "v === undefined"},
        {"raw", NativeValue::fromRaw(JSValueMakeNumber(ctx, 8)), "v === 8"},
        {"raw with flag", flagged, "<empty>"},
        {"object array", NativeValue::fromObjectArray(objects, 2),
         "Array.isArray(v) && v.length === 2 && v[0].get() === 11 && v[1] === null"},
        {"Int8Array", NativeValue::fromBuffer(NV_INT8, i8, sizeof i8),
         "v instanceof Int8Array && v.join() === '-1,2'"},
        {"Uint8Array", NativeValue::fromBuffer(NV_UINT8, u8, sizeof u8),
         "v instanceof Uint8Array && v.join() === '255,2'"},
        {"Int16Array", NativeValue::fromBuffer(NV_INT16, i16, sizeof i16),
         "v instanceof Int16Array && v.join() === '-300,2'"},
        {"Uint16Array", NativeValue::fromBuffer(NV_UINT16, u16, sizeof u16),
         "v instanceof Uint16Array && v.join() === '65535,2'"},
        {"Int32Array", NativeValue::fromBuffer(NV_INT32, i32, sizeof i32),
         "v instanceof Int32Array && v.join() === '-70000,2'"},
        {"Uint32Array", NativeValue::fromBuffer(NV_UINT32, u32, sizeof u32),
         "v instanceof Uint32Array && v.join() === '4000000000,2'"},
        {"Float32Array", NativeValue::fromBuffer(NV_FLOAT32, floats, sizeof floats),
         "v instanceof Float32Array && v.join() === '1.5,-2,3'"},
        {"Float64Array", NativeValue::fromBuffer(NV_FLOAT64, doubles, sizeof doubles),
         "v instanceof Float64Array && v.join() === '0.25,1e+300'"},
        {"ArrayBuffer", NativeValue::fromBuffer(NV_ARRAYBUFFER, raw, sizeof raw),
         "v instanceof ArrayBuffer && v.byteLength === 8 && new Uint8Array(v)[7] === 8"},
        {"empty typed", NativeValue::fromBuffer(NV_FLOAT32, nullptr, 0),
         "v instanceof Float32Array && v.length === 0"},
        {"borrowed", NativeValue::borrowBuffer(NV_FLOAT32, floats, 3),
         "v instanceof Float32Array && v[0] === 1.5"},
        {"unknown kind", unknown, "v === undefined"},
    };
    // No value is destroyed in this loop, so the count checked after it covers both references
    // held by the table as well as what the conversions added.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(checkInScript(*this, ctx, c.value, c.predicate,
                                  [this](const std::string& s) { return eval(s); }));
    }
    // The probe goes to script twice, alone and as an array entry, but wrapper and pin are counted
    // once: the second conversion reuses the wrapper made by the first.
    EXPECT_EQ(5, probe->refCount()); // creator, two values, wrapper, pin
    for (Case& c : cases)
        c.value.destroy();
    // The values' references are gone: creator, wrapper and pin remain.
    EXPECT_EQ(3, probe->refCount());
    // Gives up the reference that came with new Probe. The test owns nothing of the probe after
    // this and must not touch it again.
    probe->decRef();
}

struct FromScriptCase {
    const char* expression;
    std::uint32_t kindWord;
    std::uint32_t count;
};

// Goes through the script types when the caller asks for no particular kind. Types without a kind
// of their own fall back: a symbol becomes undefined, a BigInt64Array is held as an object, and
// null is an object value. Uint8ClampedArray shares the kind of Uint8Array.
TEST_F(NativeValueTest, EveryScriptTypeConvertsToNative) {
    const FromScriptCase cases[] = {
        {"undefined", NV_UNDEFINED, 0},
        {"Symbol('s')", NV_UNDEFINED, 0},
        {"null", NV_OBJECT, 0},
        {"true", NV_BOOLEAN, 0},
        {"NaN", NV_NUMBER, 0},
        {"-1.5", NV_NUMBER, 0},
        {"'h\\u00e9llo'", NV_STRING, 6},
        {"new Int8Array(2)", NV_INT8 | NV_BORROWED, 2},
        {"new Uint8Array(3)", NV_UINT8 | NV_BORROWED, 3},
        {"new Uint8ClampedArray(5)", NV_UINT8 | NV_BORROWED, 5},
        {"new Int16Array(4)", NV_INT16 | NV_BORROWED, 4},
        {"new Uint16Array(4)", NV_UINT16 | NV_BORROWED, 4},
        {"new Int32Array(1)", NV_INT32 | NV_BORROWED, 1},
        {"new Uint32Array(1)", NV_UINT32 | NV_BORROWED, 1},
        {"new Float32Array([1, 2, 3])", NV_FLOAT32 | NV_BORROWED, 3},
        {"new Float64Array(2)", NV_FLOAT64 | NV_BORROWED, 2},
        {"new ArrayBuffer(16)", NV_ARRAYBUFFER | NV_BORROWED, 16},
        {"new BigInt64Array(2)", NV_OBJECT, 0},
        {"({a: 1})", NV_OBJECT, 0},
        {"(function() {})", NV_OBJECT, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        NativeValue v = NativeValue::fromJSValue(ctx, eval(std::string("(") + c.expression + ")"));
        // The whole word is compared, flags included, so a typed array that came back as a copy,
        // without NV_BORROWED, would fail here even with the right kind.
        EXPECT_EQ(c.kindWord, v.kindWord);
        EXPECT_EQ(c.count, v.count);
        v.destroy();
    }
    // A null JSValueRef is accepted and reads as undefined, so a caller may pass on an argument
    // that was not given.
    NativeValue missing = NativeValue::fromJSValue(ctx, nullptr);
    EXPECT_EQ(static_cast<std::uint32_t>(NV_UNDEFINED), missing.kindWord);

    // NaN keeps the number kind but its payload becomes 0, so native arithmetic on the result does
    // not spread a NaN that came from script.
    NativeValue nan = NativeValue::fromJSValue(ctx, eval("NaN"));
    EXPECT_EQ(0, nan.payload.number);
    // The text arrives as UTF-8 and ends with a zero byte, which the string comparison below
    // relies on. It is a value of its own and has to be destroyed.
    NativeValue text = NativeValue::fromJSValue(ctx, eval("'h\\u00e9llo'"));
    EXPECT_STREQ("h\xc3\xa9llo", text.stringBytes());
    text.destroy();

    // Script objects with no native object behind them come back in a holder, and the holder's
    // class depends on whether the object can be called: CoreFunction for a function, CoreValue
    // for a plain object.
    NativeValue function = NativeValue::fromJSValue(ctx, eval("(function() {})"));
    EXPECT_NE(nullptr, dynamic_cast<CoreFunction*>(function.object()));
    function.destroy();
    NativeValue object = NativeValue::fromJSValue(ctx, eval("({})"));
    EXPECT_NE(nullptr, dynamic_cast<CoreValue*>(object.object()));
    object.destroy();

    // A wrapper of a native object gives that native object back, not a holder around the wrapper.
    NativeValue wrapped = NativeValue::fromJSValue(ctx, eval("new nimbo_native.Probe(4)"));
    auto* probe = dynamic_cast<Probe*>(wrapped.object());
    ASSERT_NE(nullptr, probe);
    EXPECT_EQ(4, probe->value);
    // Script made this probe, so there is no creator's reference, and no pin is counted either,
    // unlike for the probes that the tests make with new.
    EXPECT_EQ(2, probe->refCount()); // wrapper + the value
    wrapped.destroy();
}

// A borrowed value is only a pointer into script memory. The script globals buf and f keep that
// memory alive for as long as the pointers are used here.
TEST_F(NativeValueTest, BorrowedViewsPointIntoScriptMemoryWithOffset) {
    // The view starts 8 bytes into the 32-byte buffer and spans three 4-byte floats, so it covers
    // bytes 8 to 19. The trailing f makes the array the result of the evaluation.
    JSValueRef array =
        eval("var buf = new ArrayBuffer(32); var f = new Float32Array(buf, 8, 3); f[0] = 7; f");
    NativeValue view = NativeValue::fromJSValue(ctx, array);
    NativeValue whole = NativeValue::fromJSValue(ctx, eval("buf"));
    EXPECT_EQ(static_cast<std::uint32_t>(NV_FLOAT32 | NV_BORROWED), view.kindWord);
    EXPECT_EQ(3u, view.count);
    // The pointer of the whole buffer is the base to measure from: the view's pointer must already
    // include the byte offset, or native code would read the start of the buffer.
    EXPECT_EQ(static_cast<char*>(whole.payload.pointer) + 8, view.payload.pointer);
    EXPECT_EQ(7.0f, static_cast<float*>(view.payload.pointer)[0]);
    // No copy: a native write is seen by script.
    static_cast<float*>(view.payload.pointer)[1] = 9.5f;
    EXPECT_EQ(9.5, evalNumber("f[1]"));
    view.destroy(); // frees nothing (ASan would object)
    whole.destroy();
    // The 7 was written by script before the views were taken, so reading it now shows that
    // destroying them left the script's buffer as it was.
    EXPECT_EQ(7, evalNumber("f[0]"));
}

// Here the caller names the kind it wants. For a known kind the result has that kind even when the
// script value does not fit, with a count of 0, a zero, or a null object, so the caller can rely
// on the kind without testing it. An unknown kind, 0x7f here, gives undefined.
TEST_F(NativeValueTest, AskedKindsConvertOrGiveEmptyResults) {
    auto* probe = new Probe(1);
    setGlobal("probe", ScriptObject::getJSObject(ctx, probe));
    // Kind is what is asked for and kindWord what must come back, flags included. An Int32Array
    // asked for as NV_FLOAT32 gives an empty result, not its bits read as floats. Asked for as a
    // number, '12' gives 12 and 'x' gives 0. An object with a length is no array, and a length of
    // 4e9 is refused, so both give a count of 0.
    struct Case {
        std::uint32_t kind;
        const char* expression; // nullptr: a missing value
        std::uint32_t kindWord;
        std::uint32_t count;
        std::string text; // toString of the result
    } cases[] = {
        {NV_FLOAT32, "new Int32Array(2)", NV_FLOAT32 | NV_BORROWED, 0, ""},
        {NV_UINT8, "new Uint8ClampedArray(5)", NV_UINT8 | NV_BORROWED, 5, ""},
        {NV_ARRAYBUFFER, "new ArrayBuffer(3)", NV_ARRAYBUFFER | NV_BORROWED, 3, ""},
        {NV_ARRAYBUFFER, "new Uint8Array(3)", NV_ARRAYBUFFER | NV_BORROWED, 0, ""},
        {NV_INT16, "5", NV_INT16 | NV_BORROWED, 0, ""},
        {NV_NUMBER, "'12'", NV_NUMBER, 0, "12.000000"},
        {NV_NUMBER, nullptr, NV_NUMBER, 0, "0.000000"},
        {NV_NUMBER, "'x'", NV_NUMBER, 0, "0.000000"},
        {NV_BOOLEAN, "'x'", NV_BOOLEAN, 0, "true"},
        {NV_BOOLEAN, nullptr, NV_BOOLEAN, 0, "false"},
        {NV_STRING, "({})", NV_STRING, 15, "[object Object]"},
        {NV_STRING, nullptr, NV_STRING, 9, "undefined"},
        {NV_OBJECT, "1", NV_OBJECT, 0, "null"},
        {NV_OBJECT, "probe", NV_OBJECT, 0, "[Object]"},
        {NV_UNDEFINED, "1", NV_UNDEFINED, 0, "undefined"},
        {0x7f, "1", NV_UNDEFINED, 0, "undefined"},
        {NV_OBJECT_ARRAY, "[probe, 1, {}]", NV_OBJECT_ARRAY | NV_OWNED, 3, ""},
        {NV_OBJECT_ARRAY, "({length: 3})", NV_OBJECT_ARRAY | NV_OWNED, 0, ""},
        {NV_OBJECT_ARRAY, "(function() { var a = []; a.length = 4e9; return a; })()",
         NV_OBJECT_ARRAY | NV_OWNED, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression ? c.expression : "(missing)");
        // A row without an expression hands the conversion a null JSValueRef, as for an argument
        // that was left out.
        NativeValue v = NativeValue::fromJSValueAs(c.kind, ctx, c.expression ? eval(c.expression) : nullptr);
        EXPECT_EQ(c.kindWord, v.kindWord);
        EXPECT_EQ(c.count, v.count);
        EXPECT_EQ(c.text, v.toString());
        // One row gives a count of 3: [probe, 1, {}]. The probe comes back as itself, the number
        // leaves a null entry so that later indices still match the script's, and the plain object
        // gets a CoreValue holder.
        if (c.kind == NV_OBJECT_ARRAY && v.count == 3) {
            auto** objects = static_cast<ScriptObject**>(v.payload.pointer);
            EXPECT_EQ(probe, objects[0]);
            EXPECT_EQ(nullptr, objects[1]);
            EXPECT_NE(nullptr, dynamic_cast<CoreValue*>(objects[2]));
        }
        // Destroying the value also lets go of the references its array holds. The probe's count
        // at the end of the test depends on this.
        v.destroy();
    }
    // NV_RAW passes the JSValueRef through as it is and takes no reference on the probe: raw is
    // not destroyed, and the count below is still 3.
    NativeValue raw = NativeValue::fromJSValueAs(NV_RAW, ctx, eval("probe"));
    EXPECT_EQ(static_cast<JSValueRef>(probe->jsObject()), raw.payload.raw);
    EXPECT_EQ(3, probe->refCount()); // creator, wrapper, pin: every value let go
    probe->decRef();
}

// These readers take no context, so they follow native rules that differ from script's. The string
// "2.5x" reads as 2.5, the number at its start, where script would give NaN, and as false, where
// script would give true. A buffer is true when it holds data, and reads as 0 and as empty text.
TEST_F(NativeValueTest, ReadingValues) {
    struct Case {
        NativeValue value;
        double number;
        bool boolean;
        const char* text;
    } cases[] = {
        {NativeValue::undefined(), 0, false, "undefined"},
        {NativeValue::fromNumber(0.5), 0.5, true, "0.500000"},
        {NativeValue::fromNumber(0), 0, false, "0.000000"},
        {NativeValue::fromBool(true), 0, true, "true"},
        {NativeValue::fromCString("2.5x"), 2.5, false, "2.5x"},
        {NativeValue::fromCString(nullptr), 0, false, "null"},
        {NativeValue::fromBuffer(NV_FLOAT32, "abcdefgh", 8), 0, true, ""},
        {NativeValue::fromBuffer(NV_FLOAT32, nullptr, 0), 0, false, ""},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.number, c.value.toNumber());
        EXPECT_EQ(c.boolean, c.value.toBool());
        EXPECT_EQ(c.text, c.value.toString());
        c.value.destroy();
    }
    // A buffer's count is its element count, so its byte length is the size given.
    NativeValue floats = NativeValue::fromBuffer(NV_FLOAT32, "abcdefghijkl", 12);
    EXPECT_EQ(3u, floats.count);
    EXPECT_EQ(12u, floats.byteLength());
    floats.destroy();
    NativeValue doubles =
        NativeValue::fromBuffer(NV_FLOAT64, "abcdefghijkl", 12); // a partial element is dropped
    // Twelve bytes hold one 8-byte double, and the 4 bytes left over do not count.
    EXPECT_EQ(1u, doubles.count);
    doubles.destroy();
    // Adopted blocks are taken over.
    char* block = static_cast<char*>(std::malloc(4));
    // Four bytes are "abc" with its closing zero. With true as the second argument the value keeps
    // this very block, as the pointer comparison shows, so the test must not free it itself.
    std::memcpy(block, "abc", 4);
    NativeValue adopted = NativeValue::fromCString(block, true);
    EXPECT_EQ(block, adopted.payload.pointer);
    adopted.destroy();
}

TEST_F(NativeValueTest, ObjectReferencesFollowTheValues) {
    auto* a = new Probe();
    auto* b = new Probe();
    // Without the second argument, fromObject adds a reference of its own and the creator keeps
    // the first one: 1 becomes 2.
    NativeValue one = NativeValue::fromObject(a);
    EXPECT_EQ(2, a->refCount());
    ScriptObject* pair[2] = {a, b};
    // The array value takes one reference for each entry, so a goes from 2 to 3 and b from 1 to 2.
    // Destroying the array and then the single value brings both back to 1.
    NativeValue array = NativeValue::fromObjectArray(pair, 2);
    EXPECT_EQ(3, a->refCount());
    EXPECT_EQ(2, b->refCount());
    array.destroy();
    one.destroy();
    EXPECT_EQ(1, a->refCount());
    EXPECT_EQ(1, b->refCount());
    // The counter is a static of Probe and runs on across tests, so only the difference is
    // compared.
    int before = Probe::deleted;
    // With true no reference is added, the count stays at 1, and destroy takes it to 0. The
    // pointer a is dead from here on, while b still has its creator's reference to drop.
    NativeValue::fromObject(a, true).destroy(); // adopts the creator's reference
    EXPECT_EQ(before + 1, Probe::deleted);
    b->decRef();
}

TEST_F(NativeValueTest, CopiedArraysOutliveTheNativeBufferAndBorrowedOnesTrackIt) {
    auto* bytes = static_cast<float*>(std::malloc(sizeof(float) * 2));
    bytes[0] = 1;
    bytes[1] = 2;
    // The last argument decides who owns the memory: false copies the 8 bytes, which are two
    // floats, and true makes an array over the native block itself. The write of 5 that follows
    // therefore shows in view but not in copy.
    setGlobal("copy", JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeFloat32Array, bytes, 8, false));
    setGlobal("view", JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeFloat32Array, bytes, 8, true));
    bytes[1] = 5;
    EXPECT_EQ(5, evalNumber("view[1]"));
    EXPECT_EQ(2, evalNumber("copy[1]"));
    // The borrowed array has to be unreachable and collected before the block is freed, otherwise
    // script would still hold an array over freed memory.
    eval("view = null;");
    collect();
    std::free(bytes);
    // The copy still sums to 1 + 2 = 3 after the block it was made from is gone.
    EXPECT_EQ(3, evalNumber("copy[0] + copy[1]"));
}

// The length is in bytes, not elements: three 16-bit elements give 6 and three doubles 24. Values
// that are no typed array or buffer, and the BigInt arrays, give type NONE.
TEST_F(NativeValueTest, TypedArrayViews) {
    struct Case {
        const char* expression;
        std::uint8_t type;
        std::uint64_t byteLength;
    } cases[] = {
        {"new Int8Array(3)", TypedArrayData::INT8, 3},
        {"new Uint8ClampedArray(3)", TypedArrayData::UINT8, 3},
        {"new Int16Array(3)", TypedArrayData::INT16, 6},
        {"new Uint16Array(3)", TypedArrayData::UINT16, 6},
        {"new Int32Array(3)", TypedArrayData::INT32, 12},
        {"new Uint32Array(3)", TypedArrayData::UINT32, 12},
        {"new Float32Array(3)", TypedArrayData::FLOAT32, 12},
        {"new Float64Array(3)", TypedArrayData::FLOAT64, 24},
        {"new ArrayBuffer(5)", TypedArrayData::BYTES, 5},
        {"[1, 2]", TypedArrayData::NONE, 0},
        {"null", TypedArrayData::NONE, 0},
        {"'text'", TypedArrayData::NONE, 0},
        {"new BigUint64Array(2)", TypedArrayData::NONE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        TypedArrayData view(ctx, eval(c.expression));
        EXPECT_EQ(c.type, view.type);
        EXPECT_EQ(c.byteLength, view.byteLength);
        // Not owned means that the view points into script memory and has nothing to free.
        EXPECT_EQ(0, view.owned);
        EXPECT_EQ(c.type == TypedArrayData::NONE, view.bytes == nullptr);
    }
    TypedArrayData missing(ctx, nullptr);
    EXPECT_EQ(nullptr, missing.bytes);
}

TEST_F(NativeValueTest, DetachedBuffersGiveEmptyViews) {
    // The call to transfer() moves the 64 bytes to a new buffer and leaves buf detached, with arr
    // still standing over it. A view taken now must not carry the old address or the old length.
    eval("var buf = new ArrayBuffer(64); var arr = new Float32Array(buf); var moved = buf.transfer();");
    TypedArrayData view(ctx, eval("arr"));
    EXPECT_EQ(nullptr, view.bytes);
    EXPECT_EQ(0u, view.byteLength);
    // Both conversions are tried on the detached memory: the one that finds the kind itself, on
    // the typed array, and the one with an asked kind, on the buffer.
    NativeValue v = NativeValue::fromJSValue(ctx, eval("arr"));
    EXPECT_EQ(nullptr, v.payload.pointer);
    EXPECT_EQ(0u, v.count);
    v.destroy();
    NativeValue b = NativeValue::fromJSValueAs(NV_ARRAYBUFFER, ctx, eval("buf"));
    EXPECT_EQ(0u, b.count);
    b.destroy();
}

TEST_F(NativeValueTest, NumberArrayViewsConvertPlainArrays) {
    // Each element goes through number conversion, then is cut toward zero and held to the 32-bit
    // range: 1.9 gives 1, -2.9 gives -2, and 1e12 gives 2147483647, where script's own | 0 would
    // wrap around to -727379968. NaN and 'x' give 0, and '7' gives 7.
    Int32ArrayData ints(ctx, eval("[1.9, -2.9, NaN, 1e12, -1e12, 'x', '7']"));
    ASSERT_EQ(7u, ints.size());
    // A plain array has no block of integers to point at, so the converted numbers sit in memory
    // that the view owns.
    EXPECT_EQ(1, ints.owned);
    const std::int32_t expected[] = {1, -2, 0, 2147483647, -2147483647 - 1, 0, 7};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(expected[i], ints.data()[i]) << i;

    // With the element type already right, the view points straight at the script's memory and
    // owns nothing.
    Int32ArrayData native(ctx, eval("new Int32Array([4, 5])"));
    EXPECT_EQ(0, native.owned);
    EXPECT_EQ(5, native.data()[1]);
    // A typed array of another element type is a sequence of its numbers,
    // as a list argument takes it in browsers.
    Int32ArrayData otherType(ctx, eval("new Float32Array([1.5, -2.5])"));
    ASSERT_EQ(2u, otherType.size());
    EXPECT_EQ(1, otherType.owned);
    EXPECT_EQ(1, otherType.data()[0]);
    EXPECT_EQ(-2, otherType.data()[1]);

    // The float view keeps fractions, but NaN and text that is no number become 0 here as well.
    Float32ArrayData floats(ctx, eval("[0.5, NaN, 'q']"));
    ASSERT_EQ(3u, floats.size());
    EXPECT_EQ(0.5f, floats.data()[0]);
    EXPECT_EQ(0.0f, floats.data()[1]);
    EXPECT_EQ(0.0f, floats.data()[2]);

    // A huge length set by script is refused instead of allocated.
    Float32ArrayData huge(ctx, eval("var a = []; a.length = 4e9; a"));
    // The script array stores no elements, yet 4e9 floats would take 16 GB.
    EXPECT_EQ(nullptr, huge.bytes);
}

TEST_F(NativeValueTest, ByteArrayOverPlainArrayWritesBack) {
    JSValueRef array = eval("var out = [9, 9, 9, 9]; out");
    {
        // Over a plain array the view is an output buffer: it has the array's length but starts as
        // zeros, and the 9s are not read in.
        ByteArrayData bytes(ctx, array);
        ASSERT_EQ(4u, bytes.byteLength);
        auto* data = static_cast<std::uint8_t*>(bytes.bytes);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(0, data[i]);
        for (int i = 0; i < 4; ++i)
            data[i] = static_cast<std::uint8_t>(i + 1);
    }
    // The bytes reach the script array when the view is destroyed at the end of its block, so this
    // check has to stand after the closing brace.
    EXPECT_EQ("1,2,3,4", evalString("out.join()"));
    {
        // Over a Uint8Array there is no such step: the write lands directly in the script's
        // memory.
        ByteArrayData typed(ctx, eval("var u = new Uint8Array(2); u"));
        static_cast<std::uint8_t*>(typed.bytes)[1] = 42;
    }
    EXPECT_EQ(42, evalNumber("u[1]"));
    // An Int8Array is not accepted as bytes, although its elements have the same size.
    ByteArrayData wrong(ctx, eval("new Int8Array(2)"));
    EXPECT_EQ(nullptr, wrong.bytes);
}

TEST_F(NativeValueTest, ScriptArgsHoldManyValues) {
    NativeValue values[12];
    for (int i = 0; i < 12; ++i)
        values[i] = NativeValue::fromNumber(i);
    ScriptArgs args;
    // Converts the values into the list of JSValueRefs that a script call takes. Numbers hold no
    // memory, so the native values need no destroy.
    args.encode(ctx, 12, values);
    ASSERT_EQ(12u, args.size());
    // The function goes through arguments, so a value that was lost or repeated would change the
    // sum: 0 + 1 + ... + 11 = 66.
    JSValueRef sum =
        ScriptValue(ctx, eval("(function() { var s = 0; for (var a of arguments) s += a; return s; })"))
            .call(nullptr, nullptr, args.size(), args.data())
            .value;
    EXPECT_EQ(66, JSValueToNumber(ctx, sum, nullptr));
}

} // namespace
