// Measuring, cutting and family choice of the text renderer against the
// design metrics of Debian's DejaVu and Noto CJK files, and the decoding of
// text that is not well-formed UTF-8.
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextLayout.h"
#include "engine/graphics/text/TextRenderer.h"
#include "tests/engine/graphics/text/TextFontFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace nimbo;
using namespace texttest;

namespace {

class TextMeasureTest : public ::testing::Test {
protected:
    void SetUp() override {
        TEXTTEST_REQUIRE_FONTS();
        FontCache::clear();
    }
    void TearDown() override { FontCache::clear(); }
};

TEST(TextDecodingTest, MalformedBytesBecomeOneReplacementEach) {
    struct Case {
        std::string bytes;
        std::u16string units;
    } cases[] = {
        {"a\xC3\xA9", u"a\u00E9"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"}, // a pair of units
        {"\xED\xA0\x80x", u"\uFFFDx"},       // a lone high surrogate written as UTF-8
        {"\xED\xBF\xBF", u"\uFFFD"},         // a lone low surrogate
        {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong: two bad bytes
        {"\xE4\xB8", u"\uFFFD"},             // cut short at the end
        {"\xE4\xB8"
         "a",
         u"\uFFFDa"},                                      // cut short before ASCII
        {"\xF5\x80\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // beyond U+10FFFF
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},
        {"a\tb\nc\fd\re", u"a b c d e"}, // one line: white space is a space
    };
    for (const Case& c : cases) {
        const Utf16Text u = decodeUtf8(c.bytes);
        EXPECT_EQ(u.units, c.units) << c.bytes;
        ASSERT_EQ(u.byteAt.size(), u.units.size() + 1);
        EXPECT_EQ(u.byteAt.back(), c.bytes.size());
    }
    // Both units of a pair start at the character's first byte.
    const Utf16Text pair = decodeUtf8("x\xF0\x9F\x98\x80y");
    EXPECT_EQ(pair.byteAt, (std::vector<std::uint32_t>{0, 1, 1, 5, 6}));
}

TEST_F(TextMeasureTest, WidthsAreTheFacesAdvances) {
    TextRenderer r;
    r.setFontPath(kSans);
    const float h = designAdvance(kSans, U'H', 20);
    ASSERT_GT(h, 5);
    EXPECT_NEAR(r.measureWidth("HHHH", false, false, 20), 4 * h, 0.05f);
    EXPECT_NEAR(r.measureWidth("HHHH", false, false, 40), 8 * h, 0.1f);
    // Slanting does not change advances.
    EXPECT_NEAR(r.measureWidth("HHHH", false, true, 20), 4 * h, 0.05f);
    EXPECT_EQ(r.measureWidth("", false, false, 20), 0.0f);
    EXPECT_EQ(r.measureWidth("HH", false, false, 0), 0.0f);
    EXPECT_EQ(r.measureWidth("HH", false, false, std::nanf("")), 0.0f);

    // A family uses its bold face for bold.
    TextRenderer family;
    family.setFontPath("DejaVu Sans");
    EXPECT_NEAR(family.measureWidth("HHHH", true, false, 20), 4 * designAdvance(kSansBold, U'H', 20), 0.05f);
}

TEST_F(TextMeasureTest, CharactersTheFontLacksComeFromAnInstalledFace) {
    // DejaVu has no Han characters: they are measured (and drawn) with Noto
    // CJK, whose ideographs are one em wide.
    TextRenderer r;
    r.setFontPath(kSans);
    const float latin = designAdvance(kSans, U'A', 30);
    EXPECT_NEAR(r.measureWidth("A\xE4\xB8\xAD\xE6\x96\x87", false, false, 30), latin + 60, 0.1f);
}

TEST_F(TextMeasureTest, MappedFamiliesUseTheNotoCjkFaces) {
    struct Case {
        const char* asked;
        const char* family;
    } cases[] = {
        {"\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91", "Noto Sans CJK SC"}, // 微软雅黑
        {"\xE9\xBB\x91\xE4\xBD\x93", "Noto Sans CJK SC"},                         // 黑体
        {"SimSun", "Noto Serif CJK SC"},
        {"simsun", "Noto Serif CJK SC"},
        {"MS MingLiU", "Noto Serif CJK TC"},
        {"Microsoft JhengHei", "Noto Sans CJK TC"},
        {"Songti SC", "Noto Serif CJK SC"},
        {"PingFang TC", "Noto Sans CJK TC"},
        {"DejaVu Serif", "DejaVu Serif"},
        {"No Such Family", "DejaVu Sans"},
    };
    for (const Case& c : cases) {
        const FontEntry* e = FontCache::getFont(FontKey(24, 0, c.asked, false, false));
        EXPECT_EQ(e->familyName, c.family) << c.asked;
        EXPECT_EQ(e->customFont, nullptr);
    }
    // Line heights of the mapped families are those of the Noto faces.
    TextRenderer r;
    r.setFontPath("PingFang SC");
    const float noto = designMetric(kCjkSans, true, 24) + designMetric(kCjkSans, false, 24);
    EXPECT_NEAR(r.getLineHeight(false, false, 24), noto, 1e-3f);
}

TEST_F(TextMeasureTest, AFileThatIsNoFontDrawsWithTheDefaultFamily) {
    const std::string bogus = ::testing::TempDir() + "/not-a-font.ttf";
    {
        FILE* f = std::fopen(bogus.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fputs("this is text, not a font", f);
        std::fclose(f);
    }
    // A real font cut short after its first kilobyte.
    const std::string truncated = ::testing::TempDir() + "/truncated.ttf";
    {
        FILE* in = std::fopen(kSans.c_str(), "rb");
        FILE* out = std::fopen(truncated.c_str(), "wb");
        ASSERT_TRUE(in && out);
        char buf[1024];
        const size_t n = std::fread(buf, 1, sizeof buf, in);
        std::fwrite(buf, 1, n, out);
        std::fclose(in);
        std::fclose(out);
    }
    const float expected = 4 * designAdvance(kSans, U'H', 20);
    for (const std::string& file : {bogus, truncated}) {
        TextRenderer r;
        r.setFontPath(file);
        EXPECT_EQ(r.font(), file);
        EXPECT_NEAR(r.measureWidth("HHHH", false, false, 20), expected, 0.05f) << file;
        EXPECT_GT(r.getLineHeight(false, false, 20), 20.0f) << file;
        EXPECT_EQ(FontCache::getPostScriptName(file), "") << file;
    }
    std::remove(bogus.c_str());
    std::remove(truncated.c_str());
}

TEST_F(TextMeasureTest, CuttingKeepsWholeComposedCharacters) {
    TextRenderer r;
    r.setFontPath(kSans);
    const float size = 20;
    // -1 when it fits or is empty; a single character wider than the width
    // gives 0.
    EXPECT_EQ(r.cutTextWithWidth("Hello", false, false, 1000, size), -1);
    EXPECT_EQ(r.cutTextWithWidth("", false, false, 0, size), -1);
    EXPECT_EQ(r.cutTextWithWidth("W", false, false, 0, size), 0);
    EXPECT_EQ(r.cutTextWithWidth("\xE4\xB8\xAD", false, false, 0, size), 0);

    const std::string texts[] = {
        "The quick brown fox jumps over the lazy dog",
        // e + combining acute, repeated: never cut between the two.
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81"
        "e\xCC\x81",
        // thumbs up + skin tone modifier, and a family joined by ZWJ.
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"
        "ab"
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7"
        "cd\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97\xE7\xAC\xA6\xE6\xB5\x8B\xE8\xAF\x95",
    };
    for (const std::string& text : texts) {
        const Utf16Text u = decodeUtf8(text);
        const CharacterBreaks breaks(u.units);
        const float total = r.measureWidth(text, false, false, size);
        for (float frac : {0.1f, 0.33f, 0.5f, 0.77f, 0.95f}) {
            const float width = total * frac;
            const int cut = r.cutTextWithWidth(text, false, false, width, size);
            ASSERT_GE(cut, 0) << text << " at " << width;
            ASSERT_LT(cut, static_cast<int>(text.size()));
            // The cut is at a character boundary of the text.
            std::size_t unit = 0;
            while (unit < u.units.size() && u.byteAt[unit] < static_cast<std::uint32_t>(cut))
                ++unit;
            ASSERT_EQ(u.byteAt[unit], static_cast<std::uint32_t>(cut));
            EXPECT_EQ(breaks.startOf(unit), unit) << text << " cut inside a composed character at " << cut;
            // The prefix fits, and one more character does not.
            const std::string prefix = text.substr(0, static_cast<std::size_t>(cut));
            EXPECT_LE(r.measureWidth(prefix, false, false, size), width) << text;
            const std::size_t next = breaks.endOf(unit);
            const std::string longer = text.substr(0, u.byteAt[next]);
            EXPECT_GT(r.measureWidth(longer, false, false, size), width) << text << " at " << width;
        }
    }
}

TEST_F(TextMeasureTest, HugeAndMalformedTextIsMeasuredWithoutHarm) {
    TextRenderer r;
    r.setFontPath(kSans);
    const std::string big(1 << 20, 'H');
    const float exact = designAdvance(kSans, U'H', 10) * (1 << 20);
    EXPECT_NEAR(r.measureWidth(big, false, false, 10), exact, exact * 1e-4f);
    const std::string bad = "a\xED\xA0\x80"
                            "b\xFF\xFE"
                            "c";
    EXPECT_GT(r.measureWidth(bad, false, false, 10), 0.0f);
    const int cut = r.cutTextWithWidth(bad, false, false, 12, 10);
    EXPECT_GE(cut, 1);
    EXPECT_LT(cut, static_cast<int>(bad.size()));
    EXPECT_EQ(r.measureWidth("x", false, false, 1e30f), r.measureWidth("x", false, false, 1e30f));
}

} // namespace
