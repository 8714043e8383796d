// The web-game shim's XMLHttpRequest over the engine's requests, on a running
// web game against a loopback server.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// `track(xhr, name)` records every event of a request in `events[name]`.
const char* kTracker = R"JS(
var events = {};
function track(x, name) {
  var list = events[name] = [];
  ['readystatechange', 'progress', 'load', 'error', 'timeout', 'abort', 'loadend'].forEach(function (type) {
    x.addEventListener(type, function (e) {
      list.push(type === 'readystatechange' ? 'rs' + x.readyState : type);
    });
  });
  return x;
}
function request(method, url, name, setup) {
  var x = track(new XMLHttpRequest(), name);
  x.open(method, url);
  if (setup) setup(x);
  return x;
}
function done(name) { var l = events[name]; return !!l && l.indexOf('loadend') >= 0; }
)JS";

// Shared ground for the request tests. Each test starts its requests with one eval, waits with
// runUntil for done(name), then reads the outcome back as strings. Variables declared in one eval
// stay page globals, so later evals can still reach the request objects.
class XhrTest : public WebPage {
protected:
    // The order matters: the tracker script needs a running page to be evaluated in. The
    // ASSERT_NO_FATAL_FAILURE wrappers are needed because a fatal failure inside a called function
    // returns only from that function; without them SetUp would go on to use a page that never
    // started.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kTracker);
    }
    // Gives the recorded events as one comma-separated string, such as "rs1,rs4,abort,loadend".
    // The name must already have been passed to track() or request(), since join is called on its
    // list, and it must hold no single quote because it is pasted into the script.
    std::string events(const std::string& name) { return eval("events['" + name + "'].join()"); }
};

TEST_F(XhrTest, GetAnswersWithTextHeadersAndEventsInOrder) {
    server.put("/a.txt", "alpha", 200, "text/plain");
    // The second request gives its method in lower case and sets one header twice. Both calls sit
    // between open and send, the only span in which XMLHttpRequest accepts request headers.
    eval("var a = request('GET', '" + server.url("/a.txt") +
         "', 'a'); a.send();"
         "var h = request('get', '" +
         server.url("/headers") +
         "', 'h'); h.setRequestHeader('X-A', 'one');"
         "h.setRequestHeader('X-A', 'two'); h.send()");
    // done() looks for loadend, which closes failed and aborted requests as well as good ones, so
    // a failing request ends the wait too and shows up in the checks below. It is an ASSERT
    // because those checks read finished responses.
    ASSERT_TRUE(runUntil("done('a') && done('h')"));
    // The leading rs1 is heard because request() attaches the listeners before it calls open. The
    // number after rs is readyState at the moment of the event: 1 opened, 2 headers received, 3
    // loading, 4 done.
    EXPECT_EQ(events("a"), "rs1,rs2,rs3,progress,rs4,load,loadend");
    EXPECT_EQ(eval("[a.status, a.readyState, a.responseText, a.response, a.responseURL].join()"),
              "200,4,alpha,alpha," + server.url("/a.txt"));
    // Repeated request headers are joined; response headers are found in any case.
    EXPECT_EQ(eval("h.responseText"), "one, two");
    // A header that is absent gives null, which join writes as nothing, hence the trailing slash
    // in the expected text.
    EXPECT_EQ(eval("[h.getResponseHeader('X-Answer'), h.getResponseHeader('x-answer'), "
                   "h.getResponseHeader('nope')].join('/')"),
              "42/42/");
    // Pins the form of the header block: no space after the colon, and a CRLF ending the line.
    EXPECT_NE(eval("h.getAllResponseHeaders()").find("X-Answer:42\r\n"), std::string::npos);
    // The state constants are read both from the constructor and from an instance, as pages use
    // either.
    EXPECT_EQ(
        eval("[XMLHttpRequest.UNSENT, XMLHttpRequest.DONE, a.OPENED, a.HEADERS_RECEIVED, a.LOADING].join()"),
        "0,4,1,2,3");
}

TEST_F(XhrTest, ResponseTypes) {
    // The length is given explicitly because the body holds a zero byte; built from the bare
    // literal, the string would end after its first byte.
    server.put("/b.bin", std::string("\x01\x00\xff", 3), 200, "application/octet-stream");
    server.put("/j.json", "{\"n\":[1,2]}", 200, "application/json");
    server.put("/bad.json", "{nope", 200, "application/json");
    // The setup function runs after open and before send, so the response type is in place before
    // any answer can arrive.
    eval("var b = request('GET', '" + server.url("/b.bin") +
         "', 'b', function (x) { x.responseType = 'arraybuffer'; }); b.send();"
         "var j = request('GET', '" +
         server.url("/j.json") +
         "', 'j', function (x) { x.responseType = 'json'; }); j.send();"
         "var bad = request('GET', '" +
         server.url("/bad.json") +
         "', 'bad', function (x) { x.responseType = 'json'; }); bad.send();"
         "var p = request('POST', '" +
         server.url("/echo") +
         "', 'p', function (x) { x.responseType = 'arraybuffer'; }); p.send('hi');"
         // A blob holds the bytes as they came, typed as the answer was,
         // from a GET (through the download cache) and from a POST alike.
         "var bl = request('GET', '" +
         server.url("/b.bin") +
         "', 'bl', function (x) { x.responseType = 'blob'; }); bl.send();"
         "var pb = request('POST', '" +
         server.url("/echo") + "', 'pb', function (x) { x.responseType = 'blob'; }); pb.send('hi')");
    ASSERT_TRUE(runUntil("done('b') && done('j') && done('bad') && done('p') && done('bl') && done('pb')"));
    // Blob.arrayBuffer() answers through a promise, so the results land in blobs some time after
    // this eval returns; that is why a second wait follows.
    eval("var blobs = {}; [['bl', bl], ['pb', pb]].forEach(function (e) { var r = e[1].response;"
         " r.arrayBuffer().then(function (a) { blobs[e[0]] = [r instanceof Blob, r.size === a.byteLength, "
         "r.type,"
         " e[0] === 'bl' ? Array.prototype.join.call(new Uint8Array(a), ' ')"
         " : JSON.parse(new TextDecoder().decode(a)).hex].join(); }); })");
    ASSERT_TRUE(runUntil("blobs.bl !== undefined && blobs.pb !== undefined"));
    // The bytes are joined with spaces to keep them apart from the commas that separate the four
    // fields.
    EXPECT_EQ(eval("blobs.bl"), "true,true,application/octet-stream,1 0 255");
    // The echo answer is JSON carrying the posted body in hex: 'h' is 68 and 'i' is 69.
    EXPECT_EQ(eval("blobs.pb"), "true,true,application/json,6869");
    EXPECT_EQ(eval("b.response instanceof ArrayBuffer ? Array.prototype.join.call(new "
                   "Uint8Array(b.response)) : 'no'"),
              "1,0,255");
    EXPECT_EQ(eval("j.response.n[1]"), "2");
    // A body that does not parse as JSON makes the response null, but the request still ends in
    // load, not error.
    EXPECT_EQ(eval("String(bad.response) + ',' + events.bad.join()"),
              "null,rs1,rs2,rs3,progress,rs4,load,loadend");
    EXPECT_EQ(eval("p.response instanceof ArrayBuffer ? JSON.parse(String.fromCharCode.apply(null, new "
                   "Uint8Array(p.response))).hex : 'no'"),
              "6869");
}

// A picture fetched as a blob is what pages make pictures of: an ImageBitmap
// straight from the Blob, and an <img> from its object URL.
TEST_F(XhrTest, BlobOfAPictureDecodes) {
    static const char kPng[] =
        "\x89PNG\r\n\x1a\n\x00\x00\x00\x0dIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00"
        "\x1f\x15\xc4\x89\x00\x00\x00\x0dIDAT\x78\xda\x63\x64\xf8\xcf\x50\x0f\x00\x03\x86\x01\x80\x5a"
        "\x34\x7d\x6b\x00\x00\x00\x00IEND\xae\x42\x60\x82";
    // kPng is an array, so sizeof counts its zero bytes where strlen would stop at the first; the
    // 1 taken off is the literal's terminating NUL.
    server.put("/one.png", std::string(kPng, sizeof(kPng) - 1), 200, "image/png");
    // Both decoders store a text on failure as well as on success, so a picture that does not
    // decode ends the wait and its error appears in the comparison instead of a timeout.
    eval("var shown = {}; var x = request('GET', '" + server.url("/one.png") +
         "', 'x', function (x) { x.responseType = 'blob'; });"
         "x.onload = function () {"
         "  createImageBitmap(x.response, { premultiplyAlpha: 'none', colorSpaceConversion: 'none' })"
         "    .then(function (b) { shown.bitmap = b.width + 'x' + b.height; },"
         "          function (e) { shown.bitmap = String(e); });"
         "  var img = new Image(); img.onload = function () { shown.img = img.naturalWidth + 'x' + "
         "img.naturalHeight; };"
         "  img.onerror = function () { shown.img = 'error'; }; img.src = URL.createObjectURL(x.response);"
         "}; x.send()");
    ASSERT_TRUE(runUntil("shown.bitmap !== undefined && shown.img !== undefined"));
    // The last figure is the blob's size, 70 bytes, the length of kPng without its terminator.
    EXPECT_EQ(eval("shown.bitmap + ' ' + shown.img + ' ' + x.response.size"), "1x1 1x1 70");
}

TEST_F(XhrTest, BodiesOfEveryMethodReachTheServer) {
    // Two PUTs to one address with different bodies are two requests.
    eval("var p1 = request('PUT', '" + server.url("/same") +
         "', 'p1'); p1.send('first');"
         "var p2 = request('PUT', '" +
         server.url("/same") +
         "', 'p2'); p2.send('second');"
         "var d = request('DELETE', '" +
         server.url("/del") +
         "', 'd'); d.send();"
         "var b = request('POST', '" +
         server.url("/blob") +
         "', 'b'); b.send(new Blob(['x\\u00e9'], { type: 'text/x-test' }));"
         "var u = request('POST', '" +
         server.url("/typed") + "', 'u'); u.send(new Uint16Array([1, 2]))");
    ASSERT_TRUE(runUntil("done('p1') && done('p2') && done('d') && done('b') && done('u')"));
    // Guards against sharing: were requests matched by method and address alone, the second body
    // would never be sent.
    EXPECT_EQ(server.count("PUT", "/same"), 2);
    // The hex proves that each answer belongs to its own body: 66 69 72 73 74 is "first", 73 65 63
    // 6f 6e 64 is "second".
    EXPECT_EQ(eval("JSON.parse(p1.responseText).hex + ',' + JSON.parse(p2.responseText).hex"),
              "6669727374,7365636f6e64");
    EXPECT_EQ(eval("JSON.parse(d.responseText).method"), "DELETE");
    // Text in a Blob is stored as UTF-8, so 'x' gives 78 and U+00E9 gives the two bytes c3 a9. The
    // content type is the Blob's own, with no header set by the page.
    EXPECT_EQ(eval("var r = JSON.parse(b.responseText); r.hex + ',' + r.type"), "78c3a9,text/x-test");
    // The length counts bytes, not elements: two 16-bit values make 4.
    EXPECT_EQ(eval("JSON.parse(u.responseText).length"), "4");
}

TEST_F(XhrTest, SameGetsShareOneDownload) {
    server.put("/shared.txt", "once");
    eval("var s1 = request('GET', '" + server.url("/shared.txt") +
         "', 's1'); s1.send();"
         "var s2 = request('GET', '" +
         server.url("/shared.txt") +
         "', 's2'); s2.send();"
         "var s3 = request('GET', '" +
         server.url("/shared.txt") +
         "', 's3', function (x) { x.setRequestHeader('X-A', '1'); });"
         "s3.send()");
    ASSERT_TRUE(runUntil("done('s1') && done('s2') && done('s3')"));
    EXPECT_EQ(eval("[s1.responseText, s2.responseText, s3.responseText].join()"), "once,once,once");
    // The second request of a shared download still gets the full run of events, not just the
    // final load.
    EXPECT_EQ(events("s2"), "rs1,rs2,rs3,progress,rs4,load,loadend");
    // Other headers make a request of its own (here answered by the cache).
    EXPECT_LE(server.count("GET", "/shared.txt"), 2);
    // Together with the line above this allows one or two downloads for three requests; s1 and s2
    // may not cost one each on top of s3.
    EXPECT_GE(server.count("GET", "/shared.txt"), 1);
}

TEST_F(XhrTest, AbortEndsTheRequestAndFiresItsEvents) {
    eval("var a = request('GET', '" + server.url("/slow") +
         "', 'a'); a.send();"
         "var b = request('GET', '" +
         server.url("/slow") +
         "', 'b'); b.send();"
         "var p = request('POST', '" +
         server.url("/slow-post") + "', 'p'); p.send('x');");
    // A couple of frames let the requests get under way, so that the abort meets a transfer in
    // flight.
    frames(2);
    eval("a.abort()");
    // No frame runs between the abort and this check, so the events must fire inside abort()
    // itself. States 2 and 3 are skipped.
    EXPECT_EQ(events("a"), "rs1,rs4,abort,loadend");
    // The handlers saw readyState 4, yet after abort() it is 0, and that last change fires no
    // event. The response is an empty string, hence the trailing comma.
    EXPECT_EQ(eval("[a.readyState, a.status, a.response].join()"), "0,0,");
    // The other request of the shared download goes on to its end.
    ASSERT_TRUE(runUntil("done('b') && done('p')"));
    EXPECT_EQ(eval("b.responseText"), "late");
    EXPECT_EQ(events("a"), "rs1,rs4,abort,loadend") << "nothing after the abort";
    // Aborting the last one of a transfer cancels it.
    eval("var c = request('GET', '" + server.url("/slow") + "?c', 'c'); c.send()");
    frames(2);
    eval("c.abort()");
    // Waiting on done('c') would prove nothing, as the abort has already logged loadend; a fixed
    // run of frames gives a stray late event time to show.
    frames(30);
    EXPECT_EQ(events("c"), "rs1,rs4,abort,loadend");
    // A request that was never sent fires nothing.
    EXPECT_EQ(eval("var n = request('GET', '" + server.url("/x") +
                   "', 'n'); n.abort(); events.n.join() + n.readyState"),
              "rs10");
    // Opening a request again drops the transfer in flight without events.
    server.put("/r.txt", "second");
    // The listeners are attached once by track(), so both uses of the object write to the same
    // list.
    eval("var r = request('GET', '" + server.url("/slow") +
         "?r', 'r'); r.send();"
         "r.open('GET', '" +
         server.url("/r.txt") + "'); r.send()");
    ASSERT_TRUE(runUntil("done('r')"));
    frames(30);
    // There is one rs1 for each open, and neither abort nor loadend between them. The 30 frames
    // before this check give the dropped transfer time to intrude.
    EXPECT_EQ(events("r"), "rs1,rs1,rs2,rs3,progress,rs4,load,loadend");
    EXPECT_EQ(eval("r.responseText"), "second");
}

TEST_F(XhrTest, TimeoutsErrorsAndStatus) {
    server.put("/missing", "gone", 404);
    // The query strings give requests for one path different addresses, so they do not share a
    // download, while the server still answers /missing?b as /missing.
    eval("var t = request('GET', '" + server.url("/never") +
         "?t', 't', function (x) { x.timeout = 100; }); t.send();"
         "var c = request('GET', '" +
         server.url("/cut") +
         "', 'c'); c.send();"
         "var m = request('GET', '" +
         server.url("/missing") +
         "', 'm'); m.send();"
         "var b = request('GET', '" +
         server.url("/missing") +
         "?b', 'b', function (x) { x.responseType = 'arraybuffer'; }); b.send();"
         "var f = request('GET', 'http://127.0.0.1:1/refused', 'f'); f.send()");
    ASSERT_TRUE(runUntil("done('t') && done('c') && done('m') && done('b') && done('f')"));
    // A timeout goes straight from opened to done, and fires timeout in place of error.
    EXPECT_EQ(events("t"), "rs1,rs4,timeout,loadend");
    // Only a request that got no HTTP answer fails.
    EXPECT_EQ(eval("events.c.indexOf('error') >= 0 && events.c.indexOf('load') < 0"), "true") << events("c");
    EXPECT_EQ(eval("events.f.indexOf('error') >= 0"), "true") << events("f");
    // An answer with any HTTP status is a load, with the status and the body.
    EXPECT_EQ(eval("[m.status, m.readyState, m.responseText].join()"), "404,4,gone");
    EXPECT_EQ(events("m"), "rs1,rs2,rs3,progress,rs4,load,loadend");
    // The error body reaches an arraybuffer response as well: "gone" is 4 bytes.
    EXPECT_EQ(eval("[b.status, b.response.byteLength].join()"), "404,4");
    // Passing false to open makes the request synchronous. A 404 does not make send() throw; the
    // status and body are read as usual.
    EXPECT_EQ(eval("var s = new XMLHttpRequest(); s.open('GET', '" + server.url("/missing") +
                   "?s', false); s.send(); [s.readyState, s.status, s.responseText].join()"),
              "4,404,gone");
}

TEST_F(XhrTest, SynchronousRequests) {
    server.put("/s.txt", "sync text");
    // With a synchronous request send() returns only when the answer is complete, so the result is
    // read in the same eval, with no runUntil between.
    EXPECT_EQ(eval("var s = new XMLHttpRequest(); s.open('GET', '" + server.url("/s.txt") +
                   "', false); s.send(); [s.readyState, s.status, s.responseText].join()"),
              "4,200,sync text");
    EXPECT_EQ(eval("var p = new XMLHttpRequest(); p.open('POST', '" + server.url("/sp") +
                   "', false); p.send('abc'); JSON.parse(p.responseText).length"),
              "3");
}

// Hosts written as browsers accept them reach the same server: full-width
// letters fold to ASCII, an IPv4 address may end in a dot.
TEST_F(XhrTest, HostsInEveryWrittenFormReachTheServer) {
    server.put("/where.txt", "here");
    const std::string port = std::to_string(server.port());
    eval("var w = request('GET', 'http://\\uFF4C\\uFF4F\\uFF43\\uFF41\\uFF4C\\uFF48\\uFF4F\\uFF53\\uFF54:" +
         port +
         "/where.txt', 'w'); w.send();"
         "var d = request('GET', 'http://127.0.0.1.:" +
         port + "/where.txt?dot', 'd'); d.send();");
    ASSERT_TRUE(runUntil("done('w') && done('d')"));
    EXPECT_EQ(eval("[w.status, w.responseText, events.w.join(), d.status, d.responseText].join(' ')"),
              "200 here rs1,rs2,rs3,progress,rs4,load,loadend 200 here");
}

// The download cache's file names do not grow with the address: a path
// segment longer than a file name may be is fetched, kept and answered
// again from the kept copy.
TEST_F(XhrTest, LongPathSegmentsAreFetchedAndKept) {
    // Both segments, 300 and 264 characters long, exceed the 255 bytes that common Linux file
    // systems allow for one name.
    const std::string path = "/" + std::string(300, 'a') + "/" + std::string(260, 'b') + ".txt";
    server.put(path, "long");
    eval("var l1 = request('GET', '" + server.url(path) + "', 'l1'); l1.send();");
    ASSERT_TRUE(runUntil("done('l1')"));
    // Sent only after l1 has finished, so it cannot join a download in flight and has to be
    // answered from the kept copy.
    eval("var l2 = request('GET', '" + server.url(path) + "', 'l2'); l2.send();");
    ASSERT_TRUE(runUntil("done('l2')"));
    EXPECT_EQ(eval("[l1.status, l1.responseText, events.l1.indexOf('load') >= 0, l2.status, l2.responseText]"
                   ".join()"),
              "200,long,true,200,long");
    // The count is what shows that the copy was kept: l2 would have the same status and text had
    // it gone to the server again.
    EXPECT_EQ(server.count("GET", path), 1);
}

} // namespace
} // namespace nimbotest
