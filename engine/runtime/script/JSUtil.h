#pragma once
// The small layer between every script binding and the JavaScriptCore C
// interface: conversions of plain values, a value-with-context pair with
// property and call operations, string and array helpers, the text of a
// script exception, typed arrays, and the one scheme by which every native
// class becomes a script class. Main thread only.
//
// Every type test and conversion goes through the public C interface; none
// decodes JSValueRef bits.
#include <JavaScriptCore/JavaScript.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class StringBuilder;

struct ScriptFunctionEntry {
    const char* name;
    JSObjectCallAsFunctionCallback callback;
};

// A value with its context. Owns nothing; pass by value.
struct ScriptValue {
    JSContextRef ctx = nullptr;
    JSValueRef value = nullptr;

    ScriptValue() = default;
    ScriptValue(JSContextRef c, JSValueRef v) : ctx(c), value(v) {}

    bool isEmpty() const { return value == nullptr; }
    bool isObject() const;
    // The same pair when the value is an object, else an empty value.
    ScriptValue toObject() const;
    JSObjectRef object() const { return const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(value)); }

    ScriptValue getProperty(JSStringRef name) const;
    ScriptValue getProperty(const char* name) const;
    bool setProperty(JSStringRef name, JSValueRef v) const;
    bool setProperty(const char* name, JSValueRef v) const;
    ScriptValue getAt(unsigned index) const;
    bool setAt(unsigned index, JSValueRef v) const;

    // An exception goes to `exception` when given, else it is printed.
    ScriptValue call(JSValueRef* exception, JSObjectRef thisObject, size_t count,
                     const JSValueRef args[]) const;
    ScriptValue callMethod(JSValueRef* exception, JSStringRef name, size_t count,
                           const JSValueRef args[]) const;
    ScriptValue callMethod(JSValueRef* exception, const char* name, size_t count,
                           const JSValueRef args[]) const;
    ScriptValue construct(JSValueRef* exception, size_t count, const JSValueRef args[]) const;
    void defineFunctions(const ScriptFunctionEntry* table, size_t count) const;

    // JSTypedArrayType 0..9, or 10 (none) for anything else.
    int typedArrayType() const;
    std::string toStdString() const;
    std::string toJSON(JSValueRef* exception = nullptr) const;
    void printException() const;
    std::string exceptionToString() const;
};

// A script class description for the registration scheme.
struct ScriptClassDefinition {
    const char* name = nullptr;
    JSClassRef parent = nullptr;                             // must be installed first
    const JSStaticValue* values = nullptr;                   // ends with a null name
    const JSStaticFunction* functions = nullptr;             // ends with a null name
    JSObjectCallAsConstructorCallback constructor = nullptr; // null: not constructible
};

class JSUtil {
public:
    // Plain values.
    static JSType getType(JSContextRef ctx, JSValueRef v);
    static bool isObject(JSContextRef ctx, JSValueRef v);
    static bool isArray(JSContextRef ctx, JSValueRef v);
    static JSValueRef makeNumber(JSContextRef ctx, double d);
    // Absent values read as undefined: false, 0, "undefined".
    static bool toBool(JSContextRef ctx, JSValueRef v);
    static double toNumber(JSContextRef ctx, JSValueRef v);
    // Truncated toward zero, saturating, NaN as 0.
    static std::int64_t toInteger(JSContextRef ctx, JSValueRef v);
    static std::int32_t toInt(JSContextRef ctx, JSValueRef v) {
        return static_cast<std::int32_t>(toInteger(ctx, v));
    }

    // Strings.
    static JSStringRef toStringCopy(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);
    static std::string jsStringToStd(JSStringRef s);
    static std::string toStdString(JSContextRef ctx, JSValueRef v);
    // As toStdString and makeString, with a lone surrogate kept (three bytes)
    // instead of dropped, for texts that must come back as they went in (the
    // page tree's names and values, and the selectors matched against them).
    static std::string toStdStringKeepingSurrogates(JSContextRef ctx, JSValueRef v);
    static ScriptValue makeStringKeepingSurrogates(JSContextRef ctx, const std::string& text);
    static ScriptValue makeString(JSContextRef ctx, const char* text);
    static ScriptValue makeString(JSContextRef ctx, const std::string& text);
    static ScriptValue makeStringN(JSContextRef ctx, const char* bytes, size_t length);
    static JSStringRef toJSONString(JSContextRef ctx, JSValueRef v, JSValueRef* exception = nullptr);

    // Arrays and objects.
    static JSObjectRef makeObject(JSContextRef ctx);
    static ScriptValue makeArray(JSContextRef ctx, size_t count, const JSValueRef values[]);
    static ScriptValue makeStringArray(JSContextRef ctx, const std::vector<std::string>& texts);
    // An array whose items are made one by one: each goes into the array as
    // soon as it is made. Values kept in a native list while the next ones
    // are made are not seen by the collector (it only scans the machine
    // stack), so a string or object made earlier could be collected before
    // the array held it.
    static ScriptValue makeArrayOf(JSContextRef ctx, size_t count,
                                   const std::function<JSValueRef(size_t)>& item);
    // Consumes one refCount reference per object.
    static ScriptValue makeObjectNumberArray(JSContextRef ctx, size_t count, ScriptObject* const objects[],
                                             const std::int32_t numbers[]);
    // Entries are owned by the list: destroy() each value.
    static void readObjectEntries(JSContextRef ctx, JSValueRef v,
                                  std::vector<std::pair<std::string, NativeValue>>& list);

    // Exceptions.
    static void describeException(JSContextRef ctx, JSValueRef exception, StringBuilder& out);
    static std::string exceptionText(JSContextRef ctx, JSValueRef exception);
    static void printException(JSContextRef ctx, JSValueRef exception);
    static void appendStack(JSContextRef ctx, StringBuilder& out, int skip);
    // A binding failure, as a WARNING line of the log.
    static void print(const char* text);

    // Classes.
    static JSObjectRef makeConstructor(JSContextRef ctx, JSClassRef cls,
                                       JSObjectCallAsConstructorCallback callback);
    static JSObjectRef notAConstructor(JSContextRef ctx, JSObjectRef constructor, size_t count,
                                       const JSValueRef args[], JSValueRef* exception);
    // Creates the class on first use (kept in `slot` for the process) and,
    // with a target, sets its constructor there under the class name.
    static JSClassRef installClass(JSContextRef ctx, JSObjectRef target, JSClassRef& slot,
                                   const ScriptClassDefinition& definition);
    // The script-constructor convention: wraps a new native object (refCount 1)
    // and leaves the wrapper's reference as the only one.
    static JSObjectRef wrapNew(JSContextRef ctx, JSClassRef cls, ScriptObject* object);

    // The native object behind a wrapper, or null (no wrapper, detached,
    // another kind of object). Never trusts private data it did not set.
    static ScriptObject* scriptObjectOf(JSObjectRef object);
    template <class T> static T* native(JSObjectRef object) {
        return dynamic_cast<T*>(scriptObjectOf(object));
    }
    // Argument i, or null when absent.
    static JSValueRef arg(size_t i, size_t count, const JSValueRef args[]) {
        return i < count ? args[i] : nullptr;
    }

    // Typed arrays. type: JSTypedArrayType 0..9. Empty result when refused.
    static JSValueRef makeTypedArrayValue(JSContextRef ctx, int type, void* bytes, size_t byteSize,
                                          bool noCopy);
    static void setupTypedArrays(JSContextRef ctx);
    static bool hasTypedArrays() { return true; }
};

// Binds a method of T as a JavaScriptCore function callback following the
// shared conventions: no native part -> undefined, never an exception.
template <class T, JSValueRef (*Method)(JSContextRef, T*, size_t, const JSValueRef[])>
JSValueRef bindMethod(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t count,
                      const JSValueRef args[], JSValueRef*) {
    T* self = JSUtil::native<T>(thisObject);
    if (!self)
        return nullptr;
    return Method(ctx, self, count, args);
}

} // namespace nimbo
