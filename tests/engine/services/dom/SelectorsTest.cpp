// CSS selectors on a parsed page: each row's answer is the one headless
// Chromium 156 gave for the same markup (document.querySelectorAll, the
// elements named by id, or by tag where they have none; "!" a SyntaxError).
// The template element is matched as an element; what it holds is not.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DomTestSupport.h"
#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/Selectors.h"

using domtest::RecordingHost;
using nimbo::DomDocument;
using nimbo::DomNode;

namespace {

const char* kPage = R"(<!DOCTYPE html>
<html><head><title>t</title></head>
<body>
<canvas id="c" class="game"></canvas><div class="box" id="b"><canvas id="d" data-k="v"></canvas></div>
<ul id="list" lang="en-US">
  <li id="l1" class="item first" title="a b c">1</li>
  <li id="l2" class="item" data-x="pre-mid-suf">2</li>
  <li id="l3" class="item odd" data-x="PRE">3</li>
  <li id="l4" class="item">4</li>
  <li id="l5" class="Item" lang="en">5</li>
</ul>
<p id="p1">x<span id="s1">y</span><em id="e1"></em><span id="s2" class="a b"></span></p>
<my-widget id="w1" data-k="v v2"></my-widget><div id="123"></div>
<template id="tpl"><p id="intpl" class="box"></p></template>
</body></html>)";

std::string name(const DomNode* n) {
    const std::string* id = n->attribute("id");
    if (id && !id->empty())
        return *id;
    return n->tag == GUMBO_TAG_UNKNOWN ? n->text : gumbo_normalized_tagname(n->tag);
}

std::string names(const std::vector<DomNode*>& nodes) {
    std::string out;
    for (const DomNode* n : nodes)
        out += (out.empty() ? "" : ",") + name(n);
    return out;
}

bool inTemplate(const DomNode* n) {
    for (const DomNode* p = n->parent; p; p = p->parent)
        if (p->kind == nimbo::DomNodeKind::Template)
            return true;
    return false;
}

struct Row {
    const char* selectors;
    const char* chromium;
};

const Row kRows[] = {
    {"canvas", "c,d"},
    {"#c", "c"},
    {".game", "c"},
    {"div canvas", "d"},
    {"#b > canvas", "d"},
    {"#x, #d", "d"},
    {R"~(canvas[data-k="v"])~", "d"},
    {"body canvas.game", "c"},
    {"*", "html,head,title,body,c,b,d,list,l1,l2,l3,l4,l5,p1,s1,e1,s2,w1,123,tpl"},
    {"html", "html"},
    {"CANVAS", "c,d"},
    {"my-widget", "w1"},
    {"li.item", "l1,l2,l3,l4"},
    {".item.odd", "l3"},
    {".Item", "l5"},
    {"li:not(.item)", "l5"},
    {":not(li):not(span)", "html,head,title,body,c,b,d,list,p1,e1,w1,123,tpl"},
    {"[data-k]", "d,w1"},
    {"[data-k=v]", "d"},
    {"[data-k='v']", "d"},
    {"[data-k~=v2]", "w1"},
    {R"~([data-k~="v v2"])~", ""},
    {"[lang|=en]", "list,l5"},
    {"[data-x^=pre]", "l2"},
    {"[data-x$=suf]", "l2"},
    {"[data-x*=mid]", "l2"},
    {"[data-x^=pre i]", "l2,l3"},
    {"[data-x=pre s]", "!"},
    {"[DATA-X]", "l2,l3"},
    {"[title~=b]", "l1"},
    {R"~([data-x^=""])~", ""},
    {"li:first-child", "l1"},
    {"li:last-child", "l5"},
    {"span:first-child", "s1"},
    {"p > :last-child", "s2"},
    {"li:nth-child(2)", "l2"},
    {"li:nth-child(odd)", "l1,l3,l5"},
    {"li:nth-child(even)", "l2,l4"},
    {"li:nth-child(2n+1)", "l1,l3,l5"},
    {"li:nth-child(-n+2)", "l1,l2"},
    {"li:nth-child(n+4)", "l4,l5"},
    {"li:nth-child( 3n - 1 )", "l2,l5"},
    {"li:nth-child(0n+5)", "l5"},
    {"li:NTH-CHILD(+3)", "l3"},
    {"#l1 + li", "l2"},
    {"#l1 ~ li", "l2,l3,l4,l5"},
    {"#l1 ~ .odd + li", "l4"},
    {"ul li + li", "l2,l3,l4,l5"},
    {"ul > li > li", ""},
    {"body > *", "c,b,list,p1,w1,123,tpl"},
    {"head title", "title"},
    {"p span ~ span", "s2"},
    {"p em + span", "s2"},
    {R"~(#\31 23)~", "123"},
    {"#s1, #l1, #c", "c,l1,s1"},
    {"  #l2  ", "l2"},
    {"li:not(:first-child):not(:last-child)", "l2,l3,l4"},
    {"div/**/#b", "b"},
    {"#p1 *", "s1,e1,s2"},
    {":first-child", "html,head,title,c,d,l1,s1"},
    {"li:not(.a, .odd)", "l1,l2,l4,l5"},
    {"ul :not(li)", ""},
    {"span:last-child", "s2"},
    {"html > body > ul > li:nth-child(3)", "l3"},
    {"", "!"},
    {" ", "!"},
    {"div >", "!"},
    {"> div", "!"},
    {"div,", "!"},
    {",div", "!"},
    {"#1", "!"},
    {".1a", "!"},
    {"[a=1]", "!"},
    {"[a", ""},
    {"a]", "!"},
    {":nth-child(2n+)", "!"},
    {":nth-child(n 1)", "!"},
    {":nth-child(+ 2)", "!"},
    {":nth-child(2 n)", "!"},
    {":not()", "!"},
    {"div!", "!"},
    {"svg|rect", "!"},
    {"li:first-child()", "!"},
    {R"~(a[b="c" x])~", "!"},
    {"li:nth-child(n)", "l1,l2,l3,l4,l5"},
    {"li:nth-child(-n+0)", ""},
    {"#b>canvas", "d"},
    {"div~ul", "list"},
    {"p   >   span", "s1,s2"},
    // Chains of combinators where a failed try rules out the ancestors or
    // the earlier siblings further on, and where it does not.
    {"body > div ~ ul li", "l1,l2,l3,l4,l5"},
    {"div ~ ul > li ~ li.odd", "l3"},
    {"body > * > li:not(:first-child) ~ .item", "l3,l4"},
    {"html body ul li + li + li", "l3,l4,l5"},
    {".box ~ ul ~ p > em ~ span", "s2"},
    {"canvas ~ ul li:last-child", "l5"},
    {"#b canvas ~ li", ""},
    {"ul ~ p span:first-child", "s1"},
    {"head ~ body > div > canvas", "d"},
    {"body div ~ * ~ div", "123"},
    {"p ~ my-widget ~ div ~ template", "tpl"},
    {"li ~ li ~ li ~ li ~ li", "l5"},
    {"ul > li.item ~ li.item ~ li.item ~ li.item", "l4"},
    {"div ~ ul li ~ li ~ .Item", "l5"},
    {".box > canvas, .game ~ ul li:first-child", "d,l1"},
    {"body > :not(div) ~ div canvas", "d"},
    {"ul li:nth-child(2) ~ li:not(.item)", "l5"},
    {":not(p) > span ~ span", ""},
    {"p > :not(em) + *", "e1"},
    {"html > * > * > * > li", ""},
    {"html * * li", "l1,l2,l3,l4,l5"},
    {"body > * li, html > * > template", "l1,l2,l3,l4,l5,tpl"},
    {"#list ~ * ~ *", "w1,123,tpl"},
    {"template ~ div", ""},
    {"div + template", "tpl"},
    {"canvas + div > canvas", "d"},
    {"[lang|=en] > li[lang]", "l5"},
    {"li:not([title]) ~ li[data-x] ~ li", "l4,l5"},
    {"template", "tpl"},
    {"template p, #intpl", ""},
};

class Selectors : public ::testing::TestWithParam<Row> {
protected:
    RecordingHost host;
    DomDocument doc;
    void SetUp() override { doc.beginParse(&host, "http://game.test/", kPage); }
};

TEST_P(Selectors, AnswerAsChromium) {
    const Row& row = GetParam();
    const auto all = doc.querySelectorAll(row.selectors);
    const auto first = doc.querySelector(row.selectors);
    if (std::string(row.chromium) == "!") {
        EXPECT_FALSE(all.has_value());
        EXPECT_FALSE(first.has_value());
        return;
    }
    ASSERT_TRUE(all.has_value());
    EXPECT_EQ(names(*all), row.chromium);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(*first, all->empty() ? nullptr : all->front());
    // Every element of the page agrees with the list through matches.
    std::vector<DomNode*> matching;
    doc.forEachNode([&](DomNode* n) {
        if (n->isElement() && doc.isInDocument(n) && !inTemplate(n) && doc.matches(n, row.selectors).value())
            matching.push_back(n);
    });
    EXPECT_EQ(matching.size(), all->size());
}

INSTANTIATE_TEST_SUITE_P(Rows, Selectors, ::testing::ValuesIn(kRows));

// Chromium reads these too (pseudo-elements, states, :root, namespaces,
// "of S"); the engine does not match them and says so rather than answering
// for a selector it did not read.
TEST(SelectorsNotRead, AreRefused) {
    for (const char* text : {"div::before", ":hover", ":root", "*|*", "[*|a]", ":nth-child(2 of .a)"})
        EXPECT_EQ(nimbo::SelectorList::parse(text), nullptr) << text;
}

std::string nested(std::size_t levels, const std::string& inner) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i)
        text += ":not(";
    text += inner;
    return text + std::string(levels, ')');
}

std::string chain(std::size_t compounds) {
    std::string text = "div";
    for (std::size_t i = 1; i < compounds; ++i)
        text += " div";
    return text;
}

// Matching recurses once per :not() and per compound of a chain: past the
// depth a page's tree may have, a selector is refused, however deep.
TEST(SelectorsNesting, AreBoundedAsTheTreeIs) {
    EXPECT_NE(nimbo::SelectorList::parse(nested(511, "p")), nullptr);
    EXPECT_EQ(nimbo::SelectorList::parse(nested(512, "p")), nullptr);
    EXPECT_EQ(nimbo::SelectorList::parse(nested(100000, "p")), nullptr);
    EXPECT_NE(nimbo::SelectorList::parse(chain(512)), nullptr);
    EXPECT_EQ(nimbo::SelectorList::parse(chain(513)), nullptr);
    EXPECT_EQ(nimbo::SelectorList::parse(nested(300, chain(300))), nullptr);
    EXPECT_EQ(nimbo::SelectorList::parse(std::string(100000, '(')), nullptr);

    // Matching at the bound recurses as deep as it goes.
    RecordingHost host;
    DomDocument doc;
    doc.beginParse(&host, "http://game.test/", "<!DOCTYPE html><body><p id=p>");
    DomNode* p = doc.getElementById("p");
    EXPECT_TRUE(doc.matches(p, nested(510, "p")).value());
    EXPECT_FALSE(doc.matches(p, nested(511, "p")).value());
}

// Trees built by script, deeper than the page parser makes them and with
// many siblings: every answer complete, on the trees that made the matcher
// retry every ancestor and count every sibling.
TEST(SelectorsOnLargeTrees, AnswerInFull) {
    RecordingHost host;
    DomDocument doc;
    doc.beginParse(&host, "http://game.test/", "<!DOCTYPE html><body><main id=chain></main><section id=row>");
    DomNode* at = doc.getElementById("chain");
    for (int i = 0; i < 2000; ++i) {
        DomNode* div = doc.createElement("div");
        doc.appendChild(at, div);
        at = div;
    }
    DomNode* row = doc.getElementById("row");
    for (int i = 0; i < 20000; ++i)
        doc.appendChild(row, doc.createElement("div"));
    DomNode* chainTop = doc.getElementById("chain");
    auto count = [&](const std::string& selectors, const DomNode* scope) {
        return doc.querySelectorAll(selectors, scope).value().size();
    };
    EXPECT_EQ(count("p div div div", chainTop), 0u);
    EXPECT_EQ(count("p " + chain(30), chainTop), 0u);
    EXPECT_EQ(count(chain(29) + " div:not(x)", chainTop), 2000u - 29u);
    EXPECT_EQ(count("main > div div", chainTop), 1999u);
    EXPECT_EQ(count(chain(512), chainTop), 2000u - 511u); // matching recurses as deep as allowed
    EXPECT_EQ(count(":first-child", row), 1u);
    EXPECT_EQ(count(":last-child", row), 1u);
    EXPECT_EQ(count(":nth-child(2n+1)", row), 10000u);
    EXPECT_EQ(count("div + div", row), 19999u);
    EXPECT_EQ(count("div ~ div", row), 19999u);
    EXPECT_EQ(count("p ~ div", row), 0u);
    EXPECT_EQ(count("section > :first-child ~ div:last-child", row), 1u);
}

struct ScopedQueries : ::testing::Test {
    RecordingHost host;
    DomDocument doc;
    void SetUp() override { doc.beginParse(&host, "http://game.test/", kPage); }
    DomNode* byId(const char* id) { return doc.getElementById(id); }
};

// Below an element only its descendants are found, but a selector is matched
// against the whole tree, as browsers match it.
TEST_F(ScopedQueries, FindDescendantsMatchedInTheWholeTree) {
    DomNode* list = byId("list");
    EXPECT_EQ(names(doc.querySelectorAll("li", list).value()), "l1,l2,l3,l4,l5");
    EXPECT_EQ(names(doc.querySelectorAll("body ul > .item:nth-child(2n)", list).value()), "l2,l4");
    EXPECT_EQ(doc.querySelector("ul", list).value(), nullptr);
    EXPECT_EQ(names(doc.querySelectorAll("*", byId("b")).value()), "d");
    EXPECT_EQ(doc.closest(byId("d"), ".box").value(), byId("b"));
    EXPECT_EQ(doc.closest(byId("d"), "canvas").value(), byId("d"));
    EXPECT_EQ(doc.closest(byId("d"), "ul").value(), nullptr);

    // A detached element: searched below, matched up to its own root, which
    // counts as a first and last child.
    DomNode* box = doc.createElement("div");
    DomNode* p = doc.createElement("p");
    DomNode* i = doc.createElement("i");
    doc.appendChild(box, p);
    doc.appendChild(p, i);
    EXPECT_EQ(doc.querySelector("div > p i", box).value(), i);
    EXPECT_TRUE(doc.querySelectorAll("body i", box).value().empty());
    EXPECT_TRUE(doc.matches(box, "div:first-child:last-child:nth-child(1)").value());
    EXPECT_EQ(doc.closest(i, "div").value(), box);
}

// A query walks the tree once, learning each element's chains from its
// parent, ancestors and earlier siblings, those above the scope included:
// below every element of the page it finds what matching each element on
// its own finds, in document order, for every row and for chains whose
// relatives stand above the scope or beside it.
TEST_F(ScopedQueries, AgreeWithMatchingEachElementBelowEveryScope) {
    std::vector<std::string> selectors = {
        "#b ~ ul li",           "canvas + div canvas",   "p > span ~ span",
        ":not(#l1) ~ li",       "body > ul > li + .odd", "html li:last-child",
        "div ~ * li ~ li.item", "ul li:not(li + li)",    "head ~ body *"};
    for (const Row& row : kRows)
        if (std::string(row.chromium) != "!")
            selectors.push_back(row.selectors);
    std::vector<DomNode*> scopes;
    doc.forEachNode([&](DomNode* n) {
        if (n->isElement() && doc.isInDocument(n) && !inTemplate(n) &&
            n->kind != nimbo::DomNodeKind::Template)
            scopes.push_back(n);
    });
    for (const std::string& text : selectors)
        for (DomNode* scope : scopes) {
            std::vector<DomNode*> one;
            doc.forEachNode([&](DomNode* n) {
                if (n != scope && n->isElement() && scope->isInclusiveAncestorOf(n) && !inTemplate(n) &&
                    doc.matches(n, text).value())
                    one.push_back(n);
            });
            EXPECT_EQ(names(doc.querySelectorAll(text, scope).value()), names(one))
                << text << " below " << name(scope);
        }
}

} // namespace
