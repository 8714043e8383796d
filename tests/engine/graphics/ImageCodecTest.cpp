// Image codecs: decode/encode round trips, the libpng fallback, pixel
// conversions, data URLs and image files. Real stb_image, libpng and zlib.
#include <gtest/gtest.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <webp/encode.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <utility>

#include "GraphicsTestSupport.h"
#include "engine/graphics/image/ColourKeyedPng.h"
#include "engine/graphics/image/ImageCodec.h"

#include "engine/runtime/base/Base64.h"
#include "support/TempDir.h"
#include <GLES2/gl2ext.h>

using gfxtest::LogCapture;
using gfxtest::pattern;
using nimbo::ImageCodec;

namespace {

// Pixel and file buffers from ImageCodec and stb_image are released with std::free in these tests.
// A unique_ptr with its default deleter would call delete on them, which does not match how they
// are given back.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <class T> using Owned = std::unique_ptr<T, FreeDeleter>;

// Encodes unflipped and copies the result into a vector, so the codec's buffer is freed on return.
// A failure is recorded with EXPECT and answered with an empty vector, because ASSERT cannot be
// used in a function that returns a value.
std::vector<std::uint8_t> encode(const std::vector<std::uint8_t>& px, int w, int h, int c) {
    size_t len = 0;
    Owned<std::uint8_t> png(ImageCodec::encodePNG(false, px.data(), w, h, &len, c));
    EXPECT_TRUE(png);
    if (!png)
        return {};
    return std::vector<std::uint8_t>(png.get(), png.get() + len);
}

// Reads in binary mode so that no byte is translated. A file that cannot be opened gives an empty
// vector, not an error.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Callback for stb_image_write, which hands over a file in several pieces. Each piece goes on the
// end of the vector behind ctx, so a caller must start with an empty vector to get exactly one
// file.
void appendBytes(void* ctx, void* data, int size) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(ctx);
    out->insert(out->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
}

// A 4 x 2 palette PNG (bit depth `depth`) with a tRNS entry when `transparent`.
std::vector<std::uint8_t> palettePNG(int depth, bool transparent) {
    const std::string bytes = imagetest::writtenPng([&](png_structp png, png_infop info) {
        png_set_IHDR(png, info, 4, 2, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_color palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {10, 20, 30}};
        png_set_PLTE(png, info, palette, 4);
        if (transparent) {
            // One alpha per palette index: index 1 becomes half transparent and index 2 fully
            // transparent, while 0 and 3 stay opaque.
            png_byte alpha[4] = {255, 128, 0, 255};
            png_set_tRNS(png, info, alpha, 4, nullptr);
        }
        png_write_info(png, info);
        // The rows below hold one index per byte. At depth 2 this makes libpng pack four of them
        // into one, so 0, 1, 2, 3 becomes 0x1B; without it the bytes would be taken as already
        // packed. At depth 8 it changes nothing.
        png_set_packing(png);
        // The second row is the first one reversed, so a mix-up of rows or columns shows in the
        // pixels.
        png_byte rows[2][4] = {{0, 1, 2, 3}, {3, 2, 1, 0}};
        for (auto& r : rows)
            png_write_row(png, r);
    });
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

} // namespace

TEST(ImageCodec, PixelFormatTableAndComponents) {
    // Keys do not follow the channel count: one channel has key 3 and four have key 1. A count
    // without a format, such as 5, gives key 0, for which pixelFormat returns null further down.
    EXPECT_EQ(ImageCodec::formatKeyForComponents(1), 3);
    EXPECT_EQ(ImageCodec::formatKeyForComponents(2), 4);
    EXPECT_EQ(ImageCodec::formatKeyForComponents(3), 2);
    EXPECT_EQ(ImageCodec::formatKeyForComponents(4), 1);
    EXPECT_EQ(ImageCodec::formatKeyForComponents(5), 0);
    ASSERT_NE(ImageCodec::pixelFormat(1), nullptr);
    EXPECT_EQ(ImageCodec::pixelFormat(1)->format, GLenum(GL_RGBA));
    // Key 3 is the one-channel format from above, hence 8 bits per pixel; key 4 is the two-channel
    // one, whose second channel is alpha.
    EXPECT_EQ(ImageCodec::pixelFormat(3)->bitsPerPixel, 8);
    EXPECT_TRUE(ImageCodec::pixelFormat(4)->hasAlpha);
    EXPECT_EQ(ImageCodec::pixelFormat(0), nullptr);

    // Created before the lookups because it only collects lines logged while it is alive. The
    // unknown format appears in the message as hexadecimal digits without 0x.
    LogCapture log;
    EXPECT_EQ(ImageCodec::componentsForFormat(GL_LUMINANCE_ALPHA), 2);
    EXPECT_EQ(ImageCodec::componentsForFormat(GL_ALPHA), 1);
    EXPECT_EQ(ImageCodec::componentsForFormat(0x1234), 0);
    EXPECT_TRUE(log.contains("WARNING:Image: unhandled format 1234"));
}

// Every channel count survives PNG encoding with its real layout.
TEST(ImageCodec, PngRoundTripKeepsChannelCount) {
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        const int w = 7, h = 5;
        auto px = pattern(w, h, c);
        auto png = encode(px, w, h, c);
        int iw = 0, ih = 0, ic = 0;
        std::string reason;
        ASSERT_TRUE(ImageCodec::infoFromMemory(png.data(), png.size(), iw, ih, ic, reason));
        EXPECT_EQ(iw, w);
        EXPECT_EQ(ih, h);
        EXPECT_EQ(ic, c);
        int got = 0;
        // Asking for 0 channels keeps the file's own count, which comes back through the last
        // argument. Asking for a fixed count would hide an encoder that stored grey as RGB.
        Owned<std::uint8_t> out(ImageCodec::decodeMemory(png.data(), png.size(), &iw, &ih, GL_UNSIGNED_BYTE,
                                                         0, false, false, &got));
        ASSERT_TRUE(out);
        EXPECT_EQ(got, c);
        // PNG is lossless and no conversion was asked for, so the bytes must match exactly.
        EXPECT_EQ(0, std::memcmp(out.get(), px.data(), px.size()));
    }
}

TEST(ImageCodec, EncodeFlipWritesRowsBottomUp) {
    const int w = 3, h = 4;
    auto px = pattern(w, h, 4);
    size_t len = 0;
    // The channel count is left to its default here. The pixels have four channels, so the round
    // trip depends on that default being 4.
    Owned<std::uint8_t> png(ImageCodec::encodePNG(true, px.data(), w, h, &len));
    ASSERT_TRUE(png);
    int iw, ih;
    Owned<std::uint8_t> out(
        ImageCodec::decodeMemory(png.get(), len, &iw, &ih, GL_UNSIGNED_BYTE, 4, false, true));
    ASSERT_TRUE(out); // decoding flipped again gives the original
    EXPECT_EQ(0, std::memcmp(out.get(), px.data(), px.size()));
}

TEST(ImageCodec, DecodeConvertsAndPremultipliesOnRequest) {
    // Two pixels: a half transparent colour, and white with alpha 0, which shows whether hidden
    // colour survives or is cleared.
    std::vector<std::uint8_t> px = {200, 100, 50, 128, 255, 255, 255, 0};
    auto png = encode(px, 2, 1, 4);
    int w, h;
    Owned<std::uint8_t> pre(
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 4, true, false));
    ASSERT_TRUE(pre);
    // Each colour is scaled by alpha / 255: 200 * 128 / 255 is about 100.4 and gives 100, 100
    // gives 50, and 50 gives 25. With alpha 0 the white pixel turns to zeros, while alpha itself
    // is not scaled.
    const std::uint8_t expected[] = {100, 50, 25, 128, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(pre.get(), expected, sizeof expected));

    Owned<std::uint8_t> packed(
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_SHORT_4_4_4_4, 4, false, false));
    ASSERT_TRUE(packed);
    auto* v = reinterpret_cast<std::uint16_t*>(packed.get());
    // Each channel keeps its upper four bits, red first: 200, 100, 50, 128 become C, 6, 3, 8. The
    // second pixel keeps its white as FFF with alpha 0, because premultiplying was not requested.
    EXPECT_EQ(v[0], 0xC638);
    EXPECT_EQ(v[1], 0xFFF0);

    // RGB requested from RGBA drops alpha; grey requested gives luminance.
    Owned<std::uint8_t> rgb(
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 3, false, false));
    ASSERT_TRUE(rgb);
    // With three bytes per pixel, index 3 is the red of the second pixel, 255. Had alpha stayed
    // in, it would be the first pixel's 128.
    EXPECT_EQ(rgb.get()[3], 255);

    // Premultiplied into fewer channels: colours take alpha before it is dropped.
    Owned<std::uint8_t> rgbPre(
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 3, true, false));
    ASSERT_TRUE(rgbPre);
    // The second pixel is black although its source is white: its alpha of 0 was applied before
    // being dropped.
    const std::uint8_t rgbExpected[] = {100, 50, 25, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(rgbPre.get(), rgbExpected, sizeof rgbExpected));
    int got = 0;
    Owned<std::uint8_t> greyAlpha(
        ImageCodec::decodeMemory(png.data(), png.size(), &w, &h, GL_UNSIGNED_BYTE, 2, true, false, &got));
    ASSERT_TRUE(greyAlpha);
    EXPECT_EQ(got, 2);
    // Grey is a weighted sum of the premultiplied colours. The weights 77, 150 and 29 add up to
    // 256, so the shift by 8 normalises them: 7700 + 7500 + 725 = 15925, which gives 62.
    EXPECT_EQ(greyAlpha.get()[0], (100 * 77 + 50 * 150 + 25 * 29) >> 8);
    EXPECT_EQ(greyAlpha.get()[1], 128);
    // At two bytes per pixel, index 3 is the alpha of the second pixel.
    EXPECT_EQ(greyAlpha.get()[3], 0);
}

TEST(ImageCodec, PremultiplyFlipAndConvertTables) {
    std::uint8_t one[4] = {200, 100, 50, 128};
    // Source and destination are the same buffer, so this also covers premultiplying in place.
    ImageCodec::premultiplyAlpha(one, one, 1, 1, 1);
    EXPECT_EQ(one[0], 100);
    EXPECT_EQ(one[1], 50);
    EXPECT_EQ(one[2], 25);
    EXPECT_EQ(one[3], 128);

    // Each case packs one pixel into 16 bits. In 5_5_5_1 the colours take the upper 15 bits and
    // alpha the lowest, so white with alpha 0 is 0xFFFE. Red with alpha 1 is 0xF801: an alpha as
    // low as 1 out of 255 already sets the bit. In 5_6_5 full green is 63 << 5, or 0x07E0.
    struct Case {
        GLenum type;
        std::vector<std::uint8_t> px;
        int components;
        int expected; // -1: refused
        // Text that must follow "ERROR:" in the log. Null means the log is not checked, as for
        // GL_FLOAT, which must still be refused.
        const char* message;
    } cases[] = {
        {GL_UNSIGNED_SHORT_5_5_5_1, {255, 255, 255, 0}, 4, 0xFFFE, nullptr},
        {GL_UNSIGNED_SHORT_5_5_5_1, {255, 0, 0, 1}, 4, 0xF801, nullptr},
        {GL_UNSIGNED_SHORT_4_4_4_4, {255, 255, 255, 0}, 4, 0xFFF0, nullptr},
        {GL_UNSIGNED_SHORT_5_6_5, {255, 255, 255}, 3, 0xFFFF, nullptr},
        {GL_UNSIGNED_SHORT_5_6_5, {0, 255, 0}, 3, 0x07E0, nullptr},
        {GL_UNSIGNED_SHORT_5_6_5,
         {1, 2, 3, 4},
         4,
         -1,
         "convert_pixels failed: GL_UNSIGNED_SHORT_5_6_5 with 4 components"},
        {GL_UNSIGNED_SHORT_4_4_4_4,
         {1, 2, 3},
         3,
         -1,
         "convert_pixels failed: GL_UNSIGNED_SHORT_4_4_4_4 with 3 components"},
        {GL_UNSIGNED_SHORT_5_5_5_1,
         {1, 2, 3},
         3,
         -1,
         "convert_pixels failed: GL_UNSIGNED_SHORT_5_5_5_1 with 3 components"},
        {GL_FLOAT, {1, 2, 3, 4}, 4, -1, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        // A new capture for each case, so a message logged by an earlier case cannot satisfy this
        // one.
        LogCapture log;
        Owned<std::uint16_t> out(ImageCodec::convertPixels(c.px.data(), 1, 1, c.components, c.type));
        if (c.expected < 0) {
            EXPECT_FALSE(out);
        } else {
            ASSERT_TRUE(out);
            EXPECT_EQ(out.get()[0], c.expected);
        }
        if (c.message) {
            EXPECT_TRUE(log.contains(std::string("ERROR:") + c.message));
        }
    }

    // In-place flips of odd and even row counts, and rows longer than the
    // fixed temporary row.
    for (size_t rowBytes : {size_t(3), size_t(9000)}) {
        // One row must stay as it is, an even count swaps every row with a partner, and an odd
        // count leaves the middle row in place.
        for (size_t rows : {size_t(1), size_t(4), size_t(5)}) {
            std::vector<std::uint8_t> buf(rowBytes * rows), copy;
            for (size_t i = 0; i < buf.size(); ++i)
                buf[i] = static_cast<std::uint8_t>(i / rowBytes + i % 7);
            // Kept because the flip below overwrites buf, its source and destination being the
            // same.
            copy = buf;
            ImageCodec::flipRows(buf.data(), buf.data(), rowBytes, rows);
            for (size_t r = 0; r < rows; ++r)
                EXPECT_EQ(0, std::memcmp(&buf[r * rowBytes], &copy[(rows - 1 - r) * rowBytes], rowBytes));
            std::vector<std::uint8_t> other(buf.size());
            // Here the destination is a separate buffer. Flipping the already flipped rows must
            // bring back the original.
            ImageCodec::flipRows(other.data(), buf.data(), rowBytes, rows);
            EXPECT_EQ(other, copy);
        }
    }
}

// The libpng decoder delivers the requested layout, not palette indices.
TEST(ImageCodec, LibpngFallbackDeliversRequestedComponents) {
    // Depth 2 stores four indices in a byte and depth 8 one, so both the unpacking and the plain
    // palette lookup are exercised.
    for (int depth : {2, 8}) {
        SCOPED_TRACE(depth);
        auto png = palettePNG(depth, true);
        ASSERT_FALSE(png.empty());
        int w = 0, h = 0, got = 0;
        // Calls the libpng decoder directly instead of going through decodeMemory, so the result
        // cannot come from another decoder.
        Owned<std::uint8_t> rgba(ImageCodec::decodePNG(png.data(), png.size(), &w, &h, 4, &got));
        ASSERT_TRUE(rgba);
        EXPECT_EQ(w, 4);
        EXPECT_EQ(h, 2);
        EXPECT_EQ(got, 4);
        // Palette entries 0 to 3 with their tRNS alphas. Entry 2 keeps its blue at alpha 0, so the
        // pixels are straight, not premultiplied.
        const std::uint8_t firstRow[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0, 10, 20, 30, 255};
        EXPECT_EQ(0, std::memcmp(rgba.get(), firstRow, sizeof firstRow));

        Owned<std::uint8_t> own(ImageCodec::decodePNG(png.data(), png.size(), &w, &h, 0, &got));
        ASSERT_TRUE(own);
        EXPECT_EQ(got, 4); // palette + tRNS expands to RGBA

        // Same pixels as stb_image gives for the same file.
        int sw, sh, sc;
        Owned<std::uint8_t> ref(stbi_load_from_memory(png.data(), int(png.size()), &sw, &sh, &sc, 4));
        ASSERT_TRUE(ref);
        // Compares all 32 bytes, and so also the second row, which the check against firstRow
        // leaves out.
        EXPECT_EQ(0, std::memcmp(ref.get(), rgba.get(), 4 * 2 * 4));
    }
    auto opaque = palettePNG(8, false);
    int w, h, got = 0;
    Owned<std::uint8_t> rgb(ImageCodec::decodePNG(opaque.data(), opaque.size(), &w, &h, 0, &got));
    ASSERT_TRUE(rgb);
    // Without tRNS the palette expands to RGB only; asking for 0 channels must not add an alpha.
    EXPECT_EQ(got, 3);
    Owned<std::uint8_t> grey(ImageCodec::decodePNG(opaque.data(), opaque.size(), &w, &h, 1, &got));
    ASSERT_TRUE(grey);
    EXPECT_EQ(got, 1);
}

// A grey or RGB PNG whose tRNS names a colour key has alpha: the header read
// must say so (the key is further on than the header), else the picture is
// decoded with its alpha and then made opaque, the keyed pixels black. The
// same from memory and from a file, and when asked for the file's own
// channels.
TEST(ImageCodec, ColourKeyedGreyAndRgbPngsHaveAlpha) {
    nimbotest::TempDir dir;
    for (const auto& kind : imagetest::kColourKeyedPngs) {
        SCOPED_TRACE(kind.what);
        const std::string png = imagetest::colourKeyedPng(kind);
        ASSERT_FALSE(png.empty());
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(png.data());
        const bool rgb = kind.colourType == PNG_COLOR_TYPE_RGB;
        // The colour key adds one channel to those stored: RGB goes from 3 to 4 and grey from 1 to
        // 2.
        const int channels = rgb ? 4 : 2;
        int w = 0, h = 0, c = 0;
        std::string reason;
        ASSERT_TRUE(ImageCodec::infoFromMemory(bytes, png.size(), w, h, c, reason)) << reason;
        EXPECT_EQ(c, channels);
        const std::string path = (dir / "keyed.png").string();
        { std::ofstream(path, std::ios::binary) << png; }
        // Cleared so that the count checked below has to come from the file read and not from the
        // memory read before it.
        c = 0;
        ASSERT_TRUE(ImageCodec::infoFromFile(path.c_str(), w, h, c, reason)) << reason;
        EXPECT_EQ(c, channels);

        int got = 0;
        Owned<std::uint8_t> own(
            ImageCodec::decodeMemory(bytes, png.size(), &w, &h, GL_UNSIGNED_BYTE, 0, false, false, &got));
        ASSERT_TRUE(own);
        EXPECT_EQ(got, channels);
        // The first pixel matches the key and has alpha 0, the second does not and has 255. Alpha
        // is the last channel of a pixel, at indices 3 and 7 for RGBA or 1 and 3 for grey with
        // alpha.
        EXPECT_EQ(own.get()[channels - 1], 0);
        EXPECT_EQ(own.get()[2 * channels - 1], 255);

        Owned<std::uint8_t> premultiplied(
            ImageCodec::decodeFile(path.c_str(), &w, &h, GL_UNSIGNED_BYTE, channels, true, false, &got));
        ASSERT_TRUE(premultiplied);
        EXPECT_EQ(got, channels);
        // The keyed pixel is cleared to zeros by its alpha. The opaque one keeps its colour: blue
        // for RGB, white for grey.
        const std::vector<std::uint8_t> want = rgb ? std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 255, 255}
                                                   : std::vector<std::uint8_t>{0, 0, 255, 255};
        EXPECT_EQ(std::vector<std::uint8_t>(premultiplied.get(), premultiplied.get() + 2 * channels), want);
    }
}

// Truncated and corrupt files give no pixels, never a crash.
TEST(ImageCodec, BrokenInputGivesNoPixels) {
    auto png = encode(pattern(64, 64, 4), 64, 64, 4);
    std::vector<std::uint8_t> jpg;
    auto rgb = pattern(32, 32, 3);
    ASSERT_TRUE(stbi_write_jpg_to_func(appendBytes, &jpg, 32, 32, 3, rgb.data(), 90));

    LogCapture log;
    int w = 0, h = 0;
    for (size_t cut : {size_t(0), size_t(7), size_t(8), size_t(33), png.size() / 2, png.size() - 13}) {
        SCOPED_TRACE(cut);
        // The cuts end at structural points: 7 is inside the 8-byte signature, 8 just after it,
        // and 33 after the IHDR chunk (8 + 25). Removing 13 bytes takes the 12-byte IEND chunk and
        // one byte of the chunk before it.
        EXPECT_EQ(ImageCodec::decodeMemory(png.data(), cut, &w, &h, GL_UNSIGNED_BYTE, 4, false, false),
                  nullptr);
        EXPECT_EQ(ImageCodec::decodePNG(png.data(), cut, &w, &h, 4), nullptr);
    }
    EXPECT_TRUE(log.contains("libpng_user_read_data past buffer"));

    // Garbage in the compressed data.
    auto corrupt = png;
    // Starts well past the signature and IHDR, which end at byte 33, and stops short of the end.
    // The size can therefore still be read, and decoding fails on the data rather than on the
    // header.
    for (size_t i = 60; i < corrupt.size() - 20; i += 5)
        corrupt[i] ^= 0x5A;
    // No result is asserted for this call; Owned frees the pixels if there are any. The direct
    // libpng decode after it must refuse the file.
    Owned<std::uint8_t> c(
        ImageCodec::decodeMemory(corrupt.data(), corrupt.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    Owned<std::uint8_t> c2(ImageCodec::decodePNG(corrupt.data(), corrupt.size(), &w, &h, 4));
    EXPECT_FALSE(c2);

    // A truncated JPEG is decoded as far as it goes or refused; no crash.
    for (size_t cut : {size_t(2), size_t(100), jpg.size() / 2}) {
        Owned<std::uint8_t> j(
            ImageCodec::decodeMemory(jpg.data(), cut, &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
        // If pixels come back, the size reported must be that of the whole picture, not of the
        // part that was present.
        if (j) {
            EXPECT_EQ(w, 32);
            EXPECT_EQ(h, 32);
        }
    }
    std::string reason;
    int ic;
    // Five bytes do not even hold the PNG signature. A refusal must also fill in the reason.
    EXPECT_FALSE(ImageCodec::infoFromMemory(png.data(), 5, w, h, ic, reason));
    EXPECT_FALSE(reason.empty());
    const std::uint8_t junk[] = "not an image at all";
    EXPECT_FALSE(ImageCodec::infoFromMemory(junk, sizeof junk, w, h, ic, reason));
}

// WebP files libwebp made: lossless and lossy with alpha (its own chunk),
// lossy without; their headers, their pixels in the channels asked for,
// premultiplied on request, from memory and from a file; a truncated or
// damaged one gives no pixels.
TEST(ImageCodec, WebPsDecodeLossyLosslessAndAlpha) {
    const int w = 16, h = 12;
    // Smooth, as photographs are: a lossy file halves its colours' detail.
    const auto smooth = [&](int channels) {
        // Unlike pattern(), these values never wrap: the largest colour is 20 + 90 + 55 + 60 =
        // 225. Alpha falls from 255 to 35 and never reaches 0, which matters because libwebp's
        // lossless encoder may change the colour of fully transparent pixels.
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w * h * channels));
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                for (int k = 0; k < channels; k++)
                    px[static_cast<std::size_t>((y * w + x) * channels + k)] =
                        static_cast<std::uint8_t>(k == 3 ? 255 - y * 20 : 20 + x * 6 + y * 5 + k * 30);
        return px;
    };
    const auto rgba = smooth(4), rgb = smooth(3);
    // What an encoder of libwebp gave, as a file.
    const auto webp = [](auto encode) {
        // libwebp allocates the output and returns its size, or 0 on failure. The bytes are copied
        // and then released with WebPFree, and a failed encode becomes an empty vector that the
        // ASSERT further down catches.
        std::uint8_t* bytes = nullptr;
        const std::size_t size = encode(&bytes);
        std::vector<std::uint8_t> file;
        if (bytes && size > 0)
            file.assign(bytes, bytes + size);
        WebPFree(bytes);
        return file;
    };
    const auto lossless =
        webp([&](std::uint8_t** out) { return WebPEncodeLosslessRGBA(rgba.data(), w, h, w * 4, out); });
    const auto lossyAlpha =
        webp([&](std::uint8_t** out) { return WebPEncodeRGBA(rgba.data(), w, h, w * 4, 95, out); });
    const auto lossy =
        webp([&](std::uint8_t** out) { return WebPEncodeRGB(rgb.data(), w, h, w * 3, 95, out); });
    ASSERT_FALSE(lossless.empty() || lossyAlpha.empty() || lossy.empty());

    const struct {
        const char* what;
        // A reference to one of the vectors above, which must outlive the table.
        const std::vector<std::uint8_t>& file;
        int components;
        // Largest difference allowed per channel: 0 for the lossless file, 12 for the lossy ones.
        int tolerance;
    } cases[] = {
        {"lossless", lossless, 4, 0}, {"lossy with alpha", lossyAlpha, 4, 12}, {"lossy", lossy, 3, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        int iw = 0, ih = 0, ic = 0, got = 0;
        std::string reason;
        ASSERT_TRUE(ImageCodec::infoFromMemory(c.file.data(), c.file.size(), iw, ih, ic, reason)) << reason;
        EXPECT_EQ(iw, w);
        EXPECT_EQ(ih, h);
        EXPECT_EQ(ic, c.components);
        EXPECT_FALSE(ImageCodec::isSixteenBit(c.file.data(), c.file.size()));
        Owned<std::uint8_t> own(ImageCodec::decodeMemory(c.file.data(), c.file.size(), &iw, &ih,
                                                         GL_UNSIGNED_BYTE, 0, false, false, &got));
        ASSERT_TRUE(own);
        EXPECT_EQ(got, c.components);
        // The file without alpha was made from the RGB pixels, so it is compared with those; both
        // sources have the same colours.
        const auto& source = c.components == 4 ? rgba : rgb;
        int worst = 0;
        for (std::size_t i = 0; i < source.size(); i++)
            worst = std::max(worst, std::abs(int(own.get()[i]) - int(source[i])));
        EXPECT_LE(worst, c.tolerance);
        // Alpha is kept exactly by the lossy file too.
        if (c.components == 4) {
            // Starts at the first alpha byte and steps one pixel at a time. The lossy tolerance
            // does not apply here.
            for (std::size_t i = 3; i < source.size(); i += 4)
                ASSERT_EQ(own.get()[i], source[i]) << i;
        }
        // Four channels premultiplied, and one (its grey) on request.
        Owned<std::uint8_t> premultiplied(ImageCodec::decodeMemory(c.file.data(), c.file.size(), &iw, &ih,
                                                                   GL_UNSIGNED_BYTE, 4, true, false, &got));
        ASSERT_TRUE(premultiplied);
        EXPECT_EQ(got, 4);
        // The expected pixels are built from the file's own decoded ones, not from the source,
        // since lossy colours differ from the source. A three-channel file is widened to four
        // first, so an exact comparison is possible for each case.
        Owned<std::uint8_t> rgbaOwn(ImageCodec::convertChannels(own.get(), w, h, c.components, 4));
        std::vector<std::uint8_t> expected(rgbaOwn.get(), rgbaOwn.get() + w * h * 4);
        ImageCodec::premultiplyAlpha(expected.data(), expected.data(), w, h, 1);
        EXPECT_EQ(0, std::memcmp(premultiplied.get(), expected.data(), expected.size()));
        Owned<std::uint8_t> grey(ImageCodec::decodeMemory(c.file.data(), c.file.size(), &iw, &ih,
                                                          GL_UNSIGNED_BYTE, 1, false, false, &got));
        ASSERT_TRUE(grey);
        EXPECT_EQ(got, 1);
    }

    // From a file on disk, header and pixels.
    nimbotest::TempDir dir;
    const std::string path = (dir / "a.webp").string();
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before it is read below.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(lossless.data()), lossless.size());
    }
    int iw = 0, ih = 0, ic = 0;
    std::string reason;
    ASSERT_TRUE(ImageCodec::infoFromFile(path.c_str(), iw, ih, ic, reason)) << reason;
    // Width, height and channels checked as one number: 16 * 100 + 12 * 10 + 4 = 1724.
    EXPECT_EQ(iw * 100 + ih * 10 + ic, w * 100 + h * 10 + 4);
    Owned<std::uint8_t> fromFile(
        ImageCodec::decodeFile(path.c_str(), &iw, &ih, GL_UNSIGNED_BYTE, 4, false, false));
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(0, std::memcmp(fromFile.get(), rgba.data(), rgba.size()));

    // Cut short or damaged: no pixels, no crash.
    for (std::size_t cut : {std::size_t(12), std::size_t(30), lossyAlpha.size() / 2, lossyAlpha.size() - 1}) {
        // Twelve bytes are only the RIFF header. Thirty add the VP8X chunk (8 + 10 bytes) that a
        // lossy file with alpha begins with, but no image data. The last cut lacks a single byte
        // and must be refused as well.
        SCOPED_TRACE(cut);
        EXPECT_EQ(
            ImageCodec::decodeMemory(lossyAlpha.data(), cut, &iw, &ih, GL_UNSIGNED_BYTE, 4, false, false),
            nullptr);
    }
    // Twenty bytes are the RIFF header and the first chunk's header, so the frame header that
    // holds the size is not there yet.
    EXPECT_FALSE(ImageCodec::infoFromMemory(lossy.data(), 20, iw, ih, ic, reason));
    auto damaged = lossless;
    for (std::size_t i = 24; i < damaged.size(); i += 3)
        damaged[i] ^= 0x5A;
    // Only that the call returns is tested, not whether it gives pixels; Owned frees them if it
    // does.
    Owned<std::uint8_t> d(ImageCodec::decodeMemory(damaged.data(), damaged.size(), &iw, &ih, GL_UNSIGNED_BYTE,
                                                   4, false, false));
    (void)d;
}

TEST(ImageCodec, DecodeFileFindsDiskAndFallbackSource) {
    nimbotest::TempDir dir;
    auto px = pattern(5, 3, 4);
    auto png = encode(px, 5, 3, 4);
    const std::string path = (dir / "a.png").string();
    { std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size()); }

    int w = 0, h = 0;
    Owned<std::uint8_t> fromDisk(
        ImageCodec::decodeFile(path.c_str(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    ASSERT_TRUE(fromDisk);
    EXPECT_EQ(0, std::memcmp(fromDisk.get(), px.data(), px.size()));

    std::string reason;
    int ic;
    EXPECT_FALSE(ImageCodec::infoFromFile((dir / "missing.png").c_str(), w, h, ic, reason));
    // The exact text is part of what is tested, so rewording it in the codec breaks this test.
    EXPECT_EQ(reason, "can't fopen");
    EXPECT_EQ(
        ImageCodec::decodeFile((dir / "missing.png").c_str(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false),
        nullptr);
    // A null path is answered with null, like a missing file.
    EXPECT_EQ(ImageCodec::decodeFile(nullptr, &w, &h, GL_UNSIGNED_BYTE, 4, false, false), nullptr);

    // A path the disk does not know is asked of the file source (packages).
    static std::vector<std::uint8_t> packaged;
    // Static storage lets the two lambdas below use the bytes without capturing anything.
    packaged = png;
    // The first function says whether the source has a path and the second returns its bytes. For
    // an unknown path the second gives an empty buffer.
    nimbo::ImageFileSource::set([](const std::string& p) { return p == "pkg/a.png"; },
                                [](const std::string& p) {
                                    nimbo::ByteBuffer b;
                                    if (p == "pkg/a.png")
                                        b.copy(packaged.data(), packaged.size());
                                    return b;
                                });
    Owned<std::uint8_t> fromPackage(
        ImageCodec::decodeFile("pkg/a.png", &w, &h, GL_UNSIGNED_BYTE, 4, false, false));
    // Removed before the ASSERT: a failure there returns from the test at once and would leave the
    // source installed for later tests.
    nimbo::ImageFileSource::set(nullptr, nullptr);
    ASSERT_TRUE(fromPackage);
    EXPECT_EQ(0, std::memcmp(fromPackage.get(), px.data(), px.size()));
}

TEST(ImageCodec, ParseDataURL) {
    // A data URL gives the text after ";base64,", a path with a query gives the part before the
    // "?", and the remaining inputs give an empty string. An empty result therefore does not tell
    // an empty body from a malformed URL or a plain path.
    const struct {
        const char* text;
        const char* body;
    } cases[] = {
        {"data:image/png;base64,QUJD", "QUJD"},
        {"data:image/jpeg;base64,", ""},
        {"images/a.png?v=3", "images/a.png"},
        {"images/a.png", ""},
        {"", ""},
        {"data:image/png,QUJD", ""}, // no ";base64," at all
        {"data:image", ""},          // nothing after the prefix
        {"data:image/png;b", ""},    // cut inside ";base64,"
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ImageCodec::parseDataURL(c.text), c.body);
    }
}

TEST(ImageCodec, DataUrlEncodesAtSourceOrRequestedSize) {
    const int w = 8, h = 6;
    auto px = pattern(w, h, 4);
    const std::string prefix = "data:image/png;base64,";
    // Each tuple is the requested width and height, then the expected ones. A 0 keeps the source's
    // size on that axis alone: 4 x 0 asked of an 8 x 6 picture gives 4 x 6.
    for (auto [ow, oh, ew, eh] : {std::tuple{0, 0, 8, 6}, std::tuple{8, 6, 8, 6}, std::tuple{4, 0, 4, 6},
                                  std::tuple{16, 12, 16, 12}}) {
        SCOPED_TRACE(ow * 100 + oh);
        std::string url = ImageCodec::toDataURL(px.data(), w, h, false, ow, oh);
        ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0);
        // The prefix has to be cut off first, since the decoder is given base64 text only.
        auto bytes = nimbo::Base64::decode(std::string_view(url).substr(prefix.size()));
        int dw, dh;
        Owned<std::uint8_t> out(ImageCodec::decodeMemory(bytes.data(), bytes.size(), &dw, &dh,
                                                         GL_UNSIGNED_BYTE, 4, false, false));
        ASSERT_TRUE(out);
        EXPECT_EQ(dw, ew);
        EXPECT_EQ(dh, eh);
        // Pixels are compared only when the size is unchanged; after scaling they depend on the
        // filter, so just the dimensions are checked.
        if (ew == w && eh == h) {
            EXPECT_EQ(0, std::memcmp(out.get(), px.data(), px.size()));
        }
    }
}

TEST(ImageCodec, WriteImageFilePngAndJpeg) {
    nimbotest::TempDir dir;
    const int w = 16, h = 8;
    auto rgba = pattern(w, h, 4);
    for (int c = 1; c <= 4; ++c) {
        SCOPED_TRACE(c);
        auto px = pattern(w, h, c);
        const std::string path = (dir / ("out" + std::to_string(c) + ".png")).string();
        // The output size equals the source size, so nothing is scaled and the file must decode to
        // the same bytes. The final false selects PNG; the JPEG calls below pass true.
        ASSERT_TRUE(ImageCodec::writeImageFile(path.c_str(), px.data(), w, h, false, w, h, c, 0, false));
        int fw, fh, fc = 0;
        Owned<std::uint8_t> back(
            ImageCodec::decodeFile(path.c_str(), &fw, &fh, GL_UNSIGNED_BYTE, 0, false, false, &fc));
        ASSERT_TRUE(back);
        EXPECT_EQ(fc, c);
        EXPECT_EQ(0, std::memcmp(back.get(), px.data(), px.size()));
    }

    // JPEG quality: 0 means 90 and large values clamp to 100 (byte-identical
    // to stb_image_write at those qualities).
    for (auto [asked, effective] : {std::pair{0.f, 90}, std::pair{500.f, 100}, std::pair{40.7f, 40}}) {
        SCOPED_TRACE(asked);
        const std::string path = (dir / "q.jpg").string();
        // The quality is cut to a whole number, not rounded: 40.7 must match a reference made at
        // 40. The same path is reused on each turn, so the file has to be replaced, not extended.
        ASSERT_TRUE(ImageCodec::writeImageFile(path.c_str(), rgba.data(), w, h, false, w, h, 4, asked, true));
        // Declared inside the loop because appendBytes adds to what is already there.
        std::vector<std::uint8_t> ref;
        ASSERT_TRUE(stbi_write_jpg_to_func(appendBytes, &ref, w, h, 4, rgba.data(), effective));
        EXPECT_EQ(readAll(path), ref);
    }

    // A flipped, resized JPEG decodes to the flipped picture within JPEG loss.
    const std::string path = (dir / "f.jpg").string();
    std::vector<std::uint8_t> flat(static_cast<size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &flat[(static_cast<size_t>(y) * w + x) * 4];
            // Only red differs between the halves, 250 above and 5 below, so a single channel
            // shows whether the rows were flipped.
            p[0] = y < h / 2 ? 250 : 5; // top half bright red
            p[1] = 20;
            p[2] = 20;
            p[3] = 255;
        }
    // Flips and doubles the size in one call, giving 32 x 16 pixels with the halves meeting at row
    // 8. The rows checked below, 0 and 15, lie farthest from that edge.
    ASSERT_TRUE(ImageCodec::writeImageFile(path.c_str(), flat.data(), w, h, true, w * 2, h * 2, 4, 95, true));
    int fw, fh;
    Owned<std::uint8_t> back(
        ImageCodec::decodeFile(path.c_str(), &fw, &fh, GL_UNSIGNED_BYTE, 4, false, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(fw, w * 2);
    EXPECT_EQ(fh, h * 2);
    const int tolerance = 24;                 // JPEG loss on flat areas away from the edge
    EXPECT_NEAR(back.get()[0], 5, tolerance); // top row was the bottom
    // The offset is that of the first pixel in the last row, 15 * 32 * 4 = 1920, which is its red
    // byte.
    EXPECT_NEAR(back.get()[(static_cast<size_t>(fh - 1) * fw) * 4], 250, tolerance); // bottom row was the top
}

TEST(ImageCodec, WriteImageFileReportsFailure) {
    nimbotest::TempDir dir;
    auto px = pattern(4, 4, 4);
    LogCapture log;
    // The parent directory does not exist, so opening the file fails for PNG and JPEG alike.
    const std::string bad = (dir / "no-such-dir" / "x.png").string();
    EXPECT_FALSE(ImageCodec::writeImageFile(bad.c_str(), px.data(), 4, 4, false, 4, 4, 4, 0, false));
    EXPECT_FALSE(ImageCodec::writeImageFile(bad.c_str(), px.data(), 4, 4, false, 4, 4, 4, 0, true));
    // The directory exists for this call and the next, so what is refused is the argument: seven
    // channels here, null pixels there.
    EXPECT_FALSE(
        ImageCodec::writeImageFile((dir / "y.png").c_str(), px.data(), 4, 4, false, 4, 4, 7, 0, false));
    EXPECT_FALSE(
        ImageCodec::writeImageFile((dir / "z.png").c_str(), nullptr, 4, 4, false, 4, 4, 4, 0, false));
    EXPECT_TRUE(log.contains("ERROR:Image::writeImageFile"));
}

// Image texels for the float texture extensions: value / 255 as a float or
// the nearest half float.
TEST(ImageCodec, WidensChannelsToFloatsAndHalfFloats) {
    // The pairs cover the edges of the half format. 1/3 rounds to 0x3555, and 10000 is exactly
    // 8192 + 226 * 8, so 0x70E2. 65520 lies halfway between the largest half, 65504, and 65536,
    // and rounds to infinity. 5.96e-8 is the smallest subnormal and 6.10e-5 the smallest normal
    // value.
    const std::pair<float, std::uint16_t> halves[] = {
        {0.0f, 0x0000},          {1.0f, 0x3C00},     {0.5f, 0x3800},
        {1.0f / 3.0f, 0x3555},   {10000.0f, 0x70E2}, {65520.0f, 0x7C00},
        {5.9604645e-8f, 0x0001}, {-2.0f, 0xC000},    {6.1035156e-5f, 0x0400},
    };
    for (const auto& [value, half] : halves)
        EXPECT_EQ(ImageCodec::toHalf(value), half) << value;
    const std::uint8_t bytes[] = {0, 255, 51, 128};
    // The same four bytes are read as two pixels of two channels here and as one pixel of four
    // channels below. The result is an untyped buffer that the caller casts and must free.
    auto* floats = static_cast<float*>(ImageCodec::widenPixels(bytes, 2, 1, 2, GL_FLOAT));
    ASSERT_NE(floats, nullptr);
    EXPECT_FLOAT_EQ(floats[1], 1.0f);
    // 51 / 255 is 0.2, a value between the ends of the range that shows the divisor is 255 and not
    // 256.
    EXPECT_FLOAT_EQ(floats[2], 0.2f);
    std::free(floats);
    auto* halfs = static_cast<std::uint16_t*>(ImageCodec::widenPixels(bytes, 1, 1, 4, GL_HALF_FLOAT_OES));
    ASSERT_NE(halfs, nullptr);
    // Byte 255 widens to 1.0, whose half pattern is 0x3C00, as in the table above.
    EXPECT_EQ(halfs[1], 0x3C00);
    std::free(halfs);
}
