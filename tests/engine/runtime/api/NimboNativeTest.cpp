/*
 * Calls the functions of nimbo_native from script and checks the answers and what reaches the host
 * side. A table of one-line scripts covers the plain answers, most of them with no service
 * installed; the later tests plug lambdas into the shared NimboNativeServices to see the converted
 * arguments. Those lambdas capture locals and the services object outlives each test, so a test
 * has to set every service it used back to nullptr before it ends.
 */
#include "ApiFixture.h"

#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/script/JSUtil.h"

using namespace nimbo;
using apitest::ApiFixture;

namespace {

TEST_F(ApiFixture, TableDefinesEveryFunctionInOrder) {
    // The count and the three sampled positions pin the table's order: an entry added or removed
    // in the middle shifts the later names and fails here.
    ASSERT_EQ(NimboNative::bindingCount(), 95u);
    EXPECT_EQ(eval("Object.keys(nimbo_native).filter(function (k) { return typeof nimbo_native[k] === "
                   "'function'; }).length >= 90"),
              "true");
    const ScriptFunctionEntry* table = NimboNative::bindingTable();
    EXPECT_STREQ(table[0].name, "getUserAgent");
    EXPECT_STREQ(table[51].name, "sendInfoToPlugin");
    EXPECT_STREQ(table[85].name, "getTextHeight");
    // Defined in table order on the object.
    EXPECT_EQ(eval("Object.keys(nimbo_native).indexOf('getUserAgent') < "
                   "Object.keys(nimbo_native).indexOf('getTextHeight')"),
              "true");
    // Goes through the whole table, where the check above only asks for at least 90 functions.
    for (std::size_t i = 0; i < NimboNative::bindingCount(); ++i)
        EXPECT_EQ(eval(std::string("typeof nimbo_native.") + table[i].name), "function") << table[i].name;
}

// The result is the text eval makes of the completion value, so a script's null is expected as
// "null" and the number 42 as "42".
struct Call {
    const char* name;
    const char* script;
    const char* result;
};

class Functions : public ApiFixture, public ::testing::WithParamInterface<Call> {};

TEST_P(Functions, AnswerAsSpecified) {
    // Serves the option_set case; option_unset asks for a name that stays unset.
    RuntimeOptions::set("present", "yes");
    EXPECT_EQ(eval(GetParam().script), GetParam().result) << GetParam().script;
}

// btoa works on one byte per character: U+00E9 is the byte E9, bits 111010 and 01 padded to
// 010000, which gives "6Q==". U+20AC does not fit in a byte, so the answer is an empty string. A
// refused load or request answers -1, and a script that throws in requireSource answers undefined
// without stopping the caller.
INSTANTIATE_TEST_SUITE_P(
    NimboNative, Functions,
    ::testing::Values(
        Call{"version", "nimbo_native.getVersion()", "1.1.2"},
        Call{"ua_suffix", "/Mobile Safari\\/537\\.36 NimboNative$/.test(nimbo_native.getUserAgent())",
             "true"},
        Call{"ua_kept", "nimbo_native.getUserAgent() === nimbo_native.getUserAgent()", "true"},
        Call{"ua_device",
             "nimbo_native.getUserAgent().indexOf('(iPhone; CPU iPhone OS 10_0 like Mac OS X)') > 0", "true"},
        Call{"capability", "nimbo_native.capability('Promise')", "true"},
        Call{"capability_case", "nimbo_native.capability('promise')", "false"},
        Call{"capability_missing", "nimbo_native.capability()", "false"},
        Call{"btoa_latin1", "nimbo_native.btoa_atob('\\u00e9', true)", "6Q=="},
        Call{"btoa_wide", "nimbo_native.btoa_atob('\\u20ac', true)", ""},
        Call{"atob_latin1", "nimbo_native.btoa_atob('6Q==', false) === '\\u00e9'", "true"},
        Call{"atob_empty", "nimbo_native.btoa_atob('!!', false)", ""},
        Call{"btoa_ascii", "nimbo_native.btoa_atob('hello', true)", "aGVsbG8="},
        Call{"option_unset", "nimbo_native.getOption('nothing')", "null"},
        Call{"option_set", "nimbo_native.getOption('present')", "yes"},
        Call{"option_missing_arg", "nimbo_native.getOption()", "null"},
        // Neither of the two accepted forms: refused with an error, not ignored.
        Call{"load_three_args", "nimbo_native.loadResource('a', 'get', '')", "-1"},
        Call{"load_no_callback", "nimbo_native.loadResource('a', 'get', '', null, false, null, 0)", "-1"},
        Call{"http_no_network", "nimbo_native.httpRequest('a', 'get', '', null, false, {}, 0)", "-1"},
        Call{"storage_absent", "nimbo_native.localStorageGetItem('k')", "null"},
        Call{"session_absent", "nimbo_native.sessionStorageGetItem('k')", "null"},
        Call{"key_list", "nimbo_native.localStorageGetItemKeyList()", "[]"},
        Call{"timer_no_function", "nimbo_native.addTimer(5, 10, false)", "0"},
        Call{"network_type", "nimbo_native.getNetworkType()", ""},
        Call{"text_metric_no_list", "nimbo_native.nrGetTextWidth(3)", "-1"},
        Call{"point_no_list", "nimbo_native.nrLocalToGlobal(3, 1, 2)", "0,0"},
        Call{"context_not_canvas", "nimbo_native.getContext({}, 0, 0)", "null"},
        Call{"font_unmapped", "nimbo_native.gameLoadFont('x.ttf')", "{\"name\":\"\",\"path\":\"\"}"},
        Call{"archive_missing", "nimbo_native.loadArchive('/nope.zip')", "false"},
        Call{"perf_number", "typeof nimbo_native.performanceNow()", "number"},
        Call{"require_source", "nimbo_native.requireSource('6 * 7', 'inline.js')", "42"},
        Call{"require_source_throw", "nimbo_native.requireSource('throw 1', 'bad.js')", "undefined"},
        Call{"wrong_types",
             "nimbo_native.setFrameRate({}); nimbo_native.log('x', 5); nimbo_native.vibrate(); 1", "1"}),
    [](const auto& info) { return info.param.name; });

TEST_F(ApiFixture, LogLevels) {
    eval("nimbo_native.log(3, 'bad'); nimbo_native.log(0, 'dbg'); nimbo_native.log(4, 'no'); "
         "nimbo_native.log(-1, 'no');");
    EXPECT_TRUE(log.contains("JS:ERROR:bad"));
    EXPECT_TRUE(log.contains("JS:DEBUG:dbg"));
    for (auto& l : log.lines())
        EXPECT_NE(l.substr(l.find(':') + 1), "no") << l;
}

TEST_F(ApiFixture, ReloadKeepsEntryWithoutArgument) {
    RuntimeOptions::set("Entry", "http://h/index.html");
    // Only raises a flag on the context, which goes on running, so the following calls can use the
    // same script engine.
    eval("nimbo_native.reload()");
    EXPECT_TRUE(context->reloadRequested);
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://h/index.html");
    // An explicit undefined counts as no argument; it must not be stored as the text "undefined".
    eval("nimbo_native.reload(undefined)");
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://h/index.html");
    eval("nimbo_native.reload('http://h/b.html')");
    EXPECT_EQ(RuntimeOptions::get("Entry", ""), "http://h/b.html");
}

TEST_F(ApiFixture, FrameRateAsksThePlayer) {
    std::vector<double> asked;
    auto& services = NimboNativeServices::instance();
    services.setAnimationInterval = [&](double s) { asked.push_back(s); };
    // Rates of zero and below never reach the service, so only the call with 30 is recorded.
    eval("nimbo_native.setFrameRate(0); nimbo_native.setFrameRate(-5); nimbo_native.setFrameRate(30);");
    // Cleared before the assertion, which would leave the function early on failure and keep a
    // lambda with a dangling reference installed.
    services.setAnimationInterval = nullptr;
    ASSERT_EQ(asked.size(), 1u);
    // The interval is computed in float and then widened. Comparing with 1.0 / 30 in double would
    // fail, as the two differ by more than the few units in the last place that the check allows.
    EXPECT_DOUBLE_EQ(asked[0], static_cast<double>(1.0f / 30.0f));
}

TEST_F(ApiFixture, ServicesReceiveConvertedArguments) {
    auto& services = NimboNativeServices::instance();
    ScriptRequest seen;
    int calls = 0;
    services.request = [&](const ScriptRequest& r) {
        seen = r;
        ++calls;
        return 12.0;
    };
    // The long form with seven arguments. The Float32Array of 4 elements arrives as a body of 4 *
    // 4 = 16 bytes, and the service's 12.0 comes back to the script as the number 12.
    EXPECT_EQ(
        eval("nimbo_native.httpRequest('u', 'POST', '{\"a\":\"b\"}', new Float32Array(4), true, {}, 500)"),
        "12");
    EXPECT_EQ(seen.kind, ScriptRequest::Http);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.body.size(), 16u);
    EXPECT_TRUE(seen.binary);
    EXPECT_EQ(seen.timeoutMs, 500u);
    // The short form takes just a url and an object; the method defaults to "get" and the script
    // gets undefined instead of the service's number.
    EXPECT_EQ(eval("nimbo_native.loadResource('u2', {})"), "undefined");
    EXPECT_EQ(seen.url, "u2");
    EXPECT_EQ(seen.method, "get");
    eval("nimbo_native.loadResourceSync('u3', 'get', '', 'ab\\u0000cd', false, {}, 0)");
    // A text body goes whole, NUL and all.
    EXPECT_EQ(seen.body, std::string("ab\0cd", 5));
    // A number is neither text nor a buffer, so it gives no body, but the request is still made.
    // It is the fourth call counted below, after one httpRequest, one loadResource and one other
    // loadResourceSync.
    eval("nimbo_native.loadResourceSync('u4', 'put', '', 42, false, {}, 0)");
    EXPECT_FALSE(seen.hasBody);
    EXPECT_EQ(calls, 4);
    services.request = nullptr;

    std::map<std::string, std::string> store;
    services.storageSet = [&](bool session, const std::string& k, const std::string& v) {
        // The prefix keeps the two storages apart, so the same key k holds "v" in one and "w" in
        // the other and the joined answer is "vw".
        store[(session ? "s:" : "l:") + k] = v;
    };
    // An empty optional becomes null in script, which keeps an absent key distinct from one that
    // holds an empty string.
    services.storageGet = [&](bool session, const std::string& k) -> std::optional<std::string> {
        auto it = store.find((session ? "s:" : "l:") + k);
        if (it == store.end())
            return std::nullopt;
        return it->second;
    };
    eval("nimbo_native.localStorageSetItem('k', 'v'); nimbo_native.sessionStorageSetItem('k', 'w');");
    EXPECT_EQ(eval("nimbo_native.localStorageGetItem('k') + nimbo_native.sessionStorageGetItem('k')"), "vw");
    EXPECT_EQ(eval("nimbo_native.localStorageGetItem('absent')"), "null");
    services.storageSet = nullptr;
    services.storageGet = nullptr;
}

TEST_F(ApiFixture, ReadResourceWithoutFilesAnswersNotFound) {
    eval("var got = 'none'; nimbo_native.readResource('a.txt', {onError: function (e) { got = 'error:' + e; "
         "}}, 0, false);");
    // No tick or drain comes in between, so onError must already have run, with an empty error
    // text.
    EXPECT_EQ(eval("got"), "error:");
}

TEST_F(ApiFixture, EngineEventsReachTheHost) {
    host("@enableConsole");
    host("@onJSError");
    eval("nimbo_native.enableConsole(true); nimbo_native.enableConsole(false);");
    eval("nimbo_native.onTick = function () { throw new Error('tick failed'); };");
    // The exception does not escape the tick; it is caught and reported to the host as @onJSError.
    tick();
    drain();
    ASSERT_GE(hostCalls.size(), 3u);
    EXPECT_EQ(hostCalls[0], "@enableConsole(true)");
    EXPECT_EQ(hostCalls[1], "@enableConsole(false)");
    // Compares the start only, since more text may follow the message.
    EXPECT_EQ(hostCalls[2].rfind("@onJSError(Error: tick failed", 0), 0u) << hostCalls[2];
}

TEST_F(ApiFixture, GameStartedIsSentOncePerProcess) {
    host("@nimboGameStarted");
    // The sent mark belongs to the process and not to a context, so it is cleared here in case an
    // earlier test has set it.
    resetGameStartedForTesting();
    // Two seconds of presented frames, a reload in between.
    FpsTime t{100, 0};
    // 130 steps of 16000 microseconds make 2.08 seconds. The carry keeps usec below one million:
    // step 63 reaches 1008000, which turns into one more second and 8000.
    for (int i = 0; i < 130; ++i) {
        t.usec += 16000;
        if (t.usec >= 1000000) {
            t.sec += 1;
            t.usec -= 1000000;
        }
        // Both counters get the same time before each report, so the report sees up-to-date counts
        // for the frame.
        context->presentCounter.update(t);
        context->updateCounter.update(t);
        reportGameStartedOnce(*context);
    }
    // The new context starts with fresh counters, and the call after it must still send nothing
    // more: 131 calls in all leave one message.
    stop();
    start();
    reportGameStartedOnce(*context);
    drain();
    EXPECT_EQ(hostCalls, (std::vector<std::string>{"@nimboGameStarted(-1)"}));
}

} // namespace
