// The script classes `BatchObject` and `GLBatch`. Object arguments are taken
// only when they are of the expected class; anything else counts as null.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

namespace {

// Both class references stay null until installBatchClasses hands them to installClass. The two
// createJSObject methods and constructBatch read them, so the classes must be installed before the
// first wrapper is made.
JSClassRef gBatchObjectClass = nullptr;
JSClassRef gBatchClass = nullptr;

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}

// An absent argument or a non-object becomes null here, and GLBatch answers it as it would a null
// object, so the bindings below need no checks of their own.
template <class T> T* objectArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    JSValueRef v = JSUtil::arg(i, count, args);
    if (!v || !JSUtil::isObject(ctx, v))
        return nullptr;
    // The cast only drops const, as JSValueRef and JSObjectRef both point to OpaqueJSValue; the
    // isObject test above is what makes it valid to treat the value as an object.
    return JSUtil::native<T>(const_cast<JSObjectRef>(static_cast<const OpaqueJSValue*>(v)));
}

// Enums and indices pass through this signed 32-bit value too and are cast back by the caller: an
// index of -1 reaches the query as GLuint 4294967295.
std::int32_t intArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toInt(ctx, JSUtil::arg(i, count, args));
}

std::string stringArg(JSContextRef ctx, size_t i, size_t count, const JSValueRef args[]) {
    return JSUtil::toStdString(ctx, JSUtil::arg(i, count, args));
}

// An info left at its defaults still gives an object, with an empty name, size 0 and type 0, so
// script cannot test for failure by comparing with null.
JSValueRef activeInfo(JSContextRef ctx, const BatchActiveInfo& info) {
    ScriptValue o(ctx, JSUtil::makeObject(ctx));
    o.setProperty("name", JSUtil::makeString(ctx, info.name).value);
    o.setProperty("size", JSValueMakeNumber(ctx, info.size));
    o.setProperty("type", JSValueMakeNumber(ctx, info.type));
    return o.value;
}

JSValueRef nativeFlushCmd(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    JSValueRef buffer = JSUtil::arg(0, count, args);
    // Converting an object to a number can run script in JavaScript, so the count is converted
    // before the byte pointer is fetched; in the other order that script could leave the pointer
    // stale.
    const std::int64_t words = JSUtil::toInteger(ctx, JSUtil::arg(1, count, args));
    void* bytes = nullptr;
    std::uint64_t byteLength = 0;
    if (buffer && JSUtil::isObject(ctx, buffer)) {
        const int type = ScriptValue(ctx, buffer).typedArrayType();
        // JavaScriptCore numbers ArrayBuffer and the common view kinds below
        // kJSTypedArrayTypeNone, so both are read. A value that fails the test leaves bytes null
        // and runs no words.
        if (type < kJSTypedArrayTypeNone)
            TypedArrayData::read(ctx, buffer, static_cast<JSTypedArrayType>(type), &bytes, &byteLength);
    }
    // Only whole words count: 10 bytes give 2 words and the last 2 bytes are ignored.
    const std::size_t available = bytes ? static_cast<std::size_t>(byteLength / 4) : 0;
    // Null has remainder 0 and takes the direct call at the end with 0 words available.
    if (reinterpret_cast<std::uintptr_t>(bytes) % alignof(std::uint32_t) != 0) {
        // A view at an odd byte offset: decode an aligned copy of the words
        // that will be read.
        const std::size_t n =
            words < 1 ? 0 : std::min<std::size_t>(available, static_cast<std::uint64_t>(words));
        // With 100 words available, a count of 10 copies 10 and a count of 500 copies 100. A count
        // below 1 was turned into 0 before the unsigned cast, which would have made a negative one
        // huge.
        std::vector<std::uint32_t> copy(n);
        if (n)
            std::memcpy(copy.data(), bytes, n * 4);
        // The count goes on uncut, because the executor limits it to n itself and tests the
        // original value when deciding whether to log a lost context. Decoding ends before the
        // call returns, so the local copy lives long enough.
        self->nativeFlushCmd(copy.data(), n, words);
        return undefined(ctx);
    }
    self->nativeFlushCmd(static_cast<const std::uint32_t*>(bytes), available, words);
    return undefined(ctx);
}

JSValueRef nativeCreateBatchObj(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    std::vector<BatchObject*> list = self->nativeCreateBatchObj(intArg(ctx, 0, count, args));
    // The array helper takes ScriptObject pointers, so each BatchObject pointer is converted one
    // by one. Objects and ids keep the same order, since index k of both must describe the same
    // object.
    std::vector<ScriptObject*> objects(list.begin(), list.end());
    std::vector<std::int32_t> ids;
    ids.reserve(list.size());
    for (BatchObject* o : list)
        ids.push_back(o->getId());
    // The array takes over the list's references once the wrappers hold theirs.
    return JSUtil::makeObjectNumberArray(ctx, objects.size(), objects.data(), ids.data()).value;
}

// This acts at once, ahead of words the script has written but not yet flushed; a caller that
// relies on their effect must flush first.
JSValueRef bindBuffer(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    self->bindBuffer(intArg(ctx, 0, count, args), static_cast<GLenum>(intArg(ctx, 1, count, args)),
                     objectArg<BatchObject>(ctx, 2, count, args));
    return undefined(ctx);
}

// No context is passed: the query runs on the entry left current by the last select command
// executed, so that command must have been flushed before.
JSValueRef getActiveAttrib(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return activeInfo(ctx, self->getActiveAttrib(objectArg<BatchObject>(ctx, 0, count, args),
                                                 static_cast<GLuint>(intArg(ctx, 1, count, args))));
}

JSValueRef getActiveUniform(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return activeInfo(ctx, self->getActiveUniform(objectArg<BatchObject>(ctx, 0, count, args),
                                                  static_cast<GLuint>(intArg(ctx, 1, count, args))));
}

JSValueRef getAttachedShaders(JSContextRef ctx, GLBatch*, size_t, const JSValueRef[]) {
    return undefined(ctx);
}

JSValueRef getAttribLocation(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeNumber(ctx, self->getAttribLocation(objectArg<BatchObject>(ctx, 0, count, args),
                                                          stringArg(ctx, 1, count, args)));
}

JSValueRef getProgramInfoLog(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSUtil::makeString(ctx, self->getProgramInfoLog(objectArg<BatchObject>(ctx, 0, count, args)))
        .value;
}

// The answer is a number even for status queries where WebGL gives a boolean: GL_LINK_STATUS
// arrives as 1 or 0, so a strict comparison with true fails.
JSValueRef getProgramParameter(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeNumber(ctx,
                             self->getProgramParameter(objectArg<BatchObject>(ctx, 0, count, args),
                                                       static_cast<GLenum>(intArg(ctx, 1, count, args))));
}

JSValueRef getShaderInfoLog(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSUtil::makeString(ctx, self->getShaderInfoLog(objectArg<BatchObject>(ctx, 0, count, args))).value;
}

JSValueRef getShaderParameter(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeNumber(ctx, self->getShaderParameter(objectArg<BatchObject>(ctx, 0, count, args),
                                                           static_cast<GLenum>(intArg(ctx, 1, count, args))));
}

JSValueRef getShaderSource(JSContextRef ctx, GLBatch*, size_t, const JSValueRef[]) {
    return JSUtil::makeString(ctx, "").value;
}

JSValueRef getUniform(JSContextRef ctx, GLBatch*, size_t, const JSValueRef[]) {
    return undefined(ctx);
}

// WebGL hands out a location object here; this gives a plain number, which fits into one 32-bit
// word of the batch.
JSValueRef getUniformLocation(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeNumber(ctx, self->getUniformLocation(objectArg<BatchObject>(ctx, 0, count, args),
                                                           stringArg(ctx, 1, count, args)));
}

// The query is a template argument, so each instantiation is a separate function that bindMethod
// can take as its own template argument in the table.
template <bool (GLBatch::*Query)(BatchObject*)>
JSValueRef isQuery(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeBoolean(ctx, (self->*Query)(objectArg<BatchObject>(ctx, 0, count, args)));
}

// The shader's create command must have been flushed already; until then its batch object is still
// kEmpty and counts as null.
JSValueRef shaderSource(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    self->shaderSource(objectArg<BatchObject>(ctx, 0, count, args), stringArg(ctx, 1, count, args));
    return undefined(ctx);
}

// A repeated call for the same context replaces its entry. Words already written with the earlier
// id should be flushed first, or their select command finds no entry and ends the batch.
JSValueRef getContextBatchId(JSContextRef ctx, GLBatch* self, size_t count, const JSValueRef args[]) {
    return JSValueMakeNumber(ctx, self->getContextBatchId(objectArg<RenderingContext>(ctx, 0, count, args)));
}

// With no attributes set, script may overwrite, delete and enumerate these functions.
constexpr JSPropertyAttributes kAttr = kJSPropertyAttributeNone;

// JavaScriptCore reads the table up to the entry with a null name, so that entry must stay last.
const JSStaticFunction kBatchFunctions[] = {
    {"nativeFlushCmd", bindMethod<GLBatch, nativeFlushCmd>, kAttr},
    {"nativeCreateBatchObj", bindMethod<GLBatch, nativeCreateBatchObj>, kAttr},
    {"bindBuffer", bindMethod<GLBatch, bindBuffer>, kAttr},
    {"getActiveAttrib", bindMethod<GLBatch, getActiveAttrib>, kAttr},
    {"getActiveUniform", bindMethod<GLBatch, getActiveUniform>, kAttr},
    {"getAttachedShaders", bindMethod<GLBatch, getAttachedShaders>, kAttr},
    {"getAttribLocation", bindMethod<GLBatch, getAttribLocation>, kAttr},
    {"getProgramInfoLog", bindMethod<GLBatch, getProgramInfoLog>, kAttr},
    {"getProgramParameter", bindMethod<GLBatch, getProgramParameter>, kAttr},
    {"getShaderInfoLog", bindMethod<GLBatch, getShaderInfoLog>, kAttr},
    {"getShaderParameter", bindMethod<GLBatch, getShaderParameter>, kAttr},
    {"getShaderSource", bindMethod<GLBatch, getShaderSource>, kAttr},
    {"getUniform", bindMethod<GLBatch, getUniform>, kAttr},
    {"getUniformLocation", bindMethod<GLBatch, getUniformLocation>, kAttr},
    {"isBuffer", bindMethod<GLBatch, isQuery<&GLBatch::isBuffer>>, kAttr},
    {"isFramebuffer", bindMethod<GLBatch, isQuery<&GLBatch::isFramebuffer>>, kAttr},
    {"isProgram", bindMethod<GLBatch, isQuery<&GLBatch::isProgram>>, kAttr},
    {"isRenderbuffer", bindMethod<GLBatch, isQuery<&GLBatch::isRenderbuffer>>, kAttr},
    {"isShader", bindMethod<GLBatch, isQuery<&GLBatch::isShader>>, kAttr},
    {"isTexture", bindMethod<GLBatch, isQuery<&GLBatch::isTexture>>, kAttr},
    {"shaderSource", bindMethod<GLBatch, shaderSource>, kAttr},
    {"getContextBatchId", bindMethod<GLBatch, getContextBatchId>, kAttr},
    {nullptr, nullptr, 0},
};

// Arguments are ignored.
JSObjectRef constructBatch(JSContextRef ctx, JSObjectRef, size_t, const JSValueRef[], JSValueRef*) {
    // A new batch has no current entry, so its first flush must begin with a select command or it
    // is logged and dropped.
    return JSUtil::wrapNew(ctx, gBatchClass, new GLBatch());
}

} // namespace

void BatchObject::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, gBatchObjectClass, this);
}

void GLBatch::flushScriptWords(JSContextRef ctx) {
    JSObjectRef self = jsObject();
    if (!ctx || !self || flushingScriptWords_)
        return;
    // Set before the property is read, since a getter could already run script that leads back
    // here.
    flushingScriptWords_ = true;
    JSValueRef f = ScriptValue(ctx, self).getProperty("flushPending").value;
    if (f && JSValueIsObject(ctx, f)) {
        JSObjectRef fn = JSValueToObject(ctx, f, nullptr);
        if (fn && JSObjectIsFunction(ctx, fn))
            JSObjectCallAsFunction(ctx, fn, self, 0, nullptr, nullptr);
    }
    // Script exceptions do not unwind through the C API; with no exception pointer passed, a throw
    // is discarded and control still arrives here. Were the flag left set, later calls would do
    // nothing.
    flushingScriptWords_ = false;
}

void GLBatch::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, gBatchClass, this);
}

void installBatchClasses(JSContextRef ctx, JSObjectRef target) {
    // Without functions or a constructor, the class serves script only as a handle to pass back;
    // its instances come from nativeCreateBatchObj.
    ScriptClassDefinition object;
    object.name = "BatchObject";
    JSUtil::installClass(ctx, target, gBatchObjectClass, object);
    ScriptClassDefinition batch;
    batch.name = "GLBatch";
    batch.functions = kBatchFunctions;
    batch.constructor = constructBatch;
    JSUtil::installClass(ctx, target, gBatchClass, batch);
}

void installWebGLAndBatchClasses(JSContextRef ctx, JSObjectRef target) {
    installWebGLClasses(ctx, target);
    installBatchClasses(ctx, target);
}

} // namespace nimbo
