#pragma once
// The script class `CanvasRenderingContext2D` (made once per process, not
// constructible from script) and the installer that puts it, after `Image`,
// on nimbo_native at every script set-up.
#include "engine/runtime/script/JSForward.h"

namespace nimbo {

struct Canvas2DClasses {
    static inline JSClassRef context = nullptr;
    // Creates the class (once) and, with a target, sets its constructor there.
    static void install(JSContextRef ctx, JSObjectRef target);
};

// `Image`, then `CanvasRenderingContext2D`.
void installCanvas2DClasses(JSContextRef ctx, JSObjectRef target);

} // namespace nimbo
