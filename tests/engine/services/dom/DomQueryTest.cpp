// Queries and tree edits on a parsed page.
#include <gtest/gtest.h>

#include "DomTestSupport.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/dom/DomDocument.h"

using domtest::dump;
using domtest::RecordingHost;
using nimbo::DomDocument;
using nimbo::DomNode;

namespace {

// Laid out to give each query something to miss as well as to find: a template whose content must
// stay hidden, two elements with the id dup of which only the second has a class, the name n on
// two different tags, and a class value with a dot in it.
const char* kPage = R"(<!DOCTYPE html>
<html><head><title>t</title></head>
<body>
  <div id=main class="box wide">
    <p id=p1 class=box name=n>one</p>
    <p id=p2 class="wide">two<span id=deep>s</span></p>
    <my-widget id=w1></my-widget><x-other id=w2></x-other>
  </div>
  <template id=tpl><p id=intpl class=box></p></template>
  <input name=n id=in class=a.b>
  <div id=dup></div><div id=dup class=second></div>
</body></html>)";

struct Queries : ::testing::Test {
    RecordingHost host;
    DomDocument doc;
    // The page holds no script that could hold up the parse, so tests query the tree straight
    // away.
    void SetUp() override { doc.beginParse(&host, "http://game.test/", kPage); }

    // Joins the ids in result order. An element without an id becomes "?", so it still counts, and
    // an empty string means no result at all.
    static std::string ids(const std::vector<DomNode*>& nodes) {
        std::string out;
        for (DomNode* n : nodes) {
            const std::string* id = n->attribute("id");
            out += (out.empty() ? "" : ",") + (id ? *id : std::string("?"));
        }
        return out;
    }
};

TEST_F(Queries, ListQueries) {
    struct Case {
        const char* what;
        std::function<std::vector<DomNode*>(DomDocument&)> query;
        const char* expected;
    };
    // For "*", the four leading question marks are html, head, title and body. The template itself
    // is listed, but the paragraph inside it is not. A search below an element leaves out the
    // element itself, which is why main is missing from those results.
    const std::vector<Case> cases = {
        {"tag html is the root", [](DomDocument& d) { return d.getElementsByTagName("html"); }, "?"},
        {"tag in capitals", [](DomDocument& d) { return d.getElementsByTagName("HEAD"); }, "?"},
        {"tag p (template content not searched)", [](DomDocument& d) { return d.getElementsByTagName("p"); },
         "p1,p2"},
        {"a tag gumbo does not know matches its own name only",
         [](DomDocument& d) { return d.getElementsByTagName("my-widget"); }, "w1"},
        {"every element", [](DomDocument& d) { return d.getElementsByTagName("*"); },
         "?,?,?,?,main,p1,p2,deep,w1,w2,tpl,in,dup,dup"},
        {"below an element",
         [](DomDocument& d) { return d.getElementsByTagName("*", d.getElementById("main")); },
         "p1,p2,deep,w1,w2"},
        {"classes below an element",
         [](DomDocument& d) { return d.getElementsByClassName("box", d.getElementById("main")); }, "p1"},
        {"name", [](DomDocument& d) { return d.getElementsByName("n"); }, "p1,in"},
        {"one class among several", [](DomDocument& d) { return d.getElementsByClassName("box"); },
         "main,p1"},
        {"all of several classes", [](DomDocument& d) { return d.getElementsByClassName("wide box"); },
         "main"},
        {"empty class name", [](DomDocument& d) { return d.getElementsByClassName(" "); }, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ids(c.query(doc)), c.expected) << c.what;
}

TEST_F(Queries, ASelectorListThatDoesNotParseIsLoggedAndGivesNothing) {
    std::vector<std::string> lines;
    nimbo::Logger::setConsoleHook([&](const char*, const char* text) { lines.push_back(text); });
    const auto found = doc.querySelectorAll("#main >");
    // The hook captures the local vector by reference, so it has to be removed before this test
    // returns, or a later log line would write to a dead object.
    nimbo::Logger::setConsoleHook({});
    // No value means the selector was not understood, which differs from an empty list, where it
    // was understood and matched nothing.
    EXPECT_FALSE(found.has_value());
    int matching = 0;
    for (const std::string& l : lines) {
        if (l.find("DomParser::querySelectorAll: selectors [#main >] not support") != std::string::npos)
            ++matching;
    }
    EXPECT_EQ(matching, 1);
    EXPECT_FALSE(doc.querySelector("#main >").has_value());
    EXPECT_FALSE(doc.matches(doc.getElementById("p1"), "p,").has_value());
    EXPECT_FALSE(doc.closest(doc.getElementById("p1"), "").has_value());
}

TEST_F(Queries, SingleQueries) {
    struct Case {
        const char* query;
        // True sends the text to querySelector, false to getElementById.
        bool selector;
        const char* expected;
    };
    // The same text means different things to the two calls: "deep" is an id for one and a tag
    // name for the other, and "#deep" as an id is taken literally and not found. "-" stands for no
    // match.
    const std::vector<Case> cases = {
        {"deep", false, "deep"}, {"#deep", true, "deep"}, {"deep", true, "-"},   {"#missing", true, "-"},
        {"#deep", false, "-"},   {"dup", false, "dup"},   {"intpl", false, "-"}, {"#intpl", true, "-"},
        {"#dup", true, "dup"},   {".wide", true, "main"},
    };
    for (const Case& c : cases) {
        // value() throws when a selector does not parse, so a rejected selector fails the test and
        // cannot pass as "no match".
        DomNode* n = c.selector ? doc.querySelector(c.query).value() : doc.getElementById(c.query);
        EXPECT_EQ(n ? *n->attribute("id") : "-", c.expected) << c.query;
    }
    // The first of two equal ids in document order.
    EXPECT_EQ(doc.getElementById("dup")->attribute("class"), nullptr);
}

TEST_F(Queries, AppendMovesAndInsertBeforePlaces) {
    DomNode* main = doc.getElementById("main");
    DomNode* p1 = doc.getElementById("p1");
    DomNode* p2 = doc.getElementById("p2");
    ASSERT_TRUE(doc.appendChild(main, p1));
    // p1 was already a child of main, so appending moves it to the end and leaves no second copy.
    // The custom elements show as "?" because gumbo has no tag for them.
    EXPECT_EQ(dump(main), "div#main(p#p2('two' span#deep('s')) ?#w1 ?#w2 p#p1('one'))");
    ASSERT_TRUE(doc.insertBefore(main, p1, p2));
    EXPECT_EQ(dump(main), "div#main(p#p1('one') p#p2('two' span#deep('s')) ?#w1 ?#w2)");
    // A reference that is not a child appends.
    ASSERT_TRUE(doc.insertBefore(main, p1, doc.getElementById("deep")));
    // deep is a grandchild of main, inside p2, so it does not count as a reference.
    EXPECT_EQ(main->children.back(), p1);
}

TEST_F(Queries, RemoveChildUsesTheRealParentAndKeepsTheNode) {
    DomNode* deep = doc.getElementById("deep");
    DomNode* body = doc.getElementsByTagName("body").at(0);
    ASSERT_TRUE(doc.removeChild(deep));
    EXPECT_EQ(deep->parent, nullptr);
    EXPECT_EQ(doc.getElementById("deep"), nullptr);
    // The node has no parent any more, so there is nothing to remove it from.
    EXPECT_FALSE(doc.removeChild(deep));
    ASSERT_TRUE(doc.appendChild(body, deep));
    // The removed node stayed alive while detached, so the old pointer can be inserted again and
    // is the very node found.
    EXPECT_EQ(doc.getElementById("deep"), deep);
    (void)body;
}

TEST_F(Queries, ContainsLooksAtAllDescendants) {
    DomNode* main = doc.getElementById("main");
    EXPECT_TRUE(doc.contains(main, doc.getElementById("p2")));
    EXPECT_TRUE(doc.contains(main, doc.getElementById("deep")));
    // A node does not count as its own descendant.
    EXPECT_FALSE(doc.contains(main, main));
    EXPECT_FALSE(doc.contains(doc.getElementById("p2"), main));
    EXPECT_FALSE(doc.contains(main, nullptr));
}

TEST_F(Queries, EditsThatWouldBreakTheTreeAreRefused) {
    DomNode* main = doc.getElementById("main");
    DomNode* deep = doc.getElementById("deep");
    EXPECT_FALSE(doc.appendChild(deep, main)); // an ancestor into its descendant
    EXPECT_FALSE(doc.appendChild(main, main)); // into itself
    EXPECT_FALSE(doc.insertBefore(deep, main, nullptr));
    DomNode* text = deep->children.at(0);
    EXPECT_FALSE(doc.appendChild(text, doc.createElement("b"))); // a text node takes no child
    EXPECT_FALSE(doc.appendChild(main, doc.documentNode()));
    // The refused edits must not have detached anything on the way: deep is still reachable from
    // the document.
    EXPECT_TRUE(doc.isInDocument(deep));
}

TEST_F(Queries, AttributesIgnoreCaseAndLowerNewNames) {
    DomNode* p1 = doc.getElementById("p1");
    doc.setAttribute(p1, "Data-Value", "v");
    ASSERT_NE(p1->findAttribute("DATA-value"), nullptr);
    EXPECT_EQ(p1->findAttribute("data-value")->name, "data-value");
    doc.setAttribute(p1, "CLASS", "changed");
    EXPECT_EQ(*p1->attribute("class"), "changed");
    // id, class, name and data-value make four: setting "CLASS" replaced the existing value and
    // did not add a fifth.
    EXPECT_EQ(p1->attributes.size(), 4u);
    doc.removeAttribute(p1, "NAME");
    EXPECT_EQ(p1->attribute("name"), nullptr);
    // Removing an attribute leaves the others in their order.
    EXPECT_EQ(p1->attributes.front().name, "id");
    // Attribute edits on a text node do nothing.
    DomNode* text = p1->children.at(0);
    doc.setAttribute(text, "a", "b");
    EXPECT_TRUE(text->attributes.empty());
}

TEST_F(Queries, CreatedElementsAreDetachedUntilInserted) {
    DomNode* canvas = doc.createElement("CANVAS");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->tag, GUMBO_TAG_CANVAS);
    // Creating a node does not place it in the tree; only the insertion below does.
    EXPECT_FALSE(doc.isInDocument(canvas));
    DomNode* custom = doc.createElement("game-view");
    EXPECT_EQ(custom->tag, GUMBO_TAG_UNKNOWN);
    doc.appendChild(doc.getElementsByTagName("body").at(0), canvas);
    EXPECT_TRUE(doc.isInDocument(canvas));
}

TEST(QueriesBeforeLoad, GiveEmptyResults) {
    DomDocument doc;
    EXPECT_TRUE(doc.getElementsByTagName("div").empty());
    EXPECT_EQ(doc.getElementById("x"), nullptr);
    // Without a page there is no element to hand out, so callers get null.
    EXPECT_EQ(doc.createElement("div"), nullptr);
    doc.write("<div id=x>");
    EXPECT_EQ(doc.getElementById("x"), nullptr); // waits for the page
}

} // namespace
