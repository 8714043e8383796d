#include "engine/graphics/webgl/WebGLClasses.h"

#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

namespace {

JSValueRef getExtensionName(JSContextRef ctx, WebGLExtensionObject* self, size_t, const JSValueRef[]) {
    const char* name = self->name();
    if (!name) return JSValueMakeNull(ctx);
    return JSUtil::makeString(ctx, name).value;
}

const JSStaticFunction kExtensionFunctions[] = {
    {"getExtensionName", bindMethod<WebGLExtensionObject, getExtensionName>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

// --- WebGLRenderingContext: the functions backed by the context itself ------

using GL = WebGLRenderingContext;

JSValueRef glGetExtension(JSContextRef ctx, GL* self, size_t count, const JSValueRef args[]) {
    WebGLExtensionObject* ext = self->getExtension(JSUtil::toStdString(ctx, JSUtil::arg(0, count, args)));
    if (!ext) return JSValueMakeNull(ctx);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx, ext);
    ext->decRef();
    return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
}

JSValueRef glGetSupportedExtensions(JSContextRef ctx, GL* self, size_t, const JSValueRef[]) {
    return JSUtil::makeStringArray(ctx, self->getSupportedExtensions()).value;
}

JSValueRef glGetContextAttributes(JSContextRef ctx, GL* self, size_t, const JSValueRef[]) {
    return JSUtil::makeNumber(ctx, self->attributes());
}

JSValueRef glToDataURL(JSContextRef ctx, GL* self, size_t, const JSValueRef[]) {
    return JSUtil::makeString(ctx, self->toDataURL()).value;
}

JSValueRef glToTempFilePathSync(JSContextRef ctx, GL* self, size_t count, const JSValueRef args[]) {
    auto i = [&](size_t n) { return JSUtil::toInt(ctx, JSUtil::arg(n, count, args)); };
    const std::string path = self->toTempFilePathSync(i(0), i(1), i(2), i(3), i(4), i(5), i(6),
                                                      static_cast<float>(JSUtil::toNumber(ctx, JSUtil::arg(7, count, args))));
    return JSUtil::makeString(ctx, path).value;
}

JSValueRef glDrawToDrawingBuffer(JSContextRef ctx, GL* self, size_t, const JSValueRef[]) {
    self->drawToDrawingBuffer();
    return JSValueMakeUndefined(ctx);
}

const JSStaticFunction kContextFunctions[] = {
    {"drawToDrawingBuffer", bindMethod<GL, glDrawToDrawingBuffer>, kJSPropertyAttributeNone},
    {"getContextAttributes", bindMethod<GL, glGetContextAttributes>, kJSPropertyAttributeNone},
    {"getExtension", bindMethod<GL, glGetExtension>, kJSPropertyAttributeNone},
    {"getSupportedExtensions", bindMethod<GL, glGetSupportedExtensions>, kJSPropertyAttributeNone},
    {"toDataURL", bindMethod<GL, glToDataURL>, kJSPropertyAttributeNone},
    {"toTempFilePathSync", bindMethod<GL, glToTempFilePathSync>, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

void WebGLClasses::installObjectClasses(JSContextRef ctx, JSObjectRef target) {
    ScriptClassSpec spec;
    spec.name = "WebGLObject";
    JSUtil::installClass(ctx, target, object, spec);
    const struct {
        const char* name;
        JSClassRef* slot;
    } objects[] = {
        {"WebGLBuffer", &buffer},   {"WebGLFramebuffer", &framebuffer}, {"WebGLProgram", &program},
        {"WebGLRenderbuffer", &renderbuffer}, {"WebGLShader", &shader}, {"WebGLTexture", &texture},
    };
    for (const auto& o : objects) {
        ScriptClassSpec s;
        s.name = o.name;
        s.parent = object;
        JSUtil::installClass(ctx, target, *o.slot, s);
    }

    ScriptClassSpec ext;
    ext.name = "WebGLExtension";
    ext.functions = kExtensionFunctions;
    JSUtil::installClass(ctx, target, extension, ext);
    const struct {
        const char* name;
        JSClassRef* slot;
    } extensions[] = {
        {"WebGLCompressedTextureETC1", &etc1},
        {"WebGLCompressedTexturePVRTC", &pvrtc},
        {"OES_texture_float", &textureFloat},
        {"OES_standard_derivatives", &standardDerivatives},
    };
    for (const auto& e : extensions) {
        ScriptClassSpec s;
        s.name = e.name;
        s.parent = extension;
        JSUtil::installClass(ctx, target, *e.slot, s);
    }
}

void WebGLClasses::installContextClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassSpec spec;
    spec.name = "WebGLRenderingContext";
    spec.functions = kContextFunctions;
    JSUtil::installClass(ctx, target, renderingContext, spec);
}

NativeContext* WebGLClasses::currentRuntime() { return NativeContext::current(); }

void installWebGLClasses(JSContextRef ctx, JSObjectRef target) {
    WebGLClasses::installObjectClasses(ctx, target);
    WebGLClasses::installContextClass(ctx, target);
}

void WebGLExtensionObject::createJSObject(JSContextRef ctx) {
    JSClassRef cls = WebGLClasses::extension;
    switch (id_) {
    case kCompressedETC1: cls = WebGLClasses::etc1; break;
    case kCompressedPVRTC: cls = WebGLClasses::pvrtc; break;
    case kTextureFloat: cls = WebGLClasses::textureFloat; break;
    case kStandardDerivatives: cls = WebGLClasses::standardDerivatives; break;
    default: break;
    }
    makeJSObject(ctx, cls, this);
}

const char* WebGLExtensionObject::name() const {
    switch (id_) {
    case kCompressedPVRTC: return "WEBGL_compressed_texture_pvrtc";
    case kCompressedETC1: return "WEBGL_compressed_texture_etc1";
    case kTextureFloat: return "OES_texture_float";
    case kStandardDerivatives: return "OES_standard_derivatives";
    default: return nullptr;
    }
}

} // namespace nimbo
