/*
 * Plays back a recorded command buffer as OpenGL draws and makes the textures those draws need.
 * The context and its buffers are created on first use by init; executeCommands then walks the
 * words, uploads vertex and index segments and hands the draws to drawQuads or drawFiltered. A
 * running index offset ties draws to the current segment, so uploads must precede the draws that
 * use them. The active buffer stands in for the screen, while the bound one receives the drawing
 * now; both are kept with their ids so that a destroyed buffer is noticed. Shapes and text share
 * one 2D canvas, whose pixels become textures.
 */
#include "engine/display/OpenGLRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/DisplayNode.h"
#include "engine/display/DisplayResources.h"
#include "engine/display/GraphicsNode.h"
#include "engine/display/NodeTypes.h"
#include "engine/display/RenderBuffer.h"
#include "engine/display/TextNode.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

#ifndef GL_UNPACK_PREMULTIPLY_ALPHA_WEBGL
// A WebGL pixel-store parameter that OpenGL ES headers do not define.
#define GL_UNPACK_PREMULTIPLY_ALPHA_WEBGL 0x9241
#endif

namespace nimbo {

namespace {
// 4096 quads use 16384 vertices, so the highest index is 16383 and fits the 16-bit index type.
constexpr std::int32_t kPatternQuads = 4096;
constexpr std::int32_t kPatternIndices = kPatternQuads * 6;

// Words each opcode takes, the opcode included; 0 for values that are not
// commands.
std::int32_t commandLength(std::int32_t op) {
    // The lengths must agree with the words the recorder writes, because executeCommands steps by
    // them: a command 1 at word 1 puts the next opcode at word 5. A wrong length would make it
    // read an argument as an opcode.
    switch (op) {
    case 0:
        return 3;
    case 1:
        return 4;
    case 2:
        return 2;
    case 4:
    case 5:
        return 4;
    case 6:
        return 5;
    case 7:
    case 8:
    case 9:
        return 1;
    case 10:
    case 11:
        return 2;
    case 12:
        return 4;
    case 14:
        return 3;
    case 15:
        return 3;
    case 19:
        return 5;
    case 20:
        return 4;
    case 21:
    case 22:
        return 3;
    case 23:
    case 24:
        return 4;
    case 25:
        return 2;
    case 26:
        return 3;
    case 27:
        return 3;
    default:
        // Without a length there is no way to find the next command, so the caller ends the frame
        // here.
        return 0;
    }
}
} // namespace

OpenGLRenderer::OpenGLRenderer(DisplayList* list, NativeContext* runtime)
    : Renderer(list), runtime_(runtime) {}

// Render buffers are destroyed while the context still exists and is current, and only then is the
// context given up. The active buffer is forgotten first, so no pointer to a destroyed one
// remains.
OpenGLRenderer::~OpenGLRenderer() {
    if (gl_) {
        gl_->makeCurrent();
        active_ = nullptr;
        activeId_ = 0;
        // The ids are gathered first so that no buffer is destroyed while the table is being
        // walked.
        std::vector<std::int32_t> ids;
        DisplayList::renderBuffers().forEach(
            [&](void* p) { ids.push_back(static_cast<RenderBuffer*>(p)->id); });
        for (std::int32_t id : ids)
            DisplayList::destroyRenderBuffer(id);
        pendingSize = false;
        releaseGL();
    }
    if (text_)
        text_->decRef();
}

// Gives up everything tied to the context and does nothing without one, so init can call it
// unconditionally. The context itself goes last, since deleting the buffers and programs needs it.
// The text canvas is kept and survives a new init.
void OpenGLRenderer::releaseGL() {
    if (!gl_)
        return;
    gl_->makeCurrent();
    if (vertexBuffer_) {
        // Deletes the GL object first, then drops the renderer's own count on its wrapper.
        gl_->deleteBuffer(vertexBuffer_);
        vertexBuffer_->decRef();
        vertexBuffer_ = nullptr;
    }
    if (indexBuffer_) {
        gl_->deleteBuffer(indexBuffer_);
        indexBuffer_->decRef();
        indexBuffer_ = nullptr;
    }
    // Programs are deleted through the context that made them.
    customPrograms_.clear();
    // Cleared before the cache goes, because setViewport reads uniforms through this pointer.
    currentProgram_ = nullptr;
    programs_.reset();
    bound_ = nullptr;
    boundId_ = 0;
    gl_->decRef();
    gl_ = nullptr;
}

// Can be called again: the old context is released first, and all state that described it is set
// anew.
void OpenGLRenderer::init() {
    releaseGL();
    gl_ = new WebGLRenderingContext(nullptr, WebGLRenderingContext::kRendererAttributes);
    programs_ = std::make_unique<ProgramCache>(gl_);
    customPrograms_.clear();
    currentProgram_ = nullptr;
    Renderer::init();
    if (!runtime_)
        runtime_ = NativeContext::current();
    gl_->disable(GL_DEPTH_TEST);
    gl_->disable(GL_CULL_FACE);
    gl_->enable(GL_BLEND);
    gl_->blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The fields mirror the factors given to GL, because executeCommands sets them again at the
    // start of a frame.
    blendSource_ = GL_ONE;
    blendDestination_ = GL_ONE_MINUS_SRC_ALPHA;
    gl_->colorMask(true, true, true, true);
    gl_->activeTexture(GL_TEXTURE0);
    // Both buffers stay bound after creation; the uploads go to whatever is bound to the target,
    // not to a named buffer.
    vertexBuffer_ = gl_->createBuffer();
    gl_->bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    indexBuffer_ = gl_->createBuffer();
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    quadPattern_ = false;
    uploadQuadPattern();
    // Gives the viewport code a current program, so that a pending resize below already reaches
    // its projection uniform.
    if (ShaderProgram* p = programs_->builtin(ProgramCache::TEXTURE))
        useProgram(p, nullptr, -1, -1);
    // A pending size can only be applied once the context exists, as resize refuses to work
    // without one.
    if (pendingSize) {
        pendingSize = false;
        resize(pendingWidth, pendingHeight);
    }
    // The canvas is made once and needs the runtime's shared 2D context. Without that it stays
    // null, and a later init tries again.
    if (!text_ && runtime_ && runtime_->getShared2dContext()) {
        text_ = new CanvasRenderingContext2D(nullptr);
        text_->setFontPath("Arial");
        text_->setTextAlign("left");
        text_->setTextBaseline("middle");
    }
}

// Creates the GL context on demand. The result can still be null afterwards, so both rasterising
// methods test it.
CanvasRenderingContext2D* OpenGLRenderer::getTextContext() {
    if (!gl_)
        init();
    return text_;
}

// Draws the node's recorded paths on the shared canvas and copies the pixels into the node's
// texture. Each way out clears `changed`, failures included, so a node that cannot be drawn is not
// retried until it changes again.
void OpenGLRenderer::rasterizeGraphics(GraphicsNode* g) {
    CanvasRenderingContext2D* ctx = getTextContext();
    const DisplayRect box = g->box;
    // Written as a negated comparison so that a NaN size is refused along with zero and negative
    // ones.
    if (!ctx || !(box.width > 0 && box.height > 0) || g->paths.empty()) {
        g->changed = 0;
        return;
    }
    float sx = ScreenMetrics::getCanvasScaleX(), sy = ScreenMetrics::getCanvasScaleY();
    // When the scale would shrink either side below one pixel, both go back to 1: a box 0.8 wide
    // at scale 0.5 would give 0.4 pixels, and now gives a canvas one pixel wide.
    if (!(box.width * sx >= 1) || !(box.height * sy >= 1))
        sx = sy = 1;
    // A texture larger than the driver's limit could not be created, so each side is cut to it;
    // 4096 is used when the context reports none.
    const float limit = gl_->maxTextureSize() > 0 ? static_cast<float>(gl_->maxTextureSize()) : 4096.0f;
    const float cw = std::min(std::ceil(box.width * sx), limit),
                ch = std::min(std::ceil(box.height * sy), limit);
    // The product is taken in 64 bits, since two large sides can exceed 32.
    const std::int64_t pixels = static_cast<std::int64_t>(cw) * static_cast<std::int64_t>(ch);
    if (!takeFramePixels(pixels, g->texturePixels, "graphics rasterisation")) {
        // Shown as nothing, and tried again once it has changed.
        g->setTexture(nullptr);
        g->changed = 0;
        return;
    }
    // The canvas is shared with text and earlier shapes, so its size, transform and pixels are all
    // set before drawing.
    ctx->resize(static_cast<std::uint32_t>(cw), static_cast<std::uint32_t>(ch));
    ctx->setTransform(1, 0, 0, 1, 0, 0);
    ctx->clearRect(0, 0, static_cast<int>(cw), static_cast<int>(ch));
    // The content fills the whole integer canvas.
    ctx->setTransform(cw / box.width, 0, 0, ch / box.height, 0, 0);
    // Moves the box's corner to the canvas origin, so content at negative coordinates is kept too.
    ctx->translate(-box.x, -box.y);
    g->replay(*ctx);
    ctx->translate(box.x, box.y);
    // The texture and its parameters are set up once; later rasterisations replace only its
    // pixels.
    if (!g->texture) {
        WebGLTexture* tex = gl_->createTexture();
        if (!tex) {
            g->changed = 0;
            return;
        }
        gl_->bindTexture(GL_TEXTURE_2D, tex);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        g->setTexture(tex);
    }
    ctx->copyToTexture(g->texture->name(), GL_TEXTURE_2D, 0, GL_RGBA);
    g->setTexturePixels(pixels);
    // The canvas has just done its own drawing and copying, so the renderer's context is made
    // current again before any more GL calls.
    gl_->makeCurrent();
    g->changed = 0;
}

bool OpenGLRenderer::rasterizeText(TextNode* t) {
    CanvasRenderingContext2D* ctx = getTextContext();
    if (!ctx || !gl_)
        return false;
    return t->rasterize(*ctx, *gl_);
}

// Fills the bound index buffer with two triangles per quad, sharing the corners b and b + 2. Quad
// 1, for example, has vertices 4 to 7 and gets the indices 4, 5, 6 and 4, 6, 7. Vertices must
// therefore be written corner by corner around each quad.
void OpenGLRenderer::uploadQuadPattern() {
    std::vector<std::uint16_t> pattern(static_cast<std::size_t>(kPatternIndices));
    for (std::int32_t k = 0; k < kPatternQuads; k++) {
        const auto b = static_cast<std::uint16_t>(4 * k);
        std::uint16_t* p = &pattern[static_cast<std::size_t>(6 * k)];
        p[0] = b;
        p[1] = static_cast<std::uint16_t>(b + 1);
        p[2] = static_cast<std::uint16_t>(b + 2);
        p[3] = b;
        p[4] = static_cast<std::uint16_t>(b + 2);
        p[5] = static_cast<std::uint16_t>(b + 3);
    }
    gl_->bufferDataRaw(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(pattern.size() * 2), pattern.data(),
                       GL_STATIC_DRAW);
    // Spares command 26 another upload until custom indices overwrite the buffer.
    quadPattern_ = true;
}

void OpenGLRenderer::beginFrame() {
    if (!gl_)
        init();
    Renderer::beginFrame();
}

void OpenGLRenderer::endFrame() {
    Renderer::endFrame();
}

// Changes the screen's size and leaves the screen bound, whatever target was bound before. The
// active buffer is not changed.
void OpenGLRenderer::resize(float w, float h) {
    if (!gl_) {
        Logger::log(LOG_ERROR, "OpenGLRenderer::resize: gl context is null");
        return;
    }
    Renderer::resize(w, h);
    bound_ = nullptr;
    boundId_ = 0;
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    setViewport(w, h);
    Logger::log(LOG_INFO, "resize: %f, %f", static_cast<double>(w), static_cast<double>(h));
}

// Stores the size for later useProgram calls and also updates the program in use, which would
// otherwise keep the former projection until its next draw. An 800 by 600 target gives the
// projection (400, -300).
void OpenGLRenderer::setViewport(float w, float h) {
    if (!gl_) {
        Logger::log(LOG_ERROR, "OpenGLRenderer::setViewport: gl context is null");
        return;
    }
    viewportWidth_ = w;
    viewportHeight_ = h;
    if (currentProgram_)
        if (const ShaderProgram::Uniform* u = currentProgram_->uniform("projectionVector"))
            gl_->uniform2f(u->location, w / 2, -h / 2);
    // glViewport takes integers and rejects negative sizes, so the floats are saturated and then
    // held at zero or above.
    gl_->viewport(0, 0, std::max(saturateToInt(w), 0), std::max(saturateToInt(h), 0));
}

// Chooses the buffer that stands in for the screen and binds it at once. An id below 1, or one
// with no buffer, goes back to the screen. The choice is recorded even without a context, although
// nothing is bound then.
void OpenGLRenderer::activeBuffer(std::int32_t id, std::int32_t w, std::int32_t h) {
    active_ = nullptr;
    activeId_ = 0;
    if (id >= 1) {
        if (RenderBuffer* rb = DisplayList::renderBuffer(id)) {
            // Resizing the buffer works on GL objects, which needs the right context to be
            // current.
            if (gl_)
                gl_->makeCurrent();
            rb->resize(w, h);
            active_ = rb;
            activeId_ = id;
        }
    }
    if (!gl_) {
        Logger::log(LOG_ERROR, "OpenGLRenderer::activeBuffer: gl context is null");
        return;
    }
    if (active_) {
        bindRenderBuffer(active_);
        setViewport(static_cast<float>(active_->width), static_cast<float>(active_->height));
    } else {
        bindScreen();
    }
}

bool OpenGLRenderer::getPixels(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h, void* buffer,
                               std::size_t byteLength) {
    if (!gl_) {
        Logger::log(LOG_ERROR, "OpenGLRenderer::getPixels: gl context is null");
        return false;
    }
    // The largest two ints multiplied together and by 4 stay just below 2^64, so this product
    // cannot wrap. An empty rectangle passes and succeeds without reading anything.
    if (w < 0 || h < 0 || !buffer ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * 4u > byteLength) {
        Logger::log(LOG_ERROR, "OpenGLRenderer::getPixels: %d x %d pixels do not fit %zu bytes", w, h,
                    byteLength);
        return false;
    }
    // The driver adds the rectangle's corner and size in 32 bits: a corner
    // near the integer limit wraps around and it copies outside its own
    // memory. Only the part inside the largest drawable is asked for (in 64
    // bits); every pixel outside the drawable reads as zero, as WebGL says.
    std::memset(buffer, 0, static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u);
    gl_->makeCurrent();
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    // The rectangle is cut to the part at or above zero and below the limits: x = -2 with w = 10
    // gives x0 = 0 and x1 = 8, so 8 columns are read.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t(x) + w, dims[0]);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t(y) + h, dims[1]);
    if (x1 <= x0 || y1 <= y0)
        return true;
    const auto cw = static_cast<std::int32_t>(x1 - x0), ch = static_cast<std::int32_t>(y1 - y0);
    // Nothing was cut off, so the pixels can go straight into the caller's memory without a copy.
    if (cw == w && ch == h)
        return gl_->readPixelsInto(x, y, w, h, GL_RGBA, GL_UNSIGNED_BYTE, buffer, 1, byteLength);
    std::vector<std::uint8_t> part(static_cast<std::size_t>(cw) * static_cast<std::size_t>(ch) * 4u, 0);
    if (!gl_->readPixelsInto(static_cast<GLint>(x0), static_cast<GLint>(y0), cw, ch, GL_RGBA,
                             GL_UNSIGNED_BYTE, part.data(), 1, part.size()))
        return false;
    auto* out = static_cast<std::uint8_t*>(buffer);
    const std::size_t row = static_cast<std::size_t>(cw) * 4u;
    // The rows of the cut part are narrower than those of the result, so each is placed by itself.
    // With x = -2 the copy starts two pixels, or 8 bytes, into the row, and the columns before it
    // stay zero.
    for (std::int32_t r = 0; r < ch; r++)
        std::memcpy(out + ((static_cast<std::size_t>(y0 - y) + static_cast<std::size_t>(r)) *
                               static_cast<std::size_t>(w) +
                           static_cast<std::size_t>(x0 - x)) *
                              4u,
                    part.data() + static_cast<std::size_t>(r) * row, row);
    return true;
}

// --- targets -----------------------------------------------------------------------------------------

void OpenGLRenderer::bindRenderBuffer(RenderBuffer* rb) {
    // Does not touch the viewport; the callers set it right after, since the size may come from
    // the buffer or from a command.
    gl_->makeCurrent();
    bound_ = rb;
    boundId_ = rb->id;
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, rb->framebuffer);
}

void OpenGLRenderer::bindScreen() {
    bound_ = nullptr;
    boundId_ = 0;
    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
    // Without a screen object the viewport falls back to 3 by 3.
    setViewport(screen ? screen->width : 3, screen ? screen->height : 3);
}

// Sends drawing to the buffer `id`. Zero or an unknown id means the stage, that is the active
// buffer or else the screen, and then `w` and `h` are ignored in favour of the target's own size.
void OpenGLRenderer::bindTarget(std::int32_t id, float w, float h) {
    RenderBuffer* rb = id >= 1 ? DisplayList::renderBuffer(id) : nullptr;
    if (id == 0 || !rb) {
        // A destroyed active buffer sends the stage back to the screen.
        if (active_ && DisplayList::renderBuffer(activeId_) == active_) {
            bindRenderBuffer(active_);
            setViewport(static_cast<float>(active_->width), static_cast<float>(active_->height));
        } else {
            active_ = nullptr;
            bindScreen();
        }
        return;
    }
    bindRenderBuffer(rb);
    setViewport(w, h);
}

// Looked up by id on each use, so a destroyed buffer gives an empty Texture, which the draw
// methods skip.
OpenGLRenderer::Texture OpenGLRenderer::renderBufferTexture(std::int32_t id) const {
    Texture t;
    if (RenderBuffer* rb = DisplayList::renderBuffer(id))
        t.name = rb->texture;
    return t;
}

// Finds the texture for a bitmap data key and creates it on first use; later calls return the one
// stored in the entry. Failure gives an empty Texture and stores nothing, so an image that loads
// later is picked up by a later call.
OpenGLRenderer::Texture OpenGLRenderer::getTexture(std::int32_t key) {
    Texture out;
    if (key == -1 || !displayList || !gl_)
        return out;
    BitmapDataEntry* e = displayList->bitmapData(key);
    if (!e)
        return out;
    // The buffer owns this texture, so it is not stored in the entry, where it could go stale.
    if (e->sourceType == BitmapDataEntry::SOURCE_RENDER_BUFFER)
        return renderBufferTexture(e->sourceId);
    if (!e->texture) {
        if (e->sourceType == BitmapDataEntry::SOURCE_IMAGE) {
            ImageSystem* images =
                runtime_ ? dynamic_cast<ImageSystem*>(runtime_->imageSystem.get()) : nullptr;
            Image* image =
                images && e->sourceId >= 0 ? images->find(static_cast<std::uint32_t>(e->sourceId)) : nullptr;
            // An image the system no longer holds is a missing texture, not a
            // texture made from nothing.
            if (!image || !image->isLoaded())
                return out;
            WebGLTexture* tex = gl_->createTexture();
            if (!tex)
                return out;
            gl_->bindTexture(GL_TEXTURE_2D, tex);
            // The normal blend mode takes the source colour at full strength, so it must already
            // be multiplied by alpha.
            gl_->pixelStorei(GL_UNPACK_PREMULTIPLY_ALPHA_WEBGL, 1);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            gl_->texImage2DFromImage(GL_TEXTURE_2D, 0, static_cast<GLint>(image->getGLInternalFormat()),
                                     image->getGLFormat(), image->getGLType(), image);
            e->texture = tex;
        } else if (e->sourceType == BitmapDataEntry::SOURCE_COMPRESSED && e->sourceId != -1) {
            // The bytes are freed after the upload below, so the texture can be made from them
            // only once.
            if (!e->compressed)
                return out;
            WebGLTexture* tex = gl_->createTexture();
            if (!tex)
                return out;
            gl_->bindTexture(GL_TEXTURE_2D, tex);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            const CompressedTextureData& c = *e->compressed;
            gl_->compressedTexImage2D(GL_TEXTURE_2D, c.level, static_cast<GLenum>(c.internalFormat), c.width,
                                      c.height, 0, c.bytes.data(), c.bytes.size());
            // Stored before the mask is fetched: if two entries name each other as masks, the
            // nested call finds this texture and the recursion ends.
            e->texture = tex;
            if (e->alphaSourceId != -1 && e->alphaSourceId != key) {
                getTexture(e->alphaSourceId);
                if (BitmapDataEntry* mask = displayList->bitmapData(e->alphaSourceId))
                    if (mask->texture)
                        tex->setAlphaMask(mask->texture);
            }
            // The driver has its own copy after the upload, so the compressed bytes are no longer
            // needed.
            delete e->compressed;
            e->compressed = nullptr;
        } else {
            Logger::log(LOG_WARNING, "%s getTexture id=%d type =%ld error ", "getTexture", key,
                        static_cast<long>(e->sourceType));
            return out;
        }
    }
    out.name = e->texture->name();
    if (WebGLTexture* mask = e->texture->alphaMask())
        out.alphaMask = mask->name();
    return out;
}

// --- drawing -------------------------------------------------------------------------------------------

void OpenGLRenderer::useProgram(ShaderProgram* program, const FilterRecord* filter, float tw, float th) {
    if (program != currentProgram_) {
        program->bindAttributes();
        currentProgram_ = program;
    }
    program->setUniforms(viewportWidth_, viewportHeight_, filter, tw, th);
}

// The mask goes to unit 1 and the colours to unit 0. Unit 0 is selected last and stays active, so
// textures created afterwards are bound there and leave the mask's unit alone.
void OpenGLRenderer::bindTextures(const Texture& t) {
    if (t.alphaMask) {
        gl_->activeTexture(GL_TEXTURE1);
        GLStateCache::bindTexture(GL_TEXTURE_2D, t.alphaMask);
    }
    gl_->activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, t.name);
}

// `count` is in triangles and `offset` in indices of two bytes each: 2 triangles at offset 6 draw
// 6 indices from byte 12.
void OpenGLRenderer::drawQuads(const Texture& t, std::int32_t count, std::int32_t offset) {
    if (!t)
        return;
    ShaderProgram* p = programs_->builtin(t.alphaMask ? ProgramCache::ETC_ALPHA : ProgramCache::TEXTURE);
    if (!p)
        return;
    bindTextures(t);
    useProgram(p, nullptr, -1, -1);
    gl_->drawElements(GL_TRIANGLES, count * 3, GL_UNSIGNED_SHORT, static_cast<GLintptr>(offset) * 2);
    lastDrawCalls_++;
}

// Compiles a filter's sources once per filter id. A null result is stored as well, so sources that
// fail are not compiled again on each draw. A hit does not look at the sources, so new ones under
// the same id have no effect while the entry is there.
ShaderProgram* OpenGLRenderer::customProgram(FilterRecord* filter) {
    auto it = customPrograms_.find(filter->id);
    if (it != customPrograms_.end())
        return it->second;
    ShaderProgram* p =
        ShaderProgram::create(*programs_, "custom", filter->vertexSource, filter->fragmentSource);
    customPrograms_[filter->id] = p;
    return p;
}

void OpenGLRenderer::drawFiltered(const Texture& t, std::int32_t count, std::int32_t offset,
                                  FilterRecord* filter, float w, float h) {
    if (!t || !filter)
        return;
    ShaderProgram* p = nullptr;
    // A copy, so that the mask can be dropped for programs that sample one texture only. Just the
    // colour transform has a variant that reads the mask.
    Texture bound = t;
    switch (filter->kind) {
    case FilterRecord::KIND_BLUR:
        p = programs_->builtin(ProgramCache::BLUR);
        bound.alphaMask = 0;
        break;
    case FilterRecord::KIND_GLOW:
        p = programs_->builtin(ProgramCache::GLOW);
        bound.alphaMask = 0;
        break;
    case FilterRecord::KIND_CUSTOM:
        p = customProgram(filter);
        bound.alphaMask = 0;
        break;
    case FilterRecord::KIND_COLOR_TRANSFORM:
        p = programs_->builtin(t.alphaMask ? ProgramCache::COLOR_TRANSFORM_ETC_ALPHA
                                           : ProgramCache::COLOR_TRANSFORM);
        break;
    default:
        return;
    }
    if (!p)
        return;
    bindTextures(bound);
    useProgram(p, filter, w, h);
    gl_->drawElements(GL_TRIANGLES, count * 3, GL_UNSIGNED_SHORT, static_cast<GLintptr>(offset) * 2);
    lastDrawCalls_++;
}

// Sets the blend factors and remembers them for the next frame. With a source alpha of 0.25, mode
// 2 leaves 75% of what is in the target and mode 3 leaves 25%; neither adds any source colour. An
// unknown mode keeps the present factors.
void OpenGLRenderer::applyBlend(std::int32_t mode) {
    GLenum s, d;
    switch (mode) {
    case 0:
        s = GL_ONE, d = GL_ONE_MINUS_SRC_ALPHA;
        break;
    case 1:
        s = GL_ONE, d = GL_ONE;
        break;
    case 2:
        s = GL_ZERO, d = GL_ONE_MINUS_SRC_ALPHA;
        break;
    case 3:
        s = GL_ZERO, d = GL_SRC_ALPHA;
        break;
    default:
        return;
    }
    blendSource_ = s;
    blendDestination_ = d;
    gl_->blendFunc(s, d);
}

// Runs the frame's commands in order. The first malformed one stops the frame and clears
// lastExecutionOk_, since the offsets and segments after it can no longer be relied on.
void OpenGLRenderer::executeCommands() {
    lastDrawCalls_ = 0;
    lastExecutionOk_ = true;
    if (!gl_)
        return;
    gl_->makeCurrent();
    // The GL context may be shared with the page's own WebGL drawing: the
    // renderer's buffers, program and blend state are set again each frame.
    gl_->bindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    gl_->enable(GL_BLEND);
    gl_->blendFunc(blendSource_, blendDestination_);
    // Forces the first draw to bind its program and attributes again, even if it is the one used
    // last.
    currentProgram_ = nullptr;
    // Render buffers named by id may have been destroyed since the last
    // frame (by script, or by the release after it): the stage then goes to
    // the screen rather than to a freed buffer.
    if (active_ && DisplayList::renderBuffer(activeId_) != active_) {
        active_ = nullptr;
        activeId_ = 0;
    }
    // Only the pointers are compared, so a freed buffer is not touched. bindTarget with id 0 then
    // picks the active buffer or the screen.
    if (bound_ && DisplayList::renderBuffer(boundId_) != bound_)
        bindTarget(0, 0, 0);

    const RenderCommandBuffer& c = commands;
    // Word 0 holds the end of the recorded words and commands start at word 1. The end is also
    // held to the size of the vector, so a wrong value cannot lead past it.
    const std::int32_t end = std::min<std::int32_t>(c.intAt(0), static_cast<std::int32_t>(c.words.size()));
    // Counted in indices from the start of the current segment. Uploads set it back to 0 and draws
    // move it on.
    std::int32_t offset = 0;
    // What the current upload segment holds, so that no draw reads past it.
    std::int32_t segmentVertices = 0;
    std::int32_t segmentIndices = 0;
    auto fail = [&](const char* what, std::int32_t op, std::int32_t at) {
        Logger::log(LOG_ERROR, "openGLRender %s cmd id: %d at word %d; the rest of the frame is skipped",
                    what, op, at);
        lastExecutionOk_ = false;
    };
    // A draw of `count` triangles at the running offset must stay inside the
    // uploaded indices (and, with the quad pattern, the uploaded vertices).
    auto drawFits = [&](std::int32_t count) {
        if (count < 0 || count > kIndexCount)
            return false;
        // Computed in 64 bits so that the sum cannot overflow before it is compared.
        const std::int64_t last = static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(count) * 3;
        if (last > segmentIndices)
            return false;
        // The pattern uses 4 vertices per 6 indices, rounded up to whole quads: 3 triangles end at
        // index 9, which reaches into a second quad, so 8 vertices must be present. Custom indices
        // are checked one by one at upload instead.
        if (!customIndices_ && (last + 5) / 6 * 4 > segmentVertices)
            return false;
        return true;
    };
    std::int32_t i = 1;
    while (i < end) {
        const std::int32_t op = c.intAt(i);
        const std::int32_t len = commandLength(op);
        if (len == 0) {
            Logger::log(LOG_ERROR, "openGLRender undefined cmd id: %d \n", op);
            fail("undefined", op, i);
            break;
        }
        // The whole command must lie before the end, so that reading its arguments below stays
        // inside the recorded words.
        if (i + len > end) {
            fail("truncated", op, i);
            break;
        }
        auto w = [&](std::int32_t k) { return c.intAt(i + k); };
        auto f = [&](std::int32_t k) { return c.floatAt(i + k); };
        // A break inside the switch leaves only the switch; this flag carries the failure on to
        // the loop.
        bool ok = true;
        switch (op) {
        case 0:
            gl_->clearColor(0, 0, 0, 0);
            gl_->clear(GL_COLOR_BUFFER_BIT);
            break;
        case 1:
        case 15:
        case 19:
        case 20:
        case 21:
        case 22:
        case 23:
        case 24: {
            // The eight draw commands share a layout: word 1 names the source, word 2 is the
            // number of triangles, and for the filtered ones (19, 20, 23, 24) word 3 is the
            // filter.
            const std::int32_t count = w(2);
            if (!drawFits(count)) {
                fail("out-of-range draw", op, i);
                ok = false;
                break;
            }
            if (op == 1)
                drawQuads(getTexture(w(1)), count, offset);
            else if (op == 15)
                drawQuads(renderBufferTexture(w(1)), count, offset);
            else if (op == 19)
                drawFiltered(getTexture(w(1)), count, offset, DisplayList::filter(w(3)), -1, -1);
            else if (op == 20) {
                // The buffer's size goes to the filter's uniforms, where the other filtered draws
                // pass -1.
                RenderBuffer* rb = DisplayList::renderBuffer(w(1));
                if (rb)
                    drawFiltered(renderBufferTexture(w(1)), count, offset, DisplayList::filter(w(3)),
                                 static_cast<float>(rb->width), static_cast<float>(rb->height));
            } else if (op == 22 || op == 24) {
                DisplayNode* n = DisplayList::node(w(1));
                GraphicsNode* g = nullptr;
                // The id may name a graphics node or the container that owns one; both end at the
                // same kind of texture.
                if (n && n->kind == DisplayNode::KIND_GRAPHICS)
                    g = static_cast<GraphicsNode*>(n);
                else if (n && n->kind == DisplayNode::KIND_CONTAINER_GRAPHICS)
                    g = static_cast<ContainerGraphicsNode*>(n)->graphics();
                if (!g)
                    Logger::log(LOG_ERROR, "%s%d", "draw graphic id error = ", w(1));
                else if (g->texture && g->texture->name()) {
                    Texture t;
                    t.name = g->texture->name();
                    if (op == 22)
                        drawQuads(t, count, offset);
                    else
                        drawFiltered(t, count, offset, DisplayList::filter(w(3)), -1, -1);
                }
            } else {
                DisplayNode* n = DisplayList::node(w(1));
                if (!n || n->kind != DisplayNode::KIND_TEXT) {
                    Logger::log(LOG_ERROR, "%s%d", "draw text id error = ", w(1));
                } else {
                    auto* text = static_cast<TextNode*>(n);
                    if (text->texture && text->textureValid && text->texture->name()) {
                        Texture t;
                        t.name = text->texture->name();
                        if (op == 21)
                            drawQuads(t, count, offset);
                        else
                            drawFiltered(t, count, offset, DisplayList::filter(w(3)), -1, -1);
                    }
                }
            }
            // Moves on even when nothing was drawn, for instance for a missing texture; otherwise
            // each later draw would use the wrong quads.
            offset += count * 3;
            break;
        }
        case 2:
            applyBlend(w(1));
            break;
        case 4:
            bindTarget(w(1), f(2), f(3));
            break;
        case 5:
            if (RenderBuffer* rb = DisplayList::renderBuffer(w(1))) {
                // The sizes arrive as floats, so they are saturated to integers and capped before
                // memory is asked for.
                rb->resize(std::min(saturateToInt(f(2)), kMaxTargetSide),
                           std::min(saturateToInt(f(3)), kMaxTargetSide));
                // Resizing binds the buffer's own objects behind the state
                // records: bind what the frame had again.
                if (bound_)
                    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, bound_->framebuffer);
                else
                    gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
            }
            break;
        case 6: {
            // GL measures the scissor box from the bottom edge, and the recorded y is added to the
            // height of the current target: height 600 with -150 gives a lower edge at 450.
            float H = viewportHeight_;
            if (bound_)
                H = static_cast<float>(bound_->height);
            else if (active_)
                H = static_cast<float>(active_->height);
            gl_->enable(GL_SCISSOR_TEST);
            gl_->scissor(saturateToInt(f(1)), saturateToInt(H + f(2)), std::max(saturateToInt(f(3)), 0),
                         std::max(saturateToInt(f(4)), 0));
            break;
        }
        case 7:
            gl_->disable(GL_SCISSOR_TEST);
            break;
        case 8:
            // A render buffer gets its stencil only when a mask needs one. Its framebuffer is
            // bound again afterwards, so that the draws go there whatever attachStencil bound.
            if (bound_) {
                bound_->attachStencil();
                GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, bound_->framebuffer);
            }
            gl_->enable(GL_STENCIL_TEST);
            break;
        case 9:
            gl_->disable(GL_STENCIL_TEST);
            break;
        case 10:
        case 11: {
            if (!drawFits(2)) {
                fail("out-of-range stencil", op, i);
                ok = false;
                break;
            }
            // Command 10 enters a mask and 11 leaves it. Entering at level 0 raises pixels from 0
            // to 1 inside the shape, and later draws pass only where the value is 1. Entering
            // again at level 1 raises only those pixels, so nested masks intersect. Leaving lowers
            // them and restores the former test.
            const GLint level = w(1);
            ShaderProgram* p = programs_->builtin(ProgramCache::PRIMITIVE);
            if (p) {
                useProgram(p, nullptr, -1, -1);
                // The shape itself must not show; only the stencil is written.
                gl_->colorMask(false, false, false, false);
                gl_->stencilFunc(GL_EQUAL, op == 10 ? level : level + 1, 0xff);
                gl_->stencilOp(GL_KEEP, GL_KEEP, op == 10 ? GL_INCR : GL_DECR);
                gl_->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, static_cast<GLintptr>(offset) * 2);
                lastDrawCalls_++;
                gl_->stencilFunc(GL_EQUAL, op == 10 ? level + 1 : level, 0xff);
                gl_->colorMask(true, true, true, true);
                gl_->stencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
            }
            // The mask's quad takes its six indices from the segment even when the program is
            // missing.
            offset += 6;
            break;
        }
        // Words 1 to 3 select colour, depth and stencil. The colour used is the one last given to
        // clearColor.
        case 12: {
            GLbitfield bits = 0;
            if (w(1))
                bits |= GL_COLOR_BUFFER_BIT;
            if (w(2))
                bits |= GL_DEPTH_BUFFER_BIT;
            if (w(3))
                bits |= GL_STENCIL_BUFFER_BIT;
            if (bits)
                gl_->clear(bits);
            break;
        }
        case 14: {
            // A half-open range of floats, five per vertex: 1 to 21 is 20 floats, which makes 4
            // vertices, or one quad, and 80 bytes. An empty range is accepted and leaves no
            // vertices to draw from.
            const std::int32_t from = w(1), to = w(2);
            if (from < 1 || to < from || to > kVertexFloats || (to - from) % 5 != 0) {
                fail("bad vertex upload", op, i);
                ok = false;
                break;
            }
            gl_->bufferDataRaw(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(to - from) * 4,
                               vertices.data() + from, GL_STREAM_DRAW);
            segmentVertices = (to - from) / 5;
            offset = 0;
            break;
        }
        case 25:
            // Only chooses the mode; the index buffer changes with the next command 26, which has
            // to come before any draw in the new mode.
            customIndices_ = w(1) == 1;
            break;
        case 26: {
            const std::int32_t from = w(1), to = w(2);
            // Custom indices are checked against the vertices uploaded last, so command 14 must
            // come before this one. In pattern mode the range in the words is not used.
            if (customIndices_) {
                if (from < 1 || to < from || to > kIndexCount) {
                    fail("bad index upload", op, i);
                    ok = false;
                    break;
                }
                // Indices recorded here point inside their segment; a buffer
                // edited after recording could point past it.
                for (std::int32_t k = from; k < to; k++)
                    if (indices[static_cast<std::size_t>(k)] >= segmentVertices) {
                        ok = false;
                        break;
                    }
                if (!ok) {
                    fail("out-of-range index", op, i);
                    break;
                }
                gl_->bufferDataRaw(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(to - from) * 2,
                                   indices.data() + from, GL_STREAM_DRAW);
                segmentIndices = to - from;
                // The custom indices have overwritten the pattern, so it must be uploaded again
                // before the next pattern draw.
                quadPattern_ = false;
            } else {
                if (!quadPattern_)
                    uploadQuadPattern();
                segmentIndices = kPatternIndices;
            }
            offset = 0;
            break;
        }
        case 27: {
            // The filter is a property of the texture and stays until it is set again, so this
            // command belongs before the draws it is meant for. A mask texture keeps its own
            // setting.
            const Texture t = getTexture(w(1));
            if (t) {
                gl_->activeTexture(GL_TEXTURE0);
                GLStateCache::bindTexture(GL_TEXTURE_2D, t.name);
                const GLint mode = w(2) == 1 ? GL_LINEAR : GL_NEAREST;
                gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, mode);
                gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, mode);
            }
            break;
        }
        // Not reached, because each opcode with a length has a case above. A new opcode needs an
        // entry in both places.
        default:
            break;
        }
        if (!ok)
            break;
        i += len;
    }
    // A stopped frame must not leave clipping on for the next one.
    if (!lastExecutionOk_) {
        gl_->disable(GL_SCISSOR_TEST);
        gl_->disable(GL_STENCIL_TEST);
        gl_->colorMask(true, true, true, true);
    }
}

} // namespace nimbo
