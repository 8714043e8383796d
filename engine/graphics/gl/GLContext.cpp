/*
 * Keeps a tree of GL contexts and carries frames from them to the screen. A root and its children
 * share GL names through one EAGL sharegroup, and the static current_ says which context the
 * engine is working in; makeCurrent keeps it, the EAGL context and GLStateCache's record together.
 * A frame is handed over by setDrawingBufferTexture, showPixels or showTexture.
 * presentDrawingBuffer then draws it where GL is needed, GLContextIOS::present shows it, and
 * clearForNextFrame prepares the next one. Shared2dContext wraps a child of the screen context.
 */
#include "engine/graphics/gl/GLContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {
// Atomic, so contexts created on different threads still get different ids.
std::atomic<std::int32_t> gNextContextId{0};
}

// --- GLContext ---------------------------------------------------------------------

GLContext::GLContext(GLContext* p, std::int32_t attrs)
    : parent(p), id_(gNextContextId.fetch_add(1)), attributes_(attrs) {
    // The new EAGL context becomes current below: a child being left
    // finishes its work first, as on every switch.
    if (current_ && current_->parent && current_->state)
        glFinish();
    // The nearest ancestor that has an EAGL context lends its sharegroup, which is what lets
    // textures and programs made in one context be used in the other. A root passes an empty
    // group.
    std::shared_ptr<platform::EAGLSharegroup> group;
    for (GLContext* c = parent; c && !group; c = c->parent)
        if (c->eaglContext)
            group = c->eaglContext->sharegroup();
    eaglContext = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2, group);
    // From here the new EAGL context is current while current_ still names the old one. The
    // glFinish inside makeCurrent would therefore reach the new context, which is why the old
    // child was finished above.
    if (!eaglContext || !platform::EAGLContext::setCurrentContext(eaglContext)) {
        Logger::log(LOG_ERROR, "GLContext: OpenGL ES 2 context could not be created");
        eaglContext.reset();
        if (parent) {
            // Still a child: the parent keeps count so destruction stays paired.
            ++parent->childCount_;
            parent->children_.push_back(this);
        }
        return;
    }

    // The record must exist before makeCurrent, which hands it to GLStateCache; the calls below go
    // through that record.
    state = std::make_unique<GLStateCache>();
    state->setShareGroup(eaglContext->sharegroup().get());
    makeCurrent(this);

    if (parent) {
        ++parent->childCount_;
        parent->children_.push_back(this);
        // Limits are copied from the parent, so GL is asked for them only when a root is built.
        maxTextureSize_ = parent->maxTextureSize_;
        maxSamples_ = parent->maxSamples_;
        packedDepthStencil_ = parent->packedDepthStencil_;
    } else {
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
        // GL ES 3's limit; an ES 2 context leaves an unknown name's answer
        // alone (and records an error, read and dropped here).
        glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
        glGetError();
        packedDepthStencil_ = hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                           "GL_OES_packed_depth_stencil");
    }

    valid_ = true;
    // A failure below clears valid_ but does not stop the constructor. The object stays consistent
    // for its destructor, and callers have to ask isValid().
    defaultFramebuffer = GLStateCache::genFramebuffer();
    if (defaultFramebuffer == 0) {
        Logger::log(LOG_ERROR, "create default framebuffer failed");
        valid_ = false;
    }
    // Left bound on purpose for what follows: GLContextIOS and Shared2dContext attach their colour
    // storage to it right after this constructor.
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    if (parent) {
        depthStencilRenderbuffer = GLStateCache::genRenderbuffer();
        if (depthStencilRenderbuffer == 0) {
            Logger::log(LOG_ERROR, "create stencil buffer failed");
            valid_ = false;
        }
        // Only a child gets its renderbuffer here. A root has it from GLContextIOS's constructor
        // or, failing that, from getDepthStencilRenderbuffer on first request.
        ownsFirstRenderbuffer_ = depthStencilRenderbuffer != 0;
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer);
        GLStateCache::activeTexture(GL_TEXTURE0);
        GLStateCache::disable(GL_SCISSOR_TEST);
        GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    state->initVertexAttribs();
}

GLContext::~GLContext() {
    if (!children_.empty()) {
        // Children must go first; the ones left become roots of their own so
        // that none of them reaches back into this context.
        Logger::log(LOG_ERROR, "GLContext: context %d destroyed before its %zu child contexts", id_,
                    children_.size());
        for (GLContext* child : children_)
            child->parent = nullptr;
        children_.clear();
        childCount_ = 0;
    }
    const bool hadGL = state != nullptr;
    if (hadGL) {
        // Names are deleted in the current context, so this one is made current before anything is
        // released. The compositor, the program and the drawing buffer go while state is still
        // alive, since their deletions may pass through GLStateCache.
        makeCurrent(this);
        deleteOwnedNames();
        compositor_.reset();
        blitProgram_.reset();
        drawingBuffer_.reset();
    }
    if (parent) {
        // Matches the registration in the constructor, which is done for a failed child as well,
        // so the count stays paired.
        --parent->childCount_;
        auto& siblings = parent->children_;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
        // A destroyed child hands over to its parent, so current_ is not left pointing at freed
        // memory.
        if (current_ == this)
            makeCurrent(parent);
    } else if (current_ == this || hadGL) {
        if (current_ == this)
            current_ = nullptr;
        if (eaglContext && platform::EAGLContext::currentContext() == eaglContext)
            platform::EAGLContext::setCurrentContext(nullptr);
    }
    if (current_ == this)
        current_ = nullptr;
    state.reset();
    eaglContext.reset();
}

void GLContext::deleteOwnedNames() {
    // The zero checks cover creation that failed, and the names are zeroed afterwards so that a
    // second call deletes nothing.
    if (defaultFramebuffer)
        GLStateCache::deleteFramebuffer(defaultFramebuffer);
    defaultFramebuffer = 0;
    if (ownsFirstRenderbuffer_ && depthStencilRenderbuffer)
        GLStateCache::deleteRenderbuffer(depthStencilRenderbuffer);
    // Both fields may hold the same name, as GLContextIOS sets them up. The comparison keeps that
    // name from being deleted twice.
    if (ownsSecondRenderbuffer_ && depthRenderbuffer && depthRenderbuffer != depthStencilRenderbuffer)
        GLStateCache::deleteRenderbuffer(depthRenderbuffer);
    depthStencilRenderbuffer = depthRenderbuffer = 0;
    ownsFirstRenderbuffer_ = ownsSecondRenderbuffer_ = false;
}

GLContext* GLContext::root() {
    GLContext* c = this;
    while (c->parent)
        c = c->parent;
    return c;
}

void GLContext::makeCurrent(GLContext* next) {
    if (next == current_) {
        // The host puts its own EAGL context back (or none) once its calls
        // into the engine return, as the player does; script work the
        // library finishes outside them (a WebAssembly instantiation's
        // promise) then finds this one no longer current and makes it so.
        GLContext* owner = next;
        // A context whose own EAGL context could not be created works in that of its nearest
        // ancestor. A null next leaves owner null, and nothing happens.
        while (owner && !owner->eaglContext)
            owner = owner->parent;
        if (owner && !platform::EAGLContext::isCurrent(owner->eaglContext.get()))
            platform::EAGLContext::setCurrentContext(owner->eaglContext);
        // The record is not applied again on this path: GL state belongs to the EAGL context and
        // is still there when that context is made current again.
        return;
    }
    // The old context is finished before current_ or the EAGL context changes, because glFinish
    // acts on the context that is current when it is called.
    GLContext* old = current_;
    // Leaving a child always finishes its work, so that what it drew is
    // complete wherever it is sampled next.
    if (old && old->parent && old->state)
        glFinish();
    // A context without an EAGL context of its own shares an ancestor's GL
    // context: its record has to be pushed to GL on the way in or out.
    const bool apply = (old && !old->eaglContext) || (next && !next->eaglContext);
    // Set before the EAGL switch. With a null next only the engine's record is dropped, and the
    // EAGL context stays as it is.
    current_ = next;
    if (!next) {
        GLStateCache::makeCurrent(nullptr, false);
        return;
    }
    GLContext* owner = next;
    while (owner && !owner->eaglContext)
        owner = owner->parent;
    if (owner && platform::EAGLContext::currentContext() != owner->eaglContext)
        platform::EAGLContext::setCurrentContext(owner->eaglContext);
    GLStateCache::makeCurrent(next->state.get(), apply);
}

void GLContext::rebind() {
    GLContextRef ref;
    ref.set(this);
    ref.rebind();
}

GLuint GLContext::getDepthStencilRenderbuffer() {
    // Made on first request, and only for a root that has none. The storage is stencil alone, at
    // the size of the screen in pixels.
    if (!parent && depthStencilRenderbuffer == 0 && state) {
        makeCurrent(this);
        depthStencilRenderbuffer = GLStateCache::genRenderbuffer();
        if (depthStencilRenderbuffer) {
            ownsFirstRenderbuffer_ = true;
            GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, ScreenMetrics::getPixelWidth(),
                                  ScreenMetrics::getPixelHeight());
            // This storage was not made by resizeDepthStencil, so its remembered size is dropped
            // and the next resize allocates anew.
            forgetDepthStencilStorage();
        }
    }
    return depthStencilRenderbuffer;
}

void GLContext::setViewportSize(int w, int h) {
    // Only notes the size; GL hears of it in the next resizeDepthStencil. Callers therefore set
    // the size first and resize after.
    if (w == viewportWidth_ && h == viewportHeight_)
        return;
    viewportWidth_ = w;
    viewportHeight_ = h;
    viewportDirty_ = true;
}

void GLContext::resizeDepthStencil(int w, int h, bool depth) {
    if (!state)
        return;
    makeCurrent(this);
    if (viewportDirty_) {
        GLStateCache::viewport(0, 0, viewportWidth_, viewportHeight_);
        viewportDirty_ = false;
    }
    // Depth is given only together with stencil in one packed buffer. Without the extension a
    // request for depth gets stencil alone, and the depth attachment is cleared below.
    const bool packed = depth && packedDepthStencil_;
    const int storage[3] = {w, h, packed ? 1 : 0};
    // New storage loses the old contents, so it is made only when size or format changes. After a
    // 256 by 256 stencil buffer {256, 256, 0}, a packed request for the same size gives {256, 256,
    // 1} and allocates again.
    if (!std::equal(storage, storage + 3, depthStencilStorage_)) {
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, depthStencilRenderbuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, packed ? GL_DEPTH24_STENCIL8_OES : GL_STENCIL_INDEX8, w, h);
        std::copy_n(storage, 3, depthStencilStorage_);
    }
    // Attaches to whichever framebuffer is bound, not necessarily the default one, so the caller
    // must have the intended one bound.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              depthStencilRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                              packed ? depthStencilRenderbuffer : 0);
}

// Sends the owner's viewport and scissor to GL, in pixels mapped by the screen metrics when
// drawing reaches the screen, and as given otherwise. The two flags remember which form GL holds,
// so a call without force does nothing while the form is unchanged. A caller that has changed the
// rectangles themselves must pass force.
void GLContext::applyViewportAndScissor(GLContext* context, bool force) {
    if (!context || !context->owningContext)
        return;
    makeCurrent(context);
    const RenderingContext* owner = context->owningContext;
    // Mapping applies only to a root drawing into its own default framebuffer for the screen
    // canvas. A child, another framebuffer or an offscreen canvas takes the values unmapped.
    const bool unmapped = context->parent || !context->state ||
                          context->state->framebuffer() != context->defaultFramebuffer ||
                          (owner->canvas() && !owner->canvas()->isScreenCanvas());
    if (unmapped) {
        if (context->viewportAppliedScaled_ || force) {
            GLStateCache::viewport(owner->viewport[0], owner->viewport[1], owner->viewport[2],
                                   owner->viewport[3]);
            context->viewportAppliedScaled_ = false;
        }
        if (context->scissorAppliedScaled_ || force) {
            GLStateCache::scissor(owner->scissor[0], owner->scissor[1], owner->scissor[2], owner->scissor[3]);
            context->scissorAppliedScaled_ = false;
        }
        return;
    }
    // A canvas placed elsewhere since has both placed again.
    const std::array<float, 4> at = ScreenMetrics::pixelsToCanvas();
    // The flags tell mapped from unmapped but not where the canvas was, so a changed placement has
    // to force both.
    if (at != context->placedAt_)
        force = true;
    context->placedAt_ = at;
    if (!context->viewportAppliedScaled_ || force) {
        const auto r = ScreenMetrics::mapToPixels(owner->viewport[0], owner->viewport[1], owner->viewport[2],
                                                  owner->viewport[3]);
        GLStateCache::viewport(r.x, r.y, r.width, r.height);
        context->viewportAppliedScaled_ = true;
    }
    if (!context->scissorAppliedScaled_ || force) {
        const auto r = ScreenMetrics::mapToPixels(owner->scissor[0], owner->scissor[1], owner->scissor[2],
                                                  owner->scissor[3]);
        GLStateCache::scissor(r.x, r.y, r.width, r.height);
        context->scissorAppliedScaled_ = true;
    }
}

void GLContext::showPixels(const std::uint8_t* rgba, int width, int height, bool bottomUp,
                           std::function<void()> fallback) {
    // Only the pointer is recorded, so the memory has to stay alive until present() has taken the
    // frame. The fallback is run there if the drawable refuses the pixels.
    pixels_ = Pixels{rgba, width, height, bottomUp, std::move(fallback)};
    drawn = true;
}

void GLContext::showTexture(GLuint texture, int width, int height, std::function<void()> fallback) {
    // The null rgba is what tells present() and presentDrawingBuffer to go by the texture instead.
    pixels_ = Pixels{nullptr, width, height, false, std::move(fallback), texture};
    drawn = true;
}

// Drops what ties this context to the canvas it showed. The drawing buffer goes too, since its
// flip is fixed at construction; the next setDrawingBufferTexture builds one with the flip it is
// given.
void GLContext::forgetShownCanvas() {
    owningContext = nullptr;
    pixels_ = Pixels{};
    clearPageLayers();
    if (compositor_)
        compositor_->forgetKept();
    shownVersion_ = ~std::uint64_t(0);
    keepsShown_ = false;
    if (!drawingBuffer_)
        return;
    GLContext* before = current_;
    // The drawing buffer's destructor deletes its GL buffers in the current context, so this one
    // is made current for it and the previous one is put back.
    makeCurrent(this);
    drawingBuffer_.reset();
    makeCurrent(before);
}

void GLContext::setDrawingBufferTexture(GLuint texture, bool flip, int linearWidth, int linearHeight) {
    // A frame that comes as a drawing buffer texture replaces pixels still waiting; left in place,
    // they would make presentDrawingBuffer skip the GL draw.
    pixels_ = Pixels{};
    // flip counts only when the buffer is created. Later calls change the texture and its size but
    // keep the first orientation.
    if (!drawingBuffer_ && state)
        drawingBuffer_ = std::make_unique<DrawingBuffer>(this, flip);
    if (drawingBuffer_) {
        drawingBuffer_->setTexture(texture);
        drawingBuffer_->setLinearTextureSize(linearWidth, linearHeight);
    }
    drawn = true;
}

// Draws the frame into the default framebuffer but does not show it; present() does that. A page
// is composed from its layers, a plain canvas goes through the drawing buffer, and frames waiting
// as pixels or a texture are left to present().
void GLContext::presentDrawingBuffer() {
    if (!hasOwningContext() || !drawn)
        return;
    // Pictures drawn in other contexts of the group this frame are sampled
    // below: those drawn with several samples a pixel are resolved first.
    for (GLContext* child : children_)
        if (child->drawn && child->owningContext)
            child->owningContext->resolvePicture();
    if (composesPage()) {
        // A page composed in memory is shown from there (unless the
        // drawable refuses it, when its fallback comes back here).
        if (!pixels_.rgba) {
            pageCompositor().compose(pageLayers_, pageGroups_, pageBackground_);
            // The framebuffer now holds a new picture rather than the one on screen, so it must no
            // longer be kept as the shown one.
            holdsShown_ = false;
        }
    } else if (drawingBuffer_ && !pixels_.rgba && !pixels_.texture) {
        makeCurrent(this);
        drawingBuffer_->draw();
        holdsShown_ = false;
    }
    GLStateCache::endFrameDrawCalls();
}

void GLContext::clearForNextFrame() {
    if (!state)
        return;
    // Drawing buffers of other canvases drawn in the frame just shown start
    // the next frame as their contexts want them, as the screen's does.
    for (GLContext* child : children_) {
        // Children that drew nothing keep their contents. Clearing drawn makes each frame's work
        // count once.
        if (!child->drawn || !child->owningContext)
            continue;
        child->drawn = false;
        child->owningContext->startNextFrame();
    }
    // startNextFrame answers whether the owner did its own clearing; if it did, the clear below is
    // left out.
    const bool ownerCleared = owningContext && owningContext->startNextFrame();
    // A frame shown from memory left the drawable as it was.
    if (!ownerCleared && !shownFromPixels_)
        clearDefaultFramebuffer(GL_COLOR_BUFFER_BIT);
    // The calls above may have left another context current.
    makeCurrent(this);
}

// Clears the chosen buffers and puts back the state it had to change. glClear obeys the scissor,
// the colour mask and the depth and stencil write masks, so each is opened for the clear and then
// restored. Depth and stencil settings are touched only when their bit is in buffers. A target of
// 0 means this context's default framebuffer.
void GLContext::clearDefaultFramebuffer(GLbitfield buffers, GLuint target, GLfloat alpha) {
    if (!state)
        return;
    // The screen still shows the picture: an exposure, or a window over
    // the game that changes, shows it again though the game draws no more.
    const GLuint clearing = target ? target : defaultFramebuffer;
    // Has to happen before the clear, while the framebuffer still holds the picture. Clearing
    // depth or stencil alone leaves the colours, so no copy is kept then.
    if (holdsShown_ && clearing == defaultFramebuffer && (buffers & GL_COLOR_BUFFER_BIT))
        keepsShown_ = keepShownPicture();
    if (clearing == defaultFramebuffer)
        holdsShown_ = false;
    // The record read next is that of the current context, so the switch comes first.
    makeCurrent(this);
    const GLStateCache* record = GLStateCache::current();
    const GLuint framebuffer = record->framebuffer();
    GLfloat colour[4];
    // Copied out, because the pointer leads into the record, which the clearColor call below
    // updates. The colour mask is copied for the same reason.
    std::memcpy(colour, record->clearColorValue(), sizeof colour);
    bool mask[4];
    std::memcpy(mask, record->colorMaskValue(), sizeof mask);
    const bool scissor = record->capability(GLStateCache::CAP_SCISSOR_TEST);
    const GLuint stencilFront = record->stencilWriteMaskOf(0);
    const GLuint stencilBack = record->stencilWriteMaskOf(1);
    GLboolean depthMask = GL_TRUE;
    GLfloat depthClear = 1;
    GLint stencilClear = 0;
    if (buffers & GL_DEPTH_BUFFER_BIT) {
        // These values are set with plain GL calls rather than through GLStateCache, so they are
        // read from GL.
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClear);
        glDepthMask(GL_TRUE);
        glClearDepthf(1);
    }
    if (buffers & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClear);
        GLStateCache::stencilMask(0xFFFFFFFFu);
        glClearStencil(0);
    }
    if (framebuffer != clearing)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, clearing);
    if (scissor)
        GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLStateCache::clearColor(0, 0, 0, alpha);
    glClear(buffers);
    GLStateCache::clearColor(colour[0], colour[1], colour[2], colour[3]);
    GLStateCache::colorMask(mask[0], mask[1], mask[2], mask[3]);
    if (scissor)
        GLStateCache::enable(GL_SCISSOR_TEST);
    if (buffers & GL_DEPTH_BUFFER_BIT) {
        glDepthMask(depthMask);
        glClearDepthf(depthClear);
    }
    if (buffers & GL_STENCIL_BUFFER_BIT) {
        // Front and back may have had different write masks, while stencilMask above set both at
        // once, so each side is restored on its own.
        GLStateCache::stencilMaskSeparate(GL_FRONT, stencilFront);
        GLStateCache::stencilMaskSeparate(GL_BACK, stencilBack);
        glClearStencil(stencilClear);
    }
    if (framebuffer != clearing)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

// One program serves the whole tree, because the sharegroup lets each context use it. The object
// is kept even when build() fails, so the result may be unusable and callers check usable().
BlitProgram* GLContext::getBlitProgram() {
    GLContext* r = root();
    if (!r->blitProgram_) {
        r->blitProgram_ = std::make_unique<BlitProgram>();
        r->blitProgram_->build();
    }
    return r->blitProgram_.get();
}

// A plain substring search would also accept a longer name: looking for GL_OES_depth in a list
// holding GL_OES_depth24 finds the text, but the next character is '2', so the match is rejected
// and the search goes on one character later.
bool GLContext::hasExtension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = std::strstr(extensions, name); p; p = std::strstr(p + 1, name)) {
        // A whole name: it starts the list or follows a space, and ends it or
        // is followed by one.
        const bool startOk = p == extensions || p[-1] == ' ';
        const bool endOk = p[n] == '\0' || p[n] == ' ';
        if (startOk && endOk)
            return true;
    }
    return false;
}

// The id the next context would get. Reading it reserves nothing, so a context created in between
// takes it.
std::int32_t GLContext::peekNextId() {
    return gNextContextId.load();
}

// --- GLContextIOS ---------------------------------------------------------------------

GLContextIOS::GLContextIOS() : GLContext(nullptr, kScreenAttributes) {
    // The base constructor has already made this context current and bound its default
    // framebuffer. Without state there is no GL to call.
    if (!state)
        return;
    colorRenderbuffer = GLStateCache::genRenderbuffer();
    if (colorRenderbuffer == 0) {
        Logger::log(LOG_ERROR, "create color buffer failed");
        valid_ = false;
    }
    depthRenderbuffer = GLStateCache::genRenderbuffer();
    if (depthRenderbuffer == 0) {
        Logger::log(LOG_ERROR, "create depth buffer failed");
        valid_ = false;
    }
    // One renderbuffer serves as depth and stencil. Both fields hold its name, but only the first
    // ownership flag is set, so deleteOwnedNames frees it once.
    depthStencilRenderbuffer = depthRenderbuffer;
    ownsFirstRenderbuffer_ = depthRenderbuffer != 0;
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    // The colour buffer is attached without storage. The framebuffer becomes usable once
    // attachDrawable has given it the layer's.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer);
}

GLContextIOS::~GLContextIOS() {
    // Runs before the base destructor, while state and the EAGL context still exist.
    if (state && colorRenderbuffer) {
        makeCurrent(this);
        GLStateCache::deleteRenderbuffer(colorRenderbuffer);
    }
    colorRenderbuffer = 0;
}

std::unique_ptr<GLContextIOS> GLContextIOS::create() {
    auto screen = std::make_unique<GLContextIOS>();
    if (!screen->isValid()) {
        Logger::log(LOG_ERROR, "GLContext: the screen context is unusable");
        return nullptr;
    }
    return screen;
}

// Gives the colour buffer the layer's storage and sizes depth and stencil to match. It can be
// called again for another layer or size, since the storage is replaced and the attachments are
// set anew.
bool GLContextIOS::attachDrawable(platform::EAGLLayer* layer) {
    if (!state || !layer)
        return false;
    makeCurrent(this);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    // The storage goes to the renderbuffer bound at that moment, so the colour buffer is bound
    // just before.
    if (!eaglContext->renderbufferStorage(GL_RENDERBUFFER, layer)) {
        Logger::log(LOG_ERROR, "set render buffer failed");
        return false;
    }
    GLint w = 0, h = 0;
    // The layer decides the size, so it is read back from GL. The depth buffer takes the same
    // numbers, because OpenGL ES 2 wants attachments of equal size.
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    width = w;
    height = h;
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, depthRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
    // The storage was replaced outside resizeDepthStencil, whose remembered size would otherwise
    // wrongly let it skip an allocation.
    forgetDepthStencilStorage();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthRenderbuffer);
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE) {
        Logger::log(LOG_ERROR, "Failed to make complete framebuffer object 0x%X", status);
        return false;
    }
    return true;
}

// Shows the frame by one of three ways: pixels from memory, a texture, or the colour renderbuffer.
// The first two come from pixels_; when the drawable refuses them, the fallback brings the picture
// through GL. Returns false, with pixels_ still waiting, when there is no drawable yet.
bool GLContextIOS::present() {
    if (!state)
        return false;
    makeCurrent(this);
    // The engine's view gives the context its window's drawable when it is
    // first laid out, in the run loop's layout pass; a frame that comes
    // before it (at a start, or after a reload's new context, on a busy
    // machine) has nothing to be shown on yet, which is no failure: the
    // frames after it show.
    if (!askDrawable([&] { return eaglContext->hasDrawable(GL_RENDERBUFFER); })) {
        Logger::log(LOG_DEBUG, "GLContext: no drawable to show the frame on yet");
        return false;
    }
    // Looked up on the first call and kept; when it is null the discard is left out.
    static const auto discard =
        reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    // Only the screen's own depth is discardable: a game framebuffer left
    // bound keeps its contents.
    if (discard && state->framebuffer() == defaultFramebuffer) {
        const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
        discard(GL_FRAMEBUFFER, 1, attachments);
    }
    const GLuint previous = state->renderbuffer();
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    // Moved out before use, so the fallback stays alive while it runs even if it sets pixels_
    // again, and presentDrawingBuffer no longer sees pixels waiting.
    Pixels pixels = std::move(pixels_);
    pixels_ = Pixels{};
    bool ok = false;
    shownFromPixels_ = pixels.rgba
                           ? eaglContext->presentPixels(GL_RENDERBUFFER, pixels.rgba, pixels.width,
                                                        pixels.height, pixels.bottomUp)
                           : pixels.texture && eaglContext->presentTexture(GL_RENDERBUFFER, pixels.texture,
                                                                           pixels.width, pixels.height);
    if (shownFromPixels_) {
        ok = true;
    } else {
        if ((pixels.rgba || pixels.texture) && pixels.fallback) {
            // Refused: the same picture goes through GL.
            pixels.fallback();
            presentDrawingBuffer();
            // The fallback and the draw may have changed the current context and the bound
            // renderbuffer, and presentRenderbuffer needs both as they were.
            makeCurrent(this);
            GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
        }
        ok = eaglContext->presentRenderbuffer(GL_RENDERBUFFER);
    }
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, previous);
    // A frame shown from memory never reached the drawable.
    holdsShown_ = ok && !shownFromPixels_;
    // The picture just sent replaces any kept one, so presentKeptPicture has nothing to show until
    // the next clear keeps this one.
    keepsShown_ = false;
    if (!ok)
        Logger::log(LOG_WARNING, "GLContext: swap buffer failed");
    return ok;
}

// Runs a question with the colour renderbuffer bound, since the drawable is reached through that
// binding, and then puts the previous binding back. Without GL the answer is false, which its
// callers take as a no.
template <typename Ask> bool GLContextIOS::askDrawable(Ask ask) {
    if (!state || !eaglContext)
        return false;
    makeCurrent(this);
    const GLuint previous = state->renderbuffer();
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    const bool answer = ask();
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, previous);
    return answer;
}

bool GLContextIOS::canShowPixels(int w, int h) {
    return askDrawable([&] { return eaglContext->canPresentPixels(GL_RENDERBUFFER, w, h); });
}

bool GLContextIOS::keepShownPicture() {
    // Called by clearDefaultFramebuffer just before the shown picture is wiped; the answer becomes
    // keepsShown_.
    return askDrawable([&] { return eaglContext->keepPresented(GL_RENDERBUFFER); });
}

bool GLContextIOS::presentKeptPicture() {
    return keepsShown_ && askDrawable([&] { return eaglContext->presentKept(GL_RENDERBUFFER); });
}

bool GLContextIOS::needsRedisplay() {
    return askDrawable([&] { return eaglContext->needsRedisplay(GL_RENDERBUFFER); });
}

double GLContextIOS::getContentScaleFactor() {
    auto* ctx = dynamic_cast<iOSNativeContext*>(NativeContext::current());
    // Without a current iOS context or a player the scale is 1, so points and pixels count the
    // same.
    return ctx && ctx->player ? ctx->player->contentScaleFactor() : 1.0;
}

// --- GLContextRef ----------------------------------------------------------------------

void GLContextRef::rebind() const {
    if (!context_ || !context_->state)
        return;
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, context_->state->framebuffer());
    // Forced, so both rectangles are sent again even when the flags say that GL already has them.
    GLContext::applyViewportAndScissor(context_, true);
}

// --- Shared2dContext --------------------------------------------------------------------

Shared2dContext::Shared2dContext(std::unique_ptr<GLContext> context) : context_(std::move(context)) {
    if (!context_ || !context_->state)
        return;
    GLContext::makeCurrent(context_.get());
    // A 4 by 4 texture gives the framebuffer a colour attachment before any canvas brings its own.
    placeholder_ = GLStateCache::genTexture();
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, placeholder_);
    platform::setTextureSampling(GL_LINEAR);
    // Null data allocates the texels without setting their contents.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The attachment below goes by name, so the texture need not stay bound.
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, placeholder_, 0);
    // In this order, since resizeDepthStencil is what sends the viewport to GL. The stencil
    // storage is 4 by 4 as well, to match the colour texture.
    context_->setViewportSize(4, 4);
    context_->resizeDepthStencil(4, 4);
}

Shared2dContext::~Shared2dContext() {
    if (context_ && context_->state) {
        // The texture is deleted while its context is current, and only then is the context
        // released; its destructor makes the parent current.
        GLContext::makeCurrent(context_.get());
        if (placeholder_)
            GLStateCache::deleteTexture(placeholder_);
    }
    context_.reset();
}

Shared2dContext* Shared2dContext::create(NativeContext& runtime) {
    auto* screen = dynamic_cast<GLContext*>(runtime.glContext.get());
    if (!screen || !screen->isValid()) {
        Logger::log(LOG_ERROR, "Shared2dContext: no screen GL context");
        return nullptr;
    }
    // As a child of the screen context it shares GL names with it. If it proves invalid, the
    // unique_ptr destroys it on return, which also takes it off the screen's list of children.
    auto child = std::make_unique<GLContext>(screen, GLContext::kShared2dAttributes);
    if (!child->isValid()) {
        Logger::log(LOG_ERROR, "Shared2dContext: the 2D context could not be created");
        return nullptr;
    }
    // The caller owns the object and has to delete it, before the screen context goes, because
    // children must go first.
    return new Shared2dContext(std::move(child));
}

} // namespace nimbo
