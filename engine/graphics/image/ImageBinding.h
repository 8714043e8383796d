#pragma once
// The script class `Image`: constructible from script, with the read-only
// properties width, height, isCompressed and imageId and the functions
// loadByBase64, loadByPath and dispose.
#include "engine/runtime/script/JSForward.h"

namespace nimbo {

struct ImageClass {
    static inline JSClassRef cls = nullptr;
    // Creates the class (once) and, with a target, sets its constructor there.
    static void install(JSContextRef ctx, JSObjectRef target);
};

} // namespace nimbo
