#include "engine/display/DisplayList.h"

#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

void DisplayList::init() {
    initialised_ = true;
    if (NativeContext* ctx = NativeContext::current()) ctx->displayListReady = true;
}

void DisplayList::destroy() {
    initialised_ = false;
}

} // namespace nimbo
