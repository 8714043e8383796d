#include "engine/host/GraphicsServices.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/batch/GLBatch.h"
#include "engine/graphics/canvas2d/Canvas2DBinding.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/services/dom/DomClasses.h"
#include "engine/services/dom/DomElements.h"
#include "engine/services/dom/DomParser.h"

namespace nimbo {

namespace {

// The page's canvas element as graphics sees it. It lives as long as the
// element (the element owns it), and a rendering context holds a reference
// on the element, so it outlives every context that points at it.
class DomCanvasPeer final : public CanvasPeer, public CanvasElement {
public:
    explicit DomCanvasPeer(HTMLCanvasElement* element) : element_(element) {}

    ScriptObject* canvasObject() override { return element_; }
    bool isScreenCanvas() const override { return element_->isScreenCanvas; }
    bool inDocument() const override {
        return element_->inDocument ||
               (element_->owner() && element_->node() && element_->owner()->isInDocument(element_->node()));
    }
    std::uint32_t canvasWidth() const override {
        return static_cast<std::uint32_t>(std::max(0, element_->width()));
    }
    std::uint32_t canvasHeight() const override {
        return static_cast<std::uint32_t>(std::max(0, element_->height()));
    }
    void clearRenderingContext(RenderingContext* context) override { element_->clearContext(context); }
    RenderingContext* renderingContext() const override;
    bool setCanvasWidth(std::uint32_t width) override {
        element_->setWidth(static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX)));
        return true;
    }
    bool setCanvasHeight(std::uint32_t height) override {
        element_->setHeight(static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX)));
        return true;
    }

private:
    HTMLCanvasElement* element_;
};

RenderingContext* renderingContextOf(ScriptObject* object) {
    return dynamic_cast<RenderingContext*>(object);
}

RenderingContext* DomCanvasPeer::renderingContext() const {
    return renderingContextOf(element_->context);
}

// The largest canvas side a picture is made for: the device's texture limit
// (what a canvas with a context is clamped to), or a common one without GL.
int largestCanvasSide() {
    NativeContext* context = NativeContext::current();
    auto* screen = context ? dynamic_cast<GLContext*>(context->glContext.get()) : nullptr;
    const int limit = screen ? screen->maxTextureSize() : 0;
    return limit > 0 ? limit : 16384;
}

// A canvas without context shows fully transparent black of its size.
std::string transparentDataURL(int width, int height, const std::string& type, double quality) {
    if (width <= 0 || height <= 0)
        return "data:,";
    const int limit = largestCanvasSide();
    if (width > limit || height > limit) {
        Logger::log(LOG_ERROR, "HTMLCanvasElement::toDataURL: canvas %dx%d exceeds the limit %d", width,
                    height, limit);
        return "data:,";
    }
    // Every row is the same transparent one.
    const std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * 4, 0);
    return ImageCodec::toDataURLRows(
        width, height, [&row](int) { return row.data(); }, PictureFormat::of(type, quality));
}

// The script's pixels as a PNG data URL. The view must hold the whole
// picture: a shorter one would be read past its end.
std::string pixelsToDataUrl(const void* rgba, std::size_t byteLength, int width, int height) {
    if (width <= 0 || height <= 0 || !rgba) {
        Logger::log(LOG_ERROR, "NimboNative::toDataUrl: no picture (%dx%d, %zu bytes)", width, height,
                    byteLength);
        return {};
    }
    const std::size_t w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
    if (w > std::numeric_limits<std::size_t>::max() / 4 / h || w * h * 4 > byteLength) {
        Logger::log(LOG_ERROR, "NimboNative::toDataUrl: %zu bytes hold no %dx%d RGBA picture", byteLength,
                    width, height);
        return {};
    }
    return Image::toDataURL(static_cast<const std::uint8_t*>(rgba), width, height, false, width, height);
}

double screenMetric(int which) {
    switch (which) {
    case NimboNative::WINDOW_INNER_WIDTH:
        return ScreenMetrics::getWindowInnerWidth();
    case NimboNative::WINDOW_INNER_HEIGHT:
        return ScreenMetrics::getWindowInnerHeight();
    case NimboNative::CANVAS_STYLE_LEFT:
        return ScreenMetrics::getCanvasStyleLeft();
    case NimboNative::CANVAS_STYLE_TOP:
        return ScreenMetrics::getCanvasStyleTop();
    case NimboNative::CANVAS_STYLE_WIDTH:
        return ScreenMetrics::getCanvasStyleWidth();
    case NimboNative::CANVAS_STYLE_HEIGHT:
        return ScreenMetrics::getCanvasStyleHeight();
    case NimboNative::DEVICE_PIXEL_RATIO:
        return ScreenMetrics::getDevicePixelRatio();
    case NimboNative::CANVAS_BOX_LEFT:
        return ScreenMetrics::getCanvasBoxLeft();
    case NimboNative::CANVAS_BOX_TOP:
        return ScreenMetrics::getCanvasBoxTop();
    default:
        return 0;
    }
}

void setScreenMetric(int which, double value) {
    if (std::isnan(value)) { // no size: the page no longer sets one
        if (which == NimboNative::CANVAS_STYLE_WIDTH)
            ScreenMetrics::unsetCanvasStyleWidth();
        else if (which == NimboNative::CANVAS_STYLE_HEIGHT)
            ScreenMetrics::unsetCanvasStyleHeight();
        return;
    }
    const int v = static_cast<int>(value); // the binding passes integers
    switch (which) {
    case NimboNative::CANVAS_STYLE_LEFT:
        ScreenMetrics::setCanvasStyleLeft(v);
        break;
    case NimboNative::CANVAS_STYLE_TOP:
        ScreenMetrics::setCanvasStyleTop(v);
        break;
    case NimboNative::CANVAS_STYLE_WIDTH:
        ScreenMetrics::setCanvasStyleWidth(v);
        break;
    case NimboNative::CANVAS_STYLE_HEIGHT:
        ScreenMetrics::setCanvasStyleHeight(v);
        break;
    default:
        break;
    }
}

// The kinds getContext asks for: 0 '2d', 1 'webgl', 2 'webgl2'.
constexpr int kAskedWebGL2 = 2;

ScriptObject* makeContext(HTMLCanvasElement* canvas, int kind, int option) {
    if (kind == RenderingContext::KIND_WEBGL)
        return new WebGLRenderingContext(graphicsCanvasOf(canvas), option);
    if (kind == kAskedWebGL2)
        return WebGL2RenderingContext::enabled()
                   ? new WebGL2RenderingContext(graphicsCanvasOf(canvas), option)
                   : nullptr;
    if (kind == RenderingContext::KIND_2D)
        return new CanvasRenderingContext2D(graphicsCanvasOf(canvas));
    return nullptr;
}

// The colour a page's background shows as: opaque black is what the screen
// shows where nothing is drawn, so it asks for no composition.
bool showsColour(std::uint32_t rgba) {
    return (rgba & 0xFF) != 0 && rgba != 0x000000FFu;
}

// Where the screen canvas shows: its box as its style places it, or the
// whole drawable while nothing places it (as the drawing buffer shows it).
ScreenMetrics::Rect screenCanvasBox() {
    const ScreenMetrics::Rect box = ScreenMetrics::canvasBox();
    if (box.width > 0 && box.height > 0)
        return box;
    return ScreenMetrics::hasSizedBox()
               ? ScreenMetrics::Rect{0, 0, 0, 0}
               : ScreenMetrics::Rect{0, 0, ScreenMetrics::getPixelWidth(), ScreenMetrics::getPixelHeight()};
}

// A box in points from the view's top-left in drawable pixels, rows counted
// from the bottom.
ScreenMetrics::Rect pixelBox(const NativeContext::PageLayer& layer) {
    const double ratio = ScreenMetrics::getDevicePixelRatio();
    const auto at = [ratio](double points) {
        const double v = points * ratio;
        return static_cast<int>(std::lround(std::clamp(v, -1e9, 1e9)));
    };
    const int x0 = at(layer.left), x1 = at(static_cast<double>(layer.left) + layer.width);
    const int y0 = at(layer.top), y1 = at(static_cast<double>(layer.top) + layer.height);
    return {x0, ScreenMetrics::getPixelHeight() - y1, x1 - x0, y1 - y0};
}

// Whether the screen shows more than its canvas over black: the page's
// background, a canvas's own, or other canvases (or not the screen canvas).
bool composesPage(const NativeContext& runtime, ScriptObject* screenCanvas) {
    const auto& page = runtime.page;
    if (showsColour(page.background) || page.layers.size() > 1 || !page.groups.empty())
        return true;
    if (page.layers.empty())
        return false;
    return page.layers[0].canvas.get() != screenCanvas || (page.layers[0].background & 0xFF) != 0;
}

// The last picture composed: the screen it went to and what it was made of.
struct Composed {
    GLContext* screen = nullptr;
    std::uint64_t stamp = 0;
};
Composed lastComposed;

// Pictures of 2D canvases drawn by GL, read back once for each version of
// each picture.
struct ReadPicture {
    const CanvasRenderingContext2D* context = nullptr;
    std::uint64_t version = 0;
    std::vector<std::uint8_t> rgba;
};
std::vector<ReadPicture> readPictures;

// Gives the layers of `readBack` their pictures in memory (see ReadPicture).
// False when one cannot be had.
bool readBackPictures(std::vector<CompositeLayer>& layers,
                      const std::vector<std::pair<std::size_t, CanvasRenderingContext2D*>>& readBack) {
    std::vector<ReadPicture> kept;
    bool all = true;
    for (const auto& [index, context2d] : readBack) {
        ReadPicture* found = nullptr;
        for (ReadPicture& p : readPictures) {
            if (p.context == context2d)
                found = &p;
        }
        ReadPicture picture;
        if (found)
            picture = std::move(*found);
        if (!found || picture.version != context2d->pictureVersion()) {
            picture.context = context2d;
            picture.version = context2d->pictureVersion();
            if (!context2d->readPremultiplied(picture.rgba)) {
                all = false;
                continue;
            }
        }
        layers[index].pixels = picture.rgba.data();
        layers[index].pixelsBottomUp = false;
        kept.push_back(std::move(picture));
    }
    readPictures = std::move(kept);
    return all;
}

// The page's canvases composited in their boxes over its background (see
// PageCompositor); a canvas at rest and a page that did not change are not
// shown again. False when nothing can be shown.
bool composePage(NativeContext& runtime, HTMLCanvasElement* screenCanvas) {
    auto* screen = dynamic_cast<GLContext*>(runtime.glContext.get());
    if (!screen)
        return false;
    std::vector<CompositeLayer> layers;
    std::uint64_t stamp = runtime.page.version * 0x9E3779B97F4A7C15ull;
    const auto mix = [&stamp](std::uint64_t v) { stamp = (stamp ^ v) * 0x100000001B3ull; };
    RenderingContext* screenContext = screenCanvas ? renderingContextOf(screenCanvas->context) : nullptr;
    bool drawableHeld = false;
    // The 2D canvases' textures get their pictures only if GL composes them.
    std::vector<CanvasRenderingContext2D*> pictures2d;
    // The layers (by index) of 2D canvases whose pictures GL drew.
    std::vector<std::pair<std::size_t, CanvasRenderingContext2D*>> readBack;
    // Whether the page can be composed in memory: 2D canvases only, each
    // shown texel for pixel.
    bool inMemory = true;
    for (const NativeContext::PageLayer& page : runtime.page.layers) {
        // No canvas: an element's background alone.
        auto* canvas = dynamic_cast<HTMLCanvasElement*>(page.canvas.get());
        CompositeLayer layer;
        layer.background = page.background;
        layer.group = page.group;
        const bool isScreen = canvas && canvas == screenCanvas;
        layer.box = isScreen ? screenCanvasBox() : pixelBox(page);
        RenderingContext* context = canvas ? renderingContextOf(canvas->context) : nullptr;
        if (auto* context2d = dynamic_cast<CanvasRenderingContext2D*>(context)) {
            context2d->flush();
            layer.texture = context2d->getTexture();
            layer.topRowFirst = true;
            layer.textureWidth = context2d->width();
            layer.textureHeight = context2d->height();
            const std::uint8_t* rgba = nullptr;
            int w = 0, h = 0;
            bool bottomUp = false;
            if (context2d->cpuPicture(rgba, w, h, bottomUp) && w == layer.textureWidth &&
                h == layer.textureHeight) {
                layer.pixels = rgba;
                layer.pixelsBottomUp = bottomUp;
            } else {
                readBack.push_back({layers.size(), context2d});
            }
            inMemory =
                inMemory && layer.box.width == layer.textureWidth && layer.box.height == layer.textureHeight;
            pictures2d.push_back(context2d);
            mix(context2d->pictureVersion());
        } else if (auto* webgl = dynamic_cast<WebGLRenderingContext*>(context)) {
            inMemory = false;
            const std::int32_t flags = webgl->attributes();
            layer.alpha = !(flags & 1)   ? CompositeLayer::OPAQUE
                          : (flags & 32) ? CompositeLayer::STRAIGHT
                                         : CompositeLayer::PREMULTIPLIED;
            GLContext* gl = webgl->getGLContext();
            if (gl && !gl->getParent()) {
                // Drawn straight into the screen: only the screen canvas does.
                // In a frame where it drew nothing, the drawable was cleared
                // and the copy of its last picture shows.
                if (!isScreen || drawableHeld)
                    continue;
                drawableHeld = true;
                layer.inDrawable = gl->isDrawn();
                layer.keptFromDrawable = !layer.inDrawable;
            } else if (WebGLTexture* picture = webgl->composedTexture()) {
                layer.texture = picture->name();
                layer.textureWidth = static_cast<int>(picture->width());
                layer.textureHeight = static_cast<int>(picture->height());
            }
            if (gl && gl->getParent() && gl->isDrawn())
                mix(runtime.frameCount);
        }
        mix(static_cast<std::uint64_t>(layer.texture) << 32 | static_cast<std::uint32_t>(layer.background));
        mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(layer.box.x)) << 32 |
            static_cast<std::uint32_t>(layer.box.y));
        mix(static_cast<std::uint64_t>(static_cast<std::uint32_t>(layer.box.width)) << 32 |
            static_cast<std::uint32_t>(layer.box.height));
        mix(static_cast<std::uint64_t>(static_cast<std::int64_t>(layer.group)));
        layers.push_back(layer);
    }
    const bool splash = runtime.splash && runtime.splash->drawsOver();
    const bool again = screen->takeRedisplayRequest() || splash;
    // A canvas that draws straight into the screen is composed with the
    // others whenever it has drawn (the drawable holds its new picture).
    const bool drawableDrawn = drawableHeld && screen->isDrawn();
    if (!drawableDrawn && !again && lastComposed.screen == screen && lastComposed.stamp == stamp &&
        screen->composesPage())
        return true;
    lastComposed = {screen, stamp};
    // The 2D screen canvas owns the screen while it shows (a WebGL one owns
    // it from its start); without one, the picture is the page's alone.
    if (auto* context2d = dynamic_cast<CanvasRenderingContext2D*>(screenContext))
        screen->setOwner(context2d);
    const std::uint32_t background = showsColour(runtime.page.background) ? runtime.page.background : 0;
    // Shown next by the canvas alone, the screen canvas's picture is drawn
    // again.
    screen->setShownVersion(~std::uint64_t(0));
    const auto syncTextures = [pictures2d] {
        for (CanvasRenderingContext2D* context2d : pictures2d)
            context2d->syncTexture();
    };
    // 2D canvases are composed in memory and shown from there: no upload of
    // each layer, no GL pass blending them all over the window (on a
    // software GL, most of a frame's cost). A picture drawn on the CPU is
    // taken where it is, one GL drew is read back once for each version.
    // Should the drawable refuse the frame, GL composes it after all.
    const int pw = ScreenMetrics::getPixelWidth(), ph = ScreenMetrics::getPixelHeight();
    if (inMemory && !splash && screen->canShowPixels(pw, ph) && readBackPictures(layers, readBack)) {
        if (const std::uint8_t* frame =
                screen->pageCompositor().composeInMemory(layers, runtime.page.groups, background, pw, ph)) {
            screen->setPageLayers(std::move(layers), runtime.page.groups, background);
            screen->showPixels(frame, pw, ph, false, syncTextures);
            return true;
        }
    }
    syncTextures();
    screen->setPageLayers(std::move(layers), runtime.page.groups, background);
    screen->setDrawn(true);
    return true;
}

// A 2D screen canvas is rendered into its texture, which the screen context
// then shows through its drawing buffer; a WebGL one has drawn straight into
// the screen context. A page that shows more than that is composed whole.
bool composeScreenCanvas(NativeContext& runtime, ScriptObject* canvasObject) {
    auto* canvas = dynamic_cast<HTMLCanvasElement*>(canvasObject);
    if (composesPage(runtime, canvasObject))
        return composePage(runtime, canvas);
    if (auto* screen = dynamic_cast<GLContext*>(runtime.glContext.get()); screen && screen->composesPage()) {
        screen->clearPageLayers();
        lastComposed = {};
    }
    RenderingContext* context = canvas ? renderingContextOf(canvas->context) : nullptr;
    if (!context)
        return false;
    auto* context2d = dynamic_cast<CanvasRenderingContext2D*>(context);
    if (!context2d)
        return true;
    context2d->flush();
    auto* screen = dynamic_cast<GLContext*>(runtime.glContext.get());
    if (!screen || !context2d->getTexture())
        return true;
    // A picture the screen shows already is not shown again: no GL pass, no
    // present, unless asked (the windows over it changed, the X server lost
    // it) or the splash draws over it.
    const bool splash = runtime.splash && runtime.splash->drawsOver();
    const bool again = screen->takeRedisplayRequest() || splash;
    if (!again && screen->owner() == context2d && screen->showsVersion(context2d->pictureVersion()))
        return true;
    screen->setOwner(context2d);
    screen->setShownVersion(context2d->pictureVersion());
    const auto showThroughGL = [screen, context2d] {
        context2d->syncTexture();
        // The canvas's texture is filtered linearly (see CanvasRenderTarget).
        screen->setDrawingBufferTexture(context2d->getTexture(), true, context2d->width(),
                                        context2d->height());
    };
    // A frame drawn on the CPU that fills the drawable pixel for pixel goes
    // from memory to the screen as it is.
    const std::uint8_t* rgba = nullptr;
    int w = 0, h = 0;
    bool bottomUp = false;
    const ScreenMetrics::Rect box = ScreenMetrics::canvasBox();
    const auto fills = [&box](int width, int height) {
        return box.x == 0 && box.y == 0 && box.width == width && box.height == height &&
               width == ScreenMetrics::getPixelWidth() && height == ScreenMetrics::getPixelHeight();
    };
    if (!splash && context2d->cpuPicture(rgba, w, h, bottomUp) && fills(w, h) &&
        screen->canShowPixels(w, h)) {
        screen->showPixels(rgba, w, h, bottomUp, showThroughGL);
        return true;
    }
    // One drawn by GL is shown from its texture, with no pass into the
    // drawable between.
    if (!splash && fills(context2d->width(), context2d->height())) {
        context2d->syncTexture();
        screen->showTexture(context2d->getTexture(), context2d->width(), context2d->height(), showThroughGL);
        return true;
    }
    showThroughGL();
    return true;
}

void installNimboNativeServices() {
    auto& s = NimboNativeServices::instance();
    s.screenMetric = screenMetric;
    s.setScreenMetric = setScreenMetric;
    s.setCanvasStyleTransform = [](const float m[6]) {
        ScreenMetrics::setCanvasStyleTransform(m[0], m[1], m[2], m[3], m[4], m[5]);
    };
    s.setCanvasStyleText = [](const std::string& name, const std::string& text) {
        ScreenMetrics::setCanvasStyleText(name, text);
    };
    s.setPageLayers = [](std::uint32_t background, const std::vector<NimboNativeServices::PageLayer>& layers,
                         const std::vector<NimboNativeServices::PageGroup>& groups) {
        NativeContext* runtime = NativeContext::current();
        if (!runtime)
            return;
        auto& page = runtime->page;
        std::vector<NativeContext::PageLayer> next;
        for (const auto& layer : layers) {
            auto* canvas = dynamic_cast<HTMLCanvasElement*>(layer.canvas);
            if (!canvas && layer.canvas)
                continue;
            NativeContext::PageLayer kept;
            kept.canvas = canvas;
            kept.left = layer.left;
            kept.top = layer.top;
            kept.width = layer.width;
            kept.height = layer.height;
            kept.background = layer.background;
            kept.group = layer.group;
            next.push_back(std::move(kept));
        }
        const auto same = [](const NativeContext::PageLayer& a, const NativeContext::PageLayer& b) {
            return a.canvas.get() == b.canvas.get() && a.left == b.left && a.top == b.top &&
                   a.width == b.width && a.height == b.height && a.background == b.background &&
                   a.group == b.group;
        };
        if (page.background == background && page.groups == groups &&
            std::equal(next.begin(), next.end(), page.layers.begin(), page.layers.end(), same))
            return;
        page.background = background;
        page.layers = std::move(next);
        page.groups = groups;
        page.version++;
    };
    s.setCanvasScaleFactor = [](float factor, float sx, float sy) {
        ScreenMetrics::setCanvasScaleFactor(factor);
        ScreenMetrics::setCanvasScaleX(sx);
        ScreenMetrics::setCanvasScaleY(sy);
    };
    s.createCanvas = [](bool isScreen) -> ScriptObject* {
        return newCanvas(NativeContext::current(), isScreen);
    };
    s.getContext = [](ScriptObject* canvas, int kind, int option) -> ScriptObject* {
        auto* element = dynamic_cast<HTMLCanvasElement*>(canvas);
        if (!element) {
            Logger::log(LOG_WARNING, "NimboNative::getContext: the first argument is no canvas");
            return nullptr;
        }
        return element->getContext(kind, option);
    };
    s.toDataUrl = pixelsToDataUrl;
    s.saveToFile = [](const std::string& name, const std::string& dataUrl) {
        Image::saveToFile(name, dataUrl);
    };
}

// Calls made before a size change that still wait in the script's command
// batch run first, as they would have without it.
void runBatchedCalls(RenderingContext* rc) {
    if (auto* entry = dynamic_cast<GLBatchContextEntry*>(rc->batchEntry())) {
        NativeContext* runtime = NativeContext::current();
        if (runtime && runtime->scriptEngine)
            entry->owner()->flushScriptWords(runtime->scriptEngine->context());
    }
}

// Canvases made by script are read (and so rendered) only when the page asks;
// their drawing is rendered at the end of every tick instead of piling up.
void endOpenCanvasFrames(NativeContext& runtime) {
    auto* shared = dynamic_cast<Shared2dContext*>(runtime.shared2dContext.get());
    if (!shared)
        return;
    GLContext* before = GLContext::current();
    CanvasRenderingContext2D::endOpenFrames(shared);
    if (GLContext::current() != before)
        GLContext::makeCurrent(before);
}

// The screen shows the page's canvas while the page holds it. Once it has
// left (removed, moved out, or with an ancestor), the first canvas the page
// still holds is shown in its place, as a browser then shows that one, placed
// by its own size and style; with none left the screen shows its clear until
// a canvas joins the page. A canvas the engine made itself has no page to
// leave.
void followPage(NativeContext* context) {
    if (!context || context->displayListReady)
        return;
    auto* shown = dynamic_cast<HTMLCanvasElement*>(context->screenCanvas.get());
    DomParser* page = shown ? shown->owner() : nullptr;
    if (!page || !shown->node() || page->isInDocument(shown->node()))
        return;
    ObjectRef<HTMLCanvasElement> left(shown);
    ObjectRef<DomParser> keepPage(page);
    context->screenCanvas.reset();
    if (auto* screen = dynamic_cast<GLContext*>(context->glContext.get()))
        screen->forgetShownCanvas();
    ScreenMetrics::clearCanvasStyle();
    left->leaveScreen();
    for (Node* node : page->getElementsByTagName("canvas")) {
        auto* next = dynamic_cast<HTMLCanvasElement*>(node);
        if (!next || next == shown)
            continue;
        // Its script object places it (its style) and shows a WebGL
        // context's drawing buffer, as for a canvas the page adds.
        if (context->scriptEngine && context->scriptEngine->context())
            ScriptObject::getJSObject(context->scriptEngine->context(), next);
        next->onAddToDocument();
        break;
    }
}

void installCanvasHooks() {
    auto& h = CanvasHooks::instance();
    h.makeContext = makeContext;
    h.contextKind = [](ScriptObject* context) {
        RenderingContext* rc = renderingContextOf(context);
        if (auto* gl = dynamic_cast<WebGLRenderingContext*>(rc); gl && gl->version() >= 2)
            return kAskedWebGL2;
        return rc ? static_cast<int>(rc->kind()) : -1;
    };
    h.resize = [](ScriptObject* context, int width, int height) {
        RenderingContext* rc = renderingContextOf(context);
        if (!rc)
            return;
        runBatchedCalls(rc);
        rc->resize(static_cast<std::uint32_t>(std::max(0, width)),
                   static_cast<std::uint32_t>(std::max(0, height)));
    };
    h.resetContext = [](ScriptObject* context) {
        auto* context2d = dynamic_cast<CanvasRenderingContext2D*>(renderingContextOf(context));
        if (!context2d)
            return;
        runBatchedCalls(context2d);
        context2d->reset();
    };
    h.toDataURL = [](ScriptObject* context, const std::string& type, double quality) {
        RenderingContext* rc = renderingContextOf(context);
        return rc ? rc->toDataURL(PictureFormat::of(type, quality)) : std::string("data:,");
    };
    h.transparentDataURL = transparentDataURL;
    h.attachScreenCanvas = [](HTMLCanvasElement* canvas) {
        attachScreenCanvas(NativeContext::current(), canvas);
    };
    h.treeEdited = [] { followPage(NativeContext::current()); };
    h.setScreenCanvasWidth = [](int value) { ScreenMetrics::setCanvasWidth(value); };
    h.setScreenCanvasHeight = [](int value) { ScreenMetrics::setCanvasHeight(value); };
    // WebGL uploads from a canvas take only the page's canvas elements.
    WebGLClasses::canvasOf = [](JSContextRef ctx, JSValueRef value) -> CanvasElement* {
        JSClassRef cls = domClassRef(DomClass::HTMLCanvasElement);
        if (!value || !cls || !JSValueIsObjectOfClass(ctx, value, cls))
            return nullptr;
        return graphicsCanvasOf(JSUtil::native<HTMLCanvasElement>(JSValueToObject(ctx, value, nullptr)));
    };
}

} // namespace

CanvasElement* graphicsCanvasOf(HTMLCanvasElement* canvas) {
    if (!canvas)
        return nullptr;
    if (auto* peer = dynamic_cast<DomCanvasPeer*>(canvas->peer.get()))
        return peer;
    auto peer = std::make_unique<DomCanvasPeer>(canvas);
    DomCanvasPeer* out = peer.get();
    canvas->peer = std::move(peer);
    return out;
}

HTMLCanvasElement* newCanvas(NativeContext* context, bool isScreen) {
    auto* canvas = new HTMLCanvasElement(nullptr, nullptr);
    if (isScreen && context) {
        if (auto* old = dynamic_cast<HTMLCanvasElement*>(context->screenCanvas.get()))
            old->isScreenCanvas = false;
        context->screenCanvas = canvas; // the context's own reference
        canvas->isScreenCanvas = true;
        canvas->inDocument = true;
    }
    return canvas;
}

bool attachScreenCanvas(NativeContext* context, HTMLCanvasElement* canvas) {
    if (!context || !canvas || context->screenCanvas || context->displayListReady)
        return false;
    canvas->isScreenCanvas = true;
    context->screenCanvas = canvas;
    // A page usually sizes its canvas before it asks for a context, so the
    // size it already has is the screen canvas's size from now on.
    ScreenMetrics::setCanvasWidth(canvas->width());
    ScreenMetrics::setCanvasHeight(canvas->height());
    return true;
}

void installGraphicsServices() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    installNimboNativeServices();
    installCanvasHooks();
    // Image and CanvasRenderingContext2D join nimbo_native at every script
    // set-up; the screen canvas is composed at the end of every tick, and
    // what the other canvases recorded is rendered then.
    ScriptEngine::registerInstaller(ScriptClassSlot::Canvas, installCanvas2DClasses);
    auto& factory = ContextFactory::instance();
    factory.composeScreenCanvas = composeScreenCanvas;
    auto tickBefore = factory.tickServices;
    factory.tickServices = [tickBefore](NativeContext& runtime) {
        endOpenCanvasFrames(runtime);
        if (tickBefore)
            tickBefore(runtime);
    };
}

} // namespace nimbo
