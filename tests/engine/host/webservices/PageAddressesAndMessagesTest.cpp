// What loaders, promise libraries and test harnesses take from the page:
// script elements with their address, events and document.currentScript,
// window.postMessage as a later task with a copy of the data, and URL and
// URLSearchParams as the URL standard parses and writes them (the answers
// are those of the standard; headless Chromium gives the same except where
// noted).
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace nimbotest {
namespace {

class PageAddresses : public WebPage {};

TEST_F(PageAddresses, ScriptElementsLoadRunAndReport) {
    server.put("/js/a.js", "window.seenA = document.currentScript.id + ' ' + document.currentScript.src;");
    server.put("/js/later.js", "window.seenLater = document.currentScript === window.dynamic;");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<html><head><script>window.log = [];</script>"
        "<script id='a' src='js/a.js' defer onload=\"log.push('a load ' + document.currentScript)\"></script>"
        "<script id='gone' src='js/missing.js' onerror=\"log.push('gone error')\"></script>"
        "<script id='inline'>log.push('inline ' + document.currentScript.id);</script>"
        "<script id='vs' type='x-shader/x-vertex'>Loading...</script>"
        "</head><body></body></html>"));
    // The deferred script runs once the page is parsed.
    EXPECT_EQ(eval("[seenA, log.join('|'), document.currentScript].join()"),
              "a " + server.url("/js/a.js") + ",gone error|inline inline|a load null,");
    auto a = eval("var a = document.getElementById('a'); [a.src, a.defer, a.async].join()");
    EXPECT_EQ(a, server.url("/js/a.js") + ",true,false");

    // A script made by code is async, runs as the current script once it is
    // in the document (and of a script type), and hears load or error.
    eval("window.dynamic = document.createElement('script'); dynamic.src = 'js/later.js';"
         "dynamic.onload = function () { log.push('dynamic load'); };"
         "window.flags = [dynamic.async, dynamic.defer, dynamic.src].join();"
         "dynamic.async = false; flags += ' ' + dynamic.async;"
         "document.head.appendChild(dynamic);"
         "var broken = document.createElement('script'); broken.src = '/nothing.js';"
         "broken.addEventListener('error', function () { log.push('broken error'); });"
         "document.body.appendChild(broken);"
         "var late = document.createElement('script'); document.body.appendChild(late);"
         "late.text = 'log.push(\"late ran \" + (document.currentScript === late))';"
         "var shader = document.createElement('script'); shader.type = 'x-shader/x-vertex';"
         "document.body.appendChild(shader); shader.text = 'log.push(\"shader ran\")';"
         "var set = document.createElement('script'); document.body.appendChild(set);"
         "set.textContent = 'log.push(\"textContent ran\")';");
    ASSERT_TRUE(runUntil("log.length >= 7")) << eval("log.join('|')");
    EXPECT_EQ(eval("flags"), "true,false," + server.url("/js/later.js") + " false");
    EXPECT_EQ(eval("[seenLater, log.slice(3).sort().join('|')].join()"),
              "true,broken error|dynamic load|late ran true|textContent ran");
    // A shader's text set through textContent is its text (pages fill a
    // script of the markup so and read it back as text).
    EXPECT_EQ(eval("var vs = document.getElementById('vs'); vs.textContent = 'void main() {}';"
                   "[vs.text, vs.textContent].join('|')"),
              "void main() {}|void main() {}");
}

TEST_F(PageAddresses, PostMessageDeliversACopyLater) {
    ASSERT_NO_FATAL_FAILURE(startPage());
    eval("window.got = [];"
         "window.onmessage = function (e) {"
         "  var d = e.data;"
         "  got.push([e.type, e instanceof MessageEvent, e.origin === location.origin, e.source === window,"
         "    d === sent, d.self === d, d.when instanceof Date && d.when.getTime(), d.map.get(1), d.bytes[1],"
         "    d.list.join('-')].join());"
         "};"
         "window.sent = {when: new Date(3), map: new Map([[1, 'one']]), bytes: new Uint8Array([7, 8]), list: "
         "[1, 2]};"
         "sent.self = sent;"
         "postMessage(sent, '*'); sent.list.push(3);"
         "postMessage('elsewhere', 'http://other.example');"
         "got.push('sync');"
         "window.errors = [];"
         "[[function () {}, '*'], ['x', 'not an origin']].forEach(function (c) {"
         "  try { postMessage(c[0], c[1]); } catch (e) { errors.push(e.name); } });");
    ASSERT_TRUE(runUntil("got.length >= 2"));
    frames(3);
    EXPECT_EQ(eval("got.join('|')"), "sync|message,true,true,true,false,true,3,one,8,1-2");
    EXPECT_EQ(eval("errors.join()"), "DataCloneError,SyntaxError");
    EXPECT_EQ(eval("var c = structuredClone({a: [1, {b: 2}]}); JSON.stringify(c)"), "{\"a\":[1,{\"b\":2}]}");
}

TEST_F(PageAddresses, UrlsParseResolveAndWriteAsTheStandardSays) {
    ASSERT_NO_FATAL_FAILURE(startPage());
    struct Case {
        const char* input;
        const char* base;  // nullptr: none
        const char* parts; // href | origin | protocol | username | password | host | hostname | port |
                           // pathname | search | hash, or the error's name
    };
    const std::vector<Case> cases = {
        {"http://Example.COM:80/a/./b/../c?x=1#f", nullptr,
         "http://example.com/a/c?x=1#f | http://example.com | http: |  |  | example.com | example.com |  | "
         "/a/c | "
         "?x=1 | #f"},
        {"../x/./y?a=1&b=%20c#h", "http://example.com/p/q/r",
         "http://example.com/p/x/y?a=1&b=%20c#h | http://example.com | http: |  |  | example.com | "
         "example.com | "
         " | /p/x/y | ?a=1&b=%20c | #h"},
        {"//other.org/z", "https://example.com/a",
         "https://other.org/z | https://other.org | https: |  |  | other.org | other.org |  | /z |  | "},
        {"?q", "http://h/p/f?old#frag", "http://h/p/f?q | http://h | http: |  |  | h | h |  | /p/f | ?q | "},
        {"#only", "http://h/p?q", "http://h/p?q#only | http://h | http: |  |  | h | h |  | /p | ?q | #only"},
        {"https://user:pa ss@h.org:8443/\\u00e9?\\u00fc#\\u00f6", nullptr,
         "https://user:pa%20ss@h.org:8443/%C3%A9?%C3%BC#%C3%B6 | https://h.org:8443 | https: | user | "
         "pa%20ss | "
         "h.org:8443 | h.org | 8443 | /%C3%A9 | ?%C3%BC | #%C3%B6"},
        {"http://0x7f.1/", nullptr,
         "http://127.0.0.1/ | http://127.0.0.1 | http: |  |  | 127.0.0.1 | 127.0.0.1 |  | / |  | "},
        {"mailto:someone@x.org", nullptr,
         "mailto:someone@x.org | null | mailto: |  |  |  |  |  | someone@x.org |  | "},
        {"ws://h:80/", nullptr, "ws://h/ | ws://h | ws: |  |  | h | h |  | / |  | "},
        {"HTTP:\\\\\\\\h\\\\a\\\\b", nullptr,
         "http://h/a/b | http://h | http: |  |  | h | h |  | /a/b |  | "},
        {"non-spec:/a/../b", nullptr, "non-spec:/b | null | non-spec: |  |  |  |  |  | /b |  | "},
        {"blob:https://a.org/uuid", nullptr,
         "blob:https://a.org/uuid | https://a.org | blob: |  |  |  |  |  | https://a.org/uuid |  | "},
        {"a b?c d#e f", "http://h/dir/",
         "http://h/dir/a%20b?c%20d#e%20f | http://h | http: |  |  | h | h |  | /dir/a%20b | ?c%20d | #e%20f"},
        {"foo", nullptr, "TypeError"},
        {"http://h:99999/", nullptr, "TypeError"},
        // A space is a forbidden host code point (Chromium escapes it instead).
        {"http://exa mple.com/", nullptr, "TypeError"},
    };
    eval("window.parts = function (a, b) { try { var u = b === undefined ? new URL(a) : new URL(a, b);"
         " return [u.href, u.origin, u.protocol, u.username, u.password, u.host, u.hostname, u.port, "
         "u.pathname,"
         " u.search, u.hash].join(' | '); } catch (e) { return e.name; } }");
    for (const Case& c : cases) {
        std::string call =
            std::string("parts('") + c.input + "'" + (c.base ? std::string(", '") + c.base + "'" : "") + ")";
        EXPECT_EQ(eval(call), c.parts) << call;
    }

    // Query lists, alone and tied to their URL.
    EXPECT_EQ(eval("var p = new URLSearchParams('?a=1&a=2&b=x+y%20z&c');"
                   "[p.getAll('a').join(','), p.get('b'), p.get('c'), p.get('d'), p.has('c'), p.size, "
                   "p].join(' | ')"),
              "1,2 | x y z |  |  | true | 4 | a=1&a=2&b=x+y+z&c=");
    EXPECT_EQ(eval("p.set('a', '3'); p.delete('c'); p.append('\\u00e9', '~ &='); p.sort(); String(p)"),
              "a=3&b=x+y+z&%C3%A9=%7E+%26%3D");
    EXPECT_EQ(
        eval("new URLSearchParams({x: '1', y: '2'}) + ' ' + new URLSearchParams([['k', 'v'], ['k', 'w']])"),
        "x=1&y=2 k=v&k=w");
    EXPECT_EQ(eval("var u = new URL('http://h/p?a=1#x'); u.searchParams.append('b', 'c d'); var h1 = u.href;"
                   "u.search = '?z=9'; var z = u.searchParams.get('z'); u.searchParams.delete('z');"
                   "[h1, z, u.href].join(' | ')"),
              "http://h/p?a=1&b=c+d#x | 9 | http://h/p#x");
    EXPECT_EQ(eval("var v = new URL('http://h/p'); v.pathname = 'a b/../c'; v.hash = 'y'; v.port = '8080';"
                   "v.hostname = 'Q.org'; v.protocol = 'https'; v.href"),
              "https://q.org:8080/c#y");
    // A host with an empty port keeps the port; "#" or "?" alone leaves an
    // empty fragment or query; an iteration walks the list as it is then
    // (deleting the current pair moves the next one under it).
    EXPECT_EQ(
        eval("var w = new URL('http://example.net:8080/p'); w.host = 'example.com:'; var h1 = w.href;"
             "w.hash = '#'; w.search = '?'; [h1, w.href, JSON.stringify([w.hash, w.search])].join(' | ')"),
        R"(http://example.com:8080/p | http://example.com:8080/p?# | ["",""])");
    EXPECT_EQ(eval("var q = new URL('http://h/?p0=0&p1=1&p2=2').searchParams, seen = [];"
                   "for (var e of q) { seen.push(e[0]); q.delete(e[0]); }"
                   "var r = new URLSearchParams('a=1&b=2&c=3'), ks = [];"
                   "for (var k of r.keys()) { ks.push(k); if (k === 'a') r.delete('b'); }"
                   "[seen, String(q), ks].join(' | ')"),
              "p0,p2 | p1=1 | a,c");
    // The page's own address, as pages pass window.location.
    EXPECT_EQ(eval("new URL(window.location).href === location.href && new URL('x', location).pathname"),
              "/x");
}

// Hosts as the URL standard's host parser reads them: international names
// in their ASCII form (UTS #46, nontransitional), IPv4 numbers in every
// written form and their refusals, IPv6 addresses checked and written with
// the longest zero run compressed, opaque hosts percent-encoded.
TEST_F(PageAddresses, UrlHostsAsTheStandardReadsThem) {
    ASSERT_NO_FATAL_FAILURE(startPage());
    struct Case {
        const char* input;
        const char* answer; // href " | " hostname, or the error's name
    };
    const std::vector<Case> cases = {
        {"http://\\u4F8B\\u3048.jp/", "http://xn--r8jz45g.jp/ | xn--r8jz45g.jp"},
        {"http://\\uFF25\\uFF38\\uFF21\\uFF2D\\uFF30\\uFF2C\\uFF25.com/",
         "http://example.com/ | example.com"},
        {"http://fa\\u00DF.ExAmPlE/", "http://xn--fa-hia.example/ | xn--fa-hia.example"},
        {"http://example%2Ecom/", "http://example.com/ | example.com"},
        {"http://\\uFF4C\\uFF4F\\uFF43\\uFF41\\uFF4C\\uFF48\\uFF4F\\uFF53\\uFF54:8/",
         "http://localhost:8/ | localhost"},
        {"http://example^example/", "TypeError"},
        {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/ | [::1]"},
        {"http://[0:0::1]/", "http://[::1]/ | [::1]"},
        {"http://[1:0::]/", "http://[1::]/ | [1::]"},
        {"http://[2001:DB8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/ | [2001:db8::1:0:0:1]"},
        {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/ | [::ffff:c0a8:1]"},
        {"http://[1::2::3]/", "TypeError"},
        {"http://[0:0::%31]/", "TypeError"},
        {"non-spec://[1::2::3]/", "TypeError"},
        {"sc://\\u00F1.test/", "sc://%C3%B1.test/ | %C3%B1.test"},
        {"http://0xc0.0250.01/", "http://192.168.0.1/ | 192.168.0.1"},
        {"http://192.168.257/", "http://192.168.1.1/ | 192.168.1.1"},
        {"http://0x/", "http://0.0.0.0/ | 0.0.0.0"},
        {"http://127.0.0.1./", "http://127.0.0.1/ | 127.0.0.1"},
        {"http://1.2.3.08/", "TypeError"},
        {"http://09/", "TypeError"},
        {"http://0xffffffff1/", "TypeError"},
        {"http://example.255/", "TypeError"},
        {"http://1.2.3.4.5/", "TypeError"},
        {"file:c:\\\\x", "file:///c:/x | "},
    };
    eval("window.hostOf = function (a) { try { var u = new URL(a); return u.href + ' | ' + u.hostname; }"
         " catch (e) { return e.name; } }");
    for (const Case& c : cases) {
        const std::string call = std::string("hostOf('") + c.input + "')";
        EXPECT_EQ(eval(call), c.answer) << call;
    }
    // A hostname with a port in it is no hostname: the address stays.
    EXPECT_EQ(eval("var hn = new URL('http://h:1/p'); hn.hostname = 'x:99'; var a = hn.href;"
                   "hn.hostname = '\\u4F8B\\u3048.jp'; [a, hn.href].join(' | ')"),
              "http://h:1/p | http://xn--r8jz45g.jp:1/p");
}

} // namespace
} // namespace nimbotest
