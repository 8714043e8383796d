/*
 * Draws the current display list, or a single node of it, as a complete frame, and passes size,
 * pixel and buffer requests to the renderer. One file-level renderer is shared by every function
 * here and lives only between the init and destroy hooks set by install, so the operations check
 * for null before using it. All drawing goes through the same begin, clear, draw and end sequence;
 * the callers differ only in the matrix they supply.
 */
#include "engine/display/DisplayRendering.h"

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/OpenGLRenderer.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo::DisplayRendering {

namespace {
OpenGLRenderer* gRenderer = nullptr;

void frame(DisplayNode* node, const Matrix& m) {
    gRenderer->beginFrame();
    gRenderer->clear();
    if (node)
        gRenderer->renderNode(node, m);
    gRenderer->endFrame();
}
} // namespace

void install() {
    // The display list and native context are looked up when the hook runs, not at install time.
    // Deleting first lets a repeated init replace the renderer without leaking the old one.
    DisplayList::rendererInit = [] {
        delete gRenderer;
        gRenderer = new OpenGLRenderer(DisplayList::current(), NativeContext::current());
        gRenderer->init();
    };
    DisplayList::rendererDestroy = [] {
        delete gRenderer;
        gRenderer = nullptr;
    };
}

OpenGLRenderer* renderer() {
    return gRenderer;
}

void render() {
    DisplayList* list = DisplayList::current();
    if (!gRenderer || !list)
        return;
    // A missing root is only logged: the frame still runs, so the target is cleared and nothing is
    // drawn.
    if (!list->root)
        Logger::log(LOG_ERROR, "%s render root is nullptr", "customRender");
    frame(list->root, Matrix{ScreenMetrics::getCanvasScaleX(), 0, 0, ScreenMetrics::getCanvasScaleY(), 0, 0});
}

void resize(float width, float height) {
    const float w = width * ScreenMetrics::getCanvasScaleX(), h = height * ScreenMetrics::getCanvasScaleY();
    ScreenMetrics::setCanvasWidth(saturateToInt(w));
    ScreenMetrics::setCanvasHeight(saturateToInt(h));
    if (!gRenderer)
        return;
    // Without a context the size is parked in the pending fields instead of being applied. The
    // renderer gets the unrounded floats, while the canvas metrics above hold integers.
    if (gRenderer->hasContext()) {
        gRenderer->resize(w, h);
    } else {
        gRenderer->pendingSize = true;
        gRenderer->pendingWidth = w;
        gRenderer->pendingHeight = h;
    }
}

void renderDisplayObject(std::int32_t id, bool useOffset, float scale, float offsetX, float offsetY) {
    DisplayNode* node = DisplayList::node(id);
    if (!gRenderer || !node)
        return;
    Matrix m{scale, 0, 0, scale, 0, 0};
    // The offset is in node units, so it is scaled too: offsetX 10 at scale 2 gives tx -20, which
    // puts the node's x = 10 at 0.
    if (useOffset) {
        m.tx = -offsetX * scale;
        m.ty = -offsetY * scale;
    } else {
        node->measure();
    }
    frame(node, m);
}

void renderDisplayObject2(std::int32_t id, float x, float y) {
    DisplayNode* node = DisplayList::node(id);
    if (!gRenderer || !node)
        return;
    frame(node, Matrix{1, 0, 0, 1, x, y});
}

void getPixels(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* pixels,
               std::size_t length) {
    if (gRenderer)
        gRenderer->getPixels(x, y, w, h, pixels, length);
}

void activeBuffer(std::int32_t id, std::int32_t w, std::int32_t h) {
    if (gRenderer)
        gRenderer->activeBuffer(id, w, h);
}

} // namespace nimbo::DisplayRendering
