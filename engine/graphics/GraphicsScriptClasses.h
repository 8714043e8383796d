#pragma once
// The script classes of the graphics subsystem and their registration with
// the script engine (the runtime installs each family on nimbo_native when a
// script context is set up).
#include <JavaScriptCore/JavaScript.h>

namespace nimbo {

// `Image` (and, once it exists, `CanvasRenderingContext2D`).
void installCanvasClasses(JSContextRef ctx, JSObjectRef target);
// The WebGL object and extension classes and `WebGLRenderingContext`.
void installWebGLClasses(JSContextRef ctx, JSObjectRef target);
// Registers both installers with the script engine; the host calls it once
// before the first context is made.
void registerGraphicsScriptClasses();

} // namespace nimbo
