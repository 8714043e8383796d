/*
 * Ties a context to its canvas by holding a reference on the canvas's script object, which
 * setCanvas moves from one canvas to the next and the destructor gives back.
 */
#include "engine/graphics/webgl/RenderingContext.h"

#include <atomic>

#include "engine/graphics/webgl/CanvasElement.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {
std::atomic<std::int32_t> gNextId{0};
}

RenderingContext::RenderingContext(CanvasElement* canvas, std::int32_t kind)
    : runtime_(NativeContext::current()), kind_(kind), id_(gNextId.fetch_add(1)) {
    setCanvas(canvas);
}

RenderingContext::~RenderingContext() {
    if (canvas_) {
        // Must come before the decRef, which may drop the last reference to the canvas's object.
        canvas_->clearRenderingContext(this);
        if (ScriptObject* o = canvas_->canvasObject()) o->decRef();
        canvas_ = nullptr;
    }
}

void RenderingContext::setCanvas(CanvasElement* canvas) {
    if (canvas == canvas_) return;
    if (canvas && canvas->canvasObject()) canvas->canvasObject()->addRef();
    CanvasElement* old = canvas_;
    canvas_ = canvas;
    if (old && old->canvasObject()) old->canvasObject()->decRef();
}

std::int32_t RenderingContext::peekNextId() { return gNextId.load(); }

} // namespace nimbo
