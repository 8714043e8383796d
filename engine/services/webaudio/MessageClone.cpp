/*
 * Turns a JavaScript value into a string of JSON and builds an equal value from such a string.
 * Writing walks the value depth first into a rapidjson writer; reading parses the whole text, then
 * walks the tree and makes objects through the JavaScriptCore C interface. The two walks are
 * mirror images: both number objects in the order they are first met, and a back reference is only
 * that number, so a change to the order on one side has to be made on the other. Writing can fail
 * with a reason, while reading puts null, undefined or a default in place of what it can't use.
 */
#include "engine/services/webaudio/MessageClone.h"

#include "engine/runtime/base/Base64.h"
#include "engine/runtime/script/JSUtil.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace nimbo::webaudio {

// The text is JSON: a string, boolean, null or finite number stands for
// itself; everything else is an array whose first member names it:
// ["u"] undefined, ["n", "NaN" | "Infinity" | "-Infinity" | "-0"], and the
// objects ["a", members...], ["o", key, value, ...], ["D", time],
// ["M", key, value, ...], ["T", members...], ["B", base64], ["S", base64],
// ["V", type, buffer, byteOffset, length]; ["r", n] is the n-th object
// met before (in the order they were first met), again.

namespace {

// What the C interface does not tell: an object's class, its own keys,
// a map's or set's members, and the makers of those.
const char* kHelpers = R"JS((function () {
    var tag = Object.prototype.toString;
    return {
        tag: function (v) { return tag.call(v).slice(8, -1); },
        keys: Object.keys,
        flat: function (v) { var out = []; v.forEach(function (x, k) { out.push(k, x); }); return out; },
        members: function (v) { return Array.from(v); },
        map: function (list) { var m = new Map(); for (var i = 0; i < list.length; i += 2) m.set(list[i], list[i + 1]); return m; },
        set: function (list) { return new Set(list); },
        shared: function (n) { return new SharedArrayBuffer(n); },
        date: function (t) { return new Date(t); },
        time: function (d) { return Date.prototype.getTime.call(d); }
    };
})())JS";

// Evaluates the helper script once for each writer or reader and holds the resulting object. The
// object is protected from the collector for as long as the struct lives.
struct Helpers {
    JSContextRef ctx;
    JSObjectRef object = nullptr;

    explicit Helpers(JSContextRef c) : ctx(c) {
        JSStringRef script = JSStringCreateWithUTF8CString(kHelpers);
        JSValueRef v = JSEvaluateScript(ctx, script, nullptr, nullptr, 1, nullptr);
        JSStringRelease(script);
        if (v && JSValueIsObject(ctx, v)) {
            object = JSValueToObject(ctx, v, nullptr);
            JSValueProtect(ctx, object);
        }
    }
    ~Helpers() {
        if (object)
            JSValueUnprotect(ctx, object);
    }
    // A copy would unprotect the same object a second time when destroyed, so copying is ruled
    // out.
    Helpers(const Helpers&) = delete;
    Helpers& operator=(const Helpers&) = delete;

    // Calls one helper with one argument. A helper that can't be found, or one that throws, gives
    // undefined and the exception goes no further, so callers have to cope with undefined where
    // they expect a list or an object.
    JSValueRef call(const char* name, JSValueRef arg) const {
        if (!object)
            return JSValueMakeUndefined(ctx);
        JSStringRef s = JSStringCreateWithUTF8CString(name);
        JSValueRef fn = JSObjectGetProperty(ctx, object, s, nullptr);
        JSStringRelease(s);
        if (!fn || !JSValueIsObject(ctx, fn))
            return JSValueMakeUndefined(ctx);
        JSValueRef exception = nullptr;
        JSValueRef out =
            JSObjectCallAsFunction(ctx, JSValueToObject(ctx, fn, nullptr), nullptr, 1, &arg, &exception);
        return exception || !out ? JSValueMakeUndefined(ctx) : out;
    }
    std::string text(const char* name, JSValueRef arg) const {
        return JSUtil::toStdString(ctx, call(name, arg));
    }
};

// Runs parallel to the table below: entry i here names entry i there. The writer looks up a name
// by type and the reader a type by name, so a new kind needs an entry at the same place in both.
// The names themselves go into the text.
const char* kTypedNames[] = {"Int8Array",         "Int16Array",    "Int32Array",    "Uint8Array",
                             "Uint8ClampedArray", "Uint16Array",   "Uint32Array",   "Float32Array",
                             "Float64Array",      "BigInt64Array", "BigUint64Array"};
const JSTypedArrayType kTypedTypes[] = {
    kJSTypedArrayTypeInt8Array,     kJSTypedArrayTypeInt16Array,        kJSTypedArrayTypeInt32Array,
    kJSTypedArrayTypeUint8Array,    kJSTypedArrayTypeUint8ClampedArray, kJSTypedArrayTypeUint16Array,
    kJSTypedArrayTypeUint32Array,   kJSTypedArrayTypeFloat32Array,      kJSTypedArrayTypeFloat64Array,
    kJSTypedArrayTypeBigInt64Array, kJSTypedArrayTypeBigUint64Array};

using Writer = rapidjson::Writer<rapidjson::StringBuffer>;

// Gives the number 0 for a null object or a failed lookup, so that loops over the result simply
// don't run.
JSValueRef lengthOf(JSContextRef ctx, JSObjectRef o) {
    JSStringRef name = JSStringCreateWithUTF8CString("length");
    JSValueRef v = o ? JSObjectGetProperty(ctx, o, name, nullptr) : nullptr;
    JSStringRelease(name);
    return v ? v : JSValueMakeNumber(ctx, 0);
}

class MessageWriter {
public:
    MessageWriter(JSContextRef c, Writer& w) : ctx(c), helpers(c), out(w) {}

    // Writes one value and, through writeObject, all it holds. On false, failure says why and the
    // JSON is left with arrays still open, so the output must then be thrown away.
    bool write(JSValueRef v) {
        switch (JSValueGetType(ctx, v)) {
        case kJSTypeUndefined:
            out.StartArray();
            out.String("u");
            out.EndArray();
            return true;
        case kJSTypeNull:
            out.Null();
            return true;
        case kJSTypeBoolean:
            out.Bool(JSValueToBoolean(ctx, v));
            return true;
        case kJSTypeNumber:
            writeNumber(JSValueToNumber(ctx, v, nullptr));
            return true;
        case kJSTypeString: {
            const std::string s = JSUtil::toStdStringKeepingSurrogates(ctx, v);
            // The size is passed along because a JavaScript string may contain a zero character,
            // which would otherwise end it early.
            out.String(s.data(), static_cast<rapidjson::SizeType>(s.size()));
            return true;
        }
        case kJSTypeObject:
            return writeObject(JSValueToObject(ctx, v, nullptr));
        default:
            failure = "A symbol or BigInt could not be cloned.";
            return false;
        }
    }

    std::string failure;

private:
    // JSON has no form for NaN or the infinities, and minus zero equals 0 in a comparison, so its
    // sign bit is what tells it apart.
    void writeNumber(double d) {
        const char* special = std::isnan(d)                 ? "NaN"
                              : d == INFINITY               ? "Infinity"
                              : d == -INFINITY              ? "-Infinity"
                              : (d == 0 && std::signbit(d)) ? "-0"
                                                            : nullptr;
        if (!special) {
            out.Double(d);
            return;
        }
        out.StartArray();
        out.String("n");
        out.String(special);
        out.EndArray();
    }
    void writeBytes(const char* tag, JSObjectRef buffer) {
        const void* bytes = JSObjectGetArrayBufferBytesPtr(ctx, buffer, nullptr);
        const std::size_t length = JSObjectGetArrayBufferByteLength(ctx, buffer, nullptr);
        out.String(tag);
        // A buffer without a byte pointer, such as an empty one, is encoded as zero bytes whatever
        // length is reported.
        const std::string text = Base64::encode(bytes, bytes ? length : 0);
        out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    }
    bool writeObject(JSObjectRef o) {
        // Objects are matched by identity, not content: two equal but separate arrays are written
        // twice and stay separate. The search is linear, so the cost grows with the square of the
        // number of objects.
        for (std::size_t i = 0; i < seen.size(); i++)
            if (seen[i] == o) {
                out.StartArray();
                out.String("r");
                out.Uint64(i);
                out.EndArray();
                return true;
            }
        if (JSObjectIsFunction(ctx, o)) {
            failure = "A function could not be cloned.";
            return false;
        }
        // The object gets its number before its members are written, which is what ends a cycle.
        // An array holding only itself becomes ["a",["r",0]]: the inner visit finds it at index 0.
        seen.push_back(o);
        const JSTypedArrayType typed = JSValueGetTypedArrayType(ctx, o, nullptr);
        const std::string tag = helpers.text("tag", o);
        out.StartArray();
        bool ok = true;
        if (typed == kJSTypedArrayTypeArrayBuffer) {
            // Both kinds of buffer arrive here under one type, and only the class tag separates
            // them. The bytes are copied into the text in either case.
            writeBytes(tag == "SharedArrayBuffer" ? "S" : "B", o);
        } else if (typed != kJSTypedArrayTypeNone) {
            const char* name = nullptr;
            for (std::size_t i = 0; i < std::size(kTypedTypes); i++)
                if (kTypedTypes[i] == typed)
                    name = kTypedNames[i];
            if (!name) {
                failure = tag + " could not be cloned.";
                return false;
            }
            out.String("V");
            out.String(name);
            // The whole underlying buffer is written, not just the part in view, and it goes
            // through write so that it gets a number of its own. With two views on one buffer, the
            // first view is 0, the buffer 1 and the second view 2, whose buffer is then written as
            // ["r",1]; the views share memory again after reading.
            ok = write(JSObjectGetTypedArrayBuffer(ctx, o, nullptr));
            out.Uint64(JSObjectGetTypedArrayByteOffset(ctx, o, nullptr));
            out.Uint64(JSObjectGetTypedArrayLength(ctx, o, nullptr));
        } else if (tag == "Date") {
            out.String("D");
            // An invalid date has the time NaN, which writeNumber turns into a nested ["n","NaN"];
            // the reader's number lambda allows for that.
            writeNumber(JSValueToNumber(ctx, helpers.call("time", o), nullptr));
        } else if (tag == "Map" || tag == "Set") {
            out.String(tag == "Map" ? "M" : "T");
            // The helper's list is only a carrier. Its members are written straight into this
            // array, and the list itself is never put in seen, so it takes no number.
            ok = writeMembers(helpers.call(tag == "Map" ? "flat" : "members", o));
        } else if (JSValueIsArray(ctx, o)) {
            out.String("a");
            const auto length = static_cast<unsigned>(JSValueToNumber(ctx, lengthOf(ctx, o), nullptr));
            // A hole in the array reads as undefined and is written as such, so later members keep
            // their index.
            for (unsigned i = 0; i < length && ok; i++)
                ok = write(JSObjectGetPropertyAtIndex(ctx, o, i, nullptr));
        } else if (tag == "Object" || tag == "Error") {
            out.String("o");
            // Only the object's own enumerable string keys are taken. The prototype is not
            // recorded, and the reader makes a plain object.
            JSValueRef keys = helpers.call("keys", o);
            JSObjectRef list = JSValueToObject(ctx, keys, nullptr);
            const auto count = static_cast<unsigned>(JSValueToNumber(ctx, lengthOf(ctx, list), nullptr));
            for (unsigned i = 0; i < count && ok; i++) {
                JSValueRef key = JSObjectGetPropertyAtIndex(ctx, list, i, nullptr);
                const std::string k = JSUtil::toStdStringKeepingSurrogates(ctx, key);
                out.String(k.data(), static_cast<rapidjson::SizeType>(k.size()));
                JSStringRef name = JSValueToStringCopy(ctx, key, nullptr);
                // Reading the property runs a getter if there is one, so script may execute in the
                // middle of the walk. A lookup that gives no value is written as undefined to keep
                // keys and values in pairs.
                JSValueRef member = JSObjectGetProperty(ctx, o, name, nullptr);
                JSStringRelease(name);
                ok = write(member ? member : JSValueMakeUndefined(ctx));
            }
        } else {
            // What ends up here has a class with no form in the text; a regular expression, for
            // example, gives "RegExp object could not be cloned."
            failure = tag + " object could not be cloned.";
            return false;
        }
        out.EndArray();
        return ok;
    }
    bool writeMembers(JSValueRef listValue) {
        JSObjectRef list = JSValueToObject(ctx, listValue, nullptr);
        if (!list)
            return true;
        const auto count = static_cast<unsigned>(JSValueToNumber(ctx, lengthOf(ctx, list), nullptr));
        for (unsigned i = 0; i < count; i++)
            if (!write(JSObjectGetPropertyAtIndex(ctx, list, i, nullptr)))
                return false;
        return true;
    }

    JSContextRef ctx;
    Helpers helpers;
    Writer& out;
    // Objects in the order they were met; the index is the number used by "r".
    std::vector<JSObjectRef> seen;
};

class MessageReader {
public:
    explicit MessageReader(JSContextRef c) : ctx(c), helpers(c) {}
    // What is made is kept from the collector until the copy is whole: the
    // list is not on the stack, where the collector looks.
    ~MessageReader() {
        for (JSValueRef v : made)
            JSValueUnprotect(ctx, v);
    }
    MessageReader(const MessageReader&) = delete;
    MessageReader& operator=(const MessageReader&) = delete;

    // Builds the value for one JSON node, calling itself for members. Each branch that makes an
    // object must add exactly one entry to made, and do so before reading its members, or later
    // "r" numbers point at the wrong object.
    JSValueRef read(const rapidjson::Value& v) {
        if (v.IsString())
            return JSUtil::makeStringKeepingSurrogates(ctx, std::string(v.GetString(), v.GetStringLength()))
                .value;
        if (v.IsBool())
            return JSValueMakeBoolean(ctx, v.GetBool());
        if (v.IsNumber())
            return JSValueMakeNumber(ctx, v.GetDouble());
        if (!v.IsArray() || v.Empty() || !v[0].IsString())
            return JSValueMakeNull(ctx);
        const std::string tag = v[0].GetString();
        const rapidjson::SizeType n = v.Size();
        // Gives member i as a number: 0 if the array is too short, and through read if it is
        // itself tagged, as in ["D",["n","NaN"]].
        auto number = [&](rapidjson::SizeType i) -> double {
            if (i >= n)
                return 0;
            if (v[i].IsNumber())
                return v[i].GetDouble();
            return JSValueToNumber(ctx, read(v[i]), nullptr);
        };
        if (tag == "u")
            return JSValueMakeUndefined(ctx);
        if (tag == "n" && n > 1 && v[1].IsString()) {
            const std::string s = v[1].GetString();
            return JSValueMakeNumber(ctx, s == "NaN"         ? NAN
                                          : s == "Infinity"  ? INFINITY
                                          : s == "-Infinity" ? -INFINITY
                                                             : -0.0);
        }
        if (tag == "r") {
            // The object found may still be being filled, which is how a cycle closes: in
            // ["a",["r",0]] the inner node gets the outer array, already kept at 0.
            const auto i = static_cast<std::size_t>(number(1));
            return i < made.size() ? made[i] : JSValueMakeUndefined(ctx);
        }
        if (tag == "B" || tag == "S") {
            const std::vector<uint8_t> bytes = n > 1 && v[1].IsString()
                                                   ? Base64::decode(v[1].GetString(), v[1].GetStringLength())
                                                   : std::vector<uint8_t>{};
            JSObjectRef buffer = nullptr;
            if (tag == "S") {
                // The C interface has no maker for a shared buffer, so script makes one of the
                // right size and the bytes are copied in. If that yields nothing, the code below
                // makes an ordinary buffer instead.
                buffer = JSValueToObject(
                    ctx, helpers.call("shared", JSValueMakeNumber(ctx, static_cast<double>(bytes.size()))),
                    nullptr);
                void* at = buffer ? JSObjectGetArrayBufferBytesPtr(ctx, buffer, nullptr) : nullptr;
                if (at && !bytes.empty())
                    std::memcpy(at, bytes.data(), bytes.size());
            }
            if (!buffer) {
                // At least one byte is asked for, since malloc(0) may return null. The new buffer
                // takes over this memory without copying and frees it through the callback when it
                // is done with it.
                void* copy = std::malloc(bytes.empty() ? 1 : bytes.size());
                if (!bytes.empty())
                    std::memcpy(copy, bytes.data(), bytes.size());
                buffer = JSObjectMakeArrayBufferWithBytesNoCopy(
                    ctx, copy, bytes.size(), [](void* p, void*) { std::free(p); }, nullptr, nullptr);
            }
            return remember(buffer);
        }
        if (tag == "V" && n >= 5 && v[1].IsString()) {
            const std::size_t slot = made.size();
            // The view's place is reserved before its buffer is read, because the writer numbers
            // the view first. Without it the buffer would take the view's number and the two would
            // be swapped for every later "r".
            keep(JSValueMakeUndefined(ctx));
            JSValueRef bufferValue = read(v[2]);
            // Stays in force when the name matches none in the table.
            JSTypedArrayType type = kJSTypedArrayTypeUint8Array;
            for (std::size_t i = 0; i < std::size(kTypedNames); i++)
                if (std::strcmp(kTypedNames[i], v[1].GetString()) == 0)
                    type = kTypedTypes[i];
            JSObjectRef buffer =
                JSValueIsObject(ctx, bufferValue) ? JSValueToObject(ctx, bufferValue, nullptr) : nullptr;
            JSObjectRef view = buffer ? JSObjectMakeTypedArrayWithArrayBufferAndOffset(
                                            ctx, type, buffer, static_cast<std::size_t>(number(3)),
                                            static_cast<std::size_t>(number(4)), nullptr)
                                      : nullptr;
            replace(slot, view ? static_cast<JSValueRef>(view) : JSValueMakeNull(ctx));
            return made[slot];
        }
        if (tag == "D")
            return remember(
                JSValueToObject(ctx, helpers.call("date", JSValueMakeNumber(ctx, number(1))), nullptr));
        if (tag == "a" || tag == "M" || tag == "T") {
            // Maps and sets are first gathered in an array too, then made from it in one go. For
            // ["M","k",1] the array is ["k",1], and the helper takes it two at a time as key and
            // value.
            JSObjectRef array = JSObjectMakeArray(ctx, 0, nullptr, nullptr);
            const std::size_t slot = made.size();
            keep(array);
            for (rapidjson::SizeType i = 1; i < n; i++)
                JSObjectSetPropertyAtIndex(ctx, array, i - 1, read(v[i]), nullptr);
            if (tag == "a")
                return array;
            // A map or set met again inside itself is the array until here.
            replace(slot, helpers.call(tag == "M" ? "map" : "set", array));
            return made[slot];
        }
        if (tag == "o") {
            JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
            keep(object);
            // Keys sit at odd places with their values right after, so the test on i + 1 drops a
            // last key that has no value.
            for (rapidjson::SizeType i = 1; i + 1 < n; i += 2) {
                if (!v[i].IsString())
                    continue;
                JSStringRef key = JSStringCreateWithUTF8CString(v[i].GetString());
                JSObjectSetProperty(ctx, object, key, read(v[i + 1]), kJSPropertyAttributeNone, nullptr);
                JSStringRelease(key);
            }
            return object;
        }
        return JSValueMakeNull(ctx);
    }

private:
    JSValueRef remember(JSObjectRef o) {
        // Null takes the place of an object that couldn't be made, so the numbers of those after
        // it don't shift.
        JSValueRef v = o ? static_cast<JSValueRef>(o) : JSValueMakeNull(ctx);
        keep(v);
        return v;
    }
    void keep(JSValueRef v) {
        JSValueProtect(ctx, v);
        made.push_back(v);
    }
    // Swaps the object behind a number once the final one exists. The new value is protected
    // before the old one is released, so it stays protected even if both are the same, and each
    // entry still holds exactly one protection for the destructor to undo.
    void replace(std::size_t slot, JSValueRef v) {
        JSValueProtect(ctx, v);
        JSValueUnprotect(ctx, made[slot]);
        made[slot] = v;
    }

    JSContextRef ctx;
    Helpers helpers;
    // Counterpart of the writer's seen: index n is what ["r",n] refers to.
    std::vector<JSValueRef> made;
};

} // namespace

// Gives the text, or nothing with failure set; on success failure is left untouched.
std::optional<std::string> writeMessage(JSContextRef ctx, JSValueRef value, std::string& failure) {
    rapidjson::StringBuffer buffer;
    Writer writer(buffer);
    MessageWriter w(ctx, writer);
    if (!w.write(value)) {
        failure = w.failure;
        return std::nullopt;
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

JSValueRef readMessage(JSContextRef ctx, const std::string& text) {
    rapidjson::Document doc;
    // Full precision makes the parser round to the nearest double, so that numbers come back
    // exactly as they were written.
    doc.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    if (doc.HasParseError())
        return JSValueMakeUndefined(ctx);
    // The reader's protections end when this function returns, so the caller must keep the result
    // on the stack or protect it before storing it elsewhere.
    MessageReader reader(ctx);
    return reader.read(doc);
}

} // namespace nimbo::webaudio
