// The script's resource requests of nimbo_native (loadResource,
// loadResourceSync, httpRequest, abortNetworkTask, readResource) on a running
// web game against a loopback server.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// A callback object that records every call in the global `heard`.
const char* kRecorder = R"JS(
var heard = [];
function recorder(tag) {
  var t = tag ? tag + ':' : '';
  function show(v) {
    if (v instanceof ArrayBuffer) return 'ab' + v.byteLength + '[' + Array.prototype.join.call(new Uint8Array(v)) + ']';
    return String(v);
  }
  return {
    onHeader: function (h, s) { heard.push(t + 'header ' + s); },
    onSuccess: function (a, b) { heard.push(t + 'success ' + show(a) + (arguments.length > 1 ? ' ' + show(b) : '')); },
    onError: function (e) { heard.push(t + 'error ' + e); },
    onTimeout: function (e) { heard.push(t + 'timeout'); },
    onAbort: function () { heard.push(t + 'abort'); }
  };
}
)JS";

// Each test starts with the recorder's globals already on a started page. `heard` only grows, so a
// test that makes several requests either clears it in script or gives each recorder its own tag,
// as in "a:success hello file".
class ScriptRequests : public WebPage {
protected:
    void SetUp() override {
        // A fatal failure inside a called function returns only from that function. The wrapper
        // makes SetUp return too, so the recorder is not evaluated when the page did not start.
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kRecorder);
    }
    // Runs until `heard` holds an entry that starts with `prefix`.
    bool waitFor(const std::string& prefix) {
        // The prefix is pasted into a single-quoted script literal, so it must hold no quote or
        // backslash. Entries already recorded count as well: waiting twice for the same prefix
        // returns on the old entry unless `heard` was cleared. A tagged entry such as "a:success"
        // does not match plain "success".
        return runUntil("heard.some(function (h) { return h.indexOf('" + prefix + "') === 0; })");
    }
    std::string heard() { return eval("heard.join('|')"); }
};

TEST_F(ScriptRequests, LoadResourceAnswersWithTheSavedFile) {
    server.put("/data.txt", "hello file");
    EXPECT_EQ(eval("String(nimbo_native.loadResource('" + server.url("/data.txt") + "', recorder()))"),
              "undefined");
    ASSERT_TRUE(waitFor("success"));
    std::string h = heard();
    // Position 0 pins the order, with the header first and then the success. It also pins the
    // second argument of onSuccess to a path starting with "/"; the rest of the path is left open.
    EXPECT_EQ(h.find("header 200|success " + server.url("/data.txt") + " /"), 0u) << h;
    // The saved file reads back through readResource, at once when not async.
    eval("heard = []; var path = heard_path = '';"
         "nimbo_native.loadResource('" +
         server.url("/data.txt") +
         "', 'get', '{}', '', false,"
         " { onSuccess: function (u, p) { heard_path = p; } }, 0)");
    ASSERT_TRUE(runUntil("heard_path !== ''"));
    // With the last argument false the callback runs before readResource returns, so the same eval
    // can already read `heard`. The third argument picks the form of the result: 0 gives text, 1
    // an ArrayBuffer.
    EXPECT_EQ(eval("nimbo_native.readResource(heard_path, recorder(), 0, false); heard.join('|')"),
              "success hello file");
    EXPECT_EQ(
        eval("heard = []; nimbo_native.readResource(heard_path, recorder(), 1, false); heard.join('|')"),
        "success ab10[104,101,108,108,111,32,102,105,108,101]");
    // Asynchronous reads answer in a later turn.
    EXPECT_EQ(eval("heard = []; nimbo_native.readResource(heard_path, recorder('a'), 0, true); heard.length"),
              "0");
    // The length of 0 above was read in the same turn as the call, so the entry can only have come
    // from a later one.
    ASSERT_TRUE(waitFor("a:success"));
    EXPECT_EQ(heard(), "a:success hello file");
    EXPECT_EQ(server.count("GET", "/data.txt"), 1) << "the second load came from the download cache";
}

TEST_F(ScriptRequests, ReadResourceOfAbsentOrForeignFilesFails) {
    // Absent: onError("") before readResource returns.
    EXPECT_EQ(eval("nimbo_native.readResource('" + server.url("/none.txt") +
                   "', recorder(), 0, false); heard.join('|')"),
              "error ");
    // A file outside the game's directories is not read by its path.
    EXPECT_EQ(
        eval("heard = []; nimbo_native.readResource('/etc/hostname', recorder(), 0, false); heard.join('|')"),
        "error ");
    // The length is read after the call in the same script, so this also fails if a null callback
    // makes readResource throw.
    EXPECT_EQ(eval("heard = []; nimbo_native.readResource('x', null, 0, false); heard.length"), "0");
}

TEST_F(ScriptRequests, HttpRequestAnswersInMemory) {
    // The explicit length keeps the byte after the NUL; built from the bare literal, the string
    // would end at "AB".
    server.put("/t.bin", std::string("AB\0C", 4));
    eval("nimbo_native.httpRequest('" + server.url("/t.bin") +
         "', 'GET', '{}', '', true, recorder('b'), 0);"
         "nimbo_native.httpRequest('" +
         server.url("/headers") + "', 'Get', '{\"X-A\":\"sent\"}', '', false, recorder('t'), 0)");
    // Both requests are under way together and may finish in either order, so the checks below
    // search for tagged entries instead of comparing the whole list.
    ASSERT_TRUE(waitFor("b:success"));
    ASSERT_TRUE(waitFor("t:success"));
    std::string h = heard();
    EXPECT_NE(h.find("b:success " + server.url("/t.bin") + " ab4[65,66,0,67]"), std::string::npos) << h;
    // The second argument is the answer itself, here the value sent as X-A, and not a path as with
    // loadResource.
    EXPECT_NE(h.find("t:success " + server.url("/headers") + " sent"), std::string::npos) << h;
    EXPECT_NE(h.find("t:header 200"), std::string::npos) << h;
}

TEST_F(ScriptRequests, RequestBodiesAreSentWhole) {
    // Script expressions of request bodies; what arrived is checked below.
    const char* bodies[] = {
        "'a\\u0000b'", "'\\u00e9'", "new Float32Array([1, 2, 3, 4])", "new Uint8Array([1, 0, 2]).buffer",
        "42",          "null",
    };
    int n = 0;
    for (const char* body : bodies) {
        // The body is pasted in unquoted, as an expression: "42" reaches httpRequest as a number
        // and "null" as null. The index in the path and in the tag ties each answer to its body.
        eval("nimbo_native.httpRequest('" + server.url("/echo" + std::to_string(n)) + "', 'POST', '{}', " +
             body + ", false, recorder('r" + std::to_string(n) + "'), 0)");
        ASSERT_TRUE(waitFor("r" + std::to_string(n) + ":success")) << body;
        ++n;
    }
    // Taken after the last success was heard, so all the echo requests have reached the server by
    // now.
    auto seen = server.seen();
    auto bodyOf = [&](int i) {
        for (const auto& s : seen)
            if (s.path == "/echo" + std::to_string(i))
                return s.body;
        // Differs from an empty body, so a request that never arrived cannot pass the checks for
        // 42 and null, which expect "".
        return std::string("<none>");
    };
    EXPECT_EQ(bodyOf(0), std::string("a\0b", 3)) << "a NUL does not cut the text";
    EXPECT_EQ(bodyOf(1), "\xc3\xa9");
    // Four floats of four bytes each: the typed array goes out as its raw bytes, not as text like
    // "1,2,3,4".
    EXPECT_EQ(bodyOf(2).size(), 16u);
    EXPECT_EQ(bodyOf(3), std::string("\1\0\2", 3));
    EXPECT_EQ(bodyOf(4), "");
    EXPECT_EQ(bodyOf(5), "");
    for (const auto& s : seen)
        if (s.path.rfind("/echo", 0) == 0)
            EXPECT_EQ(s.method, "POST");
}

TEST_F(ScriptRequests, LoadResourceWithAnUnknownArgumentCountIsRefused) {
    server.put("/three.txt", "3");
    // Three arguments match neither the short form (address, callbacks) nor the full one with
    // seven. The refusal shows twice, as the returned -1 and as an onError whose text carries the
    // code.
    EXPECT_EQ(eval("nimbo_native.loadResource('" + server.url("/three.txt") + "', 'get', recorder())"), "-1");
    ASSERT_TRUE(waitFor("error"));
    EXPECT_NE(heard().find("\"code\":-1"), std::string::npos) << heard();
    EXPECT_EQ(server.count("GET", "/three.txt"), 0);
    // The argument count is right this time, so the -1 comes from the null callback object alone.
    EXPECT_EQ(eval("nimbo_native.loadResource('" + server.url("/three.txt") +
                   "', 'get', '{}', '', false, null, 0)"),
              "-1")
        << "no callback object: nothing is sent";
}

TEST_F(ScriptRequests, TimeoutsAndAborts) {
    // A negative timeout takes the default instead of waiting forever or
    // failing at once; a short one times out.
    eval("nimbo_native.httpRequest('" + server.url("/slow") +
         "', 'GET', '{}', '', false, recorder('neg'), -1);"
         "nimbo_native.httpRequest('" +
         server.url("/never") + "', 'GET', '{}', '', false, recorder('short'), 100)");
    // Entries stay in `heard`, so these two waits hold whichever request ends first.
    ASSERT_TRUE(waitFor("short:timeout")) << heard();
    ASSERT_TRUE(waitFor("neg:success")) << heard();
    // Comparing the full filtered list also rules out a timeout or a second success for the
    // request with the negative timeout.
    EXPECT_EQ(eval("heard.filter(function (h) { return h.indexOf('neg:') === 0; }).join('|')"),
              "neg:header 200|neg:success " + server.url("/slow") + " late");

    eval("heard = []; var id = nimbo_native.httpRequest('" + server.url("/slow") +
         "', 'GET', '{}', '', false, recorder('ab'), 0); nimbo_native.abortNetworkTask(-1);"
         "nimbo_native.abortNetworkTask(id)");
    // The abort of -1, an id that names no request, comes first and must leave the running one
    // alone; the abort of the real id follows in the same script.
    ASSERT_TRUE(waitFor("ab:abort"));
    // Gives a stray success or error time to show up; compared right after the abort, the list
    // could not reveal one.
    frames(5);
    EXPECT_EQ(heard(), "ab:abort") << "an aborted request reports nothing else";
}

TEST_F(ScriptRequests, SyncLoadAndDroppedConnections) {
    server.put("/sync.txt", "now");
    // The callbacks have run by the time loadResourceSync returns, so no wait is needed. Position
    // 0 means the success is the first entry: no header is reported ahead of it, unlike in
    // loadResource.
    EXPECT_EQ(eval("nimbo_native.loadResourceSync('" + server.url("/sync.txt") +
                   "', 'get', '{}', '', false, recorder(), 0); heard.join('|')")
                  .find("success " + server.url("/sync.txt") + " /"),
              0u);
    // A server that drops the connection half-way: an error, and nothing
    // half-written is served from the cache afterwards.
    eval("heard = []; nimbo_native.loadResource('" + server.url("/cut") + "', recorder('cut'))");
    ASSERT_TRUE(waitFor("cut:error"));
    // "error " with nothing after the space is onError(""), the same answer as for a file that was
    // never loaded.
    EXPECT_EQ(eval("heard = []; nimbo_native.readResource('" + server.url("/cut") +
                   "', recorder(), 0, false); heard.join('|')"),
              "error ");
    // A callback object without onHeader still hears the result.
    eval("heard = []; nimbo_native.loadResource('" + server.url("/sync.txt") +
         "', { onSuccess: function () { heard.push('plain'); } })");
    ASSERT_TRUE(runUntil("heard.length > 0"));
    // Equality with a single "plain" also shows that onSuccess had run just once by then.
    EXPECT_EQ(heard(), "plain");
}

} // namespace
} // namespace nimbotest
