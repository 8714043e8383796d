#pragma once
// The script classes of the WebGL objects and extensions, created once per
// process by the WebGL installer, and the few process-wide hooks the native
// WebGL objects call.
#include <JavaScriptCore/JavaScript.h>

#include <map>

#include "engine/graphics/GraphicsScriptClasses.h"

namespace nimbo {

class CanvasElement;
class NativeContext;
class WebGLTexture;

struct WebGLClasses {
    static inline JSClassRef object = nullptr;
    static inline JSClassRef buffer = nullptr;
    static inline JSClassRef framebuffer = nullptr;
    static inline JSClassRef program = nullptr;
    static inline JSClassRef renderbuffer = nullptr;
    static inline JSClassRef shader = nullptr;
    static inline JSClassRef texture = nullptr;
    static inline JSClassRef uniformLocation = nullptr;
    static inline JSClassRef extension = nullptr;
    static inline JSClassRef vertexArray = nullptr;
    static inline JSClassRef sampler = nullptr;
    static inline JSClassRef transformFeedback = nullptr;
    static inline JSClassRef query = nullptr;
    static inline JSClassRef sync = nullptr;
    // The class of each extension of the table, by extension id.
    static inline std::map<int, JSClassRef> extensionClasses;
    static inline JSClassRef renderingContext = nullptr;
    // WebGL2RenderingContext: a class of its own, as in browsers (a WebGL 2
    // context is no WebGLRenderingContext to instanceof).
    static inline JSClassRef renderingContext2 = nullptr;

    // Creates the object and extension classes (once) and, with a target,
    // sets their constructors on it; none of them can be constructed.
    static void installObjectClasses(JSContextRef ctx, JSObjectRef target);
    // The classes of the WebGL 1 and 2 contexts (not constructible either).
    static void installContextClass(JSContextRef ctx, JSObjectRef target);
    // The script functions of the WebGL context, ending with a null name.
    static const JSStaticFunction* contextFunctions();
    // Those of the WebGL 2 context: the WebGL 1 context's and its own.
    static const JSStaticFunction* context2Functions();
    // The script functions of an extension's objects, ending with a null
    // name (none for most).
    static const JSStaticFunction* extensionFunctions(int id);
    // Puts on the context's prototype, in place of the functions of the calls
    // that take only numbers (and a uniform location), script functions that
    // hand the numbers over packed (see WebGLBinding.cpp).
    static void packCalls(JSContextRef ctx, JSObjectRef prototype);

    // The canvas element behind a script value, or null when the value is no
    // canvas element. The element's script class belongs to the page layer,
    // which sets this when it starts; until then no value is a canvas.
    using CanvasLookup = CanvasElement* (*)(JSContextRef ctx, JSValueRef value);
    static inline CanvasLookup canvasOf = nullptr;

    // The runtime context current now (objects keep the one they were made in).
    static NativeContext* currentRuntime();
    // Called when a context creates a texture and when a texture's GL name is
    // deleted, so that the texture registry can follow them.
    using TextureHook = void (*)(WebGLTexture*);
    static inline TextureHook onTextureCreated = nullptr;
    static inline TextureHook onTextureDeleted = nullptr;
    static void textureCreated(WebGLTexture* texture) {
        if (onTextureCreated)
            onTextureCreated(texture);
    }
    static void textureDeleted(WebGLTexture* texture) {
        if (onTextureDeleted)
            onTextureDeleted(texture);
    }
};

} // namespace nimbo
