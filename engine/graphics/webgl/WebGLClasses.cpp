/*
 * Creates the JavaScriptCore classes behind the WebGL objects, extensions and contexts and stores
 * them in the static slots of WebGLClasses. installWebGLClasses runs the object classes first and
 * the context classes second. Within the first step a base class has to be in its slot before a
 * derived definition reads it as parent. When an extension object later needs its script object,
 * createJSObject picks the class by extension id from the map filled here.
 */
#include "engine/graphics/webgl/WebGLClasses.h"

#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

namespace {

// Script can call this function on any receiver, so the class is checked first. The check follows
// parent classes, so an object of a row's class passes as well as one of the base class. A wrong
// receiver gives undefined, an id without a row gives null.
JSValueRef getExtensionName(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t, const JSValueRef[],
                            JSValueRef*) {
    if (!thisObject || !JSValueIsObjectOfClass(ctx, thisObject, WebGLClasses::extension))
        return JSValueMakeUndefined(ctx);
    // The cast is valid only after the class check above, since the private pointer of another
    // class would have another type.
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
    // The base goes first: the loops below copy the slot's value into s.parent, and copying it
    // earlier would give them a null parent.
    JSUtil::installClass(ctx, target, object, definition);
    const struct {
        const char* name;
        // Points at the static member itself, so that installing through the table fills
        // WebGLClasses.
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

    // No parent is set: a uniform location is no WebGLObject to instanceof.
    ScriptClassDefinition location;
    location.name = "WebGLUniformLocation";
    JSUtil::installClass(ctx, target, uniformLocation, location);

    ScriptClassDefinition ext;
    ext.name = "WebGLExtension";
    ext.functions = kExtensionFunctions;
    JSUtil::installClass(ctx, target, extension, ext);
    // One class per extension of the table, its constants on the prototype.
    for (const WebGLExtensionRow* row = webglExtensionRows(); row->name; ++row) {
        ScriptClassDefinition s;
        s.name = row->scriptClass;
        s.parent = extension;
        s.functions = extensionFunctions(row->id);
        // operator[] adds a null slot for a new id; references into a std::map stay valid when
        // later rows are inserted.
        JSClassRef& slot = extensionClasses[row->id];
        JSUtil::installClass(ctx, target, slot, s);
        if (!target)
            continue;
        // The prototype is reached through the constructor just set on the target, which is why a
        // null target skips the constants.
        const ScriptValue constructor = ScriptValue(ctx, target).getProperty(row->scriptClass);
        const ScriptValue prototype =
            constructor.isObject() ? constructor.getProperty("prototype") : ScriptValue();
        if (!prototype.isObject())
            continue;
        // Instances inherit these, so ext.SRGB_EXT reads 0x8C40, that is 35904.
        for (const WebGLExtensionRow::Constant* c = row->constants; c->name; ++c)
            prototype.setProperty(c->name, JSValueMakeNumber(ctx, c->value));
    }

    ScriptClassDefinition vao;
    vao.name = "WebGLVertexArrayObjectOES";
    vao.parent = object;
    JSUtil::installClass(ctx, target, vertexArray, vao);

    ScriptClassDefinition samplerClass;
    samplerClass.name = "WebGLSampler";
    samplerClass.parent = object;
    // With WebGL 2 disabled the target is null, so the constructor is not set for script.
    JSUtil::installClass(ctx, WebGL2RenderingContext::enabled() ? target : nullptr, sampler, samplerClass);
    const struct {
        const char* name;
        JSClassRef* slot;
    } objects2[] = {
        {"WebGLTransformFeedback", &transformFeedback}, {"WebGLQuery", &query}, {"WebGLSync", &sync}};
    for (const auto& o : objects2) {
        ScriptClassDefinition s;
        s.name = o.name;
        s.parent = object;
        JSUtil::installClass(ctx, WebGL2RenderingContext::enabled() ? target : nullptr, *o.slot, s);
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
    // Has to follow installClass, which fills the slot passed here.
    fillPrototype(ctx, renderingContext, contextFunctions(), &packCalls);
    ScriptClassDefinition definition2;
    definition2.name = "WebGL2RenderingContext";
    definition2.functions = kNone;
    // Script sees the class only where getContext('webgl2') answers.
    JSUtil::installClass(ctx, WebGL2RenderingContext::enabled() ? target : nullptr, renderingContext2,
                         definition2);
    fillPrototype(ctx, renderingContext2, context2Functions(), &packCalls);
}

NativeContext* WebGLClasses::currentRuntime() {
    return NativeContext::current();
}

void installWebGLClasses(JSContextRef ctx, JSObjectRef target) {
    WebGLClasses::installObjectClasses(ctx, target);
    WebGLClasses::installContextClass(ctx, target);
}

void WebGLExtensionObject::createJSObject(JSContextRef ctx) {
    // find() rather than operator[], so that an unknown id adds no null entry. Such an id falls
    // back to the base class, which still has getExtensionName but none of the extension's
    // constants.
    auto found = WebGLClasses::extensionClasses.find(id_);
    makeJSObject(ctx,
                 found != WebGLClasses::extensionClasses.end() && found->second ? found->second
                                                                                : WebGLClasses::extension,
                 this);
}

} // namespace nimbo
