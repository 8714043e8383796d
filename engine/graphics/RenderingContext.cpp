/*
 * Keeps the state common to the canvas contexts: the reference on the canvas element, the id and
 * the batch entry. The constructor takes the reference through setCanvas, and the destructor drops
 * the entry first, then detaches from the element.
 */
#include "engine/graphics/RenderingContext.h"

#include <atomic>

#include "engine/graphics/CanvasElement.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {
std::atomic<std::int32_t> gNextId{0};
std::size_t gLive = 0;
} // namespace

RenderingContext::RenderingContext(CanvasElement* canvas, std::int32_t kind)
    : runtime_(NativeContext::current()), kind_(kind), id_(gNextId.fetch_add(1)) {
    ++gLive;
    setCanvas(canvas);
}

RenderingContext::~RenderingContext() {
    --gLive;
    batchEntry_.reset();
    if (canvas_) {
        // The element forgets this context before its reference is released, as that release may
        // be the last one.
        canvas_->clearRenderingContext(this);
        if (ScriptObject* o = canvas_->canvasObject())
            o->decRef();
        canvas_ = nullptr;
    }
}

void RenderingContext::setCanvas(CanvasElement* canvas) {
    if (canvas == canvas_)
        return;
    // The new element is retained and stored before the old one is released, so canvas_ never
    // points at an element this context has let go.
    if (canvas && canvas->canvasObject())
        canvas->canvasObject()->addRef();
    CanvasElement* old = canvas_;
    canvas_ = canvas;
    if (old && old->canvasObject())
        old->canvasObject()->decRef();
}

void RenderingContext::setBatchEntry(std::unique_ptr<RenderingContextEntry> entry) {
    // Swap first: deleting the old entry must not see itself still installed.
    std::unique_ptr<RenderingContextEntry> old = std::move(batchEntry_);
    batchEntry_ = std::move(entry);
}

std::size_t RenderingContext::liveCount() {
    return gLive;
}

std::int32_t RenderingContext::peekNextId() {
    return gNextId.load();
}

std::int32_t RenderingContext::takeNextId() {
    return gNextId.fetch_add(1);
}

} // namespace nimbo
