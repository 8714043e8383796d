/*
 * Keeps the GL surface of a canvas: a colour texture of its own, attached in turn to a framebuffer
 * and stencil buffer borrowed from the shared context. A resize touches no GL; it records the size
 * and marks the target dirty. The next bind then reallocates the storage through rebuild, which
 * also clears it. A clean target is re-attached instead, because another canvas may have used the
 * framebuffer since, and its colour is kept.
 */
#include "engine/graphics/canvas2d/CanvasRenderTarget.h"

#include <algorithm>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

// A shared context of another type casts to null; init then logs it and leaves no GL context, so
// bind answers false.
CanvasRenderTarget::CanvasRenderTarget(NativeContext& context) {
    init(dynamic_cast<Shared2dContext*>(context.getShared2dContext()));
}

CanvasRenderTarget::CanvasRenderTarget(Shared2dContext* shared) {
    init(shared);
}

void CanvasRenderTarget::init(Shared2dContext* shared) {
    shared_ = shared;
    if (!shared_) {
        Logger::log(LOG_ERROR, "CanvasRenderTarget: no shared 2D context");
        return;
    }
    // The destructor gives this reference back.
    shared_->addRef();
    glContext_ = shared_->getGLContext();
    if (glContext_) {
        // Borrowed names. The destructor compares against them and deletes just those that rebuild
        // generated itself.
        framebuffer_ = glContext_->getDefaultFramebuffer();
        stencilRenderbuffer_ = glContext_->getDepthStencilRenderbuffer();
    }
}

CanvasRenderTarget::~CanvasRenderTarget() {
    if (glContext_) {
        // GL deletes names in the current context, so this one must be current first.
        GLContext::makeCurrent(glContext_);
        const bool bound = shared_ && shared_->renderTarget() == this;
        if (framebuffer_) {
            if (bound)
                GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, 0);
            if (framebuffer_ != glContext_->getDefaultFramebuffer())
                GLStateCache::deleteFramebuffer(framebuffer_);
            if (colorTexture_)
                GLStateCache::deleteTexture(colorTexture_);
            if (stencilRenderbuffer_ && stencilRenderbuffer_ != glContext_->getDepthStencilRenderbuffer())
                GLStateCache::deleteRenderbuffer(stencilRenderbuffer_);
        }
    }
    if (shared_) {
        // The shared context must not keep a pointer to a dead target, and the decRef below may be
        // the last one.
        if (shared_->renderTarget() == this)
            shared_->setRenderTarget(nullptr);
        shared_->decRef();
    }
}

void CanvasRenderTarget::resize(int w, int h) {
    if (w < 0 || h < 0)
        return;
    // A limit of 0, as without a GL context, switches the size check off.
    const int limit = glContext_ ? glContext_->maxTextureSize() : 0;
    // A canvas the GL texture cannot hold is refused, not clamped: a clamped
    // giant still costs its whole texture (a gigabyte at 16384 x 16384) and
    // draws at the wrong scale. The canvas keeps its size and picture.
    if (limit > 0 && (w > limit || h > limit)) {
        Logger::log(LOG_ERROR, "CanvasResize(%d, %d) exceeds the limitted size(%d) of this device.", w, h,
                    limit);
        return;
    }
    if (w == 0)
        w = 1;
    if (h == 0)
        h = 1;
    // Marking an unchanged size dirty would make the next bind reallocate the texture and lose the
    // picture.
    if (w == width_ && h == height_)
        return;
    width_ = w;
    height_ = h;
    dirty_ = true;
}

// Judges what is attached to the bound framebuffer, so callers attach first.
bool CanvasRenderTarget::attachAndCheck() {
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    complete_ = status == GL_FRAMEBUFFER_COMPLETE;
    if (!complete_)
        Logger::log(LOG_ERROR, "Failed to make complete framebuffer object 0x%X", status);
    return complete_;
}

// True means that the attachments were remade, not that they work: bind reads complete_ for that.
bool CanvasRenderTarget::rebuild() {
    if (!dirty_ || !glContext_)
        return false;
    if (framebuffer_ == 0)
        framebuffer_ = GLStateCache::genFramebuffer();
    GLStateCache::activeTexture(GL_TEXTURE0);
    if (colorTexture_ == 0) {
        colorTexture_ = GLStateCache::genTexture();
        // Sampling belongs to the texture object, so it is set once, when the name is made.
        GLStateCache::bindTexture(GL_TEXTURE_2D, colorTexture_);
        platform::setTextureSampling(GL_LINEAR);
    } else {
        GLStateCache::bindTexture(GL_TEXTURE_2D, colorTexture_);
    }
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    if (stencilRenderbuffer_ == 0)
        stencilRenderbuffer_ = GLStateCache::genRenderbuffer();
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, stencilRenderbuffer_);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_STENCIL_INDEX8, width_, height_);
    // The shared buffer's storage was replaced just above without the GL context's own resize, so
    // the context is told.
    if (stencilRenderbuffer_ == glContext_->getDepthStencilRenderbuffer())
        glContext_->forgetDepthStencilStorage();
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, stencilRenderbuffer_);
    if (stencilRenderbuffer_ == glContext_->getDepthStencilRenderbuffer())
        glContext_->setViewportSize(width_, height_);
    attachAndCheck();
    GLStateCache::viewport(0, 0, width_, height_);
    GLStateCache::clearColor(0, 0, 0, 0);
    if (complete_)
        glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    // Cleared even after a failed check: later binds test the attachments again without
    // reallocating them.
    dirty_ = false;
    return true;
}

bool CanvasRenderTarget::bind() {
    if (!glContext_)
        return false;
    if (rebuild())
        return complete_;
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colorTexture_, 0);
    if (stencilRenderbuffer_ == glContext_->getDepthStencilRenderbuffer()) {
        // The one stencil buffer serves every canvas: fit it to this one.
        glContext_->setViewportSize(width_, height_);
        glContext_->resizeDepthStencil(width_, height_);
    } else {
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  stencilRenderbuffer_);
    }
    GLStateCache::viewport(0, 0, width_, height_);
    if (!attachAndCheck())
        return false;
    // glClear obeys the stencil mask, so all bits are opened before the stencil is cleared.
    GLStateCache::stencilMask(0xffffffff);
    glClear(GL_STENCIL_BUFFER_BIT);
    return true;
}

} // namespace nimbo
