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

// What the display list may spend on offscreen pixels. Render buffers and
// rasterised graphics are GPU memory a script can ask for with a number, and
// each new pixel is cleared and drawn: the total alive caps the memory, and
// what one frame may make caps the time a frame can take. Beyond either, the
// request is refused with an error instead of freezing the main thread.
struct DisplayPixelBudget {
    // 32 Mi pixels (128 MiB RGBA): two 4096 x 4096 targets, or eight full
    // screens of a large phone, made or redrawn in one frame.
    static constexpr std::int64_t kPerFrame = std::int64_t(1) << 25;
    // 64 Mi pixels (256 MiB RGBA) alive at once.
    static constexpr std::int64_t kTotal = std::int64_t(1) << 26;
    // Pixels alive now (render buffers and graphics textures); main thread.
    static inline std::int64_t live = 0;
    static bool fitsTotal(std::int64_t removed, std::int64_t added) {
        return live - removed + added <= kTotal;
    }
};

class RenderBuffer {
public:
    RenderBuffer();
    ~RenderBuffer();
    RenderBuffer(const RenderBuffer&) = delete;
    RenderBuffer& operator=(const RenderBuffer&) = delete;

    // A width or height of 0 (or less) is taken as 3. A size beyond the
    // pixel budget is refused (logged, false): the buffer keeps its size, or
    // takes the smallest one when it had none.
    bool resize(std::int32_t w, std::int32_t h);
    void attachStencil();

    std::int32_t id = 0;
    std::int32_t width = 0, height = 0;
    ScriptObject* owner = nullptr;
    GLuint texture = 0;
    GLuint framebuffer = 0;
    GLuint depthStencil = 0;
};

} // namespace nimbo
