#include "engine/graphics/webgl/WebGLRenderingContext.h"

#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <sstream>
#include <strings.h>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/DrawingBuffer.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/webgl/ShaderValidator.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {

GLContext* screenOf(NativeContext* runtime) {
    return runtime ? dynamic_cast<GLContext*>(runtime->glContext.get()) : nullptr;
}

// Bytes per pixel of a read-back format and type; 0 when unknown.
std::size_t bytesPerPixel(GLenum format, GLenum type) {
    int channels = 0;
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        channels = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        channels = 2;
        break;
    case GL_RGB:
        channels = 3;
        break;
    case GL_RGBA:
        channels = 4;
        break;
    default:
        return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return static_cast<std::size_t>(channels);
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        return 2;
    case GL_HALF_FLOAT_OES:
        return static_cast<std::size_t>(channels) * 2;
    case GL_FLOAT:
        return static_cast<std::size_t>(channels) * 4;
    default:
        return 0;
    }
}

// Whether the screen shows the canvas at its own size, now and after the
// page resizes it: its style box, in the page's pixels, is as large as the
// canvas, and follows the canvas's size (the page sets no size of its own).
bool showsAtOwnSize(const CanvasElement& canvas) {
    return !ScreenMetrics::styleSizeDeclared() &&
           ScreenMetrics::getCanvasStyleWidth() == static_cast<float>(canvas.canvasWidth()) &&
           ScreenMetrics::getCanvasStyleHeight() == static_cast<float>(canvas.canvasHeight());
}

// Whether the screen canvas, drawn straight into the screen, lies wholly on
// the drawable. A browser's drawing buffer is the canvas's own size however
// the page shows it: one reaching past the window's edge keeps a buffer of
// its own, or the pixels beyond the edge would not exist for its reads and
// copies. Before the view has a size there is nothing to measure against.
bool fitsDrawable() {
    const int width = ScreenMetrics::getPixelWidth(), height = ScreenMetrics::getPixelHeight();
    if (width <= 0 || height <= 0)
        return true;
    const ScreenMetrics::Rect box = ScreenMetrics::canvasBox();
    return box.x >= 0 && box.y >= 0 && box.width <= width - box.x && box.height <= height - box.y;
}

// Whether the screen canvas can draw straight into the screen: shown at its
// own size and wholly on it.
bool drawsOnScreen(const CanvasElement& canvas) {
    return showsAtOwnSize(canvas) && fitsDrawable();
}

} // namespace

// --- construction ---------------------------------------------------------------------

WebGLRenderingContext::WebGLRenderingContext(CanvasElement* canvas, std::int32_t attributes)
    : RenderingContext(canvas, KIND_WEBGL), attributes_(attributes) {
    objectsId_ = id();
    // Antialiased only where the GL makes multisampled buffers: the page's
    // getContextAttributes answers what it got.
    if (canvas && (attributes_ & kAntialiasFlag)) {
        const GLContext* screen = screenOf(runtime_);
        if (!screen || screen->maxSamples() <= 0)
            attributes_ &= ~kAntialiasFlag;
    }
    prepareShaderValidator(false);
    if (canvas) {
        // A screen canvas its page shows at its own size, wholly in the
        // window, draws straight into the screen. One whose style box is of
        // another size, or may become so, keeps a drawing buffer of its own
        // size, which the screen shows scaled to the box: drawn into the
        // screen, its clears, viewport, read-backs and fragment coordinates
        // would be the box's pixels, not its own. So does one reaching past
        // the window's edge, shown placed as it is.
        // An antialiased one draws into a multisampled buffer of its own,
        // which the screen shows once resolved.
        if (canvas->isScreenCanvas() && drawsOnScreen(*canvas) && !multisampled())
            attachGLContext(screenOf(runtime_));
        resize(canvas->canvasWidth(), canvas->canvasHeight());
        if (!glContext_)
            clampToDrawingBufferLimit(width_, height_);
        // A page's viewport and scissor box start as its canvas when it asks
        // for the context, also when GL comes only with its first call (and
        // the canvas was resized in between); on the screen they are in the
        // canvas units its later calls use (mapped onto the drawable).
        RenderingContext::viewport[2] = RenderingContext::scissor[2] = static_cast<std::int32_t>(width_);
        RenderingContext::viewport[3] = RenderingContext::scissor[3] = static_cast<std::int32_t>(height_);
        if (glContext_)
            GLContext::applyViewportAndScissor(glContext_, true);
    } else {
        attachGLContext(screenOf(runtime_));
    }
}

WebGLRenderingContext::~WebGLRenderingContext() {
    if (glContext_ && glContext_->state)
        GLContext::makeCurrent(glContext_);
    if (glContext_ && glContext_->state)
        deleteMultisampleBuffer();
    colorTexture_.reset();
    shownTexture_.reset();
    deleteProgramLeftInUse(currentProgram.get());
    currentProgram.reset();
    boundArrayBuffer.reset();
    dropVertexArrays();
    defaultVertexArray_ = WebGLVertexArrayState{};
    boundRenderbuffer.reset();
    boundFramebuffer.reset();
    if (std::any_of(std::begin(blackTextures_), std::end(blackTextures_), [](GLuint t) { return t != 0; }))
        glDeleteTextures(static_cast<GLsizei>(std::size(blackTextures_)), blackTextures_);
    if (glContext_) {
        if (glContext_->owner() == this)
            glContext_->setOwner(nullptr);
        if (ownsGLContext_)
            delete glContext_;
        glContext_ = nullptr;
    }
    dropExtensions();
}

void WebGLRenderingContext::dropExtensions() {
    if (!extensions_)
        return;
    for (auto& [id, object] : extensions_->objects) {
        object->detachContext();
        object->release();
    }
    extensions_.reset();
}

void WebGLRenderingContext::createJSObject(JSContextRef ctx) {
    // The class's prototype is made again when nothing held it.
    fillPrototype(ctx, WebGLClasses::renderingContext, WebGLClasses::contextFunctions(),
                  &WebGLClasses::packCalls);
    makeJSObject(ctx, WebGLClasses::renderingContext, this);
}

void WebGLRenderingContext::attachGLContext(GLContext* context) {
    if (glContext_)
        return;
    bool owns = false;
    if (!context) {
        GLContext* screen = screenOf(runtime_);
        if (!screen) {
            Logger::log(LOG_ERROR, "WebGL: no screen GL context to draw with");
            return;
        }
        const int mode = runtime_ ? runtime_->runtimeMode : 0;
        // The screen shows the page's screen canvas, placed and scaled by
        // that canvas's metrics: a context of another canvas draws into a
        // framebuffer of its own, or its clears, viewport and reads would be
        // placed by a canvas that is not its own.
        const bool otherCanvasShows =
            canvas() && !canvas()->isScreenCanvas() && runtime_ && runtime_->screenCanvas;
        // The screen canvas shown at a size not its own (or sized by its
        // style, or past the window's edge) draws into a framebuffer of its
        // own too, which the screen shows scaled and placed.
        const bool shownScaled = canvas() && canvas()->isScreenCanvas() && !drawsOnScreen(*canvas());
        if (mode == 1 || screen->owner() || otherCanvasShows || shownScaled || multisampled()) {
            auto* child = new GLContext(screen, attributes_);
            if (!child->isValid()) {
                Logger::log(LOG_ERROR, "WebGL: a GL context for the canvas could not be created");
                delete child;
                return;
            }
            context = child;
            owns = true;
        } else {
            context = screen;
        }
    }
    if (!context->isValid()) {
        Logger::log(LOG_ERROR, "WebGL: the GL context is unusable");
        return;
    }
    context->setOwner(this);
    glContext_ = context;
    ownsGLContext_ = owns;

    GLContext::makeCurrent(glContext_);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewportDims_);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    defaultFramebuffer_ = glContext_->getDefaultFramebuffer();
    unpackPremultiplyAlpha = false;
    clearDepthValue = 1;
    clearStencilValue = 0;
    depthMaskValue = true;
    if (!canvas()) {
        RenderingContext::viewport[0] = RenderingContext::viewport[1] = 0;
        RenderingContext::scissor[0] = RenderingContext::scissor[1] = 0;
        RenderingContext::viewport[2] = RenderingContext::scissor[2] = ScreenMetrics::getPixelWidth();
        RenderingContext::viewport[3] = RenderingContext::scissor[3] = ScreenMetrics::getPixelHeight();
    }
    GLContext::makeCurrent(glContext_);
    // A canvas sized before its first call was not clamped yet.
    clampToDrawingBufferLimit(width_, height_);
    // A canvas's viewport and scissor box were set when the page asked for
    // the context.
    if (canvas() && !glContext_->getParent())
        GLContext::applyViewportAndScissor(glContext_, true);

    if (glContext_->getParent()) {
        GLuint name = GLStateCache::genTexture();
        if (!name) {
            Logger::log(LOG_ERROR, "WebGL: the canvas colour texture could not be created");
            return;
        }
        colorTexture_.adopt(new WebGLTexture(name));
        registerTexture(colorTexture_.get());
        GLStateCache::activeTexture(GL_TEXTURE0);
        bindTexture(GL_TEXTURE_2D, colorTexture_.get());
        platform::setTextureSampling(GL_LINEAR);
        bindTexture(GL_TEXTURE_2D, nullptr);
        attachColorTexture();
        // A new child starts with the viewport and scissor box WebGL defines
        // (the canvas's size when the page asked for the context); GL would
        // start at 0 x 0.
        if (!canvas()) {
            RenderingContext::viewport[2] = RenderingContext::scissor[2] = static_cast<std::int32_t>(width_);
            RenderingContext::viewport[3] = RenderingContext::scissor[3] = static_cast<std::int32_t>(height_);
        }
        glContext_->setViewportSize(static_cast<int>(width_), static_cast<int>(height_));
        // The multisampled buffer has the depth and stencil the page draws
        // with; the picture it resolves into needs none.
        if (allocateMultisampleBuffer())
            glContext_->clearDefaultFramebuffer(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                    GL_STENCIL_BUFFER_BIT,
                                                defaultFramebuffer_, drawingBufferClearAlpha());
        else
            resizeDepthStencil();
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, boundRenderbuffer ? boundRenderbuffer->name() : 0);
        const std::int32_t* v = RenderingContext::viewport;
        const std::int32_t* s = RenderingContext::scissor;
        GLStateCache::viewport(v[0], v[1], v[2], v[3]);
        GLStateCache::scissor(s[0], s[1], s[2], s[3]);
        // The screen canvas with a drawing buffer of its own: the screen
        // shows that buffer in the canvas's box.
        if (canvas() && canvas()->isScreenCanvas()) {
            GLContext* screen = glContext_->root();
            screen->setOwner(this);
            screen->setDrawingBufferTexture(colorTexture_->name(), false);
            GLContext::makeCurrent(glContext_);
        }
    }
    if (!hasAlpha()) {
        glContext_->clearDefaultFramebuffer(GL_COLOR_BUFFER_BIT, defaultFramebuffer_,
                                            drawingBufferClearAlpha());
        applyColorMask();
    }
}

void WebGLRenderingContext::attachColorTexture(bool allocate) {
    if (!colorTexture_ || !glContext_)
        return;
    // The script starts with nothing bound: the colour texture is bound only
    // while it is being (re)allocated.
    makeCurrent();
    const GLStateCache* record = GLStateCache::current();
    if (allocate) {
        const GLuint previous = GLStateCache::getBoundTexture(
            record ? static_cast<GLenum>(record->activeUnit()) : 0, GL_TEXTURE_2D);
        const ObjectRef<WebGLTexture> previousObject(boundTexture(GL_TEXTURE_2D));
        bindTexture(GL_TEXTURE_2D, colorTexture_.get());
        // New storage without pixels, whatever unpack buffer the page has
        // bound (a WebGL 2 page's would be read from).
        GLint unpackBuffer = 0;
        if (version() >= 2)
            glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &unpackBuffer);
        if (unpackBuffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
        texImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width_), static_cast<GLsizei>(height_), 0,
                   GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        if (unpackBuffer)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, static_cast<GLuint>(unpackBuffer));
        colorTexture_->setUploadInfo(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, false, false,
                                     static_cast<GLsizei>(width_), static_cast<GLsizei>(height_));
        // The page's texture is bound again as the object it bound.
        if (previous != colorTexture_->name()) {
            GLStateCache::recordBoundTextureObject(GL_TEXTURE_2D, previousObject.get());
            GLStateCache::bindTexture(GL_TEXTURE_2D, previous);
        }
    }
    // Straight to GL: the WebGL call attaches only to a framebuffer object the
    // script bound, and this is the context's own default framebuffer (a
    // canvas resized while the page has its own bound must not end up in it).
    // (An antialiased canvas's picture: the framebuffer its multisampled
    // buffer resolves into.)
    const GLuint picture = glContext_->getDefaultFramebuffer();
    const GLuint bound = record ? record->framebuffer() : picture;
    if (bound != picture)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, picture);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_->name(), 0);
    if (bound != picture)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, bound);
}

void WebGLRenderingContext::resizeDepthStencil() {
    // The GL context's buffers go to its own framebuffer, whichever the page
    // has bound.
    const GLStateCache* record = GLStateCache::current();
    const GLuint picture = glContext_->getDefaultFramebuffer();
    const GLuint bound = record ? record->framebuffer() : picture;
    if (bound != picture)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, picture);
    glContext_->resizeDepthStencil(static_cast<int>(width_), static_cast<int>(height_), wantsDepth());
    // A drawing buffer asked for without stencil has none: the page's
    // stencil test then passes, as it does in browsers.
    if (!(attributes_ & kStencilFlag))
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
    if (bound != picture)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, bound);
}

WebGLTexture* WebGLRenderingContext::composedTexture() const {
    if (shownTexture_ && !(glContext_ && glContext_->isDrawn()))
        return shownTexture_.get();
    return colorTexture_.get();
}

void WebGLRenderingContext::keepShownPicture() {
    makeCurrent();
    std::swap(colorTexture_, shownTexture_);
    bool allocate = !colorTexture_ || colorTexture_->width() != static_cast<GLsizei>(width_) ||
                    colorTexture_->height() != static_cast<GLsizei>(height_);
    if (!colorTexture_) {
        const GLuint name = GLStateCache::genTexture();
        if (!name) {
            // No second texture: the canvas clears the one it has, as before.
            std::swap(colorTexture_, shownTexture_);
            return;
        }
        colorTexture_.adopt(new WebGLTexture(name));
        registerTexture(colorTexture_.get());
        const GLStateCache* record = GLStateCache::current();
        const GLuint previous = GLStateCache::getBoundTexture(
            record ? static_cast<GLenum>(record->activeUnit()) : 0, GL_TEXTURE_2D);
        const ObjectRef<WebGLTexture> previousObject(boundTexture(GL_TEXTURE_2D));
        bindTexture(GL_TEXTURE_2D, colorTexture_.get());
        platform::setTextureSampling(GL_LINEAR);
        GLStateCache::recordBoundTextureObject(GL_TEXTURE_2D, previousObject.get());
        GLStateCache::bindTexture(GL_TEXTURE_2D, previous);
        allocate = true;
    }
    attachColorTexture(allocate);
    // The screen's own drawing buffer, should it show this canvas alone
    // again, shows the texture drawn into.
    GLContext* screen = glContext_->root();
    if (screen && screen->owner() == this && screen->drawingBuffer())
        screen->drawingBuffer()->setTexture(colorTexture_->name());
}

void WebGLRenderingContext::makeCurrent() {
    if (!glContext_) {
        attachGLContext(nullptr);
    }
    if (glContext_) {
        GLContext::makeCurrent(glContext_);
        GLStateCache* record = GLStateCache::current();
        if (record && record->vertexArrayUser() != this)
            adoptGLState(record);
        // The screen canvas was placed anew since its viewport and scissor
        // were put on the drawable (a script laid the page out again between
        // frames: a canvas beside it resized). They follow it before the
        // next call draws, clears or reads, as they would at the next frame;
        // otherwise a draw lands where the canvas was while a read looks
        // where it is.
        if (!glContext_->getParent() && glContext_->owner() == this &&
            (glContext_->viewportAppliedScaled() || glContext_->scissorAppliedScaled()) &&
            glContext_->placedAt() != ScreenMetrics::pixelsToCanvas())
            GLContext::applyViewportAndScissor(glContext_, true);
    }
}

bool WebGLRenderingContext::onScreen() const {
    return glContext_ && !glContext_->getParent();
}

// --- sizing --------------------------------------------------------------------------------

void WebGLRenderingContext::clampToDrawingBufferLimit(std::uint32_t& width, std::uint32_t& height) const {
    // The drawing buffer must fit a texture and a viewport: a larger canvas
    // gets the largest buffer GL can hold, as WebGL allows.
    // Before GL is attached the screen's limits stand for it (one share group).
    const GLContext* limits = glContext_ ? glContext_ : screenOf(runtime_);
    const GLint texture = maxTextureSize_ > 0 ? maxTextureSize_ : (limits ? limits->maxTextureSize() : 0);
    auto limit = [&](int axis) {
        const GLint dim = maxViewportDims_[axis];
        const GLint both = texture > 0 && dim > 0 ? std::min(texture, dim) : std::max(texture, dim);
        return static_cast<std::uint32_t>(std::max(both, 0));
    };
    const std::uint32_t limitX = limit(0), limitY = limit(1);
    if ((limitX > 0 && width > limitX) || (limitY > 0 && height > limitY)) {
        Logger::log(LOG_WARNING, "CanvasResize(%d, %d) exceeds the limitted size(%d) of this device.",
                    static_cast<int>(width), static_cast<int>(height),
                    static_cast<int>(std::max(limitX, limitY)));
        if (limitX > 0 && width > limitX)
            width = limitX;
        if (limitY > 0 && height > limitY)
            height = limitY;
    }
}

void WebGLRenderingContext::resize(std::uint32_t width, std::uint32_t height) {
    if (width == width_ && height == height_)
        return;
    if (!glContext_) {
        width_ = width;
        height_ = height;
        return;
    }
    clampToDrawingBufferLimit(width, height);
    width_ = width;
    height_ = height;
    // A page's viewport and scissor box stay as it set them when its canvas
    // changes size (WebGL resets neither); on the screen they are in canvas
    // units, so they are placed again by the canvas's new metrics.
    if (!glContext_->getParent()) {
        if (glContext_->owner() == this)
            GLContext::applyViewportAndScissor(glContext_, true);
    } else {
        // A picture of the old size is not shown again: the new, cleared
        // buffer is, as a browser shows a resized canvas.
        shownTexture_.reset();
        attachColorTexture();
        if (!allocateMultisampleBuffer())
            resizeDepthStencil();
        // The stencil buffer was bound to be resized: the script's binding again.
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, boundRenderbuffer ? boundRenderbuffer->name() : 0);
    }
    // A drawing buffer of a new size starts cleared, as a new one would.
    glContext_->clearDefaultFramebuffer(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT,
                                        defaultFramebuffer_, drawingBufferClearAlpha());
}

// --- read-back --------------------------------------------------------------------------------

std::uint8_t* WebGLRenderingContext::readRect(int x, int y, int width, int height, const char* operation) {
    if (width <= 0 || height <= 0)
        return nullptr;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!pixels) {
        Logger::log(LOG_ERROR, "WebGL.%s: no memory for %dx%d pixels", operation, width, height);
        return nullptr;
    }
    // Rows of RGBA bytes are always 4-aligned.
    const GLint pack = GLStateCache::current() ? GLStateCache::current()->packAlignment() : 4;
    if (pack > 4)
        GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    if (pack > 4)
        GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, pack);
    return pixels;
}

namespace {

struct ReadRegion {
    int x = 0, y = 0, width = 0, height = 0;
    bool clipped = false;
};

// The part of a requested rectangle that the drawable really holds. Pixels
// outside it do not exist: reading them would only cost memory (a canvas far
// larger than its refused texture asked for gigabytes).
ReadRegion clipToDrawable(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
                          int drawableWidth, int drawableHeight) {
    ReadRegion r;
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(x + width, drawableWidth);
    const std::int64_t y1 = std::min<std::int64_t>(y + height, drawableHeight);
    if (width <= 0 || height <= 0 || x1 <= x0 || y1 <= y0)
        return r;
    r.x = static_cast<int>(x0);
    r.y = static_cast<int>(y0);
    r.width = static_cast<int>(x1 - x0);
    r.height = static_cast<int>(y1 - y0);
    r.clipped = r.width != width || r.height != height;
    return r;
}

// An output size in proportion to the part of the source that was read.
int scaledPart(int size, int part, std::int64_t whole) {
    if (whole <= 0)
        return 0;
    return std::max(1, static_cast<int>(static_cast<std::int64_t>(size) * part / whole));
}

// The largest picture GL can hold here: the texture and viewport maximums.
int readLimit(const WebGLRenderingContext& gl) {
    GLint limit = gl.maxTextureSize() > 0 ? gl.maxTextureSize()
                                          : (gl.getGLContext() ? gl.getGLContext()->maxTextureSize() : 0);
    for (int i = 0; i < 2; ++i) {
        const GLint dim = gl.maxViewportDims()[i];
        if (dim > 0)
            limit = limit > 0 ? std::min(limit, dim) : dim;
    }
    return limit > 0 ? static_cast<int>(limit) : 0;
}

// The pixels the drawable has: the screen's storage, or the colour texture
// when GL accepted its size (one beyond the maximum was refused and holds
// nothing).
void drawableSize(const WebGLRenderingContext& gl, bool screen, int& width, int& height) {
    width = height = 0;
    GLContext* context = gl.getGLContext();
    if (!context)
        return;
    if (screen) {
        width = context->width;
        height = context->height;
        // Storage not attached yet (a surface of its own): GL's maximum bounds it.
        if (width <= 0 || height <= 0)
            width = height = readLimit(gl);
        return;
    }
    const std::int64_t limit = readLimit(gl);
    if (limit > 0 && (gl.width() > limit || gl.height() > limit))
        return;
    width = static_cast<int>(gl.width());
    height = static_cast<int>(gl.height());
}

} // namespace

// The picture of the drawing buffer as it is shown: unpremultiplied RGBA
// rows, bottom row first, `width` x `height` read at the canvas size `outWidth`
// x `outHeight` (a clipped read gives a part of it). Null (logged) when there
// is nothing to read.
std::uint8_t* WebGLRenderingContext::readPicture(const char* operation, int& width, int& height,
                                                 int& outWidth, int& outHeight) {
    makeCurrent();
    if (!glContext_)
        return nullptr;
    const std::int64_t cw = width_, ch = height_;
    if (cw <= 0 || ch <= 0) {
        Logger::log(LOG_WARNING, "WebGL.%s: the canvas is empty (%lldx%lld)", operation,
                    static_cast<long long>(cw), static_cast<long long>(ch));
        return nullptr;
    }
    const int limit = readLimit(*this);
    if (limit > 0 && (cw > limit || ch > limit)) {
        Logger::log(LOG_WARNING, "WebGL.%s: the canvas (%lldx%lld) exceeds the GL maximum of %d", operation,
                    static_cast<long long>(cw), static_cast<long long>(ch), limit);
        return nullptr;
    }
    const int w = static_cast<int>(cw), h = static_cast<int>(ch);
    // On the screen the canvas was drawn scaled and placed by the metrics:
    // read that region and give it back at the canvas size. Rows come
    // bottom-up from GL either way.
    std::int64_t x = 0, y = 0, rw = w, rh = h;
    if (onScreen()) {
        // A canvas the metrics place nowhere (no view frame yet, or a zero
        // scale) holds its picture where it was drawn: at the origin.
        const auto r = ScreenMetrics::mapToPixels(0, 0, w, h);
        if (r.width > 0 && r.height > 0) {
            x = r.x;
            y = r.y;
            rw = r.width;
            rh = r.height;
        }
    }
    int dw = 0, dh = 0;
    drawableSize(*this, onScreen(), dw, dh);
    const ReadRegion region = clipToDrawable(x, y, rw, rh, dw, dh);
    if (region.width <= 0) {
        Logger::log(LOG_WARNING, "WebGL.%s: nothing to read (%lldx%lld on a %dx%d drawable)", operation,
                    static_cast<long long>(rw), static_cast<long long>(rh), dw, dh);
        return nullptr;
    }
    outWidth = region.clipped ? scaledPart(w, region.width, rw) : w;
    outHeight = region.clipped ? scaledPart(h, region.height, rh) : h;
    glFlush();
    const ReadsResolvedPicture resolved(*this, true);
    std::uint8_t* pixels = readRect(region.x, region.y, region.width, region.height, operation);
    if (!pixels) {
        Logger::log(LOG_WARNING, "WebGL.%s: nothing to read (%dx%d on the drawable)", operation, region.width,
                    region.height);
        return nullptr;
    }
    width = region.width;
    height = region.height;
    // A drawing buffer without alpha reads back opaque.
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (!hasAlpha()) {
        for (std::size_t i = 0; i < count; ++i)
            pixels[i * 4 + 3] = 255;
    } else if (premultipliedAlpha()) {
        ImageCodec::unpremultiplyAlpha(pixels, count);
    }
    return pixels;
}

std::string WebGLRenderingContext::toDataURL(const PictureFormat& format) {
    int width = 0, height = 0, outWidth = 0, outHeight = 0;
    std::uint8_t* pixels = readPicture("toDataURL", width, height, outWidth, outHeight);
    if (!pixels)
        return "data:,";
    std::string url = ImageCodec::toDataURL(pixels, width, height, true, outWidth, outHeight, format);
    std::free(pixels);
    return url.empty() ? std::string("data:,") : url;
}

bool WebGLRenderingContext::readPicture(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    int w = 0, h = 0, outWidth = 0, outHeight = 0;
    std::uint8_t* pixels = readPicture("texImage2D", w, h, outWidth, outHeight);
    if (!pixels)
        return false;
    // A picture the screen shows scaled is copied on the GPU instead.
    const bool whole = w == outWidth && h == outHeight;
    if (whole) {
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        rgba.resize(row * static_cast<std::size_t>(h));
        ImageCodec::flipRows(rgba.data(), pixels, row, static_cast<std::size_t>(h));
        width = w;
        height = h;
    }
    std::free(pixels);
    return whole;
}

std::string WebGLRenderingContext::toTempFilePathSync(int x, int y, int width, int height, int destWidth,
                                                      int destHeight, int fileType, float quality) {
    makeCurrent();
    if (!glContext_)
        return {};
    if (destWidth <= 0)
        destWidth = width;
    if (destHeight <= 0)
        destHeight = height;
    std::int64_t rx = x, ry = y, rw = width, rh = height;
    if (onScreen()) {
        const auto r = ScreenMetrics::mapToPixels(x, y, width, height);
        rx = r.x;
        ry = r.y;
        rw = r.width;
        rh = r.height;
    }
    int dw = 0, dh = 0;
    drawableSize(*this, onScreen(), dw, dh);
    const ReadRegion region = clipToDrawable(rx, ry, rw, rh, dw, dh);
    if (region.width <= 0) {
        Logger::log(LOG_ERROR, "WebGL.toTempFilePathSync: nothing to read in %lldx%lld",
                    static_cast<long long>(rw), static_cast<long long>(rh));
        return {};
    }
    if (region.clipped) {
        destWidth = scaledPart(destWidth, region.width, rw);
        destHeight = scaledPart(destHeight, region.height, rh);
    }
    const int limit = readLimit(*this);
    if (limit > 0 && (destWidth > limit || destHeight > limit)) {
        Logger::log(LOG_ERROR, "WebGL.toTempFilePathSync: %dx%d exceeds the GL maximum of %d", destWidth,
                    destHeight, limit);
        return {};
    }
    const TempImageFiles::Path path = TempImageFiles::make(fileType ? ".jpg" : ".png");
    glFlush();
    const ReadsResolvedPicture resolved(*this, true);
    std::uint8_t* pixels = readRect(region.x, region.y, region.width, region.height, "toTempFilePathSync");
    if (!pixels) {
        Logger::log(LOG_ERROR, "WebGL.toTempFilePathSync: nothing to read in %dx%d", region.width,
                    region.height);
        return {};
    }
    const bool ok = ImageCodec::writeImageFile(path.disk.c_str(), pixels, region.width, region.height, true,
                                               destWidth, destHeight, 4, quality, fileType != 0);
    std::free(pixels);
    return ok ? path.script : std::string();
}

bool WebGLRenderingContext::readPixelsInto(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                           GLenum type, void* destination, int destinationKind,
                                           std::size_t destinationLength) {
    makeCurrent();
    if (!destination) {
        error("readPixels", "GL_INVALID_VALUE", "no destination ArrayBufferView");
        return false;
    }
    int kind = 1;
    switch (type) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_HALF_FLOAT_OES:
        kind = 2;
        break;
    case GL_FLOAT:
        kind = 4;
        break;
    default:
        kind = 1;
        break;
    }
    if (destinationKind != kind || destinationKind == 5) {
        error("readPixels", "GL_INVALID_OPERATION",
              "ArrayBufferView was the wrong type for the pixel format");
        return false;
    }
    if (width < 0 || height < 0) {
        error("readPixels", "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    // GL writes every row it is asked for: the array must hold them all.
    std::size_t pixel = bytesPerPixel(format, type);
    if (pixel == 0)
        pixel = 4;
    const std::size_t align = static_cast<std::size_t>(
        GLStateCache::current() ? std::max(GLStateCache::current()->packAlignment(), 1) : 4);
    const std::size_t row = static_cast<std::size_t>(width) * pixel;
    const std::size_t stride = (row + align - 1) / align * align;
    const std::size_t needed = height == 0 ? 0 : stride * static_cast<std::size_t>(height - 1) + row;
    if (destinationLength < needed) {
        error("readPixels", "GL_INVALID_OPERATION", "ArrayBufferView not large enough for request");
        return false;
    }
    if (!glContext_)
        return false;
    glFlush();
    const ReadsResolvedPicture resolved(*this, false);
    readPixelsClipped(x, y, width, height, format, type, destination, pixel, stride);
    return true;
}

// --- copies into other textures -----------------------------------------------------------

// On the screen the canvas was drawn scaled and placed by the metrics: its
// picture is that region of the drawable, brought back to the canvas size
// (as toDataURL reads it), not a canvas-sized corner of the drawable.
std::uint8_t* WebGLRenderingContext::readScreenPicture(int width, int height, const char* operation) {
    auto mapped = ScreenMetrics::mapToPixels(0, 0, width, height);
    // Metrics that do not place the canvas yet: the drawable holds it as it is.
    if (mapped.width <= 0 || mapped.height <= 0)
        mapped = ScreenMetrics::Rect{0, 0, width, height};
    int dw = 0, dh = 0;
    drawableSize(*this, true, dw, dh);
    const ReadRegion region = clipToDrawable(mapped.x, mapped.y, mapped.width, mapped.height, dw, dh);
    if (region.width <= 0)
        return nullptr;
    std::uint8_t* pixels = readRect(region.x, region.y, region.width, region.height, operation);
    if (!pixels || (!region.clipped && region.width == width && region.height == height))
        return pixels;
    // A canvas shown scaled was drawn at the drawable's resolution. Each canvas
    // pixel takes the drawable pixel under its centre, which is what drawing at
    // the canvas's own size would have given it; averaging would blend colours
    // across every edge the picture has.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    auto* sized = static_cast<std::uint8_t*>(std::calloc(bytes, 1));
    if (sized) {
        const auto centre = [](int index, int from, int to) {
            return static_cast<long>((2 * static_cast<std::int64_t>(index) + 1) * to /
                                     (2 * static_cast<std::int64_t>(from)));
        };
        std::vector<long> columns(static_cast<std::size_t>(width));
        for (int i = 0; i < width; ++i)
            columns[static_cast<std::size_t>(i)] = mapped.x + centre(i, width, mapped.width) - region.x;
        for (int j = 0; j < height; ++j) {
            const long sy = mapped.y + centre(j, height, mapped.height) - region.y;
            if (sy < 0 || sy >= region.height)
                continue;
            for (int i = 0; i < width; ++i) {
                const long sx = columns[static_cast<std::size_t>(i)];
                if (sx < 0 || sx >= region.width)
                    continue;
                std::memcpy(sized + (static_cast<std::size_t>(j) * width + i) * 4,
                            pixels + (static_cast<std::size_t>(sy) * region.width + sx) * 4, 4);
            }
        }
    }
    std::free(pixels);
    return sized;
}

bool WebGLRenderingContext::readScreenPixels(GLint x, GLint y, GLsizei width, GLsizei height,
                                             std::uint8_t* out, std::size_t stride) {
    const int cw = static_cast<int>(width_), ch = static_cast<int>(height_);
    std::uint8_t* picture = readScreenPicture(cw, ch, "readPixels");
    if (!picture)
        return false;
    for (GLsizei row = 0; row < height; ++row) {
        std::uint8_t* line = out + static_cast<std::size_t>(row) * stride;
        const long sy = static_cast<long>(y) + row;
        for (GLsizei column = 0; column < width; ++column) {
            const long sx = static_cast<long>(x) + column;
            if (sx >= 0 && sy >= 0 && sx < cw && sy < ch)
                std::memcpy(line + column * 4, picture + (static_cast<std::size_t>(sy) * cw + sx) * 4, 4);
        }
    }
    std::free(picture);
    return true;
}

template <class CopyFramebuffer, class Upload>
void WebGLRenderingContext::copyPicture(GLuint texture, GLenum target, const char* operation,
                                        CopyFramebuffer&& copyFramebuffer, Upload&& upload) {
    makeCurrent();
    if (!glContext_)
        return;
    const GLStateCache* record = GLStateCache::current();
    const GLuint remembered =
        GLStateCache::getBoundTexture(record ? static_cast<GLenum>(record->activeUnit()) : 0, target);
    GLStateCache::bindTexture(target, texture);
    const int w = static_cast<int>(width_), h = static_cast<int>(height_);
    if (glContext_->getParent()) {
        const ReadsResolvedPicture resolved(*this, true);
        copyFramebuffer(w, h);
    } else if (std::uint8_t* pixels = readScreenPicture(w, h, operation)) {
        ImageCodec::flipRows(pixels, pixels, static_cast<std::size_t>(w) * 4, static_cast<std::size_t>(h));
        const GLint unpack = record ? record->unpackAlignment() : 4;
        if (unpack > 4)
            GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        upload(w, h, pixels);
        if (unpack > 4)
            GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, unpack);
        std::free(pixels);
    }
    GLStateCache::bindTexture(target, remembered);
}

void WebGLRenderingContext::copyToTexture(GLuint texture, GLenum target, GLint level, GLenum internalFormat) {
    copyPicture(
        texture, target, "copyToTexture",
        [&](int w, int h) { glCopyTexImage2D(target, level, internalFormat, 0, 0, w, h, 0); },
        [&](int w, int h, const std::uint8_t* pixels) {
            glTexImage2D(target, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        });
}

void WebGLRenderingContext::copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                             GLint yoffset) {
    copyPicture(
        texture, target, "copySubToTexture",
        [&](int w, int h) { glCopyTexSubImage2D(target, level, xoffset, yoffset, 0, 0, w, h); },
        [&](int w, int h, const std::uint8_t* pixels) {
            glTexSubImage2D(target, 0, xoffset, yoffset, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        });
}

WebGLTexture* WebGLRenderingContext::getSnapshotTexture() {
    makeCurrent();
    if (!glContext_)
        return nullptr;
    const GLuint name = GLStateCache::genTexture();
    if (!name)
        return nullptr;
    auto* texture = new WebGLTexture(name);
    // The page's own unit and unit-0 texture come back afterwards: a snapshot
    // taken for another canvas must not unbind what the page draws with.
    const GLStateCache* record = GLStateCache::current();
    const GLenum previousUnit = GL_TEXTURE0 + (record ? static_cast<GLenum>(record->activeUnit()) : 0);
    GLStateCache::activeTexture(GL_TEXTURE0);
    const GLuint previousTexture = GLStateCache::getBoundTexture(0, GL_TEXTURE_2D);
    GLStateCache::bindTexture(GL_TEXTURE_2D, name);
    platform::setTextureSampling(GL_LINEAR);
    // The other canvas composites colours multiplied by alpha, and a drawing
    // buffer without alpha is opaque there.
    bool converted = false;
    if (!hasAlpha() || !premultipliedAlpha()) {
        int w = 0, h = 0, outWidth = 0, outHeight = 0;
        if (std::uint8_t* pixels = readPicture("drawImage", w, h, outWidth, outHeight)) {
            if (w == outWidth && h == outHeight) {
                ImageCodec::premultiplyAlpha(pixels, pixels, w, h, 1);
                GLStateCache::bindTexture(GL_TEXTURE_2D, name);
                const GLint unpack = record ? record->unpackAlignment() : 4;
                if (unpack != 1)
                    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
                if (unpack != 1)
                    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, unpack);
                converted = true;
            }
            std::free(pixels);
        }
    }
    if (!converted)
        copyToTexture(name, GL_TEXTURE_2D, 0, hasAlpha() ? GL_RGBA : GL_RGB);
    GLStateCache::bindTexture(GL_TEXTURE_2D, previousTexture);
    GLStateCache::activeTexture(previousUnit);
    return texture;
}

// --- screen -----------------------------------------------------------------------------------

void WebGLRenderingContext::drawToDrawingBuffer() {
    GLContext* screen = screenOf(runtime_);
    if (!screen)
        return;
    if (!screen->owner() && !glContext_) {
        // One shown at a size not its own, past the window's edge or
        // antialiased gets a drawing buffer of its own, which the screen
        // shows (below).
        if (!canvas() || (drawsOnScreen(*canvas()) && !multisampled())) {
            attachGLContext(screen);
            return;
        }
        makeCurrent();
    }
    // A canvas that drew straight into the screen before (it was shown,
    // left the page and is back) owns it again.
    if (!screen->owner() && glContext_ == screen) {
        screen->setOwner(this);
        return;
    }
    if (screen->owner() == this)
        return;
    // This context draws into a texture of its own (a child, or about to get
    // one): the screen shows that texture.
    makeCurrent();
    if (!colorTexture_)
        return;
    screen->setOwner(this);
    screen->setDrawingBufferTexture(colorTexture_->name(), false);
}

// --- extensions --------------------------------------------------------------------------------

WebGLRenderingContext::ExtensionRegistry& WebGLRenderingContext::extensions() {
    if (!extensions_) {
        makeCurrent();
        extensions_ = std::make_unique<ExtensionRegistry>();
        if (!glContext_)
            return *extensions_;
        std::set<std::string> device;
        if (const char* list = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS))) {
            std::istringstream words(list);
            for (std::string word; words >> word;)
                device.insert(word);
        }
        const char* glVersion = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        if (glVersion && std::strncmp(glVersion, "OpenGL ES ", 10) == 0 && glVersion[10] >= '3')
            device.insert("ES3");
        extensions_->textureLodIn300 = device.count("GL_EXT_shader_texture_lod") == 0;
        for (const WebGLExtensionRow* row = webglExtensionRows(); row->name; ++row) {
            if (!(row->versions & (1u << (version() - 1))))
                continue;
            std::istringstream needs(row->needs);
            bool all = true;
            for (std::string word; all && needs >> word;)
                all = device.count(word) != 0;
            if (all)
                extensions_->supported.push_back(row);
        }
    }
    return *extensions_;
}

int WebGLRenderingContext::findExtension(const std::string& name) {
    // Games written for early browsers ask for vendor-prefixed names: the
    // first prefix found is dropped and the rest answers the plain name's
    // object. Names are matched without regard to case, as browsers do.
    const char* rest = name.c_str();
    for (const char* prefix : {"MOZ_", "OP_", "WEBKIT_"}) {
        if (std::strncmp(rest, prefix, std::strlen(prefix)) == 0) {
            rest += std::strlen(prefix);
            break;
        }
    }
    for (const WebGLExtensionRow* row : extensions().supported)
        if (strcasecmp(rest, row->name) == 0)
            return row->id;
    return WebGLExtensionObject::kNone;
}

bool WebGLRenderingContext::offered(int id) {
    for (const WebGLExtensionRow* row : extensions().supported)
        if (row->id == id)
            return true;
    return false;
}

bool WebGLRenderingContext::extensionEnabled(int id) const {
    if (version() >= 2) {
        const WebGLExtensionRow* row = webglExtensionRow(id);
        if (row && (row->versions & WebGLExtensionRow::kCoreInWebGL2))
            return true;
    }
    return pageEnabled(id);
}

bool WebGLRenderingContext::pageEnabled(int id) const {
    return extensions_ && extensions_->objects.count(id) != 0;
}

WebGLExtensionObject* WebGLRenderingContext::getExtension(const std::string& name) {
    makeCurrent();
    const int id = findExtension(name);
    if (id == WebGLExtensionObject::kNone) {
        // Pages probe for names freely; browsers answer null without a word.
        Logger::log(LOG_DEBUG, "gl.getExtension(%s): not offered", name.c_str());
        return nullptr;
    }
    auto& objects = extensions().objects;
    auto found = objects.find(id);
    if (found != objects.end()) {
        found->second->addRef();
        return found->second;
    }
    // A compressed texture extension's constants are its formats: data of
    // them is taken once the extension is asked for.
    const WebGLExtensionRow* row = webglExtensionRow(id);
    if (row && (std::strncmp(row->name, "WEBGL_compressed_texture_", 25) == 0 ||
                std::strncmp(row->name, "EXT_texture_compression_", 24) == 0)) {
        for (const WebGLExtensionRow::Constant* c = row->constants; c->name; ++c)
            if (std::find(compressedFormats_.begin(), compressedFormats_.end(), c->value) ==
                compressedFormats_.end())
                compressedFormats_.push_back(c->value);
    }
    // The context keeps the object and its wrapper (with what script put on
    // it) for as long as it lives: every later call answers the same one.
    auto* object = new WebGLExtensionObject(this, id);
    object->retain();
    objects[id] = object;
    // WEBGL_multi_draw's instanced draws come with it: enabling it enables
    // ANGLE_instanced_arrays (its divisor and calls), as in browsers.
    if (id == WebGLExtensionObject::kMultiDraw && version() < 2 &&
        !pageEnabled(WebGLExtensionObject::kInstancedArrays))
        if (WebGLExtensionObject* instanced = getExtension("ANGLE_instanced_arrays"))
            instanced->decRef();
    return object;
}

std::vector<std::string> WebGLRenderingContext::getSupportedExtensions() {
    std::vector<std::string> names;
    for (const WebGLExtensionRow* row : extensions().supported)
        names.emplace_back(row->name);
    return names;
}

// --- messages ------------------------------------------------------------------------------------

void WebGLRenderingContext::error(const char* operation, const char* glError, const char* reason) {
    // A page that loops over refused calls would flood the log and stall on
    // it: past a bound only getError hears of them, as in browsers.
    if (loggedErrors_ < kMaxLoggedErrors) {
        Logger::log(LOG_ERROR, "WebGL.%s: Error(%s): %s", operation, glError, reason);
    } else if (loggedErrors_ == kMaxLoggedErrors) {
        Logger::log(LOG_ERROR, "WebGL: too many errors, no more are logged for this context");
    }
    if (loggedErrors_ <= kMaxLoggedErrors)
        ++loggedErrors_;
    static const struct {
        const char* name;
        GLenum value;
    } kErrors[] = {{"GL_INVALID_ENUM", GL_INVALID_ENUM},
                   {"GL_INVALID_VALUE", GL_INVALID_VALUE},
                   {"GL_INVALID_OPERATION", GL_INVALID_OPERATION},
                   {"GL_OUT_OF_MEMORY", GL_OUT_OF_MEMORY},
                   {"GL_INVALID_FRAMEBUFFER_OPERATION", GL_INVALID_FRAMEBUFFER_OPERATION}};
    for (const auto& e : kErrors) {
        if (std::strcmp(e.name, glError) == 0) {
            recordError(e.value);
            return;
        }
    }
}

} // namespace nimbo
