#pragma once
// The page parser object of a runtime context: owns the page tree and its
// loader (DomDocument) and the document host, hands wrappers of the tree's
// nodes to script, and is the script object nimbo_native.DomParser.
// Main thread only.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/dom/DomDocument.h"
#include "engine/services/dom/DomElements.h"
#include "engine/services/style/StyleCascade.h"

namespace nimbo {

class DomParser : public ScriptObject {
public:
    explicit DomParser(std::unique_ptr<DomDocumentHost> host);
    ~DomParser() override;

    void createJSObject(JSContextRef ctx) override;

    // Parses the downloaded entry page: the file read as text in the charset
    // the download recorded (charsetSource), converted to UTF-8.
    void loadPage(const std::string& url, const std::string& localPath);
    // The same with the text already in hand (UTF-8).
    void loadPageText(const std::string& url, std::string text);
    void enableScripts();
    void write(const std::string& text);
    // Releases the wrappers' links, the tree and the host.
    void destroyDocument();

    // Queries; the lists hold borrowed wrappers (kept alive by their nodes).
    // The tag and class queries search below `scope` when one is given.
    std::vector<Node*> getElementsByTagName(const std::string& name, Node* scope = nullptr);
    std::vector<Node*> getElementsByName(const std::string& name);
    std::vector<Node*> getElementsByClassName(const std::string& name, Node* scope = nullptr);
    // CSS selector queries on the document (scope null) or below an
    // element; nullopt when the selectors do not parse.
    std::optional<std::vector<Node*>> querySelectorAll(const std::string& selectors, Node* scope = nullptr);
    // The same as the tree's nodes, for a list that makes their wrappers as
    // script reads them.
    std::optional<std::vector<DomNode*>> querySelectorAllNodes(const std::string& selectors,
                                                               Node* scope = nullptr);
    std::optional<Node*> querySelector(const std::string& selectors, Node* scope = nullptr);
    std::optional<bool> matches(Node* element, const std::string& selectors);
    std::optional<Node*> closest(Node* element, const std::string& selectors);
    Node* getElementById(const std::string& id);
    std::vector<std::string> elementIds();
    Node* createElement(const std::string& tagName);
    Node* createTextNode(const std::string& data);
    // The page script element running now, or null.
    Node* currentScript();

    // The wrapper of a node, made on first request; null for nodes that get
    // none (document, whitespace, comments, CDATA, templates).
    Node* makeWrapper(DomNode* node);
    // Script moved the subtree below `top` into the page or out of it: the
    // wrappers in it hold their script objects while in the page.
    void holdWrappers(DomNode* top);
    bool isInDocument(DomNode* node);

    DomDocument* document() const { return document_.get(); }
    // The page's style rules in force, set by the page script's style sheets.
    StyleCascade& styleCascade() { return cascade_; }
    DomDocumentHost* host() const { return host_.get(); }

    // The charset recorded for a downloaded URL ("" when none); set by the host.
    static std::function<std::string(const std::string& url)>& charsetSource();

private:
    std::vector<Node*> wrap(const std::vector<DomNode*>& nodes);

    std::unique_ptr<DomDocument> document_;
    std::unique_ptr<DomDocumentHost> host_;
    StyleCascade cascade_;
};

} // namespace nimbo
