#pragma once
// The engine's GL contexts over EAGL: the screen context (no parent) draws
// into the engine view's drawable; a child context shares its object group.
#include "engine/graphics/gl/DrawingBuffer.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/runtime/core/ContextMembers.h"
#include "platform/gl/EAGL.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <memory>

namespace nimbo {

class RenderingContext;

class GLContext : public RuntimeGLContext {
public:
    explicit GLContext(GLContext* parent = nullptr);
    ~GLContext() override;
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // Its EAGL context (or the nearest one up the parent chain) becomes
    // current, and its state record becomes the current record.
    void makeCurrent() override;
    bool present() override { return false; }
    void rebind() override;
    bool isDrawn() const override { return drawn; }
    void setDrawn(bool d) override { drawn = d; }
    bool hasOwningContext() const override { return owningContext != nullptr; }
    // Draws the drawing buffer when a texture was set this frame and a
    // rendering context owns the screen; then closes the frame's draw-call
    // count (GLStateCache::endFrameDrawCalls).
    void presentDrawingBuffer() override;
    void setDrawingBufferTexture(GLuint texture, bool flip);

    static GLContext* current() { return current_; }

    GLuint defaultFramebuffer = 0;
    GLuint colorRenderbuffer = 0;
    GLuint depthRenderbuffer = 0;
    std::shared_ptr<platform::EAGLContext> eaglContext;
    bool drawn = false;
    RenderingContext* owningContext = nullptr;
    GLContext* parent = nullptr;
    // The shadow record of this context's GL state (made once the context
    // exists; null without GL).
    std::unique_ptr<GLStateCache> state;
    // Drawable size in pixels, known once storage is attached.
    int width = 0, height = 0;

protected:
    std::unique_ptr<DrawingBuffer> drawingBuffer_;
    bool drawingBufferSet_ = false;
    static inline GLContext* current_ = nullptr;
};

class GLContextIOS : public GLContext {
public:
    // Without parent: the screen context, with its framebuffer, colour and
    // packed depth-stencil renderbuffers. With a parent: a context of the
    // parent's share group with a framebuffer and no buffers.
    explicit GLContextIOS(GLContext* parent = nullptr);
    ~GLContextIOS() override;

    bool valid() const { return eaglContext != nullptr; }
    // Discards depth, presents the colour renderbuffer.
    bool present() override;
    // The points-to-pixels scale of the engine's view.
    static double getContentScaleFactor();
};

// A held GL context whose recorded framebuffer, viewport and scissor can be
// sent to GL again.
class GLContextRef {
public:
    void set(GLContext* context) { context_ = context; }
    GLContext* get() const { return context_; }
    void rebind() const;

private:
    GLContext* context_ = nullptr;
};

} // namespace nimbo
