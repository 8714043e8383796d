// Text commands before GL: the font entry and scale they are made with, the
// bitmap they rasterise into and where their quad lands.
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"
#include "tests/engine/graphics/text/TextFontFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace nimbo;
using namespace texttest;

namespace {

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

class TextCommandTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEXTTEST_REQUIRE_FONTS();
        FontCache::clear();
        renderer.setFontPath(kSans);
    }
    void TearDown() override { FontCache::clear(); }

    std::unique_ptr<TextBlockCommand> fill(const std::string& text, const float* t = kIdentity,
                                           float size = 10, float lineWidth = 1, int align = 0,
                                           int baseline = 0) {
        return renderer.makeFillTextCommand(text, 0x11223344u, false, false, baseline, align, t, 5, 50, size,
                                            lineWidth);
    }
    TextRenderer renderer;
};

TEST_F(TextCommandTest, TheTransformsScaleSizesTheFont) {
    struct Case {
        const char* what;
        float t[6];
        float scale;
    } cases[] = {
        {"identity", {1, 0, 0, 1, 0, 0}, 1},
        {"scale 2", {2, 0, 0, 2, 7, 9}, 2},
        {"scale 3 by 1", {3, 0, 0, 1, 0, 0}, 3},
        {"shrunk", {0.5f, 0, 0, 0.5f, 0, 0}, 1},
        // Rotated and mirrored text is as sharp as upright text.
        {"rotated 90 and scaled 2", {0, 2, -2, 0, 0, 0}, 2},
        {"mirrored", {-2, 0, 0, -2, 0, 0}, 2},
        {"rotated 45", {std::sqrt(2.0f), std::sqrt(2.0f), -std::sqrt(2.0f), std::sqrt(2.0f), 0, 0}, 2},
    };
    for (const Case& c : cases) {
        auto cmd = fill("Hi", c.t, 10, 1.5f);
        EXPECT_NEAR(cmd->scale(), c.scale, 1e-5f) << c.what;
        EXPECT_NEAR(cmd->font()->size, 10 * c.scale, 1e-4f) << c.what;
        // The line width enters the key for filled text too.
        EXPECT_NEAR(cmd->font()->strokeSize, 1.5f * c.scale, 1e-4f) << c.what;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(cmd->transform()[i], c.t[i]) << c.what;
    }
    auto cmd = fill("Hi");
    EXPECT_EQ(cmd->color(), 0x112233u);
    EXPECT_FALSE(cmd->stroked());
    EXPECT_TRUE(renderer.makeStrokeTextCommand("Hi", 0xFF0000FFu, false, false, 0, 0, kIdentity, 0, 0, 10, 2)
                    ->stroked());
}

TEST_F(TextCommandTest, TheBitmapHoldsTheLineAndTheStroke) {
    const float size = 20;
    const float advance = renderer.measureWidth("Hello", false, false, size);
    const float ascent = designMetric(kSans, true, size), descent = designMetric(kSans, false, size);
    for (float k : {0.0f, 1.0f, 3.0f}) {
        auto cmd = fill("Hello", kIdentity, size, k);
        ASSERT_TRUE(cmd->rasterise());
        const TextBitmap b = TextBlockCommand::bitmap();
        // The pen starts a whole pixel in, room for half the stroke.
        EXPECT_EQ(b.origin, std::ceil(k / 2)) << k;
        EXPECT_EQ(b.width, static_cast<int>(std::ceil(std::ceil(k / 2) + advance + k / 2))) << k;
        // The baseline on the first whole row below the ascent and half
        // the stroke.
        EXPECT_EQ(b.baseline, std::ceil(ascent + k / 2)) << k;
        EXPECT_EQ(b.height, static_cast<int>(std::ceil(std::ceil(ascent + k / 2) + descent + k / 2))) << k;
        EXPECT_GE(b.capacity, static_cast<std::size_t>(b.width * b.height * 4));
        // Ink, fully opaque somewhere, in the command's colour.
        int opaque = 0;
        for (int i = 0; i < b.width * b.height; ++i)
            if (b.pixels[i * 4 + 3] == 255) {
                ++opaque;
                EXPECT_EQ(b.pixels[i * 4], 0x11);
                EXPECT_EQ(b.pixels[i * 4 + 2], 0x33);
            }
        EXPECT_GT(opaque, 20) << k;
    }
    // Line widths 1 and 3 are two entries.
    EXPECT_NE(fill("Hello", kIdentity, size, 1)->font(), fill("Hello", kIdentity, size, 3)->font());
    // The store never shrinks.
    ASSERT_TRUE(fill("Hello world, a longer line", kIdentity, 40)->rasterise());
    const std::size_t big = TextBlockCommand::bitmap().capacity;
    ASSERT_TRUE(fill("x")->rasterise());
    EXPECT_EQ(TextBlockCommand::bitmap().capacity, big);
}

TEST_F(TextCommandTest, NothingToDrawGivesAnEmptyBitmap) {
    gfxtest::LogCapture log;
    struct Case {
        const char* what;
        std::string text;
        float size;
    } cases[] = {
        {"empty", "", 10},
        {"zero size", "Hello", 0},
        {"huge size", "Hello", 1e30f},
        {"1 MB of text", std::string(1 << 20, 'W'), 12},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(fill("seed")->rasterise());
        auto cmd = fill(c.text, kIdentity, c.size);
        EXPECT_FALSE(cmd->rasterise()) << c.what;
        EXPECT_EQ(TextBlockCommand::bitmap().width, 0) << c.what;
        EXPECT_EQ(TextBlockCommand::bitmap().height, 0) << c.what;
    }
    EXPECT_TRUE(log.contains("not drawn"));
    // A command still queued when the fonts are cleared (runtime stop)
    // draws nothing.
    auto stale = fill("Hello");
    FontCache::clear();
    EXPECT_FALSE(stale->rasterise());
    EXPECT_EQ(TextBlockCommand::bitmap().width, 0);
    // Lone surrogates and stray bytes draw replacement characters.
    EXPECT_TRUE(fill("a\xED\xA0\x80"
                     "b\xFF")
                    ->rasterise());
    EXPECT_GT(TextBlockCommand::bitmap().width, 0);
}

TEST_F(TextCommandTest, QuadsArePlacedByAlignAndBaseline) {
    const float size = 20;
    const float ascent = designMetric(kSans, true, size), descent = designMetric(kSans, false, size);
    const float t[6] = {1, 0, 0, 1, 0, 0};
    for (int align = 0; align <= 2; ++align)
        for (int baseline = 0; baseline <= 5; ++baseline) {
            auto cmd = renderer.makeFillTextCommand("Hxg", 0xFFFFFFFFu, false, false, baseline, align, t, 100,
                                                    50, size, 0);
            ASSERT_TRUE(cmd->rasterise());
            const TextBitmap b = TextBlockCommand::bitmap();
            float q[8];
            cmd->placeQuad(q);
            const float W = static_cast<float>(b.width), H = static_cast<float>(b.height);
            // The pen's start at x, or its end (middle) for right (center).
            const float pen = align == 0 ? 100 : align == 1 ? 100 - b.advance / 2 : 100 - b.advance;
            const float left = pen - b.origin;
            // Where the alphabetic baseline lands for each baseline keyword:
            // the em square's top, 80 % of the ascent, the em square's
            // middle, the descent line, the em square's bottom (ascent and
            // descent in whole pixels).
            const float emAscent = cmd->font()->emAscent, emDescent = cmd->font()->emDescent;
            EXPECT_NEAR(emAscent + emDescent, size, 1e-3f);
            float baselineY = 50;
            if (baseline == 1)
                baselineY = 50 + emAscent;
            else if (baseline == 2)
                baselineY = 50 + std::round(ascent) * 0.8f;
            else if (baseline == 3)
                baselineY = 50 + (emAscent - emDescent) / 2;
            else if (baseline == 4)
                baselineY = 50 - std::round(descent);
            else if (baseline == 5)
                baselineY = 50 - emDescent;
            const float top = baselineY - b.baseline;
            const float want[8] = {left, top + H, left, top, left + W, top + H, left + W, top};
            for (int i = 0; i < 8; ++i)
                EXPECT_NEAR(q[i], want[i], 1e-3f)
                    << "align " << align << " baseline " << baseline << " [" << i << "]";
        }
    // A scale of 2 rasterises twice as large and draws at half the bitmap.
    const float t2[6] = {2, 0, 0, 2, 10, 20};
    auto cmd = renderer.makeFillTextCommand("Hxg", 0xFFFFFFFFu, false, false, 0, 0, t2, 0, 0, 10, 0);
    ASSERT_TRUE(cmd->rasterise());
    const TextBitmap b = TextBlockCommand::bitmap();
    float q[8];
    cmd->placeQuad(q);
    EXPECT_NEAR(q[4] - q[0], static_cast<float>(b.width), 1e-3f); // W = width / 2, doubled back
    EXPECT_NEAR(q[1] - q[3], static_cast<float>(b.height), 1e-3f);
    EXPECT_NEAR(q[3], 20 - b.baseline, 1e-3f);
    EXPECT_NEAR(q[0], 10, 1e-3f);
}

} // namespace

namespace {

std::vector<std::uint8_t> bitmapBytes() {
    const TextBitmap b = TextBlockCommand::bitmap();
    return std::vector<std::uint8_t>(b.pixels, b.pixels + static_cast<std::size_t>(b.width) * b.height * 4);
}

TEST_F(TextCommandTest, KeptGlyphImagesDrawAsFreshlyRenderedOnes) {
    // Fill and stroke, Latin and Han (from the fallback face), at a size
    // whose images outgrow one entry's budget within a single line.
    const std::string han = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95";
    for (bool stroke : {false, true})
        for (const std::string& text : {std::string("Hamburgefonstiv"), han + han})
            for (float size : {18.5f, 400.0f}) {
                auto cmd = stroke ? renderer.makeStrokeTextCommand(text, 0x336699FFu, false, true, 0, 0,
                                                                   kIdentity, 0, 0, size, 2)
                                  : fill(text, kIdentity, size, 2);
                ASSERT_TRUE(cmd->rasterise());
                const auto fresh = bitmapBytes();
                ASSERT_TRUE(cmd->rasterise());
                EXPECT_EQ(bitmapBytes(), fresh) << text << " at " << size << (stroke ? " stroked" : "");
                cmd->font()->glyphImages.clear();
                cmd->font()->glyphImageBytes = 0;
                ASSERT_TRUE(cmd->rasterise());
                EXPECT_EQ(bitmapBytes(), fresh) << text << " at " << size << (stroke ? " stroked" : "");
            }
}

} // namespace
