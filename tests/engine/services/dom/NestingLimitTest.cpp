// Pages nested far beyond any real page: the tree stops growing deeper at the
// limit (deeper tags become siblings there) and the parse stays linear, while
// long flat pages with implied end tags keep every element.
#include <gtest/gtest.h>

#include <functional>

#include "DomTestSupport.h"
#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/NestingLimit.h"

using domtest::RecordingHost;
using nimbo::DomDocument;
using nimbo::DomNode;

namespace {

// Feeds generated pages through limitNesting and DomDocument and measures the tree that comes out.
// repeat() builds the pages, maxDepth() and countTag() measure the result, and a RecordingHost
// collects script events. One test goes past the limit, one expects flat pages to pass unchanged,
// and the last checks that blanked text keeps its length and lines.
std::string repeat(const std::string& s, int n) {
    std::string out;
    out.reserve(s.size() * static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}

// Deepest element below the document node (iterative: the tree may be deep).
std::size_t maxDepth(const DomNode* root) {
    std::size_t deepest = 0;
    // The document node counts as depth 0, so html is 1, body is 2 and a div directly in body is
    // 3. The comparison with kMaxTreeDepth rests on this numbering.
    std::vector<std::pair<const DomNode*, std::size_t>> stack{{root, 0}};
    while (!stack.empty()) {
        // The pair is copied, not bound by reference, because pop_back destroys the stack entry
        // before n and d are used.
        auto [n, d] = stack.back();
        stack.pop_back();
        deepest = std::max(deepest, d);
        for (const DomNode* c : n->children)
            if (c->kind == nimbo::DomNodeKind::Element)
                stack.push_back({c, d + 1});
    }
    return deepest;
}

std::size_t countTag(DomDocument& doc, const char* tag) {
    return doc.getElementsByTagName(tag).size();
}

TEST(NestingLimit, HostilePagesStopAtTheLimitAndKeepWhatFollows) {
    struct Case {
        const char* what;
        std::string page;
        std::function<void(DomDocument&)> check;
    } cases[] = {
        {"100,000 nested divs",
         "<body>" + repeat("<div>", 100000) + "deep" + repeat("</div>", 100000) + "<p id=after>",
         [](DomDocument& doc) {
             // html and body use depths 1 and 2, so the divs fill depths 3 to kMaxTreeDepth, which
             // makes kMaxTreeDepth - 2 of them. The span row has one more container, the box div,
             // hence its - 3.
             EXPECT_EQ(countTag(doc, "div"), nimbo::kMaxTreeDepth - 2);
             DomNode* after = doc.getElementById("after");
             // A failed ASSERT leaves just this lambda, so the remaining rows still run.
             ASSERT_NE(after, nullptr);
             EXPECT_TRUE(after->parent->is(GUMBO_TAG_BODY))
                 << "the closing tags of the deep part close nothing above it";
         }},
        {"100,000 nested spans without end tags",
         "<body><div id=box>" + repeat("<span class=s>", 100000) + "x",
         [](DomDocument& doc) { EXPECT_EQ(countTag(doc, "span"), nimbo::kMaxTreeDepth - 3); }},
        {"nested tables", "<body>" + repeat("<table><tr><td>", 30000) + "cell",
         [](DomDocument& doc) { EXPECT_GT(countTag(doc, "td"), 0u); }},
        {"deep part inside a page container",
         "<body><div id=game>" + repeat("<i>", 5000) + repeat("</i>", 5000) +
             "<canvas id=c></canvas></div><p id=after>",
         [](DomDocument& doc) {
             ASSERT_NE(doc.getElementById("c"), nullptr);
             EXPECT_EQ(*doc.getElementById("c")->parent->attribute("id"), "game");
             EXPECT_TRUE(doc.getElementById("after")->parent->is(GUMBO_TAG_BODY));
         }},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        // Declared after host, so it is destroyed first and never outlives the host it was given.
        DomDocument doc;
        doc.enableScripts();
        doc.beginParse(&host, "http://game.test/", c.page);
        ASSERT_TRUE(doc.isLoaded());
        // An upper bound, not an exact depth: the parser adds elements of its own, such as the
        // tbody implied in the nested tables.
        EXPECT_LE(maxDepth(doc.documentNode()), nimbo::kMaxTreeDepth);
        c.check(doc);
    }
}

// Long pages of elements whose end tags are implied never reach the limit.
TEST(NestingLimit, FlatPagesWithImpliedEndTagsKeepEveryElement) {
    struct Case {
        const char* what;
        std::string page;
        const char* tag;
        std::size_t count;
    } cases[] = {
        {"list items", "<ul>" + repeat("<li>item", 3000) + "</ul>", "li", 3000},
        {"list items holding paragraphs", "<ol>" + repeat("<li><p>text", 3000) + "</ol>", "li", 3000},
        {"paragraphs", repeat("<p>para", 3000), "p", 3000},
        {"paragraphs and divs", repeat("<p>para<div>d</div>", 3000), "div", 3000},
        {"table rows", "<table>" + repeat("<tr><td>a<td>b", 3000) + "</table>", "tr", 3000},
        {"options", "<select>" + repeat("<option>o", 3000) + "</select>", "option", 3000},
        {"definitions", "<dl>" + repeat("<dt>t<dd>d", 3000) + "</dl>", "dd", 3000},
        {"closed spans", repeat("<span>s</span>", 3000), "span", 3000},
        {"script text is no markup", "<script>" + repeat("'<div>';", 3000) + "</script>" + repeat("<p>x", 10),
         "p", 10},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string text = "<body>" + c.page;
        // limitNesting edits its argument in place, so text stays untouched for the comparison and
        // the parse.
        std::string copy = text;
        EXPECT_EQ(nimbo::limitNesting(copy), 0u);
        EXPECT_EQ(copy, text);
        RecordingHost host;
        DomDocument doc;
        doc.beginParse(&host, "http://game.test/", text);
        EXPECT_EQ(countTag(doc, c.tag), c.count);
    }
}

// Blanking keeps the text's length and lines: scripts after a deep part run
// with the line they stand on.
TEST(NestingLimit, BlankedTagsKeepOffsetsAndLines) {
    std::string page =
        "<body>\n" + repeat("<div\nclass=x>", 1000) + repeat("</div>", 1000) + "\n<script>after</script>";
    std::string limited = page;
    // The result counts the start tags past the limit; their end tags do not add to it.
    EXPECT_EQ(nimbo::limitNesting(limited), 1000u - (nimbo::kMaxTreeDepth - 2));
    EXPECT_EQ(limited.size(), page.size());
    EXPECT_EQ(std::count(limited.begin(), limited.end(), '\n'), std::count(page.begin(), page.end(), '\n'));
    RecordingHost host;
    DomDocument doc;
    doc.enableScripts();
    // The unlimited page goes in here, so the event shows the limit as the document applies it
    // itself.
    doc.beginParse(&host, "http://game.test/", page);
    EXPECT_EQ(host.events, (std::vector<std::string>{"inline after @1003", "loaded"}));
}

} // namespace
