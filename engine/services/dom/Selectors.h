#pragma once
// CSS selectors as the page's queries take them (querySelector,
// querySelectorAll, matches, closest on the document and on every element):
// type, universal, #id, .class and attribute selectors ([a], =, ~=, |=, ^=,
// $=, *=, and the i flag), compound selectors, the four combinators,
// selector lists, :first-child, :last-child, :nth-child(an+b) and
// :not(list). Anything else does not parse, and the caller answers the
// script with a SyntaxError as browsers do: a selector the engine cannot
// match is refused rather than read as some other selector. So is one that
// nests deeper than a page's tree may (kMaxTreeDepth), counting each :not()
// and each compound of a chain as a level: matching recurses once per level.
//
// Matching is against the page tree itself, so no script wrappers are made
// for the nodes a query passes over. A template element is matched as an
// element; what it holds is its content, outside the tree a selector walks.
// Main thread only.
#include <memory>
#include <string_view>
#include <vector>

#include "engine/services/dom/DomNode.h"

namespace nimbo {

// What one query learns about the tree while it matches element after
// element: the positions of siblings among their parent's elements, and
// which chains of ancestors or earlier siblings hold no match for the rest
// of a selector, so that each is worked out once and a query's cost grows
// with the page rather than with its square. Valid while the tree does not
// change: one per query.
class SelectorMatchCache {
public:
    SelectorMatchCache();
    ~SelectorMatchCache();
    SelectorMatchCache(const SelectorMatchCache&) = delete;
    SelectorMatchCache& operator=(const SelectorMatchCache&) = delete;

    struct State;
    std::unique_ptr<State> state;
};

class SelectorList {
public:
    // Null when `text` is not a selector list of the forms above.
    static std::unique_ptr<SelectorList> parse(std::string_view text);
    // The same, from the lists parsed last (a page asks the same queries
    // over and over); null when the text does not parse. Main thread only.
    static std::shared_ptr<const SelectorList> parseShared(std::string_view text);
    ~SelectorList();
    SelectorList(const SelectorList&) = delete;
    SelectorList& operator=(const SelectorList&) = delete;

    // True when `element` (an element node) matches one of the selectors.
    // Combinators look at the element's ancestors and siblings wherever the
    // element is, in the page or detached.
    bool matches(const DomNode* element) const;
    // The same, sharing what is learnt with the query's other matches.
    bool matches(const DomNode* element, SelectorMatchCache& cache) const;
    // The elements below `top` (not `top` itself, nor what a template
    // holds) that match, in document order; only the first when
    // `firstOnly`. One walk of the tree answers for every element, each
    // compound tried only where the compounds left of it matched.
    void select(const DomNode* top, std::vector<DomNode*>& out, bool firstOnly) const;

    struct Complex;
    struct Plan;

private:
    SelectorList();
    friend class SelectorParser;
    std::vector<Complex> complexes_;
    // How select() walks for this list; null when it has too many compounds
    // for one walk.
    std::unique_ptr<const Plan> plan_;
};

} // namespace nimbo
