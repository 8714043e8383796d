#pragma once
// One node of the page tree. The tree is ours: gumbo parses the page text, and
// the page loader copies what gumbo built into these nodes (see DomDocument),
// so that script edits, wrappers and a parse that stops at every script never
// touch gumbo's own records. Main thread only.
#include <gumbo.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace nimbo {

class Node;

enum class DomNodeKind : std::uint8_t {
    Document,
    Element,
    Text, // text that is not whitespace only
    CData,
    Comment,
    Whitespace, // whitespace-only text
    Template,   // a template element (its own kind, as gumbo has it)
};

struct DomAttribute {
    std::string name;
    std::string value;
};

struct DomNode {
    // What a walk of the tree reads of every node comes first, in one
    // cache line: a query over a deep or long tree waits on each node's
    // memory, and a second line per node would double the wait.
    DomNodeKind kind = DomNodeKind::Element;
    GumboTag tag = GUMBO_TAG_UNKNOWN;
    GumboNamespaceEnum ns = GUMBO_NAMESPACE_HTML;
    // A script element that was prepared once runs never again, moved or
    // cloned ("already started").
    bool scriptStarted = false;
    DomNode* parent = nullptr;
    std::vector<DomNode*> children;
    // The node's script wrapper; the node holds one reference on it.
    Node* wrapper = nullptr;
    std::string text;                     // text kinds and comments
    std::vector<DomAttribute> attributes; // elements

    // A template is an element as well (its children are its content).
    bool isElement() const { return kind == DomNodeKind::Element || kind == DomNodeKind::Template; }
    bool canHaveChildren() const {
        return kind == DomNodeKind::Element || kind == DomNodeKind::Template || kind == DomNodeKind::Document;
    }

    // First attribute whose name equals `name` without regard to ASCII case.
    const DomAttribute* findAttribute(std::string_view name) const;
    DomAttribute* findAttribute(std::string_view name);
    // The attribute's value, or nullptr.
    const std::string* attribute(std::string_view name) const;

    // Element with that tag in the HTML namespace.
    bool is(GumboTag t) const { return kind == DomNodeKind::Element && tag == t; }
    // An element's tag name in lower case; an element of a tag gumbo does
    // not know keeps its name in its text.
    std::string_view localName() const {
        return tag == GUMBO_TAG_UNKNOWN ? std::string_view(text) : gumbo_normalized_tagname(tag);
    }

    // Position among the parent's children; -1 without parent.
    int indexInParent() const;
    // True when `other` is this node or lies below it.
    bool isInclusiveAncestorOf(const DomNode* other) const;

    // Takes the node out of its parent's children (nothing without parent).
    void detach();
    // Appends / inserts `child` (which must have no parent). Insertion at an
    // index past the end appends.
    void append(DomNode* child);
    void insertAt(DomNode* child, std::size_t index);
};

// Calls `visit(element)` on each element below `top` in document order,
// until it answers false. A template is an element too, but what it holds
// is its content, which no walk of the tree enters. The path down is kept
// as a list, so a tree as deep as script makes it costs no stack.
template <class Visit> void forEachElementBelow(const DomNode* top, Visit&& visit) {
    std::vector<std::pair<const DomNode*, std::size_t>> path{{top, 0}};
    while (!path.empty()) {
        auto& [parent, next] = path.back();
        if (next >= parent->children.size()) {
            path.pop_back();
            continue;
        }
        DomNode* n = parent->children[next++];
        if (!n->isElement())
            continue;
        if (!visit(n))
            return;
        if (n->kind != DomNodeKind::Template && !n->children.empty())
            path.emplace_back(n, 0);
    }
}

// A count of the changes of every page tree (children added, moved or
// taken away, attributes written): what a script works out from a tree is
// still right while the count stands.
std::uint64_t domTreeVersion();
void noteDomTreeChange();
// A count of the changes that can change what a tag, class or name query
// finds: children added, moved or taken away, the class, id and name
// attributes written, markup written for the parser. Kept in a double the
// page's script reads in place (its live element lists check it on every
// read), so that a list of an unchanged tree costs no native call.
double* domListVersionCell();
void noteDomListChange();

// ASCII-only lower-casing and comparison (HTML names).
std::string asciiLower(std::string_view text);
bool asciiEqualIgnoreCase(std::string_view a, std::string_view b);
// HTML's whitespace, and the words of a list it separates (a class value).
bool isAsciiSpace(char c);
std::vector<std::string_view> splitSpaces(std::string_view text);

} // namespace nimbo
