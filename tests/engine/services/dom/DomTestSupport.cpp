/*
 * Turns a DOM subtree into one line of text by walking it depth first, so a test can compare a
 * whole tree with a string. Nodes that do not matter to the comparison give an empty string.
 */
#include "DomTestSupport.h"

namespace domtest {

std::string dump(const nimbo::DomNode* node) {
    using nimbo::DomNodeKind;
    if (!node)
        return "null";
    switch (node->kind) {
    case DomNodeKind::Text:
        return "'" + node->text + "'";
    case DomNodeKind::Whitespace:
    case DomNodeKind::Comment:
    case DomNodeKind::CData:
        return "";
    default:
        break;
    }
    std::string out;
    if (node->kind == DomNodeKind::Document) {
        out = "#doc";
    } else {
        out = node->tag == GUMBO_TAG_UNKNOWN ? "?" : gumbo_normalized_tagname(node->tag);
        if (const std::string* id = node->attribute("id"))
            out += "#" + *id;
    }
    std::string inner;
    for (const nimbo::DomNode* c : node->children) {
        std::string s = dump(c);
        // Skipped before the separator is added, so dropped nodes leave no double spaces.
        if (s.empty())
            continue;
        if (!inner.empty())
            inner += " ";
        inner += s;
    }
    if (!inner.empty())
        out += "(" + inner + ")";
    return out;
}

} // namespace domtest
