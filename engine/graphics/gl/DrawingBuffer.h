#pragma once
// Draws a texture over the whole of the current framebuffer (the screen
// canvas composed onto the screen). GL state it changes is put back.
#include <GLES2/gl2.h>

namespace nimbo {

class DrawingBuffer {
public:
    DrawingBuffer() = default;
    ~DrawingBuffer();
    DrawingBuffer(const DrawingBuffer&) = delete;
    DrawingBuffer& operator=(const DrawingBuffer&) = delete;

    void setTexture(GLuint texture, bool flip) {
        texture_ = texture;
        flip_ = flip;
    }
    GLuint texture() const { return texture_; }
    // Draws into `framebuffer` at width x height pixels. False when the
    // program cannot be made (logged).
    bool draw(GLuint framebuffer, int width, int height);

private:
    bool prepare();

    GLuint program_ = 0;
    GLint aPos_ = -1, uTex_ = -1, uFlip_ = -1;
    GLuint texture_ = 0;
    bool flip_ = false;
    bool failed_ = false;
};

} // namespace nimbo
