#pragma once
// The one value type in which native code hands values to script and takes
// them back. A small tagged value copied bit for bit; its destructor is an
// explicit call (destroy) so that arguments built by hand for a call are read,
// never freed, by the callee.
#include "engine/runtime/script/JSForward.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbo {

class ScriptObject;

// Low byte of the kind word.
enum NativeKind : std::uint32_t {
    NV_UNDEFINED = 1,
    NV_NUMBER = 2,
    NV_BOOLEAN = 3,
    NV_STRING = 4,
    NV_OBJECT = 5,
    NV_NAME = 6, // index into ScriptNames
    NV_RAW = 9,  // a JSValueRef as it is
    NV_OBJECT_ARRAY = 0x70,
    NV_INT8 = 0x80,
    NV_UINT8 = 0x81,
    NV_INT16 = 0x82,
    NV_UINT16 = 0x83,
    NV_INT32 = 0x84,
    NV_UINT32 = 0x85,
    NV_FLOAT32 = 0x86,
    NV_FLOAT64 = 0x87,
    NV_ARRAYBUFFER = 0x88,
};

// Flag bits of the kind word.
inline constexpr std::uint32_t NV_OWNED = 0x100;    // the value owns a buffer it copied or adopted
inline constexpr std::uint32_t NV_BORROWED = 0x200; // the payload points into memory owned by script

struct NativeValue {
    union {
        double number;
        std::uint64_t bits;
        void* pointer;
        JSValueRef raw;
    } payload;
    std::uint32_t count;
    std::uint32_t kindWord;

    NativeValue() : count(0), kindWord(NV_UNDEFINED) { payload.bits = 0; }

    std::uint32_t kind() const { return kindWord & 0xff; }
    bool isTyped() const { return (kindWord & 0x80) != 0; }
    bool isBorrowed() const { return (kindWord & NV_BORROWED) != 0; }

    // Construction.
    static NativeValue undefined() { return NativeValue(); }
    static NativeValue fromNumber(double d);
    static NativeValue fromBool(bool b);
    static NativeValue fromRaw(JSValueRef value);
    static NativeValue fromNameId(int index);
    // A null pointer gives script null; otherwise a NUL-terminated copy, or
    // the given malloc block taken over when adopt is set.
    static NativeValue fromCString(const char* text, bool adopt = false);
    static NativeValue fromBytes(const char* bytes, std::size_t length, bool adopt = false);
    static NativeValue fromString(const std::string& text) { return fromBytes(text.data(), text.size()); }
    // Takes one refCount reference (adopt: takes over the caller's).
    static NativeValue fromObject(ScriptObject* object, bool adopt = false);
    static NativeValue fromObjectArray(ScriptObject** objects, std::uint32_t count, bool adopt = false);
    // Typed value (kind 0x80..0x88) with NV_OWNED; count = byte size.
    static NativeValue fromBuffer(std::uint32_t kind, const void* bytes, std::size_t byteSize,
                                  bool adopt = false);
    // A view on bytes the caller keeps alive (no copy, never freed here).
    static NativeValue borrowBuffer(std::uint32_t kind, void* bytes, std::uint32_t elementCount);
    // A string argument pointing at the caller's bytes: never destroy it.
    static NativeValue viewString(const char* bytes, std::size_t length);

    // The explicit destructor: frees what this value owns, drops its references.
    void destroy();

    // Reading.
    double toNumber() const;
    bool toBool() const;
    std::string toString() const;
    std::size_t byteLength() const;
    ScriptObject* object() const {
        return kind() == NV_OBJECT ? static_cast<ScriptObject*>(payload.pointer) : nullptr;
    }
    const char* stringBytes() const {
        return kind() == NV_STRING ? static_cast<const char*>(payload.pointer) : nullptr;
    }

    // To and from script.
    static JSValueRef toJSValue(JSContextRef ctx, const NativeValue& value);
    static NativeValue fromJSValue(JSContextRef ctx, JSValueRef value);
    static NativeValue fromJSValueAs(std::uint32_t kind, JSContextRef ctx, JSValueRef value);

    static std::size_t elementSize(std::uint32_t kind);
};

// Destroys a NativeValue when it goes out of scope (results of calls).
class NativeValueHolder {
public:
    explicit NativeValueHolder(NativeValue v) : value(v) {}
    ~NativeValueHolder() { value.destroy(); }
    NativeValueHolder(const NativeValueHolder&) = delete;
    NativeValueHolder& operator=(const NativeValueHolder&) = delete;
    NativeValue value;
};

// An argument array converted for one script call: up to 8 values inline,
// more in a block freed with it.
class ScriptArgs {
public:
    ScriptArgs() = default;
    ~ScriptArgs();
    ScriptArgs(const ScriptArgs&) = delete;
    ScriptArgs& operator=(const ScriptArgs&) = delete;
    void encode(JSContextRef ctx, std::size_t count, const NativeValue* values);
    const JSValueRef* data() const { return values_; }
    std::size_t size() const { return count_; }

private:
    JSValueRef inline_[8] = {};
    JSValueRef* values_ = inline_;
    std::size_t count_ = 0;
};

// Read views on typed arrays passed in by script. Valid while the script
// value lives and no script runs.
// The NativeValue kind of a JSTypedArrayType (passed as int, as the library's
// enum cannot be declared ahead), 0 for none (BigInt arrays have no kind).
std::uint32_t kindOfTypedArrayType(int type);

class TypedArrayData {
public:
    enum Type : std::uint8_t {
        NONE = 0,
        UINT8 = 1,
        INT8 = 2,
        UINT16 = 3,
        INT16 = 4,
        UINT32 = 5,
        INT32 = 6,
        FLOAT32 = 7,
        FLOAT64 = 8,
        BYTES = 9,
    };
    TypedArrayData() = default;
    TypedArrayData(JSContextRef ctx, JSValueRef value);
    ~TypedArrayData();
    TypedArrayData(const TypedArrayData&) = delete;
    TypedArrayData& operator=(const TypedArrayData&) = delete;

    void* bytes = nullptr;
    std::uint64_t byteLength = 0;
    std::uint8_t type = NONE;
    std::uint8_t owned = 0;

    // Reads bytes and length of a typed array of the given JSTypedArrayType
    // (kJSTypedArrayTypeArrayBuffer for a buffer). The type is passed as int
    // because the library's enum has no name this header could declare.
    static bool read(JSContextRef ctx, JSValueRef value, int type, void** bytes, std::uint64_t* byteLength);

protected:
    void reset();
};

class WritableTypedArrayData : public TypedArrayData {
public:
    WritableTypedArrayData(JSContextRef ctx, JSValueRef value);
    JSContextRef context = nullptr;
    JSValueRef value = nullptr;
};

class Int32ArrayData : public TypedArrayData {
public:
    Int32ArrayData(JSContextRef ctx, JSValueRef value);
    const std::int32_t* data() const { return static_cast<const std::int32_t*>(bytes); }
    std::size_t size() const { return byteLength / 4; }
};

class Float32ArrayData : public TypedArrayData {
public:
    Float32ArrayData(JSContextRef ctx, JSValueRef value);
    const float* data() const { return static_cast<const float*>(bytes); }
    std::size_t size() const { return byteLength / 4; }
};

class ByteArrayData : public TypedArrayData {
public:
    ByteArrayData(JSContextRef ctx, JSValueRef value);
    ~ByteArrayData();
    JSContextRef context = nullptr;
    JSValueRef value = nullptr;
    bool plainArray = false;
};

} // namespace nimbo
