#pragma once
// Wrappers through which script reaches nodes of the page tree: one native
// object per node that script asked for, of the class that fits the node.
// The node holds one reference on its wrapper until the document is
// destroyed; the wrapper then lives on without node while script holds it.
// While the node is in the page, the wrapper holds its script object too:
// the element's style, expandos and listeners live there, and a later lookup
// finds them all, as in a browser, when the page kept no reference between.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/dom/DomNode.h"

namespace nimbo {

class DomParser;

enum class DomClass : int {
    Node = 0,
    Text,
    HTMLElement,
    HTMLAnchorElement,
    HTMLCanvasElement,
    HTMLVideoElement,
    HTMLInputElement,
    HTMLTextAreaElement,
    HTMLScriptElement,
    Count
};

class Node : public ScriptObject {
public:
    Node(DomParser* owner, DomNode* node, DomClass cls);
    ~Node() override;

    void createJSObject(JSContextRef ctx) override;
    // After script appended or inserted this node.
    virtual void onAddToDocument() {}
    // After script set (value) or removed (null) an attribute; the name is
    // lower-cased.
    virtual void onAttributeChanged(const std::string& /*name*/, const std::string* /*value*/) {}

    DomParser* owner() const { return owner_.get(); }
    DomNode* node() const { return node_; }
    DomClass domClass() const { return class_; }
    // The document is going: the wrapper loses its node.
    void forgetNode() { node_ = nullptr; }
    // Holds (strongly) or lets go of the script object.
    void setHeld(bool held) {
        if (held == held_)
            return;
        held_ = held;
        if (held)
            retain();
        else
            release();
    }

    // Node operations (each flushes pending written markup first).
    std::vector<Node*> childNodes();
    const std::string* innerText();
    const std::string* content();
    const std::string* nodeValue();
    Node* parentNode();
    void appendChild(Node* child);
    void insertBefore(Node* child, Node* reference);
    void removeChild(Node* child);
    bool contains(Node* other);
    // 1 element, 3 text, 4 CDATA, 8 comment, 9 document, 0 without a node.
    int nodeType() const;
    // The upper-case tag name of an element, "#text", "#comment" and so on.
    std::string nodeName() const;

    // Element operations (nothing for other nodes).
    const std::vector<DomAttribute>* attributes();
    const std::string* getAttribute(const std::string& name);
    void setAttribute(const std::string& name, const std::string& value);
    void removeAttribute(const std::string& name);
    // left, top, right, bottom.
    void getBoundingClientRect(int rect[4]);

    // The view's size in points for getBoundingClientRect (set by the host).
    static std::function<void(int& width, int& height)>& windowSizeSource();

protected:
    // Calls the script method of this wrapper's script object, if any.
    void callScriptMethod(const char* name);

private:
    ObjectRef<DomParser> owner_;
    DomNode* node_;
    DomClass class_;
    bool held_ = false;
};

class Text : public Node {
public:
    using Node::Node;
};

class HTMLElement : public Node {
public:
    using Node::Node;
};

class HTMLAnchorElement : public HTMLElement {
public:
    using HTMLElement::HTMLElement;
};
class HTMLVideoElement : public HTMLElement {
public:
    using HTMLElement::HTMLElement;
};
class HTMLInputElement : public HTMLElement {
public:
    using HTMLElement::HTMLElement;
};
class HTMLTextAreaElement : public HTMLElement {
public:
    using HTMLElement::HTMLElement;
};

class HTMLScriptElement : public HTMLElement {
public:
    using HTMLElement::HTMLElement;
    void onAddToDocument() override;
};

// A companion object that a layer above the page keeps with a canvas for
// the canvas's whole life (the canvas as the rendering contexts see it).
class CanvasPeer {
public:
    virtual ~CanvasPeer() = default;
};

// The canvas: size and rendering context. The rendering contexts belong to
// graphics; CanvasHooks (filled by the host layer) make and drive them.
class HTMLCanvasElement : public HTMLElement {
public:
    HTMLCanvasElement(DomParser* owner, DomNode* node);
    ~HTMLCanvasElement() override;

    void onAddToDocument() override;
    void onAttributeChanged(const std::string& name, const std::string* value) override;

    int width() const { return width_; }
    int height() const { return height_; }
    void setWidth(int value);
    void setHeight(int value);
    // A new reference to the context, or null (a canvas keeps its first).
    // Kinds: 0 2D, 1 WebGL, 2 WebGL 2. The option integer passes to the new
    // context unchanged.
    ScriptObject* getContext(int kind, int option);
    // The picture as a data URL of the image type asked for (PNG when the
    // type is none the engine encodes); quality: 0..1, else the default.
    std::string toDataURL(const std::string& type = {}, double quality = -1);
    // The screen shows another canvas (or none) since this one left the
    // page: the flags go and the script object is told (onLeaveScreen).
    void leaveScreen();

    bool isScreenCanvas = false;
    bool inDocument = false;
    // Not owned: the context holds a reference on its canvas and clears this
    // pointer when it goes (clearContext).
    ScriptObject* context = nullptr;
    int contextKind = -1;
    void clearContext(ScriptObject* ctx) {
        if (context == ctx) {
            context = nullptr;
            contextKind = -1;
        }
    }
    // Made and kept by the host layer; goes with the canvas.
    std::unique_ptr<CanvasPeer> peer;

private:
    int width_ = 300;
    int height_ = 150;
};

struct CanvasHooks {
    // A new context of `kind` (0 2D, 1 WebGL) with one reference for the
    // caller, or null.
    std::function<ScriptObject*(HTMLCanvasElement* canvas, int kind, int option)> makeContext;
    // The kind of an existing context (2 counts as WebGL too).
    std::function<int(ScriptObject* context)> contextKind;
    std::function<void(ScriptObject* context, int width, int height)> resize;
    // The canvas's width or height was set (to a new size or the same one):
    // a 2D context clears its picture and starts from its default state.
    std::function<void(ScriptObject* context)> resetContext;
    std::function<std::string(ScriptObject* context, const std::string& type, double quality)> toDataURL;
    // The data URL of a transparent picture of that size.
    std::function<std::string(int width, int height, const std::string& type, double quality)>
        transparentDataURL;
    // Makes the canvas the screen canvas when the runtime has none.
    std::function<void(HTMLCanvasElement* canvas)> attachScreenCanvas;
    // Script appended, inserted or removed a node: the screen canvas may
    // have left the page with it.
    std::function<void()> treeEdited;
    // The screen canvas's size changed.
    std::function<void(int value)> setScreenCanvasWidth;
    std::function<void(int value)> setScreenCanvasHeight;

    static CanvasHooks& instance();
};

} // namespace nimbo
