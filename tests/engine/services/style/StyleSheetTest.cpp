// Style sheets as CSS's syntax reads them, with its error recovery, the
// specificity of selectors, and the cascade of a parsed page's rules.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/DomTestSupport.h"
#include "engine/services/style/StyleCascade.h"
#include "engine/services/style/StyleSheet.h"

using nimbo::CssRule;

namespace {

// Flattens a rule list into one string, so a single comparison covers structure, order and values.
// Rules are joined by " | ", an important value gets a trailing "!", and a declaration reads
// name:value without spaces.
std::string describe(const std::vector<CssRule>& rules) {
    std::string out;
    for (const CssRule& r : rules) {
        if (!out.empty())
            out += " | ";
        switch (r.kind) {
        case CssRule::Kind::Style:
            out += r.prelude + " {";
            for (const auto& d : r.declarations)
                out += " " + d.name + ":" + d.value + (d.important ? "!" : "") + ";";
            out += " }";
            break;
        case CssRule::Kind::Media:
            // Nested rules go through the same function, so a media block shows its own rules
            // between square brackets.
            out += "@media " + r.prelude + " [" + describe(r.rules) + "]";
            break;
        case CssRule::Kind::Import:
            out += "@import " + r.prelude + (r.media.empty() ? "" : " " + r.media);
            break;
        case CssRule::Kind::Other:
            // Just the number of declarations is kept here: a font-face with a family and a src
            // reads "@font-face 2", and their values go unchecked.
            out += "@" + r.name + " " + std::to_string(r.declarations.size());
            break;
        }
    }
    return out;
}

TEST(StyleSheet, ReadsRulesAndDropsOnlyWhatDoesNotParse) {
    struct Case {
        const char* sheet;
        const char* rules;
    };
    // In the second sheet a name without a colon, a colon without a name and a name without a
    // value are dropped one by one, while b:c after them survives. A bad selector such as "#" or
    // ".k >" takes its whole block along. An import after a style rule is ignored, and an unclosed
    // block ends with the input.
    const Case cases[] = {
        {"html,body{margin:0;height:100%} canvas { display : block ; width:100% !important }",
         "html, body { margin:0; height:100%; } | canvas { display:block; width:100%!; }"},
        {"/* c */ a { color: red; ; bad; : x; width: ; b: c } # { x } .k > { y } p{q:r}",
         "a { color:red; b:c; } | p { q:r; }"},
        {"@import url(a.css) screen; @import 'b.css'; @charset 'x'; a{} @import 'late.css';",
         "@import a.css screen | @import b.css | a { }"},
        {"@media (min-width: 600px) { #c { width: 320px } x{} } @font-face { font-family: f; src: "
         "url(f.woff) }",
         "@media (min-width: 600px) [#c { width:320px; } | x { }] | @font-face 2"},
        {"a { content: '}'; width: 1px } b { x: url(\"a;b\") }",
         "a { content:'}'; width:1px; } | b { x:url(\"a;b\"); }"},
        {"a { width: 1px", "a { width:1px; }"},
        {"a b c", ""},
        {"<!-- a { x: y } -->", "a { x:y; }"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(nimbo::parseStyleSheet(c.sheet)), c.rules) << c.sheet;
    // A single rule is wanted here: two rules or blank text give no value, while spaces around one
    // rule do no harm.
    EXPECT_FALSE(nimbo::parseStyleRule("a{} b{}").has_value());
    EXPECT_FALSE(nimbo::parseStyleRule("  ").has_value());
    EXPECT_EQ(describe({*nimbo::parseStyleRule(" #c { width: 1px } ")}), "#c { width:1px; }");
}

TEST(StyleSheet, Specificity) {
    struct Case {
        const char* selector;
        unsigned ids, classes, types;
    };
    // Quoted "#." inside an attribute selector counts for nothing extra. :not takes its most
    // specific argument, so "#a, .b" adds one id and no class, and :where adds nothing.
    const Case cases[] = {
        {"*", 0, 0, 0},
        {"canvas", 0, 0, 1},
        {"body > canvas.game", 0, 1, 2},
        {"#c", 1, 0, 0},
        {"canvas#c[data-x='#.']", 1, 1, 1},
        {"li:nth-child(2n+1)", 0, 1, 1},
        {":not(#a, .b) p", 1, 0, 1},
        {"a::before", 0, 0, 2},
        {":where(#a) b", 0, 0, 1},
    };
    // The three counts share one number, ids from bit 20 and classes from bit 10, so plain integer
    // comparison ranks them while each lower count stays under 1024. "body > canvas.game" gives
    // 1024 + 2 = 1026.
    for (const Case& c : cases)
        EXPECT_EQ(nimbo::selectorSpecificity(c.selector), (c.ids << 20) | (c.classes << 10) | c.types)
            << c.selector;
}

// Importance, then specificity, then order; a rule whose selector the
// matcher cannot read is dropped whole.
TEST(StyleCascade, WinnersByImportanceSpecificityAndOrder) {
    domtest::RecordingHost host;
    nimbo::DomDocument doc;
    doc.beginParse(
        &host, "http://game.test/",
        "<!DOCTYPE html><html><body><div id=d class=k><canvas id=c class=game></canvas></div></body></html>");
    nimbo::StyleCascade cascade;
    EXPECT_TRUE(cascade.addRule("canvas", nimbo::parseDeclarations("width: 1px; height: 1px; left: 1px")));
    EXPECT_TRUE(cascade.addRule("#c, nothing", nimbo::parseDeclarations("width: 2px")));
    // Two types weigh 2 against the 1024 of ".game", so left: 3px loses to 4px, but the important
    // height wins in spite of that.
    EXPECT_TRUE(cascade.addRule("div canvas", nimbo::parseDeclarations("height: 3px !important; left: 3px")));
    EXPECT_TRUE(cascade.addRule(".game", nimbo::parseDeclarations("height: 4px; left: 4px")));
    EXPECT_FALSE(cascade.addRule("canvas:hover", nimbo::parseDeclarations("width: 5px")));
    // Accepted because the selector is readable, yet it matches no canvas, so 6px stays out.
    EXPECT_TRUE(cascade.addRule("p", nimbo::parseDeclarations("width: 6px")));
    std::map<std::string, std::string> won;
    for (const auto* d : cascade.cascade(doc.getElementById("c")))
        won[d->name] = d->value;
    EXPECT_EQ(won["width"], "2px");
    EXPECT_EQ(won["height"], "3px");
    EXPECT_EQ(won["left"], "4px");
    EXPECT_EQ(won.size(), 3u);
    // "div canvas" names the div only as an ancestor, so the div itself gets no declarations.
    EXPECT_TRUE(cascade.cascade(doc.getElementById("d")).empty());
}

} // namespace
