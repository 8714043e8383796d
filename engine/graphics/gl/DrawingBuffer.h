#pragma once
// Shows one offscreen texture on a GL context's default framebuffer as a
// full-surface quad placed by the screen metrics (the main canvas composed
// onto the screen), with the textured-quad program every root context keeps.
#include <GLES2/gl2.h>

namespace nimbo {

class GLContext;

// The textured-quad program of a root context: "a_position" (clip space) and
// "a_coord" (texture coordinate), the texture sampled unchanged on unit 0.
class BlitProgram {
public:
    BlitProgram() = default;
    ~BlitProgram(); // program and both shaders are deleted
    BlitProgram(const BlitProgram&) = delete;
    BlitProgram& operator=(const BlitProgram&) = delete;

    // Compiles and links; each failure is logged at ERROR and leaves the
    // program unusable. Returns usable().
    bool build();
    bool usable() const { return usable_; }
    GLuint program() const { return program_; }
    GLint positionLocation() const { return position_; }
    GLint coordLocation() const { return coord_; }

private:
    GLuint program_ = 0;
    GLuint vertexShader_ = 0;
    GLuint fragmentShader_ = 0;
    GLint position_ = -1;
    GLint coord_ = -1;
    bool usable_ = false;
};

class DrawingBuffer {
public:
    // Made current on the context; the quad is chosen by `flip` once for
    // good: flip for textures whose first row is the top of the picture (2D
    // canvases), no flip for GL-oriented ones (WebGL colour textures).
    DrawingBuffer(GLContext* context, bool flip);
    ~DrawingBuffer();
    DrawingBuffer(const DrawingBuffer&) = delete;
    DrawingBuffer& operator=(const DrawingBuffer&) = delete;

    void setTexture(GLuint texture) { texture_ = texture; }
    // The texture's size when it is a linearly filtered texture whose
    // filtering this draw may change and put back (0, 0: unknown).
    void setLinearTextureSize(int width, int height) {
        linearWidth_ = width;
        linearHeight_ = height;
    }
    GLuint texture() const { return texture_; }
    bool flip() const { return flip_; }
    // Clears the default framebuffer and draws the texture into the canvas's
    // box on the drawable (ScreenMetrics::canvasBox). The state record is put
    // back afterwards.
    void draw();

    // A compiled shader, or 0 (a compile failure is logged as a WARNING with
    // at most 200 bytes of the log).
    static GLuint createShader(GLenum type, const char* source);

private:
    void setup();

    GLContext* context_;
    GLuint texture_ = 0;
    int linearWidth_ = 0, linearHeight_ = 0;
    GLuint quadBuffer_ = 0;
    // The part of a box GL's viewport cannot take, drawn where it shows.
    GLuint clippedQuadBuffer_ = 0;
    GLint maxViewport_[2] = {0, 0};
    bool flip_;
};

} // namespace nimbo
