// Page scripts as browsers time them and treat their sources: a blocking
// script holds the parser, a deferred one runs after parsing in order and
// before DOMContentLoaded, an async one runs when it arrives without holding
// anything up, and scripts added by code run when they arrive unless their
// async was set false; an empty src fails, data: scripts run, any 2xx answer
// is a script and a clone of a script that ran does not run again. Slow
// answers are held by the server until the test has seen the page go on.
// Pictures of data: URLs load in the order Chromium gives them among these
// events.
#include "WebPageFixture.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace nimbotest {
namespace {

class ScriptTiming : public WebPage {
protected:
    std::string order() { return eval("order.join(' ')"); }
    bool heard(const std::string& entry) {
        return runUntil("typeof order !== 'undefined' && order.indexOf('" + entry + "') >= 0");
    }
};

const char* kRecordEvents =
    "<script>var order = [];"
    "document.addEventListener('DOMContentLoaded', function () { order.push('dcl'); });"
    "window.addEventListener('load', function () { order.push('load'); });</script>";

TEST_F(ScriptTiming, DeferredScriptsRunInOrderAfterParsingBeforeDOMContentLoaded) {
    server.put("/d1.js",
               "order.push('d1:' + !!document.getElementById('stage') + ':' + document.readyState);", 200,
               "text/javascript");
    server.put("/d2.js", "order.push('d2');", 200, "text/javascript");
    server.put("/b.js", "order.push('b');", 200, "text/javascript");
    // The first deferred script answers only once the page has gone on past
    // the second and past the body's scripts.
    server.hold("/d1.js");
    ASSERT_NO_FATAL_FAILURE(
        openPage(std::string("<html><head>") + kRecordEvents +
                 "<script defer src='/d1.js'></script><script src='/d2.js' defer></script>"
                 "<script>order.push('head');</script></head><body>"
                 "<canvas id='stage'></canvas><script src='/b.js'></script>"
                 "<script>order.push('end');</script></body></html>"));
    ASSERT_TRUE(heard("end")) << order();
    EXPECT_EQ(order(), "head b end");
    server.release("/d1.js");
    ASSERT_TRUE(heard("load")) << order();
    EXPECT_EQ(order(), "head b end d1:true:interactive d2 dcl load");
}

TEST_F(ScriptTiming, AsyncScriptsHoldNeitherTheParserNorDOMContentLoaded) {
    server.put("/a1.js", "order.push('a1');", 200, "text/javascript");
    server.put("/next.js", "order.push('next');", 200, "text/javascript");
    server.hold("/a1.js");
    ASSERT_NO_FATAL_FAILURE(openPage(std::string("<html><body>") + kRecordEvents +
                                     "<script async src='/a1.js'></script><script src='/next.js'></script>"
                                     "<script>order.push('inline');</script></body></html>"));
    ASSERT_TRUE(heard("dcl")) << order();
    EXPECT_EQ(order(), "next inline dcl") << "the window's load waits for the async script";
    server.release("/a1.js");
    ASSERT_TRUE(heard("load")) << order();
    EXPECT_EQ(order(), "next inline dcl a1 load");
}

TEST_F(ScriptTiming, ScriptsAddedByCodeRunWhenTheyArriveUnlessAsyncIsFalse) {
    ASSERT_NO_FATAL_FAILURE(startPage(std::string("<html><body>") + kRecordEvents + "</body></html>"));
    for (const char* name : {"o1", "o2", "x1", "x2"})
        server.put(std::string("/") + name + ".js", std::string("order.push('") + name + "');", 200,
                   "text/javascript");
    server.hold("/o1.js");
    server.hold("/x1.js");
    eval("order = []; function add(u, ordered) { var s = document.createElement('script');"
         " if (ordered) s.async = false; s.src = u; document.body.appendChild(s); return s.async; }"
         "var asyncs = [add('/o1.js', true), add('/o2.js', true), add('/x1.js'), add('/x2.js')].join();");
    EXPECT_EQ(eval("asyncs"), "false,false,true,true");
    ASSERT_TRUE(heard("x2")) << order();
    frames(5);
    EXPECT_EQ(order(), "x2") << "o2 waits for o1, x2 waits for nothing";
    server.release("/x1.js");
    ASSERT_TRUE(heard("x1")) << order();
    server.release("/o1.js");
    ASSERT_TRUE(heard("o2")) << order();
    EXPECT_EQ(order(), "x2 x1 o1 o2");
}

// Images from data: URLs, started as Phaser's canvas checks start theirs: a
// script loads one picture and, in its load handler, a second. Their loads
// come in later turns (the image is incomplete and 0 wide meanwhile), before
// the page script the parser fetches next when the page has one, after
// DOMContentLoaded when the page has no more to fetch, and always before the
// window's load. The orders are those headless Chromium gave for the same
// pages (the next script held back half a second by its server).
struct ImageOrderCase {
    const char* name;
    bool external; // the image script and the next one fetched, or both inline
    const char* chromium;
};

const char* kImageScript =
    "var order = []; function note(s) { order.push(s); }"
    "document.addEventListener('DOMContentLoaded', function () { note('dcl'); });"
    "window.addEventListener('load', function () { note('load'); });"
    "note('a');"
    "var head = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAQAAAABAQMAAADD8p2OAAAAA1BMVEX/';"
    "var tail = 'AAAACklEQVQI12NgAAAAAgAB4iG8MwAAAABJRU5ErkJggg==';"
    "var magenta = new Image();"
    "magenta.onload = function () {"
    "  note('magenta:' + document.readyState + ':' + magenta.width);"
    "  var yellow = new Image();"
    "  yellow.onload = function () { note('yellow:' + document.readyState); };"
    "  yellow.src = head + '/wCKxvRF' + tail;"
    "};"
    "magenta.src = head + 'AP804Oa6' + tail;"
    "note('set:' + magenta.complete + ':' + magenta.width);";

const ImageOrderCase kImageOrderCases[] = {
    {"external", true, "a set:false:0 magenta:loading:4 yellow:loading b inline dcl load"},
    {"inline", false, "a set:false:0 b inline dcl magenta:interactive:4 yellow:interactive load"},
};

class DataUrlImages : public ScriptTiming, public ::testing::WithParamInterface<ImageOrderCase> {};

TEST_P(DataUrlImages, LoadInChromiumsOrderAmongThePagesEvents) {
    const ImageOrderCase& c = GetParam();
    const std::string next = "note('b');";
    std::string body;
    if (c.external) {
        server.put("/a.js", kImageScript, 200, "text/javascript");
        server.put("/b.js", next, 200, "text/javascript");
        server.hold("/b.js");
        body = "<script src='/a.js'></script><script src='/b.js'></script>";
    } else {
        body = std::string("<script>") + kImageScript + "</script><script>" + next + "</script>";
    }
    ASSERT_NO_FATAL_FAILURE(openPage("<html><head></head><body><div id='game'></div>" + body +
                                     "<script>note('inline');</script></body></html>"));
    if (c.external) {
        // Both pictures have loaded while the next script is still on its way.
        ASSERT_TRUE(heard("yellow:loading")) << order();
        frames(2);
        EXPECT_EQ(order(), "a set:false:0 magenta:loading:4 yellow:loading");
        server.release("/b.js");
    }
    ASSERT_TRUE(heard("load")) << order();
    EXPECT_EQ(order(), c.chromium);
}

INSTANTIATE_TEST_SUITE_P(Pages, DataUrlImages, ::testing::ValuesIn(kImageOrderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Each case is one script; `ran` tells what it ran, `events` what it heard.
struct SourceCase {
    const char* name;
    const char* markup; // a script element of the page, or empty
    const char* code;   // script that adds the script, or empty
    const char* expected;
};

const SourceCase kSourceCases[] = {
    {"markup-empty-src",
     "<script src='' onerror=\"order.push('markup-empty:error')\" "
     "onload=\"order.push('markup-empty:load')\"></script>",
     "", "markup-empty:error"},
    {"code-empty-src", "",
     "var s = document.createElement('script'); s.src = '';"
     "s.onload = function () { order.push('code-empty:load'); };"
     "s.onerror = function () { order.push('code-empty:error'); }; document.body.appendChild(s);",
     "code-empty:error"},
    {"markup-data", "<script src=\"data:text/javascript,order.push('markup-data:ran')\"></script>", "",
     "markup-data:ran"},
    {"markup-data-base64",
     // order.push('markup-b64:ran')
     "<script src='data:text/javascript;base64,b3JkZXIucHVzaCgnbWFya3VwLWI2NDpyYW4nKQ=='></script>", "",
     "markup-b64:ran"},
    {"code-data", "",
     "var s = document.createElement('script'); s.src = \"data:text/javascript,order.push('code-data:ran')\";"
     "s.onload = function () { order.push('code-data:load'); }; document.body.appendChild(s);",
     "code-data:ran code-data:load"},
    {"code-data-base64", "",
     // order.push('code-b64:ran')
     "var s = document.createElement('script');"
     "s.src = 'data:text/javascript;base64,b3JkZXIucHVzaCgnY29kZS1iNjQ6cmFuJyk=';"
     "s.onload = function () { order.push('code-b64:load'); }; document.body.appendChild(s);",
     "code-b64:ran code-b64:load"},
    {"markup-201", "<script src='/created.js' onload=\"order.push('markup-201:load')\"></script>", "",
     "201:ran markup-201:load"},
    {"markup-204",
     "<script src='/empty.js' onload=\"order.push('markup-204:load')\" "
     "onerror=\"order.push('markup-204:error')\"></script>",
     "", "markup-204:load"},
    {"code-201", "",
     "var s = document.createElement('script'); s.src = '/created.js?code';"
     "s.onload = function () { order.push('code-201:load'); }; document.body.appendChild(s);",
     "201:ran code-201:load"},
    {"code-204", "",
     "var s = document.createElement('script'); s.src = '/empty.js?code';"
     "s.onload = function () { order.push('code-204:load'); };"
     "s.onerror = function () { order.push('code-204:error'); }; document.body.appendChild(s);",
     "code-204:load"},
    {"clone-of-page-script", "<script id='once'>order.push('once:ran')</script>",
     "document.body.appendChild(document.getElementById('once').cloneNode(true));"
     "setTimeout(function () { order.push('clone-page:done'); }, 0);",
     "once:ran clone-page:done"},
    {"clone-of-added-script", "",
     "var s = document.createElement('script');"
     "s.appendChild(document.createTextNode(\"order.push('added:ran')\"));"
     "document.body.appendChild(s); document.body.appendChild(s.cloneNode(true));"
     "setTimeout(function () { order.push('clone-added:done'); }, 0);",
     "added:ran clone-added:done"},
};

void PrintTo(const SourceCase& c, std::ostream* os) {
    *os << c.name;
}

class ScriptSources : public ScriptTiming, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(ScriptSources, RunAndHearWhatBrowsersDo) {
    const SourceCase& c = GetParam();
    server.put("/created.js", "order.push('201:ran');", 201, "text/javascript");
    server.put("/empty.js", "", 204, "text/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(std::string("<html><body><script>var order = [];</script>") + c.markup +
                                      "<script>order.push('parsed');</script></body></html>"));
    ASSERT_TRUE(heard("parsed")) << order();
    if (*c.code)
        eval(c.code);
    // Then nothing more is heard before two later turns have passed.
    const std::string expected = c.expected;
    ASSERT_TRUE(heard(expected.substr(expected.rfind(' ') + 1))) << order();
    eval("setTimeout(function () { setTimeout(function () { order.push('settled'); }, 0); }, 0);");
    ASSERT_TRUE(heard("settled")) << order();
    std::string got =
        eval("order.filter(function (e) { return e !== 'parsed' && e !== 'settled'; }).join(' ')");
    EXPECT_EQ(got, c.expected);
    // An empty src never fetches the page itself.
    EXPECT_EQ(server.count("GET", "/index.html"), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ScriptSources, ::testing::ValuesIn(kSourceCases), [](const auto& info) {
    std::string n = info.param.name;
    for (char& ch : n)
        if (ch == '-')
            ch = '_';
    return n;
});

} // namespace
} // namespace nimbotest
