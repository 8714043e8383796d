/*
 * Keeps script values alive for native code and calls their methods. A process-wide list links the
 * holders, and a map leads from a script value to its holder, so that fromValue can hand out the
 * existing one instead of making a second. The call wrappers build an argument array and end in
 * callMethodWithString, which finds the method and passes it to callFunction; CoreFunction::call
 * goes there directly. Script exceptions are reported there and do not reach the native caller.
 * Emptying a holder and destroying it are separate steps: an emptied holder stays in the list
 * until it is deleted.
 */
#include "engine/runtime/script/CoreObject.h"

#include <cstring>
#include <unordered_map>

#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

namespace {

// The order must match ScriptNames::Id, since an id is used as the index here: LENGTH is 3 and
// entry 3 is "length". An entry missing at the end would compile and leave a null pointer.
const char* const kNames[ScriptNames::COUNT] = {
    "",         "name",      "prototype", "length",    "type",    "size",  "index",   "x",
    "y",        "width",     "height",    "left",      "right",   "top",   "bottom",  "rangeMin",
    "rangeMax", "precision", "onOpen",    "onSuccess", "onError", "onMsg", "onClose",
};

JSStringRef g_names[ScriptNames::COUNT] = {};
CoreObject::UncaughtReporter g_reportUncaught = nullptr;

void reportUncaught(JSContextRef ctx, JSValueRef exception) {
    if (g_reportUncaught)
        g_reportUncaught(ctx, exception);
}

// The list has all holders, even those without a value; the map has only values that are held at
// present.
struct HolderState {
    CoreObject* head = nullptr; // newest first
    std::unordered_map<JSValueRef, CoreObject*> map;
    HolderState() { map.max_load_factor(1.0f); }
};

HolderState& holders() {
    // Allocated and never deleted, so a holder destroyed late in process exit can still unlink
    // itself.
    static HolderState* s = new HolderState();
    return *s;
}

// Keeps an object alive across a script call that might drop the last
// native reference to it.
class CallGuard {
public:
    // The object must not be null. The release in the destructor may be the last one, so code
    // after the guard's scope must not rely on the object.
    explicit CallGuard(ScriptObject* object) : object_(object) { object_->addRef(); }
    ~CallGuard() { object_->decRef(); }
    CallGuard(const CallGuard&) = delete;
    CallGuard& operator=(const CallGuard&) = delete;

private:
    ScriptObject* object_;
};

NativeValue callFunction(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject,
                         std::uint32_t resultKind, std::size_t count, const NativeValue* args) {
    // Must live until the call returns, as the library reads the arguments through its data
    // pointer.
    ScriptArgs encoded;
    encoded.encode(ctx, count, args);
    JSValueRef exception = nullptr;
    JSValueRef result = JSObjectCallAsFunction(ctx, function, thisObject, encoded.size(),
                                               encoded.size() ? encoded.data() : nullptr, &exception);
    // After an exception the result is not converted; the caller sees the same empty NativeValue
    // as for a missing method.
    if (exception) {
        reportUncaught(ctx, exception);
        return NativeValue();
    }
    if (resultKind == RESULT_IGNORE)
        return NativeValue();
    return NativeValue::fromJSValueAs(resultKind, ctx, result);
}

} // namespace

// ScriptNames

void ScriptNames::init() {
    // Slot 0 doubles as the mark that the table is filled. Without this check a second call would
    // replace the strings and leak the first set.
    if (g_names[0])
        return;
    for (int i = 0; i < COUNT; ++i)
        g_names[i] = JSStringCreateWithUTF8CString(kNames[i]);
}

JSStringRef ScriptNames::get(int index) {
    if (index < 0 || index >= COUNT)
        return nullptr;
    // Fills the table on first use, so no earlier init call is needed. The returned string still
    // belongs to the table: a caller that passes ownership on has to retain it first.
    if (!g_names[0])
        init();
    return g_names[index];
}

const char* ScriptNames::text(int index) {
    return (index >= 0 && index < COUNT) ? kNames[index] : nullptr;
}

// CoreObject

CoreObject::CoreObject(JSContextRef ctx, JSValueRef value) {
    protectCount_ = 1;
    auto& s = holders();
    next_ = s.head;
    if (s.head)
        s.head->prev_ = this;
    // A holder made with a null value is linked too and is counted by holderCount.
    s.head = this;
    holdValue(ctx, value);
}

CoreObject::~CoreObject() {
    // Only unlinks. The value is dropped by the destructors of the derived classes, because
    // releaseValue is pure virtual here and their overrides are already out of reach when this
    // runs.
    auto& s = holders();
    if (prev_)
        prev_->next_ = next_;
    else if (s.head == this)
        s.head = next_;
    if (next_)
        next_->prev_ = prev_;
    prev_ = next_ = nullptr;
}

void CoreObject::holdValue(JSContextRef ctx, JSValueRef value) {
    // The context passed in may belong to a running callback, so the global one is stored for
    // later calls.
    jsContext_ = ctx ? JSContextGetGlobalContext(ctx) : nullptr;
    if (!value || !ctx)
        return;
    // Replaces an entry another holder may have for this value, which is why dropValue checks the
    // owner before it erases.
    holders().map[value] = this;
    // The collector does not see references in native heap memory. Without the protection it could
    // free the value and reuse its address, and the map would then lead to the wrong holder.
    JSValueProtect(ctx, value);
    // The cast assumes an object. Both fromValue functions check this before they make a holder.
    jsObject_ = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(value));
}

void CoreObject::dropValue() {
    // Makes a second release harmless, as when releaseAll has emptied the holder before its
    // destructor runs.
    if (!jsObject_) {
        jsContext_ = nullptr;
        return;
    }
    JSValueRef value = jsObject_;
    JSGlobalContextRef ctx = jsContext_;
    auto& map = holders().map;
    auto it = map.find(value);
    if (it != map.end() && it->second == this)
        map.erase(it);
    // The map entry and the fields go first and the protection last, since the value may be
    // collected at any time once it is unprotected.
    jsObject_ = nullptr;
    jsContext_ = nullptr;
    if (ctx)
        JSValueUnprotect(ctx, value);
}

ScriptObject* CoreObject::fromValue(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value || !JSValueIsObject(ctx, value))
        return nullptr;
    auto object = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(value));
    // Checked before the map, so that the wrapper of a native object leads to that object and gets
    // no holder of its own.
    if (ScriptObject* native = JSUtil::scriptObjectOf(object)) {
        native->addRef();
        return native;
    }
    auto& map = holders().map;
    auto it = map.find(value);
    if (it != map.end()) {
        it->second->addRef();
        return it->second;
    }
    if (JSObjectIsFunction(ctx, object))
        return new CoreFunction(ctx, value);
    return new CoreValue(ctx, value);
}

void CoreObject::releaseAll() {
    // releaseValue empties a holder but leaves it linked, so next_ stays valid during the walk.
    for (CoreObject* holder = holders().head; holder; holder = holder->next_)
        holder->releaseValue();
    holders().map.clear();
}

void CoreObject::setUncaughtReporter(UncaughtReporter reporter) {
    g_reportUncaught = reporter;
}

std::size_t CoreObject::holderCount() {
    std::size_t n = 0;
    for (CoreObject* holder = holders().head; holder; holder = holder->next_)
        ++n;
    return n;
}

NativeValue CoreObject::callMethodWithString(ScriptObject* self, std::uint32_t resultKind, JSStringRef name,
                                             std::size_t count, const NativeValue* args) {
    if (!self || !self->jsObject() || !self->jsContext() || !name)
        return NativeValue();
    // Taken before the property is read, because a getter already runs script that could drop the
    // last reference to self.
    CallGuard guard(self);
    // Copied to locals up front: script run below could cause the holder to be emptied, which
    // clears its fields.
    JSGlobalContextRef ctx = self->jsContext();
    JSObjectRef object = self->jsObject();
    JSValueRef exception = nullptr;
    JSValueRef property = JSObjectGetProperty(ctx, object, name, &exception);
    if (exception) {
        // A throwing getter is a script error like any other.
        reportUncaught(ctx, exception);
        return NativeValue();
    }
    // A property such as the number 5 is treated like a missing method. The object test has to
    // come before the cast and JSObjectIsFunction.
    if (!property || !JSValueIsObject(ctx, property))
        return NativeValue();
    auto function = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(property));
    if (!JSObjectIsFunction(ctx, function))
        return NativeValue();
    return callFunction(ctx, function, object, resultKind, count, args);
}

NativeValue CoreObject::callMethod(ScriptObject* self, std::uint32_t resultKind, const char* name,
                                   std::size_t count, const NativeValue* args) {
    if (!self || !self->jsObject() || !name)
        return NativeValue();
    JSStringRef s = JSStringCreateWithUTF8CString(name);
    NativeValue result = callMethodWithString(self, resultKind, s, count, args);
    JSStringRelease(s);
    return result;
}

NativeValue CoreObject::callMethodById(ScriptObject* self, std::uint32_t resultKind, int nameId,
                                       std::size_t count, const NativeValue* args) {
    // An id outside the table gives a null name, which callMethodWithString answers with an empty
    // NativeValue.
    return callMethodWithString(self, resultKind, ScriptNames::get(nameId), count, args);
}

namespace {

NativeValue textArg(const char* text) {
    // Null takes its own path because strlen must not be given a null pointer.
    return text ? NativeValue::viewString(text, std::strlen(text)) : NativeValue::fromCString(nullptr);
}

NativeValue textArg(const std::string& text) {
    return NativeValue::viewString(text.data(), text.size());
}

} // namespace

void CoreObject::callWithInts(const char* name, double a, double b) {
    // Despite the method's name the numbers stay doubles, so a fraction is not cut off here.
    NativeValue args[2] = {NativeValue::fromNumber(a), NativeValue::fromNumber(b)};
    callMethod(RESULT_IGNORE, name, 2, args).destroy();
}

void CoreObject::callWithIntString(const char* name, double n, const char* text) {
    NativeValue args[2] = {NativeValue::fromNumber(n), textArg(text)};
    callMethod(RESULT_IGNORE, name, 2, args).destroy();
}

bool CoreObject::callWithNumber(const char* name, double x) {
    NativeValue args[1] = {NativeValue::fromNumber(x)};
    NativeValue result = callMethod(RESULT_BOOL, name, 1, args);
    // Read before destroy, which ends the use of the result.
    bool b = result.toBool();
    result.destroy();
    return b;
}

void CoreObject::callWithValue(const char* name, JSValueRef value) {
    NativeValue args[1] = {NativeValue::fromRaw(value)};
    callMethod(RESULT_IGNORE, name, 1, args).destroy();
}

void CoreObject::callWithCString(const char* name, const char* text) {
    NativeValue args[1] = {textArg(text)};
    callMethod(RESULT_IGNORE, name, 1, args).destroy();
}

void CoreObject::callWithString(const char* name, const std::string& text) {
    NativeValue args[1] = {textArg(text)};
    callMethod(RESULT_IGNORE, name, 1, args).destroy();
}

void CoreObject::callWithStringInt(const char* name, const std::string& text, double n) {
    NativeValue args[2] = {textArg(text), NativeValue::fromNumber(n)};
    callMethod(RESULT_IGNORE, name, 2, args).destroy();
}

void CoreObject::callWithArrays(const char* name, double n, JSValueRef a, JSValueRef b, JSValueRef c) {
    NativeValue args[4] = {NativeValue::fromNumber(n), NativeValue::fromRaw(a), NativeValue::fromRaw(b),
                           NativeValue::fromRaw(c)};
    callMethod(RESULT_IGNORE, name, 4, args).destroy();
}

void CoreObject::callByIdWithString(int nameId, const std::string& text) {
    NativeValue args[1] = {textArg(text)};
    callMethodById(RESULT_IGNORE, nameId, 1, args).destroy();
}

void CoreObject::callByIdWithCString(int nameId, const char* text) {
    NativeValue args[1] = {textArg(text)};
    callMethodById(RESULT_IGNORE, nameId, 1, args).destroy();
}

void CoreObject::callByIdWithStrings(int nameId, const std::string& a, const std::string& b) {
    NativeValue args[2] = {textArg(a), textArg(b)};
    callMethodById(RESULT_IGNORE, nameId, 2, args).destroy();
}

void CoreObject::callByIdWithStringValue(int nameId, const std::string& text, const NativeValue& value) {
    // Only the call's result is destroyed here, not the arguments, so the caller remains in charge
    // of value.
    NativeValue args[2] = {textArg(text), value};
    callMethodById(RESULT_IGNORE, nameId, 2, args).destroy();
}

// CoreValue / CoreFunction

CoreValue::CoreValue(JSContextRef ctx, JSValueRef value) : CoreObject(ctx, value) {}
CoreValue::~CoreValue() {
    releaseValue();
}
void CoreValue::releaseValue() {
    dropValue();
}

CoreFunction::CoreFunction(JSContextRef ctx, JSValueRef value) : CoreObject(ctx, value) {}
CoreFunction::~CoreFunction() {
    releaseValue();
}
void CoreFunction::releaseValue() {
    dropValue();
}

CoreFunction* CoreFunction::fromValue(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value || !JSValueIsObject(ctx, value))
        return nullptr;
    auto object = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(value));
    if (!JSObjectIsFunction(ctx, object))
        return nullptr;
    auto& map = holders().map;
    auto it = map.find(value);
    if (it != map.end()) {
        // The map holds only holders; a function value always maps to a CoreFunction.
        if (auto* function = dynamic_cast<CoreFunction*>(it->second)) {
            function->addRef();
            return function;
        }
        // No second holder is made here, as it would take over the map entry of the first.
        return nullptr;
    }
    return new CoreFunction(ctx, value);
}

NativeValue CoreFunction::call(std::uint32_t resultKind, ScriptObject* thisObject, std::size_t count,
                               const NativeValue* args) {
    if (!jsObject_ || !jsContext_)
        return NativeValue();
    CallGuard guard(this);
    JSGlobalContextRef ctx = jsContext_;
    JSObjectRef function = jsObject_;
    // Without thisObject, or when no script object can be had for it, the global object set below
    // serves as this.
    JSObjectRef self = thisObject ? ScriptObject::getJSObject(ctx, thisObject) : nullptr;
    if (!self)
        self = JSContextGetGlobalObject(ctx);
    return callFunction(ctx, function, self, resultKind, count, args);
}

} // namespace nimbo
