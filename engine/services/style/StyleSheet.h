#pragma once
// Style sheets as CSS's syntax reads them: the rules of a sheet's text
// (style rules, @media, @import and any other at-rule kept as written), each
// style rule's declarations, and the error recovery CSS asks for: a rule or
// declaration that does not parse is dropped alone and reading goes on
// after it. Selectors are not read here: a style rule keeps its selector
// text for the page's selector matcher (dom/Selectors), which refuses what
// it cannot match; the cascade (StyleCascade) drops such a rule.
// Main thread or any: no state.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

struct CssDeclaration {
    std::string name; // lower-cased, a custom property ("--x") as written
    std::string value;
    bool important = false;
};

struct CssRule {
    enum class Kind { Style, Media, Import, Other };
    Kind kind = Kind::Style;
    // A style rule's selector text, a @media rule's query, an @import's
    // address (its media in `media`), another at-rule's prelude.
    std::string prelude;
    std::string media;
    std::string name;                         // an at-rule's name ("font-face"), lower-cased
    std::vector<CssDeclaration> declarations; // style rules and @font-face, @page ...
    std::vector<CssRule> rules;               // @media
    std::string block;                        // an at-rule's block as written
};

// The rules of a sheet, in order.
std::vector<CssRule> parseStyleSheet(std::string_view text);
// The one rule of `text` (CSSOM's insertRule): none when the text is not
// exactly one rule.
std::optional<CssRule> parseStyleRule(std::string_view text);
// The declarations of a block's text ("a: b; c: d !important").
std::vector<CssDeclaration> parseDeclarations(std::string_view text);
// A selector list as CSSOM writes it back: "html,body" is "html, body".
std::string serializeSelectorText(std::string_view text);
// The selectors of a list, split at its top-level commas, each trimmed.
std::vector<std::string> splitSelectorList(std::string_view text);
// A complex selector's specificity as one number: ids x 2^20 + classes,
// attributes and pseudo-classes x 2^10 + types and pseudo-elements.
unsigned selectorSpecificity(std::string_view complexSelector);

} // namespace nimbo
