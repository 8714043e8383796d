// Browser interfaces today's libraries and compilers call before their first
// frame, on a running web game against a loopback server: data: URLs through
// fetch and XMLHttpRequest, TextDecoder and TextEncoder, AbortController,
// Image.decode, navigator.getGamepads and queueMicrotask. Every expected text
// is what headless Chromium answers to the same script.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace nimbotest {
namespace {

// `t(name, f)` records "ok value" or "threw Name: message" in `out`;
// `settle(name, promise, show)` records "ok value" or "rejected Name: message".
const char* kHelpers = R"JS(
var out = {};
function t(name, f) { try { out[name] = 'ok ' + f(); } catch (e) { out[name] = 'threw ' + e.name + ': ' + e.message; } }
function settle(name, promise, show) {
  out[name] = 'pending';
  promise.then(function (v) { out[name] = 'ok ' + (show ? show(v) : v); },
               function (e) { out[name] = 'rejected ' + (e && e.name) + ': ' + (e && e.message); });
}
function settled() { return Object.keys(out).every(function (n) { return out[n] !== 'pending'; }); }
function hex(b) { return Array.from(new Uint8Array(b)).map(function (x) { return (x < 16 ? '0' : '') + x.toString(16); }).join(''); }
function codes(s) { return Array.from(s).map(function (c) { return c.codePointAt(0).toString(16); }).join(' '); }
function u8(a) { return new Uint8Array(a); }
)JS";

// A 1 x 1 PNG.
const char* kPixel =
    "data:image/"
    "png;base64,"
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg==";

// A row holds together by its name: the script writes its answer to out[name], and check later
// compares that entry with the third member. The name used inside the script and the name member
// must therefore be the same string.
struct Case {
    // Spliced between single quotes by WebApis::out, so it must not hold a single quote or a
    // backslash. It also has to differ from the other names of its test, since a second row with
    // the same name would overwrite the first one's answer before either is compared.
    const char* name;
    // Runs in the page's global scope, where a var outlives its row: c2, img, bad, missing and
    // changed below stay defined for the scripts that follow. A new row needs a variable name of
    // its own or a function around it.
    const char* script;
    // The whole text to be found, prefix included: ok, threw or rejected from the helpers, load or
    // error from the xhr function. The comparison is exact and in UTF-8, so an é is written as the
    // two bytes c3 a9.
    const char* chromium;
};

// SetUp starts a new page on a new server for each test, so globals, entries of out and the
// server's log do not carry over from one test to the next.
class WebApis : public WebPage {
protected:
    // The page has to be loaded before kHelpers is evaluated, because the helpers are globals of
    // that page. Both fixture calls are wrapped because a fatal failure inside a called function
    // returns from that function alone; without the wrapper SetUp would go on to evaluate scripts
    // with no page.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        ASSERT_NO_FATAL_FAILURE(startPage());
        eval(kHelpers);
    }
    // Reads one recorded answer as text. An entry that no script wrote is undefined in the page,
    // which shows up in check as a mismatch and not as a script error.
    std::string out(const std::string& name) { return eval("out['" + name + "']"); }
    // Runs each case's script (which fills out[name]) and checks its answer.
    void check(const Case* cases, std::size_t count) {
        // The scripts are all started before the first wait, so asynchronous rows overlap and the
        // wait lasts about as long as the slowest of them. Starting them first also matters
        // because settled is true for an empty out.
        for (std::size_t i = 0; i < count; ++i)
            eval(cases[i].script);
        // An entry still at 'pending' after the limit fails here, and the dump of out shows which
        // one it is. ASSERT_TRUE returns from check alone, so the lines after the call in the test
        // still run.
        ASSERT_TRUE(runUntil("settled()")) << eval("JSON.stringify(out)");
        // EXPECT_EQ lets the remaining rows be compared after a mismatch. The script is printed
        // with it because the source line reported is the same for each row.
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_EQ(out(cases[i].name), cases[i].chromium) << cases[i].script;
    }
};

// fetch answers a data: URL with its bytes and media type, status 200, and
// refuses one that does not read; XMLHttpRequest the same with each
// response type. (getAllResponseHeaders writes "name:value" lines for every
// response here, where Chromium puts a blank after the colon.)
TEST_F(WebApis, DataUrlsAnswerFetchAndXMLHttpRequest) {
    // desc joins nine fields with bars, the body last and in hex, so an empty body shows as a
    // trailing bar. xhr writes 'pending' itself because it does not go through settle; without
    // that mark settled could be true before the events arrive. Its readyState log starts at rs2,
    // since onreadystatechange is set after open and the change to 1 has passed by then. A
    // successful load logs rs2,rs3,rs4, a malformed URL logs rs4 alone and ends in onerror with
    // status 0.
    eval(R"JS(
function desc(r) { return r.arrayBuffer().then(function (b) { return [r.status, r.statusText, r.ok, r.type,
  r.headers.get('content-type'), JSON.stringify(Array.from(r.headers.keys())), r.url, r.redirected, hex(b)].join('|'); }); }
function fetched(name, url, init) { settle(name, fetch(url, init).then(desc)); }
function xhr(name, url, type) {
  out[name] = 'pending';
  var x = new XMLHttpRequest(); x.open('GET', url); if (type) x.responseType = type;
  var ev = [];
  x.onreadystatechange = function () { ev.push('rs' + x.readyState); };
  x.onload = function () {
    var r = x.response;
    var shown = type === 'arraybuffer' ? hex(r) : type === 'blob' ? (r instanceof Blob) + ',' + r.size + ',' + r.type
      : type === 'json' ? JSON.stringify(r) : r;
    out[name] = 'load ' + [x.status, x.statusText, x.responseURL, x.getResponseHeader('Content-Type'),
      JSON.stringify(x.getAllResponseHeaders()), shown, ev.join(',')].join('|');
  };
  x.onerror = function () { out[name] = 'error ' + [x.status, x.readyState, ev.join(',')].join('|'); };
  x.send();
}
)JS");
    // Percent escapes are undone before base64: in AQ%49D the escape is I, and AQID gives 01 02
    // 03. Blanks are dropped and missing padding is accepted, so AQI gives 01 02, but a lone A
    // carries six bits, less than a byte, and is refused. A type without a slash, such as foo,
    // falls back to text/plain;charset=US-ASCII. The fragment is absent from both the url and the
    // body, and a capital scheme comes back in lower case. POST reads like GET, while HEAD leaves
    // the body empty.
    const Case cases[] = {
        {"base64", "fetched('base64', 'data:image/png;base64,iVBORw0KGgo=')",
         "ok 200|OK|true|basic|image/png|[\"content-type\"]|data:image/png;base64,iVBORw0KGgo=|false|"
         "89504e470d0a1a0a"},
        {"percent-encoded", "fetched('percent-encoded', 'data:,Hello%2C%20World%21')",
         "ok "
         "200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:,Hello%2C%20World%21|false|"
         "48656c6c6f2c20576f726c6421"},
        {"charset", "fetched('charset', 'data:text/plain;charset=utf-8,%C3%A9t%C3%A9')",
         "ok 200|OK|true|basic|text/plain;charset=utf-8|[\"content-type\"]|"
         "data:text/plain;charset=utf-8,%C3%A9t%C3%A9|false|c3a974c3a9"},
        {"blanks in base64",
         "fetched('blanks in base64', 'data:application/octet-stream;base64, AQID BA== ')",
         "ok 200|OK|true|basic|application/octet-stream|[\"content-type\"]|"
         "data:application/octet-stream;base64, AQID BA==|false|01020304"},
        {"no padding", "fetched('no padding', 'data:;base64,AQI')",
         "ok 200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:;base64,AQI|false|0102"},
        {"BASE64", "fetched('BASE64', 'data:text/html;BASE64,PGI+')",
         "ok 200|OK|true|basic|text/html|[\"content-type\"]|data:text/html;BASE64,PGI+|false|3c623e"},
        {"parameter and base64",
         "fetched('parameter and base64', 'data:text/plain;charset=utf-8;base64,w6k=')",
         "ok 200|OK|true|basic|text/plain;charset=utf-8|[\"content-type\"]|"
         "data:text/plain;charset=utf-8;base64,w6k=|false|c3a9"},
        {"fragment", "fetched('fragment', 'data:text/plain,abc#frag')",
         "ok 200|OK|true|basic|text/plain|[\"content-type\"]|data:text/plain,abc|false|616263"},
        {"no media type", "fetched('no media type', 'data:foo,x')",
         "ok 200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:foo,x|false|78"},
        {"capital scheme", "fetched('capital scheme', 'DATA:text/plain,up')",
         "ok 200|OK|true|basic|text/plain|[\"content-type\"]|data:text/plain,up|false|7570"},
        {"escape in base64", "fetched('escape in base64', 'data:;base64,AQ%49D')",
         "ok "
         "200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:;base64,AQ%49D|false|010203"},
        {"blanks around the type", "fetched('blanks around the type', 'data: text/plain ;charset=UTF-8 ,x')",
         "ok 200|OK|true|basic|text/plain;charset=UTF-8|[\"content-type\"]|"
         "data: text/plain ;charset=UTF-8 ,x|false|78"},
        {"post", "fetched('post', 'data:,x', { method: 'POST', body: 'y' })",
         "ok 200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:,x|false|78"},
        {"head", "fetched('head', 'data:,x', { method: 'HEAD' })",
         "ok 200|OK|true|basic|text/plain;charset=US-ASCII|[\"content-type\"]|data:,x|false|"},
        {"lone base64 character", "fetched('lone base64 character', 'data:;base64,A')",
         "rejected TypeError: Failed to fetch"},
        {"character outside base64", "fetched('character outside base64', 'data:;base64,AQ*D')",
         "rejected TypeError: Failed to fetch"},
        {"no comma", "fetched('no comma', 'data:text/plain;base64')", "rejected TypeError: Failed to fetch"},
        {"padding inside", "fetched('padding inside', 'data:;base64,AQ==AQ==')",
         "rejected TypeError: Failed to fetch"},
        {"json",
         "settle('json', fetch('data:application/json,{\"a\":[1,2]}').then(function (r) { return r.json(); "
         "}), "
         "JSON.stringify)",
         "ok {\"a\":[1,2]}"},
        {"text",
         "settle('text', fetch('data:text/plain;base64,w6l0w6k=').then(function (r) { return r.text(); }))",
         "ok \xc3\xa9t\xc3\xa9"},
        {"blob",
         "settle('blob', fetch('data:image/png;base64,iVBORw0KGgo=').then(function (r) { return r.blob(); }),"
         " function (b) { return [b.size, b.type].join(); })",
         "ok 8,image/png"},
        {"character outside ASCII",
         "settle('character outside ASCII', fetch('data:,a\\ud83d\\ude00').then(function (r) {"
         " return r.arrayBuffer(); }), hex)",
         "ok 61f09f9880"},
        {"bytes",
         "settle('bytes', fetch('data:;base64,AQID').then(function (r) { return r.bytes(); }),"
         " function (b) { return b.constructor.name + ' ' + Array.from(b).join(); })",
         "ok Uint8Array 1,2,3"},
        {"xhr text", "xhr('xhr text', 'data:text/plain;charset=utf-8,%C3%A9t%C3%A9')",
         "load 200|OK|data:text/plain;charset=utf-8,%C3%A9t%C3%A9|text/plain;charset=utf-8|"
         "\"content-type:text/plain;charset=utf-8\\r\\n\"|\xc3\xa9t\xc3\xa9|rs2,rs3,rs4"},
        {"xhr arraybuffer", "xhr('xhr arraybuffer', 'data:;base64,AQID', 'arraybuffer')",
         "load 200|OK|data:;base64,AQID|text/plain;charset=US-ASCII|"
         "\"content-type:text/plain;charset=US-ASCII\\r\\n\"|010203|rs2,rs3,rs4"},
        {"xhr blob", "xhr('xhr blob', 'data:image/png;base64,iVBORw0KGgo=', 'blob')",
         "load 200|OK|data:image/png;base64,iVBORw0KGgo=|image/png|\"content-type:image/png\\r\\n\"|"
         "true,8,image/png|rs2,rs3,rs4"},
        {"xhr json", "xhr('xhr json', 'data:application/json,{\"a\":1}', 'json')",
         "load 200|OK|data:application/json,{\"a\":1}|application/json|\"content-type:"
         "application/json\\r\\n\"|"
         "{\"a\":1}|rs2,rs3,rs4"},
        {"xhr base64 text", "xhr('xhr base64 text', 'data:text/plain;base64,aGk=')",
         "load 200|OK|data:text/plain;base64,aGk=|text/plain|\"content-type:"
         "text/plain\\r\\n\"|hi|rs2,rs3,rs4"},
        {"xhr malformed", "xhr('xhr malformed', 'data:;base64,A')", "error 0|4|rs4"},
    };
    // The count works because cases is an array; sizeof on a pointer would give a wrong number.
    // The server's log is read after check has waited for the rows, so a request that one of them
    // sent to the server would be in it.
    check(cases, sizeof(cases) / sizeof(cases[0]));
    // Answered by the page alone: nothing but the page reached the server.
    for (const auto& seen : server.seen())
        EXPECT_EQ(seen.path, "/index.html") << seen.method;
}

// In the malformed row one U+FFFD stands for a valid start that is cut off, or else for a single
// byte. C3 before 28 gives one, E0 80 80 gives three because 80 cannot follow E0, F0 9F 98 gives
// one as a cut-off start, ED A0 80 three, FF one, F4 90 80 80 four and the closing E2 82 one,
// fourteen in total. The bytes 61 and 28 survive.
TEST_F(WebApis, TextDecoderAndTextEncoder) {
    // In the stream row the decoder holds back unfinished bytes between calls. EF BB and then BF
    // complete a byte order mark, which is dropped; F0 9F waits for 98 80 and becomes 1f600; the
    // E2 left over turns into fffd when decode is called without stream. That call also ends the
    // stream, so the next byte order mark is dropped again. encodeInto stops before a character
    // that does not fit whole: with five bytes of room, a and é take three and the four-byte emoji
    // is left out, giving read 2 and written 3.
    const Case cases[] = {
        {"labels",
         "t('labels', function () { return ['utf-8', 'UTF8', ' unicode-1-1-utf-8 ', 'utf-16le', 'utf-16', "
         "'utf-16be',"
         " 'latin1', 'ascii', 'windows-1252', 'iso-8859-1'].map(function (l) { return new "
         "TextDecoder(l).encoding;"
         " }).join(); })",
         "ok "
         "utf-8,utf-8,utf-8,utf-16le,utf-16le,utf-16be,windows-1252,windows-1252,windows-1252,windows-1252"},
        {"unknown label", "t('unknown label', function () { return new TextDecoder('nope'); })",
         "threw RangeError: Failed to construct 'TextDecoder': The encoding label provided ('nope') is "
         "invalid."},
        {"replacement label",
         "t('replacement label', function () { return new TextDecoder('replacement'); })",
         "threw RangeError: Failed to construct 'TextDecoder': The encoding label provided ('replacement') "
         "is "
         "invalid."},
        {"default",
         "t('default', function () { var d = new TextDecoder(); return [d.encoding, d.fatal, d.ignoreBOM,"
         " String(d)].join(); })",
         "ok utf-8,false,false,[object TextDecoder]"},
        // What wasm-bindgen's output makes as it loads.
        {"options",
         "t('options', function () { var d = new TextDecoder('utf-8', { ignoreBOM: true, fatal: true });"
         " return [d.encoding, d.fatal, d.ignoreBOM].join() + ' [' + d.decode() + ']'; })",
         "ok utf-8,true,true []"},
        {"malformed",
         "t('malformed', function () { return codes(new TextDecoder().decode(u8([0x61, 0xC3, 0x28, 0xE0,"
         " 0x80, 0x80, 0xF0, 0x9F, 0x98, 0xED, 0xA0, 0x80, 0xFF, 0xF4, 0x90, 0x80, 0x80, 0xE2, 0x82])));"
         " })",
         "ok 61 fffd 28 fffd fffd fffd fffd fffd fffd fffd fffd fffd fffd fffd fffd fffd"},
        {"fatal",
         "t('fatal', function () { return new TextDecoder('utf-8', { fatal: true }).decode(u8([0x61, 0xFF]));"
         " })",
         "threw TypeError: Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid."},
        {"byte order mark",
         "t('byte order mark', function () { return codes(new TextDecoder().decode(u8([0xEF, 0xBB,"
         " 0xBF, 0x41, 0xEF, 0xBB, 0xBF]))); })",
         "ok 41 feff"},
        {"byte order mark kept",
         "t('byte order mark kept', function () { return codes(new TextDecoder('utf-8',"
         " { ignoreBOM: true }).decode(u8([0xEF, 0xBB, 0xBF, 0x41]))); })",
         "ok feff 41"},
        {"stream",
         "t('stream', function () { var d = new TextDecoder();"
         " var a = d.decode(u8([0xEF, 0xBB]), { stream: true }); var b = d.decode(u8([0xBF, 0xF0, 0x9F]),"
         " { stream: true }); var c = d.decode(u8([0x98, 0x80, 0xE2]), { stream: true }); var e ="
         " d.decode(); var f = d.decode(u8([0xEF, 0xBB, 0xBF, 0x42]));"
         " return [codes(a), codes(b), codes(c), codes(e), codes(f)].join('|'); })",
         "ok ||1f600|fffd|42"},
        {"stream ends cut short",
         "t('stream ends cut short', function () { var d = new TextDecoder('utf-8', { fatal:"
         " true }); d.decode(u8([0xE2, 0x82]), { stream: true }); return d.decode(); })",
         "threw TypeError: Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid."},
        {"views",
         "t('views', function () { var buf = new Uint8Array([0x78, 0x68, 0xC3, 0xA9, 0x79, 0x7A]);"
         " return [new TextDecoder().decode(buf.subarray(1, 4)), new TextDecoder().decode(new DataView("
         "buf.buffer, 2, 3)), new TextDecoder().decode(buf.buffer)].join('|'); })",
         "ok h\xc3\xa9|\xc3\xa9y|xh\xc3\xa9yz"},
        {"not bytes", "t('not bytes', function () { return new TextDecoder().decode('abc'); })",
         "threw TypeError: Failed to execute 'decode' on 'TextDecoder': parameter 1 is not of type "
         "'ArrayBuffer'."},
        {"utf-16le",
         "t('utf-16le', function () { return codes(new TextDecoder('utf-16le').decode(u8([0xFF, 0xFE,"
         " 0x41, 0, 0x3D, 0xD8, 0x00, 0xDE, 0x00, 0xDC, 0x42]))); })",
         "ok 41 1f600 fffd fffd"},
        {"utf-16be",
         "t('utf-16be', function () { return codes(new TextDecoder('utf-16be').decode(u8([0, 0x41, 0xD8,"
         " 0x3D]))); })",
         "ok 41 fffd"},
        {"utf-16 fatal",
         "t('utf-16 fatal', function () { return new TextDecoder('utf-16le', { fatal: true }).decode("
         "u8([0x00, 0xDC])); })",
         "threw TypeError: Failed to execute 'decode' on 'TextDecoder': The encoded data was not valid."},
        {"latin1",
         "t('latin1', function () { return codes(new TextDecoder('latin1').decode(u8([0x41, 0x80, 0x9F, 0xE9,"
         " 0x81]))); })",
         "ok 41 20ac 178 e9 81"},
        {"large",
         "t('large', function () { var n = 1 << 20, b = new Uint8Array(n); for (var i = 0; i < n; i++) b[i] ="
         " i % 3 === 0 ? 0xC3 : i % 3 === 1 ? 0xA9 : 0x61; var s = new TextDecoder().decode(b);"
         " return s.length + ' ' + codes(s.slice(-3)); })",
         "ok 699051 e9 61 fffd"},
        {"encode",
         "t('encode', function () { var e = new TextEncoder(); var r = e.encode('a\\u00e9\\ud83d\\ude00"
         "\\ud800x'); return [e.encoding, r.constructor.name, Array.from(r).join()].join('|'); })",
         "ok utf-8|Uint8Array|97,195,169,240,159,152,128,239,191,189,120"},
        {"encode nothing", "t('encode nothing', function () { return new TextEncoder().encode().length; })",
         "ok 0"},
        {"encodeInto",
         "t('encodeInto', function () { var e = new TextEncoder(); var d = new Uint8Array(5);"
         " var r = e.encodeInto('a\\u00e9\\ud83d\\ude00', d); var d2 = new Uint8Array(4);"
         " var r2 = e.encodeInto('ab\\u20ac', d2); return [r.read, r.written, Array.from(d).join(),"
         " r2.read, r2.written, Array.from(d2).join()].join('|'); })",
         "ok 2|3|97,195,169,0,0|2|2|97,98,0,0"},
        {"encodeInto a Uint16Array",
         "t('encodeInto a Uint16Array', function () { return new TextEncoder().encodeInto("
         "'a', new Uint16Array(2)); })",
         "threw TypeError: Failed to execute 'encodeInto' on 'TextEncoder': parameter 2 is not of type "
         "'Uint8Array'."},
        {"encode long",
         "t('encode long', function () { var s = ''; for (var i = 0; i < 1000; i++) s += 'x\\u00e9"
         "\\ud83d\\ude00'; var r = new TextEncoder().encode(s); var d = new Uint8Array(2000);"
         " var q = new TextEncoder().encodeInto(s, d); return [r.length, r[1], r[2], q.read,"
         " q.written].join(); })",
         "ok 7000,195,169,1142,1998"},
    };
    // These rows go through t and finish as their scripts run, so there is nothing left to wait
    // for. The large row has 1048576 bytes of the pattern C3 A9 61: 349525 full groups give two
    // characters each and the last C3 gives fffd, 699051 in total. In encode long a group is seven
    // bytes and four UTF-16 units; 285 groups fill 1995 of the 2000 bytes, then x and é bring it
    // to 1998 written and 1142 read.
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Long input goes to the engine's UTF-8 conversion, short ASCII stays in
// script, and a decoder without the engine's (the script's own reading)
// gives the same text for the same bytes, streamed or whole.
TEST_F(WebApis, TextDecoderTakesTheEnginesConversionForLongInput) {
    // Wraps the three native conversions with counters, so the test can tell which path a call
    // took. The generator starts from a fixed seed, which makes the bytes the same in each run.
    // Chunks of seven bytes do not line up with pieces of one to four, so a piece can be cut
    // across two calls. viaEngine is taken before the streamed decode and so counts the whole
    // decodes alone. Deleting utf8Decode makes new decoders use the script's own reading; it must
    // be put back, since a later check counts calls through it.
    eval(R"JS(
var calls = { decode: 0, encode: 0, encodeInto: 0 };
['Decode', 'Encode', 'EncodeInto'].forEach(function (n) {
  var f = nimbo_native['utf8' + n];
  nimbo_native['utf8' + n] = function () { calls[n.charAt(0).toLowerCase() + n.substring(1)]++; return f.apply(this, arguments); };
});
var seed = 7;
function random() { seed = (seed * 1103515245 + 12345) & 0x7fffffff; return seed; }
// Bytes that are mostly valid UTF-8 with every kind of fault among them.
var pieces = [[0x61], [0xC3, 0xA9], [0xE2, 0x82, 0xAC], [0xF0, 0x9F, 0x98, 0x80], [0xFF], [0xC3], [0xE0, 0x80],
  [0xED, 0xA0, 0x80], [0xF4, 0x90], [0xEF, 0xBB, 0xBF], [0x80], [0xF0, 0x9F, 0x98]];
var list = [];
for (var i = 0; i < 4000; i++) list.push.apply(list, pieces[random() % pieces.length]);
var bytes = new Uint8Array(list);
function streamed(d) { var s = ''; for (var at = 0; at < bytes.length; at += 7) s += d.decode(bytes.subarray(at, at + 7), { stream: true }); return s + d.decode(); }
function fatalOf(b) { try { new TextDecoder('utf-8', { fatal: true }).decode(b); return 'accepted'; } catch (e) { return e.name; } }
var engine = { whole: new TextDecoder().decode(bytes), fatal: fatalOf(bytes) };
var viaEngine = calls.decode;
engine.streamed = streamed(new TextDecoder());
var kept = nimbo_native.utf8Decode;
delete nimbo_native.utf8Decode;
var script = { whole: new TextDecoder().decode(bytes), fatal: fatalOf(bytes), streamed: streamed(new TextDecoder()) };
nimbo_native.utf8Decode = kept;
)JS");
    // One call is due to the plain decoder and one to the fatal decoder. The bound is a minimum,
    // so a conversion that took several calls would also pass.
    EXPECT_EQ(eval("viaEngine >= 2"), "true") << eval("viaEngine");
    // The length condition keeps two empty or cut-short texts from passing as equal.
    EXPECT_EQ(eval("engine.whole.length > 4000 && engine.whole === script.whole"), "true");
    // This rests on bytes cut off at the end of a seven-byte chunk being kept for the next call,
    // and on the last decode() flushing what remains.
    EXPECT_EQ(eval("engine.streamed === script.streamed && engine.streamed === engine.whole"), "true");
    // Both fatal decoders have to throw on the malformed input. fatalOf returns accepted when one
    // lets it through, so two decoders that agreed on accepting it would still fail here.
    EXPECT_EQ(eval("engine.fatal + ' ' + script.fatal"), "TypeError TypeError");
    // The counter is set back to 0 in the same script because the earlier decodes raised it. The
    // bytes 104 and 105 spell hi, and the 0 after them shows that utf8Decode was not entered.
    EXPECT_EQ(eval("calls.decode = 0; new TextDecoder().decode(u8([104, 105])) + ' ' + calls.decode"),
              "hi 0");
    // Joining 200 empty slots puts 199 copies of éx between them: 398 characters, 597 bytes.
    // encodeInto has room for 500, which 166 copies (498 bytes) and one more é (2 bytes) fill
    // exactly. Array elements are evaluated from left to right, so both counters are read after
    // the calls they count.
    EXPECT_EQ(eval("var long = new Array(200).join('\\u00e9x'); var e = new TextEncoder();"
                   "[new TextDecoder().decode(e.encode(long)) === long, e.encodeInto(long, new "
                   "Uint8Array(500)).written,"
                   " calls.encode, calls.encodeInto].join()"),
              "true,500,1,1");
}

// A signal aborts once. In the controller row the second abort, with the reason 'again', neither
// replaces the first reason nor fires the events a second time, so the log holds one entry from
// onabort and one from the listener, in the order they were attached. throwIfAborted does nothing
// before the abort and afterwards throws the reason object itself, here the RangeError.
TEST_F(WebApis, AbortControllerAndSignals) {
    server.hold("/slow");
    // A reason reaches the caller unchanged, whatever its type. The string 'mine' has neither a
    // name nor a message, so settle prints undefined for both. In the timeout and any rows the
    // promise is resolved from onabort, so the row stays pending unless the event really fires.
    const Case cases[] = {
        {"controller",
         "t('controller', function () { var c = new AbortController(); var ev = []; c.signal.onabort = "
         "function (e) {"
         " ev.push('on ' + e.type + ' ' + (e.target === c.signal)); }; c.signal.addEventListener('abort', "
         "function"
         " () { ev.push('listener'); }); var before = c.signal.aborted; c.abort(); c.abort('again'); return "
         "[before,"
         " c.signal.aborted, c.signal.reason.name, c.signal.reason.message, c.signal.reason instanceof "
         "DOMException,"
         " ev.join(',')].join('|'); })",
         "ok false|true|AbortError|signal is aborted without reason|true|on abort true,listener"},
        {"reason",
         "t('reason', function () { var c = new AbortController(); c.abort('why'); return c.signal.reason; "
         "})",
         "ok why"},
        {"throwIfAborted",
         "t('throwIfAborted', function () { var c = new AbortController(); c.signal.throwIfAborted();"
         " c.abort(new RangeError('r')); c.signal.throwIfAborted(); })",
         "threw RangeError: r"},
        {"AbortSignal.abort",
         "t('AbortSignal.abort', function () { var s = AbortSignal.abort(); return [s.aborted,"
         " s.reason.name, String(s)].join(); })",
         "ok true,AbortError,[object AbortSignal]"},
        {"new AbortSignal", "t('new AbortSignal', function () { return new AbortSignal(); })",
         "threw TypeError: Failed to construct 'AbortSignal': Illegal constructor"},
        {"timeout",
         "settle('timeout', new Promise(function (res) { var s = AbortSignal.timeout(5); s.onabort ="
         " function () { res([s.reason.name, s.reason.message].join()); }; }))",
         "ok TimeoutError,signal timed out"},
        {"any",
         "settle('any', new Promise(function (res) { var a = new AbortController(), b = new "
         "AbortController();"
         " var s = AbortSignal.any([a.signal, b.signal]); s.onabort = function () { res(s.reason); };"
         " b.abort('b'); }))",
         "ok b"},
        {"fetch aborted before",
         "settle('fetch aborted before', fetch('data:,x', { signal: AbortSignal.abort() }))",
         "rejected AbortError: signal is aborted without reason"},
        {"fetch aborted with a reason",
         "settle('fetch aborted with a reason', fetch('data:,x', { signal: AbortSignal.abort('mine') }))",
         "rejected undefined: undefined"},
        {"fetch aborted while waiting",
         "var c2 = new AbortController(); settle('fetch aborted while waiting',"
         " fetch('/slow', { signal: c2.signal })); c2.abort();",
         "rejected AbortError: signal is aborted without reason"},
        {"bytes of a response",
         "settle('bytes of a response', new Response('hi').bytes(), function (b) {"
         " return b.constructor.name + ' ' + Array.from(b).join(); })",
         "ok Uint8Array 104,105"},
    };
    // The abort of the waiting fetch comes in the same script as the fetch, before an answer can
    // be delivered. Had the abort no effect, the row would settle as ok once the server sent its
    // late answer, and the comparison would fail.
    check(cases, sizeof(cases) / sizeof(cases[0]));
    server.release("/slow");
}

// decode is called here before, during and after a load. A promise belongs to the source the image
// had when decode was called, so giving the image another source rejects it, even though the new
// one is a good picture too.
TEST_F(WebApis, ImageDecode) {
    // Adds the quotes that make the URL a JavaScript string literal; the URL itself holds no quote
    // that could end it early.
    const std::string pixel = std::string("'") + kPixel + "'";
    // The missing row gets a 404 because the test puts no such file on the server, and AAAA is
    // valid base64 for three zero bytes, so that failure comes from the image and not from the
    // URL. Adding #2 makes the replacement a different URL with the same picture. In the last row
    // res is given the promise from decode and follows it, so a rejection there would reach out as
    // well.
    const Case cases[] = {
        {"loaded",
         "var img = new Image(); img.src = PIXEL; settle('loaded', img.decode(), function () {"
         " return img.complete + ' ' + img.width; })",
         "ok true 1"},
        {"not an image",
         "var bad = new Image(); bad.src = 'data:image/png;base64,AAAA'; settle('not an image',"
         " bad.decode())",
         "rejected EncodingError: The source image cannot be decoded."},
        {"no source", "settle('no source', new Image().decode())",
         "rejected EncodingError: The source image cannot be decoded."},
        {"missing",
         "var missing = new Image(); missing.src = '/missing.png'; settle('missing', missing.decode())",
         "rejected EncodingError: The source image cannot be decoded."},
        {"source replaced",
         "var changed = new Image(); changed.src = PIXEL; settle('source replaced',"
         " changed.decode()); changed.src = PIXEL + '#2';",
         "rejected EncodingError: The source image cannot be decoded."},
        {"after its load",
         "settle('after its load', new Promise(function (res) { var i = new Image(); i.onload ="
         " function () { res(i.decode()); }; i.src = PIXEL; }), function () { return 'resolved'; })",
         "ok resolved"},
    };
    // Has to come before check, because the rows name PIXEL as a global of the page.
    eval("var PIXEL = " + pixel + ";");
    check(cases, sizeof(cases) / sizeof(cases[0]));
}

// Gamepads: none is connected; the list has a null for each of Chromium's
// eight slots.
// queueMicrotask runs its callbacks as promise reactions run, before the
// next timer; one that throws is an uncaught error and the others still run.
TEST_F(WebApis, GamepadsAndMicrotasks) {
    // join writes null as empty text, so the first and last slot show as nothing after their
    // commas.
    EXPECT_EQ(eval("var g = navigator.getGamepads(); [Array.isArray(g), g.length, g[0], g[7]].join()"),
              "true,8,,");
    // The callbacks run after this whole script, so sync comes first and window.onerror is in
    // place before boom is thrown, although it is assigned late. Microtasks then run in the order
    // they were queued, promise reactions included: micro1, promise, micro2, the throwing one,
    // after throw. nested is queued while micro2 runs, behind those already waiting, yet still
    // ahead of the timer, because the queue is emptied before the next task.
    eval(R"JS(
var order = [];
queueMicrotask(function () { order.push('micro1'); });
setTimeout(function () { order.push('timeout'); }, 0);
Promise.resolve().then(function () { order.push('promise'); });
queueMicrotask(function () { order.push('micro2'); queueMicrotask(function () { order.push('nested'); }); });
order.push('sync');
window.onerror = function (m, source, line, column, error) { order.push('onerror ' + (error && error.message)); };
queueMicrotask(function () { throw new Error('boom'); });
queueMicrotask(function () { order.push('after throw'); });
t('not a function', function () { queueMicrotask(5); });
)JS");
    // The callbacks write to order and not to out, so settled would not wait for them. Both the
    // timer and the error report are awaited, since either may come last.
    ASSERT_TRUE(
        runUntil("order.indexOf('timeout') >= 0 && order.some(function (o) { return /^onerror/.test(o); })"))
        << eval("order.join()");
    // Chromium: sync,micro1,promise,micro2,onerror Uncaught Error: boom,after throw,nested,timeout. The error
    // is reported through the engine's own report of uncaught errors, which comes as a task.
    EXPECT_EQ(eval("order.filter(function (o) { return !/^onerror/.test(o); }).join()"),
              "sync,micro1,promise,micro2,after throw,nested,timeout");
    // One entry in the filtered list means the error was reported once. The text is the message of
    // the error object, the handler's fifth argument, and so lacks the Uncaught Error prefix.
    EXPECT_EQ(eval("order.filter(function (o) { return /^onerror/.test(o); }).join()"), "onerror boom");
    // queueMicrotask checks its argument during the call, so t catches the error at once and no
    // wait is needed for this entry.
    EXPECT_EQ(out("not a function"),
              "threw TypeError: Failed to execute 'queueMicrotask' on 'Window': parameter 1 is not of type "
              "'Function'.");
}

} // namespace
} // namespace nimbotest
