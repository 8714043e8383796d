// The antialiased drawing buffer: a multisampled framebuffer the page draws
// into, resolved into the canvas's colour texture (the picture the screen
// shows, copies and reads) when that is needed.
#include <GLES3/gl3.h>

#include <algorithm>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// Browsers draw an antialiased drawing buffer with four samples a pixel.
constexpr GLsizei kSamples = 4;

} // namespace

// Makes or resizes the multisampled buffer for the present width_ and height_ and points
// defaultFramebuffer_ at it. The GL names are made once and kept; a later call only gives them new
// storage. An early false leaves the attributes as they are, while a failed allocation also clears
// kAntialiasFlag.
bool WebGLRenderingContext::allocateMultisampleBuffer() {
    if (!multisampled() || !glContext_ || !glContext_->getParent())
        return false;
    GLStateCache* record = GLStateCache::current();
    if (!record)
        return false;
    Multisample& m = multisample_;
    if (!m.framebuffer) {
        // Each name is asked for only if the one before it came, so a non-zero depthStencil stands
        // for all three. With maxSamples() at 2 the buffer gets 2 samples; at 0 no name is made
        // and the call takes the failure path below.
        m.samples = std::min<GLsizei>(kSamples, glContext_->maxSamples());
        m.framebuffer = m.samples > 0 ? GLStateCache::genFramebuffer() : 0;
        m.color = m.framebuffer ? GLStateCache::genRenderbuffer() : 0;
        m.depthStencil = m.color ? GLStateCache::genRenderbuffer() : 0;
    }
    const GLsizei w = static_cast<GLsizei>(width_), h = static_cast<GLsizei>(height_);
    const bool depth = wantsDepth();
    const bool stencil = (attributes_ & kStencilFlag) != 0;
    bool complete = m.depthStencil != 0;
    if (complete) {
        // Both bindings are noted first, because the set-up below binds its own objects over them.
        const GLuint renderbuffer = record->renderbuffer();
        const GLuint framebuffer = record->framebuffer();
        // The picture it resolves into is RGBA bytes; a buffer without alpha
        // is read and shown opaque, as the plain drawing buffer is.
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, m.color);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, m.samples, GL_RGBA8, w, h);
        if (depth || stencil) {
            GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, m.depthStencil);
            const GLenum format = depth && stencil ? GL_DEPTH24_STENCIL8
                                  : depth          ? GL_DEPTH_COMPONENT24
                                                   : GL_STENCIL_INDEX8;
            glRenderbufferStorageMultisample(GL_RENDERBUFFER, m.samples, format, w, h);
        }
        GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, m.framebuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m.color);
        // Renderbuffer 0 detaches, so a buffer without depth or stencil has nothing at that point.
        // With both, the one packed renderbuffer serves the two points.
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER,
                                  depth ? m.depthStencil : 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  stencil ? m.depthStencil : 0);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // Drawing that went to the default framebuffer must go on in the multisampled one; any
        // other framebuffer is bound again as it was.
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER,
                                      framebuffer == defaultFramebuffer_ ? m.framebuffer : framebuffer);
    }
    if (!complete) {
        Logger::log(LOG_WARNING,
                    "WebGL: no multisampled drawing buffer of %dx%d; drawing without antialiasing",
                    static_cast<int>(w), static_cast<int>(h));
        // The multisampled framebuffer may still be bound here, or be defaultFramebuffer_ from an
        // earlier size; the delete moves both back to the plain one.
        deleteMultisampleBuffer();
        attributes_ &= ~kAntialiasFlag;
        return false;
    }
    defaultFramebuffer_ = m.framebuffer;
    // The new storage has not been resolved yet, so the next resolvePicture must not skip it.
    m.dirty = true;
    return true;
}

void WebGLRenderingContext::deleteMultisampleBuffer() {
    Multisample& m = multisample_;
    if (!m.framebuffer && !m.color && !m.depthStencil)
        return;
    const GLuint plain = glContext_ ? glContext_->getDefaultFramebuffer() : 0;
    const GLStateCache* record = GLStateCache::current();
    // GL binds 0 when a bound framebuffer is deleted, and 0 need not be the context's default
    // framebuffer, so the plain one is bound first.
    if (record && m.framebuffer && record->framebuffer() == m.framebuffer)
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, plain);
    if (m.framebuffer)
        GLStateCache::deleteFramebuffer(m.framebuffer);
    if (m.color)
        GLStateCache::deleteRenderbuffer(m.color);
    if (m.depthStencil)
        GLStateCache::deleteRenderbuffer(m.depthStencil);
    if (defaultFramebuffer_ == m.framebuffer)
        defaultFramebuffer_ = plain;
    // With the names back at 0, resolvePicture returns at once and a later allocation starts from
    // new names.
    m = Multisample{};
}

// Blits the samples into the context's default framebuffer when they are marked dirty, then puts
// back the scissor test and both framebuffer bindings. It may be called with another context
// current.
void WebGLRenderingContext::resolvePicture() {
    Multisample& m = multisample_;
    if (!m.framebuffer || !m.dirty || !glContext_)
        return;
    GLContext* before = GLContext::current();
    GLContext::makeCurrent(glContext_);
    GLStateCache::setAsidePageErrors();
    const GLStateCache* record = GLStateCache::current();
    // Only the scissor test acts on a blit: the page's stays as it set it.
    const bool scissor = record && record->capability(GLStateCache::CAP_SCISSOR_TEST);
    if (scissor)
        glDisable(GL_SCISSOR_TEST);
    // The driver is asked for both, since read and draw can be bound to different framebuffers.
    // The raw gl calls here bypass GLStateCache, so its record matches GL again only after
    // everything is restored.
    GLint read = 0, draw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &read);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &draw);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glContext_->getDefaultFramebuffer());
    const GLint w = static_cast<GLint>(width_), h = static_cast<GLint>(height_);
    // OpenGL ES 3 resolves a multisampled source only between identical rectangles, hence the same
    // corners twice.
    glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(read));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(draw));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    GLStateCache::dropEngineErrors("resolve of the antialiased picture");
    m.dirty = false;
    // If no context was current before, this one stays current.
    if (before && before != glContext_)
        GLContext::makeCurrent(before);
}

// For the life of this object, reads come from the resolved picture, as glReadPixels refuses a
// multisampled framebuffer. With a framebuffer of the page's own bound nothing is done, unless
// wholePicture asks for the canvas regardless.
WebGLRenderingContext::ReadsResolvedPicture::ReadsResolvedPicture(WebGLRenderingContext& gl,
                                                                  bool wholePicture) {
    if (!gl.multisample_.framebuffer || !gl.glContext_ || (!wholePicture && gl.boundFramebuffer))
        return;
    gl.resolvePicture();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, gl.glContext_->getDefaultFramebuffer());
    bound_ = true;
}

WebGLRenderingContext::ReadsResolvedPicture::~ReadsResolvedPicture() {
    if (!bound_)
        return;
    // The constructor bound the read framebuffer without telling the record, so the record can say
    // what to bind again.
    const GLStateCache* record = GLStateCache::current();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, record ? record->framebuffer() : 0);
}

} // namespace nimbo
