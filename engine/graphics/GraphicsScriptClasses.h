#pragma once
// The script classes of the graphics subsystem and their registration with
// the script engine (the runtime installs each family on nimbo_native when a
// script context is set up).
// The full header: JSStaticFunction is an unnamed struct no header can
// declare ahead.
#include <JavaScriptCore/JavaScript.h>

namespace nimbo {

// `Image` (and, once it exists, `CanvasRenderingContext2D`).
void installCanvasClasses(JSContextRef ctx, JSObjectRef target);
// The WebGL object and extension classes and `WebGLRenderingContext`.
void installWebGLClasses(JSContextRef ctx, JSObjectRef target);
// The prototype the objects of `cls` get in this context, filled with
// `functions` (ending with a null name) as plain function properties unless
// it has them already; null when the class has no prototype of its own.
// The context classes are made without static functions and put theirs there
// at install and whenever a wrapper is made: a static function is looked up
// through the class's tables and a getter on every access, a plain property
// as on any object. Script may replace them as it could the static ones.
// `filled`, when given, is called with the prototype when it was filled now.
JSObjectRef fillPrototype(JSContextRef ctx, JSClassRef cls, const JSStaticFunction* functions,
                          void (*filled)(JSContextRef, JSObjectRef) = nullptr);

// Registers both installers with the script engine; the host calls it once
// before the first context is made.
void registerGraphicsScriptClasses();

} // namespace nimbo
