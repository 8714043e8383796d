// fetch, Headers, Request and Response over the engine's requests, and
// WebAssembly's asynchronous calls, on a running web game against a loopback
// server. The library finishes its asynchronous WebAssembly work through its
// own deferred work, which only settles when the engine's loop runs it.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// A module exporting add(a, b) (i32), as `wat2wasm` writes it.
const std::string
    kAddModule("\0asm\x01\0\0\0\x01\x07\x01\x60\x02\x7f\x7f\x01\x7f\x03\x02\x01\0\x07\x07\x01\x03"
               "add\0\0\x0a\x09\x01\x07\0\x20\0\x20\x01\x6a\x0b",
               41);

// `settle(name, promise, show)` records "name: value" or "name! error" in `out`.
const char* kSettle = R"JS(
var out = {};
function settle(name, promise, show) {
  out[name] = 'pending';
  promise.then(function (v) { out[name] = 'ok ' + (show ? show(v) : v); },
               function (e) { out[name] = 'rejected ' + (e && e.name) + ': ' + (e && e.message); });
}
function settled(names) { return names.every(function (n) { return out[n] && out[n] !== 'pending'; }); }
)JS";

// Gives each test a started page with the settle helpers loaded and the sample module on the
// server. Tests start promises through settle, let runUntil poll until they finish, and then read
// the recorded outcomes one by one with out.
class FetchAndWasm : public WebPage {
protected:
    // The order matters: the base sets up the server before files are put on it, and the helpers
    // can be evaluated only once a page is running. The wrappers are needed because a fatal
    // assertion inside a called function leaves just that function, not this one.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        server.put("/add.wasm", kAddModule, 200, "application/wasm");
        // The same bytes under another type, so that a streaming call refusing them can be
        // objecting only to the MIME type.
        server.put("/add.bin", kAddModule, 200, "application/octet-stream");
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kSettle);
    }
    // The name is pasted between single quotes in a script, so it must not contain a quote or a
    // backslash.
    std::string out(const std::string& name) { return eval("out['" + name + "']"); }
};

// Every asynchronous WebAssembly call of a probe page settles, each with what
// Chromium gives: results for good input, the error class for bad input.
TEST_F(FetchAndWasm, EveryAsynchronousWebAssemblyCallSettles) {
    // The calls start inside the first fetch's callback because they need the module's bytes, so
    // out is still empty when this eval returns. The expected 5 is the module's add applied to 2
    // and 3. The registry is kept on window because a registry that is itself collected need not
    // call back, while the 64 registered objects are unreachable as soon as the inner function
    // returns.
    eval("var bytes = new Uint8Array(0); var add = function (i) { return i.exports.add(2, 3); };"
         "fetch('/add.wasm').then(function (r) { return r.arrayBuffer(); }).then(function (b) {"
         "  bytes = new Uint8Array(b); var module = new WebAssembly.Module(bytes);"
         "  settle('instantiate(bytes)', WebAssembly.instantiate(bytes), function (r) { return "
         "add(r.instance) + ' ' + (r.module instanceof WebAssembly.Module); });"
         "  settle('instantiate(module)', WebAssembly.instantiate(module), add);"
         "  settle('compile', WebAssembly.compile(bytes.buffer), function (m) { return "
         "WebAssembly.Module.exports(m)[0].name; });"
         "  settle('compile(bad)', WebAssembly.compile(new Uint8Array([0, 97, 115, 109, 9, 0, 0, 0])));"
         "  settle('instantiate(bad)', WebAssembly.instantiate(new Uint8Array([1, 2, 3])));"
         "  settle('instantiate(missing import)', WebAssembly.instantiate(new Uint8Array(["
         "    0,97,115,109,1,0,0,0,1,4,1,96,0,0,2,7,1,1,109,1,102,0,0])));"
         "  settle('instantiateStreaming', WebAssembly.instantiateStreaming(fetch('/add.wasm')), function "
         "(r) { return add(r.instance); });"
         "  settle('compileStreaming', WebAssembly.compileStreaming(fetch('add.wasm')), function (m) { "
         "return m instanceof WebAssembly.Module; });"
         "  settle('instantiateStreaming(wrong type)', WebAssembly.instantiateStreaming(fetch('/add.bin')));"
         "  settle('compileStreaming(not a response)', WebAssembly.compileStreaming(bytes));"
         "  settle('finalization', new Promise(function (resolve) {"
         "    var registry = new FinalizationRegistry(resolve);"
         "    (function () { for (var i = 0; i < 64; i++) registry.register({}, 'held ' + i); })();"
         "    window.registry = registry; }));"
         "});");
    // Named one by one because settled is true for an empty list, and out has no keys until the
    // first fetch answers. Finalization is left out, as it also needs a garbage collection and is
    // awaited separately below.
    const char* names =
        "['instantiate(bytes)', 'instantiate(module)', 'compile', 'compile(bad)', 'instantiate(bad)',"
        " 'instantiate(missing import)', 'instantiateStreaming', 'compileStreaming',"
        " 'instantiateStreaming(wrong type)', 'compileStreaming(not a response)']";
    // Fatal, since the checks below would compare against pending entries; the printed object
    // shows which calls are stuck.
    ASSERT_TRUE(runUntil(std::string("settled(") + names + ")")) << eval("JSON.stringify(out)");
    EXPECT_EQ(out("instantiate(bytes)"), "ok 5 true");
    EXPECT_EQ(out("instantiate(module)"), "ok 5");
    EXPECT_EQ(out("compile"), "ok add");
    // A search limited to position 0 that returns 0 means the text starts with this prefix. The
    // error class is fixed this way while the wording after it stays free.
    EXPECT_EQ(out("compile(bad)").rfind("rejected CompileError", 0), 0u) << out("compile(bad)");
    EXPECT_EQ(out("instantiate(bad)").rfind("rejected CompileError", 0), 0u) << out("instantiate(bad)");
    EXPECT_EQ(out("instantiate(missing import)").rfind("rejected TypeError", 0), 0u)
        << out("instantiate(missing import)");
    EXPECT_EQ(out("instantiateStreaming"), "ok 5");
    EXPECT_EQ(out("compileStreaming"), "ok true");
    // Here the whole message is compared, so a change of wording fails the test.
    EXPECT_EQ(out("instantiateStreaming(wrong type)"),
              "rejected TypeError: Incorrect response MIME type. Expected 'application/wasm'.");
    EXPECT_EQ(out("compileStreaming(not a response)").rfind("rejected TypeError", 0), 0u);

    // Finalization callbacks come through the same deferred work, once the
    // collector has found the registered objects gone.
    EXPECT_TRUE(runUntil("(nimbo_native.gc(), out['finalization'] !== 'pending')")) << out("finalization");
    // Which of the 64 objects is reported first is not specified, so the number after held is left
    // open. Later callbacks change nothing, as a promise resolves once.
    EXPECT_EQ(out("finalization").rfind("ok held ", 0), 0u) << out("finalization");
}

TEST_F(FetchAndWasm, FetchAnswersLikeABrowser) {
    // The text is 11 bytes in UTF-8 but 9 characters, as each accented letter takes two bytes; the
    // clone check relies on that difference.
    server.put("/a.txt", "alpha \xc3\xa9t\xc3\xa9", 200, "text/plain; charset=utf-8");
    server.put("/j.json", "{\"n\":[1,2]}", 200, "application/json");
    // The explicit length keeps the zero byte and what follows it; built from the bare literal,
    // the string would end after the first byte.
    server.put("/bin", std::string("\x01\x00\xff", 3), 200, "application/octet-stream");
    server.put("/gone", "not here", 404, "text/plain");
    // The text and again entries share one response, and text is registered first, so it reads the
    // body and again finds it used. The clone has to be made before either body is read. Relative
    // addresses resolve against the page, while bytes passes a full one.
    eval("var a = fetch('/a.txt');"
         "settle('text', a.then(function (r) { return r.text().then(function (t) {"
         "  return [r.ok, r.status, r.statusText, r.headers.get('Content-Type'), r.url === location.origin + "
         "'/a.txt',"
         "    r.type, r.bodyUsed, t].join('|'); }); }));"
         "settle('again', a.then(function (r) { return r.text(); }));"
         "settle('json', fetch('/j.json').then(function (r) { return r.json(); }), JSON.stringify);"
         "settle('bytes', fetch('" +
         server.url("/bin") +
         "').then(function (r) { return r.arrayBuffer(); }),"
         "  function (b) { return Array.from(new Uint8Array(b)).join(); });"
         "settle('blob', fetch('/bin').then(function (r) { return r.blob(); }), function (b) {"
         "  return [b instanceof Blob, b.size, b.type].join(); });"
         "settle('clone', fetch('/a.txt').then(function (r) { var c = r.clone();"
         "  return Promise.all([r.arrayBuffer(), c.text()]); }), function (v) { return v[0].byteLength + ' ' "
         "+ v[1]; });"
         "settle('404', fetch('/gone').then(function (r) { return r.text().then(function (t) {"
         "  return [r.ok, r.status, r.statusText, t].join('|'); }); }));"
         "settle('post', fetch('/echo', { method: 'post', body: 'hi', headers: { 'X-Extra': 'y' } })"
         "  .then(function (r) { return r.json(); }), function (j) { return j.method + ' ' + j.hex + ' ' + "
         "j.type; });"
         "settle('post bytes', fetch(new Request('/echo', { method: 'PUT', body: new Uint8Array([1, 2]) }))"
         "  .then(function (r) { return r.json(); }), function (j) { return j.method + ' ' + j.hex; });"
         "settle('head', fetch('/a.txt', { method: 'HEAD' }).then(function (r) { return r.text(); }),"
         "  function (t) { return '[' + t + ']'; });"
         "settle('other scheme', fetch('ftp://127.0.0.1/x'));"
         "settle('no server', fetch('http://127.0.0.1:1/x'));"
         "settle('bad address', fetch('http://exa mple.com/'));"
         "settle('get with body', fetch('/a.txt', { method: 'GET', body: 'x' }));");
    // Taking the names from out works here because each settle call ran during the eval above, so
    // all the keys exist before the first poll.
    ASSERT_TRUE(runUntil("settled(Object.keys(out))")) << eval("JSON.stringify(out)");
    EXPECT_EQ(out("text"),
              "ok true|200|OK|text/plain; charset=utf-8|true|basic|true|alpha \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(out("again"),
              "rejected TypeError: Failed to execute 'text' on 'Response': body stream already read");
    EXPECT_EQ(out("json"), "ok {\"n\":[1,2]}");
    EXPECT_EQ(out("bytes"), "ok 1,0,255");
    EXPECT_EQ(out("blob"), "ok true,3,application/octet-stream");
    EXPECT_EQ(out("clone"), "ok 11 alpha \xc3\xa9t\xc3\xa9");
    EXPECT_EQ(out("404"), "ok false|404|Not Found|not here");
    // The method given as post arrives in capitals, the two letters of hi are 68 and 69 in hex,
    // and the content type is the one a string body gets by default.
    EXPECT_EQ(out("post"), "ok POST 6869 text/plain;charset=UTF-8");
    EXPECT_EQ(out("post bytes"), "ok PUT 0102");
    EXPECT_EQ(out("head"), "ok []");
    // An unsupported scheme and a refused connection give the page the same message, so it cannot
    // tell them apart.
    EXPECT_EQ(out("other scheme"), "rejected TypeError: Failed to fetch");
    EXPECT_EQ(out("no server"), "rejected TypeError: Failed to fetch");
    EXPECT_EQ(out("bad address").rfind("rejected TypeError", 0), 0u) << out("bad address");
    EXPECT_EQ(out("get with body").rfind("rejected TypeError", 0), 0u) << out("get with body");
    // The cached copy serves the second GET of a file as XMLHttpRequest's do.
    EXPECT_GE(server.count("GET", "/a.txt"), 1);
}

TEST_F(FetchAndWasm, HeadersRequestAndResponseObjects) {
    // Names match without regard to case, appended values are trimmed and joined with a comma and
    // a space, and iteration gives lower-case names in sorted order. The missing header is null,
    // which join turns into the empty field after true.
    EXPECT_EQ(eval("var h = new Headers({'Content-Type': 'a'}); h.append('X-B', '1'); h.append('x-b', ' 2 ');"
                   "[h.get('content-type'), h.get('X-B'), h.has('x-b'), h.get('nope'),"
                   " Array.from(h).map(function (p) { return p.join('='); }).join('&')].join('|')"),
              "a|1, 2|true||content-type=a&x-b=1, 2");
    // Continues with h from the previous eval, so the two must stay in this order. A line break
    // inside a value is refused, and one delete removes both values appended under x-b.
    EXPECT_EQ(eval("var e = []; try { new Headers({'bad name': 'x'}); } catch (x) { e.push(x.name); }"
                   "try { h.set('X', 'a\\nb'); } catch (x) { e.push(x.name); } h.delete('X-B');"
                   "e.concat([h.has('x-b'), new Headers([['a', 'b']]).get('A')]).join()"),
              "TypeError,TypeError,false,b");
    // The fetch standard capitalises a fixed set of methods that includes post but not patch, so
    // patch keeps the case it was written in.
    EXPECT_EQ(eval("var q = new Request('/p?x=1', { method: 'post', body: 'b' }); var c = q.clone();"
                   "[q.url === location.origin + '/p?x=1', q.method, q.headers.get('content-type'),"
                   " new Request(q).method, new Request('/g', { method: 'patch' }).method].join('|')"),
              "true|POST|text/plain;charset=UTF-8|POST|patch");
    // The ok flag covers 200 to 299, so 201 gives true and 500 false. A response built by script
    // has an empty url, which is the gap after z.
    EXPECT_EQ(
        eval(
            "var r = new Response('{\"a\":1}', { status: 201, statusText: 'Made', headers: { 'X-Y': 'z' } });"
            "[r.ok, r.status, r.statusText, r.headers.get('x-y'), r.url, new Response(null, { status: 500 "
            "}).ok,"
            " Response.error().type].join('|')"),
        "true|201|Made|z||false|error");
    // The constructor accepts 200 to 599, so 600 is the first value past the upper end.
    EXPECT_EQ(eval("var e = ''; try { new Response('', { status: 600 }); } catch (x) { e = x.name; } e"),
              "RangeError");
}

} // namespace
} // namespace nimbotest
