#pragma once
// Holders through which native code keeps script values alive and calls their
// methods by name or by interned-name id. One script value has at most one
// holder; a holder protects its value itself. Main thread only.
#include "engine/runtime/script/JSForward.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

// Result kinds of calls (see NativeValue::fromJSValueAs).
enum : std::uint32_t {
    RESULT_OWN_TYPE = 0,
    RESULT_IGNORE = 1,
    RESULT_BOOL = 3,
};

// Interned property names, made once per process and never released.
class ScriptNames {
public:
    enum Id : int {
        EMPTY = 0,
        NAME,
        PROTOTYPE,
        LENGTH,
        TYPE,
        SIZE,
        INDEX,
        X,
        Y,
        WIDTH,
        HEIGHT,
        LEFT,
        RIGHT,
        TOP,
        BOTTOM,
        RANGE_MIN,
        RANGE_MAX,
        PRECISION,
        ON_OPEN,
        ON_SUCCESS,
        ON_ERROR,
        ON_MSG,
        ON_CLOSE,
        COUNT
    };
    static void init();
    // nullptr for an index outside the table.
    static JSStringRef get(int index);
    static const char* text(int index);
};

class CoreObject : public ScriptObject {
public:
    ~CoreObject() override;
    virtual void releaseValue() = 0;

    // A referenced ScriptObject for a script object: the native object of a
    // wrapper, else the one holder of the value (made when needed). None for
    // non-objects. The caller owns one refCount reference (decRef).
    static ScriptObject* fromValue(JSContextRef ctx, JSValueRef value);
    // Empties every holder (engine teardown); holders then call nothing.
    static void releaseAll();
    static std::size_t holderCount();
    // Where a script exception thrown inside one of the calls below goes. The
    // script engine sits above the holders and installs its own report; until
    // then such an exception is dropped.
    using UncaughtReporter = void (*)(JSContextRef ctx, JSValueRef exception);
    static void setUncaughtReporter(UncaughtReporter reporter);

    // Calls on any ScriptObject with a script object (holder or wrapper).
    // A missing method or object gives undefined without a report; a script
    // exception is reported as uncaught and gives undefined.
    static NativeValue callMethod(ScriptObject* self, std::uint32_t resultKind, const char* name,
                                  std::size_t count, const NativeValue* args);
    static NativeValue callMethodById(ScriptObject* self, std::uint32_t resultKind, int nameId,
                                      std::size_t count, const NativeValue* args);
    static NativeValue callMethodWithString(ScriptObject* self, std::uint32_t resultKind, JSStringRef name,
                                            std::size_t count, const NativeValue* args);

    NativeValue callMethod(std::uint32_t resultKind, const char* name, std::size_t count,
                           const NativeValue* args) {
        return callMethod(this, resultKind, name, count, args);
    }
    NativeValue callMethodById(std::uint32_t resultKind, int nameId, std::size_t count,
                               const NativeValue* args) {
        return callMethodById(this, resultKind, nameId, count, args);
    }

    // Call wrappers: result ignored (except callWithNumber).
    void callWithInts(const char* name, double a, double b);
    void callWithIntString(const char* name, double n, const char* text);
    bool callWithNumber(const char* name, double x);
    void callWithValue(const char* name, JSValueRef value);
    void callWithCString(const char* name, const char* text);
    void callWithString(const char* name, const std::string& text);
    void callWithStringInt(const char* name, const std::string& text, double n);
    void callWithArrays(const char* name, double n, JSValueRef a, JSValueRef b, JSValueRef c);
    void callByIdWithString(int nameId, const std::string& text);
    void callByIdWithCString(int nameId, const char* text);
    void callByIdWithStrings(int nameId, const std::string& a, const std::string& b);
    void callByIdWithStringValue(int nameId, const std::string& text, const NativeValue& value);

    JSValueRef value() const { return jsObject_; }

protected:
    CoreObject(JSContextRef ctx, JSValueRef value);
    void holdValue(JSContextRef ctx, JSValueRef value);
    void dropValue();

private:
    CoreObject* prev_ = nullptr;
    CoreObject* next_ = nullptr;
};

// Holds a script object that is not a function.
class CoreValue : public CoreObject {
public:
    CoreValue(JSContextRef ctx, JSValueRef value);
    ~CoreValue() override;
    void releaseValue() override;
};

// Holds a script function.
class CoreFunction : public CoreObject {
public:
    CoreFunction(JSContextRef ctx, JSValueRef value);
    ~CoreFunction() override;
    void releaseValue() override;

    // Functions only: the mapped holder (referenced) or a new one; none otherwise.
    static CoreFunction* fromValue(JSContextRef ctx, JSValueRef value);
    // this = the wrapper of thisObject, or the global object when none.
    virtual NativeValue call(std::uint32_t resultKind, ScriptObject* thisObject, std::size_t count,
                             const NativeValue* args);
};

} // namespace nimbo
