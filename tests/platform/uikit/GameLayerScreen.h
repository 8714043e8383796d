#pragma once
// A stand-in game for the overlay tests: an EAGL layer whose drawable the
// "game" clears to blue at each frame, presented with whatever overlay the
// layer has, and read back as the screen shows it.
#include "platform/gl/EAGL.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace overlaytest {

class GameLayerScreen {
    std::shared_ptr<platform::EAGLContext> ctx_;

public:
    // False (with a test failure) when no GL context or drawable can be made.
    bool start(double width, double height, double scale = 1) {
        ctx_ = platform::EAGLContext::create(platform::kEAGLRenderingAPIOpenGLES2);
        if (!ctx_ || !platform::EAGLContext::setCurrentContext(ctx_)) {
            ADD_FAILURE() << "no GL context";
            return false;
        }
        layer.setBounds(width, height);
        layer.setContentsScale(scale);
        width_ = static_cast<int>(width * scale);
        height_ = static_cast<int>(height * scale);
        glGenFramebuffers(1, &fbo_);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glGenRenderbuffers(1, &color_);
        glBindRenderbuffer(GL_RENDERBUFFER, color_);
        if (!ctx_->renderbufferStorage(GL_RENDERBUFFER, &layer)) {
            ADD_FAILURE() << "no drawable";
            return false;
        }
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, color_);
        return true;
    }
    ~GameLayerScreen() { platform::EAGLContext::setCurrentContext(nullptr); }

    // One game frame, presented and read back.
    void frame() {
        glViewport(0, 0, width_, height_);
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        ASSERT_TRUE(ctx_->presentRenderbuffer(GL_RENDERBUFFER));
        ASSERT_TRUE(layer.readPresentedPixels(pixels, shownWidth, shownHeight));
    }
    // One game frame drawn on the processor and shown from memory (the
    // layer's presentPixels), read back; false when the layer cannot take
    // it.
    bool frameFromMemory() {
        std::vector<std::uint8_t> blue(static_cast<std::size_t>(width_) * height_ * 4, 0);
        for (std::size_t i = 0; i < blue.size(); i += 4)
            blue[i + 2] = blue[i + 3] = 255;
        if (!ctx_->presentPixels(GL_RENDERBUFFER, blue.data(), width_, height_, false))
            return false;
        return layer.readPresentedPixels(pixels, shownWidth, shownHeight);
    }
    // RGBA of a pixel of the last frame, top row first.
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * shownWidth + x) * 4];
    }

    platform::EAGLLayer layer;
    std::vector<std::uint8_t> pixels;
    int shownWidth = 0, shownHeight = 0;

private:
    GLuint fbo_ = 0, color_ = 0;
    int width_ = 0, height_ = 0;
};

} // namespace overlaytest
