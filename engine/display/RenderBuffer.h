#pragma once
// An offscreen target of the display list: an RGBA colour texture with its
// framebuffer, and a depth-stencil renderbuffer made on first stencil use.
// GL objects are made on the GL context current at the first resize (the
// display-list renderer's), which must be current whenever the buffer is
// resized or destroyed.
#include <GLES2/gl2.h>

#include <cstdint>

namespace nimbo {

class ScriptObject;

class RenderBuffer {
public:
    RenderBuffer();
    ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // A width or height of 0 (or less) is taken as 3.
    void resize(std::int32_t w, std::int32_t h);
    void attachStencil();

    std::int32_t id = 0;
    std::int32_t width = 0, height = 0;
    ScriptObject* owner = nullptr;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint depthStencil = 0;
};

} // namespace nimbo
