/*
 * Links and unlinks the nodes of the page tree, looks up attributes and compares HTML names by
 * ASCII case. The links go both ways: a child's parent pointer and its place in the parent's
 * children change together, and each such change advances two counters that callers compare to
 * learn whether an earlier result still stands. Nodes are joined by plain pointers, and nothing
 * here frees one.
 */
#include "engine/services/dom/DomNode.h"

#include <algorithm>

namespace nimbo {

namespace {
char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
} // namespace

std::string asciiLower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = lowerAscii(c);
    return out;
}

bool asciiEqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i]))
            return false;
    }
    return true;
}

bool isAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// The words are views into text, so its characters must outlive the list. Runs of whitespace
// separate once: "  a b " gives "a" and "b", and the empty word after the trailing space is
// dropped.
std::vector<std::string_view> splitSpaces(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && isAsciiSpace(text[i]))
            ++i;
        std::size_t start = i;
        while (i < text.size() && !isAsciiSpace(text[i]))
            ++i;
        if (i > start)
            out.push_back(text.substr(start, i - start));
    }
    return out;
}

const DomAttribute* DomNode::findAttribute(std::string_view name) const {
    for (const DomAttribute& a : attributes) {
        if (asciiEqualIgnoreCase(a.name, name))
            return &a;
    }
    return nullptr;
}

DomAttribute* DomNode::findAttribute(std::string_view name) {
    return const_cast<DomAttribute*>(static_cast<const DomNode*>(this)->findAttribute(name));
}

const std::string* DomNode::attribute(std::string_view name) const {
    const DomAttribute* a = findAttribute(name);
    return a ? &a->value : nullptr;
}

int DomNode::indexInParent() const {
    if (!parent)
        return -1;
    auto it = std::find(parent->children.begin(), parent->children.end(), this);
    return it == parent->children.end() ? -1 : static_cast<int>(it - parent->children.begin());
}

bool DomNode::isInclusiveAncestorOf(const DomNode* other) const {
    for (const DomNode* n = other; n; n = n->parent) {
        if (n == this)
            return true;
    }
    return false;
}

namespace {
std::uint64_t treeVersion = 0;
double listVersion = 0;
} // namespace

double* domListVersionCell() {
    return &listVersion;
}

void noteDomListChange() {
    ++listVersion;
}

std::uint64_t domTreeVersion() {
    return treeVersion;
}

void noteDomTreeChange() {
    ++treeVersion;
}

void DomNode::detach() {
    if (!parent)
        return;
    // Counted only past the parent check, so detaching a loose node leaves earlier results valid.
    ++treeVersion;
    ++listVersion;
    auto& siblings = parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    parent = nullptr;
}

void DomNode::append(DomNode* child) {
    ++treeVersion;
    ++listVersion;
    child->parent = this;
    children.push_back(child);
}

// Detach the child before working out index, as leaving the same parent shifts its later siblings:
// to move a before c in a, b, c, detach a first; c is then at 1 and the result is b, a, c.
void DomNode::insertAt(DomNode* child, std::size_t index) {
    ++treeVersion;
    ++listVersion;
    child->parent = this;
    if (index >= children.size()) {
        children.push_back(child);
    } else {
        children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), child);
    }
}

} // namespace nimbo
