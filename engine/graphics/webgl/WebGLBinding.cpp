// The script functions of `WebGLRenderingContext`: each converts its script
// arguments, calls the native operation of the same name and converts the
// answer. Script values are never trusted: `this` and every object argument
// must be of the expected script class (anything else counts as null), and
// array arguments are seen with their real byte length so that the native
// operations can refuse short ones.
#include <JavaScriptCore/JavaScript.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/graphics/CallArgs.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

namespace {

using GL = WebGLRenderingContext;

// Stands in for the bytes of an empty typed array, which JavaScriptCore may
// report as no bytes at all: an empty array is too short, not null.
std::uint8_t g_noBytes[1] = {0};

std::uint32_t viewKindOf(int typedArrayType) {
    switch (typedArrayType) {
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
        return 0;
    }
}

// An argument WebGL's types do not accept (an object of another kind, a
// number, or null where an object is required): the call throws a TypeError
// and does nothing.
struct WrongArgument {
    const char* message;
};

// A WebGL object made by another context: the call records
// INVALID_OPERATION and does nothing (the is-queries answer false).
struct ForeignObject {};

// The arguments of one call, with the WebGL kinds of values on top of the
// shared conversions.
class Args : public CallArgs {
public:
    using CallArgs::CallArgs;
    // The same arguments, read for the context `owner`: its objects pass,
    // another context's throw ForeignObject where they are read.
    Args(const Args& a, std::int32_t owner) : CallArgs(a), owner_(owner) {}

    GLenum e(size_t n) const { return static_cast<GLenum>(i(n)); }
    GLuint u(size_t n) const { return static_cast<GLuint>(i(n)); }
    // Offsets and sizes keep their 64-bit range.
    GLintptr ptr(size_t n) const { return static_cast<GLintptr>(JSUtil::toInteger(context(), at(n))); }

    // Null and undefined give null; an object of the class its native object;
    // anything else throws WrongArgument.
    WebGLBuffer* buffer(size_t n) const { return typed<WebGLBuffer>(n, WebGLClasses::buffer, true); }
    WebGLFramebuffer* framebuffer(size_t n) const {
        return typed<WebGLFramebuffer>(n, WebGLClasses::framebuffer, true);
    }
    WebGLProgram* program(size_t n) const { return typed<WebGLProgram>(n, WebGLClasses::program, true); }
    WebGLRenderbuffer* renderbuffer(size_t n) const {
        return typed<WebGLRenderbuffer>(n, WebGLClasses::renderbuffer, true);
    }
    WebGLShader* shader(size_t n) const { return typed<WebGLShader>(n, WebGLClasses::shader, true); }
    WebGLTexture* texture(size_t n) const { return typed<WebGLTexture>(n, WebGLClasses::texture, true); }
    // The command batch keeps GL locations of its own programs and hands a
    // whole number (GL location + 1) to the direct setters; that number
    // stands for a location without a program.
    WebGLUniformLocation* location(size_t n) const {
        JSValueRef v = at(n);
        if (v && JSValueIsNumber(context(), v)) {
            const double d = JSValueToNumber(context(), v, nullptr);
            if (!(d >= 1 && d <= 0x7fffffff && d == std::floor(d)))
                throw WrongArgument{"the location is no location"};
            raw_.adopt(new WebGLUniformLocation(nullptr, static_cast<GLint>(d) - 1));
            return raw_.get();
        }
        return typed<WebGLUniformLocation>(n, WebGLClasses::uniformLocation, true);
    }
    // Where WebGL takes no null: null and undefined throw as well.
    WebGLProgram* needProgram(size_t n) const { return typed<WebGLProgram>(n, WebGLClasses::program, false); }
    WebGLShader* needShader(size_t n) const { return typed<WebGLShader>(n, WebGLClasses::shader, false); }
    WebGLUniformLocation* needLocation(size_t n) const {
        return typed<WebGLUniformLocation>(n, WebGLClasses::uniformLocation, false);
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
        const std::uint32_t kind = viewKindOf(type);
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
    mutable ObjectRef<WebGLUniformLocation> raw_;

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

    template <class T> T* typed(size_t n, JSClassRef cls, bool nullable) const {
        JSValueRef v = at(n);
        if (nullable && (!v || JSValueIsNull(context(), v) || JSValueIsUndefined(context(), v)))
            return nullptr;
        if (!v || !cls || !JSValueIsObjectOfClass(context(), v, cls))
            throw WrongArgument{"the argument is not of the type WebGL takes there"};
        T* object = JSUtil::native<T>(JSValueToObject(context(), v, nullptr));
        if (!object && !nullable)
            throw WrongArgument{"the object is gone"};
        if constexpr (std::is_base_of_v<WebGLObject, T>) {
            // -1: made natively, usable anywhere in the share group.
            if (object && owner_ >= 0 && object->contextId() >= 0 && object->contextId() != owner_)
                throw ForeignObject{};
        }
        return object;
    }

    std::int32_t owner_ = -1;
};

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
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

// Every function refuses objects of another context (INVALID_OPERATION,
// nothing done, null answered), except the is-queries, which answer false.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef ownObjectsOnly(JSContextRef ctx, GL* gl, const Args& a) {
    try {
        return Method(ctx, gl, Args(a, gl->id()));
    } catch (const ForeignObject&) {
        gl->error("call", "GL_INVALID_OPERATION", "an object of another WebGL context");
        return JSValueMakeNull(ctx);
    }
}
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef foreignIsFalse(JSContextRef ctx, GL* gl, const Args& a) {
    try {
        return Method(ctx, gl, Args(a, gl->id()));
    } catch (const ForeignObject&) {
        return JSValueMakeBoolean(ctx, false);
    }
}

// A new TypeError with `message` (an Error when the global has none).
JSValueRef typeError(JSContextRef ctx, const char* message) {
    JSValueRef text = string(ctx, message);
    const ScriptValue made =
        ScriptValue(ctx, JSContextGetGlobalObject(ctx)).getProperty("TypeError").construct(nullptr, 1, &text);
    return made.isObject() ? made.value : JSObjectMakeError(ctx, 1, &text, nullptr);
}

// An argument of the wrong type throws a TypeError, as WebGL says.
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
JSValueRef typeChecked(JSContextRef ctx, JSObjectRef function, JSObjectRef thisObject, size_t count,
                       const JSValueRef args[], JSValueRef* exception) {
    try {
        return callChecked<GL, Args, &WebGLClasses::renderingContext, Method>(ctx, function, thisObject,
                                                                              count, args, exception);
    } catch (const WrongArgument& wrong) {
        if (exception)
            *exception = typeError(ctx, (std::string("WebGL: ") + wrong.message).c_str());
        return undefined(ctx);
    }
}

template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
constexpr auto call = typeChecked<ownObjectsOnly<Method>>;
template <JSValueRef (*Method)(JSContextRef, GL*, const Args&)>
constexpr auto callIs = typeChecked<foreignIsFalse<Method>>;

// --- context, extensions, export -------------------------------------------------------

JSValueRef drawToDrawingBuffer(JSContextRef ctx, GL* gl, const Args&) {
    gl->drawToDrawingBuffer();
    return undefined(ctx);
}
JSValueRef getContextAttributes(JSContextRef ctx, GL* gl, const Args&) {
    return number(ctx, gl->getContextAttributes());
}
JSValueRef getExtension(JSContextRef ctx, GL* gl, const Args& a) {
    return handOver(ctx, gl->getExtension(a.s(0)));
}
JSValueRef getSupportedExtensions(JSContextRef ctx, GL* gl, const Args&) {
    return JSUtil::makeStringArray(ctx, gl->getSupportedExtensions()).value;
}
JSValueRef isContextLost(JSContextRef ctx, GL* gl, const Args&) {
    return boolean(ctx, gl->isContextLost());
}
JSValueRef toDataURL(JSContextRef ctx, GL* gl, const Args&) {
    return string(ctx, gl->toDataURL());
}
JSValueRef toTempFilePathSync(JSContextRef ctx, GL* gl, const Args& a) {
    // The shim passes the file type as "jpg" or "png"; a boolean or number
    // means JPEG when true.
    JSValueRef type = a.at(6);
    const bool jpeg = type && JSValueIsString(ctx, type) ? a.s(6) == "jpg" : a.b(6);
    return string(
        ctx, gl->toTempFilePathSync(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), jpeg ? 1 : 0, a.f(7)));
}

// --- binding ------------------------------------------------------------------------------

JSValueRef activeTexture(JSContextRef ctx, GL* gl, const Args& a) {
    gl->activeTexture(a.e(0));
    return undefined(ctx);
}
JSValueRef bindBuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindBuffer(a.e(0), a.buffer(1));
    return undefined(ctx);
}
JSValueRef bindFramebuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindFramebuffer(a.e(0), a.framebuffer(1));
    return undefined(ctx);
}
JSValueRef bindRenderbuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindRenderbuffer(a.e(0), a.renderbuffer(1));
    return undefined(ctx);
}
JSValueRef bindTexture(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindTexture(a.e(0), a.texture(1));
    return undefined(ctx);
}
JSValueRef useProgram(JSContextRef ctx, GL* gl, const Args& a) {
    gl->useProgram(a.program(0));
    return undefined(ctx);
}

// --- state --------------------------------------------------------------------------------

JSValueRef blendColor(JSContextRef ctx, GL* gl, const Args& a) {
    gl->blendColor(a.f(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef blendEquation(JSContextRef ctx, GL* gl, const Args& a) {
    gl->blendEquation(a.e(0));
    return undefined(ctx);
}
JSValueRef blendEquationSeparate(JSContextRef ctx, GL* gl, const Args& a) {
    gl->blendEquationSeparate(a.e(0), a.e(1));
    return undefined(ctx);
}
JSValueRef blendFunc(JSContextRef ctx, GL* gl, const Args& a) {
    gl->blendFunc(a.e(0), a.e(1));
    return undefined(ctx);
}
JSValueRef blendFuncSeparate(JSContextRef ctx, GL* gl, const Args& a) {
    gl->blendFuncSeparate(a.e(0), a.e(1), a.e(2), a.e(3));
    return undefined(ctx);
}
JSValueRef clearColor(JSContextRef ctx, GL* gl, const Args& a) {
    gl->clearColor(a.f(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef clearDepth(JSContextRef ctx, GL* gl, const Args& a) {
    gl->clearDepth(a.f(0));
    return undefined(ctx);
}
JSValueRef clearStencil(JSContextRef ctx, GL* gl, const Args& a) {
    gl->clearStencil(a.i(0));
    return undefined(ctx);
}
JSValueRef colorMask(JSContextRef ctx, GL* gl, const Args& a) {
    gl->colorMask(a.b(0), a.b(1), a.b(2), a.b(3));
    return undefined(ctx);
}
JSValueRef cullFace(JSContextRef ctx, GL* gl, const Args& a) {
    gl->cullFace(a.e(0));
    return undefined(ctx);
}
JSValueRef depthFunc(JSContextRef ctx, GL* gl, const Args& a) {
    gl->depthFunc(a.e(0));
    return undefined(ctx);
}
JSValueRef depthMask(JSContextRef ctx, GL* gl, const Args& a) {
    gl->depthMask(a.b(0));
    return undefined(ctx);
}
JSValueRef depthRange(JSContextRef ctx, GL* gl, const Args& a) {
    gl->depthRange(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef disable(JSContextRef ctx, GL* gl, const Args& a) {
    gl->disable(a.e(0));
    return undefined(ctx);
}
JSValueRef enable(JSContextRef ctx, GL* gl, const Args& a) {
    gl->enable(a.e(0));
    return undefined(ctx);
}
JSValueRef disableVertexAttribArray(JSContextRef ctx, GL* gl, const Args& a) {
    gl->disableVertexAttribArray(a.u(0));
    return undefined(ctx);
}
JSValueRef enableVertexAttribArray(JSContextRef ctx, GL* gl, const Args& a) {
    gl->enableVertexAttribArray(a.u(0));
    return undefined(ctx);
}
JSValueRef frontFace(JSContextRef ctx, GL* gl, const Args& a) {
    gl->frontFace(a.e(0));
    return undefined(ctx);
}
JSValueRef generateMipmap(JSContextRef ctx, GL* gl, const Args& a) {
    gl->generateMipmap(a.e(0));
    return undefined(ctx);
}
JSValueRef hint(JSContextRef ctx, GL* gl, const Args& a) {
    gl->hint(a.e(0), a.e(1));
    return undefined(ctx);
}
JSValueRef lineWidth(JSContextRef ctx, GL* gl, const Args& a) {
    gl->lineWidth(a.f(0));
    return undefined(ctx);
}
JSValueRef pixelStorei(JSContextRef ctx, GL* gl, const Args& a) {
    gl->pixelStorei(a.e(0), a.i(1));
    return undefined(ctx);
}
JSValueRef polygonOffset(JSContextRef ctx, GL* gl, const Args& a) {
    gl->polygonOffset(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef sampleCoverage(JSContextRef ctx, GL* gl, const Args& a) {
    gl->sampleCoverage(a.f(0), a.b(1));
    return undefined(ctx);
}
JSValueRef stencilFunc(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilFunc(a.e(0), a.i(1), a.u(2));
    return undefined(ctx);
}
JSValueRef stencilFuncSeparate(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilFuncSeparate(a.e(0), a.e(1), a.i(2), a.u(3));
    return undefined(ctx);
}
JSValueRef stencilMask(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilMask(a.u(0));
    return undefined(ctx);
}
JSValueRef stencilMaskSeparate(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilMaskSeparate(a.e(0), a.u(1));
    return undefined(ctx);
}
JSValueRef stencilOp(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilOp(a.e(0), a.e(1), a.e(2));
    return undefined(ctx);
}
JSValueRef stencilOpSeparate(JSContextRef ctx, GL* gl, const Args& a) {
    gl->stencilOpSeparate(a.e(0), a.e(1), a.e(2), a.e(3));
    return undefined(ctx);
}
JSValueRef texParameterf(JSContextRef ctx, GL* gl, const Args& a) {
    gl->texParameterf(a.e(0), a.e(1), a.f(2));
    return undefined(ctx);
}
JSValueRef texParameteri(JSContextRef ctx, GL* gl, const Args& a) {
    gl->texParameteri(a.e(0), a.e(1), a.i(2));
    return undefined(ctx);
}
JSValueRef vertexAttribPointer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttribPointer(a.u(0), a.i(1), a.e(2), a.b(3), a.i(4), a.ptr(5));
    return undefined(ctx);
}
JSValueRef viewport(JSContextRef ctx, GL* gl, const Args& a) {
    gl->viewport(a.i(0), a.i(1), a.i(2), a.i(3));
    return undefined(ctx);
}
JSValueRef scissor(JSContextRef ctx, GL* gl, const Args& a) {
    gl->scissor(a.i(0), a.i(1), a.i(2), a.i(3));
    return undefined(ctx);
}

// --- uniforms and constant attributes ---------------------------------------------------
// Script locations are objects tied to their program's link; null reaches GL
// as -1, which changes nothing.

// The GL location for a setter of the current program; false (the WebGL
// error recorded) when the location belongs to another program or an
// earlier link.
bool resolve(GL* gl, const WebGLUniformLocation* location, const char* operation, GLint& out) {
    out = -1;
    if (!location)
        return true;
    if (location->program() == nullptr) {
        // The command batch's raw location (see Args::location).
        out = location->location();
        return true;
    }
    if (!location->belongsTo(gl->currentProgram.get())) {
        gl->makeCurrent();
        gl->error(operation, "GL_INVALID_OPERATION", "the location is not of the current program as linked");
        return false;
    }
    out = location->location();
    return true;
}

JSValueRef uniform1f(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform1f", l))
        gl->uniform1f(l, a.f(1));
    return undefined(ctx);
}
JSValueRef uniform2f(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform2f", l))
        gl->uniform2f(l, a.f(1), a.f(2));
    return undefined(ctx);
}
JSValueRef uniform3f(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform3f", l))
        gl->uniform3f(l, a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef uniform4f(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform4f", l))
        gl->uniform4f(l, a.f(1), a.f(2), a.f(3), a.f(4));
    return undefined(ctx);
}
JSValueRef uniform1i(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform1i", l))
        gl->uniform1i(l, a.i(1));
    return undefined(ctx);
}
JSValueRef uniform2i(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform2i", l))
        gl->uniform2i(l, a.i(1), a.i(2));
    return undefined(ctx);
}
JSValueRef uniform3i(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform3i", l))
        gl->uniform3i(l, a.i(1), a.i(2), a.i(3));
    return undefined(ctx);
}
JSValueRef uniform4i(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    GLint l;
    if (resolve(gl, location, "uniform4i", l))
        gl->uniform4i(l, a.i(1), a.i(2), a.i(3), a.i(4));
    return undefined(ctx);
}

// Element counts never exceed what GL can be told.
GLsizei elementCount(std::size_t n) {
    return n > 0x7fffffff ? 0x7fffffff : static_cast<GLsizei>(n);
}

template <void (GL::*Setter)(GLint, const GLfloat*, GLsizei)>
JSValueRef uniformFv(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    a.needList(1);
    Float32ArrayData values(ctx, a.at(1));
    GLint l;
    if (resolve(gl, location, "uniformfv", l))
        (gl->*Setter)(l, values.data(), values.data() ? elementCount(values.size()) : 0);
    return undefined(ctx);
}
template <void (GL::*Setter)(GLint, const GLint*, GLsizei)>
JSValueRef uniformIv(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    a.needList(1);
    Int32ArrayData values(ctx, a.at(1));
    GLint l;
    if (resolve(gl, location, "uniformiv", l))
        (gl->*Setter)(l, values.data(), values.data() ? elementCount(values.size()) : 0);
    return undefined(ctx);
}
template <void (GL::*Setter)(GLint, bool, const GLfloat*, GLsizei)>
JSValueRef uniformMatrix(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLUniformLocation* location = a.location(0);
    a.needList(2);
    Float32ArrayData values(ctx, a.at(2));
    GLint l;
    if (resolve(gl, location, "uniformMatrixfv", l))
        (gl->*Setter)(l, a.b(1), values.data(), values.data() ? elementCount(values.size()) : 0);
    return undefined(ctx);
}

JSValueRef vertexAttrib1f(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttrib1f(a.u(0), a.f(1));
    return undefined(ctx);
}
JSValueRef vertexAttrib2f(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttrib2f(a.u(0), a.f(1), a.f(2));
    return undefined(ctx);
}
JSValueRef vertexAttrib3f(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttrib3f(a.u(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef vertexAttrib4f(JSContextRef ctx, GL* gl, const Args& a) {
    gl->vertexAttrib4f(a.u(0), a.f(1), a.f(2), a.f(3), a.f(4));
    return undefined(ctx);
}
template <void (GL::*Setter)(GLuint, const GLfloat*, GLsizei)>
JSValueRef vertexAttribFv(JSContextRef ctx, GL* gl, const Args& a) {
    a.needList(1);
    Float32ArrayData values(ctx, a.at(1));
    (gl->*Setter)(a.u(0), values.data(), values.data() ? elementCount(values.size()) : 0);
    return undefined(ctx);
}

// --- shaders and programs -------------------------------------------------------------------

JSValueRef attachShader(JSContextRef ctx, GL* gl, const Args& a) {
    gl->attachShader(a.needProgram(0), a.needShader(1));
    return undefined(ctx);
}
JSValueRef detachShader(JSContextRef ctx, GL* gl, const Args& a) {
    gl->detachShader(a.needProgram(0), a.needShader(1));
    return undefined(ctx);
}
JSValueRef bindAttribLocation(JSContextRef ctx, GL* gl, const Args& a) {
    gl->bindAttribLocation(a.needProgram(0), a.u(1), a.s(2));
    return undefined(ctx);
}
JSValueRef compileShader(JSContextRef ctx, GL* gl, const Args& a) {
    gl->compileShader(a.needShader(0));
    return undefined(ctx);
}
JSValueRef linkProgram(JSContextRef ctx, GL* gl, const Args& a) {
    gl->linkProgram(a.needProgram(0));
    return undefined(ctx);
}
JSValueRef shaderSource(JSContextRef ctx, GL* gl, const Args& a) {
    gl->shaderSource(a.needShader(0), a.s(1));
    return undefined(ctx);
}
JSValueRef validateProgram(JSContextRef ctx, GL* gl, const Args& a) {
    gl->validateProgram(a.needProgram(0));
    return undefined(ctx);
}

// --- objects --------------------------------------------------------------------------------

JSValueRef createBuffer(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createBuffer());
}
JSValueRef createFramebuffer(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createFramebuffer());
}
JSValueRef createProgram(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createProgram());
}
JSValueRef createRenderbuffer(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createRenderbuffer());
}
JSValueRef createShader(JSContextRef ctx, GL* gl, const Args& a) {
    return handOver(ctx, gl->createShader(a.e(0)));
}
JSValueRef createTexture(JSContextRef ctx, GL* gl, const Args&) {
    return handOver(ctx, gl->createTexture());
}

JSValueRef deleteBuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteBuffer(a.buffer(0));
    return undefined(ctx);
}
JSValueRef deleteFramebuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteFramebuffer(a.framebuffer(0));
    return undefined(ctx);
}
JSValueRef deleteProgram(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteProgram(a.program(0));
    return undefined(ctx);
}
JSValueRef deleteRenderbuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteRenderbuffer(a.renderbuffer(0));
    return undefined(ctx);
}
JSValueRef deleteShader(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteShader(a.shader(0));
    return undefined(ctx);
}
JSValueRef deleteTexture(JSContextRef ctx, GL* gl, const Args& a) {
    gl->deleteTexture(a.texture(0));
    return undefined(ctx);
}

JSValueRef isBuffer(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isBuffer(a.buffer(0)));
}
JSValueRef isFramebuffer(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isFramebuffer(a.framebuffer(0)));
}
JSValueRef isProgram(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isProgram(a.program(0)));
}
JSValueRef isRenderbuffer(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isRenderbuffer(a.renderbuffer(0)));
}
JSValueRef isShader(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isShader(a.shader(0)));
}
JSValueRef isTexture(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isTexture(a.texture(0)));
}

// --- drawing --------------------------------------------------------------------------------

JSValueRef clear(JSContextRef ctx, GL* gl, const Args& a) {
    gl->clear(a.u(0));
    return undefined(ctx);
}
JSValueRef drawArrays(JSContextRef ctx, GL* gl, const Args& a) {
    gl->drawArrays(a.e(0), a.i(1), a.i(2));
    return undefined(ctx);
}
JSValueRef drawElements(JSContextRef ctx, GL* gl, const Args& a) {
    gl->drawElements(a.e(0), a.i(1), a.e(2), a.ptr(3));
    return undefined(ctx);
}
JSValueRef finish(JSContextRef ctx, GL* gl, const Args&) {
    gl->finish();
    return undefined(ctx);
}
JSValueRef flush(JSContextRef ctx, GL* gl, const Args&) {
    gl->flush();
    return undefined(ctx);
}

// --- buffers --------------------------------------------------------------------------------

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

// --- textures -------------------------------------------------------------------------------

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
JSValueRef texImage2D_canvas(JSContextRef ctx, GL* gl, const Args& a) {
    gl->texImage2D_canvas(a.e(0), a.i(1), a.i(2), a.e(3), a.e(4), a.canvas(5));
    return undefined(ctx);
}
JSValueRef texSubImage2D_canvas(JSContextRef ctx, GL* gl, const Args& a) {
    gl->texSubImage2D_canvas(a.e(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), a.canvas(6));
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

JSValueRef compressedTexImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    if (!compressedFormatEnabled(gl, a.e(2), "compressedTexImage2D"))
        return undefined(ctx);
    const WebGLArrayView view = a.view(6);
    gl->compressedTexImage2D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), view.data, view.byteLength);
    return undefined(ctx);
}
JSValueRef compressedTexSubImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    if (!compressedFormatEnabled(gl, a.e(6), "compressedTexSubImage2D"))
        return undefined(ctx);
    const WebGLArrayView view = a.view(7);
    gl->compressedTexSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.e(6), view.data,
                                view.byteLength);
    return undefined(ctx);
}
JSValueRef copyTexImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    gl->copyTexImage2D(a.e(0), a.i(1), a.e(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7));
    return undefined(ctx);
}
JSValueRef copyTexSubImage2D(JSContextRef ctx, GL* gl, const Args& a) {
    gl->copyTexSubImage2D(a.e(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7));
    return undefined(ctx);
}

// --- framebuffers and renderbuffers -----------------------------------------------------

JSValueRef checkFramebufferStatus(JSContextRef ctx, GL* gl, const Args& a) {
    return number(ctx, gl->checkFramebufferStatus(a.e(0)));
}
JSValueRef framebufferRenderbuffer(JSContextRef ctx, GL* gl, const Args& a) {
    gl->framebufferRenderbuffer(a.e(0), a.e(1), a.e(2), a.renderbuffer(3));
    return undefined(ctx);
}
JSValueRef framebufferTexture2D(JSContextRef ctx, GL* gl, const Args& a) {
    gl->framebufferTexture2D(a.e(0), a.e(1), a.e(2), a.texture(3), a.i(4));
    return undefined(ctx);
}
JSValueRef renderbufferStorage(JSContextRef ctx, GL* gl, const Args& a) {
    gl->renderbufferStorage(a.e(0), a.e(1), a.i(2), a.i(3));
    return undefined(ctx);
}

JSValueRef readPixels(JSContextRef ctx, GL* gl, const Args& a) {
    gl->readPixels(a.i(0), a.i(1), a.i(2), a.i(3), a.e(4), a.e(5), a.view(6));
    return undefined(ctx);
}

// --- queries --------------------------------------------------------------------------------

JSValueRef getError(JSContextRef ctx, GL* gl, const Args&) {
    return number(ctx, gl->getError());
}
JSValueRef isEnabled(JSContextRef ctx, GL* gl, const Args& a) {
    return boolean(ctx, gl->isEnabled(a.e(0)));
}
// WebGL answers null where there is no such attribute or uniform.
JSValueRef getActiveAttrib(JSContextRef ctx, GL* gl, const Args& a) {
    auto info = gl->getActiveAttrib(a.needProgram(0), a.u(1));
    return info ? activeInfoObject(ctx, *info) : JSValueMakeNull(ctx);
}
JSValueRef getActiveUniform(JSContextRef ctx, GL* gl, const Args& a) {
    auto info = gl->getActiveUniform(a.needProgram(0), a.u(1));
    return info ? activeInfoObject(ctx, *info) : JSValueMakeNull(ctx);
}
JSValueRef getAttribLocation(JSContextRef ctx, GL* gl, const Args& a) {
    return number(ctx, gl->getAttribLocation(a.needProgram(0), a.s(1)));
}
// A new location object on every call, as WebGL says.
JSValueRef getUniformLocation(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.needProgram(0);
    const GLint location = gl->getUniformLocationByName(program, a.s(1));
    return location >= 0 ? handOver(ctx, new WebGLUniformLocation(program, location)) : JSValueMakeNull(ctx);
}
JSValueRef getBufferParameter(JSContextRef ctx, GL* gl, const Args& a) {
    const GLint value = gl->getBufferParameter(a.e(0), a.e(1));
    return value < 0 ? JSValueMakeNull(ctx) : number(ctx, value);
}
// -1: a question WebGL does not answer (the error is recorded), null.
JSValueRef getRenderbufferParameter(JSContextRef ctx, GL* gl, const Args& a) {
    const GLint value = gl->getRenderbufferParameter(a.e(0), a.e(1));
    return value < 0 ? JSValueMakeNull(ctx) : number(ctx, value);
}
JSValueRef getTexParameter(JSContextRef ctx, GL* gl, const Args& a) {
    const GLint value = gl->getTexParameter(a.e(0), a.e(1));
    return value < 0 ? JSValueMakeNull(ctx) : number(ctx, value);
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
    return parameterValue(ctx, a.e(1), gl->getProgramParameter(a.needProgram(0), a.e(1)));
}
JSValueRef getShaderParameter(JSContextRef ctx, GL* gl, const Args& a) {
    return parameterValue(ctx, a.e(1), gl->getShaderParameter(a.needShader(0), a.e(1)));
}
JSValueRef getProgramInfoLog(JSContextRef ctx, GL* gl, const Args& a) {
    return string(ctx, gl->getProgramInfoLog(a.needProgram(0)));
}
JSValueRef getShaderInfoLog(JSContextRef ctx, GL* gl, const Args& a) {
    return string(ctx, gl->getShaderInfoLog(a.needShader(0)));
}
JSValueRef getShaderSource(JSContextRef ctx, GL*, const Args& a) {
    WebGLShader* shader = a.needShader(0);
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
JSValueRef getVertexAttribOffset(JSContextRef ctx, GL* gl, const Args& a) {
    return number(ctx, static_cast<double>(gl->getVertexAttribOffset(a.u(0), a.e(1))));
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
JSValueRef getParameter(JSContextRef ctx, GL* gl, const Args& a) {
    return valueToScript(ctx, gl->getParameter(a.e(0)));
}
JSValueRef getFramebufferAttachmentParameter(JSContextRef ctx, GL* gl, const Args& a) {
    return valueToScript(ctx, gl->getFramebufferAttachmentParameter(a.e(0), a.e(1), a.e(2)));
}
JSValueRef getVertexAttrib(JSContextRef ctx, GL* gl, const Args& a) {
    return valueToScript(ctx, gl->getVertexAttrib(a.u(0), a.e(1)));
}
JSValueRef getUniform(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.needProgram(0);
    WebGLUniformLocation* location = a.needLocation(1);
    if (!location->belongsTo(program)) {
        gl->makeCurrent();
        gl->error("getUniform", "GL_INVALID_OPERATION", "the location is not of this program as linked");
        return JSValueMakeNull(ctx);
    }
    return valueToScript(ctx, gl->getUniform(program, location->location()));
}
JSValueRef getAttachedShaders(JSContextRef ctx, GL* gl, const Args& a) {
    WebGLProgram* program = a.needProgram(0);
    if (!program)
        return JSValueMakeNull(ctx);
    std::vector<JSValueRef> items;
    for (WebGLShader* shader : gl->getAttachedShaders(program)) {
        shader->addRef(); // handOver takes one reference
        items.push_back(handOver(ctx, shader));
    }
    return JSUtil::makeArray(ctx, items.size(), items.data()).value;
}

constexpr JSPropertyAttributes kFn = kJSPropertyAttributeNone;

#define NIMBO_GL_FN(name)                                                                                    \
    { #name, call < name>, kFn }
#define NIMBO_GL_FN_AS(name, impl)                                                                           \
    { name, call<impl>, kFn }

const JSStaticFunction kContextFunctions[] = {
    NIMBO_GL_FN(drawToDrawingBuffer),
    NIMBO_GL_FN(activeTexture),
    NIMBO_GL_FN(attachShader),
    NIMBO_GL_FN(bindAttribLocation),
    NIMBO_GL_FN(bindBuffer),
    NIMBO_GL_FN(bindFramebuffer),
    NIMBO_GL_FN(bindRenderbuffer),
    NIMBO_GL_FN(bindTexture),
    NIMBO_GL_FN(blendColor),
    NIMBO_GL_FN(blendEquation),
    NIMBO_GL_FN(blendEquationSeparate),
    NIMBO_GL_FN(blendFunc),
    NIMBO_GL_FN(blendFuncSeparate),
    NIMBO_GL_FN(bufferData),
    NIMBO_GL_FN(bufferSubData),
    NIMBO_GL_FN(checkFramebufferStatus),
    NIMBO_GL_FN(clear),
    NIMBO_GL_FN(clearColor),
    NIMBO_GL_FN(clearDepth),
    NIMBO_GL_FN(clearStencil),
    NIMBO_GL_FN(colorMask),
    NIMBO_GL_FN(compileShader),
    NIMBO_GL_FN(compressedTexImage2D),
    NIMBO_GL_FN(compressedTexSubImage2D),
    NIMBO_GL_FN(copyTexImage2D),
    NIMBO_GL_FN(copyTexSubImage2D),
    NIMBO_GL_FN(createBuffer),
    NIMBO_GL_FN(createFramebuffer),
    NIMBO_GL_FN(createProgram),
    NIMBO_GL_FN(createRenderbuffer),
    NIMBO_GL_FN(createShader),
    NIMBO_GL_FN(createTexture),
    NIMBO_GL_FN(cullFace),
    NIMBO_GL_FN(deleteBuffer),
    NIMBO_GL_FN(deleteFramebuffer),
    NIMBO_GL_FN(deleteProgram),
    NIMBO_GL_FN(deleteRenderbuffer),
    NIMBO_GL_FN(deleteShader),
    NIMBO_GL_FN(deleteTexture),
    NIMBO_GL_FN(depthFunc),
    NIMBO_GL_FN(depthMask),
    NIMBO_GL_FN(depthRange),
    NIMBO_GL_FN(detachShader),
    NIMBO_GL_FN(disable),
    NIMBO_GL_FN(disableVertexAttribArray),
    NIMBO_GL_FN(drawArrays),
    NIMBO_GL_FN(drawElements),
    NIMBO_GL_FN(enable),
    NIMBO_GL_FN(enableVertexAttribArray),
    NIMBO_GL_FN(finish),
    NIMBO_GL_FN(flush),
    NIMBO_GL_FN(framebufferRenderbuffer),
    NIMBO_GL_FN(framebufferTexture2D),
    NIMBO_GL_FN(frontFace),
    NIMBO_GL_FN(generateMipmap),
    NIMBO_GL_FN(getActiveAttrib),
    NIMBO_GL_FN(getActiveUniform),
    NIMBO_GL_FN(getAttachedShaders),
    NIMBO_GL_FN(getAttribLocation),
    NIMBO_GL_FN(getBufferParameter),
    NIMBO_GL_FN(getContextAttributes),
    NIMBO_GL_FN(getError),
    NIMBO_GL_FN(getExtension),
    NIMBO_GL_FN(getFramebufferAttachmentParameter),
    NIMBO_GL_FN(getParameter),
    NIMBO_GL_FN(getProgramInfoLog),
    NIMBO_GL_FN(getProgramParameter),
    NIMBO_GL_FN(getRenderbufferParameter),
    NIMBO_GL_FN(getShaderInfoLog),
    NIMBO_GL_FN(getShaderParameter),
    NIMBO_GL_FN(getShaderPrecisionFormat),
    NIMBO_GL_FN(getShaderSource),
    NIMBO_GL_FN(getSupportedExtensions),
    NIMBO_GL_FN(getTexParameter),
    NIMBO_GL_FN(getUniform),
    NIMBO_GL_FN(getUniformLocation),
    NIMBO_GL_FN(getVertexAttrib),
    NIMBO_GL_FN(getVertexAttribOffset),
    NIMBO_GL_FN(hint),
    {"isBuffer", callIs<isBuffer>, kFn},
    NIMBO_GL_FN(isContextLost),
    NIMBO_GL_FN(isEnabled),
    {"isFramebuffer", callIs<isFramebuffer>, kFn},
    {"isProgram", callIs<isProgram>, kFn},
    {"isRenderbuffer", callIs<isRenderbuffer>, kFn},
    {"isShader", callIs<isShader>, kFn},
    {"isTexture", callIs<isTexture>, kFn},
    NIMBO_GL_FN(lineWidth),
    NIMBO_GL_FN(linkProgram),
    NIMBO_GL_FN(pixelStorei),
    NIMBO_GL_FN(polygonOffset),
    NIMBO_GL_FN(readPixels),
    NIMBO_GL_FN(renderbufferStorage),
    NIMBO_GL_FN(sampleCoverage),
    NIMBO_GL_FN(scissor),
    NIMBO_GL_FN(shaderSource),
    NIMBO_GL_FN(stencilFunc),
    NIMBO_GL_FN(stencilFuncSeparate),
    NIMBO_GL_FN(stencilMask),
    NIMBO_GL_FN(stencilMaskSeparate),
    NIMBO_GL_FN(stencilOp),
    NIMBO_GL_FN(stencilOpSeparate),
    NIMBO_GL_FN(texImage2D),
    NIMBO_GL_FN(texImage2D_canvas),
    NIMBO_GL_FN(texParameterf),
    NIMBO_GL_FN(texParameteri),
    NIMBO_GL_FN(texSubImage2D),
    NIMBO_GL_FN(texSubImage2D_canvas),
    NIMBO_GL_FN(uniform1f),
    NIMBO_GL_FN_AS("uniform1fv", uniformFv<&GL::uniform1fv>),
    NIMBO_GL_FN(uniform1i),
    NIMBO_GL_FN_AS("uniform1iv", uniformIv<&GL::uniform1iv>),
    NIMBO_GL_FN(uniform2f),
    NIMBO_GL_FN_AS("uniform2fv", uniformFv<&GL::uniform2fv>),
    NIMBO_GL_FN(uniform2i),
    NIMBO_GL_FN_AS("uniform2iv", uniformIv<&GL::uniform2iv>),
    NIMBO_GL_FN(uniform3f),
    NIMBO_GL_FN_AS("uniform3fv", uniformFv<&GL::uniform3fv>),
    NIMBO_GL_FN(uniform3i),
    NIMBO_GL_FN_AS("uniform3iv", uniformIv<&GL::uniform3iv>),
    NIMBO_GL_FN(uniform4f),
    NIMBO_GL_FN_AS("uniform4fv", uniformFv<&GL::uniform4fv>),
    NIMBO_GL_FN(uniform4i),
    NIMBO_GL_FN_AS("uniform4iv", uniformIv<&GL::uniform4iv>),
    NIMBO_GL_FN_AS("uniformMatrix2fv", uniformMatrix<&GL::uniformMatrix2fv>),
    NIMBO_GL_FN_AS("uniformMatrix3fv", uniformMatrix<&GL::uniformMatrix3fv>),
    NIMBO_GL_FN_AS("uniformMatrix4fv", uniformMatrix<&GL::uniformMatrix4fv>),
    NIMBO_GL_FN(useProgram),
    NIMBO_GL_FN(validateProgram),
    NIMBO_GL_FN(vertexAttrib1f),
    NIMBO_GL_FN_AS("vertexAttrib1fv", vertexAttribFv<&GL::vertexAttrib1fv>),
    NIMBO_GL_FN(vertexAttrib2f),
    NIMBO_GL_FN_AS("vertexAttrib2fv", vertexAttribFv<&GL::vertexAttrib2fv>),
    NIMBO_GL_FN(vertexAttrib3f),
    NIMBO_GL_FN_AS("vertexAttrib3fv", vertexAttribFv<&GL::vertexAttrib3fv>),
    NIMBO_GL_FN(vertexAttrib4f),
    NIMBO_GL_FN_AS("vertexAttrib4fv", vertexAttribFv<&GL::vertexAttrib4fv>),
    NIMBO_GL_FN(vertexAttribPointer),
    NIMBO_GL_FN(viewport),
    NIMBO_GL_FN(toTempFilePathSync),
    // Beyond the WebGL set: the canvas picture as a data URL.
    NIMBO_GL_FN(toDataURL),
    {nullptr, nullptr, 0},
};

#undef NIMBO_GL_FN
#undef NIMBO_GL_FN_AS

} // namespace

const JSStaticFunction* WebGLClasses::contextFunctions() {
    return kContextFunctions;
}

} // namespace nimbo
