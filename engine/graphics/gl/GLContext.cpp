#include "engine/graphics/gl/GLContext.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

#include <EGL/egl.h>
#include <GLES2/gl2ext.h>

namespace nimbo {

GLContext::GLContext(GLContext* p) : parent(p) {}

GLContext::~GLContext() {
    if (current_ == this) current_ = nullptr;
    if (state && GLStateCache::current() == state.get()) GLStateCache::makeCurrent(nullptr, false);
}

void GLContext::makeCurrent() {
    const GLContext* c = this;
    while (c && !c->eaglContext) c = c->parent;
    bool sameGL = true;
    if (c && platform::EAGLContext::currentContext() != c->eaglContext) {
        platform::EAGLContext::setCurrentContext(c->eaglContext);
        sameGL = false;
    }
    current_ = this;
    // Records taking turns on one GL context are applied by difference; a
    // different GL context already holds its own state.
    if (state) GLStateCache::makeCurrent(state.get(), sameGL);
}

void GLContext::rebind() {
    GLContextRef ref;
    ref.set(this);
    ref.rebind();
}

void GLContext::setDrawingBufferTexture(GLuint texture, bool flip) {
    if (!drawingBuffer_) drawingBuffer_ = std::make_unique<DrawingBuffer>();
    drawingBuffer_->setTexture(texture, flip);
    drawingBufferSet_ = true;
    drawn = true;
}

void GLContext::presentDrawingBuffer() {
    if (owningContext && drawingBufferSet_ && drawingBuffer_) drawingBuffer_->draw(defaultFramebuffer, width, height);
    drawingBufferSet_ = false;
    GLStateCache::endFrameDrawCalls();
}

// ---- GLContextIOS ----

GLContextIOS::GLContextIOS(GLContext* p) : GLContext(p) {
    std::shared_ptr<platform::EAGLSharegroup> group;
    for (GLContext* c = p; c && !group; c = c->parent)
        if (c->eaglContext) group = c->eaglContext->sharegroup();
    eaglContext = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2, group);
    if (!eaglContext) {
        Logger::log(LOG_ERROR, "GLContext: OpenGL ES 2 context unavailable");
        return;
    }
    platform::EAGLContext::setCurrentContext(eaglContext);
    state = std::make_unique<GLStateCache>();
    state->initVertexAttribs();
    if (group) state->setShareGroup(group.get());
    else state->setShareGroup(eaglContext->sharegroup().get());
    makeCurrent();
    glGenFramebuffers(1, &defaultFramebuffer);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, defaultFramebuffer);
    if (p) return;
    glGenRenderbuffers(1, &colorRenderbuffer);
    if (!colorRenderbuffer) Logger::log(LOG_ERROR, "create color buffer failed");
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, colorRenderbuffer);
    glGenRenderbuffers(1, &depthRenderbuffer);
    if (!depthRenderbuffer) Logger::log(LOG_ERROR, "create depth buffer failed");
}

GLContextIOS::~GLContextIOS() {
    if (!eaglContext) return;
    makeCurrent();
    if (depthRenderbuffer) glDeleteRenderbuffers(1, &depthRenderbuffer);
    if (colorRenderbuffer) glDeleteRenderbuffers(1, &colorRenderbuffer);
    if (defaultFramebuffer) glDeleteFramebuffers(1, &defaultFramebuffer);
    drawingBuffer_.reset();
    if (GLStateCache::current() == state.get()) GLStateCache::makeCurrent(nullptr, false);
    state.reset();
    if (platform::EAGLContext::currentContext() == eaglContext) platform::EAGLContext::setCurrentContext(nullptr);
}

bool GLContextIOS::present() {
    if (!eaglContext) return false;
    static auto discard =
        reinterpret_cast<PFNGLDISCARDFRAMEBUFFEREXTPROC>(eglGetProcAddress("glDiscardFramebufferEXT"));
    if (discard && state && state->framebuffer() == defaultFramebuffer) {
        const GLenum attachments[] = {GL_DEPTH_ATTACHMENT};
        discard(GL_FRAMEBUFFER, 1, attachments);
    }
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, colorRenderbuffer);
    if (!eaglContext->presentRenderbuffer(GL_RENDERBUFFER)) {
        Logger::log(LOG_DEBUG, "GLContext: swap buffer failed");
        return false;
    }
    return true;
}

double GLContextIOS::getContentScaleFactor() {
    auto* ctx = dynamic_cast<iOSNativeContext*>(NativeContext::current());
    return ctx && ctx->player ? ctx->player->contentScaleFactor() : 1.0;
}

// ---- GLContextRef ----

void GLContextRef::rebind() const {
    if (!context_ || !context_->state) return;
    const GLStateCache& s = *context_->state;
    glBindFramebuffer(GL_FRAMEBUFFER, s.framebuffer());
    const GLint* v = s.viewportBox();
    if (v[2] >= 0 && v[3] >= 0) glViewport(v[0], v[1], v[2], v[3]);
    const GLint* b = s.scissorBox();
    if (b[2] >= 0 && b[3] >= 0) glScissor(b[0], b[1], b[2], b[3]);
}

} // namespace nimbo
