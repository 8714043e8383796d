/*
 * Creates, resizes and frees the GL objects of an offscreen target and keeps the shared pixel
 * count in step with them. The constructor just registers the buffer for an id; the first resize
 * makes texture and framebuffer, and later ones reallocate the texture's storage under the same
 * names. attachStencil does nothing until that first resize has run.
 */
#include "engine/display/RenderBuffer.h"

#include <GLES2/gl2ext.h>

#include "engine/display/DisplayList.h"
#include "engine/runtime/base/Logger.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {
// Texture sizes beyond any GL ES implementation's limit are clamped rather
// than handed to the driver.
constexpr std::int32_t kMaxSide = 16384;

std::int32_t side(std::int32_t v) {
    if (v <= 0)
        return 3;
    return v > kMaxSide ? kMaxSide : v;
}
} // namespace

RenderBuffer::RenderBuffer() {
    id = DisplayList::renderBuffers().add(this);
}

RenderBuffer::~RenderBuffer() {
    if (texture)
        DisplayPixelBudget::live -= std::int64_t(width) * height;
    if (texture)
        glDeleteTextures(1, &texture);
    if (framebuffer)
        glDeleteFramebuffers(1, &framebuffer);
    if (depthStencil)
        glDeleteRenderbuffers(1, &depthStencil);
    DisplayList::renderBuffers().remove(id);
}

bool RenderBuffer::resize(std::int32_t w, std::int32_t h) {
    w = side(w);
    h = side(h);
    // The buffer's own pixels are given back in the check, so growing 1024 x 1024 to 2048 x 1024
    // needs room for 1048576 more pixels, not 2097152.
    const std::int64_t held = texture ? std::int64_t(width) * height : 0;
    bool fits = DisplayPixelBudget::fitsTotal(held, std::int64_t(w) * h);
    if (!fits) {
        Logger::log(LOG_ERROR,
                    "render buffer %d: %d x %d pixels refused, beyond the %lld pixels all buffers may hold",
                    id, w, h, static_cast<long long>(DisplayPixelBudget::kTotal));
        if (texture)
            return false;
        // A first request still yields a usable 3 x 3 target, whose 9 pixels are counted though
        // the result is false.
        w = h = side(0);
    }
    DisplayPixelBudget::live += std::int64_t(w) * h - held;
    if (!texture) {
        width = w;
        height = h;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        platform::setTextureSampling(GL_LINEAR);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glGenFramebuffers(1, &framebuffer);
        // Both bindings stay on this buffer afterwards; the caller's earlier framebuffer is not
        // restored.
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        return fits;
    }
    if (w == width && h == height)
        return true;
    width = w;
    height = h;
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // GL ES 2 needs attachments of equal size, so the old storage cannot stay; zeroing the name
    // lets attachStencil make a new one.
    if (depthStencil) {
        glDeleteRenderbuffers(1, &depthStencil);
        depthStencil = 0;
    }
    return true;
}

void RenderBuffer::attachStencil() {
    if (!framebuffer || depthStencil)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glGenRenderbuffers(1, &depthStencil);
    glBindRenderbuffer(GL_RENDERBUFFER, depthStencil);
    // DEPTH_STENCIL storage as WebGL makes it on GL ES 2: packed 24/8, bound
    // to both attachment points.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, depthStencil);
}

} // namespace nimbo
