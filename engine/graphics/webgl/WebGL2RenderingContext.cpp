#include "engine/graphics/webgl/WebGL2RenderingContext.h"

#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/runtime/base/RuntimeOptions.h"

namespace nimbo {

WebGL2RenderingContext::WebGL2RenderingContext(CanvasElement* canvas, std::int32_t attributes)
    : WebGLRenderingContext(canvas, attributes) {}

void WebGL2RenderingContext::createJSObject(JSContextRef ctx) {
    // The class's prototype is made again when nothing held it.
    fillPrototype(ctx, WebGLClasses::renderingContext2, WebGLClasses::context2Functions(),
                  &WebGLClasses::packCalls);
    makeJSObject(ctx, WebGLClasses::renderingContext2, this);
}

bool WebGL2RenderingContext::enabled() {
    return RuntimeOptions::getBool("webgl2", false);
}

} // namespace nimbo
