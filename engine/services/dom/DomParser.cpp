/*
 * Connects page script to the page tree: it loads a page's text into the document, runs queries on
 * it and hands out one wrapper per node. loadPage settles the charset, converts the file and
 * passes the text to loadPageText, which starts the parse. Queries ask the document for nodes and
 * turn them into wrappers through makeWrapper, which keeps each wrapper on its node. The document
 * exists from construction until destroyDocument and is not made again, so afterwards loads do
 * nothing and queries find nothing.
 */
#include "engine/services/dom/DomParser.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/dom/DomClasses.h"
#include "engine/services/dom/Selectors.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace nimbo {

DomParser::DomParser(std::unique_ptr<DomDocumentHost> host)
    : document_(std::make_unique<DomDocument>()), host_(std::move(host)) {}

DomParser::~DomParser() {
    destroyDocument();
}

void DomParser::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, domParserClassRef(), this);
}

// One function shared by every parser, empty until the host sets it, so loadPage tests it before
// calling.
std::function<std::string(const std::string&)>& DomParser::charsetSource() {
    static std::function<std::string(const std::string&)> source;
    return source;
}

namespace {

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The charset named after "charset=" in a content value, or "".
std::string charsetOfContent(std::string_view content) {
    // Lower-casing keeps every byte in its place, so offsets found in this copy also cut the
    // original, whose spelling is returned. In "text/html; charset=GB2312" the word is found at
    // 11, the equals sign at 18, and the value runs from 19 up to 25.
    const std::string text = lower(content);
    for (std::size_t at = text.find("charset"); at != std::string::npos; at = text.find("charset", at + 7)) {
        std::size_t i = at + 7;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size() || text[i] != '=')
            continue;
        ++i;
        while (i < text.size() && isSpace(text[i]))
            ++i;
        if (i >= text.size())
            return {};
        if (text[i] == '"' || text[i] == '\'') {
            const std::size_t end = text.find(text[i], i + 1);
            return end == std::string::npos ? std::string() : std::string(content.substr(i + 1, end - i - 1));
        }
        std::size_t end = i;
        while (end < text.size() && !isSpace(text[end]) && text[end] != ';')
            ++end;
        return std::string(content.substr(i, end - i));
    }
    return {};
}

// The charset a page declares in a meta element within its first 1024 bytes,
// found the way a browser pre-scans a page whose answer named none: a
// charset attribute, or an http-equiv "content-type" with a content value
// naming one. Comments are skipped; "" when there is none.
std::string declaredCharset(std::string_view bytes) {
    // Anything cut off by the 1024-byte limit, be it a comment, a tag or a quoted value, ends the
    // scan with no charset.
    const std::string_view head = bytes.substr(0, std::min<std::size_t>(bytes.size(), 1024));
    std::size_t i = 0;
    while (i < head.size()) {
        if (head.compare(i, 4, "<!--") == 0) {
            const std::size_t end = head.find("-->", i + 4);
            if (end == std::string_view::npos)
                return {};
            i = end + 3;
            continue;
        }
        if (head[i] != '<') {
            ++i;
            continue;
        }
        // The byte after the name must be a space or a slash, so a tag named "metadata" does not
        // pass for a meta element. The substr cannot throw, since i + 1 is at most the size of
        // head.
        const bool meta = lower(head.substr(i + 1, 4)) == "meta" && i + 5 < head.size() &&
                          (isSpace(head[i + 5]) || head[i + 5] == '/');
        if (!meta) {
            const std::size_t end = head.find('>', i + 1);
            if (end == std::string_view::npos)
                return {};
            i = end + 1;
            continue;
        }
        // The attributes of the meta element.
        i += 5;
        // These start afresh for each meta element, so an http-equiv in one never joins a content
        // in another. For charset and content the first value that is not empty counts.
        std::string charset, content;
        bool contentType = false;
        while (i < head.size() && head[i] != '>') {
            while (i < head.size() && (isSpace(head[i]) || head[i] == '/'))
                ++i;
            std::size_t nameStart = i;
            while (i < head.size() && !isSpace(head[i]) && head[i] != '=' && head[i] != '>' && head[i] != '/')
                ++i;
            const std::string name = lower(head.substr(nameStart, i - nameStart));
            while (i < head.size() && isSpace(head[i]))
                ++i;
            std::string value;
            if (i < head.size() && head[i] == '=') {
                ++i;
                while (i < head.size() && isSpace(head[i]))
                    ++i;
                if (i < head.size() && (head[i] == '"' || head[i] == '\'')) {
                    const char quote = head[i];
                    const std::size_t end = head.find(quote, i + 1);
                    if (end == std::string_view::npos)
                        return {};
                    value = std::string(head.substr(i + 1, end - i - 1));
                    i = end + 1;
                } else {
                    const std::size_t start = i;
                    while (i < head.size() && !isSpace(head[i]) && head[i] != '>')
                        ++i;
                    value = std::string(head.substr(start, i - start));
                }
            }
            if (name.empty()) {
                if (i < head.size() && head[i] != '>')
                    ++i;
                continue;
            }
            if (name == "charset" && charset.empty())
                charset = value;
            else if (name == "http-equiv")
                contentType = lower(value) == "content-type";
            else if (name == "content" && content.empty())
                content = value;
        }
        if (i >= head.size())
            return {};
        ++i;
        // A charset attribute wins over an http-equiv pair in the same element; when neither names
        // one, the scan moves on to the next tag.
        if (!charset.empty())
            return charset;
        if (contentType && !content.empty()) {
            std::string named = charsetOfContent(content);
            if (!named.empty())
                return named;
        }
    }
    return {};
}

} // namespace

void DomParser::loadPage(const std::string& url, const std::string& localPath) {
    std::string charset;
    // The charset of the answer comes first; the page's own declaration is looked at only when
    // this one is empty.
    if (auto& source = charsetSource())
        charset = source(url);
    ByteBuffer bytes;
    if (charset.empty() && FileUtils::isAbsolutePath(localPath)) {
        // The answer named no charset: the page's own meta element may.
        // (Package entries are never converted, so only files on disk.)
        bytes = FileSystem::readFile(localPath, true);
        if (!bytes.isEmpty()) {
            charset = declaredCharset(
                std::string_view(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize()));
            // A page read as bytes can only be ASCII-compatible; a UTF-16
            // label inside it means UTF-8, as in a browser.
            if (lower(charset).rfind("utf-16", 0) == 0)
                charset.clear();
        }
        FileSystem::convertText(bytes, charset.empty() ? nullptr : charset.c_str(), localPath);
    } else {
        bytes = FileSystem::readFile(localPath, false, charset.c_str());
    }
    std::string text;
    // A read that gives no bytes still goes on as an empty text, so a parse begins all the same.
    if (!bytes.isEmpty())
        text.assign(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
    loadPageText(url, std::move(text));
}

void DomParser::loadPageText(const std::string& url, std::string text) {
    if (!document_)
        return;
    ObjectRef<DomParser> keep(this); // page scripts may drop the last reference
    document_->beginParse(host_.get(), url, std::move(text));
}

void DomParser::enableScripts() {
    if (!document_)
        return;
    ObjectRef<DomParser> keep(this);
    document_->enableScripts();
}

void DomParser::write(const std::string& text) {
    if (document_)
        document_->write(text);
}

// The tree holds its wrappers and each wrapper holds an ObjectRef to this parser, which owns the
// tree; giving up the wrappers here opens that circle. A second call finds no document and
// returns.
void DomParser::destroyDocument() {
    if (!document_)
        return;
    // document_ is emptied first, so any call that comes back into the parser while the tree goes
    // sees no document.
    std::unique_ptr<DomDocument> doc = std::move(document_);
    std::vector<Node*> wrappers;
    // Links are cut on both sides while the nodes still exist; the list then carries the reference
    // each node held.
    doc->forEachNode([&](DomNode* n) {
        if (n->wrapper) {
            n->wrapper->forgetNode();
            wrappers.push_back(n->wrapper);
            n->wrapper = nullptr;
        }
    });
    doc.reset();
    host_.reset();
    // Let go only after the tree and host are gone, when a wrapper's destructor can no longer meet
    // a half-freed node. setHeld comes before decRef because decRef may free the wrapper.
    for (Node* w : wrappers) {
        w->setHeld(false);
        w->decRef();
    }
}

// One wrapper per node is what keeps identity: asking twice for a node gives the same object, so
// the caller borrows the pointer and must not release it. Returns null for a null node, which lets
// queries pass a failed lookup straight in.
Node* DomParser::makeWrapper(DomNode* node) {
    if (!node || !document_)
        return nullptr;
    if (node->wrapper)
        return node->wrapper;
    Node* w = nullptr;
    if (node->kind == DomNodeKind::Text) {
        w = new Text(this, node, DomClass::Text);
    } else if (node->isElement()) {
        switch (node->tag) {
        case GUMBO_TAG_SCRIPT:
            w = new HTMLScriptElement(this, node, DomClass::HTMLScriptElement);
            break;
        case GUMBO_TAG_A:
            w = new HTMLAnchorElement(this, node, DomClass::HTMLAnchorElement);
            break;
        case GUMBO_TAG_VIDEO:
            w = new HTMLVideoElement(this, node, DomClass::HTMLVideoElement);
            break;
        case GUMBO_TAG_CANVAS:
            w = new HTMLCanvasElement(this, node);
            break;
        case GUMBO_TAG_INPUT:
            w = new HTMLInputElement(this, node, DomClass::HTMLInputElement);
            break;
        case GUMBO_TAG_TEXTAREA:
            w = new HTMLTextAreaElement(this, node, DomClass::HTMLTextAreaElement);
            break;
        default:
            w = new HTMLElement(this, node, DomClass::HTMLElement);
            break;
        }
    } else {
        return nullptr;
    }
    node->wrapper = w; // the node keeps the creation reference
    // A node outside the page, such as one just created by script, starts unheld; holdWrappers
    // changes that once it is moved in.
    w->setHeld(document_->isInDocument(node));
    return w;
}

void DomParser::holdWrappers(DomNode* top) {
    if (!top || !document_)
        return;
    // The answer for top is applied to the whole subtree, so call this after the move; before it,
    // the wrappers would get the old state.
    const bool inPage = document_->isInDocument(top);
    // An explicit list rather than recursion, so a very deep tree cannot exhaust the stack. The
    // visiting order does not matter here.
    std::vector<DomNode*> pending{top};
    while (!pending.empty()) {
        DomNode* n = pending.back();
        pending.pop_back();
        if (n->wrapper)
            n->wrapper->setHeld(inPage);
        pending.insert(pending.end(), n->children.begin(), n->children.end());
    }
}

bool DomParser::isInDocument(DomNode* node) {
    if (!document_)
        return false;
    // Written markup still waiting for the parser may change the tree, so it is parsed first. The
    // document is tested again because that parse may have ended with it gone.
    document_->flush();
    return document_ && document_->isInDocument(node);
}

// Nodes without a wrapper are left out, so the result can be shorter than nodes.
std::vector<Node*> DomParser::wrap(const std::vector<DomNode*>& nodes) {
    std::vector<Node*> out;
    out.reserve(nodes.size());
    for (DomNode* n : nodes) {
        if (Node* w = makeWrapper(n))
            out.push_back(w);
    }
    return out;
}

std::vector<Node*> DomParser::getElementsByTagName(const std::string& name, Node* scope) {
    // A scope whose node is gone must stop here: passing its null node on would search the whole
    // document instead.
    if (!document_ || (scope && !scope->node()))
        return {};
    return wrap(document_->getElementsByTagName(name, scope ? scope->node() : nullptr));
}

std::vector<Node*> DomParser::getElementsByName(const std::string& name) {
    return document_ ? wrap(document_->getElementsByName(name)) : std::vector<Node*>();
}

std::vector<Node*> DomParser::getElementsByClassName(const std::string& name, Node* scope) {
    if (!document_ || (scope && !scope->node()))
        return {};
    return wrap(document_->getElementsByClassName(name, scope ? scope->node() : nullptr));
}

namespace {
// A query that has nothing to search (no page yet, or a scope whose node is
// gone) still tells a selector that does not parse.
bool parses(const std::string& selectors) {
    return SelectorList::parseShared(selectors) != nullptr;
}
} // namespace

// nullopt stands for selectors that do not parse and an empty list for no match, and the two stay
// apart even with no tree to search.
std::optional<std::vector<DomNode*>> DomParser::querySelectorAllNodes(const std::string& selectors,
                                                                      Node* scope) {
    if (!document_ || (scope && !scope->node()))
        return parses(selectors) ? std::optional<std::vector<DomNode*>>(std::vector<DomNode*>())
                                 : std::nullopt;
    return document_->querySelectorAll(selectors, scope ? scope->node() : nullptr);
}

std::optional<std::vector<Node*>> DomParser::querySelectorAll(const std::string& selectors, Node* scope) {
    std::optional<std::vector<DomNode*>> found = querySelectorAllNodes(selectors, scope);
    if (!found)
        return std::nullopt;
    return wrap(*found);
}

std::optional<Node*> DomParser::querySelector(const std::string& selectors, Node* scope) {
    if (!document_ || (scope && !scope->node()))
        return parses(selectors) ? std::optional<Node*>(nullptr) : std::nullopt;
    std::optional<DomNode*> found = document_->querySelector(selectors, scope ? scope->node() : nullptr);
    if (!found)
        return std::nullopt;
    return makeWrapper(*found);
}

std::optional<bool> DomParser::matches(Node* element, const std::string& selectors) {
    if (!document_ || !element || !element->node())
        return parses(selectors) ? std::optional<bool>(false) : std::nullopt;
    return document_->matches(element->node(), selectors);
}

std::optional<Node*> DomParser::closest(Node* element, const std::string& selectors) {
    if (!document_ || !element || !element->node())
        return parses(selectors) ? std::optional<Node*>(nullptr) : std::nullopt;
    std::optional<DomNode*> found = document_->closest(element->node(), selectors);
    // Only bad selectors end here; a null node inside found means that nothing matched, and
    // makeWrapper returns null for it.
    if (!found)
        return std::nullopt;
    return makeWrapper(*found);
}

Node* DomParser::getElementById(const std::string& id) {
    return document_ ? makeWrapper(document_->getElementById(id)) : nullptr;
}

Node* DomParser::createElement(const std::string& tagName) {
    return document_ ? makeWrapper(document_->createElement(tagName)) : nullptr;
}

std::vector<std::string> DomParser::elementIds() {
    return document_ ? document_->elementIds() : std::vector<std::string>();
}

Node* DomParser::currentScript() {
    return document_ ? makeWrapper(document_->currentScript()) : nullptr;
}

Node* DomParser::createTextNode(const std::string& data) {
    return document_ ? makeWrapper(document_->createTextNode(data)) : nullptr;
}

} // namespace nimbo
