#include "engine/services/dom/DomParser.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/dom/DomClasses.h"
#include "engine/services/files/FileSystem.h"

namespace nimbo {

DomParser::DomParser(std::unique_ptr<DomDocumentHost> host)
    : document_(std::make_unique<DomDocument>()), host_(std::move(host)) {}

DomParser::~DomParser() { destroyDocument(); }

void DomParser::createJSObject(JSContextRef ctx) { ScriptObject::makeJSObject(ctx, domParserClassRef(), this); }

std::function<std::string(const std::string&)>& DomParser::charsetSource() {
    static std::function<std::string(const std::string&)> source;
    return source;
}

void DomParser::loadPage(const std::string& url, const std::string& localPath) {
    std::string charset;
    if (auto& source = charsetSource()) charset = source(url);
    ByteBuffer bytes = FileSystem::readFile(localPath, false, charset.empty() ? nullptr : charset.c_str());
    std::string text;
    if (!bytes.isEmpty()) text.assign(reinterpret_cast<const char*>(bytes.getBytes()), bytes.getSize());
    loadPageText(url, std::move(text));
}

void DomParser::loadPageText(const std::string& url, std::string text) {
    if (!document_) return;
    ObjectRef<DomParser> keep(this);  // page scripts may drop the last reference
    document_->beginParse(host_.get(), url, std::move(text));
}

void DomParser::enableScripts() {
    if (!document_) return;
    ObjectRef<DomParser> keep(this);
    document_->enableScripts();
}

void DomParser::write(const std::string& text) {
    if (document_) document_->write(text);
}

void DomParser::destroyDocument() {
    if (!document_) return;
    std::unique_ptr<DomDocument> doc = std::move(document_);
    std::vector<Node*> wrappers;
    doc->forEachNode([&](DomNode* n) {
        if (n->wrapper) {
            n->wrapper->forgetNode();
            wrappers.push_back(n->wrapper);
            n->wrapper = nullptr;
        }
    });
    doc.reset();
    host_.reset();
    for (Node* w : wrappers) w->decRef();
}

Node* DomParser::makeWrapper(DomNode* node) {
    if (!node || !document_) return nullptr;
    if (node->wrapper) return node->wrapper;
    Node* w = nullptr;
    if (node->kind == DomNodeKind::Text) {
        w = new Text(this, node, DomClass::Text);
    } else if (node->kind == DomNodeKind::Element) {
        switch (node->tag) {
        case GUMBO_TAG_SCRIPT: w = new HTMLScriptElement(this, node, DomClass::HTMLScriptElement); break;
        case GUMBO_TAG_A: w = new HTMLAnchorElement(this, node, DomClass::HTMLAnchorElement); break;
        case GUMBO_TAG_VIDEO: w = new HTMLVideoElement(this, node, DomClass::HTMLVideoElement); break;
        case GUMBO_TAG_CANVAS: w = new HTMLCanvasElement(this, node); break;
        case GUMBO_TAG_INPUT: w = new HTMLInputElement(this, node, DomClass::HTMLInputElement); break;
        case GUMBO_TAG_TEXTAREA: w = new HTMLTextAreaElement(this, node, DomClass::HTMLTextAreaElement); break;
        default: w = new HTMLElement(this, node, DomClass::HTMLElement); break;
        }
    } else {
        return nullptr;
    }
    node->wrapper = w;  // the node keeps the creation reference
    return w;
}

bool DomParser::isInDocument(DomNode* node) {
    if (!document_) return false;
    document_->flush();
    return document_ && document_->isInDocument(node);
}

std::vector<Node*> DomParser::wrap(const std::vector<DomNode*>& nodes) {
    std::vector<Node*> out;
    out.reserve(nodes.size());
    for (DomNode* n : nodes) {
        if (Node* w = makeWrapper(n)) out.push_back(w);
    }
    return out;
}

std::vector<Node*> DomParser::getElementsByTagName(const std::string& name) {
    return document_ ? wrap(document_->getElementsByTagName(name)) : std::vector<Node*>();
}

std::vector<Node*> DomParser::getElementsByName(const std::string& name) {
    return document_ ? wrap(document_->getElementsByName(name)) : std::vector<Node*>();
}

std::vector<Node*> DomParser::getElementsByClassName(const std::string& name) {
    return document_ ? wrap(document_->getElementsByClassName(name)) : std::vector<Node*>();
}

std::vector<Node*> DomParser::querySelectorAll(const std::string& selectors) {
    return document_ ? wrap(document_->querySelectorAll(selectors)) : std::vector<Node*>();
}

Node* DomParser::querySelector(const std::string& selectors) {
    return document_ ? makeWrapper(document_->querySelector(selectors)) : nullptr;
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
