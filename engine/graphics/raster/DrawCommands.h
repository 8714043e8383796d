#pragma once
// Ready-made drawing commands that the 2D context queues through the vector
// rasteriser to its GL back-end. The back-end owns a queued command, draws it
// at the flush with the command's own uniforms set, and then deletes it.
// Main thread only.
#include <GLES2/gl2.h>

#include <cstdint>

namespace nimbo {

class Image;
class WebGLTexture;

// A block of text. Made by the text renderer; drawn with the back-end's
// program in use, its text uniforms set and unit 0 active.
class TextDrawCommand {
public:
    virtual ~TextDrawCommand() = default;
    virtual void draw() = 0;
    // Stroked text takes its alpha from the stroke paint, filled text from
    // the fill paint.
    virtual bool stroked() const { return false; }

    // The picture instead of the draw, so that the back-end can gather many
    // into one texture and one draw: premultiplied RGBA rows top first,
    // valid until the next command's picture, and the quad's corners in
    // target pixels (bottom left, top left, bottom right, top right).
    enum Picture { PICTURE_NONE, PICTURE_EMPTY, PICTURE_READY };
    struct PictureData {
        // Asked for by the caller: false when it may already hold the
        // picture under its id and wants only the placement (the pixels
        // may then be left null).
        bool wantPixels = true;
        const std::uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        float corners[8] = {};
        // Names these pixels (0: no name); every picture with the same
        // non-zero id has the same pixels, so they may be kept across frames.
        std::uint64_t id = 0;
        // With the pixels, when the maker knows it: the smallest box
        // (left, top, right, bottom; right and bottom exclusive) outside
        // which every texel is 0, so that the caller need not look.
        bool inkKnown = false;
        int ink[4] = {0, 0, 0, 0};
    };
    // PICTURE_EMPTY: nothing to draw; PICTURE_NONE: only draw() can draw it.
    virtual Picture picture(PictureData&) { return PICTURE_NONE; }
};

// A textured quad in target pixels. The texture is, in this order of
// preference: the GL texture name (when not -1), the WebGL texture object's
// texture, the image's canvas texture (made from its pixels on first use).
class ImageDrawCommand {
public:
    // Takes over one reference of the image and of the texture object (either
    // may be null). `vertices` are four (x, y, s, t).
    ImageDrawCommand(GLint textureName, Image* image, WebGLTexture* texture, const float vertices[16]);
    // Deletes the texture name when it was the command's own (no image, not
    // -1) and drops the references.
    ~ImageDrawCommand();
    ImageDrawCommand(const ImageDrawCommand&) = delete;
    ImageDrawCommand& operator=(const ImageDrawCommand&) = delete;

    // The GL texture to draw with; 0 while the image is still loading (the
    // back-end then skips the draw). Makes the image's texture on first use.
    GLuint resolveTexture();

    GLint textureName() const { return textureName_; }
    Image* image() const { return image_; }
    WebGLTexture* texture() const { return texture_; }
    const float* vertices() const { return vertices_; }
    // The vertices as GL draws them: without smoothing, a pixel centre on
    // the line between two texels of an image takes the one before it, as
    // frames drawn on the CPU and browsers take it (GL takes the one after).
    void glVertices(float out[16]) const;
    // The image's picture kept in memory (premultiplied RGBA rows, top
    // first) when the command draws the image's own texture; with `make`, it
    // is made when missing (which may drop other images' textures). Null
    // otherwise.
    const std::uint32_t* pixels(int* width, int* height, bool make) const;
    // Filtered sampling when scaled (the default), else the nearest texel.
    bool smooth() const { return smooth_; }
    void setSmooth(bool on) { smooth_ = on; }
    // The minification filter for this draw of the resolved texture: nearest
    // without smoothing; for an image drawn at less than half its size, its
    // mipmaps (made on the first such draw: browsers average the detail
    // there, where one bilinear sample skips most of it); else linear. May
    // bind another texture.
    GLint minFilter() const;
    // Sets the bound texture's filters for `minFilter` (magnification nearest
    // or linear with it). A texture image commands draw is kept linear both
    // ways: a draw with another filter sets GL_LINEAR again after it.
    static void setFilter(GLint minFilter);

private:
    GLint textureName_ = -1;
    Image* image_ = nullptr;
    WebGLTexture* texture_ = nullptr;
    float vertices_[16] = {};
    bool smooth_ = true;
};

} // namespace nimbo
