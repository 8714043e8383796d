/*
 * Exposes the page's DOM tree, selector queries and style rules to page scripts as JavaScriptCore
 * classes. A call from script lands in a callback that finds the native object behind `this`,
 * converts the arguments, calls DomParser, Node or HTMLCanvasElement and turns the answer into a
 * script value. The function and value tables give those callbacks their script names, and
 * kClassInfo ties the tables to a class and its parent. Class references and numbered selector
 * texts are globals shared by all contexts. registerDomScriptClasses hands the two installers to
 * ScriptEngine.
 */
#include "engine/services/dom/DomClasses.h"

#include <optional>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/dom/DomParser.h"
#include "engine/services/dom/Selectors.h"
#include "engine/services/style/StyleSheet.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

namespace {

// --- conversions -------------------------------------------------------------

// The tree keeps a script's texts whole, lone surrogates too, and gives
// them back unchanged.
std::string textArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toStdStringKeepingSurrogates(ctx, JSUtil::arg(i, count, args));
}

// Null stands for a missing argument, a primitive and an object that is no node alike. A caller
// that must tell these apart has to look at the argument again, as parserSelect does.
Node* nodeArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || !JSUtil::isObject(ctx, v))
        return nullptr;
    // An object value is its object: no second call into the library.
    return JSUtil::native<Node>(const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(v)));
}

// A null pointer becomes script null, while a pointer to an empty string becomes "". For
// getAttribute this is the difference between an absent attribute and an empty one.
JSValueRef textResult(JSContextRef ctx, const std::string* text) {
    return text ? JSUtil::makeStringKeepingSurrogates(ctx, *text).value : JSValueMakeNull(ctx);
}

// No node gives undefined, not null. The selector queries rely on this: null is their answer for
// selectors that do not parse, so a querySelector that merely finds nothing must look different.
JSValueRef nodeResult(JSContextRef ctx, Node* node) {
    JSObjectRef o = node ? ScriptObject::getJSObject(ctx, node) : nullptr;
    return o ? static_cast<JSValueRef>(o) : JSValueMakeUndefined(ctx);
}

// Nodes that get no script object are left out, so the array can be shorter than `nodes` and its
// indexes need not match.
JSValueRef listResult(JSContextRef ctx, const std::vector<Node*>& nodes) {
    std::vector<JSValueRef> values;
    values.reserve(nodes.size());
    for (Node* n : nodes) {
        if (JSObjectRef o = ScriptObject::getJSObject(ctx, n))
            values.push_back(o);
    }
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, values.size(), values.data(), &exception);
    if (exception || !array) {
        JSUtil::print("Failed to make array.");
        if (exception)
            JSUtil::printException(ctx, exception);
        return JSValueMakeUndefined(ctx);
    }
    return array;
}

// --- DomParser ---------------------------------------------------------------

template <std::vector<Node*> (DomParser::*Query)(const std::string&)>
JSValueRef parserList(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef args[],
                      JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    ObjectRef<DomParser> keep(p); // a flush may run page scripts
    return listResult(ctx, (p->*Query)(textArg(ctx, 0, count, args)));
}

// The query is a template argument, so each one gets its own plain function with the signature
// JavaScriptCore expects. It serves createElement and createTextNode as well as getElementById,
// since all three take one text and give one node.
template <Node* (DomParser::*Query)(const std::string&)>
JSValueRef parserOne(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef args[],
                     JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    ObjectRef<DomParser> keep(p);
    return nodeResult(ctx, (p->*Query)(textArg(ctx, 0, count, args)));
}

// What querySelectorAll found, read by script one index at a time: a page
// reads few of the many elements a query may find, and a script object
// made for each at once would cost more than the search. The nodes live as
// long as the page's tree, which the list checks for before each read.
class DomNodeSet : public ScriptObject {
public:
    // The set holds a counted reference to the parser but plain pointers to the nodes. The parser
    // is therefore there to be asked whether its document still exists before a node pointer is
    // used.
    DomNodeSet(DomParser* owner, std::vector<DomNode*> nodes) : owner_(owner), nodes_(std::move(nodes)) {}

    std::size_t size() const { return nodes_.size(); }
    // The element at `index`, or null past the end or once the tree is gone.
    Node* item(double index) const {
        // Written as a negated range test so that NaN, which fails both comparisons, also gives
        // null. The document is checked before nodes_ is read.
        if (!(index >= 0 && index < static_cast<double>(nodes_.size())) || !owner_->document())
            return nullptr;
        // The wrapper is asked for at the time of the read. A fractional index is cut down: 2.7
        // reads element 2.
        return owner_->makeWrapper(nodes_[static_cast<std::size_t>(index)]);
    }

private:
    ObjectRef<DomParser> owner_;
    std::vector<DomNode*> nodes_;
};

JSValueRef nodeSetSize(JSContextRef ctx, DomNodeSet* set, size_t, const JSValueRef[]) {
    return JSValueMakeNumber(ctx, static_cast<double>(set->size()));
}

JSValueRef nodeSetItem(JSContextRef ctx, DomNodeSet* set, size_t count, const JSValueRef args[]) {
    // A call without an argument uses -1, which item() turns down as out of range, so script gets
    // undefined. An argument that converts to NaN ends the same way.
    const double index = count ? JSValueToNumber(ctx, args[0], nullptr) : -1;
    return nodeResult(ctx, set->item(index));
}

// The row of nulls ends the table. JavaScriptCore reads rows until it meets a null name, so new
// functions go above it.
const JSStaticFunction kNodeSetFunctions[] = {
    {"size", bindMethod<DomNodeSet, nodeSetSize>, 0},
    {"item", bindMethod<DomNodeSet, nodeSetItem>, 0},
    {nullptr, nullptr, 0},
};

JSClassRef gNodeSetClass = nullptr;

JSClassRef nodeSetClass() {
    // Made on first use and then shared by all later sets, whatever their context. No context or
    // target is passed, because script gets a DomNodeSet from a query and not by a global name.
    if (!gNodeSetClass) {
        ScriptClassDefinition definition;
        definition.name = "DomNodeSet";
        definition.functions = kNodeSetFunctions;
        JSUtil::installClass(nullptr, nullptr, gNodeSetClass, definition);
    }
    return gNodeSetClass;
}

// The selector queries: null answers a selector list that does not parse
// (the page's script turns it into a SyntaxError).
JSValueRef selectorResult(JSContextRef ctx, DomParser*, Node* node) {
    // The overloads of selectorResult are picked by the C++ type a query returns, so parserSelect
    // and parserElementSelect need no code of their own for each kind of answer. A query with a
    // new result type needs an overload here.
    return nodeResult(ctx, node);
}
JSValueRef selectorResult(JSContextRef ctx, DomParser*, bool matched) {
    return JSValueMakeBoolean(ctx, matched);
}
// Script gets one of three shapes and must handle them all: 0 nodes give the number 0, 1 to 16 an
// array, 17 or more a DomNodeSet read through size() and item().
JSValueRef selectorResult(JSContextRef ctx, DomParser* p, std::vector<DomNode*> found) {
    // No answer at all is the commonest: 0, which costs script nothing to
    // make or to collect.
    if (found.empty())
        return JSValueMakeNumber(ctx, 0);
    // A short answer costs less as an array of its wrappers than as a set.
    constexpr std::size_t kShort = 16;
    if (found.size() <= kShort) {
        std::vector<Node*> nodes;
        for (DomNode* n : found)
            if (Node* w = p->makeWrapper(n))
                nodes.push_back(w);
        return listResult(ctx, nodes);
    }
    // `found` is moved into the set, so it must not be read after this line.
    JSObjectRef set = JSUtil::wrapNew(ctx, nodeSetClass(), new DomNodeSet(p, std::move(found)));
    return set ? static_cast<JSValueRef>(set) : JSValueMakeNull(ctx);
}
JSValueRef selectorResult(JSContextRef ctx, DomParser*, const std::vector<Node*>& nodes) {
    return listResult(ctx, nodes);
}

// A page asks the same selectors over and over: each selector list that
// parses gets a number once (selectorsId), which script then passes in its
// place, so that a query reads no text from script. Numbers are never
// given again to another text; past the most kept, texts go as they are.
class SelectorTexts {
public:
    // The number of `text`, -1 past the most kept, nullopt when `text`
    // does not parse.
    std::optional<double> idOf(const std::string& text) {
        // Parsing is checked before the table and its limits. A bad text therefore gives nullopt
        // even when the table is full, and is not mistaken for the -1 of a good text that has no
        // number.
        if (!SelectorList::parseShared(text))
            return std::nullopt;
        if (auto it = ids_.find(text); it != ids_.end())
            return it->second;
        // Texts already numbered were answered above, so a full table still serves them. The 257th
        // different text gets -1, as does a new one longer than 4096 bytes.
        if (texts_.size() >= kMostKept || text.size() > kLongestKept)
            return -1;
        // The number is the index the text is about to take in texts_, so it must be read before
        // push_back. The first text is stored under 0, and the return below, size 1 minus 1, gives
        // 0 as well.
        ids_.emplace(text, static_cast<double>(texts_.size()));
        texts_.push_back(text);
        return static_cast<double>(texts_.size() - 1);
    }
    // The selectors argument `i`: a text, or the number of one.
    std::string arg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) const {
        JSValueRef v = JSUtil::arg(i, count, args);
        // A number in range is looked up: 3 gives the fourth text kept. Any other number falls
        // through and is taken as text, so with ten texts kept, 12 is searched for as the
        // selectors "12".
        if (v && JSValueIsNumber(ctx, v)) {
            const double id = JSValueToNumber(ctx, v, nullptr);
            if (id >= 0 && id < static_cast<double>(texts_.size()))
                return texts_[static_cast<std::size_t>(id)];
        }
        return textArg(ctx, i, count, args);
    }

private:
    // Entries are not removed, so these two limits are what bounds the table's memory.
    static constexpr std::size_t kMostKept = 256;
    static constexpr std::size_t kLongestKept = 4096;
    std::vector<std::string> texts_;
    std::unordered_map<std::string, double> ids_;
};

SelectorTexts& selectorTexts() {
    // One table serves all parsers and outlives each of them, so a number that script got through
    // one parser means the same text in another.
    static SelectorTexts texts; // main thread only
    return texts;
}

// selectorsId(text): the number a query may pass for `text`; -1 when it
// must pass the text; null when the text does not parse.
JSValueRef parserSelectorsId(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                             const JSValueRef args[], JSValueRef*) {
    // Reads nothing from `this`, as the numbers do not belong to one parser. A text that parses
    // gives a number, which may be -1, so script must test for null and for -1 separately.
    const std::optional<double> id = selectorTexts().idOf(textArg(ctx, 0, count, args));
    return id ? JSValueMakeNumber(ctx, *id) : JSValueMakeNull(ctx);
}

// The tag and class queries, which always answer.
template <class T> T& found(T& value) {
    // found and answered let parserSelect treat a plain result and an optional one alike. For a
    // plain result, found is the value itself.
    return value;
}
// Being the more specialised template, this one is chosen for optionals. It dereferences without a
// test, so answered must have returned true first.
template <class T> T& found(std::optional<T>& value) {
    return *value;
}
template <class T> bool answered(const T&) {
    return true;
}
template <class T> bool answered(const std::optional<T>& value) {
    return value.has_value();
}

// querySelectorAll, querySelector, getElementsByTagName and
// getElementsByClassName (text, element): a second argument names the
// element to search below; without one the whole document is searched.
// The selector queries take the number of their text as well.
template <auto Query, bool Selectors = false>
JSValueRef parserSelect(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                        const JSValueRef args[], JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    // Holds the parser until the callback returns, because converting the arguments and running
    // the query can both lead to script that drops the last other reference.
    ObjectRef<DomParser> keep(p);
    // Selectors decides what a number means. With it, 0 stands for the first numbered text;
    // without it, as in getElementsByTagName, 0 is simply the text "0".
    const std::string selectors =
        Selectors ? selectorTexts().arg(ctx, 0, count, args) : textArg(ctx, 0, count, args);
    Node* scope = nodeArg(ctx, 1, count, args);
    // The query runs before the second argument is checked for being a real node, so selectors
    // that do not parse give null even when that argument is useless.
    auto result = (p->*Query)(selectors, scope);
    if (!answered(result))
        return JSValueMakeNull(ctx);
    // An object that is no node has nothing below it.
    JSValueRef scopeValue = JSUtil::arg(1, count, args);
    // scope is also null here when the second argument is an object but no node, and the query
    // then searched the whole document. That answer is dropped for an empty one of the same type:
    // undefined for querySelector, 0 for querySelectorAll and an empty array for a query that
    // returns Node pointers.
    if (!scope && scopeValue && JSUtil::isObject(ctx, scopeValue))
        return selectorResult(ctx, p, std::decay_t<decltype(found(result))>{});
    return selectorResult(ctx, p, std::move(found(result)));
}

// matches and closest (element, selectors).
template <auto Query>
JSValueRef parserElementSelect(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                               const JSValueRef args[], JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    ObjectRef<DomParser> keep(p);
    // The argument order is the reverse of parserSelect: the element comes first, then the
    // selectors or their number.
    const auto found = (p->*Query)(nodeArg(ctx, 0, count, args), selectorTexts().arg(ctx, 1, count, args));
    // The test asks whether the optional holds a value, not what the value is. A matches() that
    // parsed but did not match holds false and answers false; null is kept for selectors that do
    // not parse.
    return found ? selectorResult(ctx, p, *found) : JSValueMakeNull(ctx);
}

JSValueRef parserWrite(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count, const JSValueRef args[],
                       JSValueRef*) {
    if (DomParser* p = JSUtil::native<DomParser>(self))
        p->write(textArg(ctx, 0, count, args));
    return JSValueMakeUndefined(ctx);
}

JSValueRef parserElementIds(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[],
                            JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    ObjectRef<DomParser> keep(p);
    return JSUtil::makeStringArray(ctx, p->elementIds()).value;
}

JSValueRef parserCurrentScript(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[],
                               JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    return nodeResult(ctx, p->currentScript());
}

// Page scripts marked async or defer still to run: the window's load waits
// for them.
JSValueRef parserPendingScripts(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[],
                                JSValueRef*) {
    // Without a native parser or a document the answer is 0 rather than undefined, so a caller
    // waiting for the count to reach zero is not held up.
    DomParser* p = JSUtil::native<DomParser>(self);
    DomDocument* d = p ? p->document() : nullptr;
    return JSValueMakeNumber(ctx, d ? static_cast<double>(d->pendingScripts()) : 0.0);
}

// The page's doctype name ("" without one): a page without one is laid out
// in quirks mode.
JSValueRef parserDoctype(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t, const JSValueRef[],
                         JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    DomDocument* d = p ? p->document() : nullptr;
    return JSUtil::makeString(ctx, d ? d->doctypeName() : std::string()).value;
}

// A script element's "already started" flag; a second argument true sets it.
JSValueRef parserScriptStarted(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                               const JSValueRef args[], JSValueRef*) {
    // The parser only serves as a check that the call came through a real DomParser; the flag
    // itself lives on the tree node. Anything that is not a node with a tree node behind it
    // answers false.
    Node* n = JSUtil::native<DomParser>(self) ? nodeArg(ctx, 0, count, args) : nullptr;
    DomNode* node = n ? n->node() : nullptr;
    if (!node)
        return JSValueMakeBoolean(ctx, false);
    // A false second argument leaves the flag as it is, so nothing here can clear it. The answer
    // is read after the set: a call with true on a script node answers true, whatever the flag was
    // before.
    if (count > 1 && JSValueToBoolean(ctx, args[1]))
        node->scriptStarted = true;
    return JSValueMakeBoolean(ctx, node->scriptStarted);
}

// --- style sheets --------------------------------------------------------------

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// Writes each declaration as a triple: name color, value red and the important flag set come out
// as ["color","red",true]. parserSetStyleRules reads the same shape back, so the two must change
// together.
void writeDeclarations(JsonWriter& w, const std::vector<CssDeclaration>& declarations) {
    w.StartArray();
    for (const CssDeclaration& d : declarations) {
        w.StartArray();
        // Sizes are passed rather than left to the terminating NUL, so a text with a NUL inside is
        // written whole.
        w.String(d.name.c_str(), static_cast<rapidjson::SizeType>(d.name.size()));
        w.String(d.value.c_str(), static_cast<rapidjson::SizeType>(d.value.size()));
        w.Bool(d.important);
        w.EndArray();
    }
    w.EndArray();
}

// A rule as the page script reads it: [kind, prelude, declarations, rules,
// name, media, block], kind 1 style, 3 import, 4 media, 0 another at-rule.
void writeRule(JsonWriter& w, const CssRule& rule) {
    // Indexed by the numeric value of rule.kind, so the order must follow that enum: 0 gives 1, 1
    // gives 4, 2 gives 3 and 3 gives 0. Reordering or extending the enum means changing this table
    // too.
    static const int kinds[] = {1, 4, 3, 0};
    auto text = [&w](const std::string& t) {
        w.String(t.c_str(), static_cast<rapidjson::SizeType>(t.size()));
    };
    w.StartArray();
    w.Int(kinds[static_cast<int>(rule.kind)]);
    text(rule.prelude);
    writeDeclarations(w, rule.declarations);
    w.StartArray();
    // Nested rules are written by recursion in the same seven-part shape. Parts a rule does not
    // use are still written, as empty texts or arrays, because script reads them by position.
    for (const CssRule& inner : rule.rules)
        writeRule(w, inner);
    w.EndArray();
    text(rule.name);
    text(rule.media);
    text(rule.block);
    w.EndArray();
}

JSValueRef jsonResult(JSContextRef ctx, const rapidjson::StringBuffer& buffer) {
    return JSUtil::makeStringN(ctx, buffer.GetString(), buffer.GetSize()).value;
}

// parseStyleSheet(text): the sheet's rules as JSON text.
JSValueRef parserParseStyleSheet(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                 const JSValueRef args[], JSValueRef*) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    // The outer array is written whatever the text holds, so a sheet without rules gives [] and
    // script can parse the answer without a special case.
    w.StartArray();
    for (const CssRule& rule : parseStyleSheet(textArg(ctx, 0, count, args)))
        writeRule(w, rule);
    w.EndArray();
    return jsonResult(ctx, buffer);
}

// parseStyleRule(text): one rule as JSON text, null when the text is not
// one rule.
JSValueRef parserParseStyleRule(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                const JSValueRef args[], JSValueRef*) {
    // The answer is script null itself, not the JSON text null, so script has to test it before
    // parsing.
    const std::optional<CssRule> rule = parseStyleRule(textArg(ctx, 0, count, args));
    if (!rule)
        return JSValueMakeNull(ctx);
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    writeRule(w, *rule);
    return jsonResult(ctx, buffer);
}

// parseDeclarations(text): [[name, value, important], ...] as JSON text.
JSValueRef parserParseDeclarations(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count,
                                   const JSValueRef args[], JSValueRef*) {
    rapidjson::StringBuffer buffer;
    JsonWriter w(buffer);
    writeDeclarations(w, parseDeclarations(textArg(ctx, 0, count, args)));
    return jsonResult(ctx, buffer);
}

// setStyleRules(json): the rules in force in cascade order, as JSON text of
// [[selectorText, [[name, value, important], ...]], ...]; answers how many
// the matcher took.
JSValueRef parserSetStyleRules(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                               const JSValueRef args[], JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    if (!p)
        return JSValueMakeUndefined(ctx);
    StyleCascade& cascade = p->styleCascade();
    // The old rules go before the new text is read. JSON that is broken or not an array thus
    // leaves no rules in force, instead of the previous ones.
    cascade.clear();
    rapidjson::Document doc;
    doc.Parse(textArg(ctx, 0, count, args).c_str());
    // After a parse error the RapidJSON document is left null, so this one test covers broken text
    // as well as JSON of another type.
    if (!doc.IsArray())
        return JSValueMakeNumber(ctx, 0);
    for (const auto& rule : doc.GetArray()) {
        // Entries of the wrong shape are skipped one by one, so a bad rule does not cost the page
        // the rest.
        if (!rule.IsArray() || rule.Size() < 2 || !rule[0].IsString() || !rule[1].IsArray())
            continue;
        std::vector<CssDeclaration> declarations;
        for (const auto& d : rule[1].GetArray()) {
            // A malformed declaration is dropped but its rule stays, possibly with none. Important
            // counts only when the third item is the JSON value true; 1 or "true" reads as not
            // important.
            if (d.IsArray() && d.Size() >= 3 && d[0].IsString() && d[1].IsString())
                declarations.push_back(CssDeclaration{d[0].GetString(), d[1].GetString(), d[2].IsTrue()});
        }
        // Rules are added in the order of the array, which carries the cascade order, so the loop
        // must not reorder them. The selector text is a view into doc, which lives until the
        // callback returns.
        cascade.addRule(std::string_view(rule[0].GetString(), rule[0].GetStringLength()),
                        std::move(declarations));
    }
    // Asks the cascade for its count instead of using the array's length, so entries skipped above
    // are not counted.
    return JSValueMakeNumber(ctx, static_cast<double>(cascade.ruleCount()));
}

// cascade(element): the winning declarations of the rules in force, as
// [name, value, "!" or "", name, ...].
JSValueRef parserCascade(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                         const JSValueRef args[], JSValueRef*) {
    DomParser* p = JSUtil::native<DomParser>(self);
    Node* n = nodeArg(ctx, 0, count, args);
    std::vector<std::string> out;
    // With no rules in force the flush and the matching are both spared. In this and the other
    // failing cases script gets an empty array, not undefined.
    if (p && n && n->node() && p->styleCascade().ruleCount()) {
        // Flushes before the rules are matched, so that the match sees the tree as the flush
        // leaves it.
        if (p->document())
            p->document()->flush();
        // Each winner adds three strings to one flat list, so script walks it in steps of three:
        // an important color red gives "color", "red", "!". The pointers are read at once and not
        // kept.
        for (const CssDeclaration* d : p->styleCascade().cascade(n->node())) {
            out.push_back(d->name);
            out.push_back(d->value);
            out.push_back(d->important ? "!" : "");
        }
    }
    return JSUtil::makeStringArray(ctx, out).value;
}

JSValueRef parserTreeVersion(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                             JSValueRef*) {
    // The version is one global count, not one per parser, so an edit in another tree may change
    // it too.
    return JSValueMakeNumber(ctx, static_cast<double>(domTreeVersion()));
}

// The count of list-changing edits (see domListVersionCell) as a
// one-number Float64Array over the count itself.
JSValueRef parserListVersion(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, const JSValueRef[],
                             JSValueRef*) {
    // The array shares the cell's memory, so script sees a new count by reading element 0, with no
    // call into native code. The cell must stay at its address for as long as script can hold the
    // array.
    JSValueRef cell = JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeFloat64Array, domListVersionCell(),
                                                  sizeof(double), true);
    return cell ? cell : JSValueMakeUndefined(ctx);
}

// The names script calls on a DomParser. The flag true marks the two queries that take a selector
// number in place of text; matches and closest take one through parserElementSelect without a
// flag.
const JSStaticFunction kParserFunctions[] = {
    {"parseStyleSheet", parserParseStyleSheet, 0},
    {"parseStyleRule", parserParseStyleRule, 0},
    {"parseDeclarations", parserParseDeclarations, 0},
    {"setStyleRules", parserSetStyleRules, 0},
    {"cascade", parserCascade, 0},
    {"treeVersion", parserTreeVersion, 0},
    {"listVersion", parserListVersion, 0},
    {"getElementsByTagName", parserSelect<&DomParser::getElementsByTagName>, 0},
    {"getElementsByName", parserList<&DomParser::getElementsByName>, 0},
    {"getElementsByClassName", parserSelect<&DomParser::getElementsByClassName>, 0},
    {"querySelectorAll", parserSelect<&DomParser::querySelectorAllNodes, true>, 0},
    {"querySelector", parserSelect<&DomParser::querySelector, true>, 0},
    {"matches", parserElementSelect<&DomParser::matches>, 0},
    {"closest", parserElementSelect<&DomParser::closest>, 0},
    {"selectorsId", parserSelectorsId, 0},
    {"getElementById", parserOne<&DomParser::getElementById>, 0},
    {"elementIds", parserElementIds, 0},
    {"currentScript", parserCurrentScript, 0},
    {"pendingScripts", parserPendingScripts, 0},
    {"doctype", parserDoctype, 0},
    {"scriptStarted", parserScriptStarted, 0},
    {"write", parserWrite, 0},
    {"createElement", parserOne<&DomParser::createElement>, 0},
    {"createTextNode", parserOne<&DomParser::createTextNode>, 0},
    {nullptr, nullptr, 0},
};

// --- Node ----------------------------------------------------------------------

Node* nodeOf(JSObjectRef o) {
    return JSUtil::native<Node>(o);
}

JSValueRef getChildNodes(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    if (!n)
        return JSValueMakeUndefined(ctx);
    // Keeps the node alive while its children are collected, as the script objects made for them
    // may be all that script still refers to. The same guard stands in the other Node callbacks.
    ObjectRef<Node> keep(n);
    // Builds a new array on each read, so it is a snapshot that later edits do not change.
    return listResult(ctx, n->childNodes());
}

// One getter body for the three text properties. Script sees undefined when the object has no
// native node and null when the node has no such text.
template <const std::string* (Node::*Getter)()>
JSValueRef getText(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    if (!n)
        return JSValueMakeUndefined(ctx);
    ObjectRef<Node> keep(n);
    return textResult(ctx, (n->*Getter)());
}

JSValueRef getParentNode(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    if (!n)
        return JSValueMakeUndefined(ctx);
    ObjectRef<Node> keep(n);
    return nodeResult(ctx, n->parentNode());
}

// appendChild, insertBefore and removeChild give back the child they were
// handed, as pages chain them (`parent.appendChild(el).id = ...`).
JSValueRef childResult(JSContextRef ctx, size_t count, const JSValueRef args[]) {
    // Gives back the argument itself and not a fresh lookup, so script keeps the identity of the
    // object it passed. It does not tell whether the native call accepted the child.
    JSValueRef child = JSUtil::arg(0, count, args);
    return child ? child : JSValueMakeUndefined(ctx);
}

JSValueRef nodeAppendChild(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                           const JSValueRef args[], JSValueRef*) {
    if (Node* n = nodeOf(self)) {
        ObjectRef<Node> keep(n);
        n->appendChild(nodeArg(ctx, 0, count, args));
    }
    return childResult(ctx, count, args);
}

JSValueRef nodeInsertBefore(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                            const JSValueRef args[], JSValueRef*) {
    if (Node* n = nodeOf(self)) {
        ObjectRef<Node> keep(n);
        // A missing, null or non-node second argument reaches Node::insertBefore as a null
        // reference node, so that method decides where the child then goes.
        n->insertBefore(nodeArg(ctx, 0, count, args), nodeArg(ctx, 1, count, args));
    }
    return childResult(ctx, count, args);
}

JSValueRef nodeRemoveChild(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                           const JSValueRef args[], JSValueRef*) {
    if (Node* n = nodeOf(self)) {
        ObjectRef<Node> keep(n);
        n->removeChild(nodeArg(ctx, 0, count, args));
    }
    return childResult(ctx, count, args);
}

JSValueRef nodeContains(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                        const JSValueRef args[], JSValueRef*) {
    Node* n = nodeOf(self);
    if (!n)
        return JSValueMakeUndefined(ctx);
    ObjectRef<Node> keep(n);
    return JSValueMakeBoolean(ctx, n->contains(nodeArg(ctx, 0, count, args)));
}

// What frameworks read to tell nodes apart: the DOM's node type and the
// upper-case tag name ("#text" and the like for the other kinds).
JSValueRef getNodeType(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    // A wrapper can exist without a tree node behind it, so both are checked before the type is
    // read.
    if (!n || !n->node())
        return JSValueMakeUndefined(ctx);
    return JSValueMakeNumber(ctx, n->nodeType());
}

JSValueRef getNodeName(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    if (!n || !n->node())
        return JSValueMakeUndefined(ctx);
    return JSUtil::makeString(ctx, n->nodeName()).value;
}

JSValueRef getTagName(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    // 1 is the DOM's number for an element. Text and other kinds answer undefined for tagName but
    // still have a nodeName.
    if (!n || !n->node() || n->nodeType() != 1)
        return JSValueMakeUndefined(ctx);
    return JSUtil::makeString(ctx, n->nodeName()).value;
}

const JSStaticValue kNodeValues[] = {
    // The page's childNodes is a live list made by script from this.
    {"__childNodes", getChildNodes, nullptr, kJSPropertyAttributeDontEnum},
    {"nodeType", getNodeType, nullptr, 0},
    {"nodeName", getNodeName, nullptr, 0},
    {"tagName", getTagName, nullptr, 0},
    {"innerText", getText<&Node::innerText>, nullptr, 0},
    {"content", getText<&Node::content>, nullptr, 0},
    {"nodeValue", getText<&Node::nodeValue>, nullptr, 0},
    {"parentNode", getParentNode, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kNodeFunctions[] = {
    {"appendChild", nodeAppendChild, 0},
    {"insertBefore", nodeInsertBefore, 0},
    {"removeChild", nodeRemoveChild, 0},
    {"contains", nodeContains, 0},
    {nullptr, nullptr, 0},
};

// --- HTMLElement ---------------------------------------------------------------

JSValueRef getAttributes(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    Node* n = nodeOf(o);
    if (!n)
        return JSValueMakeUndefined(ctx);
    ObjectRef<Node> keep(n);
    // attrs points into the node's own list, so nothing in the callback below may change the
    // element's attributes while the array is built.
    const std::vector<DomAttribute>* attrs = n->attributes();
    if (!attrs)
        return JSValueMakeUndefined(ctx);
    return JSUtil::makeArrayOf(ctx, attrs->size(),
                               [&](size_t i) {
                                   const DomAttribute& a = (*attrs)[i];
                                   // Each item is a new plain object with copies of the name and
                                   // value. Writing to it does not change the element; script has
                                   // to use setAttribute for that.
                                   JSObjectRef item = JSUtil::makeObject(ctx);
                                   ScriptValue(ctx, item).setProperty("nodeName",
                                                                      JSUtil::makeString(ctx, a.name).value);
                                   ScriptValue(ctx, item).setProperty(
                                       "nodeValue", JSUtil::makeStringKeepingSurrogates(ctx, a.value).value);
                                   return static_cast<JSValueRef>(item);
                               })
        .value;
}

JSValueRef elementGetAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                               const JSValueRef args[], JSValueRef*) {
    Node* n = nodeOf(self);
    if (!n)
        return JSValueMakeUndefined(ctx);
    ObjectRef<Node> keep(n);
    const std::string* v = n->getAttribute(textArg(ctx, 0, count, args));
    // Copied before anything can change the attribute list.
    return textResult(ctx, v);
}

JSValueRef elementSetAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                               const JSValueRef args[], JSValueRef*) {
    if (Node* n = nodeOf(self)) {
        ObjectRef<Node> keep(n);
        // Both arguments pass through textArg, so the number 5 reaches the node as the text "5".
        n->setAttribute(textArg(ctx, 0, count, args), textArg(ctx, 1, count, args));
    }
    return JSValueMakeUndefined(ctx);
}

JSValueRef elementRemoveAttribute(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t count,
                                  const JSValueRef args[], JSValueRef*) {
    if (Node* n = nodeOf(self)) {
        ObjectRef<Node> keep(n);
        n->removeAttribute(textArg(ctx, 0, count, args));
    }
    return JSValueMakeUndefined(ctx);
}

JSValueRef elementGetBoundingClientRect(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t,
                                        const JSValueRef[], JSValueRef*) {
    Node* n = nodeOf(self);
    if (!n)
        return JSValueMakeUndefined(ctx);
    // Holds left, top, right and bottom in that order, as whole numbers. It starts uninitialised,
    // so the call below has to fill all four.
    int r[4];
    n->getBoundingClientRect(r);
    JSObjectRef o = JSUtil::makeObject(ctx);
    ScriptValue v(ctx, o);
    v.setProperty("x", JSUtil::makeNumber(ctx, r[0]));
    v.setProperty("y", JSUtil::makeNumber(ctx, r[1]));
    // Width and height are derived from the edges: left 10, top 20, right 110 and bottom 70 give a
    // width of 100 and a height of 50.
    v.setProperty("width", JSUtil::makeNumber(ctx, r[2] - r[0]));
    v.setProperty("height", JSUtil::makeNumber(ctx, r[3] - r[1]));
    v.setProperty("left", JSUtil::makeNumber(ctx, r[0]));
    v.setProperty("top", JSUtil::makeNumber(ctx, r[1]));
    v.setProperty("right", JSUtil::makeNumber(ctx, r[2]));
    v.setProperty("bottom", JSUtil::makeNumber(ctx, r[3]));
    return o;
}

const JSStaticValue kElementValues[] = {
    {"attributes", getAttributes, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kElementFunctions[] = {
    {"getAttribute", elementGetAttribute, 0},
    {"setAttribute", elementSetAttribute, 0},
    {"removeAttribute", elementRemoveAttribute, 0},
    {"getBoundingClientRect", elementGetBoundingClientRect, 0},
    {nullptr, nullptr, 0},
};

// --- HTMLCanvasElement -----------------------------------------------------------

HTMLCanvasElement* canvasOf(JSObjectRef o) {
    return JSUtil::native<HTMLCanvasElement>(o);
}

JSValueRef canvasGetWidth(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    HTMLCanvasElement* c = canvasOf(o);
    return c ? JSUtil::makeNumber(ctx, c->width()) : JSValueMakeUndefined(ctx);
}

JSValueRef canvasGetHeight(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef*) {
    HTMLCanvasElement* c = canvasOf(o);
    return c ? JSUtil::makeNumber(ctx, c->height()) : JSValueMakeUndefined(ctx);
}

// Clamps instead of casting at once, because a plain cast would wrap: 3000000000 would become
// -1294967296, while here it becomes 2147483647. Negative sizes pass through, so setWidth and
// setHeight must deal with them.
int toCanvasSize(JSContextRef ctx, JSValueRef v) {
    std::int64_t n = JSUtil::toInteger(ctx, v);
    if (n > INT32_MAX)
        return INT32_MAX;
    if (n < INT32_MIN)
        return INT32_MIN;
    return static_cast<int>(n);
}

bool canvasSetWidth(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef value, JSValueRef*) {
    if (HTMLCanvasElement* c = canvasOf(o)) {
        ObjectRef<Node> keep(c);
        c->setWidth(toCanvasSize(ctx, value));
    }
    // True tells JavaScriptCore that the write is dealt with, so it looks no further for a place
    // to store the value. This holds even when the object is no canvas.
    return true;
}

bool canvasSetHeight(JSContextRef ctx, JSObjectRef o, JSStringRef, JSValueRef value, JSValueRef*) {
    if (HTMLCanvasElement* c = canvasOf(o)) {
        ObjectRef<Node> keep(c);
        c->setHeight(toCanvasSize(ctx, value));
    }
    return true;
}

// (type, quality): a type the engine does not encode gives PNG, a quality
// that is no number from 0 to 1 the type's default, as in browsers.
JSValueRef canvasToDataURL(JSContextRef ctx, JSObjectRef, JSObjectRef self, size_t argc,
                           const JSValueRef argv[], JSValueRef*) {
    HTMLCanvasElement* c = canvasOf(self);
    if (!c)
        return JSValueMakeUndefined(ctx);
    // An absent or undefined type is passed as an empty text. Other values are converted, so null
    // arrives as the text "null".
    const std::string type =
        argc > 0 && !JSValueIsUndefined(ctx, argv[0]) ? JSUtil::toStdString(ctx, argv[0]) : "";
    // -1 lies outside 0 to 1 and so stands for no usable quality. Only real numbers count: the
    // string "0.8" also gives -1, while 1.5 is passed on and left to toDataURL to judge.
    const double quality =
        argc > 1 && JSValueIsNumber(ctx, argv[1]) ? JSValueToNumber(ctx, argv[1], nullptr) : -1;
    return JSUtil::makeString(ctx, c->toDataURL(type, quality)).value;
}

const JSStaticValue kCanvasValues[] = {
    {"width", canvasGetWidth, canvasSetWidth, 0},
    {"height", canvasGetHeight, canvasSetHeight, 0},
    {nullptr, nullptr, nullptr, 0},
};

const JSStaticFunction kCanvasFunctions[] = {
    {"toDataURL", canvasToDataURL, 0},
    {nullptr, nullptr, 0},
};

// --- registration ------------------------------------------------------------------

JSClassRef gParserClass = nullptr;
// One slot per DomClass value, null until that class is first installed. Both install and
// domClassRef index it by the enum.
JSClassRef gClasses[static_cast<int>(DomClass::Count)] = {};

// What install needs to build one class. Null values or functions mean the class adds nothing of
// its own and has just what its parents give it.
struct ClassInfo {
    const char* name;
    DomClass parent; // Count: none
    const JSStaticValue* values;
    const JSStaticFunction* functions;
};

// Rows are found by the numeric value of DomClass, so their order must follow the enum, with one
// row for each value below Count. A row out of place would give a class another one's name, parent
// and functions.
const ClassInfo kClassInfo[] = {
    {"Node", DomClass::Count, kNodeValues, kNodeFunctions},
    {"Text", DomClass::Node, nullptr, nullptr},
    {"HTMLElement", DomClass::Node, kElementValues, kElementFunctions},
    {"HTMLAnchorElement", DomClass::HTMLElement, nullptr, nullptr},
    {"HTMLCanvasElement", DomClass::HTMLElement, kCanvasValues, kCanvasFunctions},
    {"HTMLVideoElement", DomClass::HTMLElement, nullptr, nullptr},
    {"HTMLInputElement", DomClass::HTMLElement, nullptr, nullptr},
    {"HTMLTextAreaElement", DomClass::HTMLElement, nullptr, nullptr},
    {"HTMLScriptElement", DomClass::HTMLElement, nullptr, nullptr},
};

JSClassRef install(JSContextRef ctx, JSObjectRef target, DomClass cls) {
    const ClassInfo& info = kClassInfo[static_cast<int>(cls)];
    ScriptClassDefinition definition;
    definition.name = info.name;
    // Asking for the parent creates it if needed, so a class can be installed in any order. For
    // HTMLCanvasElement this climbs to HTMLElement and then Node, where the parent Count ends the
    // recursion.
    definition.parent = info.parent == DomClass::Count ? nullptr : domClassRef(info.parent);
    definition.values = info.values;
    definition.functions = info.functions;
    definition.constructor = nullptr; // script never constructs DOM objects
    // The slot is handed over to be filled, which is how domClassRef finds the class afterwards.
    return JSUtil::installClass(ctx, target, gClasses[static_cast<int>(cls)], definition);
}

// Both ways of creating the parser class use this one definition, so it does not matter whether
// domParserClassRef or installDomParserClass runs first.
ScriptClassDefinition parserDefinition() {
    ScriptClassDefinition definition;
    definition.name = "DomParser";
    definition.functions = kParserFunctions;
    return definition;
}

} // namespace

JSClassRef domParserClassRef() {
    // Lets native code get the class before any context has had it installed. Later calls return
    // the stored reference.
    if (!gParserClass)
        JSUtil::installClass(nullptr, nullptr, gParserClass, parserDefinition());
    return gParserClass;
}

JSClassRef domClassRef(DomClass cls) {
    auto index = static_cast<int>(cls);
    // Count and anything outside the enum give null, so a bad value does not index past gClasses.
    if (index < 0 || index >= static_cast<int>(DomClass::Count))
        return nullptr;
    if (!gClasses[index])
        install(nullptr, nullptr, cls);
    return gClasses[index];
}

void installDomParserClass(JSContextRef ctx, JSObjectRef target) {
    JSUtil::installClass(ctx, target, gParserClass, parserDefinition());
}

void installDomClasses(JSContextRef ctx, JSObjectRef target) {
    // Runs through the enum in order, each class going onto the same target. No parent-first order
    // is needed, since install fetches the parent itself.
    for (int i = 0; i < static_cast<int>(DomClass::Count); ++i)
        install(ctx, target, static_cast<DomClass>(i));
}

void registerDomScriptClasses() {
    // Only the function addresses are stored at this point; the classes themselves are made when
    // an installer runs or a class reference is first asked for.
    ScriptEngine::registerInstaller(ScriptClassSlot::DomParser, &installDomParserClass);
    ScriptEngine::registerInstaller(ScriptClassSlot::Dom, &installDomClasses);
}

} // namespace nimbo
