#pragma once
// CSS selectors as the page's queries take them (querySelector,
// querySelectorAll, matches, closest on the document and on every element):
// type, universal, #id, .class and attribute selectors ([a], =, ~=, |=, ^=,
// $=, *=, and the i flag), compound selectors, the four combinators,
// selector lists, :first-child, :last-child, :nth-child(an+b) and
// :not(list). Anything else does not parse, and the caller answers the
// script with a SyntaxError as browsers do: a selector the engine cannot
// match is refused rather than read as some other selector.
//
// Matching is against the page tree itself, so no script wrappers are made
// for the nodes a query passes over. Main thread only.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/services/dom/DomNode.h"

namespace nimbo {

class SelectorList {
public:
    // Null when `text` is not a selector list of the forms above.
    static std::unique_ptr<SelectorList> parse(std::string_view text);
    ~SelectorList();
    SelectorList(const SelectorList&) = delete;
    SelectorList& operator=(const SelectorList&) = delete;

    // True when `element` (an element node) matches one of the selectors.
    // Combinators look at the element's ancestors and siblings wherever the
    // element is, in the page or detached.
    bool matches(const DomNode* element) const;

    struct Complex;

private:
    SelectorList();
    friend class SelectorParser;
    std::vector<Complex> complexes_;
};

} // namespace nimbo
