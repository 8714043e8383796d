/*
 * Collects style rules and works out which declaration wins each property for one element.
 * addRule() splits a selector list into entries that share the rule's index, and cascade() walks
 * those entries in order, ranking the declarations of the rules that match. Rules must be added in
 * cascade order, since the index settles ties.
 */
#include "engine/services/style/StyleCascade.h"

#include <string>
#include <tuple>
#include <unordered_map>

#include "engine/services/dom/Selectors.h"

namespace nimbo {

// Defined here because destroying an Entry needs the complete SelectorList, which the header only
// declares.
StyleCascade::StyleCascade() = default;
StyleCascade::~StyleCascade() = default;

void StyleCascade::clear() {
    rules_.clear();
    entries_.clear();
}

bool StyleCascade::addRule(std::string_view selectorText, std::vector<CssDeclaration> declarations) {
    // Each selector of the list on its own, with its own specificity; one
    // the matcher cannot read drops the rule.
    std::vector<Entry> made;
    for (const std::string& one : splitSelectorList(selectorText)) {
        Entry e;
        e.selector = SelectorList::parse(one);
        if (!e.selector)
            return false;
        e.specificity = selectorSpecificity(one);
        e.rule = rules_.size();
        made.push_back(std::move(e));
    }
    if (made.empty())
        return false;
    // Nothing is stored until every selector has parsed, so a refused rule leaves no entries
    // behind and e.rule above stays the right index.
    rules_.push_back(std::move(declarations));
    for (Entry& e : made)
        entries_.push_back(std::move(e));
    return true;
}

std::vector<const CssDeclaration*> StyleCascade::cascade(const DomNode* element) const {
    // Importance, specificity, rule order, place in the rule: the greatest
    // wins.
    using Rank = std::tuple<bool, unsigned, std::size_t, std::size_t>;
    struct Best {
        Rank rank;
        const CssDeclaration* declaration;
    };
    std::unordered_map<std::string_view, Best> best;
    if (!element || !element->isElement())
        return {};
    SelectorMatchCache cache;
    // A rule's selectors are consecutive entries: the most specific one that
    // matches is the rule's.
    for (std::size_t i = 0; i < entries_.size();) {
        const std::size_t rule = entries_[i].rule;
        unsigned specificity = 0;
        bool matched = false;
        for (; i < entries_.size() && entries_[i].rule == rule; ++i) {
            // Matching is skipped when it could not raise the specificity already found.
            if ((!matched || entries_[i].specificity > specificity) &&
                entries_[i].selector->matches(element, cache)) {
                matched = true;
                specificity = std::max(specificity, entries_[i].specificity);
            }
        }
        if (!matched)
            continue;
        const std::vector<CssDeclaration>& declarations = rules_[rule];
        for (std::size_t d = 0; d < declarations.size(); ++d) {
            // Compared from left to right: an important declaration in rule 0 beats a plain one in
            // rule 5 whatever their selectors, and of two equals in one rule the later d wins.
            const Rank rank{declarations[d].important, specificity, rule, d};
            auto [at, fresh] = best.try_emplace(declarations[d].name, Best{rank, &declarations[d]});
            if (!fresh && at->second.rank < rank)
                at->second = Best{rank, &declarations[d]};
        }
    }
    // The pointers lead into rules_, so clear() ends them.
    std::vector<const CssDeclaration*> out;
    out.reserve(best.size());
    for (const auto& [name, b] : best)
        out.push_back(b.declaration);
    return out;
}

} // namespace nimbo
