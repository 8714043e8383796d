#include "engine/graphics/webgl/WebGLClasses.h"

#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

namespace {

JSValueRef getExtensionName(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                            JSValueRef*) {
    if (!thisObject || !JSValueIsObjectOfClass(ctx, thisObject, WebGLClasses::extension))
        return JSValueMakeUndefined(ctx);
    auto* self = JSUtil::native<WebGLExtensionObject>(thisObject);
    if (!self)
        return JSValueMakeUndefined(ctx);
    const char* name = self->name();
    if (!name)
        return JSValueMakeNull(ctx);
    return JSUtil::makeString(ctx, name).value;
}

const JSStaticFunction kExtensionFunctions[] = {
    {"getExtensionName", getExtensionName, kJSPropertyAttributeNone},
    {nullptr, nullptr, 0},
};

} // namespace

void WebGLClasses::installObjectClasses(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "WebGLObject";
    JSUtil::installClass(ctx, target, object, definition);
    const struct {
        const char* name;
        JSClassRef* slot;
    } objects[] = {
        {"WebGLBuffer", &buffer},   {"WebGLFramebuffer", &framebuffer},
        {"WebGLProgram", &program}, {"WebGLRenderbuffer", &renderbuffer},
        {"WebGLShader", &shader},   {"WebGLTexture", &texture},
    };
    for (const auto& o : objects) {
        ScriptClassDefinition s;
        s.name = o.name;
        s.parent = object;
        JSUtil::installClass(ctx, target, *o.slot, s);
    }

    ScriptClassDefinition location;
    location.name = "WebGLUniformLocation";
    JSUtil::installClass(ctx, target, uniformLocation, location);

    ScriptClassDefinition ext;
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
        ScriptClassDefinition s;
        s.name = e.name;
        s.parent = extension;
        JSUtil::installClass(ctx, target, *e.slot, s);
    }
}

void WebGLClasses::installContextClass(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "WebGLRenderingContext";
    // The functions go on the prototype (see fillPrototype); the empty table
    // still gives the class a prototype of its own.
    static const JSStaticFunction kNone[] = {{nullptr, nullptr, 0}};
    definition.functions = kNone;
    JSUtil::installClass(ctx, target, renderingContext, definition);
    fillPrototype(ctx, renderingContext, contextFunctions(), &packCalls);
}

NativeContext* WebGLClasses::currentRuntime() {
    return NativeContext::current();
}

void installWebGLClasses(JSContextRef ctx, JSObjectRef target) {
    WebGLClasses::installObjectClasses(ctx, target);
    WebGLClasses::installContextClass(ctx, target);
}

void WebGLExtensionObject::createJSObject(JSContextRef ctx) {
    JSClassRef cls = WebGLClasses::extension;
    switch (id_) {
    case kCompressedETC1:
        cls = WebGLClasses::etc1;
        break;
    case kCompressedPVRTC:
        cls = WebGLClasses::pvrtc;
        break;
    case kTextureFloat:
        cls = WebGLClasses::textureFloat;
        break;
    case kStandardDerivatives:
        cls = WebGLClasses::standardDerivatives;
        break;
    default:
        break;
    }
    makeJSObject(ctx, cls, this);
}

const char* WebGLExtensionObject::name() const {
    switch (id_) {
    case kCompressedPVRTC:
        return "WEBGL_compressed_texture_pvrtc";
    case kCompressedETC1:
        return "WEBGL_compressed_texture_etc1";
    case kTextureFloat:
        return "OES_texture_float";
    case kStandardDerivatives:
        return "OES_standard_derivatives";
    default:
        return nullptr;
    }
}

} // namespace nimbo
