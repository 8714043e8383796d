#pragma once
// The GL surface of one 2D canvas: an RGBA colour texture holding the canvas
// picture, drawn through the framebuffer of the process-wide shared 2D
// context with that context's stencil buffer. Every canvas renders on the one
// shared GL context; each owns only its colour texture. The size stays within
// the device's texture limit and the attachments are rebuilt lazily.
//
// Main thread only; the caller makes the GL context current before bind and
// rebuild (the destructor does it itself).
#include <GLES2/gl2.h>

#include <cstdint>

namespace nimbo {

class GLContext;
class NativeContext;
class Shared2dContext;

class CanvasRenderTarget {
public:
    static constexpr int kDefaultWidth = 300;
    static constexpr int kDefaultHeight = 150;

    // On the native context's shared 2D context (made on first use).
    explicit CanvasRenderTarget(NativeContext& context);
    // On the given shared 2D context (one more reference is held).
    explicit CanvasRenderTarget(Shared2dContext* shared);
    ~CanvasRenderTarget();
    CanvasRenderTarget(const CanvasRenderTarget&) = delete;
    CanvasRenderTarget& operator=(const CanvasRenderTarget&) = delete;

    // Negative sides change nothing; sides over the texture limit are refused
    // (logged), the target keeps its size; 0 becomes 1. Marks the target dirty when the size changes.
    void resize(int w, int h);
    // Makes the target the drawing destination of the current GL context,
    // rebuilding it first when dirty. False when there is no usable
    // framebuffer (no GL context, or incomplete; logged): nothing may be drawn.
    bool bind();
    // (Re)allocates the attachments at the current size when dirty; the
    // rebuilt picture is transparent. Whether it ran.
    bool rebuild();

    int width() const { return width_; }
    int height() const { return height_; }
    bool dirty() const { return dirty_; }
    bool complete() const { return complete_; }
    GLuint colorTexture() const { return colorTexture_; }
    GLuint framebuffer() const { return framebuffer_; }
    GLuint stencilRenderbuffer() const { return stencilRenderbuffer_; }
    GLContext* glContext() const { return glContext_; }
    Shared2dContext* sharedContext() const { return shared_; }
    // The owner hands the texture away (or gives another): the next bind
    // rebuilds around a new one.
    void setColorTexture(GLuint texture) {
        colorTexture_ = texture;
        dirty_ = true;
    }

private:
    void init(Shared2dContext* shared);
    bool attachAndCheck();

    Shared2dContext* shared_ = nullptr;
    GLContext* glContext_ = nullptr;
    int width_ = kDefaultWidth, height_ = kDefaultHeight;
    bool dirty_ = true;
    bool complete_ = false;
    GLuint framebuffer_ = 0;
    GLuint colorTexture_ = 0;
    GLuint stencilRenderbuffer_ = 0;
};

} // namespace nimbo
