// Texture uploads and read-back on real GL: typed arrays with row alignment,
// flip and premultiply; decoded images; other canvases; compressed data; and
// readPixels with padded rows. Textures are read back through a framebuffer
// object, so each test sees exactly what GL stored.
#include <algorithm>
#include <cstdlib>

#include "WebGLTestFixture.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"

using namespace nimbo;
using namespace webgltest;
using gfxtest::getInt;
using gfxtest::LogCapture;

namespace {

// A canvas whose rendering context the uploads copy from.
struct SourceCanvas : gfxtest::TestCanvas {
    using TestCanvas::TestCanvas;
    RenderingContext* renderingContext() const override { return context; }
};

} // namespace

class WebGLUploadTest : public WebGLApiTest {
protected:
    // A texture with nearest sampling, bound to TEXTURE_2D on unit 0.
    Owned<WebGLTexture> texture() {
        Owned<WebGLTexture> t(gl_->newTexture());
        gl_->bindTexture(GL_TEXTURE_2D, t.get());
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl_->texParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return t;
    }
    // What level 0 of the texture holds, as RGBA rows in GL order.
    Pixels contents(WebGLTexture* t, int w, int h) {
        Owned<WebGLFramebuffer> fbo(gl_->newFramebuffer());
        gl_->bindFramebuffer(GL_FRAMEBUFFER, fbo.get());
        gl_->framebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t, 0);
        EXPECT_EQ(gl_->checkFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        gl_->pixelStorei(GL_PACK_ALIGNMENT, 4);
        Pixels px = read(0, 0, w, h);
        gl_->bindFramebuffer(GL_FRAMEBUFFER, nullptr);
        return px;
    }
};

TEST_F(WebGLUploadTest, ArrayUploadsFollowAlignmentFlipAndPremultiply) {
    struct Case {
        const char* name;
        GLenum format;
        int w, h, alignment;
        bool flipY, premultiply;
        std::vector<std::uint8_t> data;
        Pixels expected; // RGBA, GL row order
    };
    const Case cases[] = {
        {"RGBA",
         GL_RGBA,
         2,
         2,
         4,
         false,
         false,
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160},
         {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120, 130, 140, 150, 160}},
        // 9-byte rows padded to 12; the last row needs no padding (21 bytes).
        {"RGB padded rows",
         GL_RGB,
         3,
         2,
         4,
         false,
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255}},
        {"RGB tight rows",
         GL_RGB,
         3,
         2,
         1,
         false,
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255}},
        {"RGB padded rows flipped",
         GL_RGB,
         3,
         2,
         4,
         true,
         false,
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 11, 12, 13, 14, 15, 16, 17, 18, 19},
         {11, 12, 13, 255, 14, 15, 16, 255, 17, 18, 19, 255, 1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}},
        {"RGBA premultiplied",
         GL_RGBA,
         2,
         1,
         4,
         false,
         true,
         {200, 100, 50, 128, 255, 255, 255, 0},
         {100, 50, 25, 128, 0, 0, 0, 0}},
        {"RGBA premultiplied and flipped",
         GL_RGBA,
         1,
         2,
         4,
         true,
         true,
         {200, 100, 50, 255, 255, 255, 255, 64},
         {64, 64, 64, 64, 200, 100, 50, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gl_->pixelStorei(GL_UNPACK_ALIGNMENT, c.alignment);
        gl_->pixelStorei(0x9240, c.flipY);
        gl_->pixelStorei(0x9241, c.premultiply);
        Owned<WebGLTexture> t = texture();
        // One byte short of what GL reads is refused; the exact size is taken.
        LogCapture log;
        gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, c.format, c.w, c.h, 0, c.format, GL_UNSIGNED_BYTE,
                                 WebGLArrayView(c.data.data(), c.data.size() - 1));
        EXPECT_TRUE(log.contains("buffer size not big enough"));
        // The exact size, from memory that ends right after it.
        std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[c.data.size()]);
        std::copy(c.data.begin(), c.data.end(), exact.get());
        gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, c.format, c.w, c.h, 0, c.format, GL_UNSIGNED_BYTE,
                                 WebGLArrayView(exact.get(), c.data.size()));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(contents(t.get(), c.w, c.h), c.expected);
    }
}

TEST_F(WebGLUploadTest, SubImageUploadsReplaceARegion) {
    Owned<WebGLTexture> t = texture();
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(Pixels(16, 0).data(), 16));
    gl_->pixelStorei(GL_UNPACK_ALIGNMENT, 8);
    // One pixel per row: 4-byte rows padded to 8, 12 bytes for two rows.
    const std::uint8_t column[12] = {9, 8, 7, 255, 0, 0, 0, 0, 6, 5, 4, 255};
    LogCapture log;
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 1, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                                WebGLArrayView(column, 11));
    EXPECT_TRUE(log.contains("WebGL.texSubImage2D: Error(GL_INVALID_OPERATION): buffer size not big enough"));
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 1, 0, 1, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                                WebGLArrayView(column, 12));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(contents(t.get(), 2, 2), (Pixels{0, 0, 0, 0, 9, 8, 7, 255, 0, 0, 0, 0, 6, 5, 4, 255}));
}

TEST_F(WebGLUploadTest, ReadPixelsNeedsThePaddedSize) {
    struct Case {
        GLint alignment;
        int w, h;
        std::size_t needed;
    };
    const Case cases[] = {
        {1, 3, 2, 24}, {4, 3, 2, 24}, {8, 3, 2, 28}, {8, 1, 3, 20}, {2, 1, 1, 4}, {8, 0, 5, 0},
    };
    gl_->clearColor(0, 1, 0, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " " << c.w << "x" << c.h);
        gl_->pixelStorei(GL_PACK_ALIGNMENT, c.alignment);
        // Guard bytes after the view must stay as they are.
        Pixels memory(c.needed + 8, 0xAB);
        if (c.needed > 0) {
            LogCapture log;
            EXPECT_FALSE(gl_->readPixels(0, 0, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE,
                                         WebGLArrayView(memory.data(), c.needed - 1)));
            EXPECT_TRUE(
                log.contains("WebGL.readPixels: Error(GL_INVALID_OPERATION): buffer size not enough"));
        }
        EXPECT_TRUE(gl_->readPixels(0, 0, c.w, c.h, GL_RGBA, GL_UNSIGNED_BYTE,
                                    WebGLArrayView(memory.data(), c.needed)));
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        if (c.needed > 0)
            EXPECT_EQ(Pixels(memory.begin(), memory.begin() + 4), rgba(0, 255, 0, 255));
        EXPECT_TRUE(std::all_of(memory.begin() + static_cast<long>(c.needed), memory.end(),
                                [](std::uint8_t b) { return b == 0xAB; }));
    }
    // A format or type WebGL does not read is refused as an unknown name, a
    // pair other than RGBA bytes or the framebuffer's own as an operation;
    // a missing array as a missing value. The array is left alone.
    struct Refusal {
        GLenum format, type;
        bool array;
        GLenum error;
    } refusals[] = {{GL_LUMINANCE, GL_UNSIGNED_BYTE, true, GL_INVALID_ENUM},
                    {GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE, true, GL_INVALID_ENUM},
                    {GL_RGBA, GL_UNSIGNED_INT, true, GL_INVALID_ENUM},
                    {GL_RGBA, GL_SHORT, true, GL_INVALID_ENUM},
                    {GL_ALPHA, GL_UNSIGNED_BYTE, true, GL_INVALID_OPERATION},
                    {GL_RGBA, GL_UNSIGNED_BYTE, false, GL_INVALID_VALUE}};
    while (gl_->getError() != GL_NO_ERROR) {
    }
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(std::to_string(r.format) + " " + std::to_string(r.type));
        Pixels px(64, 0x5A);
        EXPECT_FALSE(gl_->readPixels(0, 0, 1, 1, r.format, r.type,
                                     r.array ? WebGLArrayView(px.data(), 64) : WebGLArrayView()));
        EXPECT_EQ(gl_->getError(), r.error);
        EXPECT_EQ(gl_->getError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(px, Pixels(64, 0x5A));
    }
}

TEST_F(WebGLUploadTest, ImagesUploadThroughTheImageCache) {
    const int w = 3, h = 2;
    const Pixels picture = gfxtest::pattern(w, h, 4);
    std::size_t length = 0;
    std::unique_ptr<std::uint8_t, void (*)(void*)> png(
        ImageCodec::encodePNG(false, picture.data(), w, h, &length, 4), std::free);
    ASSERT_TRUE(png);
    Owned<Image> image(new Image());
    ASSERT_TRUE(image->loadInfoFromMemory(png.get(), length));

    // Still loading: a 1 x 1 zero texel, so the texture exists.
    Owned<WebGLTexture> pending = texture();
    gl_->texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, image.get());
    EXPECT_EQ(contents(pending.get(), 1, 1), rgba(0, 0, 0, 0));

    image->fireLoadEvent(true);
    struct Case {
        const char* name;
        bool flipY;
    };
    for (const Case& c : {Case{"as decoded", false}, Case{"flipped", true}}) {
        SCOPED_TRACE(c.name);
        gl_->pixelStorei(0x9240, c.flipY);
        Owned<WebGLTexture> t = texture();
        gl_->texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, image.get());
        EXPECT_EQ(t->width(), w);
        EXPECT_EQ(t->height(), h);
        Pixels expected = picture;
        if (c.flipY)
            std::swap_ranges(expected.begin(), expected.begin() + w * 4, expected.begin() + w * 4);
        EXPECT_EQ(contents(t.get(), w, h), expected);
    }

    // A sub-image upload runs at alignment 1 and puts the previous one back.
    gl_->pixelStorei(0x9240, 0);
    Owned<WebGLTexture> big = texture();
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 4, 3, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(Pixels(48, 0).data(), 48));
    gl_->pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    gl_->texSubImage2DFromImage(GL_TEXTURE_2D, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, image.get());
    EXPECT_EQ(getInt(GL_UNPACK_ALIGNMENT), 4);
    EXPECT_EQ(GLStateCache::current()->unpackAlignment(), 4);
    const Pixels got = contents(big.get(), 4, 3);
    EXPECT_EQ(Pixels(got.begin(), got.begin() + 16), Pixels(16, 0));
    EXPECT_EQ(Pixels(got.begin() + 20, got.begin() + 32), Pixels(picture.begin(), picture.begin() + 12));
}

TEST_F(WebGLUploadTest, CanvasUploadsCopyTheOtherContextsPicture) {
    SourceCanvas canvas(4, 4, false);
    Owned<WebGLRenderingContext> other(new WebGLRenderingContext(&canvas, 7));
    canvas.context = other.get();
    other->clearColor(1, 0, 0, 1);
    other->clear(GL_COLOR_BUFFER_BIT);
    ASSERT_NE(other->getGLContext(), screen_); // a child: the screen is taken

    Owned<WebGLTexture> t = texture();
    gl_->texImage2D_canvas(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &canvas);
    Pixels red;
    for (int i = 0; i < 16; ++i)
        red.insert(red.end(), {255, 0, 0, 255});
    EXPECT_EQ(contents(t.get(), 4, 4), red);

    // Into a region of a larger texture.
    Owned<WebGLTexture> big = texture();
    gl_->texImage2DFromArray(GL_TEXTURE_2D, 0, GL_RGBA, 6, 6, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             WebGLArrayView(Pixels(144, 0).data(), 144));
    gl_->texSubImage2D_canvas(GL_TEXTURE_2D, 0, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, &canvas);
    const Pixels got = contents(big.get(), 6, 6);
    EXPECT_EQ(Pixels(got.begin(), got.begin() + 4), rgba(0, 0, 0, 0));
    EXPECT_EQ(Pixels(got.begin() + (2 * 6 + 2) * 4, got.begin() + (2 * 6 + 3) * 4), rgba(255, 0, 0, 255));
    EXPECT_EQ(Pixels(got.begin() + (5 * 6 + 5) * 4, got.end()), rgba(255, 0, 0, 255));

    // One-channel formats take the channel browsers take from a picture: the
    // red for LUMINANCE (a grey was taken before), the alpha for ALPHA.
    other->clearColor(1, 0, 0, 0.5f);
    other->clear(GL_COLOR_BUFFER_BIT);
    const struct {
        GLenum format;
        Pixels expected; // as a texture of that format samples
    } channels[] = {
        {GL_LUMINANCE, rgba(255, 255, 255, 255)},
        {GL_LUMINANCE_ALPHA, rgba(255, 255, 255, 128)},
        {GL_ALPHA, rgba(0, 0, 0, 128)},
    };
    for (const auto& c : channels) {
        Owned<WebGLTexture> one = texture();
        gl_->texImage2D_canvas(GL_TEXTURE_2D, 0, static_cast<GLint>(c.format), c.format, GL_UNSIGNED_BYTE,
                               &canvas);
        EXPECT_EQ(gl_->getError(), GLenum(GL_NO_ERROR));
        EXPECT_EQ(sampled(one.get()), c.expected) << std::hex << c.format;
    }

    // A canvas without a context gives storage of its size; no canvas, 1 x 1.
    SourceCanvas empty(3, 2, false);
    Owned<WebGLTexture> blank = texture();
    gl_->texImage2D_canvas(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, &empty);
    EXPECT_EQ(contents(blank.get(), 3, 2).size(), 24u);
    gl_->texImage2D_canvas(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLUploadTest, CompressedUploadsOfTheRightSizeReachGL) {
    const std::vector<std::string> extensions = gl_->getSupportedExtensions();
    if (std::find(extensions.begin(), extensions.end(), "WEBGL_compressed_texture_etc1") == extensions.end())
        GTEST_SKIP() << "this GL has no ETC1";
    Owned<WebGLTexture> t = texture();
    // One 4 x 4 block is 8 bytes; a 5 x 5 picture takes four blocks.
    const std::uint8_t blocks[32] = {};
    gl_->compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 4, 4, 0, blocks, 8);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl_->compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 5, 5, 0, blocks, 32);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    LogCapture log;
    gl_->compressedTexImage2D(GL_TEXTURE_2D, 0, 0x8D64, 5, 5, 0, blocks, 24);
    EXPECT_TRUE(log.contains("data size does not match the format"));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(WebGLUploadTest, CopiesFromTheScreenMapCanvasUnitsToPixels) {
    // Blue screen, red over the canvas's first 10 x 10 units (20 x 20 pixels).
    gl_->clearColor(0, 0, 1, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->enable(GL_SCISSOR_TEST);
    gl_->scissor(0, 0, 10, 10);
    gl_->clearColor(1, 0, 0, 1);
    gl_->clear(GL_COLOR_BUFFER_BIT);
    gl_->disable(GL_SCISSOR_TEST);

    struct Case {
        int x, y;
        Pixels colour;
    };
    for (const Case& c : {Case{8, 8, rgba(255, 0, 0, 255)}, Case{12, 2, rgba(0, 0, 255, 255)}}) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y);
        // 2 x 2 units at scale 2 are 4 x 4 pixels.
        Owned<WebGLTexture> t = texture();
        gl_->copyTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, c.x, c.y, 2, 2, 0);
        Pixels expected;
        for (int i = 0; i < 16; ++i)
            expected.insert(expected.end(), c.colour.begin(), c.colour.end());
        EXPECT_EQ(contents(t.get(), 4, 4), expected);
        // A sub-rectangle maps the same way: one unit of blue at (15, 15)
        // is 2 x 2 pixels in the corner.
        gl_->copyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 15, 15, 1, 1);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        const Pixels got = contents(t.get(), 4, 4);
        EXPECT_EQ(Pixels(got.begin() + 4, got.begin() + 8), rgba(0, 0, 255, 255));
        EXPECT_EQ(Pixels(got.begin() + 8, got.begin() + 12), c.colour);
    }
}
