// The bound on memory held for decoded images. Real pictures: small PNGs made
// by make_images.py that declare 2048 x 2048 pixels (16 MiB decoded), drawn
// into canvas textures on a real llvmpipe context; least recently drawn
// textures give way, come back when drawn again, and a picture whose decode
// alone passes the bound is refused when it loads.
#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageMemory.h"
#include "engine/graphics/image_decoding/ImageFiles.h"
#include "engine/runtime/base/RuntimeOptions.h"

using namespace nimbo;

namespace {

constexpr std::size_t kMiB = 1024 * 1024;

struct Unref {
    void operator()(Image* image) const { image->decRef(); }
};
using OwnedImage = std::unique_ptr<Image, Unref>;

struct LimitGuard {
    ~LimitGuard() { ImageMemory::setLimit(0); }
};

TEST(ImageMemoryBound, LeastRecentlyDrawnGoFirstAndOnlyUntilTheDecodeFits) {
    LimitGuard guard;
    ImageMemory::setLimit(100);
    ImageMemory memory;
    std::vector<int> dropped;
    const auto a = memory.add(30, [&] { dropped.push_back(1); });
    const auto b = memory.add(30, [&] { dropped.push_back(2); });
    memory.add(20, {}); // held, but nothing can make it again
    const auto d = memory.add(10, [&] { dropped.push_back(4); });
    EXPECT_EQ(memory.held(), 90u);
    memory.touch(a); // drawn again: b is now the least recently drawn

    EXPECT_TRUE(memory.makeRoom(10));
    EXPECT_TRUE(dropped.empty());
    EXPECT_TRUE(memory.makeRoom(40)); // b goes, 60 held
    EXPECT_EQ(dropped, std::vector<int>({2}));
    EXPECT_EQ(memory.held(), 60u);
    // Needs everything evictable: d then a; the 20 that cannot go stay.
    EXPECT_TRUE(memory.makeRoom(80));
    EXPECT_EQ(dropped, std::vector<int>({2, 4, 1}));
    EXPECT_EQ(memory.held(), 20u);
    EXPECT_FALSE(memory.makeRoom(81));
    memory.remove(d); // already dropped: ignored
    EXPECT_EQ(memory.held(), 20u);
    EXPECT_EQ(memory.entries(), 1u);
    (void)b;
}

TEST(ImageMemoryBound, TheRuntimeOptionSetsTheBoundInMiB) {
    LimitGuard guard;
    const std::size_t fallback = ImageMemory::defaultLimit();
    EXPECT_GE(fallback, 256 * kMiB);
    RuntimeOptions::set(ImageMemory::kLimitOption, "300");
    ImageMemory::applyOption();
    EXPECT_EQ(ImageMemory::limit(), 300 * kMiB);
    for (const char* bad : {"", "-5", "0", "lots"}) {
        RuntimeOptions::set(ImageMemory::kLimitOption, bad);
        ImageMemory::applyOption();
        EXPECT_EQ(ImageMemory::limit(), fallback) << '"' << bad << '"';
    }
    RuntimeOptions::clear();
    ImageMemory::applyOption();
    EXPECT_EQ(ImageMemory::limit(), fallback);
}

class ImageMemoryDraws : public gfxtest::RawGLTest {
protected:
    static void SetUpTestSuite() { files_ = new imagetest::ImageFiles("--bomb 2048"); }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
    }
    void TearDown() override {
        images_.clear();
        ImageMemory::setLimit(0);
        gfxtest::RawGLTest::TearDown();
    }
    Image* loaded(const std::string& file) {
        OwnedImage image(new Image());
        if (!image->loadInfoFromFile(*files_ / file))
            return nullptr;
        image->retain();
        image->fireLoadEvent(true);
        images_.push_back(std::move(image));
        return images_.back().get();
    }
    // The texel at (x, y) of a texture, read through a framebuffer.
    std::vector<std::uint8_t> texel(GLuint texture, int x, int y) {
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        std::vector<std::uint8_t> px(4, 0);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE)
            glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fbo);
        return px;
    }

    static imagetest::ImageFiles* files_;
    std::vector<OwnedImage> images_;
};

imagetest::ImageFiles* ImageMemoryDraws::files_ = nullptr;

TEST_F(ImageMemoryDraws, TexturesBeyondTheBoundAreDroppedAndDecodedAgainWhenDrawn) {
    ASSERT_TRUE(files_->made());
    // 16 MiB a texture; a decode needs 36 MiB: one texture and a decode fit
    // in 60 MiB beside another texture, two do not.
    ImageMemory::setLimit(60 * kMiB);
    ImageMemory& memory = ImageMemory::instance();
    const std::size_t before = memory.held();
    Image* a = loaded("bomb-2048.png");
    Image* b = loaded("bomb-2048.png");
    Image* c = loaded("bomb-2048.png");
    ASSERT_TRUE(a && b && c);

    const GLuint ta = a->drawTexture();
    const GLuint tb = b->drawTexture();
    ASSERT_NE(ta, 0u);
    ASSERT_NE(tb, 0u);
    EXPECT_EQ(memory.held() - before, 32 * kMiB);
    EXPECT_EQ(a->drawTexture(), ta); // drawn again: b is now the least recent

    const GLuint tc = c->drawTexture();
    ASSERT_NE(tc, 0u);
    EXPECT_NE(tc, tb) << "a new texture must not take the name of one alive when it was made";
    EXPECT_EQ(b->canvasTexture(), -1) << "the least recently drawn texture gives way";
    EXPECT_EQ(a->canvasTexture(), static_cast<std::int32_t>(ta));
    EXPECT_LE(memory.held() - before, 32 * kMiB);

    // b is decoded again when drawn, now at the cost of a.
    const GLuint tb2 = b->drawTexture();
    ASSERT_NE(tb2, 0u);
    EXPECT_EQ(a->canvasTexture(), -1);
    EXPECT_EQ(memory.held() - before, 32 * kMiB);
    // Mid grey, opaque, premultiplied: 128 (exact).
    EXPECT_EQ(texel(tb2, 2047, 2047), std::vector<std::uint8_t>({128, 128, 128, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Disposing of an image's texture gives its memory back.
    images_.clear();
    EXPECT_EQ(memory.held(), before);
}

// The picture kept in memory for frames drawn on the CPU counts with its
// texture and goes with it.
TEST_F(ImageMemoryDraws, APictureKeptForTheCpuCountsAndGoesWithItsTexture) {
    ASSERT_TRUE(files_->made());
    ImageMemory::setLimit(60 * kMiB);
    ImageMemory& memory = ImageMemory::instance();
    const std::size_t before = memory.held();
    Image* a = loaded("bomb-2048.png");
    Image* b = loaded("bomb-2048.png");
    ASSERT_TRUE(a && b);
    int w = 0, h = 0;
    EXPECT_EQ(a->canvasPixels(&w, &h), nullptr) << "no texture yet";
    ASSERT_NE(a->drawTexture(), 0u);
    const std::uint32_t* pixels = a->canvasPixels(&w, &h);
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(w, 2048);
    EXPECT_EQ(h, 2048);
    std::uint8_t last[4];
    std::memcpy(last, pixels + 2048 * 2048 - 1, 4);
    EXPECT_EQ(std::vector<std::uint8_t>(last, last + 4), std::vector<std::uint8_t>({128, 128, 128, 255}));
    EXPECT_EQ(memory.held() - before, 32 * kMiB);
    EXPECT_EQ(a->canvasPixels(&w, &h), pixels) << "made once";

    // b's decode needs the room a's texture and picture hold.
    ASSERT_NE(b->drawTexture(), 0u);
    EXPECT_EQ(a->canvasTexture(), -1);
    EXPECT_EQ(a->heldCanvasPixels(&w, &h), nullptr);
    EXPECT_EQ(memory.held() - before, 16 * kMiB);
    ASSERT_NE(b->canvasPixels(&w, &h), nullptr);
    images_.clear();
    EXPECT_EQ(memory.held(), before);
}

TEST_F(ImageMemoryDraws, APictureWhoseDecodeAlonePassesTheBoundFailsToLoad) {
    ASSERT_TRUE(files_->made());
    gfxtest::LogCapture log;
    ImageMemory::setLimit(30 * kMiB); // the decode needs 36 MiB
    OwnedImage image(new Image());
    EXPECT_FALSE(image->loadInfoFromFile(*files_ / "bomb-2048.png"));
    EXPECT_EQ(image->getWidth(), 0);
    EXPECT_TRUE(log.contains("Could not load image 2048x2048 needs 36 MiB to decode, beyond the image memory "
                             "limit of 30 MiB"));
    ImageMemory::setLimit(40 * kMiB);
    EXPECT_TRUE(image->loadInfoFromFile(*files_ / "bomb-2048.png"));
    EXPECT_EQ(image->getWidth(), 2048);
}

} // namespace
