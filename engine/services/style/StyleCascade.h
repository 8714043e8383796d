#pragma once
// The cascade of the page's style rules for one element: of the rules in
// force (the sheets' style rules whose media match, in the order of the
// sheets in the document and of the rules in each), the declarations of
// those whose selectors match the element win per property by importance,
// then specificity, then order, as CSS orders author declarations. The
// inline style and inheritance are the page script's part (it holds the
// inline declarations). Selectors are matched by dom/Selectors; a rule
// whose selector list it cannot read is dropped whole, as CSS drops it.
// Main thread only.
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/services/dom/DomNode.h"
#include "engine/services/style/StyleSheet.h"

namespace nimbo {

class SelectorList;

class StyleCascade {
public:
    StyleCascade();
    ~StyleCascade();
    StyleCascade(const StyleCascade&) = delete;
    StyleCascade& operator=(const StyleCascade&) = delete;

    void clear();
    // The next rule in cascade order; false (and nothing kept) when its
    // selector list does not parse.
    bool addRule(std::string_view selectorText, std::vector<CssDeclaration> declarations);
    std::size_t ruleCount() const { return rules_.size(); }
    // The winning declaration of each property for `element`, in no order.
    std::vector<const CssDeclaration*> cascade(const DomNode* element) const;

private:
    struct Entry {
        std::unique_ptr<SelectorList> selector;
        unsigned specificity = 0;
        std::size_t rule = 0;
    };
    std::vector<std::vector<CssDeclaration>> rules_;
    std::vector<Entry> entries_;
};

} // namespace nimbo
