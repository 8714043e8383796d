// The script functions of `WebGLRenderingContext`: each converts its script
// arguments, calls the native operation of the same name and converts the
// answer. Those whose arguments the command table types are generated from
// it (WebGLCalls.inc); this file holds the conversions they use and the
// irregular calls. The calls that take only numbers (and a uniform location)
// are reached through packed script functions (see kPacked). Script values are never trusted: `this` and
// every object argument must be of the expected kind (anything else counts as null), and array arguments are
// seen with their real byte length so that the native operations can refuse short ones.
#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/graphics/CallArgs.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/JSValueBits.h"
#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

namespace {

using GL = WebGLRenderingContext;
using GL2 = WebGL2RenderingContext;

// Stands in for the bytes of an empty typed array, which JavaScriptCore may
// report as no bytes at all: an empty array is too short, not null.
std::uint8_t g_noBytes[1] = {0};

// An argument WebGL's types do not accept (an object of another kind, a
// number, or null where an object is required): the call throws a TypeError
// and does nothing.
struct WrongArgument {
    const char* message;
};

// A WebGL object made by another context: the call records
// INVALID_OPERATION and does nothing (the is-queries answer false).
struct ForeignObject {};

// The script classes of the WebGL object kinds.
template <class T> JSClassRef classOf();
template <> JSClassRef classOf<WebGLBuffer>() {
    return WebGLClasses::buffer;
}
template <> JSClassRef classOf<WebGLFramebuffer>() {
    return WebGLClasses::framebuffer;
}
template <> JSClassRef classOf<WebGLProgram>() {
    return WebGLClasses::program;
}
template <> JSClassRef classOf<WebGLRenderbuffer>() {
    return WebGLClasses::renderbuffer;
}
template <> JSClassRef classOf<WebGLShader>() {
    return WebGLClasses::shader;
}
template <> JSClassRef classOf<WebGLTexture>() {
    return WebGLClasses::texture;
}
template <> JSClassRef classOf<WebGLVertexArrayObject>() {
    return WebGLClasses::vertexArray;
}
template <> JSClassRef classOf<WebGLSampler>() {
    return WebGLClasses::sampler;
}
template <> JSClassRef classOf<WebGLTransformFeedback>() {
    return WebGLClasses::transformFeedback;
}
template <> JSClassRef classOf<WebGLQuery>() {
    return WebGLClasses::query;
}
template <> JSClassRef classOf<WebGLSync>() {
    return WebGLClasses::sync;
}
template <> JSClassRef classOf<WebGLUniformLocation>() {
    return WebGLClasses::uniformLocation;
}

// A uniform location argument: the location object, or the raw GL location
// the command batch hands to the direct setters (its programs' locations are
// GL location + 1, a whole number standing for a location without a
// program).
struct Location {
    const WebGLUniformLocation* object = nullptr;
    GLint raw = -1;
};

// The arguments of one call for the context `owner`, with the WebGL kinds of
// values on top of the shared conversions. Objects of another context throw
// ForeignObject where they are read.
class Args : public CallArgs {
public:
    Args(JSContextRef ctx, size_t count, const JSValueRef* values, std::int32_t owner)
        : CallArgs(ctx, count, values), owner_(owner) {}

    GLenum e(size_t n) const { return static_cast<GLenum>(i(n)); }
    GLuint u(size_t n) const { return static_cast<GLuint>(i(n)); }
    // Offsets and sizes keep their 64-bit range.
    GLintptr ptr(size_t n) const { return static_cast<GLintptr>(JSUtil::toInteger(context(), at(n))); }

    // Null and undefined give null; an object of the kind its native object;
    // anything else throws WrongArgument.
    template <class T> T* optional(size_t n) const { return typed<T>(n, true); }
    // Where WebGL takes no null: null and undefined throw as well.
    template <class T> T* required(size_t n) const { return typed<T>(n, false); }

    Location location(size_t n) const {
        JSValueRef v = at(n);
        if (JSUtil::getType(context(), v) == kJSTypeNumber) {
            const double d = JSUtil::toNumber(context(), v);
            if (!(d >= 1 && d <= 0x7fffffff && d == std::floor(d)))
                throw WrongArgument{"the location is no location"};
            return {nullptr, static_cast<GLint>(d) - 1};
        }
        return {optional<WebGLUniformLocation>(n), -1};
    }
    // A list argument (typed array or sequence) must be an object.
    void needList(size_t n) const {
        if (!at(n) || !JSValueIsObject(context(), at(n)))
            throw WrongArgument{"the argument is no array"};
    }

    // A typed array or ArrayBuffer in place. Null, undefined and every other
    // value give the null view; an empty or detached array gives a view of
    // no bytes (too short for anything), never the null view.
    WebGLArrayView view(size_t n) const {
        JSValueRef v = at(n);
        if (!v || !JSValueIsObject(context(), v))
            return {};
        const int type = ScriptValue(context(), v).typedArrayType();
        const std::uint32_t kind = kindOfTypedArrayType(type);
        if (!kind)
            return dataView(v);
        void* bytes = nullptr;
        std::uint64_t length = 0;
        if (!TypedArrayData::read(context(), v, static_cast<JSTypedArrayType>(type), &bytes, &length) ||
            !bytes)
            return WebGLArrayView(static_cast<void*>(g_noBytes), 0, kind);
        return WebGLArrayView(bytes, static_cast<std::size_t>(length), kind);
    }

private:
    // The bytes of a DataView (over its ArrayBuffer); the null view for
    // anything else.
    WebGLArrayView dataView(JSValueRef v) const {
        JSContextRef ctx = context();
        const ScriptValue dataViewClass =
            ScriptValue(ctx, JSContextGetGlobalObject(ctx)).getProperty("DataView");
        if (!dataViewClass.isObject() ||
            !JSValueIsInstanceOfConstructor(ctx, v, dataViewClass.object(), nullptr))
            return {};
        const ScriptValue view(ctx, v);
        const ScriptValue buffer = view.getProperty("buffer");
        const double offset = JSUtil::toNumber(ctx, view.getProperty("byteOffset").value);
        const double length = JSUtil::toNumber(ctx, view.getProperty("byteLength").value);
        void* bytes = nullptr;
        std::uint64_t total = 0;
        if (!buffer.isObject() ||
            !TypedArrayData::read(ctx, buffer.value, kJSTypedArrayTypeArrayBuffer, &bytes, &total) ||
            !bytes || !(offset >= 0) || !(length >= 0) || offset + length > static_cast<double>(total))
            return WebGLArrayView(static_cast<void*>(g_noBytes), 0, NV_UINT8);
        return WebGLArrayView(static_cast<std::uint8_t*>(bytes) + static_cast<std::size_t>(offset),
                              static_cast<std::size_t>(length), NV_UINT8);
    }

    // The kind is checked on the native object the wrapper holds (the
    // wrapper's own object, of type T), so no class chain is walked per
    // argument; one type query tells null and objects apart.
    template <class T> T* typed(size_t n, bool nullable) const {
        JSValueRef v = at(n);
        // The usual case, an object of the kind, reads its native object
        // without the script lock (a cell that is no object, a string or a
        // symbol, has no native object); everything else takes the full road.
        if (v && JSValueBits::usable(context()) && JSValueBits::isCell(v))
            if (T* object = JSUtil::native<T>(const_cast<JSObjectRef>(v)))
                return owned(object);
        const JSType type = v ? JSValueGetType(context(), v) : kJSTypeUndefined;
        if (type == kJSTypeNull || type == kJSTypeUndefined) {
            if (nullable)
                return nullptr;
            throw WrongArgument{"the argument is not of the type WebGL takes there"};
        }
        T* object =
            type == kJSTypeObject ? JSUtil::native<T>(JSValueToObject(context(), v, nullptr)) : nullptr;
        if (!object) {
            // A wrapper of the kind whose object is gone counts as null.
            if (nullable && type == kJSTypeObject && classOf<T>() &&
                JSValueIsObjectOfClass(context(), v, classOf<T>()))
                return nullptr;
            throw WrongArgument{!nullable && type == kJSTypeObject && classOf<T>() &&
                                        JSValueIsObjectOfClass(context(), v, classOf<T>())
                                    ? "the object is gone"
                                    : "the argument is not of the type WebGL takes there"};
        }
        return owned(object);
    }
    template <class T> T* owned(T* object) const {
        if constexpr (std::is_base_of_v<WebGLObject, T>) {
            // -1: made natively, usable anywhere in the share group.
            if (owner_ >= 0 && object->foreignTo(owner_))
                throw ForeignObject{};
        }
        return object;
    }

    std::int32_t owner_ = -1;
};

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}
// What a call that answers nothing returns (script sees undefined; making the
// value would take the script lock once more).
JSValueRef nothing() {
    return nullptr;
}
JSValueRef number(JSContextRef ctx, double d) {
    return JSUtil::makeNumber(ctx, d);
}
JSValueRef boolean(JSContextRef ctx, bool b) {
    return JSValueMakeBoolean(ctx, b);
}
JSValueRef string(JSContextRef ctx, const std::string& s) {
    return JSUtil::makeString(ctx, s).value;
}

// A new object (one reference for us) handed to script as its wrapper.
JSValueRef handOver(JSContextRef ctx, ScriptObject* object) {
    if (!object)
        return JSValueMakeNull(ctx);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx, object);
    object->decRef();
    return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
}

void setNamed(JSContextRef ctx, JSObjectRef object, int nameId, const char* fallback, JSValueRef value) {
    ScriptValue target(ctx, object);
    if (JSStringRef name = ScriptNames::get(nameId))
        target.setProperty(name, value);
    else
        target.setProperty(fallback, value);
}

// {name, size, type}, made whether the query found something or not.
JSValueRef activeInfoObject(JSContextRef ctx, const WebGLActiveInfo& info) {
    JSObjectRef o = JSUtil::makeObject(ctx);
    setNamed(ctx, o, ScriptNames::NAME, "name", string(ctx, info.name));
    setNamed(ctx, o, ScriptNames::SIZE, "size", number(ctx, info.size));
    setNamed(ctx, o, ScriptNames::TYPE, "type", number(ctx, info.type));
    return o;
}

// A new TypeError with `message` (an Error when the global has none).
JSValueRef typeError(JSContextRef ctx, const char* message) {
    JSValueRef text = string(ctx, message);
    const ScriptValue made =
        ScriptValue(ctx, JSContextGetGlobalObject(ctx)).getProperty("TypeError").construct(nullptr, 1, &text);
    return made.isObject() ? made.value : JSObjectMakeError(ctx, 1, &text, nullptr);
}

// A script function bound to a native operation: `this` must be a WebGL
// context (else the call answers undefined and does nothing; its native
// object tells, without a class lookup), an argument of the wrong type
// throws a TypeError, as WebGL says, and an object of another context makes
// the call record INVALID_OPERATION, do nothing and answer null; the
// is-queries (ForeignFalse) answer false for it instead.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse>
JSValueRef run(JSContextRef ctx, GL* gl, size_t count, const JSValueRef args[], JSValueRef* exception);
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse>
JSValueRef lost(JSContextRef ctx, JSObjectRef function, GL* gl, bool extensionLost, size_t count,
                const JSValueRef args[], JSValueRef* exception);
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse = false>
JSValueRef call(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t count,
                const JSValueRef args[], JSValueRef* exception) {
    GL* gl = thisObject ? JSUtil::native<GL>(thisObject) : nullptr;
    if (!gl)
        return nothing();
    if (gl->isContextLost())
        return lost<Method, ForeignFalse>(ctx, function, gl, false, count, args, exception);
    return run<Method, ForeignFalse>(ctx, gl, count, args, exception);
}
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse>
JSValueRef run(JSContextRef ctx, GL* gl, size_t count, const JSValueRef args[], JSValueRef* exception) {
    try {
        return Method(ctx, gl, Args(ctx, count, args, gl->objectsId()));
    } catch (const ForeignObject&) {
        if (ForeignFalse)
            return JSValueMakeBoolean(ctx, false);
        gl->error("call", "GL_INVALID_OPERATION", "an object of another WebGL context");
        return JSValueMakeNull(ctx);
    } catch (const WrongArgument& wrong) {
        if (exception)
            *exception = typeError(ctx, (std::string("WebGL: ") + wrong.message).c_str());
        return undefined(ctx);
    }
}
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)> constexpr auto callIs = call<Method, true>;

// The functions of the WebGL 2 class: as `call`, and `this` must be a WebGL 2
// context (a WebGL 1 context's call of one borrowed from that class does
// nothing, as with any object that is no context of the class).
template <JSValueRef (*Method)(JSContextRef, GL2*, const Args&)>
JSValueRef asWebGL2(JSContextRef ctx, GL* gl, const Args& a) {
    return Method(ctx, static_cast<GL2*>(gl), a);
}
template <JSValueRef (*Method)(JSContextRef, GL2*, const Args&), bool ForeignFalse = false>
JSValueRef call2(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t count,
                 const JSValueRef args[], JSValueRef* exception) {
    if (!thisObject || !JSUtil::native<GL2>(thisObject))
        return nothing();
    return call<asWebGL2<Method>, ForeignFalse>(ctx, function, thisObject, count, args, exception);
}
template <JSValueRef (*Method)(JSContextRef, GL2*, const Args&)> constexpr auto callIs2 = call2<Method, true>;
// A WebGL 1 operation that WebGL 2 has as its own function.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef on2(JSContextRef ctx, GL2* gl, const Args& a) {
    return Method(ctx, gl, a);
}

// A call of a lost context (or of an extension object of a context lost
// since, `gl` null when that context is gone) does nothing and answers as
// WebGL says a lost context answers, told by the name script called: the
// queries answer null, the is-queries false, a few their own values; only
// getError, isContextLost, making objects (which are then unusable) and the
// engine's own calls on the canvas's picture still run. Arguments are not
// looked at.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse>
JSValueRef lost(JSContextRef ctx, JSObjectRef function, GL* gl, bool extensionLost, size_t count,
                const JSValueRef args[], JSValueRef* exception) {
    const std::string name =
        function ? JSUtil::toStdString(ctx, ScriptValue(ctx, function).getProperty("name").value) : "";
    const bool runs = name == "getError" || name == "isContextLost" || name == "drawToDrawingBuffer" ||
                      name == "toDataURL" || name == "toTempFilePathSync" || name.rfind("create", 0) == 0;
    if (runs && gl && !extensionLost)
        return run<Method, ForeignFalse>(ctx, gl, count, args, exception);
    if (name == "createVertexArrayOES") {
        // An object of no context: every context refuses it.
        auto* array = new WebGLVertexArrayObject(0, nullptr);
        array->setContextId(INT32_MAX);
        return handOver(ctx, array);
    }
    if (name == "checkFramebufferStatus")
        return number(ctx, GL_FRAMEBUFFER_UNSUPPORTED);
    if (name == "getAttribLocation")
        return number(ctx, -1);
    if (name == "getVertexAttribOffset")
        return number(ctx, 0);
    if (ForeignFalse || name.rfind("is", 0) == 0)
        return boolean(ctx, false);
    if (name.rfind("get", 0) == 0)
        return JSValueMakeNull(ctx);
    return nothing();
}

// A packed call's native function: the packed script function hands over its
// `this` (always an object, the function being sloppy) as the first
// argument, and the location, if any, after it.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef callPacked(JSContextRef ctx, JSObjectRef function, JSObjectRef, size_t count,
                      const JSValueRef args[], JSValueRef* exception) {
    if (count < 1)
        return nothing();
    // An object value is an object reference, as the script API defines.
    JSObjectRef self = const_cast<JSObjectRef>(args[0]);
    return call<Method>(ctx, function, self, count - 1, args + 1, exception);
}

// Answers the generated functions give.
JSValueRef countOrNull(JSContextRef ctx, GLint value) {
    return value < 0 ? JSValueMakeNull(ctx) : number(ctx, value);
}
JSValueRef stringArray(JSContextRef ctx, const std::vector<std::string>& list) {
    return JSUtil::makeStringArray(ctx, list).value;
}
JSValueRef valueToScript(JSContextRef ctx, const WebGLValue& v) {
    if (v.kind() == WebGLValue::Kind::BoolArray) {
        std::vector<JSValueRef> items;
        for (std::uint8_t b : v.bytes())
            items.push_back(boolean(ctx, b != 0));
        return JSUtil::makeArray(ctx, items.size(), items.data()).value;
    }
    NativeValueHolder value(v.toNativeValue());
    JSValueRef out = NativeValue::toJSValue(ctx, value.value);
    return out ? out : JSValueMakeNull(ctx);
}

// Script locations are objects tied to their program's link; null reaches GL
// as -1, which changes nothing. The GL location for a setter of the current
// program; false (the WebGL error recorded) when the location belongs to
// another program or an earlier link.
bool resolve(GL* gl, const Location& location, const char* operation, GLint& out) {
    out = location.raw;
    if (!location.object)
        return true;
    out = -1;
    if (!location.object->belongsTo(gl->currentProgram.get())) {
        gl->makeCurrent();
        gl->error(operation, "GL_INVALID_OPERATION", "the location is not of the current program as linked");
        return false;
    }
    out = location.object->location();
    return true;
}

// Element counts never exceed what GL can be told.
GLsizei elementCount(std::size_t n) {
    return n > 0x7fffffff ? 0x7fffffff : static_cast<GLsizei>(n);
}
// The elements of a list argument of 32-bit numbers (none when it was no
// list of numbers).
GLsizei listCount(const TypedArrayData& list) {
    return list.bytes ? elementCount(static_cast<std::size_t>(list.byteLength / 4)) : 0;
}

// The numbers of a packed call (see kPackedScript), as script stored them;
// one array for every script context: all run on the main thread, and a
// call's numbers are stored right before its native function reads them.
double kPacked[16];

// The packed numbers as the arguments' conversions read them: NaN as 0,
// integers truncated toward zero (clamped to 64 bits, then cut to 32).
std::int64_t packedInteger(double d) {
    if (std::isnan(d))
        return 0;
    if (d >= 9223372036854775807.0)
        return INT64_MAX;
    if (d <= -9223372036854775808.0)
        return INT64_MIN;
    return static_cast<std::int64_t>(d);
}
std::int32_t packedInt(double d) {
    return static_cast<std::int32_t>(packedInteger(d));
}
float packedFloat(double d) {
    return std::isnan(d) ? 0.0f : static_cast<float>(d);
}

constexpr JSPropertyAttributes kFn = kJSPropertyAttributeNone;

#include "engine/graphics/batch/WebGL2Calls.inc"
#include "engine/graphics/batch/WebGLCalls.inc"

// --- irregular calls ------------------------------------------------------------------------

JSValueRef toTempFilePathSync(JSContextRef ctx, GL* gl, const Args& a) {
    // The shim passes the file type as "jpg" or "png"; a boolean or number
    // means JPEG when true.
    JSValueRef type = a.at(6);
    const bool jpeg = type && JSValueIsString(ctx, type) ? a.s(6) == "jpg" : a.b(6);
    return string(
        ctx, gl->toTempFilePathSync(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), jpeg ? 1 : 0, a.f(7)));
}
// WebGL's two forms: null and undefined are no data (INVALID_VALUE), an
// ArrayBuffer or a view is the data, and anything else is a size as script
// converts it to a number (not a number gives 0).
JSValueRef bufferData(JSContextRef ctx, GL* gl, const Args& a) {
    JSValueRef data = a.at(1);
    if (!data || JSValueIsNull(ctx, data) || JSValueIsUndefined(ctx, data)) {
        gl->makeCurrent();
        gl->error("bufferData", "GL_INVALID_VALUE", "no data");
        return undefined(ctx);
    }
    const WebGLArrayView view = a.view(1);
    if (!view.isNull()) {
        gl->bufferData(a.e(0), view.data, view.byteLength, a.e(2));
        return undefined(ctx);
    }
    const double size = JSUtil::toNumber(ctx, data);
    gl->bufferData(a.e(0), std::isfinite(size) ? std::trunc(size) : 0.0, a.e(2));
    return undefined(ctx);
}
JSValueRef bufferSubData(JSContextRef ctx, GL* gl, const Args& a) {
    const WebGLArrayView view = a.view(2);
    if (view.isNull())
        throw WrongArgument{"the data is no ArrayBuffer or view"};
    gl->bufferSubData(a.e(0), a.ptr(1), view.data, view.byteLength);
    return undefined(ctx);
}
JSValueRef texImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    if (a.count() == 9)
        gl->texImage2DFromArray(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.view(8));
    else if (a.count() == 6)
        gl->texImage2DFromImage(a.e(0), a.i(1), a.i(2), a.e(3), a.e(4), a.image(5));
    return undefined(ctx);
}
JSValueRef texSubImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    if (a.count() == 9)
        gl->texSubImage2DFromArray(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.view(8));
    else if (a.count() == 7)
        gl->texSubImage2DFromImage(a.e(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), a.image(6));
    return undefined(ctx);
}
// A page may upload only formats of the compression extensions it enabled
// (the engine's own renderer uploads what its packages hold).
bool compressedFormatEnabled(GL* gl, GLenum format, const char* operation) {
    const auto& formats = gl->enabledCompressedFormats();
    if (std::find(formats.begin(), formats.end(), format) != formats.end())
        return true;
    gl->error(operation, "GL_INVALID_ENUM", "compressed format not enabled by an extension");
    return false;
}
// The data is a view WebGL takes no null for.
WebGLArrayView compressedData(const Args& a, size_t n) {
    const WebGLArrayView view = a.view(n);
    if (view.isNull())
        throw WrongArgument{"the data is no ArrayBufferView"};
    return view;
}
JSValueRef compressedTexImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    const WebGLArrayView view = compressedData(a, 6);
    if (!compressedFormatEnabled(gl, a.e(2), "compressedTexImage2D"))
        return undefined(ctx);
    gl->compressedTexImage2D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), view.data, view.byteLength);
    return undefined(ctx);
}
JSValueRef compressedTexSubImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    const WebGLArrayView view = compressedData(a, 7);
    if (!compressedFormatEnabled(gl, a.e(6), "compressedTexSubImage2D"))
        return undefined(ctx);
    gl->compressedTexSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), view.data,
                                view.byteLength);
    return undefined(ctx);
}
JSValueRef framebufferRenderbuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->framebufferRenderbuffer(a.e(0), a.e(1), a.e(2), a.optional<WebGLRenderbuffer>(3));
    return undefined(ctx);
}
JSValueRef framebufferTexture2D(JSContextRef ctx, GL* gl, const Args& a) {
    gl->framebufferTexture2D(a.e(0), a.e(1), a.e(2), a.optional<WebGLTexture>(3), a.i(4));
    return undefined(ctx);
}
// WebGL answers null where there is no such attribute or uniform.
JSValueRef getActiveAttrib(JSContextRef ctx, GL* gl, const Args& a) {
    auto info = gl->getActiveAttrib(a.required<WebGLProgram>(0), a.u(1));
    return info ? activeInfoObject(ctx, *info) : JSValueMakeNull(ctx);
}
JSValueRef getActiveUniform(JSContextRef ctx, GL* gl, const Args& a) {
    auto info = gl->getActiveUniform(a.required<WebGLProgram>(0), a.u(1));
    return info ? activeInfoObject(ctx, *info) : JSValueMakeNull(ctx);
}
// A new location object on every call, as WebGL says.
JSValueRef getUniformLocation(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    const GLint location = gl->getUniformLocationByName(program, a.s(1));
    return location >= 0 ? handOver(ctx, new WebGLUniformLocation(program, location)) : JSValueMakeNull(ctx);
}
// The status names answer booleans in WebGL, the counts and types numbers.
JSValueRef parameterValue(JSContextRef ctx, GLenum pname, GLint value) {
    if (value < 0)
        return JSValueMakeNull(ctx); // a name WebGL does not answer
    switch (pname) {
    case GL_DELETE_STATUS:
    case GL_LINK_STATUS:
    case GL_VALIDATE_STATUS:
    case GL_COMPILE_STATUS:
        return boolean(ctx, value > 0);
    default:
        return number(ctx, value);
    }
}
JSValueRef getProgramParameter(JSContextRef ctx, GL* gl, const Args& a) {
    return parameterValue(ctx, a.e(1), gl->getProgramParameter(a.required<WebGLProgram>(0), a.e(1)));
}
JSValueRef getShaderParameter(JSContextRef ctx, GL* gl, const Args& a) {
    return parameterValue(ctx, a.e(1), gl->getShaderParameter(a.required<WebGLShader>(0), a.e(1)));
}
JSValueRef getShaderSource(JSContextRef ctx, GL*, const Args& a) {
    WebGLShader* shader = a.required<WebGLShader>(0);
    return shader ? string(ctx, shader->source()) : JSValueMakeNull(ctx);
}
JSValueRef getShaderPrecisionFormat(JSContextRef ctx, GL* gl, const Args& a) {
    const WebGLShaderPrecisionFormat format = gl->getShaderPrecisionFormat(a.e(0), a.e(1));
    JSObjectRef o = JSUtil::makeObject(ctx);
    setNamed(ctx, o, ScriptNames::RANGE_MIN, "rangeMin", number(ctx, format.rangeMin));
    setNamed(ctx, o, ScriptNames::RANGE_MAX, "rangeMax", number(ctx, format.rangeMax));
    setNamed(ctx, o, ScriptNames::PRECISION, "precision", number(ctx, format.precision));
    return o;
}
JSValueRef getUniform(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    WebGLUniformLocation* location = a.required<WebGLUniformLocation>(1);
    if (!location->belongsTo(program)) {
        gl->makeCurrent();
        gl->error("getUniform", "GL_INVALID_OPERATION", "the location is not of this program as linked");
        return JSValueMakeNull(ctx);
    }
    return valueToScript(ctx, gl->getUniform(program, location->location()));
}
JSValueRef getAttachedShaders(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    if (!program)
        return JSValueMakeNull(ctx);
    std::vector<JSValueRef> items;
    for (WebGLShader* shader : gl->getAttachedShaders(program)) {
        shader->addRef(); // handOver takes one reference
        items.push_back(handOver(ctx, shader));
    }
    return JSUtil::makeArray(ctx, items.size(), items.data()).value;
}

const JSStaticFunction kIrregularFunctions[] = {
    {"toTempFilePathSync", call<toTempFilePathSync>, kFn},
    {"bufferData", call<bufferData>, kFn},
    {"bufferSubData", call<bufferSubData>, kFn},
    {"texImage2D", call<texImage2D>, kFn},
    {"texSubImage2D", call<texSubImage2D>, kFn},
    {"compressedTexImage2D", call<compressedTexImage2D>, kFn},
    {"compressedTexSubImage2D", call<compressedTexSubImage2D>, kFn},
    {"framebufferRenderbuffer", call<framebufferRenderbuffer>, kFn},
    {"framebufferTexture2D", call<framebufferTexture2D>, kFn},
    {"getActiveAttrib", call<getActiveAttrib>, kFn},
    {"getActiveUniform", call<getActiveUniform>, kFn},
    {"getUniformLocation", call<getUniformLocation>, kFn},
    {"getProgramParameter", call<getProgramParameter>, kFn},
    {"getShaderParameter", call<getShaderParameter>, kFn},
    {"getShaderSource", call<getShaderSource>, kFn},
    {"getShaderPrecisionFormat", call<getShaderPrecisionFormat>, kFn},
    {"getUniform", call<getUniform>, kFn},
    {"getAttachedShaders", call<getAttachedShaders>, kFn},
};

// --- extension functions ----------------------------------------------------------------------
// `this` is the extension object; its context does the work. An object whose
// context is gone does nothing, as a lost context's extensions do.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&), bool ForeignFalse = false>
JSValueRef callExtension(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t count,
                         const JSValueRef args[], JSValueRef* exception) {
    auto* extension = thisObject ? JSUtil::native<WebGLExtensionObject>(thisObject) : nullptr;
    if (!extension)
        return ForeignFalse ? JSValueMakeBoolean(ctx, false) : nothing();
    GL* gl = extension->context();
    if (!gl || extension->lost() || gl->isContextLost())
        return lost<Method, ForeignFalse>(ctx, function, gl, !gl || extension->lost(), count, args,
                                          exception);
    return run<Method, ForeignFalse>(ctx, gl, count, args, exception);
}

JSValueRef drawArraysInstanced(JSContextRef ctx, GL* gl, const Args& a) {
    gl->drawArraysInstanced(a.e(0), a.i(1), a.i(2), a.i(3));
    return undefined(ctx);
}
JSValueRef drawElementsInstanced(JSContextRef ctx, GL* gl, const Args& a) {
    gl->drawElementsInstanced(a.e(0), a.i(1), a.e(2), a.ptr(3), a.i(4));
    return undefined(ctx);
}
JSValueRef vertexAttribDivisor(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttribDivisor(a.u(0), a.u(1));
    return undefined(ctx);
}
JSValueRef createVertexArray(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createVertexArray());
}
JSValueRef deleteVertexArray(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteVertexArray(a.optional<WebGLVertexArrayObject>(0));
    return undefined(ctx);
}
JSValueRef isVertexArray(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isVertexArray(a.optional<WebGLVertexArrayObject>(0)));
}
JSValueRef bindVertexArray(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindVertexArray(a.optional<WebGLVertexArrayObject>(0));
    return undefined(ctx);
}

// Argument n as a sequence of GLenum (an array or an array-like object).
std::vector<GLenum> enumList(JSContextRef ctx, const Args& a, size_t n) {
    a.needList(n);
    const ScriptValue list(ctx, a.at(n));
    const std::int64_t length = JSUtil::toInteger(ctx, list.getProperty("length").value);
    if (length < 0 || length > 0xFFFF)
        throw WrongArgument{"the list is too long"};
    std::vector<GLenum> values;
    for (std::int64_t i = 0; i < length; ++i)
        values.push_back(
            static_cast<GLenum>(JSUtil::toInteger(ctx, list.getAt(static_cast<unsigned>(i)).value)));
    return values;
}
JSValueRef drawBuffers(JSContextRef ctx, GL* gl, const Args& a) {
    gl->drawBuffers(enumList(ctx, a, 0));
    return undefined(ctx);
}

// WEBGL_lose_context's calls run on a lost context too. The engine's script
// wraps them (canvas-contexts.js) and sends the events: losing answers the
// context when it was lost now (null when refused), restoring takes whether
// the page asked for the context back.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef callLoseContext(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t count,
                           const JSValueRef args[], JSValueRef* exception) {
    auto* extension = thisObject ? JSUtil::native<WebGLExtensionObject>(thisObject) : nullptr;
    GL* gl = extension ? extension->context() : nullptr;
    if (!gl)
        return nothing();
    return run<Method, false>(ctx, gl, count, args, exception);
}
JSValueRef loseContext(JSContextRef ctx, GL* gl, const Args&) {
    if (!gl->loseContext())
        return JSValueMakeNull(ctx);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx, gl);
    return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
}
JSValueRef restoreContext(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->restoreContext(a.b(0)));
}

// The text GL compiled; "" before the first compile.
JSValueRef getTranslatedShaderSource(JSContextRef ctx, GL*, const Args& a) {
    return string(ctx, a.required<WebGLShader>(0)->compiledSource);
}

const JSStaticFunction kDebugShadersFunctions[] = {
    {"getTranslatedShaderSource", callExtension<getTranslatedShaderSource>, kFn},
    {nullptr, nullptr, 0},
};
// ASTC's profiles: LDR wherever the extension is offered, HDR where the GL
// decodes it too.
JSValueRef getSupportedProfiles(JSContextRef ctx, GL* gl, const Args&) {
    gl->makeCurrent();
    const auto* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    std::vector<std::string> profiles = {"ldr"};
    if (list && std::strstr(list, "GL_KHR_texture_compression_astc_hdr"))
        profiles.emplace_back("hdr");
    return stringArray(ctx, profiles);
}

const JSStaticFunction kASTCFunctions[] = {
    {"getSupportedProfiles", callExtension<getSupportedProfiles>, kFn},
    {nullptr, nullptr, 0},
};
const JSStaticFunction kLoseContextFunctions[] = {
    {"loseContext", callLoseContext<loseContext>, kFn},
    {"restoreContext", callLoseContext<restoreContext>, kFn},
    {nullptr, nullptr, 0},
};
const JSStaticFunction kInstancedArraysFunctions[] = {
    {"drawArraysInstancedANGLE", callExtension<drawArraysInstanced>, kFn},
    {"drawElementsInstancedANGLE", callExtension<drawElementsInstanced>, kFn},
    {"vertexAttribDivisorANGLE", callExtension<vertexAttribDivisor>, kFn},
    {nullptr, nullptr, 0},
};
const JSStaticFunction kVertexArrayFunctions[] = {
    {"createVertexArrayOES", callExtension<createVertexArray>, kFn},
    {"deleteVertexArrayOES", callExtension<deleteVertexArray>, kFn},
    {"isVertexArrayOES", callExtension<isVertexArray, true>, kFn},
    {"bindVertexArrayOES", callExtension<bindVertexArray>, kFn},
    {nullptr, nullptr, 0},
};

const JSStaticFunction kDrawBuffersFunctions[] = {
    {"drawBuffersWEBGL", callExtension<drawBuffers>, kFn},
    {nullptr, nullptr, 0},
};

// WEBGL_multi_draw. Each list (an Int32Array or a sequence) gives
// `drawcount` values from the element its offset argument names: a list
// that holds fewer is INVALID_OPERATION, a negative count INVALID_VALUE
// (checked first), and nothing is drawn then.
struct MultiDrawLists {
    GL* gl;
    const char* op;
    GLsizei drawcount = 0;
    bool ok = true;
    // False (INVALID_VALUE) for a negative count.
    bool count(const Args& a, size_t n) {
        drawcount = a.i(n);
        if (drawcount >= 0)
            return true;
        gl->error(op, "GL_INVALID_VALUE", "negative drawcount");
        return ok = false;
    }
    std::vector<GLint> list(JSContextRef ctx, const Args& a, size_t n) {
        std::vector<GLint> values;
        if (!ok)
            return values;
        a.needList(n);
        const ScriptValue list(ctx, a.at(n));
        const double length = JSUtil::toNumber(ctx, list.getProperty("length").value);
        const double offset = JSUtil::toNumber(ctx, a.at(n + 1));
        if (!(offset >= 0) || !(offset < length) || drawcount > length - offset) {
            gl->error(op, "GL_INVALID_OPERATION", "the list holds fewer values than the draws take");
            ok = false;
            return values;
        }
        values.reserve(static_cast<std::size_t>(drawcount));
        for (GLsizei i = 0; i < drawcount; ++i)
            values.push_back(static_cast<GLint>(JSUtil::toInteger(
                ctx, list.getAt(static_cast<unsigned>(offset) + static_cast<unsigned>(i)).value)));
        return values;
    }
};
JSValueRef multiDrawArrays(JSContextRef ctx, GL* gl, const Args& a) {
    MultiDrawLists lists{gl, "multiDrawArraysWEBGL"};
    if (!lists.count(a, 5))
        return undefined(ctx);
    const auto firsts = lists.list(ctx, a, 1), counts = lists.list(ctx, a, 3);
    if (lists.ok)
        gl->multiDrawArrays(a.e(0), firsts.data(), counts.data(), nullptr, lists.drawcount);
    return undefined(ctx);
}
JSValueRef multiDrawElements(JSContextRef ctx, GL* gl, const Args& a) {
    MultiDrawLists lists{gl, "multiDrawElementsWEBGL"};
    if (!lists.count(a, 6))
        return undefined(ctx);
    const auto counts = lists.list(ctx, a, 1), offsets = lists.list(ctx, a, 4);
    if (lists.ok)
        gl->multiDrawElements(a.e(0), counts.data(), a.e(3), offsets.data(), nullptr, lists.drawcount);
    return undefined(ctx);
}
JSValueRef multiDrawArraysInstanced(JSContextRef ctx, GL* gl, const Args& a) {
    MultiDrawLists lists{gl, "multiDrawArraysInstancedWEBGL"};
    if (!lists.count(a, 7))
        return undefined(ctx);
    const auto firsts = lists.list(ctx, a, 1), counts = lists.list(ctx, a, 3),
               instances = lists.list(ctx, a, 5);
    if (lists.ok)
        gl->multiDrawArrays(a.e(0), firsts.data(), counts.data(), instances.data(), lists.drawcount);
    return undefined(ctx);
}
JSValueRef multiDrawElementsInstanced(JSContextRef ctx, GL* gl, const Args& a) {
    MultiDrawLists lists{gl, "multiDrawElementsInstancedWEBGL"};
    if (!lists.count(a, 8))
        return undefined(ctx);
    const auto counts = lists.list(ctx, a, 1), offsets = lists.list(ctx, a, 4),
               instances = lists.list(ctx, a, 6);
    if (lists.ok)
        gl->multiDrawElements(a.e(0), counts.data(), a.e(3), offsets.data(), instances.data(),
                              lists.drawcount);
    return undefined(ctx);
}
const JSStaticFunction kMultiDrawFunctions[] = {
    {"multiDrawArraysWEBGL", callExtension<multiDrawArrays>, kFn},
    {"multiDrawElementsWEBGL", callExtension<multiDrawElements>, kFn},
    {"multiDrawArraysInstancedWEBGL", callExtension<multiDrawArraysInstanced>, kFn},
    {"multiDrawElementsInstancedWEBGL", callExtension<multiDrawElementsInstanced>, kFn},
    {nullptr, nullptr, 0},
};

// WebGL 2's forms of the calls that take a list (uniform vectors and
// matrices): two more arguments, the element the list starts at and how many
// elements it has (0: to its end). The call sees that part of the list; a
// part that runs past the list's end is INVALID_VALUE.
template <auto Method, size_t List> JSValueRef withSourceRange(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() <= List + 1)
        return Method(ctx, gl, a);
    a.needList(List);
    const ScriptValue list(ctx, a.at(List));
    const double length = JSUtil::toNumber(ctx, list.getProperty("length").value);
    const GLintptr offset = a.ptr(List + 1);
    const GLintptr count = a.count() > List + 2 ? a.ptr(List + 2) : 0;
    if (!(length >= 0) || offset < 0 || count < 0 || static_cast<double>(offset) > length ||
        static_cast<double>(count) > length - static_cast<double>(offset)) {
        gl->makeCurrent();
        gl->error("uniform", "GL_INVALID_VALUE", "the source range runs past the list's end");
        return nothing();
    }
    const double end = count ? static_cast<double>(offset + count) : length;
    // A typed array's part shares its bytes; a sequence's is a copy.
    const bool typed = list.typedArrayType() != kJSTypedArrayTypeNone;
    const JSValueRef bounds[] = {number(ctx, static_cast<double>(offset)), number(ctx, end)};
    JSValueRef exception = nullptr;
    const ScriptValue part = list.callMethod(&exception, typed ? "subarray" : "slice", 2, bounds);
    if (exception || !part.isObject())
        throw WrongArgument{"the list cannot be cut"};
    std::vector<JSValueRef> values;
    for (size_t i = 0; i < List; ++i)
        values.push_back(a.at(i));
    values.push_back(part.value);
    return Method(ctx, gl, Args(ctx, values.size(), values.data(), gl->objectsId()));
}

// The bytes of a view from its element `offset`, `length` elements (0: to
// its end); false when that runs past the view's end.
bool viewPart(WebGLArrayView& view, GLintptr offset, GLintptr length) {
    const std::size_t element = std::max<std::size_t>(NativeValue::elementSize(view.kind), 1);
    const std::size_t elements = view.byteLength / element;
    if (offset < 0 || length < 0 || static_cast<std::size_t>(offset) > elements ||
        static_cast<std::size_t>(length) > elements - static_cast<std::size_t>(offset))
        return false;
    const std::size_t count = length ? static_cast<std::size_t>(length) : elements - offset;
    view.data = static_cast<std::uint8_t*>(view.data) + offset * element;
    view.byteLength = count * element;
    return true;
}
// The view of argument n cut to the part its two later arguments name
// (WebGL 2's source offset and length); false (INVALID_VALUE) when that runs
// past its end.
bool sourcePart(GL2* gl, const Args& a, size_t n, const char* op, WebGLArrayView& view) {
    view = a.view(n);
    if (view.isNull() || view.kind == NV_ARRAYBUFFER)
        throw WrongArgument{"the data is no ArrayBufferView"};
    if (viewPart(view, a.ptr(3), a.count() > 4 ? a.ptr(4) : 0))
        return true;
    gl->makeCurrent();
    gl->error(op, "GL_INVALID_VALUE", "the source range runs past the view's end");
    return false;
}
// bufferData(target, view, usage, srcOffset, length) and
// bufferSubData(target, dstByteOffset, view, srcOffset, length): WebGL 2's
// forms with a part of the view; the shorter ones are WebGL 1's.
JSValueRef bufferData2(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() <= 3)
        return bufferData(ctx, gl, a);
    WebGLArrayView view;
    if (sourcePart(gl, a, 1, "bufferData", view))
        gl->bufferData(a.e(0), view.data, view.byteLength, a.e(2));
    return undefined(ctx);
}
JSValueRef bufferSubData2(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() <= 3)
        return bufferSubData(ctx, gl, a);
    WebGLArrayView view;
    if (sourcePart(gl, a, 2, "bufferSubData", view))
        gl->bufferSubData(a.e(0), a.ptr(1), view.data, view.byteLength);
    return undefined(ctx);
}

// Into an ArrayBufferView (a plain ArrayBuffer or null throws), from its
// element dstOffset, length elements (0: to its end).
JSValueRef getBufferSubData(JSContextRef ctx, GL2* gl, const Args& a) {
    const WebGLArrayView view = a.view(2);
    if (view.isNull() || view.kind == NV_ARRAYBUFFER)
        throw WrongArgument{"the destination is no ArrayBufferView"};
    const auto unsignedArg = [&](size_t n) {
        const GLintptr v = a.count() > n ? a.ptr(n) : 0;
        return v < 0 ? UINT64_MAX : static_cast<std::uint64_t>(v);
    };
    gl->getBufferSubData(a.e(0), a.ptr(1), view, unsignedArg(3), unsignedArg(4));
    return undefined(ctx);
}

JSValueRef invalidateFramebuffer(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->invalidateFramebuffer(a.e(0), enumList(ctx, a, 1));
    return undefined(ctx);
}
JSValueRef invalidateSubFramebuffer(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->invalidateSubFramebuffer(a.e(0), enumList(ctx, a, 1), a.i(2), a.i(3), a.i(4), a.i(5));
    return undefined(ctx);
}

// WebGL 2's uploads: pixels from a view (or null), from an offset into the
// pixel unpack buffer (a number), or, for 2D, from a picture (the engine's
// script hands images as their native image, canvases to the _canvas calls).
// A string or a boolean is no view or picture: the call takes it as the
// number it converts to (an offset, with no unpack buffer INVALID_OPERATION),
// as browsers choose the form.
bool isNumber(JSContextRef ctx, const Args& a, size_t n) {
    if (!a.at(n))
        return false;
    const JSType type = JSValueGetType(ctx, a.at(n));
    return type == kJSTypeNumber || type == kJSTypeString || type == kJSTypeBoolean;
}
JSValueRef texImage2D2(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() == 6)
        return texImage2D(ctx, gl, a);
    if (a.count() < 9)
        throw WrongArgument{"texImage2D takes 6 or 9 arguments"};
    if (isNumber(ctx, a, 8))
        gl->texImage2DOffset(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.ptr(8));
    else
        gl->texImage2DView(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.view(8));
    return undefined(ctx);
}
JSValueRef texSubImage2D2(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() == 7)
        return texSubImage2D(ctx, gl, a);
    if (a.count() < 9)
        throw WrongArgument{"texSubImage2D takes 7 or 9 arguments"};
    if (isNumber(ctx, a, 8))
        gl->texSubImage2DOffset(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.ptr(8));
    else
        gl->texSubImage2DView(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), a.e(7), a.view(8));
    return undefined(ctx);
}
JSValueRef texImage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() < 10)
        throw WrongArgument{"texImage3D takes 10 arguments"};
    if (isNumber(ctx, a, 9))
        gl->texImage3DOffset(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.e(7), a.e(8),
                             a.ptr(9));
    else
        gl->texImage3DView(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.e(7), a.e(8), a.view(9));
    return undefined(ctx);
}
JSValueRef texSubImage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() < 11)
        throw WrongArgument{"texSubImage3D takes 11 arguments"};
    if (isNumber(ctx, a, 10))
        gl->texSubImage3DOffset(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.e(8),
                                a.e(9), a.ptr(10));
    else
        gl->texSubImage3DView(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.e(8), a.e(9),
                              a.view(10));
    return undefined(ctx);
}
JSValueRef texStorage2D(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->texStorage2D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4));
    return undefined(ctx);
}
JSValueRef texStorage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->texStorage3D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5));
    return undefined(ctx);
}
JSValueRef copyTexSubImage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->copyTexSubImage3D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8));
    return undefined(ctx);
}
// WebGL 2's compressed uploads, their data from argument n: with exactly one
// argument after it and no view there, imageSize and an offset into the
// pixel unpack buffer (null is offset 0 then, as browsers choose the form);
// otherwise a view, cut to its srcOffset and srcLengthOverride (INVALID_VALUE
// past its end). False when the call is to be dropped.
bool compressedSource2(JSContextRef ctx, GL2* gl, const Args& a, size_t n, const char* op,
                       WebGLArrayView& view, GL2::CompressedSource& source) {
    if (a.count() == n + 2 && !JSValueIsObject(ctx, a.at(n))) {
        source = GL2::CompressedSource(a.i(n), a.ptr(n + 1));
        return true;
    }
    view = compressedData(a, n);
    if (!viewPart(view, a.count() > n + 1 ? a.ptr(n + 1) : 0, a.count() > n + 2 ? a.ptr(n + 2) : 0)) {
        gl->makeCurrent();
        gl->error(op, "GL_INVALID_VALUE", "the source range runs past the view's end");
        return false;
    }
    source = GL2::CompressedSource(view);
    return true;
}
JSValueRef compressedTexImage2D2(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLArrayView view;
    GL2::CompressedSource source(0, 0);
    if (!compressedSource2(ctx, gl, a, 6, "compressedTexImage2D", view, source) ||
        !compressedFormatEnabled(gl, a.e(2), "compressedTexImage2D"))
        return undefined(ctx);
    gl->compressedTexImage2D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), source);
    return undefined(ctx);
}
JSValueRef compressedTexSubImage2D2(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLArrayView view;
    GL2::CompressedSource source(0, 0);
    if (!compressedSource2(ctx, gl, a, 7, "compressedTexSubImage2D", view, source) ||
        !compressedFormatEnabled(gl, a.e(6), "compressedTexSubImage2D"))
        return undefined(ctx);
    gl->compressedTexSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), source);
    return undefined(ctx);
}
JSValueRef compressedTexImage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLArrayView view;
    GL2::CompressedSource source(0, 0);
    if (compressedSource2(ctx, gl, a, 7, "compressedTexImage3D", view, source))
        gl->compressedTexImage3D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), a.i(6), source);
    return undefined(ctx);
}
JSValueRef compressedTexSubImage3D(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLArrayView view;
    GL2::CompressedSource source(0, 0);
    if (compressedSource2(ctx, gl, a, 9, "compressedTexSubImage3D", view, source))
        gl->compressedTexSubImage3D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.e(8),
                                    source);
    return undefined(ctx);
}
JSValueRef createSampler(JSContextRef ctx, GL2* gl, const Args&) {
    return handOver(ctx, gl->createSampler());
}
JSValueRef deleteSampler(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->deleteSampler(a.optional<WebGLSampler>(0));
    return undefined(ctx);
}
JSValueRef isSampler(JSContextRef ctx, GL2* gl, const Args& a) {
    return boolean(ctx, gl->isSampler(a.optional<WebGLSampler>(0)));
}
JSValueRef bindSampler(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->bindSampler(a.u(0), a.optional<WebGLSampler>(1));
    return undefined(ctx);
}
JSValueRef samplerParameteri(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->samplerParameteri(a.required<WebGLSampler>(0), a.e(1), a.i(2));
    return undefined(ctx);
}
JSValueRef samplerParameterf(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->samplerParameterf(a.required<WebGLSampler>(0), a.e(1), a.f(2));
    return undefined(ctx);
}
JSValueRef getSamplerParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx, gl->getSamplerParameter(a.required<WebGLSampler>(0), a.e(1)));
}

JSValueRef copyBufferSubData(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->copyBufferSubData(a.e(0), a.e(1), a.ptr(2), a.ptr(3), a.ptr(4));
    return undefined(ctx);
}
JSValueRef blitFramebuffer(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->blitFramebuffer(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.u(8), a.e(9));
    return undefined(ctx);
}
JSValueRef renderbufferStorageMultisample(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->renderbufferStorageMultisample(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4));
    return undefined(ctx);
}
JSValueRef getInternalformatParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx, gl->getInternalformatParameter(a.e(0), a.e(1), a.e(2)));
}
JSValueRef framebufferTextureLayer(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->framebufferTextureLayer(a.e(0), a.e(1), a.optional<WebGLTexture>(2), a.i(3), a.i(4));
    return undefined(ctx);
}
JSValueRef readBuffer(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->readBuffer(a.e(0));
    return undefined(ctx);
}
// clearBuffer[fiu]v(buffer, drawbuffer, values, srcOffset): the values from
// the list's element srcOffset on.
template <class T, JSTypedArrayType Kind>
std::vector<T> clearValues(JSContextRef ctx, const Args& a, GL2* gl, const char* op, bool& ok) {
    a.needList(2);
    const ScriptValue list(ctx, a.at(2));
    const double length = JSUtil::toNumber(ctx, list.getProperty("length").value);
    const GLintptr offset = a.count() > 3 ? a.ptr(3) : 0;
    std::vector<T> values;
    ok = length >= 0 && offset >= 0 && static_cast<double>(offset) <= length;
    if (!ok) {
        gl->makeCurrent();
        gl->error(op, "GL_INVALID_VALUE", "the source offset runs past the list's end");
        return values;
    }
    for (double i = static_cast<double>(offset); i < length && values.size() < 4; ++i) {
        const double v = JSUtil::toNumber(ctx, list.getAt(static_cast<unsigned>(i)).value);
        if constexpr (Kind == kJSTypedArrayTypeFloat32Array)
            values.push_back(static_cast<T>(v));
        else
            values.push_back(static_cast<T>(static_cast<std::int64_t>(std::isfinite(v) ? v : 0)));
    }
    return values;
}
JSValueRef clearBufferfv(JSContextRef ctx, GL2* gl, const Args& a) {
    bool ok = false;
    auto v = clearValues<GLfloat, kJSTypedArrayTypeFloat32Array>(ctx, a, gl, "clearBufferfv", ok);
    if (ok)
        gl->clearBufferfv(a.e(0), a.i(1), v.data(), v.size());
    return undefined(ctx);
}
JSValueRef clearBufferiv(JSContextRef ctx, GL2* gl, const Args& a) {
    bool ok = false;
    auto v = clearValues<GLint, kJSTypedArrayTypeInt32Array>(ctx, a, gl, "clearBufferiv", ok);
    if (ok)
        gl->clearBufferiv(a.e(0), a.i(1), v.data(), v.size());
    return undefined(ctx);
}
JSValueRef clearBufferuiv(JSContextRef ctx, GL2* gl, const Args& a) {
    bool ok = false;
    auto v = clearValues<GLuint, kJSTypedArrayTypeUint32Array>(ctx, a, gl, "clearBufferuiv", ok);
    if (ok)
        gl->clearBufferuiv(a.e(0), a.i(1), v.data(), v.size());
    return undefined(ctx);
}
JSValueRef clearBufferfi(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->clearBufferfi(a.e(0), a.i(1), a.f(2), a.i(3));
    return undefined(ctx);
}
// readPixels(x, y, width, height, format, type, view or offset[, dstOffset]):
// the view from its element dstOffset on; an offset past its end is
// INVALID_VALUE (one that leaves too few bytes, INVALID_OPERATION).
JSValueRef readPixels2(JSContextRef ctx, GL2* gl, const Args& a) {
    if (a.count() < 7)
        throw WrongArgument{"readPixels takes 7 arguments"};
    if (isNumber(ctx, a, 6)) {
        gl->readPixels2(a.i(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), nullptr, a.ptr(6));
        return undefined(ctx);
    }
    WebGLArrayView view = a.view(6);
    // null is WebGL 1's form, which refuses it with INVALID_VALUE; anything
    // else that is no view cannot be read into.
    if (JSValueIsNull(ctx, a.at(6)) || JSValueIsUndefined(ctx, a.at(6))) {
        gl->readPixels(a.i(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), view);
        return undefined(ctx);
    }
    if (view.isNull())
        throw WrongArgument{"the destination is no ArrayBufferView"};
    if (a.count() > 7 && !viewPart(view, a.ptr(7), 0)) {
        gl->makeCurrent();
        gl->error("readPixels", "GL_INVALID_VALUE", "the destination offset runs past the view's end");
        return undefined(ctx);
    }
    gl->readPixels2(a.i(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), &view, 0);
    return undefined(ctx);
}

// __pictureRGBA(image or canvas): its picture as unpremultiplied RGBA bytes
// (rows top first) with its width and height, null when it has none; the
// engine's script converts them for the uploads it makes itself.
JSValueRef pictureRGBA(JSContextRef ctx, GL2* gl, const Args& a) {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
    if (!gl->pictureRGBA(a.image(0), a.canvas(0), rgba, width, height))
        return JSValueMakeNull(ctx);
    JSValueRef array =
        JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeUint8Array, rgba.data(), rgba.size(), false);
    if (!array)
        return JSValueMakeNull(ctx);
    const ScriptValue object(ctx, array);
    object.setProperty("width", number(ctx, width));
    object.setProperty("height", number(ctx, height));
    return array;
}

// __pictureRefused(sub, internalformat, format, type): records the error a
// 3D upload from a picture gets for a combination WebGL 2 takes from no
// picture (the engine's script converts the others).
JSValueRef pictureRefused(JSContextRef ctx, GL2* gl, const Args& a) {
    gl->makeCurrent();
    gl->pictureFormatOf(a.i(0) ? "texSubImage3D" : "texImage3D", a.i(1), a.e(2), a.e(3));
    return undefined(ctx);
}

// WebGL 2's own calls that the command table does not type.
const JSStaticFunction kIrregularFunctions2[] = {
    {"drawBuffers", call2<on2<drawBuffers>>, kFn},
    {"texImage3D", call2<texImage3D>, kFn},
    {"__pictureRGBA", call2<pictureRGBA>, kJSPropertyAttributeDontEnum},
    {"__pictureRefused", call2<pictureRefused>, kJSPropertyAttributeDontEnum},
    {"blitFramebuffer", call2<blitFramebuffer>, kFn},
    {"copyBufferSubData", call2<copyBufferSubData>, kFn},
    {"renderbufferStorageMultisample", call2<renderbufferStorageMultisample>, kFn},
    {"getInternalformatParameter", call2<getInternalformatParameter>, kFn},
    {"framebufferTextureLayer", call2<framebufferTextureLayer>, kFn},
    {"readBuffer", call2<readBuffer>, kFn},
    {"clearBufferfv", call2<clearBufferfv>, kFn},
    {"clearBufferiv", call2<clearBufferiv>, kFn},
    {"clearBufferuiv", call2<clearBufferuiv>, kFn},
    {"clearBufferfi", call2<clearBufferfi>, kFn},
    {"readPixels", call2<readPixels2>, kFn},
    {"texSubImage3D", call2<texSubImage3D>, kFn},
    {"texStorage2D", call2<texStorage2D>, kFn},
    {"texStorage3D", call2<texStorage3D>, kFn},
    {"copyTexSubImage3D", call2<copyTexSubImage3D>, kFn},
    {"compressedTexImage2D", call2<compressedTexImage2D2>, kFn},
    {"compressedTexSubImage2D", call2<compressedTexSubImage2D2>, kFn},
    {"compressedTexImage3D", call2<compressedTexImage3D>, kFn},
    {"compressedTexSubImage3D", call2<compressedTexSubImage3D>, kFn},
    {"createSampler", call2<createSampler>, kFn},
    {"deleteSampler", call2<deleteSampler>, kFn},
    {"isSampler", callIs2<isSampler>, kFn},
    {"bindSampler", call2<bindSampler>, kFn},
    {"samplerParameteri", call2<samplerParameteri>, kFn},
    {"samplerParameterf", call2<samplerParameterf>, kFn},
    {"getSamplerParameter", call2<getSamplerParameter>, kFn},
    {"getBufferSubData", call2<getBufferSubData>, kFn},
    {"invalidateFramebuffer", call2<invalidateFramebuffer>, kFn},
    {"invalidateSubFramebuffer", call2<invalidateSubFramebuffer>, kFn},
    // In place of WebGL 1's (the later entries of the class's table win).
    {"bufferData", call2<bufferData2>, kFn},
    {"texImage2D", call2<texImage2D2>, kFn},
    {"texSubImage2D", call2<texSubImage2D2>, kFn},
    {"bufferSubData", call2<bufferSubData2>, kFn},
    {"uniform1fv", call2<withSourceRange<calls::uniform1fv, 1>>, kFn},
    {"uniform2fv", call2<withSourceRange<calls::uniform2fv, 1>>, kFn},
    {"uniform3fv", call2<withSourceRange<calls::uniform3fv, 1>>, kFn},
    {"uniform4fv", call2<withSourceRange<calls::uniform4fv, 1>>, kFn},
    {"uniform1iv", call2<withSourceRange<calls::uniform1iv, 1>>, kFn},
    {"uniform2iv", call2<withSourceRange<calls::uniform2iv, 1>>, kFn},
    {"uniform3iv", call2<withSourceRange<calls::uniform3iv, 1>>, kFn},
    {"uniform4iv", call2<withSourceRange<calls::uniform4iv, 1>>, kFn},
    {"uniformMatrix2fv", call2<withSourceRange<calls::uniformMatrix2fv, 2>>, kFn},
    {"uniformMatrix3fv", call2<withSourceRange<calls::uniformMatrix3fv, 2>>, kFn},
    {"uniformMatrix4fv", call2<withSourceRange<calls::uniformMatrix4fv, 2>>, kFn},
    {"uniformMatrix2x3fv", call2<withSourceRange<calls2::uniformMatrix2x3fv, 2>>, kFn},
    {"uniformMatrix3x2fv", call2<withSourceRange<calls2::uniformMatrix3x2fv, 2>>, kFn},
    {"uniformMatrix2x4fv", call2<withSourceRange<calls2::uniformMatrix2x4fv, 2>>, kFn},
    {"uniformMatrix4x2fv", call2<withSourceRange<calls2::uniformMatrix4x2fv, 2>>, kFn},
    {"uniformMatrix3x4fv", call2<withSourceRange<calls2::uniformMatrix3x4fv, 2>>, kFn},
    {"uniformMatrix4x3fv", call2<withSourceRange<calls2::uniformMatrix4x3fv, 2>>, kFn},
};

// --- WebGL 2's program interface: uniform buffers, integer attributes,
// transform feedback, queries and fences -------------------------------------------------------

// Argument n as a sequence of strings.
std::vector<std::string> stringList(JSContextRef ctx, const Args& a, size_t n) {
    a.needList(n);
    const ScriptValue list(ctx, a.at(n));
    const std::int64_t length = JSUtil::toInteger(ctx, list.getProperty("length").value);
    if (length < 0 || length > 0xFFFF)
        throw WrongArgument{"the list is too long"};
    std::vector<std::string> values;
    for (std::int64_t i = 0; i < length; ++i)
        values.push_back(JSUtil::toStdString(ctx, list.getAt(static_cast<unsigned>(i)).value));
    return values;
}
JSValueRef bindBufferBase(JSContextRef, GL2* gl, const Args& a) {
    gl->bindBufferBase(a.e(0), a.u(1), a.optional<WebGLBuffer>(2));
    return nothing();
}
JSValueRef bindBufferRange(JSContextRef, GL2* gl, const Args& a) {
    gl->bindBufferRange(a.e(0), a.u(1), a.optional<WebGLBuffer>(2), a.ptr(3), a.ptr(4));
    return nothing();
}
JSValueRef getIndexedParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx, gl->getIndexedParameter(a.e(0), a.u(1)));
}
JSValueRef getUniformBlockIndex(JSContextRef ctx, GL2* gl, const Args& a) {
    return number(ctx, gl->getUniformBlockIndex(a.required<WebGLProgram>(0), a.s(1)));
}
JSValueRef uniformBlockBinding(JSContextRef, GL2* gl, const Args& a) {
    gl->uniformBlockBinding(a.required<WebGLProgram>(0), a.u(1), a.u(2));
    return nothing();
}
JSValueRef getActiveUniformBlockParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx,
                         gl->getActiveUniformBlockParameter(a.required<WebGLProgram>(0), a.u(1), a.e(2)));
}
JSValueRef getActiveUniformBlockName(JSContextRef ctx, GL2* gl, const Args& a) {
    const auto name = gl->getActiveUniformBlockName(a.required<WebGLProgram>(0), a.u(1));
    return name ? string(ctx, *name) : JSValueMakeNull(ctx);
}
JSValueRef getUniformIndices(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    const auto indices = gl->getUniformIndices(program, stringList(ctx, a, 1));
    if (!indices)
        return JSValueMakeNull(ctx);
    std::vector<JSValueRef> items;
    for (GLuint index : *indices)
        items.push_back(number(ctx, index));
    return JSUtil::makeArray(ctx, items.size(), items.data()).value;
}
JSValueRef getActiveUniforms(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    const WebGLValue v = gl->getActiveUniforms(program, enumList(ctx, a, 1), a.e(2));
    // A sequence, as WebGL answers it.
    if (v.kind() == WebGLValue::Kind::BoolArray || v.kind() == WebGLValue::Kind::Null)
        return valueToScript(ctx, v);
    const ScriptValue typed(ctx, valueToScript(ctx, v));
    std::vector<JSValueRef> items;
    const std::int64_t length = JSUtil::toInteger(ctx, typed.getProperty("length").value);
    for (std::int64_t i = 0; i < length; ++i)
        items.push_back(typed.getAt(static_cast<unsigned>(i)).value);
    return JSUtil::makeArray(ctx, items.size(), items.data()).value;
}
JSValueRef vertexAttribIPointer(JSContextRef, GL2* gl, const Args& a) {
    gl->vertexAttribIPointer(a.u(0), a.i(1), a.e(2), a.i(3), a.ptr(4));
    return nothing();
}
JSValueRef vertexAttribI4i(JSContextRef, GL2* gl, const Args& a) {
    gl->vertexAttribI4i(a.u(0), a.i(1), a.i(2), a.i(3), a.i(4));
    return nothing();
}
JSValueRef vertexAttribI4ui(JSContextRef, GL2* gl, const Args& a) {
    gl->vertexAttribI4ui(a.u(0), a.u(1), a.u(2), a.u(3), a.u(4));
    return nothing();
}
// A list of 32-bit integers (typed array or sequence) from its element
// srcOffset (WebGL 2's form), at least four.
std::vector<GLuint> integerList(JSContextRef ctx, const Args& a) {
    std::vector<GLuint> values = enumList(ctx, a, 1);
    const GLintptr offset = a.count() > 2 ? a.ptr(2) : 0;
    if (offset < 0 || static_cast<std::size_t>(offset) > values.size())
        return {};
    values.erase(values.begin(), values.begin() + offset);
    return values;
}
JSValueRef vertexAttribI4iv(JSContextRef ctx, GL2* gl, const Args& a) {
    const std::vector<GLuint> values = integerList(ctx, a);
    std::vector<GLint> ints(values.begin(), values.end());
    gl->vertexAttribI4iv(a.u(0), ints.empty() ? nullptr : ints.data(), ints.size());
    return nothing();
}
JSValueRef vertexAttribI4uiv(JSContextRef ctx, GL2* gl, const Args& a) {
    const std::vector<GLuint> values = integerList(ctx, a);
    gl->vertexAttribI4uiv(a.u(0), values.empty() ? nullptr : values.data(), values.size());
    return nothing();
}
JSValueRef createTransformFeedback(JSContextRef ctx, GL2* gl, const Args&) {
    return handOver(ctx, gl->createTransformFeedback());
}
JSValueRef deleteTransformFeedback(JSContextRef, GL2* gl, const Args& a) {
    gl->deleteTransformFeedback(a.optional<WebGLTransformFeedback>(0));
    return nothing();
}
JSValueRef isTransformFeedback(JSContextRef ctx, GL2* gl, const Args& a) {
    return boolean(ctx, gl->isTransformFeedback(a.optional<WebGLTransformFeedback>(0)));
}
JSValueRef bindTransformFeedback(JSContextRef, GL2* gl, const Args& a) {
    gl->bindTransformFeedback(a.e(0), a.optional<WebGLTransformFeedback>(1));
    return nothing();
}
JSValueRef beginTransformFeedback(JSContextRef, GL2* gl, const Args& a) {
    gl->beginTransformFeedback(a.e(0));
    return nothing();
}
JSValueRef endTransformFeedback(JSContextRef, GL2* gl, const Args&) {
    gl->endTransformFeedback();
    return nothing();
}
JSValueRef pauseTransformFeedback(JSContextRef, GL2* gl, const Args&) {
    gl->pauseTransformFeedback();
    return nothing();
}
JSValueRef resumeTransformFeedback(JSContextRef, GL2* gl, const Args&) {
    gl->resumeTransformFeedback();
    return nothing();
}
JSValueRef transformFeedbackVaryings(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLProgram* program = a.required<WebGLProgram>(0);
    gl->transformFeedbackVaryings(program, stringList(ctx, a, 1), a.e(2));
    return nothing();
}
JSValueRef getTransformFeedbackVarying(JSContextRef ctx, GL2* gl, const Args& a) {
    auto info = gl->getTransformFeedbackVarying(a.required<WebGLProgram>(0), a.u(1));
    return info ? activeInfoObject(ctx, *info) : JSValueMakeNull(ctx);
}
JSValueRef createQuery(JSContextRef ctx, GL2* gl, const Args&) {
    return handOver(ctx, gl->createQuery());
}
JSValueRef deleteQuery(JSContextRef, GL2* gl, const Args& a) {
    gl->deleteQuery(a.optional<WebGLQuery>(0));
    return nothing();
}
JSValueRef isQuery(JSContextRef ctx, GL2* gl, const Args& a) {
    return boolean(ctx, gl->isQuery(a.optional<WebGLQuery>(0)));
}
JSValueRef beginQuery(JSContextRef, GL2* gl, const Args& a) {
    gl->beginQuery(a.e(0), a.required<WebGLQuery>(1));
    return nothing();
}
JSValueRef endQuery(JSContextRef, GL2* gl, const Args& a) {
    gl->endQuery(a.e(0));
    return nothing();
}
JSValueRef getQuery(JSContextRef ctx, GL2* gl, const Args& a) {
    WebGLQuery* query = gl->getQuery(a.e(0), a.e(1));
    if (!query)
        return JSValueMakeNull(ctx);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx, query);
    return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
}
JSValueRef getQueryParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx, gl->getQueryParameter(a.required<WebGLQuery>(0), a.e(1)));
}
JSValueRef fenceSync(JSContextRef ctx, GL2* gl, const Args& a) {
    return handOver(ctx, gl->fenceSync(a.e(0), a.u(1)));
}
JSValueRef isSync(JSContextRef ctx, GL2* gl, const Args& a) {
    return boolean(ctx, gl->isSync(a.optional<WebGLSync>(0)));
}
JSValueRef deleteSync(JSContextRef, GL2* gl, const Args& a) {
    gl->deleteSync(a.optional<WebGLSync>(0));
    return nothing();
}
JSValueRef clientWaitSync(JSContextRef ctx, GL2* gl, const Args& a) {
    const GLintptr timeout = a.ptr(2);
    return number(ctx, gl->clientWaitSync(a.required<WebGLSync>(0), a.u(1),
                                          timeout < 0 ? UINT64_MAX : static_cast<std::uint64_t>(timeout)));
}
JSValueRef waitSync(JSContextRef, GL2* gl, const Args& a) {
    gl->waitSync(a.required<WebGLSync>(0), a.u(1), static_cast<std::int64_t>(a.ptr(2)));
    return nothing();
}
JSValueRef getSyncParameter(JSContextRef ctx, GL2* gl, const Args& a) {
    return valueToScript(ctx, gl->getSyncParameter(a.required<WebGLSync>(0), a.e(1)));
}

template <GLsizei Size> JSValueRef uniformuiv(JSContextRef ctx, GL2* gl, const Args& a) {
    const Location at = a.location(0);
    const std::vector<GLuint> values = enumList(ctx, a, 1);
    GLint location = -1;
    if (!resolve(gl, at, "uniformuiv", location))
        return nothing();
    gl->uniformuiv(location, Size, values.empty() ? nullptr : values.data(), elementCount(values.size()));
    return nothing();
}
JSValueRef getFragDataLocation(JSContextRef ctx, GL2* gl, const Args& a) {
    return number(ctx, gl->getFragDataLocation(a.required<WebGLProgram>(0), a.s(1)));
}

const JSStaticFunction kProgramFunctions2[] = {
    {"uniform1uiv", call2<withSourceRange<uniformuiv<1>, 1>>, kFn},
    {"uniform2uiv", call2<withSourceRange<uniformuiv<2>, 1>>, kFn},
    {"uniform3uiv", call2<withSourceRange<uniformuiv<3>, 1>>, kFn},
    {"uniform4uiv", call2<withSourceRange<uniformuiv<4>, 1>>, kFn},
    {"getFragDataLocation", call2<getFragDataLocation>, kFn},
    {"bindBufferBase", call2<bindBufferBase>, kFn},
    {"bindBufferRange", call2<bindBufferRange>, kFn},
    {"getIndexedParameter", call2<getIndexedParameter>, kFn},
    {"getUniformBlockIndex", call2<getUniformBlockIndex>, kFn},
    {"uniformBlockBinding", call2<uniformBlockBinding>, kFn},
    {"getActiveUniformBlockParameter", call2<getActiveUniformBlockParameter>, kFn},
    {"getActiveUniformBlockName", call2<getActiveUniformBlockName>, kFn},
    {"getUniformIndices", call2<getUniformIndices>, kFn},
    {"getActiveUniforms", call2<getActiveUniforms>, kFn},
    {"vertexAttribIPointer", call2<vertexAttribIPointer>, kFn},
    {"vertexAttribI4i", call2<vertexAttribI4i>, kFn},
    {"vertexAttribI4ui", call2<vertexAttribI4ui>, kFn},
    {"vertexAttribI4iv", call2<vertexAttribI4iv>, kFn},
    {"vertexAttribI4uiv", call2<vertexAttribI4uiv>, kFn},
    {"createTransformFeedback", call2<createTransformFeedback>, kFn},
    {"deleteTransformFeedback", call2<deleteTransformFeedback>, kFn},
    {"isTransformFeedback", callIs2<isTransformFeedback>, kFn},
    {"bindTransformFeedback", call2<bindTransformFeedback>, kFn},
    {"beginTransformFeedback", call2<beginTransformFeedback>, kFn},
    {"endTransformFeedback", call2<endTransformFeedback>, kFn},
    {"pauseTransformFeedback", call2<pauseTransformFeedback>, kFn},
    {"resumeTransformFeedback", call2<resumeTransformFeedback>, kFn},
    {"transformFeedbackVaryings", call2<transformFeedbackVaryings>, kFn},
    {"getTransformFeedbackVarying", call2<getTransformFeedbackVarying>, kFn},
    {"createQuery", call2<createQuery>, kFn},
    {"deleteQuery", call2<deleteQuery>, kFn},
    {"isQuery", callIs2<isQuery>, kFn},
    {"beginQuery", call2<beginQuery>, kFn},
    {"endQuery", call2<endQuery>, kFn},
    {"getQuery", call2<getQuery>, kFn},
    {"getQueryParameter", call2<getQueryParameter>, kFn},
    {"fenceSync", call2<fenceSync>, kFn},
    {"isSync", callIs2<isSync>, kFn},
    {"deleteSync", call2<deleteSync>, kFn},
    {"clientWaitSync", call2<clientWaitSync>, kFn},
    {"waitSync", call2<waitSync>, kFn},
    {"getSyncParameter", call2<getSyncParameter>, kFn},
    {nullptr, nullptr, 0},
};

} // namespace

const JSStaticFunction* WebGLClasses::extensionFunctions(int id) {
    switch (id) {
    case WebGLExtensionObject::kInstancedArrays:
        return kInstancedArraysFunctions;
    case WebGLExtensionObject::kVertexArrayObject:
        return kVertexArrayFunctions;
    case WebGLExtensionObject::kDebugShaders:
        return kDebugShadersFunctions;
    case WebGLExtensionObject::kLoseContext:
        return kLoseContextFunctions;
    case WebGLExtensionObject::kCompressedASTC:
        return kASTCFunctions;
    case WebGLExtensionObject::kDrawBuffers:
        return kDrawBuffersFunctions;
    case WebGLExtensionObject::kMultiDraw:
        return kMultiDrawFunctions;
    default:
        return nullptr;
    }
}

void WebGLClasses::packCalls(JSContextRef ctx, JSObjectRef prototype) {
    JSValueRef exception = nullptr;
    JSObjectRef numbers = JSObjectMakeTypedArrayWithBytesNoCopy(ctx, kJSTypedArrayTypeFloat64Array, kPacked,
                                                                sizeof kPacked, nullptr, nullptr, &exception);
    JSObjectRef natives = JSObjectMake(ctx, nullptr, nullptr);
    if (!numbers || exception || !natives)
        return;
    for (const JSStaticFunction* f = kPackedFunctions; f->name; ++f) {
        JSStringRef name = JSStringCreateWithUTF8CString(f->name);
        JSObjectSetProperty(ctx, natives, name,
                            JSObjectMakeFunctionWithCallback(ctx, name, f->callAsFunction),
                            kJSPropertyAttributeNone, nullptr);
        JSStringRelease(name);
    }
    JSStringRef source = JSStringCreateWithUTF8CString(kPackedScript);
    JSValueRef installer = JSEvaluateScript(ctx, source, nullptr, nullptr, 1, &exception);
    JSStringRelease(source);
    if (!installer || exception || !JSValueIsObject(ctx, installer))
        return;
    const JSValueRef args[] = {prototype, natives, numbers};
    JSObjectCallAsFunction(ctx, JSValueToObject(ctx, installer, nullptr), nullptr, 3, args, &exception);
}

const JSStaticFunction* WebGLClasses::contextFunctions() {
    static const std::vector<JSStaticFunction> all = joinFunctions(kFunctions, kIrregularFunctions);
    return all.data();
}

const JSStaticFunction* WebGLClasses::context2Functions() {
    static const std::vector<JSStaticFunction> all = [] {
        std::vector<JSStaticFunction> list = joinFunctions(kFunctions, kIrregularFunctions);
        list.pop_back(); // the end
        const std::vector<JSStaticFunction> own = joinFunctions(kFunctions2, kIrregularFunctions2);
        list.insert(list.end(), own.begin(), own.end() - 1);
        for (const JSStaticFunction* f = kProgramFunctions2; f->name; ++f)
            list.push_back(*f);
        list.push_back({nullptr, nullptr, 0});
        return list;
    }();
    return all.data();
}

} // namespace nimbo
