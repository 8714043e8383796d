// Memory pressure as a game meets it: a texture made through the WebGL API
// from an image file, drawn on the screen with drawElements, given up when
// the runtime reports low memory and back on the screen after it is drawn and
// the next pass has run.
#include <gtest/gtest.h>
#include <png.h>

#include <string>

#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageMemory.h"
#include "engine/graphics/webgl/WebGLTestFixture.h"
#include "support/TempDir.h"

using namespace webgltest;

namespace {

class ImageCacheWebGLTest : public WebGLApiTest {
protected:
    // The screen pixel at drawable coordinates (x, y), rows bottom-up.
    Pixels screenPixel(int x, int y) {
        Pixels px(4, 0);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
    // Clears to grey and draws the textured quad over the whole screen.
    void drawFrame() {
        gl_->clearColor(0.5f, 0.5f, 0.5f, 1);
        gl_->clear(GL_COLOR_BUFFER_BIT);
        gl_->drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, 0);
    }
};

TEST_F(ImageCacheWebGLTest, TextureDrawnOnTheScreenComesBackAfterMemoryPressure) {
    // 2 x 2 texels, the file's top row red and green, its bottom row blue and
    // white; uploaded as decoded, the top row lands at the screen's bottom.
    nimbotest::TempDir dir;
    const std::string path = (dir / "tile.png").string();
    const Pixels file = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 2;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, file.data(), 0, nullptr));
    Owned<Image> image(new Image());
    ASSERT_TRUE(image->loadInfoFromFile(path));
    image->fireLoadEvent(true);

    Owned<WebGLProgram> program = colorProgram(true);
    gl_->useProgram(program.get());
    gl_->uniform4f(gl_->getUniformLocationByName(program.get(), "u_color"), 1, 1, 1, 1);
    gl_->uniform1i(gl_->getUniformLocationByName(program.get(), "u_tex"), 0);
    gl_->viewport(0, 0, 40, 20); // the whole canvas: the 80 x 40 drawable
    Owned<WebGLBuffer> vertices = quad(-1, -1, 1, 1);
    Owned<WebGLBuffer> indices(gl_->newBuffer());
    const GLushort order[] = {0, 1, 2, 1, 3, 2};
    gl_->bindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices.get());
    gl_->bufferData(GL_ELEMENT_ARRAY_BUFFER, order, sizeof order, GL_STATIC_DRAW);

    Owned<WebGLTexture> texture(gl_->newTexture());
    ASSERT_TRUE(cache()->isRegistered(texture.get()));
    gl_->bindTexture(GL_TEXTURE_2D, texture.get());
    for (GLenum p : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
        gl_->texParameteri(GL_TEXTURE_2D, p, GL_NEAREST);
    for (GLenum p : {GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T})
        gl_->texParameteri(GL_TEXTURE_2D, p, GL_CLAMP_TO_EDGE);
    gl_->texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, image.get());

    struct Probe {
        int x, y;
        Pixels colour;
    };
    const Probe picture[] = {{20, 10, rgba(255, 0, 0, 255)},
                             {60, 10, rgba(0, 255, 0, 255)},
                             {20, 30, rgba(0, 0, 255, 255)},
                             {60, 30, rgba(255, 255, 255, 255)}};
    auto expectPicture = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const Probe& p : picture)
            EXPECT_TRUE(near(screenPixel(p.x, p.y), p.colour, 1)) << p.x << "," << p.y;
    };

    // An upload nobody has drawn yet is what low memory gives up.
    runtime_->imageCache->setLowMemory(true);
    EXPECT_TRUE(texture->isLost() && texture->isPlaceholder());
    drawFrame();
    // The 1 x 1 zero texel, transparent black, replaces the grey.
    for (const Probe& p : picture)
        EXPECT_EQ(screenPixel(p.x, p.y), rgba(0, 0, 0, 0));

    // That draw asked for the picture back; the next pass loads it.
    runtime_->imageCache->setLowMemory(false);
    runtime_->imageCache->setLowMemory(true);
    EXPECT_FALSE(texture->isLost() || texture->isPlaceholder());
    drawFrame();
    expectPicture("reloaded");

    // Drawn since its reload, it stays through the next episode.
    runtime_->imageCache->setLowMemory(false);
    runtime_->imageCache->setLowMemory(true);
    drawFrame();
    expectPicture("kept");

    // The game then writes a texel of its own: the file no longer describes
    // the texture, so memory pressure must leave it alone rather than reload
    // the file over the game's pixels.
    const Pixels black = rgba(0, 0, 0, 255);
    gl_->texSubImage2DFromArray(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                                WebGLArrayView(black.data(), black.size()));
    EXPECT_FALSE(texture->hasSource());
    runtime_->imageCache->setLowMemory(false);
    runtime_->imageCache->setLowMemory(true);
    EXPECT_FALSE(texture->isLost());
    drawFrame();
    EXPECT_EQ(screenPixel(20, 10), black);
    EXPECT_TRUE(near(screenPixel(60, 30), rgba(255, 255, 255, 255), 1));
}

// Textures made from images count against the image memory bound: an upload
// first makes room by dropping canvas textures drawn less recently, never the
// script's own textures; one that still finds no room is left 1 x 1 (logged),
// and deleting a texture gives its memory back.
TEST_F(ImageCacheWebGLTest, UploadsFromImagesStayWithinTheImageMemoryBound) {
    constexpr std::size_t kMiB = 1024 * 1024;
    nimbotest::TempDir dir;
    const std::string path = (dir / "grey.png").string();
    const Pixels grey(1024 * 1024 * 4, 128);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 1024; // 4 MiB a texture, 9 MiB to decode
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, grey.data(), 0, nullptr));
    auto loaded = [&] {
        Owned<Image> image(new Image());
        EXPECT_TRUE(image->loadInfoFromFile(path));
        image->retain();
        image->fireLoadEvent(true);
        return image;
    };
    Owned<Image> canvasPicture = loaded(), webglPicture = loaded();
    ImageMemory& memory = ImageMemory::instance();
    const std::size_t before = memory.held();
    ImageMemory::setLimit(before + 16 * kMiB);

    ASSERT_NE(canvasPicture->drawTexture(), 0u);
    EXPECT_EQ(memory.held() - before, 4 * kMiB);
    auto upload = [&] {
        Owned<WebGLTexture> texture(gl_->newTexture());
        gl_->bindTexture(GL_TEXTURE_2D, texture.get());
        gl_->texImage2DFromImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, webglPicture.get());
        return texture;
    };
    // 4 + 9 fit beside the canvas texture.
    Owned<WebGLTexture> first = upload();
    EXPECT_EQ(memory.held() - before, 8 * kMiB);
    EXPECT_EQ(canvasPicture->canvasTexture() > 0, true);
    // 8 + 9 do not: the canvas texture gives way.
    Owned<WebGLTexture> second = upload();
    EXPECT_EQ(canvasPicture->canvasTexture(), -1);
    EXPECT_EQ(memory.held() - before, 8 * kMiB);
    // 8 + 9 again, with nothing left to drop: the third stays 1 x 1.
    gfxtest::LogCapture log;
    Owned<WebGLTexture> third = upload();
    EXPECT_TRUE(log.contains("finds no room under the image memory limit"));
    EXPECT_EQ(memory.held() - before, 8 * kMiB);
    EXPECT_TRUE(third->isPlaceholder());

    first.reset();
    EXPECT_EQ(memory.held() - before, 4 * kMiB);
    second.reset();
    third.reset();
    EXPECT_EQ(memory.held(), before);
    ImageMemory::setLimit(0);
}

} // namespace

// The mipmaps of an image's canvas texture (made for its draws at under half
// size) count against the bound with the texture, a third more, and go with
// it; a texture made again after it gave way gets them anew. With no room
// for them the picture is drawn without.
TEST_F(ImageCacheWebGLTest, CanvasMipmapsCountAndGoWithTheirTexture) {
    constexpr std::size_t kMiB = 1024 * 1024, kTexture = 4 * kMiB, kLevels = kTexture / 3;
    nimbotest::TempDir dir;
    const std::string path = (dir / "grey.png").string();
    const Pixels grey(1024 * 1024 * 4, 128);
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = png.height = 1024;
    png.format = PNG_FORMAT_RGBA;
    ASSERT_TRUE(png_image_write_to_file(&png, path.c_str(), 0, grey.data(), 0, nullptr));
    Owned<Image> picture(new Image());
    ASSERT_TRUE(picture->loadInfoFromFile(path));
    picture->retain();
    picture->fireLoadEvent(true);
    ImageMemory& memory = ImageMemory::instance();
    const std::size_t before = memory.held();
    ImageMemory::setLimit(before + 32 * kMiB);

    EXPECT_FALSE(picture->canvasMipmaps()) << "no texture yet";
    ASSERT_NE(picture->drawTexture(), 0u);
    ASSERT_TRUE(picture->canvasMipmaps());
    EXPECT_EQ(memory.held() - before, kTexture + kLevels);
    EXPECT_TRUE(picture->canvasMipmaps());
    EXPECT_EQ(memory.held() - before, kTexture + kLevels) << "made once";

    // Given way to a decode, the texture takes its levels along.
    ASSERT_TRUE(memory.makeRoom(32 * kMiB));
    EXPECT_EQ(picture->canvasTexture(), -1);
    EXPECT_EQ(memory.held(), before);
    ASSERT_NE(picture->drawTexture(), 0u);
    EXPECT_EQ(memory.held() - before, kTexture);
    ASSERT_TRUE(picture->canvasMipmaps());
    EXPECT_EQ(memory.held() - before, kTexture + kLevels);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // No room for the levels (and the decode that makes them): none, and
    // the texture stays drawn at its own size.
    ASSERT_TRUE(memory.makeRoom(32 * kMiB));
    ASSERT_NE(picture->drawTexture(), 0u);
    ImageMemory::setLimit(before + kTexture + kMiB);
    EXPECT_FALSE(picture->canvasMipmaps());
    EXPECT_GT(picture->canvasTexture(), 0);
    EXPECT_EQ(memory.held() - before, kTexture);
    ImageMemory::setLimit(0);
}
