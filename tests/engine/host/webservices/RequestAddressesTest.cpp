// Where a page's requests go: each address is resolved against the page's
// as its URL class resolves it, and the request reaches exactly the server,
// path and query that `new URL(address, document.baseURI)` names.
#include "WebPageFixture.h"
#include "platform/net/LoopbackHttpServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace nimbotest {
namespace {

// A script string literal holding `text`.
std::string literal(const std::string& text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\\' || c == '\'')
            out += '\\';
        if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out + "'";
}

// `text` with every "{A}", "{B}" and "{C}" replaced by that server's port.
std::string withPorts(std::string text, const std::map<char, int>& ports) {
    for (const auto& [name, port] : ports) {
        const std::string mark = std::string("{") + name + "}";
        for (size_t at; (at = text.find(mark)) != std::string::npos;)
            text.replace(at, mark.size(), std::to_string(port));
    }
    return text;
}

class RequestAddresses : public WebPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(WebPage::SetUp());
        try {
            c = std::make_unique<LoopbackHttpServer>(true);
        } catch (const std::exception&) {
            // No IPv6 loopback on this machine: its case is left out.
        }
        ports = {{'A', a.port()}, {'B', b.port()}};
        if (c)
            ports['C'] = c->port();
    }
    // A page or script for GETs of `path` on `server`.
    static void put(LoopbackHttpServer& server, const std::string& path, const std::string& body,
                    const std::string& type) {
        server.route(path, [body, type](const SeenRequest&) {
            return Reply::text(200, body, {{"Content-Type", type}, {"Cache-Control", "no-store"}});
        });
    }
    // The page, from server A.
    void startOnA(const std::string& html = "<html><body></body></html>") {
        put(a, "/dir/index.html", html, "text/html");
        ASSERT_NO_FATAL_FAILURE(bind());
        host->startGame(a.url("/dir/index.html"));
        const auto start = std::chrono::steady_clock::now();
        while (states.find("starting") == std::string::npos && !hangLimitPassed(start))
            frames(1);
        ASSERT_NE(states.find("starting"), std::string::npos) << "the page did not load";
    }
    // Where the requests made since `before` arrived: "A target" per
    // request (with its credentials), "" when none did.
    std::string arrivals(const std::map<char, size_t>& before) const {
        std::string out;
        for (const auto& [name, server] : servers()) {
            const auto seen = server->requests();
            for (size_t i = before.at(name); i < seen.size(); ++i) {
                const std::string credentials = seen[i].header("Authorization");
                out += (out.empty() ? "" : " ; ") + std::string(1, name) + " " + seen[i].target +
                       (credentials.empty() ? "" : " [" + credentials + "]");
            }
        }
        return out;
    }
    std::map<char, size_t> counts() const {
        std::map<char, size_t> out;
        for (const auto& [name, server] : servers())
            out[name] = server->requests().size();
        return out;
    }
    std::map<char, const LoopbackHttpServer*> servers() const {
        std::map<char, const LoopbackHttpServer*> out = {{'A', &a}, {'B', &b}};
        if (c)
            out['C'] = c.get();
        return out;
    }

    // The servers record each request line as it came over the wire
    // (escapes kept), which a server that decodes its paths cannot show.
    LoopbackHttpServer a, b;
    std::unique_ptr<LoopbackHttpServer> c; // on [::1]
    std::map<char, int> ports;
};

struct AddressCase {
    const char* address; // {A}, {B}, {C}: the servers' ports
    const char* href;    // what new URL(address, document.baseURI) says; "" when it throws
    const char* arrival; // "server target", "" when no request may leave
};

// The six addresses that reached another server than the URL class
// names, then the ordinary ones. The page is http://127.0.0.1:{A}/dir/index.html.
const AddressCase kCases[] = {
    {"http://127.0.0.1:{A}\\@127.0.0.1:{B}/x1", "http://127.0.0.1:{A}/@127.0.0.1:{B}/x1",
     "A /@127.0.0.1:{B}/x1"},
    {"http://127.0.0.1:{A}\\x@127.0.0.1:{B}/x2", "http://127.0.0.1:{A}/x@127.0.0.1:{B}/x2",
     "A /x@127.0.0.1:{B}/x2"},
    {"http:127.0.0.1:{B}/x3", "http://127.0.0.1:{A}/dir/127.0.0.1:{B}/x3", "A /dir/127.0.0.1:{B}/x3"},
    {"\\\\127.0.0.1:{B}/x4", "http://127.0.0.1:{B}/x4", "B /x4"},
    {"http://127.0.0.1\t:{B}/x5", "http://127.0.0.1:{B}/x5", "B /x5"},
    {"http://127.0.0.1:{A}/a\\..\\..\\x6", "http://127.0.0.1:{A}/x6", "A /x6"},
    // Relative paths, dot segments, query and fragment.
    {"r7.txt", "http://127.0.0.1:{A}/dir/r7.txt", "A /dir/r7.txt"},
    {"sub/./deeper/../r8.txt?q=1#frag", "http://127.0.0.1:{A}/dir/sub/r8.txt?q=1#frag",
     "A /dir/sub/r8.txt?q=1"},
    {"../../../r9.txt", "http://127.0.0.1:{A}/r9.txt", "A /r9.txt"},
    {"/abs/r10?a=b&c=%41#x", "http://127.0.0.1:{A}/abs/r10?a=b&c=%41#x", "A /abs/r10?a=b&c=%41"},
    {"?only11", "http://127.0.0.1:{A}/dir/index.html?only11", "A /dir/index.html?only11"},
    {"  //127.0.0.1:{B}/r12?x#y  ", "http://127.0.0.1:{B}/r12?x#y", "B /r12?x"},
    {"/a/%2e%2E/r13", "http://127.0.0.1:{A}/r13", "A /r13"},
    // IPv4 in its other written forms, IPv6, upper-case schemes and hosts.
    {"http://0x7f.0.0.1:{B}/r14", "http://127.0.0.1:{B}/r14", "B /r14"},
    {"http://2130706433:{B}/r15", "http://127.0.0.1:{B}/r15", "B /r15"},
    {"http://127.1.:{B}/r16", "http://127.0.0.1:{B}/r16", "B /r16"},
    {"HTTP://LOCALHOST:{B}/R17", "http://localhost:{B}/R17", "B /R17"},
    {"http://[0:0:0:0:0:0:0:1]:{C}/r18", "http://[::1]:{C}/r18", "C /r18"},
    // Percent-encoded and raw bytes: escapes stay as written, others are
    // encoded the URL class's way.
    {"http://127.0.0.1:{B}/%7e%zz/\xC3\xA9 r19?\xC3\xBC=%20 '",
     "http://127.0.0.1:{B}/%7e%zz/%C3%A9%20r19?%C3%BC=%20%20%27", "B /%7e%zz/%C3%A9%20r19?%C3%BC=%20%20%27"},
    {"http://127.0.0.1:{B}/a%2fb/{r20}^|", "http://127.0.0.1:{B}/a%2fb/%7Br20%7D%5E|",
     "B /a%2fb/%7Br20%7D%5E|"},
    // User information goes as the URL class writes it.
    {"http://us%65r:p@ss@127.0.0.1:{B}/r21", "http://us%65r:p%40ss@127.0.0.1:{B}/r21",
     "B /r21 [Basic dXNlcjpwQHNz]"},
    // Refused by the URL class: no request leaves.
    {"http://127.0.0.1:99999/r22", "", ""},
    {"http://exa mple.com/r23", "", ""},
    {"http://[::1/r24", "", ""},
    {"http://:{B}/r25", "", ""},
};

TEST_F(RequestAddresses, XMLHttpRequestsGoWhereTheUrlClassSays) {
    ASSERT_NO_FATAL_FAILURE(startOnA());
    eval("window.probe = function (u) {"
         "  var r = {done: false}; window.last = r;"
         "  try { r.href = new URL(u, document.baseURI).href; } catch (e) { r.href = ''; }"
         "  var x = new XMLHttpRequest(); x.open('GET', u);"
         "  x.onload = function () { r.outcome = 'load ' + x.responseText; };"
         "  x.onerror = function () { r.outcome = 'error'; };"
         "  x.onloadend = function () { r.done = true; };"
         "  x.send(); }");
    for (const AddressCase& k : kCases) {
        const std::string address = withPorts(k.address, ports);
        if (address.find("{C}") != std::string::npos) {
            std::printf("(no IPv6 loopback: %s left out)\n", k.address);
            continue;
        }
        const auto before = counts();
        eval("probe(" + literal(address) + ")");
        ASSERT_TRUE(runUntil("last.done")) << address;
        const std::string arrived = arrivals(before);
        // The table of the closing note: address, URL class, arrival.
        std::printf("| %s | %s | %s |\n", address.c_str(), eval("last.href").c_str(), arrived.c_str());
        EXPECT_EQ(eval("last.href"), withPorts(k.href, ports)) << address;
        EXPECT_EQ(arrived, withPorts(k.arrival, ports)) << address;
        EXPECT_EQ(eval("last.outcome.split(' ')[0]"), *k.arrival ? "load" : "error") << address;
    }
    // A lone surrogate reaches the parser as U+FFFD, a NUL as its escape.
    EXPECT_EQ(eval("new URL('http://h/\\uD800x\\u0000y').pathname"), "/%EF%BF%BDx%00y");
}

// Scripts, images, sounds, WebSocket handshakes and synchronous requests
// take the same road: the tricky addresses reach the server and path the
// URL class names, and a refused one fails with an error event.
TEST_F(RequestAddresses, EveryKindOfRequestResolvesTheSameWay) {
    put(a, "/@127.0.0.1:" + std::to_string(b.port()) + "/s.js", "window.scriptRan = true;",
        "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startOnA());
    struct Kind {
        const char* name;
        const char* start; // a script that requests `u` and sets window.ended when it has finished
    };
    const Kind kinds[] = {
        {"script", "var s = document.createElement('script'); s.src = u;"
                   "s.onload = function () { ended = 'load'; }; s.onerror = function () { ended = 'error'; };"
                   "document.body.appendChild(s);"},
        {"image", "var i = new Image(); i.onload = function () { ended = 'load'; };"
                  "i.onerror = function () { ended = 'error'; }; i.src = u;"},
        {"audio", "var s = new Audio(); s.onerror = function () { ended = 'error'; };"
                  "s.oncanplaythrough = function () { ended = 'load'; }; s.src = u;"},
        {"socket",
         "var w = new WebSocket(u.replace(/^http/, 'ws'));"
         "w.onerror = function () { ended = 'error'; }; w.onopen = function () { ended = 'open'; };"},
        // The engine's own request function, as the mini-game adapter calls
        // it: the address is resolved in the engine, against the page's.
        {"engine",
         "nimbo_native.httpRequest(u, 'GET', '{}', '', false, {"
         "onSuccess: function () { ended = 'load'; }, onError: function () { ended = 'error'; } }, 0);"},
        {"sync", "var x = new XMLHttpRequest(); x.open('GET', u, false);"
                 "x.onerror = function () { ended = 'error'; }; x.onload = function () { ended = 'load'; };"
                 "x.send();"},
    };
    const std::string B = std::to_string(b.port()), A = std::to_string(a.port());
    for (const Kind& kind : kinds) {
        const std::string file =
            kind.name == std::string("script") ? "s.js" : std::string(kind.name) + ".bin";
        // The backslash ends the authority: the request stays on A.
        const std::string tricky = "http://127.0.0.1:" + A + "\\@127.0.0.1:" + B + "/" + file;
        // Scheme-relative with backslashes: to B.
        const std::string relative = "\\\\127.0.0.1:" + B + "/rel-" + file;
        for (const auto& [u, expected] :
             std::vector<std::pair<std::string, std::string>>{{tricky, "A /@127.0.0.1:" + B + "/" + file},
                                                              {relative, "B /rel-" + file},
                                                              {"http://127.0.0.1:99999/" + file, ""}}) {
            const auto before = counts();
            eval("window.ended = ''; (function (u) { " + std::string(kind.start) + " })(" + literal(u) + ")");
            ASSERT_TRUE(runUntil("ended")) << kind.name << " " << u;
            std::string arrived = arrivals(before);
            EXPECT_EQ(arrived, expected) << kind.name << " " << u;
            if (expected.empty())
                EXPECT_EQ(eval("ended"), "error") << kind.name << " " << u;
        }
    }
    EXPECT_EQ(eval("window.scriptRan === true"), "true");
}

// A new page's address is resolved against the current page's as the URL
// class resolves it; one the class refuses loads nothing.
TEST_F(RequestAddresses, LocationChangesLoadWhatTheUrlClassNames) {
    const std::string B = std::to_string(b.port());
    const std::string next = "/@127.0.0.1:" + B + "/next.html";
    put(a, next, "<html><body><script>window.arrived = location.href;</script></body></html>", "text/html");
    ASSERT_NO_FATAL_FAILURE(startOnA());
    const auto before = counts();
    eval("location.href = 'http://127.0.0.1:99999/refused.html'; window.stayed = true;");
    frames(3);
    EXPECT_EQ(eval("window.stayed === true && location.href"),
              "http://127.0.0.1:" + std::to_string(a.port()) + "/dir/index.html");
    eval("location.href = " +
         literal("http://127.0.0.1:" + std::to_string(a.port()) + "\\@127.0.0.1:" + B + "/next.html"));
    ASSERT_TRUE(runUntil("window.arrived")) << arrivals(before);
    EXPECT_EQ(arrivals(before), "A " + next);
    EXPECT_EQ(eval("arrived"), "http://127.0.0.1:" + std::to_string(a.port()) + next);
}

} // namespace
} // namespace nimbotest
