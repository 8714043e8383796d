// The page loader: scripts in document order, pauses at external scripts,
// document.write parsed in place, and malformed pages.
#include <gtest/gtest.h>

#include "DomTestSupport.h"
#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/DomParser.h"
#include "support/TempDir.h"

#include <fstream>

using domtest::dump;
using domtest::RecordingHost;
using nimbo::DomDocument;
using nimbo::DomNode;

namespace {

struct Loader : ::testing::Test {
    RecordingHost host;
    std::unique_ptr<DomDocument> doc = std::make_unique<DomDocument>();

    // Scripts are enabled before the parse starts, so external scripts run as soon as they arrive.
    // Passing false leaves that step to the test, which can then enable them in the middle of a
    // load.
    void load(const std::string& html, bool enable = true) {
        if (enable)
            doc->enableScripts();
        doc->beginParse(&host, "http://game.test/index.html", html);
    }
    // at(0) throws when the page has no body, which fails the test instead of reading past an
    // empty list.
    std::string body() { return dump(doc->getElementsByTagName("body").at(0)); }
};

TEST_F(Loader, PageWithoutScriptsIsParsedOnceAndReportedLoadedOnce) {
    load("<!DOCTYPE html><title>t</title><div id=a>x<p>y</div>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"loaded"}));
    EXPECT_TRUE(doc->isLoaded());
    EXPECT_EQ(doc->parseCount(), 1);
    EXPECT_EQ(doc->doctypeName(), "html");
    // The page names neither html, head nor body; the parser supplies them. The open p is closed
    // by the end tag of the div around it.
    EXPECT_EQ(dump(doc->root()), "html(head(title('t')) body(div#a('x' p('y'))))");
}

TEST_F(Loader, ScriptsRunInDocumentOrderAndExternalOnesPauseTheParse) {
    load("<script>one</script><script src='two.js'></script><script>three</script><div id=late></div>");
    // The third script must not show up yet: an external script blocks everything behind it until
    // it is answered.
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline one @1", "load two.js"}));
    // While paused, the tree holds what was parsed before the pause.
    EXPECT_EQ(doc->getElementById("late"), nullptr);
    host.finish("two.js");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline one @1", "load two.js", "run two.js",
                                                     "inline three @1", "loaded"}));
    EXPECT_NE(doc->getElementById("late"), nullptr);
}

TEST_F(Loader, ScriptSeesOnlyWhatWasParsedBeforeIt) {
    // The action runs while the parser stands at the script, so its lookups see the half-built
    // tree. The host logs the inline event before calling the action, which is why that event
    // comes first in the expected list.
    host.actions["probe"] = [&] {
        host.events.push_back(doc->getElementById("before") ? "before found" : "before missing");
        host.events.push_back(doc->getElementById("after") ? "after found" : "after missing");
        // No body yet while the script stands in the head.
        host.events.push_back(doc->getElementsByTagName("body").empty() ? "no body" : "body");
    };
    load("<html><head><meta id=before><script>probe</script></head><body><div id=after></div></body></html>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline probe @1", "before found", "after missing",
                                                     "no body", "loaded"}));
}

TEST_F(Loader, FailedOrTimedOutScriptIsSkippedAndParsingGoesOn) {
    load("<script src=a.js></script><script src=b.js></script><p id=end>");
    // Neither answer yields a run event, but both let the parse move on: b.js is requested after
    // a.js has failed, and loaded follows b.js.
    host.finish("a.js", 1);
    host.finish("b.js", 2);
    EXPECT_EQ(host.events, (std::vector<std::string>{"load a.js", "load b.js", "loaded"}));
    EXPECT_NE(doc->getElementById("end"), nullptr);
}

TEST_F(Loader, ScriptAnsweredInsideLoadScriptContinuesTheParse) {
    // The host now answers from within the document's own request, so the continuation arrives
    // before that request has returned. The order of events must be the same as with a later
    // answer.
    host.answerAtOnce = true;
    load("<script src=a.js></script><script>b</script>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"load a.js", "run a.js", "inline b @1", "loaded"}));
}

TEST_F(Loader, WrittenMarkupStandsRightAfterTheScriptAndCanBeFoundFromIt) {
    host.actions["w"] = [&] {
        doc->write("<div id=written>hi</div>");
        // The lookup flushes: the written element is in the tree now.
        host.events.push_back(doc->getElementById("written") ? "found" : "missing");
    };
    load("<body><script>w</script><p id=after>x</p></body>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline w @1", "found", "loaded"}));
    EXPECT_EQ(body(), "body(script('w') div#written('hi') p#after('x'))");
}

TEST_F(Loader, WrittenScriptsRunBeforeTheRestOfThePage) {
    host.actions["outer"] = [&] { doc->write("<script>inner</script><script src=ext.js></script>"); };
    load("<script>outer</script><script>last</script>");
    // The written external script blocks the page just as one in the page text would, so the
    // script "last" is still waiting here.
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline outer @1", "inline inner @0", "load ext.js"}));
    host.finish("ext.js");
    EXPECT_EQ(host.events.back(), "loaded");
    // The full list has six entries: outer, inner, load ext.js, run ext.js, last, loaded. Counted
    // from the end, size - 3 is index 3 and size - 2 is index 4.
    EXPECT_EQ(host.events[host.events.size() - 3], "run ext.js");
    EXPECT_EQ(host.events[host.events.size() - 2], "inline last @1");
}

TEST_F(Loader, WritesOfOneScriptFormOneStream) {
    host.actions["split"] = [&] {
        // No piece is valid markup alone; joined they read <di + v id=joined cla +
        // ss=c>text</div>, one complete div. Parsing each write by itself would lose the element.
        doc->write("<di");
        doc->write("v id=joined cla");
        doc->write("ss=c>text</div>");
    };
    load("<body><script>split</script></body>");
    DomNode* div = doc->getElementById("joined");
    ASSERT_NE(div, nullptr);
    // The dump shows the id but no other attributes, so the class is checked separately.
    EXPECT_EQ(*div->attribute("class"), "c");
    EXPECT_EQ(body(), "body(script('split') div#joined('text'))");
}

TEST_F(Loader, LineNumbersCountPageLinesFromOneAndWrittenLinesFromZero) {
    host.actions["w"] = [&] { doc->write("\n\n<script>in written</script>"); };
    load("<html>\n<head>\n<script>w</script>\n</head>\n<body>\n<script>\nlate</script>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline w @3", "inline in written @2",
                                                     "inline \nlate @6", "loaded"}));
}

TEST_F(Loader, ExternalScriptArrivingBeforeScriptsAreEnabledRunsWhenEnabled) {
    load("<script src=early.js></script><div id=after></div>", false);
    host.finish("early.js");
    // The answer has arrived, but the run is held back, and the parse stays paused behind it.
    EXPECT_EQ(host.events, (std::vector<std::string>{"load early.js"}));
    EXPECT_FALSE(doc->isLoaded());
    // Enabling scripts is itself a continuation: it runs the waiting script and finishes the parse
    // before it returns.
    doc->enableScripts();
    EXPECT_EQ(host.events, (std::vector<std::string>{"load early.js", "run early.js", "loaded"}));
}

TEST_F(Loader, InlineScriptsRunBeforeScriptsAreEnabled) {
    // Unlike external scripts, inline ones do not wait for enableScripts(), so the page loads to
    // its end.
    load("<script>a</script>", false);
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline a @1", "loaded"}));
}

TEST_F(Loader, StrayScriptEndTagDoesNotStopTheParse) {
    load("<div>a</script>b</div></script><p id=rest>r</p>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"loaded"}));
    EXPECT_NE(doc->getElementById("rest"), nullptr);
}

TEST_F(Loader, ContinuationsAfterTheDocumentFinishedAreIgnored) {
    load("<script src=a.js></script>");
    // The callback is taken out of the host's map so that the test can call it a second time
    // itself.
    auto cb = std::move(host.loads["a.js"]);
    host.loads.erase("a.js");
    // The first answer completes the document; all calls below reach a finished one and must leave
    // both tree and events as they are.
    cb->onLoaded("a.js");
    EXPECT_TRUE(doc->isLoaded());
    cb->onLoaded("a.js"); // a second answer
    doc->write("<div id=late>");
    doc->resume(false);
    doc->resume(true);
    EXPECT_EQ(doc->getElementById("late"), nullptr);
    EXPECT_EQ(host.events, (std::vector<std::string>{"load a.js", "run a.js", "loaded"}));
}

TEST_F(Loader, CallbackOutlivingItsDocumentDoesNothing) {
    load("<script src=a.js></script>");
    auto cb = std::move(host.loads["a.js"]);
    // The callback object is still held by cb, so the calls below reach a live callback whose
    // document is gone.
    doc.reset();
    cb->onLoaded("a.js");
    cb->onError();
    EXPECT_EQ(host.events, (std::vector<std::string>{"load a.js"}));
}

TEST_F(Loader, ScriptEditsSurviveTheRestOfTheParse) {
    host.actions["edit"] = [&] {
        DomNode* body = doc->getElementsByTagName("body").at(0);
        DomNode* canvas = doc->createElement("canvas");
        doc->setAttribute(canvas, "id", "screen");
        // At this moment the script is the last child of body, so the canvas lands right after it;
        // the second div, parsed later, must follow the canvas.
        doc->appendChild(body, canvas);
        doc->setAttribute(doc->getElementById("first"), "data-x", "1");
        doc->removeAttribute(doc->getElementById("first"), "title");
    };
    load("<body><div id=first title=t></div><script>edit</script><div id=second></div></body>");
    EXPECT_EQ(body(), "body(div#first script('edit') canvas#screen div#second)");
    DomNode* first = doc->getElementById("first");
    EXPECT_EQ(*first->attribute("data-x"), "1");
    // A parse step that copied the parser's attributes again would bring the title back.
    EXPECT_EQ(first->attribute("title"), nullptr);
}

TEST_F(Loader, WrittenTextBeforeFirstContinuationWaitsForIt) {
    // No page exists yet, so the text is kept until the first script gives the parser a place to
    // insert it. It therefore appears after the script s, not at the top of the body.
    doc->write("<b id=early>e</b>");
    host.actions["s"] = [] {};
    load("<body><script>s</script><i>x</i></body>");
    EXPECT_EQ(body(), "body(script('s') b#early('e') i('x'))");
}

// Malformed input: no crash, the document always finishes.
TEST_F(Loader, MalformedPagesFinish) {
    // The page with the NUL byte needs the constructor that takes a length; a plain C string would
    // end at that byte.
    const std::vector<std::string> pages = {
        "",
        "<div><span><p><table><tr><td>unclosed",
        "<script>never closed",
        "</script></script><script>",
        "<b><p>1</b>2</p><script>s</script>3",
        std::string("<p>\xff\xfe bad \xc3 utf8 \0 nul</p><script>s</script>", 43),
        "<table><script>s</script>foster<tr><td>c</table>",
        "<svg><script>s</script></svg><math><mi>x</math>",
        "<template><script>s</script></template>",
        "<!--<script>s</script>--><script src=''></script>",
    };
    for (const std::string& page : pages) {
        RecordingHost h;
        h.actions["s"] = [] {};
        DomDocument d;
        d.enableScripts();
        d.beginParse(&h, "http://x/", page);
        // Answers a few outstanding loads, at most three, so a document that kept asking for
        // scripts would fail the check below instead of looping forever.
        for (int i = 0; i < 3 && !h.loads.empty(); ++i)
            h.finish(h.loads.begin()->first);
        EXPECT_TRUE(d.isLoaded()) << page;
        EXPECT_NE(d.root(), nullptr) << page;
    }
}

TEST_F(Loader, NestedWritesOfScriptsThatWriteScripts) {
    host.actions["a"] = [&] { doc->write("<script>b</script>A"); };
    host.actions["b"] = [&] { doc->write("<script>c</script>B"); };
    host.actions["c"] = [&] { doc->write("C"); };
    load("<body><script>a</script>end</body>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline a @1", "inline b @0", "inline c @0", "loaded"}));
    // Each write goes in front of the text still waiting: a leaves A, b puts its text before A,
    // and c puts C before B. The waiting text then reads C, B, A, end, and becomes one text node.
    EXPECT_EQ(body(), "body(script('a') script('b') script('c') 'CBAend')");
}

TEST_F(Loader, FlushInsideAScriptDoesNotRunLaterPageScripts) {
    host.actions["a"] = [&] {
        doc->write("<script>w</script>");
        // The result does not matter; the lookup is made for its flush. The script "later" belongs
        // to the page, not to the written text, so it has to wait until a has returned.
        doc->getElementById("x"); // flush: runs the written script only
        host.events.push_back("a done");
    };
    load("<script>a</script><script>later</script>");
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline a @1", "inline w @0", "a done",
                                                     "inline later @1", "loaded"}));
}

TEST_F(Loader, ASecondPageLoadIsRefused) {
    load("<div id=one></div>");
    doc->beginParse(&host, "http://other/", "<div id=two></div>");
    EXPECT_NE(doc->getElementById("one"), nullptr);
    EXPECT_EQ(doc->getElementById("two"), nullptr);
}

// Misnested markup split by scripts: each script step copies only what is
// new, and the finished tree is the one the parser builds in one go.
TEST_F(Loader, MisnestedMarkupAcrossScriptsGivesTheParsersTree) {
    // The rows make the parser rearrange nodes the tree already holds. In the first, text inside
    // the table moves in front of a table whose script has already run; in the second, closing b
    // inside p splits b in two, and the script stays in the inner half.
    struct Case {
        const char* page;
        const char* tree;
    } cases[] = {
        {"<table><script>a</script>text<tr><td>c<script>b</script>d</table>after",
         "body('text' table(script('a') tbody(tr(td('c' script('b') 'd')))) 'after')"},
        {"<b>1<p>2<script>s</script></b>3</p><script>t</script>x",
         "body(b('1') p(b('2' script('s')) '3') script('t') 'x')"},
        {"<p><a>one<script>u</script><div>two<script>v</script></a>three</div>",
         "body(p(a('one' script('u'))) div(a('two' script('v')) 'three'))"},
        {"<select><option>a<script>q</script><option>b</select><i>i<script>r</script><table><td>t</i>",
         "body(select(option('a' script('q')) option('b')) i('i' script('r') table(tbody(tr(td('t'))))))"},
    };
    for (const auto& c : cases) {
        RecordingHost fresh;
        DomDocument page;
        page.enableScripts();
        page.beginParse(&fresh, "http://game.test/", c.page);
        ASSERT_TRUE(page.isLoaded()) << c.page;
        EXPECT_EQ(dump(page.getElementsByTagName("body").at(0)), c.tree) << c.page;
    }
    // A later body tag adds its attributes to the body already in the tree.
    load("<body x=1><script>a</script><div><script>b</script></div><body y=2><script>c</script>");
    DomNode* bodyNode = doc->getElementsByTagName("body").at(0);
    ASSERT_NE(bodyNode->attribute("y"), nullptr);
    // Joined as strings, 1 and 2 give "12", so one comparison covers the kept attribute and the
    // added one.
    EXPECT_EQ(*bodyNode->attribute("x") + *bodyNode->attribute("y"), "12");
}

// Thousands of scripts run in order, each seeing what stood before it.
TEST_F(Loader, ThousandsOfScriptsRunInOrder) {
    std::string page = "<body>";
    for (int i = 0; i < 4000; ++i)
        page += "<p id=p" + std::to_string(i) + "></p><script>s" + std::to_string(i) + "</script>";
    int seen = 0;
    for (int i = 0; i < 4000; ++i) {
        // i is captured by value because the action runs after the loop has ended; seen is shared
        // by all actions and outlives the load.
        host.actions["s" + std::to_string(i)] = [this, i, &seen] {
            // Adds 1 when the script's own paragraph is there and the next one is not. The last
            // script looks for p4000, which the page never has, so all 4000 can count.
            seen += doc->getElementById("p" + std::to_string(i)) != nullptr &&
                    doc->getElementById("p" + std::to_string(i + 1)) == nullptr;
        };
    }
    load(page);
    EXPECT_EQ(seen, 4000);
    EXPECT_EQ(host.events.size(), 4001u);
    EXPECT_EQ(host.events[3999], "inline s3999 @1");
}

// Every node with its kind, attributes and exact text: written markup must
// build the very tree the parser builds when the same text stands in the page.
std::string exact(const DomNode* n) {
    // Recursive, so it suits the shallow pages of these rows. Each child ends with a comma, which
    // keeps two adjacent text nodes distinct from one joined node.
    std::string out;
    switch (n->kind) {
    case nimbo::DomNodeKind::Text:
        return "'" + n->text + "'";
    case nimbo::DomNodeKind::Whitespace:
        // Whitespace is written as its length, so a lone newline becomes _1.
        return "_" + std::to_string(n->text.size());
    case nimbo::DomNodeKind::Comment:
        return "<!" + n->text + ">";
    case nimbo::DomNodeKind::CData:
        return "[" + n->text + "]";
    default:
        break;
    }
    // The document node is no element, so it gets a fixed name instead of one from its tag.
    out = n->kind == nimbo::DomNodeKind::Document ? "#doc" : gumbo_normalized_tagname(n->tag);
    for (const auto& a : n->attributes)
        out += " " + a.name + "=" + a.value;
    out += "(";
    for (const DomNode* c : n->children)
        out += exact(c) + ",";
    return out + ")";
}

// Written text against the same text standing in the page: the trees agree,
// and complete markup under ordinary containers is grafted without parsing
// the page again.
TEST_F(Loader, WrittenMarkupBuildsTheTreeOfTheSameTextInThePage) {
    // A row is grafted when the written text is complete by itself and its container takes it
    // unchanged. The false rows break this, for example by leaving a div open, closing an element
    // opened outside the text, or writing a tr straight into a table.
    struct Case {
        const char* before;  // page text up to the script
        const char* written; // what the script writes
        const char* after;   // page text after it
        bool grafted;
    } cases[] = {
        {"<body><div>", "<p id=a class=x>one <b>two</b></p><img src=i.png>", "</div><p>after</p>", true},
        {"<body>", "text", "\nmore text<div>d</div>", true},
        {"<body>", "<span>s</span> tail", "<!--c-->x", true},
        {"<head>", "\n<script src=lib.js></script><link rel=x href=y>", "\n</head><body>b", true},
        {"<body><section><div>", "<table><tbody><tr><td>c</td></tr></tbody></table>", "</div>", true},
        {"<body>", "<svg><circle r=1/></svg>", "", false}, // gumbo flags the self-closing tag
        {"<body>", "<div>unclosed", "<p>x</p></div>y", false},
        {"<body><div>", "</div>stray end", "<p>x</p>", false},
        {"<body><p>", "<div>closes the p</div>", "rest", false},
        {"<body><table>", "<tr><td>t</td></tr>", "</table>", false},
        {"<body><p><b>x</p>", "<i>reopened b</i>", "", false},
        {"<head>", "<div>leaves the head</div>", "</head><body>", false},
        {"<body>", "a &amp b", "c", false},
        {"<body>", "<p>one<p>two", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.before) + "|" + c.written + "|" + c.after);
        RecordingHost writing;
        DomDocument page;
        writing.actions["w"] = [&] { page.write(c.written); };
        page.enableScripts();
        page.beginParse(&writing, "http://game.test/",
                        std::string(c.before) + "<script>w</script>" + c.after);
        // One row writes an external script, and its load has to be answered before the page can
        // finish. The error answer lets the parse go on without a run.
        for (auto& [url, cb] : writing.loads)
            cb->onError();
        ASSERT_TRUE(page.isLoaded());

        // This host has no action for w, so the script runs without writing; the same text stands
        // in the page right after it instead.
        RecordingHost plain;
        DomDocument reference;
        reference.enableScripts();
        reference.beginParse(&plain, "http://game.test/",
                             std::string(c.before) + "<script>w</script>" + c.written + c.after);
        for (auto& [url, cb] : plain.loads)
            cb->onError();
        ASSERT_TRUE(reference.isLoaded());

        EXPECT_EQ(exact(page.documentNode()), exact(reference.documentNode()));
        EXPECT_EQ(page.graftCount(), c.grafted ? 1 : 0);
        // A graft leaves the page's single parse as it was, while the fallback parses the page a
        // second time with the written text in place.
        EXPECT_EQ(page.parseCount(), c.grafted ? 1 : 2);
    }
}

// Thousands of scripts that write, and a chain of written scripts that each
// write the next: the page text is parsed once, each written text on its own.
TEST_F(Loader, ManyWritesParseThePageOnce) {
    std::string page = "<body>\n";
    for (int i = 0; i < 3000; ++i)
        page += "<script>s" + std::to_string(i) + "</script>\n";
    for (int i = 0; i < 3000; ++i) {
        host.actions["s" + std::to_string(i)] = [this, i] {
            doc->write("<div id=d" + std::to_string(i) + ">" + std::to_string(i) + "</div>");
        };
    }
    constexpr int kChain = 2000;
    // Scripts c0 to c1998 each write the next one, and c1999 writes the closing paragraph, so the
    // chain makes 2000 writes.
    for (int i = 0; i < kChain; ++i) {
        host.actions["c" + std::to_string(i)] = [this, i] {
            if (i + 1 < kChain)
                doc->write("<script>c" + std::to_string(i + 1) + "</script>");
            else
                doc->write("<p id=end>end</p>");
        };
    }
    load(page + "<script>c0</script></body>");
    ASSERT_TRUE(doc->isLoaded());
    EXPECT_EQ(doc->parseCount(), 1);
    // One graft per write: 3000 from the page's scripts and 2000 from the chain.
    EXPECT_EQ(doc->graftCount(), 3000 + kChain);
    ASSERT_NE(doc->getElementById("d2999"), nullptr);
    EXPECT_EQ(doc->getElementById("d2999")->children.at(0)->text, "2999");
    EXPECT_NE(doc->getElementById("end"), nullptr);
    EXPECT_EQ(host.events.size(), 3000u + kChain + 1);
    EXPECT_EQ(host.events[3000 + kChain - 1], "inline c" + std::to_string(kChain - 1) + " @0");
}

} // namespace

// Only scripts without a type or with a JavaScript type run; the others
// (shader text, data, modules) stay in the tree as text, written ones too.
TEST_F(Loader, ScriptsOfOtherTypesStayUnrunWithTheirText) {
    host.actions["writer"] = [&] {
        doc->write("<script type='x-shader/x-fragment' id=fs>five</script><script>six</script>");
    };
    // The type is compared without case or surrounding spaces, and an empty one counts as none.
    // The text/plain script with a src must not even be requested, so no load event may appear.
    load("<script type='x-shader/x-vertex' id=vs>attribute vec4 a;</script>"
         "<script type=' TEXT/JavaScript '>one</script><script type=''>two</script>"
         "<script type='module'>three</script><script type='application/json'>{}</script>"
         "<script type='text/plain' src='skipped.js'></script><script language='javascript'>four</script>"
         "<script>writer</script>");
    std::vector<std::string> ran;
    // Cuts the line number off. An event without " @" gives npos and is kept whole, so an
    // unexpected load event would still show up in the comparison.
    for (const auto& e : host.events)
        ran.push_back(e.substr(0, e.find(" @")));
    EXPECT_EQ(ran, (std::vector<std::string>{"inline one", "inline two", "inline four", "inline writer",
                                             "inline six", "loaded"}));
    ASSERT_NE(doc->getElementById("vs"), nullptr);
    EXPECT_EQ(dump(doc->getElementById("vs")), "script#vs('attribute vec4 a;')");
    ASSERT_NE(doc->getElementById("fs"), nullptr);
    EXPECT_EQ(dump(doc->getElementById("fs")), "script#fs('five')");
}

// A page whose answer named no charset: a meta element in its first 1024
// bytes names it, as a browser's pre-scan finds it; the inline script then
// reads as the text it is. A meta in a comment or too far in counts not.
TEST(PageCharset, AMetaCharsetOfThePageIsHonoured) {
    const std::string gbk = "\xD6\xD0\xCE\xC4";          // the two characters in GBK
    const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87"; // the same in UTF-8
    // In the row beyond 1024 bytes, the comment takes 4 + 1100 + 3 = 1107 bytes, so the meta
    // behind it starts too late to count.
    const struct {
        const char* label;
        std::string page;
        std::string script; // as the script host receives it
    } cases[] = {
        {"meta charset", "<meta charset=\"gbk\"><script>" + gbk + "</script>", utf8},
        {"unquoted, upper case", "<META CHARSET=GBK><script>" + gbk + "</script>", utf8},
        {"http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gbk\"><script>" + gbk + "</script>",
         utf8},
        {"in a comment", "<!-- <meta charset=gbk> --><script>" + utf8 + "</script>", utf8},
        {"beyond 1024 bytes",
         "<!--" + std::string(1100, 'x') + "--><meta charset=gbk><script>" + utf8 + "</script>", utf8},
        {"none", "<script>" + utf8 + "</script>", utf8},
    };
    nimbotest::TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto file = dir.path() / "index.html";
        // The temporary stream closes at the end of this statement, so the bytes are on disk
        // before loadPage reads them. Binary mode keeps them unchanged.
        std::ofstream(file, std::ios::binary | std::ios::trunc) << c.page;
        auto host = std::make_unique<RecordingHost>();
        // The parser takes ownership of the host, so this plain pointer is the test's way to read
        // the events, and it is used before destroyDocument() is called.
        RecordingHost* seen = host.get();
        nimbo::ObjectRef<nimbo::DomParser> parser;
        parser.adopt(new nimbo::DomParser(std::move(host)));
        parser->enableScripts();
        parser->loadPage("http://game.test/index.html", file.string());
        // Guards front(), which is undefined on an empty vector.
        ASSERT_FALSE(seen->events.empty());
        EXPECT_EQ(seen->events.front(), "inline " + c.script + " @1");
        parser->destroyDocument();
    }
}
