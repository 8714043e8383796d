// Files whose pixels the decoders used to take from their own memory (palette
// entries a file never gave, pixel rows a truncated file never held) and
// headers they read wrongly, each decoded twice with the decoder's stack and
// heap filled differently in between: the pictures must match each other and
// the expected pixels exactly, from memory and from a file alike.
//
// The files are made by make_images.py (Python's zlib and struct, and Debian's
// ffmpeg for the JPEGs).
#include <gtest/gtest.h>
#include <malloc.h>

#include <array>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image_decoding/ImageFiles.h"
#include "support/Files.h"

using namespace nimbo;

namespace {

using Rgba = std::array<int, 4>;
using PixelRule = std::function<Rgba(int x, int y)>;

struct Case {
    const char* file;
    // What the header says now; 0 x 0 when the picture must be refused.
    int width, height;
    PixelRule pixel;
    // Largest difference allowed per channel (lossy codecs only).
    int tolerance;
};

const Rgba kOpaqueBlack = {0, 0, 0, 255};

const Case kCases[] = {
    // Before: every pixel a different stack value on every run.
    {"palette-past-end.png", 16, 16, [](int, int) { return kOpaqueBlack; }, 0},
    // Before: entries 2..255 read the decoding thread's stack.
    {"palette-ramp.png", 256, 1,
     [](int x, int) -> Rgba {
         if (x == 0)
             return {10, 20, 30, 128};
         if (x == 1)
             return {40, 50, 60, 255};
         return kOpaqueBlack;
     },
     0},
    {"palette-4bit.png", 16, 1,
     [](int x, int) -> Rgba {
         static const Rgba entries[3] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}};
         return x < 3 ? entries[x] : kOpaqueBlack;
     },
     0},
    // Before: the top row (entry 200 of a two-entry palette) was stack bytes.
    {"bmp-palette-past-end.bmp", 8, 2,
     [](int, int y) -> Rgba {
         return y == 0 ? kOpaqueBlack : Rgba{0, 255, 0, 255};
     },
     0},
    // Before: the header said 64 x -64.
    {"bmp-top-down.bmp", 64, 64,
     [](int, int y) -> Rgba {
         return y == 0 ? Rgba{255, 0, 0, 255} : Rgba{0, 0, 255, 255};
     },
     0},
    // Before: the header said 64 x -2147483648 and the load "succeeded".
    {"bmp-height-int-min.bmp", 0, 0, nullptr, 0},
    // Before: 32 x 32 pixels of whatever the heap held.
    {"ppm-truncated.ppm", 32, 32, [](int, int) { return kOpaqueBlack; }, 0},
    {"tga-truncated.tga", 32, 32, [](int, int) { return kOpaqueBlack; }, 0},
    // Before: heap bytes as colour planes. No scan fills the planes: they
    // stay zero (Y, Cb and Cr 0), which is this green.
    {"jpeg-no-scan.jpg", 32, 32,
     [](int, int) -> Rgba {
         return {0, 135, 0, 255};
     },
     1},
    {"jpeg-red.jpg", 32, 32,
     [](int, int) -> Rgba {
         return {254, 0, 0, 255};
     },
     3},
    {"wide-transparent.png", 20000, 1,
     [](int, int) -> Rgba {
         return {0, 0, 0, 0};
     },
     0},
};

// Fills a stretch of stack below the caller with one byte, where the decoder's
// frames will lie.
__attribute__((noinline)) void fillStack(unsigned char value) {
    volatile unsigned char area[256 * 1024];
    for (auto& b : area)
        b = value;
}

// Fresh heap blocks come filled with the byte (glibc; the sanitizers' own
// allocator fills them with its own pattern).
void fillHeap(unsigned char value) {
#if !defined(__SANITIZE_ADDRESS__)
#if defined(__has_feature)
#if !__has_feature(address_sanitizer)
    mallopt(M_PERTURB, value);
#endif
#else
    mallopt(M_PERTURB, value);
#endif
#endif
    (void)value;
}

class ImageDecodingCases : public ::testing::TestWithParam<Case> {
protected:
    static void SetUpTestSuite() { files_ = new imagetest::ImageFiles("--ffmpeg /usr/bin/ffmpeg"); }
    static void TearDownTestSuite() {
        delete files_;
        files_ = nullptr;
        fillHeap(0);
    }
    static std::string pathOf(const char* file) { return *files_ / file; }

    static imagetest::ImageFiles* files_;
};

imagetest::ImageFiles* ImageDecodingCases::files_ = nullptr;

struct Decoded {
    std::vector<std::uint8_t> rgba;
    int width = 0, height = 0;
};

Decoded decodeWith(unsigned char fill, const std::function<std::uint8_t*(int*, int*)>& decode) {
    fillHeap(fill);
    fillStack(fill);
    Decoded d;
    std::uint8_t* pixels = decode(&d.width, &d.height);
    fillHeap(0);
    if (pixels)
        d.rgba.assign(pixels, pixels + static_cast<std::size_t>(d.width) * d.height * 4);
    ImageCodec::freePixels(pixels);
    return d;
}

TEST_P(ImageDecodingCases, SamePixelsOnEveryRunAndFromEveryPath) {
    ASSERT_TRUE(files_->made()) << "make_images.py failed";
    const Case& c = GetParam();
    const std::string path = pathOf(c.file);
    const std::string bytes = nimbotest::fileText(path);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());

    int w = 0, h = 0, components = 0;
    std::string reason;
    const bool fromMemory = ImageCodec::infoFromMemory(data, bytes.size(), w, h, components, reason);
    int fw = 0, fh = 0, fc = 0;
    const bool fromFile = ImageCodec::infoFromFile(path.c_str(), fw, fh, fc, reason);
    if (c.width == 0) {
        EXPECT_FALSE(fromMemory) << w << "x" << h;
        EXPECT_FALSE(fromFile) << fw << "x" << fh;
        int dw = 0, dh = 0;
        std::uint8_t* pixels =
            ImageCodec::decodeMemory(data, bytes.size(), &dw, &dh, GL_UNSIGNED_BYTE, 4, false, false);
        EXPECT_EQ(pixels, nullptr);
        ImageCodec::freePixels(pixels);
        return;
    }
    ASSERT_TRUE(fromMemory) << reason;
    ASSERT_TRUE(fromFile) << reason;
    EXPECT_EQ(w, c.width);
    EXPECT_EQ(h, c.height);
    EXPECT_EQ(fw, c.width);
    EXPECT_EQ(fh, c.height);

    const Decoded runs[4] = {
        decodeWith(0xA5,
                   [&](int* dw, int* dh) {
                       return ImageCodec::decodeMemory(data, bytes.size(), dw, dh, GL_UNSIGNED_BYTE, 4, false,
                                                       false);
                   }),
        decodeWith(0x5A,
                   [&](int* dw, int* dh) {
                       return ImageCodec::decodeMemory(data, bytes.size(), dw, dh, GL_UNSIGNED_BYTE, 4, false,
                                                       false);
                   }),
        decodeWith(0xC3,
                   [&](int* dw, int* dh) {
                       return ImageCodec::decodeFile(path.c_str(), dw, dh, GL_UNSIGNED_BYTE, 4, false, false);
                   }),
        decodeWith(0x3C,
                   [&](int* dw, int* dh) {
                       return ImageCodec::decodeFile(path.c_str(), dw, dh, GL_UNSIGNED_BYTE, 4, false, false);
                   }),
    };
    for (const Decoded& run : runs) {
        ASSERT_EQ(run.width, c.width);
        ASSERT_EQ(run.height, c.height);
        EXPECT_EQ(run.rgba, runs[0].rgba) << "the pixels differ from run to run";
    }
    int worst = 0, badX = 0, badY = 0;
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const Rgba want = c.pixel(x, y);
            const std::uint8_t* got = &runs[0].rgba[(static_cast<std::size_t>(y) * c.width + x) * 4];
            for (int k = 0; k < 4; ++k) {
                const int d = std::abs(got[k] - want[k]);
                if (d > worst) {
                    worst = d;
                    badX = x;
                    badY = y;
                }
            }
        }
    }
    const std::uint8_t* bad = &runs[0].rgba[(static_cast<std::size_t>(badY) * c.width + badX) * 4];
    const Rgba want = c.pixel(badX, badY);
    EXPECT_LE(worst, c.tolerance) << "worst pixel (" << badX << ", " << badY << ") is " << int(bad[0]) << ","
                                  << int(bad[1]) << "," << int(bad[2]) << "," << int(bad[3]) << ", not "
                                  << want[0] << "," << want[1] << "," << want[2] << "," << want[3];
}

INSTANTIATE_TEST_SUITE_P(Files, ImageDecodingCases, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name;
                             for (const char* p = info.param.file; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

// Premultiplied and in fewer channels, as the canvas and WebGL ask, a palette
// index past the end stays opaque black.
TEST_F(ImageDecodingCases, PalettePastTheEndIsOpaqueBlackInEveryLayout) {
    ASSERT_TRUE(files_->made());
    const std::string bytes = nimbotest::fileText(pathOf("palette-past-end.png"));
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    struct Layout {
        int components;
        bool premultiply;
        std::vector<std::uint8_t> pixel;
    };
    const Layout layouts[] = {
        {4, true, {0, 0, 0, 255}}, {3, false, {0, 0, 0}}, {2, false, {0, 255}}, {1, false, {0}}};
    for (const Layout& l : layouts) {
        SCOPED_TRACE(l.components);
        fillStack(0x77);
        int w = 0, h = 0;
        std::uint8_t* pixels = ImageCodec::decodeMemory(data, bytes.size(), &w, &h, GL_UNSIGNED_BYTE,
                                                        l.components, l.premultiply, true);
        ASSERT_NE(pixels, nullptr);
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(std::vector<std::uint8_t>(pixels + i * l.components, pixels + (i + 1) * l.components),
                      l.pixel)
                << "pixel " << i;
        ImageCodec::freePixels(pixels);
    }
}

} // namespace
