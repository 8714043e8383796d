/*
 * Carries values between script and native code as a tagged word, a count and a payload.
 * fromJSValue and fromJSValueAs turn a script value into a NativeValue, toJSValue goes the other
 * way, and ScriptArgs::encode uses it to build an argument list. Flag bits beside the kind say who
 * frees the payload and destroy() acts on them, so a value that holds memory or an object
 * reference needs a destroy() when its holder is done. The TypedArrayData classes look at script
 * array memory in place, or own a separate block that is freed with them.
 */
#include "engine/runtime/script/NativeValue.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

namespace {

// JSTypedArrayType of a typed kind (0x80..0x88).
int typedArrayTypeOfKind(std::uint32_t kind) {
    // Uint8ClampedArray has no kind of its own: it arrives as NV_UINT8 and goes back to script as
    // a plain Uint8Array.
    switch (kind) {
    case NV_INT8:
        return kJSTypedArrayTypeInt8Array;
    case NV_UINT8:
        return kJSTypedArrayTypeUint8Array;
    case NV_INT16:
        return kJSTypedArrayTypeInt16Array;
    case NV_UINT16:
        return kJSTypedArrayTypeUint16Array;
    case NV_INT32:
        return kJSTypedArrayTypeInt32Array;
    case NV_UINT32:
        return kJSTypedArrayTypeUint32Array;
    case NV_FLOAT32:
        return kJSTypedArrayTypeFloat32Array;
    case NV_FLOAT64:
        return kJSTypedArrayTypeFloat64Array;
    case NV_ARRAYBUFFER:
        return kJSTypedArrayTypeArrayBuffer;
    default:
        return kJSTypedArrayTypeNone;
    }
}

// View type code of a JSTypedArrayType.
std::uint8_t viewTypeOf(int type) {
    switch (type) {
    case kJSTypedArrayTypeInt8Array:
        return TypedArrayData::INT8;
    case kJSTypedArrayTypeInt16Array:
        return TypedArrayData::INT16;
    case kJSTypedArrayTypeInt32Array:
        return TypedArrayData::INT32;
    case kJSTypedArrayTypeUint8Array:
    case kJSTypedArrayTypeUint8ClampedArray:
        return TypedArrayData::UINT8;
    case kJSTypedArrayTypeUint16Array:
        return TypedArrayData::UINT16;
    case kJSTypedArrayTypeUint32Array:
        return TypedArrayData::UINT32;
    case kJSTypedArrayTypeFloat32Array:
        return TypedArrayData::FLOAT32;
    case kJSTypedArrayTypeFloat64Array:
        return TypedArrayData::FLOAT64;
    case kJSTypedArrayTypeArrayBuffer:
        return TypedArrayData::BYTES;
    default:
        return TypedArrayData::NONE;
    }
}

// The extra byte holds a closing NUL and also means malloc is never asked for 0 bytes, so null
// stands for failure alone. An empty text thus keeps a non-null pointer, which toJSValue needs to
// make an empty string and not null.
char* copyBytes(const char* bytes, std::size_t length) {
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (!copy)
        return nullptr;
    if (length)
        std::memcpy(copy, bytes, length);
    copy[length] = '\0';
    return copy;
}

// Script null is an NV_OBJECT with no pointer, distinct from undefined: toString gives "null" for
// it and toJSValue a script null.
NativeValue nullObject() {
    NativeValue v;
    v.kindWord = NV_OBJECT;
    v.payload.pointer = nullptr;
    return v;
}

// A borrowed view (or the asked kind with no bytes) on a script typed array.
NativeValue borrowedView(JSContextRef ctx, JSValueRef value, int type, std::uint32_t kind) {
    NativeValue v;
    // Flagged before the read, so that a failed one still gives the asked kind with count 0, and
    // destroy() does not free memory that belongs to script.
    v.kindWord = kind | NV_BORROWED;
    v.payload.pointer = nullptr;
    v.count = 0;
    void* bytes = nullptr;
    std::uint64_t byteLength = 0;
    if (!TypedArrayData::read(ctx, value, static_cast<JSTypedArrayType>(type), &bytes, &byteLength) || !bytes)
        return v;
    // 12 bytes of a Float32Array give 12 / 4 = 3 elements. The count has 32 bits, so a larger
    // number is refused, not cut.
    std::uint64_t elements = byteLength / NativeValue::elementSize(kind);
    if (elements > std::numeric_limits<std::uint32_t>::max()) {
        JSUtil::print("typed array too large for a native value");
        return v;
    }
    // The pointer is good only while the script array is alive and its buffer stays attached;
    // keeping it so is up to the holder.
    v.payload.pointer = bytes;
    v.count = static_cast<std::uint32_t>(elements);
    return v;
}

} // namespace

std::uint32_t kindOfTypedArrayType(int type) {
    switch (type) {
    case kJSTypedArrayTypeInt8Array:
        return NV_INT8;
    case kJSTypedArrayTypeInt16Array:
        return NV_INT16;
    case kJSTypedArrayTypeInt32Array:
        return NV_INT32;
    case kJSTypedArrayTypeUint8Array:
    case kJSTypedArrayTypeUint8ClampedArray:
        return NV_UINT8;
    case kJSTypedArrayTypeUint16Array:
        return NV_UINT16;
    case kJSTypedArrayTypeUint32Array:
        return NV_UINT32;
    case kJSTypedArrayTypeFloat32Array:
        return NV_FLOAT32;
    case kJSTypedArrayTypeFloat64Array:
        return NV_FLOAT64;
    case kJSTypedArrayTypeArrayBuffer:
        return NV_ARRAYBUFFER;
    default:
        // 0 tells fromJSValue that the object is no supported typed array and is to be looked up
        // as a native object instead.
        return 0;
    }
}

std::size_t NativeValue::elementSize(std::uint32_t kind) {
    // The mask drops the ownership flags, so a whole kindWord may be passed.
    switch (kind & 0xff) {
    case NV_INT16:
    case NV_UINT16:
        return 2;
    case NV_INT32:
    case NV_UINT32:
    case NV_FLOAT32:
        return 4;
    case NV_FLOAT64:
        return 8;
    default:
        return 1;
    }
}

NativeValue NativeValue::fromNumber(double d) {
    NativeValue v;
    v.kindWord = NV_NUMBER;
    v.payload.number = d;
    return v;
}

NativeValue NativeValue::fromBool(bool b) {
    NativeValue v;
    v.kindWord = NV_BOOLEAN;
    v.payload.bits = b ? 1 : 0;
    return v;
}

// The script value is held as it is, with no protection from the collector, so it must stay
// reachable elsewhere while this one is in use.
NativeValue NativeValue::fromRaw(JSValueRef value) {
    NativeValue v;
    v.kindWord = NV_RAW;
    v.payload.raw = value;
    return v;
}

// Only the index is kept; toJSValue looks the name up in ScriptNames, and an index with no name
// becomes undefined.
NativeValue NativeValue::fromNameId(int index) {
    NativeValue v;
    v.kindWord = NV_NAME;
    v.payload.bits = static_cast<std::uint64_t>(index);
    return v;
}

// With adopt the text must come from malloc, because destroy() hands it to std::free. The length
// ends at the first NUL; a text that contains one has to go through fromBytes.
NativeValue NativeValue::fromCString(const char* text, bool adopt) {
    if (!text)
        return nullObject();
    return fromBytes(text, std::strlen(text), adopt);
}

NativeValue NativeValue::fromBytes(const char* bytes, std::size_t length, bool adopt) {
    if (!bytes)
        return nullObject();
    if (length > std::numeric_limits<std::uint32_t>::max()) {
        // An adopted block is freed even when it is refused: the caller gave it up with the call,
        // so nobody else would free it.
        if (adopt)
            std::free(const_cast<char*>(bytes));
        return NativeValue();
    }
    NativeValue v;
    v.kindWord = NV_STRING;
    v.count = static_cast<std::uint32_t>(length);
    // An adopted block is taken as it stands, perhaps without a closing NUL, so readers must go by
    // count.
    v.payload.pointer = adopt ? const_cast<char*>(bytes) : copyBytes(bytes, length);
    if (!v.payload.pointer)
        return NativeValue();
    return v;
}

NativeValue NativeValue::viewString(const char* bytes, std::size_t length) {
    if (!bytes)
        return nullObject();
    NativeValue v;
    // Borrowed: destroy() leaves the bytes alone and they must outlive the value. A length over
    // 4294967295 is cut to that, where fromBytes gives up.
    v.kindWord = NV_STRING | NV_BORROWED;
    v.count =
        static_cast<std::uint32_t>(std::min<std::size_t>(length, std::numeric_limits<std::uint32_t>::max()));
    v.payload.pointer = const_cast<char*>(bytes);
    return v;
}

NativeValue NativeValue::fromObject(ScriptObject* object, bool adopt) {
    NativeValue v = nullObject();
    v.payload.pointer = object;
    // adopt takes over a reference the caller already holds; without it a new one is added. Either
    // way the value ends up with one of its own, which destroy() gives back.
    if (object && !adopt)
        object->addRef();
    return v;
}

// adopt takes both the malloc block and one reference per non-null entry. The copying path makes
// its own block and adds its own references, so the caller still has to release what it passed.
NativeValue NativeValue::fromObjectArray(ScriptObject** objects, std::uint32_t count, bool adopt) {
    NativeValue v;
    v.kindWord = NV_OBJECT_ARRAY | NV_OWNED;
    v.count = count;
    v.payload.pointer = nullptr;
    if (count == 0 || !objects) {
        // Either objects is null, which free ignores, or the count is 0 and there are no
        // references to drop.
        if (adopt)
            std::free(objects);
        v.count = 0;
        return v;
    }
    if (adopt) {
        v.payload.pointer = objects;
        return v;
    }
    auto** copy = static_cast<ScriptObject**>(std::malloc(sizeof(ScriptObject*) * count));
    if (!copy) {
        v.count = 0;
        return v;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        copy[i] = objects[i];
        if (copy[i])
            copy[i]->addRef();
    }
    v.payload.pointer = copy;
    return v;
}

NativeValue NativeValue::fromBuffer(std::uint32_t kind, const void* bytes, std::size_t byteSize, bool adopt) {
    NativeValue v;
    kind &= 0xff;
    if (!(kind & 0x80) || kind > NV_ARRAYBUFFER) {
        if (adopt)
            std::free(const_cast<void*>(bytes));
        return v;
    }
    // The count is the element count, so that count x element size never
    // reaches past the buffer.
    std::size_t elements = byteSize / elementSize(kind);
    // 10 bytes of NV_FLOAT32 give 10 / 4 = 2 elements; the last 2 bytes are held but not counted.
    if (elements > std::numeric_limits<std::uint32_t>::max()) {
        if (adopt)
            std::free(const_cast<void*>(bytes));
        return v;
    }
    v.kindWord = kind | NV_OWNED;
    v.count = static_cast<std::uint32_t>(elements);
    v.payload.pointer = nullptr;
    // Having no bytes is not an error: the value keeps the asked kind with count 0, so toJSValue
    // still treats it as a typed array and not as undefined.
    if (byteSize == 0 || !bytes) {
        if (adopt)
            std::free(const_cast<void*>(bytes));
        v.count = 0;
        return v;
    }
    if (adopt) {
        v.payload.pointer = const_cast<void*>(bytes);
    } else {
        void* copy = std::malloc(byteSize);
        if (!copy) {
            v.count = 0;
            return v;
        }
        std::memcpy(copy, bytes, byteSize);
        v.payload.pointer = copy;
    }
    return v;
}

// Takes a count of elements, not bytes: 3 doubles are passed as 3, and byteLength() then gives 24.
// The memory must outlive the value.
NativeValue NativeValue::borrowBuffer(std::uint32_t kind, void* bytes, std::uint32_t elementCount) {
    NativeValue v;
    kind &= 0xff;
    if (!(kind & 0x80) || kind > NV_ARRAYBUFFER)
        return v;
    v.kindWord = kind | NV_BORROWED;
    v.payload.pointer = bytes;
    v.count = bytes ? elementCount : 0;
    return v;
}

void NativeValue::destroy() {
    // The default differs by kind: a string is owned unless flagged NV_BORROWED, while an object
    // array or a buffer is freed only when flagged NV_OWNED.
    std::uint32_t k = kind();
    if (k == NV_OBJECT) {
        if (auto* object = static_cast<ScriptObject*>(payload.pointer))
            object->decRef();
    } else if (k == NV_STRING) {
        if (!(kindWord & NV_BORROWED))
            std::free(payload.pointer);
    } else if (k == NV_OBJECT_ARRAY) {
        auto** objects = static_cast<ScriptObject**>(payload.pointer);
        // The references are dropped whatever the flags say, and before the block goes, since the
        // pointers are read from it. NV_OWNED decides only about the block.
        if (objects && count > 0)
            for (std::uint32_t i = 0; i < count; ++i)
                if (objects[i])
                    objects[i]->decRef();
        if (kindWord & NV_OWNED)
            std::free(objects);
    } else if (k & 0x80) {
        if ((kindWord & NV_OWNED) && !(kindWord & NV_BORROWED))
            std::free(payload.pointer);
    }
    // Back to undefined, so that a second destroy() on the same value finds nothing to free.
    payload.bits = 0;
    count = 0;
    kindWord = NV_UNDEFINED;
}

double NativeValue::toNumber() const {
    if (kindWord == NV_NUMBER)
        return payload.number;
    if (kind() == NV_STRING && payload.pointer) {
        // The bytes may lack a NUL (a counted view): convert a bounded copy.
        std::string text(static_cast<const char*>(payload.pointer), count);
        // strtod reads the longest numeric start, so "12px" gives 12 and a text with no number
        // gives 0, where script's Number() would give NaN for both.
        return std::strtod(text.c_str(), nullptr);
    }
    return 0;
}

bool NativeValue::toBool() const {
    if (kind() == NV_STRING)
        return false;
    if (kindWord == NV_NUMBER)
        return payload.number != 0;
    if (kindWord & 0x80)
        return count > 0;
    return payload.bits != 0;
}

std::string NativeValue::toString() const {
    switch (kind()) {
    case NV_UNDEFINED:
        return "undefined";
    case NV_NUMBER: {
        // The largest double prints as 309 digits, a point and 6 decimals, 317 characters with a
        // sign, so 512 is enough. 1.5 comes out as "1.500000".
        char buffer[512];
        std::snprintf(buffer, sizeof buffer, "%lf", payload.number);
        return buffer;
    }
    case NV_BOOLEAN:
        return payload.bits ? "true" : "false";
    case NV_STRING:
        return payload.pointer ? std::string(static_cast<const char*>(payload.pointer), count)
                               : std::string();
    case NV_OBJECT:
        return payload.pointer ? "[Object]" : "null";
    default:
        return std::string();
    }
}

std::size_t NativeValue::byteLength() const {
    if (kindWord & 0x80)
        return static_cast<std::size_t>(count) * elementSize(kind());
    return count;
}

JSValueRef NativeValue::toJSValue(JSContextRef ctx, const NativeValue& value) {
    std::uint32_t k = value.kind();
    switch (k) {
    case NV_UNDEFINED:
        return JSValueMakeUndefined(ctx);
    case NV_NUMBER:
        return JSUtil::makeNumber(ctx, value.payload.number);
    case NV_BOOLEAN:
        return JSValueMakeBoolean(ctx, value.payload.bits != 0);
    case NV_STRING:
        if (!value.payload.pointer)
            return JSValueMakeNull(ctx);
        return JSUtil::makeStringN(ctx, static_cast<const char*>(value.payload.pointer), value.count).value;
    case NV_OBJECT: {
        auto* object = static_cast<ScriptObject*>(value.payload.pointer);
        // A null pointer and an object that gets no wrapper both become script null.
        JSObjectRef wrapper = object ? ScriptObject::getJSObject(ctx, object) : nullptr;
        return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
    }
    case NV_NAME: {
        JSStringRef name = ScriptNames::get(static_cast<int>(value.payload.bits));
        return name ? JSValueMakeString(ctx, name) : JSValueMakeUndefined(ctx);
    }
    case NV_RAW:
        // A raw value with a flag bit is not a raw value.
        if (value.kindWord != NV_RAW)
            return nullptr;
        return value.payload.raw ? value.payload.raw : JSValueMakeUndefined(ctx);
    case NV_OBJECT_ARRAY: {
        auto** objects = static_cast<ScriptObject**>(value.payload.pointer);
        std::uint32_t n = objects ? value.count : 0;
        std::vector<JSValueRef> elements(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            JSObjectRef wrapper = objects[i] ? ScriptObject::getJSObject(ctx, objects[i]) : nullptr;
            elements[i] = wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
        }
        return JSUtil::makeArray(ctx, n, elements.data()).value;
    }
    default:
        break;
    }
    if ((k & 0x80) && k <= NV_ARRAYBUFFER) {
        // Without a pointer the size is 0 whatever count says. NV_BORROWED is passed on as noCopy,
        // so the owner of borrowed bytes must reckon with a script array that uses them directly.
        std::size_t bytes = value.payload.pointer ? value.byteLength() : 0;
        return JSUtil::makeTypedArrayValue(ctx, typedArrayTypeOfKind(k), value.payload.pointer, bytes,
                                           (value.kindWord & NV_BORROWED) != 0);
    }
    return JSValueMakeUndefined(ctx);
}

NativeValue NativeValue::fromJSValue(JSContextRef ctx, JSValueRef value) {
    if (!value || !ctx)
        return NativeValue();
    switch (JSValueGetType(ctx, value)) {
    case kJSTypeUndefined:
    case kJSTypeSymbol:
        return NativeValue();
    case kJSTypeNull:
        return nullObject();
    case kJSTypeBoolean:
        return fromBool(JSUtil::toBool(ctx, value));
    case kJSTypeNumber: {
        double d = JSValueToNumber(ctx, value, nullptr);
        // NaN is replaced by 0, so a number value read from script does not bring it into native
        // code.
        return fromNumber(std::isnan(d) ? 0 : d);
    }
    case kJSTypeString: {
        std::string text = JSUtil::toStdString(ctx, value);
        return fromBytes(text.data(), text.size());
    }
    case kJSTypeObject: {
        JSValueRef exception = nullptr;
        int type = JSValueGetTypedArrayType(ctx, value, &exception);
        if (exception)
            JSUtil::printException(ctx, exception);
        std::uint32_t kind = kindOfTypedArrayType(type);
        // Typed arrays are tested before native objects. The result is a view on the script's own
        // memory, so native writes through it show up in script.
        if (kind)
            return borrowedView(ctx, value, type, kind);
        // The reference that comes with fromValue is adopted, so no other is added; destroy()
        // gives it back.
        return fromObject(CoreObject::fromValue(ctx, value), true);
    }
    default:
        return NativeValue();
    }
}

// Converts to the kind the caller asks for instead of the one the value has: under NV_STRING the
// number 5 becomes "5", under NV_BOOLEAN true. Kind 0 keeps the value's own kind.
NativeValue NativeValue::fromJSValueAs(std::uint32_t kind, JSContextRef ctx, JSValueRef value) {
    if (!ctx)
        return NativeValue();
    switch (kind) {
    case 0:
        return fromJSValue(ctx, value);
    case NV_NUMBER: {
        double d = JSUtil::toNumber(ctx, value);
        return fromNumber(std::isnan(d) ? 0 : d);
    }
    case NV_BOOLEAN:
        return fromBool(JSUtil::toBool(ctx, value));
    case NV_STRING: {
        std::string text = value ? ScriptValue(ctx, value).toStdString() : std::string("undefined");
        return fromBytes(text.data(), text.size());
    }
    case NV_OBJECT:
        return fromObject(CoreObject::fromValue(ctx, value), true);
    case NV_RAW:
        return fromRaw(value);
    case NV_OBJECT_ARRAY: {
        // Anything but an array gives an empty object array, still of the asked kind, so a loop
        // over count needs no test first.
        if (!value || !JSUtil::isArray(ctx, value))
            return fromObjectArray(nullptr, 0, true);
        ScriptValue array(ctx, value);
        double length = JSUtil::toNumber(ctx, array.getProperty(ScriptNames::get(ScriptNames::LENGTH)).value);
        // Negated so that NaN is turned away along with 0 and negative lengths; a test for length
        // <= 0 would let NaN through to the integer cast below.
        if (!(length > 0))
            return fromObjectArray(nullptr, 0, true);
        // A length set by script can be far beyond any real array.
        if (length > static_cast<double>(1u << 24)) {
            JSUtil::print("array too long for an object array");
            return fromObjectArray(nullptr, 0, true);
        }
        auto n = static_cast<std::uint32_t>(length);
        std::vector<ScriptObject*> objects;
        objects.reserve(n);
        // An entry that yields no native object is kept as null, so index i in the block still
        // matches index i in script.
        for (std::uint32_t i = 0; i < n; ++i)
            objects.push_back(CoreObject::fromValue(ctx, array.getAt(i).value));
        auto** block = static_cast<ScriptObject**>(std::malloc(sizeof(ScriptObject*) * objects.size()));
        if (!block) {
            // The list holds raw pointers and releases nothing by itself, so the references taken
            // above are dropped by hand before giving up.
            for (ScriptObject* object : objects)
                if (object)
                    object->decRef();
            return fromObjectArray(nullptr, 0, true);
        }
        // The references move with the pointers: the block is adopted without an addRef, and the
        // list goes away without a decRef.
        std::memcpy(block, objects.data(), sizeof(ScriptObject*) * objects.size());
        return fromObjectArray(block, static_cast<std::uint32_t>(objects.size()), true);
    }
    default:
        break;
    }
    if ((kind & 0x80) && kind <= NV_ARRAYBUFFER) {
        NativeValue empty;
        empty.kindWord = kind | NV_BORROWED;
        empty.payload.pointer = nullptr;
        empty.count = 0;
        if (!value || !JSUtil::isObject(ctx, value))
            return empty;
        JSValueRef exception = nullptr;
        int type = JSValueGetTypedArrayType(ctx, value, &exception);
        if (exception)
            JSUtil::printException(ctx, exception);
        // The element type must match, so a Float32Array given for NV_INT32 yields no bytes, while
        // a Uint8ClampedArray passes as NV_UINT8. Converting the elements is the work of classes
        // such as Int32ArrayData.
        if (kindOfTypedArrayType(type) != kind)
            return empty;
        return borrowedView(ctx, value, type, kind);
    }
    return NativeValue();
}

// ScriptArgs

ScriptArgs::~ScriptArgs() {
    if (values_ != inline_)
        std::free(values_);
}

void ScriptArgs::encode(JSContextRef ctx, std::size_t count, const NativeValue* values) {
    // The same object can be encoded again: the heap block of the previous call goes first, and
    // values_ points back to inline_ before any early return, so the destructor does not free that
    // block twice.
    if (values_ != inline_)
        std::free(values_);
    values_ = inline_;
    count_ = 0;
    if (!values || count == 0)
        return;
    // Up to 8 arguments stay in inline_; a ninth moves the whole list to the heap. If malloc
    // fails, the list is left empty with count_ 0.
    if (count > 8) {
        values_ = static_cast<JSValueRef*>(std::malloc(sizeof(JSValueRef) * count));
        if (!values_) {
            values_ = inline_;
            return;
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        JSValueRef v = NativeValue::toJSValue(ctx, values[i]);
        // toJSValue can give null, for a flagged raw value for example, and script is to see
        // undefined in that place.
        values_[i] = v ? v : JSValueMakeUndefined(ctx);
    }
    // Set last, so that the count does not cover entries that are still unfilled.
    count_ = count;
}

// Typed-array views

bool TypedArrayData::read(JSContextRef ctx, JSValueRef value, int type, void** bytes,
                          std::uint64_t* byteLength) {
    *bytes = nullptr;
    *byteLength = 0;
    // Both outputs are cleared before this, so each refusal leaves a null pointer and length 0.
    if (!ctx || !value || type == kJSTypedArrayTypeNone)
        return false;
    auto object = const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(value));
    JSValueRef exception = nullptr;
    if (type == kJSTypedArrayTypeArrayBuffer) {
        std::size_t length = JSObjectGetArrayBufferByteLength(ctx, object, &exception);
        if (exception) {
            JSUtil::printException(ctx, exception);
            return false;
        }
        void* data = JSObjectGetArrayBufferBytesPtr(ctx, object, &exception);
        if (exception) {
            JSUtil::printException(ctx, exception);
            return false;
        }
        if (!data)
            return false;
        *bytes = data;
        *byteLength = length;
        return true;
    }
    std::size_t length = JSObjectGetTypedArrayByteLength(ctx, object, &exception);
    if (exception) {
        JSUtil::printException(ctx, exception);
        return false;
    }
    // JavaScriptCore gives the start of the backing buffer, not of the view. For new
    // Float32Array(buffer, 8, 2) the data begins 8 bytes after that start and the length is 2 x 4
    // = 8 bytes.
    std::size_t offset = JSObjectGetTypedArrayByteOffset(ctx, object, &exception);
    if (exception) {
        JSUtil::printException(ctx, exception);
        return false;
    }
    void* data = JSObjectGetTypedArrayBytesPtr(ctx, object, &exception);
    if (exception) {
        JSUtil::printException(ctx, exception);
        return false;
    }
    // A detached buffer has no bytes.
    if (!data)
        return false;
    *bytes = static_cast<char*>(data) + offset;
    *byteLength = length;
    return true;
}

void TypedArrayData::reset() {
    // Viewed memory belongs to script, so only an owned block is freed. Clearing owned below lets
    // the destructor run after an explicit reset() without freeing twice.
    if (owned)
        std::free(bytes);
    bytes = nullptr;
    byteLength = 0;
    type = NONE;
    owned = 0;
}

TypedArrayData::~TypedArrayData() {
    reset();
}

TypedArrayData::TypedArrayData(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value || !JSUtil::isObject(ctx, value))
        return;
    int t = ScriptValue(ctx, value).typedArrayType();
    std::uint8_t viewType = viewTypeOf(t);
    if (viewType == NONE)
        return;
    if (read(ctx, value, static_cast<JSTypedArrayType>(t), &bytes, &byteLength))
        type = viewType;
    else {
        bytes = nullptr;
        byteLength = 0;
    }
}

WritableTypedArrayData::WritableTypedArrayData(JSContextRef ctx, JSValueRef v)
    : TypedArrayData(ctx, v), context(ctx), value(v) {}

namespace {

// Reads a plain script array into `out` (element count), through `convert`.
// A typed array of another element type is read the same way: a list
// argument takes it as the sequence of its numbers (an Int32Array argument
// given a Float32Array, say), as browsers do.
template <class T, class Convert>
bool readPlainArray(JSContextRef ctx, JSValueRef value, TypedArrayData& view, Convert convert) {
    const std::uint8_t typed = viewTypeOf(ScriptValue(ctx, value).typedArrayType());
    // An untyped value must be a real array; a typed one passes unless it is an ArrayBuffer, which
    // has no numbered elements to read.
    if (typed == TypedArrayData::NONE ? !JSUtil::isArray(ctx, value) : typed == TypedArrayData::BYTES)
        return false;
    ScriptValue array(ctx, value);
    double length = JSUtil::toNumber(ctx, array.getProperty(ScriptNames::get(ScriptNames::LENGTH)).value);
    // Returning true with no bytes means the argument was of an accepted sort but gave no data,
    // which is why the callers test bytes before they set type.
    if (!(length > 0))
        return true;
    // Refuse arrays whose copy could not exist (a length set by script).
    if (length > static_cast<double>(1u << 28)) {
        JSUtil::print("array too long for a native copy");
        return true;
    }
    auto n = static_cast<std::uint32_t>(length);
    auto* data = static_cast<T*>(std::malloc(sizeof(T) * n));
    if (!data)
        return true;
    // The length was read once, before the loop. A hole, or an entry that a getter removes
    // meanwhile, reads as undefined and ends up as 0.
    for (std::uint32_t i = 0; i < n; ++i)
        data[i] = convert(JSUtil::toNumber(ctx, array.getAt(i).value));
    // Handed to the view only when filled; from here on the view's destructor frees the block.
    view.bytes = data;
    view.byteLength = sizeof(T) * n;
    view.owned = 1;
    return true;
}

} // namespace

Int32ArrayData::Int32ArrayData(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value || !JSUtil::isObject(ctx, value))
        return;
    int t = ScriptValue(ctx, value).typedArrayType();
    // The matching type is viewed in place and shares its memory with script; other accepted
    // arrays get a converted copy, so writes to that do not reach script.
    if (t == kJSTypedArrayTypeInt32Array) {
        if (read(ctx, value, kJSTypedArrayTypeInt32Array, &bytes, &byteLength))
            type = INT32;
        return;
    }
    if (readPlainArray<std::int32_t>(ctx, value, *this, [](double d) -> std::int32_t {
            if (std::isnan(d))
                return 0;
            // The bounds are tested first because casting an out-of-range double to an integer is
            // undefined in C++. 3e9 gives 2147483647, and 2.9 is cut to 2.
            if (d >= 2147483647.0)
                return std::numeric_limits<std::int32_t>::max();
            if (d <= -2147483648.0)
                return std::numeric_limits<std::int32_t>::min();
            return static_cast<std::int32_t>(d);
        }))
        if (bytes)
            type = INT32;
}

Float32ArrayData::Float32ArrayData(JSContextRef ctx, JSValueRef value) {
    if (!ctx || !value || !JSUtil::isObject(ctx, value))
        return;
    int t = ScriptValue(ctx, value).typedArrayType();
    if (t == kJSTypedArrayTypeFloat32Array) {
        if (read(ctx, value, kJSTypedArrayTypeFloat32Array, &bytes, &byteLength))
            type = FLOAT32;
        return;
    }
    // Only converted elements have NaN replaced by 0; a Float32Array viewed in place above keeps
    // its NaNs.
    if (readPlainArray<float>(ctx, value, *this,
                              [](double d) -> float { return std::isnan(d) ? 0.0f : static_cast<float>(d); }))
        if (bytes)
            type = FLOAT32;
}

ByteArrayData::ByteArrayData(JSContextRef ctx, JSValueRef v) : context(ctx), value(v) {
    if (!ctx || !v || !JSUtil::isObject(ctx, v))
        return;
    int t = ScriptValue(ctx, v).typedArrayType();
    if (t == kJSTypedArrayTypeUint8Array || t == kJSTypedArrayTypeUint8ClampedArray) {
        if (read(ctx, v, static_cast<JSTypedArrayType>(t), &bytes, &byteLength))
            type = UINT8;
        return;
    }
    // Unlike Int32ArrayData, this takes no typed array of another element type: what is left must
    // be a plain array.
    if (t != kJSTypedArrayTypeNone || !JSUtil::isArray(ctx, v))
        return;
    plainArray = true;
    ScriptValue array(ctx, v);
    double length = JSUtil::toNumber(ctx, array.getProperty(ScriptNames::get(ScriptNames::LENGTH)).value);
    if (!(length > 0))
        return;
    if (length > static_cast<double>(1u << 28)) {
        JSUtil::print("array too long for a native copy");
        plainArray = false;
        return;
    }
    auto n = static_cast<std::size_t>(length);
    // The block starts as zeros and the array's old elements are not read in, so a byte that
    // native code leaves alone goes back to script as 0.
    bytes = std::calloc(n, 1);
    if (!bytes)
        return;
    byteLength = n;
    owned = 1;
    type = UINT8;
}

ByteArrayData::~ByteArrayData() {
    // A derived destructor runs before the base one, so bytes is still there to copy out, and
    // ~TypedArrayData frees it afterwards. The context and the array must still be alive at this
    // point.
    if (plainArray && bytes && context && value) {
        ScriptValue array(context, value);
        auto* data = static_cast<const std::uint8_t*>(bytes);
        for (std::uint64_t i = 0; i < byteLength; ++i)
            array.setAt(static_cast<unsigned>(i), JSValueMakeNumber(context, data[i]));
    }
}

} // namespace nimbo
