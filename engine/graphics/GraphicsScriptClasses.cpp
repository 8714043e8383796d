/*
 * Puts a class's native functions on its JavaScriptCore prototype as ordinary properties, and
 * hands the installers of the graphics classes to the script engine. Registration only stores the
 * installers under their slots; fillPrototype works on one context at a time and can be called
 * again for the same class.
 */
#include "engine/graphics/GraphicsScriptClasses.h"

#include "engine/graphics/image/ImageBinding.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

void installCanvasClasses(JSContextRef ctx, JSObjectRef target) {
    ImageClass::install(ctx, target);
}

JSObjectRef fillPrototype(JSContextRef ctx, JSClassRef cls, const JSStaticFunction* functions,
                          void (*filled)(JSContextRef, JSObjectRef)) {
    if (!ctx || !cls || !functions || !functions[0].name)
        return nullptr;
    // The C API offers no way from a JSClassRef to its prototype, so a throwaway object of the
    // class is made and asked for it.
    JSObjectRef probe = JSObjectMake(ctx, cls, nullptr);
    const JSValueRef prototype = probe ? JSObjectGetPrototype(ctx, probe) : nullptr;
    JSObjectRef plain = JSObjectMake(ctx, nullptr, nullptr);
    // Never Object.prototype: a class without a prototype of its own.
    if (!prototype || !JSValueIsObject(ctx, prototype) || !plain ||
        JSObjectGetPrototype(ctx, plain) == prototype)
        return nullptr;
    JSObjectRef target = JSValueToObject(ctx, prototype, nullptr);
    // The first name marks a filled prototype. The lookup also sees inherited properties, so
    // functions[0] must not be called something like toString.
    JSStringRef first = JSStringCreateWithUTF8CString(functions[0].name);
    const bool done = JSObjectHasProperty(ctx, target, first);
    JSStringRelease(first);
    if (done)
        return target;
    for (const JSStaticFunction* f = functions; f->name; ++f) {
        JSStringRef name = JSStringCreateWithUTF8CString(f->name);
        JSObjectSetProperty(ctx, target, name, JSObjectMakeFunctionWithCallback(ctx, name, f->callAsFunction),
                            f->attributes, nullptr);
        JSStringRelease(name);
    }
    if (filled)
        filled(ctx, target);
    return target;
}

void registerGraphicsScriptClasses() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Canvas, installCanvasClasses);
    ScriptEngine::registerInstaller(ScriptClassSlot::WebGL, installWebGLClasses);
}

} // namespace nimbo
