// The built-in script bundle: inflation checks, and the scripts evaluated in a
// real JavaScriptCore context.
#include <JavaScriptCore/JavaScript.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/script/EvalText.h"
#include "engine/scripts/BuiltinScripts.h"

using nimbo::BuiltinScript;
using nimbo::BuiltinScripts;

namespace {

TEST(BuiltinBundle, InflatesToTheRecordedSizeWithNulAfterEachScript) {
    BuiltinScripts scripts;
    ASSERT_TRUE(scripts.load());
    // An assertion that stops the test, since the loop below indexes three entries.
    ASSERT_EQ(BuiltinScripts::entryCount(), 3u);
    EXPECT_STREQ(BuiltinScripts::name(BuiltinScript::XmlParser), "nimbo://native/NXMLParser.js");
    EXPECT_STREQ(BuiltinScripts::name(BuiltinScript::MiniGame), "nimbo://native/WAGame.js");
    EXPECT_STREQ(BuiltinScripts::name(BuiltinScript::WebGame), "nimbo://native/WebGame.js");
    // The scripts lie back to back with one NUL after each, so an entry starts at the previous
    // offset plus length plus 1: a script of 10 bytes at 0 puts the next at 11. The final sum must
    // equal the inflated size, which leaves no room for stray bytes at the end.
    std::size_t expectedOffset = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(BuiltinScripts::entries()[i].offset, expectedOffset);
        expectedOffset += BuiltinScripts::entries()[i].length + 1;
    }
    EXPECT_EQ(expectedOffset, BuiltinScripts::inflatedSize());
    EXPECT_LT(BuiltinScripts::packedSize(), BuiltinScripts::inflatedSize());
    EXPECT_NE(scripts.source(BuiltinScript::XmlParser).find("DOMParser"), std::string::npos);
    EXPECT_NE(scripts.source(BuiltinScript::WebGame).find("onHtmlLoaded"), std::string::npos);
}

TEST(BuiltinBundle, DamagedBundleIsRefused) {
    // A copy, so that the checks below can damage the bytes without touching the built-in data.
    std::vector<unsigned char> packed(BuiltinScripts::packedData(),
                                      BuiltinScripts::packedData() + BuiltinScripts::packedSize());
    const auto* entries = BuiltinScripts::entries();
    const std::size_t size = BuiltinScripts::inflatedSize();
    std::string out;

    // The undamaged bundle has to pass first; each refusal below then comes down to the one thing
    // changed.
    EXPECT_TRUE(BuiltinScripts::inflate(packed.data(), packed.size(), size, entries, 3, out));
    // Truncated stream.
    EXPECT_FALSE(BuiltinScripts::inflate(packed.data(), packed.size() / 2, size, entries, 3, out));
    // The successful call above filled this string, so a failed call has to clear it and not leave
    // the old or a partial text behind.
    EXPECT_TRUE(out.empty());
    // A flipped byte fails zlib's checksum.
    std::vector<unsigned char> flipped = packed;
    // XOR with a non-zero value is sure to change the byte, whatever it was.
    flipped[flipped.size() / 2] ^= 0x55;
    EXPECT_FALSE(BuiltinScripts::inflate(flipped.data(), flipped.size(), size, entries, 3, out));
    // A size other than the recorded one.
    EXPECT_FALSE(BuiltinScripts::inflate(packed.data(), packed.size(), size + 1, entries, 3, out));
    EXPECT_FALSE(BuiltinScripts::inflate(packed.data(), packed.size(), size - 1, entries, 3, out));
    // Entries that do not match the NUL separators.
    nimbo::BuiltinScriptEntry shifted[3] = {entries[0], entries[1], entries[2]};
    // One byte shorter, the entry ends on the script's last character, where a NUL is expected.
    shifted[1].length -= 1;
    EXPECT_FALSE(BuiltinScripts::inflate(packed.data(), packed.size(), size, shifted, 3, out));
    // Not zlib at all.
    const unsigned char garbage[] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_FALSE(BuiltinScripts::inflate(garbage, sizeof garbage, size, entries, 3, out));
}

// One context group (one VM) for the process: the VM is never torn down,
// as in the engine.
JSContextGroupRef sharedGroup() {
    // Created on first use and deliberately not released; the contexts of all tests here share it.
    static JSContextGroupRef group = JSContextGroupCreate();
    return group;
}

// A bare JavaScriptCore context with the scripts evaluated in it.
struct Js : ::testing::Test {
    // gtest builds a new fixture object for each test, so each one starts with its own global
    // object, and globals set by one test do not reach another. TearDown releases the context but
    // leaves the group alive.
    JSGlobalContextRef ctx = JSGlobalContextCreateInGroup(sharedGroup(), nullptr);
    BuiltinScripts scripts;
    void SetUp() override { ASSERT_TRUE(scripts.load()); }
    void TearDown() override { JSGlobalContextRelease(ctx); }

    // Runs the source and returns its completion value as text. A thrown error comes back with the
    // prefix "EXCEPTION: ", so it shows up as a mismatch in the caller's comparison and needs no
    // separate check.
    std::string eval(std::string_view source, const char* url = "test.js") {
        const nimbotest::EvalText r = nimbotest::evalText(ctx, std::string(source), url);
        return r.threw ? "EXCEPTION: " + r.text : r.text;
    }
};

TEST_F(Js, XmlParserDefinesOnlyDOMParser) {
    // Names of the globals before the script runs. The same list is taken afterwards without
    // DOMParser, so a helper that leaks into the global object makes the two differ.
    std::string before = eval("Object.getOwnPropertyNames(this).sort().join(',')");
    ASSERT_EQ(eval(scripts.source(BuiltinScript::XmlParser), "nimbo://native/NXMLParser.js"), "undefined");
    std::string after = eval(
        "Object.getOwnPropertyNames(this).filter(function(n){return n !== 'DOMParser'}).sort().join(',')");
    EXPECT_EQ(before, after);
    EXPECT_EQ(eval("typeof DOMParser"), "function");
    // The attribute is the string '1', so + joins text: '1', then the count 2, then 'y' from the
    // second item give "12y".
    EXPECT_EQ(
        eval("var d = new DOMParser().parseFromString('<root a=\"1\"><item>x</item><item>y</item></root>', "
             "'text/xml'); d.documentElement.getAttribute('a') + d.getElementsByTagName('item').length + "
             "d.getElementsByTagName('item')[1].textContent"),
        "12y");
    // HTML input gets the XHTML namespace by default.
    EXPECT_EQ(eval("new DOMParser().parseFromString('<html><body><p>t</p></body></html>', "
                   "'text/html').documentElement.namespaceURI"),
              "http://www.w3.org/1999/xhtml");
    // No source positions are tracked.
    EXPECT_EQ(eval("new DOMParser().parseFromString('<a><b/></a>', "
                   "'text/xml').documentElement.firstChild.lineNumber"),
              "undefined");
}

// A stand-in nimbo_native with just what the shim calls at evaluation and in
// these tests; timers are collected for the test to run.
const char* kNativeStub = R"(
var timers = [];
var logs = [];
var nimbo_native = {
  jsengine: 'jsc', nativeConsole: true,
  addTimer: function (fn, delay, repeat) { timers.push(fn); return timers.length; },
  removeTimer: function () {},
  log: function (level, text) { logs.push(level + ':' + text); },
  getWindowInnerWidth: function () { return 320; },
  getWindowInnerHeight: function () { return 480; },
  getDevicePixelRatio: function () { return 2; },
  getUserAgent: function () { return 'Mozilla/5.0 (Nimbo)'; },
  getPlatform: function () { return 'iPhone'; },
  getOption: function () { return '0'; },
  performanceNow: function () { return 1; },
  btoa_atob: function (t, enc) { return (enc ? 'E:' : 'D:') + t; },
  reload: function (url) { logs.push('reload ' + url); }
};
function runTimers() { while (timers.length) { var t = timers; timers = []; t.forEach(function (f) { f(); }); } }
)";

// The stand-in's parseUrl is the engine's own: the shim's URL class and
// location read every address through it, and a script copy of the parser
// would test a different one.
JSValueRef stubParseUrl(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, const JSValueRef args[],
                        JSValueRef*) {
    // Reads argument i as UTF-8 text; an argument the script left out reads as an empty string.
    auto arg = [&](size_t i) {
        if (i >= count)
            return std::string();
        JSStringRef s = JSValueToStringCopy(ctx, args[i], nullptr);
        std::string out(JSStringGetMaximumUTF8CStringSize(s), '\0');
        // JSStringGetUTF8CString returns the bytes written including the final NUL, hence the - 1:
        // "abc" writes 4 bytes and leaves a string of 3.
        out.resize(JSStringGetUTF8CString(s, out.data(), out.size()) - 1);
        JSStringRelease(s);
        return out;
    };
    // An address that does not parse reaches the script as null, not as an exception.
    const auto json = nimbo::NimboNative::parseUrl(arg(0), arg(1));
    if (!json)
        return JSValueMakeNull(ctx);
    JSStringRef s = JSStringCreateWithUTF8CString(json->c_str());
    JSValueRef v = JSValueMakeString(ctx, s);
    // The value made above keeps its own hold on the characters, so this reference can be given up
    // before returning.
    JSStringRelease(s);
    return v;
}

// Loads the web shim on top of the native stub. The order is fixed: the stub creates nimbo_native,
// then parseUrl is attached to it, and only then is the shim evaluated, because it already calls
// into nimbo_native while it loads.
struct Shim : Js {
    void SetUp() override {
        Js::SetUp();
        ASSERT_EQ(eval(kNativeStub), "undefined");
        JSStringRef nativeName = JSStringCreateWithUTF8CString("nimbo_native");
        JSStringRef name = JSStringCreateWithUTF8CString("parseUrl");
        // The stub declares nimbo_native with var at the top level, which makes it a property of
        // the global object, so it can be fetched by name here.
        JSObjectRef native = JSValueToObject(
            ctx, JSObjectGetProperty(ctx, JSContextGetGlobalObject(ctx), nativeName, nullptr), nullptr);
        JSObjectSetProperty(ctx, native, name, JSObjectMakeFunctionWithCallback(ctx, name, stubParseUrl),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
        JSStringRelease(nativeName);
        ASSERT_EQ(eval(scripts.source(BuiltinScript::WebGame), "nimbo://native/WebGame.js"), "undefined");
    }
};

TEST_F(Shim, ColourParsing) {
    struct Case {
        const char* text;
        const char* expected;
    };
    // Expected values are RRGGBBAA in hex. Short forms double each digit, so #abc becomes aabbcc
    // with alpha ff. An alpha of 0.5 gives 127.5, rounded to 128 or 80 in hex, and 300 is clamped
    // to 255. Text that cannot be read, such as an hsl() without its percent sign or a # with five
    // digits, gives opaque white.
    const Case cases[] = {
        {"'rgba(255, 0, 0, 0.5)'", "ff000080"},
        {"'#abc'", "aabbccff"},
        {"'magenta'", "ff00ffff"},
        {"'#11223344'", "11223344"},
        {"'#abcd'", "aabbccdd"},
        {"'RGB(1,2,300)'", "0102ffff"},
        {"'hsl(120, 100%, 50%)'", "00ff00ff"},
        {"'hsl(0, 100, 50%)'", "ffffffff"},
        {"'nonsense'", "ffffffff"},
        {"'#12345'", "ffffffff"},
    };
    for (const Case& c : cases) {
        // toString(16) drops leading zeros, so 0102ffff would come out as 102ffff; padding in
        // front and keeping the last eight characters restores them.
        std::string got = eval(std::string("('00000000' + nimbo_native.parseColorString(") + c.text +
                               ").toString(16)).slice(-8)");
        EXPECT_EQ(got, c.expected) << c.text;
    }
    // A colour that cannot be read is reported in the log, since the returned white looks like a
    // valid result.
    EXPECT_NE(eval("logs.join('|')").find("parseColorString failed: (nonsense)"), std::string::npos);
}

TEST_F(Shim, EncodeArgs) {
    // Plain values stay inline in "a". An object goes to the table "o", and its place in "a" holds
    // a reference whose "v" is the index in that table; undefined has a marker of its own because
    // JSON cannot hold it.
    EXPECT_EQ(eval("JSON.stringify(nimbo_native.encodeArgs(1, 'a', undefined, {x: 1}))"),
              R"({"a":[1,"a",{"t":0},{"t":6,"v":0}],"o":[{"p":{"x":1}}]})");
    // The same object passed twice gives index 0 both times and is stored once, so identity
    // survives the encoding. The array and the error take indexes 1 and 2, while the function is
    // sent inline by name. The stack text varies, so it is replaced with S before comparing.
    EXPECT_EQ(
        eval(
            "var o = {}; JSON.stringify(nimbo_native.encodeArgs(o, o, [1,2], new Error('m'), function f(){}, "
            "null)).replace(/\"s\":\"[^\"]*\"/, '\"s\":\"S\"')"),
        R"({"a":[{"t":6,"v":0},{"t":6,"v":0},{"t":6,"v":1},{"t":6,"v":2},{"t":4,"v":"f"},null],)"
        R"("o":[{},{"t":10,"l":2,"p":{"0":1,"1":2}},{"t":20,"n":"Error","m":"m","s":"S"}]})");
    // Indexes 0 to 100 make 101 different objects, and the last of them is encoded as -1 in place
    // of a reference.
    EXPECT_EQ(eval("var many = []; for (var i = 0; i < 101; i++) many.push({}); "
                   "nimbo_native.encodeArgs.apply(null, many).a[100]"),
              "-1");
}

TEST_F(Shim, AnimationFramesQueuedDuringATickRunAtTheNext) {
    // Tick 5 runs the first callback, which queues another; that one must wait for tick 6, and the
    // cancelled one never runs. onTick tells whether it had callbacks to run: tick 6 returns true
    // although nothing is left afterwards, and tick 7 returns false.
    EXPECT_EQ(eval("var seen = []; requestAnimationFrame(function (t) { seen.push('a' + t); "
                   "requestAnimationFrame(function (t2) { seen.push('b' + t2); }); });"
                   "var dropped = requestAnimationFrame(function () { seen.push('x'); }); "
                   "cancelAnimationFrame(dropped);"
                   "[nimbo_native.onTick(5), seen.join(), nimbo_native.onTick(6), seen.join(), "
                   "nimbo_native.onTick(7)].join(' ')"),
              "true a5 true a5,b6 false");
}

// The engine's own Promise stays: reactions and async continuations are
// microtasks, all run before a zero-delay timer.
TEST_F(Shim, PromisesKeepTheEnginesMicrotaskOrder) {
    EXPECT_EQ(eval("/\\[native code\\]/.test(String(Promise))"), "true");
    // Only "sync" is there when this script ends, because reactions wait until the running script
    // has finished.
    EXPECT_EQ(eval("var order = []; setTimeout(function () { order.push('timer'); }, 0);"
                   "Promise.resolve(1).then(function (v) { order.push('then' + v); return Promise.all([2, "
                   "Promise.resolve(3)]); }).then(function (v) { order.push(v.join('+')); });"
                   "(async function () { await null; order.push('async'); })();"
                   "order.push('sync'); order.join()"),
              "sync");
    // The microtasks ran as the previous script ended, and the timer runs only now through
    // runTimers(). The first reaction was queued before the await, so then1 precedes async;
    // Promise.all needs further turns, which puts 2+3 after both.
    EXPECT_EQ(eval("runTimers(); order.join()"), "sync,then1,async,2+3,timer");
}

TEST_F(Shim, WindowAndEvents) {
    // appVersion is the stub's user agent without its leading "Mozilla/". The prefixes E: and D:
    // show that btoa and atob go through the native call with the right direction flag.
    EXPECT_EQ(eval("[window === this, innerWidth, innerHeight, devicePixelRatio, navigator.vendor, "
                   "navigator.appVersion, "
                   "btoa('x'), atob('y')].join()"),
              "true,320,480,2,Nimbo Technology Inc.,5.0 (Nimbo),E:x,D:y");
    // Handlers run in the order they were set, the onresize property included. The 100 in
    // "resize100" shows that innerWidth is already updated when the event is sent.
    EXPECT_EQ(eval("var got = []; window.onresize = function () { got.push('prop'); };"
                   "window.addEventListener('resize', function (e) { got.push(e.type + innerWidth); });"
                   "window.addEventListener('resize', { handleEvent: function () { got.push('obj'); } });"
                   "nimbo_native.onResize(100, 200); got.join()"),
              "prop,resize100,obj");
    EXPECT_EQ(eval("try { window.addEventListener('x', 5); 'no' } catch (e) { e.message }"), "Type error");
    // readyState changes to interactive before DOMContentLoaded and to complete before load; the
    // second readystatechange is the lone "complete" that would be listed, so the order and count
    // are read from the joined text.
    EXPECT_EQ(eval("var ev = []; document.addEventListener('readystatechange', function () { "
                   "ev.push(document.readyState); });"
                   "document.addEventListener('DOMContentLoaded', function () { ev.push('dcl'); });"
                   "window.addEventListener('load', function () { ev.push('load ' + document.readyState); });"
                   "nimbo_native.onHtmlLoaded(); ev.join()"),
              "interactive,dcl,load complete");
    EXPECT_EQ(eval("document.createEvent('customEVENT') instanceof CustomEvent"), "true");
    eval("nimbo_native.onError({message: 'boom'})");
    EXPECT_NE(eval("logs.join('|')").find("unhandled error event"), std::string::npos);
}

TEST_F(Shim, LocationParsesAndRebuildsTheUrl) {
    eval("nimbo_native.launch('https://game.test:8080/a/index.html?x=1#top')");
    EXPECT_EQ(eval("[location.protocol, location.host, location.hostname, location.port, location.pathname, "
                   "location.search, location.hash, location.origin, document.URL].join(' ')"),
              "https: game.test:8080 game.test 8080 /a/index.html ?x=1 #top https://game.test:8080 "
              "https://game.test:8080/a/index.html?x=1#top");
    // The missing slash is added, query and hash are kept, and the new address goes to the native
    // reload.
    eval("location.pathname = 'b.html'");
    EXPECT_NE(eval("logs.join('|')").find("reload https://game.test:8080/b.html?x=1#top"), std::string::npos);
    eval("location.protocol = 'ftp'");
    // The count is still 1, from the pathname change above, so setting this protocol asked for no
    // reload.
    EXPECT_EQ(eval("logs.filter(function (l) { return l.indexOf('reload') === 0; }).length"), "1");
}

} // namespace
