/*
 * Gives page scripts their view of the tree that DomDocument holds: each wrapper points at one
 * DomNode and reaches the document through its owner. Reads first flush pending written markup,
 * which can run page scripts, and then test the node again before using it. Edits are handed to
 * the document, and only when one succeeds do the wrappers get held, the child's hook run and the
 * tree-edited hook fire. Canvas elements add a size, a single context and a link to the screen,
 * all driven through the optional callbacks in CanvasHooks, so each callback is tested before it
 * is called.
 */
#include "engine/services/dom/DomElements.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/services/dom/DomClasses.h"
#include "engine/services/dom/DomParser.h"

namespace nimbo {

// Only stores the pointers: the node's own wrapper field is not set here.
Node::Node(DomParser* owner, DomNode* node, DomClass cls) : owner_(owner), node_(node), class_(cls) {}

// The back pointer is cleared only if it still names this wrapper, so destroying a second wrapper
// of the same node does not cut off the one in use.
Node::~Node() {
    if (node_ && node_->wrapper == this)
        node_->wrapper = nullptr;
}

namespace {

// The class browsers name an element of the generic class by, from its tag:
// its own class, HTMLElement's for the elements that have none of their own
// and for custom elements (a dash in the name), else HTMLUnknownElement.
std::string elementClassName(std::string tag) {
    // Only the middle of each name is stored; "HTML" and "Element" are put around it below, so
    // "ul" gives HTMLUListElement. Both maps hold views of string literals, which live as long as
    // the program.
    static const std::unordered_map<std::string_view, std::string_view> kClasses = {
        {"a", "Anchor"},
        {"area", "Area"},
        {"audio", "Audio"},
        {"base", "Base"},
        {"body", "Body"},
        {"br", "BR"},
        {"button", "Button"},
        {"canvas", "Canvas"},
        {"data", "Data"},
        {"datalist", "DataList"},
        {"dialog", "Dialog"},
        {"div", "Div"},
        {"dl", "DList"},
        {"embed", "Embed"},
        {"fieldset", "FieldSet"},
        {"font", "Font"},
        {"form", "Form"},
        {"head", "Head"},
        {"hr", "HR"},
        {"html", "Html"},
        {"iframe", "IFrame"},
        {"img", "Image"},
        {"input", "Input"},
        {"label", "Label"},
        {"legend", "Legend"},
        {"li", "LI"},
        {"link", "Link"},
        {"map", "Map"},
        {"menu", "Menu"},
        {"meta", "Meta"},
        {"meter", "Meter"},
        {"del", "Mod"},
        {"ins", "Mod"},
        {"object", "Object"},
        {"ol", "OList"},
        {"optgroup", "OptGroup"},
        {"option", "Option"},
        {"output", "Output"},
        {"p", "Paragraph"},
        {"param", "Param"},
        {"picture", "Picture"},
        {"pre", "Pre"},
        {"progress", "Progress"},
        {"blockquote", "Quote"},
        {"q", "Quote"},
        {"script", "Script"},
        {"select", "Select"},
        {"slot", "Slot"},
        {"source", "Source"},
        {"span", "Span"},
        {"style", "Style"},
        {"table", "Table"},
        {"caption", "TableCaption"},
        {"td", "TableCell"},
        {"th", "TableCell"},
        {"col", "TableCol"},
        {"colgroup", "TableCol"},
        {"tr", "TableRow"},
        {"tbody", "TableSection"},
        {"thead", "TableSection"},
        {"tfoot", "TableSection"},
        {"template", "Template"},
        {"textarea", "TextArea"},
        {"time", "Time"},
        {"title", "Title"},
        {"track", "Track"},
        {"ul", "UList"},
        {"video", "Video"},
        {"h1", "Heading"},
        {"h2", "Heading"},
        {"h3", "Heading"},
        {"h4", "Heading"},
        {"h5", "Heading"},
        {"h6", "Heading"},
    };
    // Known tags without a class of their own. A tag missing from both tables is reported as
    // unknown unless it has a dash.
    static const std::unordered_set<std::string_view> kPlain = {
        "abbr",     "address", "article", "aside",   "b",   "bdi",  "bdo",        "center",
        "cite",     "code",    "dd",      "dfn",     "dt",  "em",   "figcaption", "figure",
        "footer",   "header",  "hgroup",  "i",       "kbd", "main", "mark",       "nav",
        "noscript", "rp",      "rt",      "ruby",    "s",   "samp", "search",     "section",
        "small",    "strong",  "sub",     "summary", "sup", "u",    "var",        "wbr",
    };
    // nodeName() hands over upper case while the tables are in lower case; the tag is taken by
    // value so it can be folded in place.
    for (char& c : tag)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    if (auto it = kClasses.find(tag); it != kClasses.end())
        return "HTML" + std::string(it->second) + "Element";
    // The search for the dash starts at the second character, so "my-tag" is a custom element and
    // "-tag" is not.
    if (kPlain.count(tag) || (!tag.empty() && tag.find('-', 1) != std::string::npos))
        return "HTMLElement";
    return "HTMLUnknownElement";
}

// Gives the object its own class tag (Symbol.toStringTag), which the
// binding otherwise answers with the class's name.
void setClassTag(JSContextRef ctx, JSObjectRef object, const std::string& name) {
    JSObjectRef global = JSContextGetGlobalObject(ctx);
    ScriptValue symbol = ScriptValue(ctx, global).getProperty("Symbol");
    ScriptValue objectClass = ScriptValue(ctx, global).getProperty("Object");
    // Both globals can be replaced by page script, so everything fetched from them is checked; if
    // a piece is missing, the object simply keeps the class name the binding gives.
    if (!symbol.isObject() || !objectClass.isObject())
        return;
    ScriptValue tag = symbol.getProperty("toStringTag");
    ScriptValue define = objectClass.getProperty("defineProperty");
    if (!tag.value || !JSValueIsSymbol(ctx, tag.value) || !define.isObject())
        return;
    // Attributes left out of a defineProperty descriptor default to false, so the tag is read-only
    // and not enumerable, but can still be redefined.
    JSObjectRef descriptor = JSUtil::makeObject(ctx);
    ScriptValue(ctx, descriptor).setProperty("value", JSUtil::makeString(ctx, name).value);
    ScriptValue(ctx, descriptor).setProperty("configurable", JSValueMakeBoolean(ctx, true));
    JSValueRef args[3] = {object, tag.value, descriptor};
    // With no exception slot passed, an exception thrown by defineProperty is dropped and does not
    // reach the caller.
    JSObjectCallAsFunction(ctx, define.object(), objectClass.object(), 3, args, nullptr);
}

} // namespace

void Node::createJSObject(JSContextRef ctx) {
    ScriptObject::makeJSObject(ctx, domClassRef(class_), this);
    // An element of the generic class is named by its tag, as browsers name
    // it (HTMLDivElement, HTMLBodyElement ...).
    if (class_ == DomClass::HTMLElement && jsObject() && node_ && node_->isElement())
        setClassTag(ctx, jsObject(), elementClassName(nodeName()));
}

// A wrapper that has no script object yet is skipped silently. The method gets no arguments and
// its result is dropped.
void Node::callScriptMethod(const char* name) {
    if (jsObject())
        CoreObject::callMethod(this, RESULT_IGNORE, name, 0, nullptr);
}

// Returned by reference so that the host can assign the function. It is empty until then, which
// getBoundingClientRect tests for.
std::function<void(int&, int&)>& Node::windowSizeSource() {
    static std::function<void(int&, int&)> source;
    return source;
}

namespace {
// Null when the wrapper has no owner; the callers treat that like a wrapper without a node and
// give an empty answer.
DomDocument* docOf(const Node* n) {
    DomParser* p = n->owner();
    return p ? p->document() : nullptr;
}
void treeEdited() {
    if (auto& edited = CanvasHooks::instance().treeEdited)
        edited();
}
} // namespace

std::vector<Node*> Node::childNodes() {
    std::vector<Node*> out;
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return out;
    // The flush may run scripts found in the written markup, and those can change the tree. That
    // is why node_ is tested both before and after it, here and in the other readers.
    doc->flush();
    // What a template holds is its content, not its children.
    if (!node_ || !node_->isElement() || node_->kind == DomNodeKind::Template)
        return out;
    // Wrappers may be made below; the child list is copied first.
    std::vector<DomNode*> children = node_->children;
    for (DomNode* c : children) {
        // A child for which no wrapper is made is left out, so the result can be shorter than the
        // child list.
        if (Node* w = owner()->makeWrapper(c))
            out.push_back(w);
    }
    return out;
}

// Gives the first direct text child only, not the joined text of the subtree: for
// <p>one<b>two</b>three</p> the answer is "one". Whitespace nodes are passed over. The pointer
// leads into the tree, so copy the string before anything can edit or flush the document.
const std::string* Node::innerText() {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || !node_->isElement() || node_->kind == DomNodeKind::Template)
        return nullptr;
    for (DomNode* c : node_->children) {
        if (c->kind == DomNodeKind::Text)
            return &c->text;
    }
    return nullptr;
}

// Reads the "content" attribute, as a meta element carries it; it has nothing to do with child
// nodes or with what a template holds.
const std::string* Node::content() {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || !node_->isElement())
        return nullptr;
    return node_->attribute("content");
}

// Narrower than nodeType(): a Whitespace node reports type 3 there but has no value here, and
// neither do comments and CDATA sections.
const std::string* Node::nodeValue() {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || node_->kind != DomNodeKind::Text)
        return nullptr;
    return &node_->text;
}

// Null for a node without a parent, which includes a detached one.
Node* Node::parentNode() {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || !node_->parent)
        return nullptr;
    return owner()->makeWrapper(node_->parent);
}

// Both wrappers must have the same owner, since a node belongs to the document that made it. The
// child's hook runs after the edit, so script called from it finds the child in place.
void Node::appendChild(Node* child) {
    DomDocument* doc = docOf(this);
    if (!child || !node_ || !child->node_ || !doc || child->owner() != owner())
        return;
    // The hooks below can run script that drops the last other reference to the child, so one is
    // held until the method returns.
    ObjectRef<Node> keep(child);
    if (!doc->appendChild(node_, child->node_))
        return;
    owner()->holdWrappers(child->node_);
    child->onAddToDocument();
    treeEdited();
}

void Node::insertBefore(Node* child, Node* reference) {
    DomDocument* doc = docOf(this);
    if (!child || !node_ || !child->node_ || !doc || child->owner() != owner())
        return;
    ObjectRef<Node> keep(child);
    // A reference node from another owner is passed on as null, the same as when none was given.
    DomNode* ref = reference && reference->owner() == owner() ? reference->node_ : nullptr;
    if (!doc->insertBefore(node_, child->node_, ref))
        return;
    owner()->holdWrappers(child->node_);
    child->onAddToDocument();
    treeEdited();
}

void Node::removeChild(Node* child) {
    DomDocument* doc = docOf(this);
    if (!child || !node_ || !child->node_ || !doc || child->owner() != owner())
        return;
    if (doc->removeChild(child->node_)) {
        owner()->holdWrappers(child->node_);
        treeEdited();
    }
}

// No flush here, because the document's own contains does it first. Wrappers with different owners
// are never related.
bool Node::contains(Node* other) {
    DomDocument* doc = docOf(this);
    if (!other || !node_ || !other->node_ || !doc || other->owner() != owner())
        return false;
    return doc->contains(node_, other->node_);
}

// The numbers are the DOM's nodeType constants. Template and Whitespace are kinds of this tree
// only, so they are reported as element and text; 0 means there is no node.
int Node::nodeType() const {
    if (!node_)
        return 0;
    switch (node_->kind) {
    case DomNodeKind::Element:
    case DomNodeKind::Template:
        return 1;
    case DomNodeKind::Text:
    case DomNodeKind::Whitespace:
        return 3;
    case DomNodeKind::CData:
        return 4;
    case DomNodeKind::Comment:
        return 8;
    case DomNodeKind::Document:
        return 9;
    }
    return 0;
}

std::string Node::nodeName() const {
    if (!node_)
        return {};
    switch (node_->kind) {
    case DomNodeKind::Text:
    case DomNodeKind::Whitespace:
        return "#text";
    case DomNodeKind::CData:
        return "#cdata-section";
    case DomNodeKind::Comment:
        return "#comment";
    case DomNodeKind::Document:
        return "#document";
    default:
        break;
    }
    // Upper case as in HTML documents, folding ASCII letters only: "div" becomes "DIV".
    std::string name(node_->localName());
    for (char& c : name)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return name;
}

// Hands out the node's own list, not a copy, so do not keep the pointer across an attribute edit
// or another flush.
const std::vector<DomAttribute>* Node::attributes() {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || !node_->isElement())
        return nullptr;
    return &node_->attributes;
}

const std::string* Node::getAttribute(const std::string& name) {
    DomDocument* doc = docOf(this);
    if (!node_ || !doc)
        return nullptr;
    doc->flush();
    if (!node_ || !node_->isElement())
        return nullptr;
    return node_->attribute(name);
}

void Node::setAttribute(const std::string& name, const std::string& value) {
    DomDocument* doc = docOf(this);
    if (node_ && doc)
        doc->setAttribute(node_, name, value);
    // Runs even without a node or document, so a canvas still takes its size. The name is
    // lower-cased because the handlers compare with lower-case names: "WIDTH" must reach the
    // "width" case.
    onAttributeChanged(asciiLower(name), &value);
}

void Node::removeAttribute(const std::string& name) {
    DomDocument* doc = docOf(this);
    if (node_ && doc)
        doc->removeAttribute(node_, name);
    // A null value tells the handler that the attribute is gone; a canvas then returns to its
    // default side.
    onAttributeChanged(asciiLower(name), nullptr);
}

// There is no layout behind this: whatever the element, the box starts at 0,0 and has the window's
// size. Without a node or a size source it is all zeros.
void Node::getBoundingClientRect(int rect[4]) {
    rect[0] = rect[1] = rect[2] = rect[3] = 0;
    if (!node_)
        return;
    if (auto& source = windowSizeSource())
        source(rect[2], rect[3]);
}

void HTMLScriptElement::onAddToDocument() {
    callScriptMethod("onAddToDocument");
}

// --- canvas ------------------------------------------------------------------

CanvasHooks& CanvasHooks::instance() {
    // Never deleted, so wrappers destroyed while the program exits can still reach the hooks.
    static auto* hooks = new CanvasHooks();
    return *hooks;
}

namespace {

// The HTML rules for a non-negative integer attribute: leading white space,
// an optional "+", then digits; anything else gives the fallback.
int canvasSizeAttribute(const std::string* text, int fallback) {
    // Examples with fallback 300: " +640px" gives 640, because reading stops at the first
    // non-digit; "-5", "" and a missing attribute give 300.
    if (!text)
        return fallback;
    std::size_t i = 0;
    while (i < text->size() && ((*text)[i] == ' ' || (*text)[i] == '\t' || (*text)[i] == '\n' ||
                                (*text)[i] == '\f' || (*text)[i] == '\r'))
        ++i;
    if (i < text->size() && (*text)[i] == '+')
        ++i;
    if (i >= text->size() || (*text)[i] < '0' || (*text)[i] > '9')
        return fallback;
    long long value = 0;
    for (; i < text->size() && (*text)[i] >= '0' && (*text)[i] <= '9'; ++i) {
        value = value * 10 + ((*text)[i] - '0');
        // Tested after every digit, so value is at most INT32_MAX before the next multiplication
        // and the long long cannot overflow however long the text is. 2147483648 already gives the
        // fallback.
        if (value > INT32_MAX)
            return fallback;
    }
    return static_cast<int>(value);
}

} // namespace

// A canvas written in the page's markup comes with the size its attributes
// give, as one made by script does after setting them.
HTMLCanvasElement::HTMLCanvasElement(DomParser* owner, DomNode* node)
    : HTMLElement(owner, node, DomClass::HTMLCanvasElement) {
    if (!node)
        return;
    // The fields are set directly and not through setWidth and setHeight, so no hooks run while
    // the object is still being built.
    width_ = canvasSizeAttribute(node->attribute("width"), 300);
    height_ = canvasSizeAttribute(node->attribute("height"), 150);
}

// A removed attribute arrives as null and gives 300 or 150. Going through the setters means that
// setting an attribute to its old value still resets the context.
void HTMLCanvasElement::onAttributeChanged(const std::string& name, const std::string* value) {
    if (name == "width")
        setWidth(canvasSizeAttribute(value, 300));
    else if (name == "height")
        setHeight(canvasSizeAttribute(value, 150));
}

HTMLCanvasElement::~HTMLCanvasElement() = default;

// The flags are cleared before script is called, so a size set from onLeaveScreen no longer
// reaches the screen canvas hooks.
void HTMLCanvasElement::leaveScreen() {
    isScreenCanvas = false;
    inDocument = false;
    callScriptMethod("onLeaveScreen");
}

// inDocument is still false while the script method and the attach hook run, so a getContext call
// made from the script method does its own attach check.
void HTMLCanvasElement::onAddToDocument() {
    callScriptMethod("onAddToDocument");
    if (auto& attach = CanvasHooks::instance().attachScreenCanvas)
        attach(this);
    inDocument = true;
}

// As in browsers, setting a side (even to the size it has) also clears the
// canvas and gives its context its default state back.
void HTMLCanvasElement::setWidth(int value) {
    if (value < 0)
        return;
    // Compared before the field is overwritten. On a 300x150 canvas with a context, setting 300
    // only resets the context; setting 640 resets it and then resizes it to 640x150, after telling
    // the screen if this is the screen canvas.
    const bool changed = value != width_;
    width_ = value;
    auto& hooks = CanvasHooks::instance();
    if (changed && isScreenCanvas && hooks.setScreenCanvasWidth)
        hooks.setScreenCanvasWidth(value);
    if (context && hooks.resetContext)
        hooks.resetContext(context);
    if (changed && context && hooks.resize)
        hooks.resize(context, width_, height_);
}

// Follows the same order as setWidth: screen first, then reset, then resize with both current
// sides.
void HTMLCanvasElement::setHeight(int value) {
    if (value < 0)
        return;
    const bool changed = value != height_;
    height_ = value;
    auto& hooks = CanvasHooks::instance();
    if (changed && isScreenCanvas && hooks.setScreenCanvasHeight)
        hooks.setScreenCanvasHeight(value);
    if (context && hooks.resetContext)
        hooks.resetContext(context);
    if (changed && context && hooks.resize)
        hooks.resize(context, width_, height_);
}

ScriptObject* HTMLCanvasElement::getContext(int kind, int option) {
    auto& hooks = CanvasHooks::instance();
    // Catches a canvas that stands in the tree although inDocument is not set. It is attached
    // before its context is made or handed back.
    if (!inDocument && owner() && node() && owner()->isInDocument(node()) && hooks.attachScreenCanvas) {
        hooks.attachScreenCanvas(this);
    }
    if (context) {
        // The hook's answer about the live context takes precedence; the stored kind serves only
        // when there is no such hook.
        int have = hooks.contextKind ? hooks.contextKind(context) : contextKind;
        // A canvas keeps the kind it was first asked for: 'webgl' and
        // 'webgl2' answer null on each other's canvas, as in browsers.
        if (have == kind) {
            context->addRef();
            return context;
        }
        return nullptr;
    }
    // Only kinds 0, 1 and 2 are accepted. A refused kind leaves context null, so it does not fix
    // the canvas to anything.
    if ((kind != 0 && kind != 1 && kind != 2) || !hooks.makeContext)
        return nullptr;
    ScriptObject* made = hooks.makeContext(this, kind, option);
    // The kind is recorded only on success, so after a failed attempt script can still ask for a
    // different kind.
    if (made) {
        context = made;
        contextKind = kind;
    }
    return made;
}

// A canvas that has no context yet has nothing drawn on it, so it is answered with a transparent
// image of its current size. That is also the fallback when a context exists but there is no hook
// to read it; with neither hook the result is an empty string.
std::string HTMLCanvasElement::toDataURL(const std::string& type, double quality) {
    auto& hooks = CanvasHooks::instance();
    if (context && hooks.toDataURL)
        return hooks.toDataURL(context, type, quality);
    if (hooks.transparentDataURL)
        return hooks.transparentDataURL(width_, height_, type, quality);
    return std::string();
}

} // namespace nimbo
