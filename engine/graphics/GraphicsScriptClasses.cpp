#include "engine/graphics/GraphicsScriptClasses.h"

#include "engine/graphics/image/ImageBinding.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

void installCanvasClasses(JSContextRef ctx, JSObjectRef target) {
    ImageClass::install(ctx, target);
}

void registerGraphicsScriptClasses() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Canvas, installCanvasClasses);
    ScriptEngine::registerInstaller(ScriptClassSlot::WebGL, installWebGLClasses);
}

} // namespace nimbo
