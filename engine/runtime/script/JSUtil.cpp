/*
 * Wraps the JavaScriptCore C interface for native code. A ScriptValue pairs a context with a
 * value; when an operation fails it gives back a ScriptValue whose value is null, and further
 * operations on that one fail quietly too, so calls can be chained and checked once at the end.
 * Script exceptions go to the caller's out pointer where there is one, else they are described and
 * logged through print. Text crosses between UTF-8 in native code and UTF-16 in the library, and
 * the strings made on the way are released here. The last part ties native objects and byte
 * buffers to script objects and settles who frees them.
 */
#include "engine/runtime/script/JSUtil.h"

#include "engine/runtime/script/JSValueBits.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/StringBuilder.h"
#include "engine/runtime/base/Utf8.h"
#include "engine/runtime/script/CoreObject.h"
#include "platform/foundation/Utf8.h"

namespace nimbo {

namespace {

// Re-entry guard of the exception description (process-wide, main thread).
int g_describeDepth = 0;

// Address handed to JavaScriptCore for an empty typed array.
unsigned char g_emptyBytes[8];

// Releases the malloc copy made by makeTypedArrayValue once the library is done with the array.
void freeBytes(void* bytes, void*) {
    std::free(bytes);
}
// For bytes the array does not own: the caller's buffer in the noCopy case and the static
// g_emptyBytes.
void keepBytes(void*, void*) {}

JSObjectRef asObject(JSValueRef v) {
    return const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(v));
}

// Owns a library string for the length of a scope. Null text becomes an empty string. Copying is
// deleted because two holders would release the same string twice.
class JSStringHolder {
public:
    explicit JSStringHolder(const char* text) : s_(JSStringCreateWithUTF8CString(text ? text : "")) {}
    ~JSStringHolder() { JSStringRelease(s_); }
    JSStringHolder(const JSStringHolder&) = delete;
    JSStringHolder& operator=(const JSStringHolder&) = delete;
    JSStringRef get() const { return s_; }

private:
    JSStringRef s_;
};

// Appends the lines of a "stack" text as "    at fn (place)" lines.
void appendStackLines(const std::string& stack, StringBuilder& out, int skip) {
    std::size_t start = 0;
    int index = 0;
    while (true) {
        std::size_t end = stack.find('\n', start);
        std::string line = stack.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // Skipped lines are counted too, so skip drops that many lines from the top of the stack.
        if (index++ >= skip) {
            // The first "@" splits the line; a line without one is copied whole.
            std::size_t at = line.find('@');
            out.append("    at ");
            if (at == std::string::npos) {
                out.append(line);
            } else {
                out.append(std::string_view(line).substr(0, at));
                out.append(" (");
                out.append(std::string_view(line).substr(at + 1));
                out.append(")");
            }
            out.append("\n");
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
}

} // namespace

// ScriptValue

bool ScriptValue::isObject() const {
    return ctx && value && JSValueIsObject(ctx, value);
}

ScriptValue ScriptValue::toObject() const {
    // A test, not a conversion: a number or a string gives an empty ScriptValue and no boxed
    // object.
    return isObject() ? *this : ScriptValue(ctx, nullptr);
}

ScriptValue ScriptValue::getProperty(JSStringRef name) const {
    if (!isObject() || !name)
        return ScriptValue(ctx, nullptr);
    JSValueRef exception = nullptr;
    JSValueRef v = JSObjectGetProperty(ctx, object(), name, &exception);
    // A property that does not exist is no failure: it comes back as the script value undefined,
    // which is not empty. Only a throwing read or a null result lands here, and printException
    // ignores a null exception.
    if (!v || exception) {
        JSUtil::print("Failed to get property");
        JSUtil::printException(ctx, exception);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, v);
}

ScriptValue ScriptValue::getProperty(const char* name) const {
    // Makes and releases a library string on each call; code that reads one name often can keep a
    // JSStringRef and use the other overload.
    JSStringHolder s(name);
    return getProperty(s.get());
}

bool ScriptValue::setProperty(JSStringRef name, JSValueRef v) const {
    if (!isObject() || !name)
        return false;
    JSValueRef exception = nullptr;
    // A null value is stored as undefined, as the library must not be given a null value. The
    // result is false when the write throws, for example in a setter.
    JSObjectSetProperty(ctx, object(), name, v ? v : JSValueMakeUndefined(ctx), kJSPropertyAttributeNone,
                        &exception);
    if (exception) {
        JSUtil::print("Failed to set property");
        JSUtil::printException(ctx, exception);
        return false;
    }
    return true;
}

bool ScriptValue::setProperty(const char* name, JSValueRef v) const {
    JSStringHolder s(name);
    return setProperty(s.get(), v);
}

ScriptValue ScriptValue::getAt(unsigned index) const {
    if (!isObject())
        return ScriptValue(ctx, nullptr);
    JSValueRef exception = nullptr;
    // An index past the end gives undefined, not an empty ScriptValue.
    JSValueRef v = JSObjectGetPropertyAtIndex(ctx, object(), index, &exception);
    if (exception) {
        JSUtil::printException(ctx, exception);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, v);
}

bool ScriptValue::setAt(unsigned index, JSValueRef v) const {
    if (!isObject())
        return false;
    JSValueRef exception = nullptr;
    JSObjectSetPropertyAtIndex(ctx, object(), index, v ? v : JSValueMakeUndefined(ctx), &exception);
    if (exception) {
        JSUtil::print("Failed to set property");
        JSUtil::printException(ctx, exception);
        return false;
    }
    return true;
}

ScriptValue ScriptValue::call(JSValueRef* exception, JSObjectRef thisObject, size_t count,
                              const JSValueRef args[]) const {
    if (!isObject() || !JSObjectIsFunction(ctx, object()))
        return ScriptValue(ctx, nullptr);
    JSValueRef local = nullptr;
    // A null thisObject makes the library use the global object as this.
    JSValueRef v = JSObjectCallAsFunction(ctx, object(), thisObject, count, count ? args : nullptr, &local);
    if (local) {
        // With an out pointer the exception is handed over and not logged; without one it is
        // logged here. After a successful call *exception is left untouched, so the caller has to
        // set it to null beforehand.
        if (exception)
            *exception = local;
        else
            JSUtil::printException(ctx, local);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, v);
}

ScriptValue ScriptValue::callMethod(JSValueRef* exception, JSStringRef name, size_t count,
                                    const JSValueRef args[]) const {
    // An exception thrown while the method is looked up is logged by getProperty and does not
    // reach *exception. A missing method gives an empty result and no exception either.
    ScriptValue fn = getProperty(name);
    if (!fn.isObject() || !JSObjectIsFunction(ctx, fn.object()))
        return ScriptValue(ctx, nullptr);
    return fn.call(exception, object(), count, args);
}

ScriptValue ScriptValue::callMethod(JSValueRef* exception, const char* name, size_t count,
                                    const JSValueRef args[]) const {
    JSStringHolder s(name);
    return callMethod(exception, s.get(), count, args);
}

ScriptValue ScriptValue::construct(JSValueRef* exception, size_t count, const JSValueRef args[]) const {
    // Being a function is not enough: arrow functions, for example, are no constructors.
    if (!isObject() || !JSObjectIsConstructor(ctx, object()))
        return ScriptValue(ctx, nullptr);
    JSValueRef local = nullptr;
    JSObjectRef v = JSObjectCallAsConstructor(ctx, object(), count, count ? args : nullptr, &local);
    if (local) {
        if (exception)
            *exception = local;
        else
            JSUtil::printException(ctx, local);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, v);
}

void ScriptValue::defineFunctions(const ScriptFunctionEntry* table, size_t count) const {
    if (!isObject() || !table)
        return;
    for (size_t i = 0; i < count; ++i) {
        // An incomplete entry is passed over and does not end the table; count alone sets the end.
        if (!table[i].name || !table[i].callback)
            continue;
        JSStringHolder name(table[i].name);
        JSObjectRef fn = JSObjectMakeFunctionWithCallback(ctx, name.get(), table[i].callback);
        setProperty(name.get(), fn);
    }
}

int ScriptValue::typedArrayType() const {
    if (!ctx || !value || !JSValueIsObject(ctx, value))
        return kJSTypedArrayTypeNone;
    JSValueRef exception = nullptr;
    // In the library's enum None and the BigInt kinds come after ArrayBuffer, so the comparison
    // below turns them all into None.
    JSTypedArrayType t = JSValueGetTypedArrayType(ctx, value, &exception);
    if (exception) {
        JSUtil::print("Failed typedArrayType");
        JSUtil::printException(ctx, exception);
        return kJSTypedArrayTypeNone;
    }
    // BigInt arrays have no native kind.
    return t <= kJSTypedArrayTypeArrayBuffer ? static_cast<int>(t) : static_cast<int>(kJSTypedArrayTypeNone);
}

std::string ScriptValue::toStdString() const {
    if (!ctx || !value)
        return std::string();
    // Never null, as toStringCopy falls back to an empty string, so the release needs no check. On
    // an object the conversion may run the script's own toString.
    JSStringRef s = JSUtil::toStringCopy(ctx, value);
    std::string text = JSUtil::jsStringToStd(s);
    JSStringRelease(s);
    return text;
}

std::string ScriptValue::toJSON(JSValueRef* exception) const {
    if (!ctx || !value)
        return std::string();
    JSStringRef s = JSUtil::toJSONString(ctx, value, exception);
    std::string text = JSUtil::jsStringToStd(s);
    // Unlike toStringCopy, toJSONString can give null, for example after an exception; the text is
    // then empty.
    if (s)
        JSStringRelease(s);
    return text;
}

void ScriptValue::printException() const {
    JSUtil::printException(ctx, value);
}

std::string ScriptValue::exceptionToString() const {
    return JSUtil::exceptionText(ctx, value);
}

// Plain values

JSType JSUtil::getType(JSContextRef ctx, JSValueRef v) {
    if (!v || !ctx)
        return kJSTypeUndefined;
    double d = 0;
    // Recognises numbers without a call into the library, and only where usable accepts the
    // context. The number itself is not needed here.
    if (JSValueBits::usable(ctx) && JSValueBits::number(v, &d))
        return kJSTypeNumber;
    return JSValueGetType(ctx, v);
}

bool JSUtil::isObject(JSContextRef ctx, JSValueRef v) {
    return ctx && v && JSValueIsObject(ctx, v);
}

bool JSUtil::isArray(JSContextRef ctx, JSValueRef v) {
    return ctx && v && JSValueIsArray(ctx, v);
}

JSValueRef JSUtil::makeNumber(JSContextRef ctx, double d) {
    // The library stores an integral double in the signed 32-bit range in its
    // integer form and -0.0, fractions and larger values as doubles itself.
    return JSValueMakeNumber(ctx, d);
}

bool JSUtil::toBool(JSContextRef ctx, JSValueRef v) {
    if (!v || !ctx)
        return false;
    return JSValueToBoolean(ctx, v);
}

double JSUtil::toNumber(JSContextRef ctx, JSValueRef v) {
    if (!v || !ctx)
        return 0;
    double d = 0;
    // The quick path for plain numbers. What it does not take goes through the library, which may
    // run an object's valueOf.
    if (JSValueBits::usable(ctx) && JSValueBits::number(v, &d))
        return d;
    JSValueRef exception = nullptr;
    d = JSValueToNumber(ctx, v, &exception);
    // A value that cannot be converted, such as a symbol, is logged and read as 0.
    if (exception) {
        printException(ctx, exception);
        return 0;
    }
    // undefined reads as 0, like every other non-number immediate.
    if (std::isnan(d) && JSValueIsUndefined(ctx, v))
        return 0;
    // May still be NaN, for example for the text "abc"; only undefined is turned into 0 above.
    return d;
}

std::int64_t JSUtil::toInteger(JSContextRef ctx, JSValueRef v) {
    double d = toNumber(ctx, v);
    if (std::isnan(d))
        return 0;
    // The literal rounds up to 2 to the power of 63, one more than the largest int64. The limits
    // are tested first because casting a double outside the range is undefined behaviour: 1e19
    // gives the maximum.
    if (d >= 9223372036854775807.0)
        return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0)
        return std::numeric_limits<std::int64_t>::min();
    // The cast cuts towards zero: -2.7 becomes -2.
    return static_cast<std::int64_t>(d);
}

// Strings

JSStringRef JSUtil::toStringCopy(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    JSValueRef local = nullptr;
    JSStringRef s = (ctx && v) ? JSValueToStringCopy(ctx, v, &local) : nullptr;
    // The caller always gets a string it owns and must release, even after a failure. A missing
    // context or value fails without an exception, so only the short message is logged.
    if (!s || local) {
        if (s)
            JSStringRelease(s);
        print("Failed toString");
        if (local) {
            if (exception)
                *exception = local;
            else
                printException(ctx, local);
        }
        JSStringRef empty = ScriptNames::get(ScriptNames::EMPTY);
        // The interned empty string belongs to ScriptNames; the extra retain pays for the caller's
        // release.
        return empty ? JSStringRetain(empty) : JSStringCreateWithUTF8CString("");
    }
    return s;
}

std::string JSUtil::jsStringToStd(JSStringRef s) {
    if (!s)
        return std::string();
    size_t length = JSStringGetLength(s);
    if (length == 0)
        return std::string();
    // The characters belong to s, so the conversion has to be finished before the caller releases
    // it.
    const JSChar* chars = JSStringGetCharactersPtr(s);
    return Utf8::fromUtf16(reinterpret_cast<const char16_t*>(chars), static_cast<long>(length));
}

std::string JSUtil::toStdString(JSContextRef ctx, JSValueRef v) {
    // A null value reads as "undefined" here, whereas ScriptValue::toStdString gives an empty text
    // for it.
    if (!v)
        return "undefined";
    return ScriptValue(ctx, v).toStdString();
}

std::string JSUtil::toStdStringKeepingSurrogates(JSContextRef ctx, JSValueRef v) {
    if (!v)
        return "undefined";
    if (!ctx)
        return std::string();
    // A script string is a row of 16-bit units and may hold half a surrogate pair, such as a lone
    // U+D83D. This path therefore asks the platform converter to keep such halves instead of going
    // through jsStringToStd.
    JSStringRef s = toStringCopy(ctx, v);
    const std::size_t length = s ? JSStringGetLength(s) : 0;
    std::string text;
    if (length)
        text = platform::utf8::fromUtf16(
            std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s)), length),
            platform::utf8::LoneSurrogate::Keep);
    if (s)
        JSStringRelease(s);
    return text;
}

ScriptValue JSUtil::makeStringKeepingSurrogates(JSContextRef ctx, const std::string& text) {
    const std::u16string units = Utf8::toUtf16KeepingSurrogates(text);
    // The length counts 16-bit units, not bytes or characters: one emoji outside the basic plane
    // counts as 2.
    JSStringRef s = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return ScriptValue(ctx, v);
}

ScriptValue JSUtil::makeString(JSContextRef ctx, const char* text) {
    // A null pointer becomes the script's null, while "" becomes an empty string, so script can
    // tell the two apart.
    if (!text)
        return ScriptValue(ctx, JSValueMakeNull(ctx));
    return makeStringN(ctx, text, std::strlen(text));
}

ScriptValue JSUtil::makeString(JSContextRef ctx, const std::string& text) {
    return makeStringN(ctx, text.data(), text.size());
}

ScriptValue JSUtil::makeStringN(JSContextRef ctx, const char* bytes, size_t length) {
    // Null bytes give an empty string whatever the length says.
    if (!bytes || length == 0) {
        JSStringRef empty = JSStringCreateWithCharacters(nullptr, 0);
        JSValueRef v = JSValueMakeString(ctx, empty);
        JSStringRelease(empty);
        return ScriptValue(ctx, v);
    }
    // The length is capped before the cast, since a size_t above LONG_MAX would turn negative as a
    // long.
    std::u16string units = Utf8::toUtf16(bytes, static_cast<long>(std::min<size_t>(length, LONG_MAX)));
    JSStringRef s = JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units.data()), units.size());
    // The string holds its own copy: ours goes before the script's is made,
    // so a large text (a downloaded body) is held twice at most, not thrice.
    std::u16string().swap(units);
    JSValueRef v = JSValueMakeString(ctx, s);
    JSStringRelease(s);
    return ScriptValue(ctx, v);
}

JSStringRef JSUtil::toJSONString(JSContextRef ctx, JSValueRef v, JSValueRef* exception) {
    if (!ctx || !v)
        return nullptr;
    JSValueRef local = nullptr;
    // An indent of 0 writes the JSON on one line. A cyclic object makes the call throw, which
    // gives null here; a string that is returned belongs to the caller.
    JSStringRef s = JSValueCreateJSONString(ctx, v, 0, &local);
    if (local) {
        if (s)
            JSStringRelease(s);
        if (exception)
            *exception = local;
        else
            printException(ctx, local);
        return nullptr;
    }
    return s;
}

// Arrays and objects

JSObjectRef JSUtil::makeObject(JSContextRef ctx) {
    return JSObjectMake(ctx, nullptr, nullptr);
}

ScriptValue JSUtil::makeArray(JSContextRef ctx, size_t count, const JSValueRef values[]) {
    JSValueRef exception = nullptr;
    // Without values the count is ignored and the array is empty.
    JSObjectRef array = JSObjectMakeArray(ctx, values ? count : 0, values, &exception);
    if (exception) {
        printException(ctx, exception);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, array);
}

ScriptValue JSUtil::makeArrayOf(JSContextRef ctx, size_t count,
                                const std::function<JSValueRef(size_t)>& item) {
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, &exception);
    for (size_t i = 0; array && !exception && i < count; ++i) {
        // Each value goes into the array as soon as it is made, where the collector can see it;
        // values gathered in a vector first could be collected before the array exists. The first
        // exception ends the loop, so item is not called for the rest.
        JSValueRef value = item(i);
        JSObjectSetPropertyAtIndex(ctx, array, static_cast<unsigned>(i), value ? value : JSValueMakeNull(ctx),
                                   &exception);
    }
    if (exception) {
        print("Failed to make array.");
        printException(ctx, exception);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, array);
}

ScriptValue JSUtil::makeStringArray(JSContextRef ctx, const std::vector<std::string>& texts) {
    return makeArrayOf(ctx, texts.size(), [&](size_t i) { return makeString(ctx, texts[i]).value; });
}

ScriptValue JSUtil::makeObjectNumberArray(JSContextRef ctx, size_t count, ScriptObject* const objects[],
                                          const std::int32_t numbers[]) {
    std::vector<JSValueRef> values;
    // Objects and numbers alternate in one flat array: two objects with the numbers 5 and 7 give
    // [object, 5, object, 7]. A missing wrapper becomes null and a missing number list gives
    // zeros.
    values.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        JSObjectRef wrapper = objects ? ScriptObject::getJSObject(ctx, objects[i]) : nullptr;
        values.push_back(wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx));
        values.push_back(JSValueMakeNumber(ctx, numbers ? numbers[i] : 0));
    }
    JSValueRef exception = nullptr;
    JSObjectRef array = JSObjectMakeArray(ctx, values.size(), values.data(), &exception);
    // The call takes over one reference to each object that is not null. They are given up only
    // after the array has been tried, and before the exception check, so a failure does not leak
    // them.
    if (objects)
        for (size_t i = 0; i < count; ++i)
            if (objects[i])
                objects[i]->decRef();
    if (exception) {
        print("Failed to make array.");
        printException(ctx, exception);
        return ScriptValue(ctx, nullptr);
    }
    return ScriptValue(ctx, array);
}

void JSUtil::readObjectEntries(JSContextRef ctx, JSValueRef v,
                               std::vector<std::pair<std::string, NativeValue>>& list) {
    // A value that is not an object leaves the list and its old entries as they are.
    if (!isObject(ctx, v))
        return;
    // The values are destroyed one by one before the clear. The new entries are in turn the
    // caller's to destroy, or are destroyed by the next call with the same list.
    for (auto& entry : list)
        entry.second.destroy();
    list.clear();
    JSObjectRef object = asObject(v);
    JSPropertyNameArrayRef names = JSObjectCopyPropertyNames(ctx, object);
    size_t count = JSPropertyNameArrayGetCount(names);
    for (size_t i = 0; i < count; ++i) {
        // The name belongs to the names array and must not be released on its own; the array is
        // released after the loop.
        JSStringRef name = JSPropertyNameArrayGetNameAtIndex(names, i);
        // When a getter throws, the error is logged and the entry is still added, made from a null
        // value.
        ScriptValue property = ScriptValue(ctx, v).getProperty(name);
        list.emplace_back(jsStringToStd(name), NativeValue::fromJSValue(ctx, property.value));
    }
    JSPropertyNameArrayRelease(names);
}

// Exceptions

void JSUtil::describeException(JSContextRef ctx, JSValueRef exception, StringBuilder& out) {
    if (!ctx || !exception)
        return;
    // Describing an exception runs script conversions and getters, which can throw and lead
    // through printException back here. Without this stop an error whose toString throws could
    // recurse without end.
    if (g_describeDepth > 0) {
        out.append("[!!recursive exception!!]\n");
        return;
    }
    ++g_describeDepth;
    ScriptValue error(ctx, exception);
    out.append(error.toStdString());
    out.append("\n");
    if (error.isObject()) {
        // The place of a syntax error is read from its own properties and written ahead of the
        // stack, for example "main.js:3:7".
        if (error.getProperty("name").toStdString() == "SyntaxError") {
            std::string url = error.getProperty("sourceURL").toStdString();
            int line = toInt(ctx, error.getProperty("line").value);
            int column = toInt(ctx, error.getProperty("column").value);
            ScriptValue rawUrl = error.getProperty("sourceURL");
            // An undefined sourceURL was turned into the text "undefined" above, so it is cleared
            // here and not printed as a file name.
            if (rawUrl.isEmpty() || JSValueIsUndefined(ctx, rawUrl.value))
                url.clear();
            if (line != 0 || column != 0 || !url.empty()) {
                out.append(url);
                out.appendFormat(":%d:%d\n", line, column);
            }
        }
        ScriptValue stack = error.getProperty("stack");
        // A thrown object without a stack gives the single line "    at undefined". A thrown
        // string or number is no object and gets only its text.
        appendStackLines(stack.isEmpty() ? std::string("undefined") : stack.toStdString(), out, 0);
    }
    // Equals the value on entry: a nested call returns at the top without changing the depth, and
    // nothing between the increment and this line returns early.
    g_describeDepth = 0;
}

std::string JSUtil::exceptionText(JSContextRef ctx, JSValueRef exception) {
    StringBuilder text;
    describeException(ctx, exception, text);
    return text.str();
}

void JSUtil::printException(JSContextRef ctx, JSValueRef exception) {
    if (!exception)
        return;
    StringBuilder text;
    describeException(ctx, exception, text);
    print(text.c_str());
}

void JSUtil::appendStack(JSContextRef ctx, StringBuilder& out, int skip) {
    if (!ctx)
        return;
    JSValueRef exception = nullptr;
    JSValueRef message = JSValueMakeString(ctx, ScriptNames::get(ScriptNames::EMPTY));
    // Makes an error object that is never thrown, just to read the current script stack from it.
    // If making it throws, the stack of that exception is used instead.
    JSValueRef error = JSObjectMakeError(ctx, 1, &message, &exception);
    if (exception)
        error = exception;
    ScriptValue stack = ScriptValue(ctx, error).getProperty("stack");
    appendStackLines(stack.isEmpty() ? std::string("undefined") : stack.toStdString(), out, skip);
}

void JSUtil::print(const char* text) {
    // The text is passed as an argument and not as the format, so a percent sign in a script
    // message is printed as it is.
    Logger::log(LOG_WARNING, "%s", text ? text : "");
}

// Classes

JSObjectRef JSUtil::makeConstructor(JSContextRef ctx, JSClassRef cls,
                                    JSObjectCallAsConstructorCallback callback) {
    // With a null callback the library would make a plain object on "new"; notAConstructor throws
    // instead.
    return JSObjectMakeConstructor(ctx, cls, callback ? callback : &JSUtil::notAConstructor);
}

JSObjectRef JSUtil::notAConstructor(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[],
                                    JSValueRef* exception) {
    if (exception)
        *exception = makeString(ctx, "TypeError: function is not a constructor").value;
    return nullptr;
}

JSClassRef JSUtil::installClass(JSContextRef ctx, JSObjectRef target, JSClassRef& slot,
                                const ScriptClassDefinition& definition) {
    // The class is made once and kept in the caller's slot. Later calls reuse it, for another
    // context too, and take only the name and constructor from the definition.
    if (!slot) {
        JSClassDefinition jsClass = kJSClassDefinitionEmpty;
        jsClass.className = definition.name;
        // The parent class must have been made before this one.
        jsClass.parentClass = definition.parent;
        jsClass.staticValues = definition.values;
        jsClass.staticFunctions = definition.functions;
        // Runs when the collector frees a wrapper, so classes made here share one way of letting
        // go of the native object.
        jsClass.finalize = &ScriptObject::finalize;
        slot = JSClassCreate(&jsClass);
    }
    // Without a target or a name only the class is made. The returned class is the one in the
    // slot, not an extra reference for the caller to release.
    if (target && ctx && definition.name) {
        JSObjectRef constructor = makeConstructor(ctx, slot, definition.constructor);
        ScriptValue(ctx, target).setProperty(definition.name, constructor);
    }
    return slot;
}

JSObjectRef JSUtil::wrapNew(JSContextRef ctx, JSClassRef cls, ScriptObject* object) {
    if (!object)
        return nullptr;
    JSObjectRef wrapper = JSObjectMake(ctx, cls, object);
    if (!wrapper) {
        // The caller's reference is taken over in either case, so it is given up when no wrapper
        // could be made as well.
        object->decRef();
        return nullptr;
    }
    // Comes before decRef, so that the object is tied to its wrapper by the time the caller's
    // reference goes.
    ScriptObject::bind(ctx, object, wrapper);
    object->decRef();
    return wrapper;
}

ScriptObject* JSUtil::scriptObjectOf(JSObjectRef object) {
    if (!object)
        return nullptr;
    void* data = JSObjectGetPrivate(object);
    // The private data may come from a class that is not ours, so the address is checked before it
    // is cast and used.
    if (!data || !ScriptObject::isLive(data))
        return nullptr;
    auto* native = static_cast<ScriptObject*>(data);
    // Rejects an object that carries the pointer but is not the wrapper the native object knows.
    // The result has no added reference; CoreObject::fromValue adds one itself.
    return native->isWrappedBy(object) ? native : nullptr;
}

// Typed arrays

JSValueRef JSUtil::makeTypedArrayValue(JSContextRef ctx, int type, void* bytes, size_t byteSize,
                                       bool noCopy) {
    // Leaves out None and the BigInt kinds, which lie above ArrayBuffer.
    if (type < 0 || type > kJSTypedArrayTypeArrayBuffer)
        return nullptr;
    void* data = nullptr;
    JSTypedArrayBytesDeallocator deallocator = &keepBytes;
    // An empty array still gets a real address, and a null pointer counts as empty even when
    // byteSize says otherwise.
    if (byteSize == 0 || !bytes) {
        data = g_emptyBytes;
        byteSize = 0;
    } else if (noCopy) {
        // The script works directly on the caller's memory, which must stay valid as long as the
        // array is in use; nothing here frees it.
        data = bytes;
    } else {
        data = std::malloc(byteSize);
        if (!data)
            return nullptr;
        std::memcpy(data, bytes, byteSize);
        // The copy belongs to the array from here on and is freed through this deallocator.
        deallocator = &freeBytes;
    }
    JSValueRef exception = nullptr;
    JSObjectRef result;
    if (type == kJSTypedArrayTypeArrayBuffer)
        result =
            JSObjectMakeArrayBufferWithBytesNoCopy(ctx, data, byteSize, deallocator, nullptr, &exception);
    else
        result = JSObjectMakeTypedArrayWithBytesNoCopy(ctx, static_cast<JSTypedArrayType>(type), data,
                                                       byteSize, deallocator, nullptr, &exception);
    if (exception || !result) {
        // The library made its buffer (with our deallocator) before it could
        // fail, so the copy is freed by it, not here.
        printException(ctx, exception);
        return nullptr;
    }
    return result;
}

void JSUtil::setupTypedArrays(JSContextRef) {
    // Conversions use the public interface only; nothing to learn from the
    // running library.
}

} // namespace nimbo
