// Text drawn through the rasteriser on Mesa llvmpipe: placement by every
// align and baseline, CJK text against Cairo's rendering of the same Noto
// face, stroked text with the stroke paint's alpha, and the shared texture.
// The pictures are written to the test's temporary directory for looking at.
#include "engine/graphics/raster/RasterTestSupport.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextRenderer.h"
#include "tests/engine/graphics/text/TextFontFiles.h"

#include <cairo-ft.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

using namespace nimbo;
using namespace texttest;

namespace {

const float kIdentity[6] = {1, 0, 0, 1, 0, 0};

struct Ink {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1; // inclusive
    bool any() const { return right >= 0; }
};

// Pixels with alpha above `threshold` inside [x0, x1) x [y0, y1).
Ink inkIn(const std::vector<std::uint8_t>& px, int w, int x0, int y0, int x1, int y1, int threshold = 127) {
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (px[(static_cast<std::size_t>(y) * w + x) * 4 + 3] > threshold) {
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.top = std::min(ink.top, y);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

class TextPixelTest : public rastertest::RasterTest {
protected:
    void SetUp() override {
        TEXTTEST_REQUIRE_FONTS();
        RasterTest::SetUp();
        FontCache::clear();
    }
    void TearDown() override {
        vg_.reset();
        // The shared texture goes while its context is still current.
        FontCache::clear();
        RasterTest::TearDown();
    }
    std::string picture(const char* name) const { return ::testing::TempDir() + "/text-" + name + ".png"; }
};

TEST_F(TextPixelTest, EachAlignAndBaselinePlacesTheText) {
    resizeTarget(300, 240);
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    const float size = 20;
    const float ascent = designMetric(kSans, true, size), descent = designMetric(kSans, false, size);
    begin();
    vg.setFillColor({0.1f, 0.1f, 0.5f, 1});
    // Columns: left, center, right around x = 50 + 100 * align; rows:
    // alphabetic .. bottom around y = 30 + 38 * baseline.
    for (int align = 0; align <= 2; ++align)
        for (int baseline = 0; baseline <= 5; ++baseline)
            vg.drawText(r.makeFillTextCommand("HH", 0x1A1A80FFu, false, false, baseline, align, kIdentity,
                                              50.0f + 100.0f * align, 30.0f + 38.0f * baseline, size, 1));
    end();
    const auto px = target_.read();
    rastertest::writePng(picture("align-baseline"), px, target_.w, target_.h, 2);

    const float width = r.measureWidth("HH", false, false, size);
    const float emAscent = emAscentOf(kSans, size), emDescent = size - emAscent;
    ASSERT_GT(emAscent, 0);
    // The line's bitmap starts one pixel (half the line width, rounded up)
    // left of the pen.
    // H stands on the baseline and reaches the cap height.
    const int tolerance = 1; // pixels: anti-aliased edges at fractional positions
    for (int align = 0; align <= 2; ++align)
        for (int baseline = 0; baseline <= 5; ++baseline) {
            const float x = 50.0f + 100.0f * align, y = 30.0f + 38.0f * baseline;
            // The em square's top, 80 % of the ascent, the em square's
            // middle, the descent line, the em square's bottom.
            float baselineY = y;
            if (baseline == 1)
                baselineY = y + emAscent;
            else if (baseline == 2)
                baselineY = y + ascent * 0.8f;
            else if (baseline == 3)
                baselineY = y + (emAscent - emDescent) / 2;
            else if (baseline == 4)
                baselineY = y - descent;
            else if (baseline == 5)
                baselineY = y - emDescent;
            const int b = static_cast<int>(baselineY);
            const Ink ink =
                inkIn(px, target_.w, static_cast<int>(x) - 45, b - 18, static_cast<int>(x) + 45, b + 4);
            ASSERT_TRUE(ink.any()) << align << "/" << baseline;
            EXPECT_NEAR(ink.bottom + 1, baselineY, tolerance)
                << "align " << align << " baseline " << baseline;
            // The pen starts at x, or ends (is centred) there.
            const float pen = align == 0 ? x : align == 1 ? x - width / 2 : x - width;
            // DejaVu's H has a left side bearing of about 2 px at this size.
            EXPECT_GE(ink.left, pen + 1) << "align " << align;
            EXPECT_LE(ink.left, pen + 3 + tolerance) << "align " << align;
            EXPECT_LE(ink.right + 1, pen + width + tolerance) << "align " << align;
        }
}

TEST_F(TextPixelTest, CjkTextMatchesCairosRenderingOfTheNotoFace) {
    resizeTarget(160, 64);
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath("\xE5\xBE\xAE\xE8\xBD\xAF\xE9\x9B\x85\xE9\xBB\x91"); // 微软雅黑
    const std::string text = "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAD\x97";   // 中文字
    const float size = 32;
    begin();
    vg.setFillColor({0.1f, 0.1f, 0.5f, 1});
    // Line width 0: the bitmap starts at the pen, whole pixels throughout.
    vg.drawText(r.makeFillTextCommand(text, 0x1A1A80FFu, false, false, 0, 0, kIdentity, 10, 44, size, 0));
    end();
    const auto got = target_.read();

    // Cairo draws the same face (Noto Sans CJK SC is face 2 of the
    // collection) unhinted at the same pen position.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    ASSERT_EQ(FT_New_Face(library, kCjkSans.c_str(), 2, &face), 0);
    EXPECT_STREQ(face->family_name, "Noto Sans CJK SC");
    rastertest::CairoPicture want(target_.w, target_.h);
    cairo_font_face_t* cface = cairo_ft_font_face_create_for_ft_face(face, 0);
    cairo_set_font_face(want.cr(), cface);
    cairo_set_font_size(want.cr(), size);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    cairo_set_font_options(want.cr(), options);
    cairo_set_source_rgba(want.cr(), 0x1A / 255.0, 0x1A / 255.0, 0x80 / 255.0, 1);
    cairo_move_to(want.cr(), 10, 44);
    cairo_show_text(want.cr(), text.c_str());
    const auto reference = want.rgba();
    cairo_font_options_destroy(options);
    cairo_font_face_destroy(cface);
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    rastertest::writePng(picture("cjk"), got, target_.w, target_.h, 3);
    rastertest::writePng(picture("cjk-cairo"), reference, target_.w, target_.h, 3);
    const rastertest::Comparison c = rastertest::compare(got, reference, target_.w, target_.h);
    // Away from glyph edges both renderers agree closely; on edges the two
    // anti-aliasers differ by design.
    EXPECT_GT(c.compared, target_.w * target_.h / 2);
    EXPECT_LE(c.worst, 16) << "at (" << c.worstX << ", " << c.worstY << ")";
    EXPECT_LE(c.edgeWorst, 160);
    const Ink ink = inkIn(got, target_.w, 0, 0, target_.w, target_.h);
    EXPECT_NEAR(ink.right - ink.left + 1, 3 * size, 6);
}

TEST_F(TextPixelTest, StrokedTextUsesTheStrokePaintsAlpha) {
    resizeTarget(200, 80);
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    const float size = 56;
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.setStrokeColor({0, 0, 1, 0.5f});
    vg.drawText(r.makeStrokeTextCommand("O", 0x0000FF80u, false, false, 0, 0, kIdentity, 10, 64, size, 6));
    vg.drawText(r.makeFillTextCommand("O", 0xFF0000FFu, false, false, 0, 0, kIdentity, 100, 64, size, 6));
    end();
    const auto px = target_.read();
    rastertest::writePng(picture("stroke"), px, target_.w, target_.h, 2);

    // Half of each one's full alpha marks its outline.
    const Ink stroked = inkIn(px, target_.w, 0, 0, 96, target_.h, 64);
    const Ink filled = inkIn(px, target_.w, 96, 0, target_.w, target_.h, 127);
    ASSERT_TRUE(stroked.any() && filled.any());
    // The stroke reaches half its width beyond the filled outline.
    EXPECT_NEAR((stroked.right - stroked.left) - (filled.right - filled.left), 6, 2);
    EXPECT_NEAR((stroked.bottom - stroked.top) - (filled.bottom - filled.top), 6, 2);
    // Inside the ring of the stroked O: untouched.
    const int cx = (stroked.left + stroked.right) / 2, cy = (stroked.top + stroked.bottom) / 2;
    EXPECT_EQ(px[(static_cast<std::size_t>(cy) * target_.w + cx) * 4 + 3], 0);
    // Where the stroke covers fully: blue at the stroke colour's alpha (not
    // the fill's), premultiplied.
    int full = 0;
    for (int x = stroked.left; x <= cx; ++x) {
        const std::uint8_t* p = &px[(static_cast<std::size_t>(cy) * target_.w + x) * 4];
        if (p[3] >= 125) {
            ++full;
            EXPECT_NEAR(p[3], 128, 3) << "x " << x;
            EXPECT_NEAR(p[2], 128, 3) << "x " << x;
            EXPECT_EQ(p[0], 0) << "x " << x;
        }
    }
    EXPECT_GE(full, 3);
    // The filled O: opaque red.
    const int fy = (filled.top + filled.bottom) / 2;
    int opaque = 0;
    for (int x = filled.left; x <= filled.right; ++x)
        if (px[(static_cast<std::size_t>(fy) * target_.w + x) * 4 + 3] == 255)
            ++opaque;
    EXPECT_GE(opaque, 6);
}

TEST_F(TextPixelTest, ScaledAndRotatedTextKeepsItsSizeOnScreen) {
    resizeTarget(120, 120);
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    begin();
    vg.setFillColor({0.1f, 0.1f, 0.5f, 1});
    // Size 10 under scale 2, and size 10 rotated 90 degrees under scale 2.
    const float scaled[6] = {2, 0, 0, 2, 0, 0};
    const float rotated[6] = {0, 2, -2, 0, 100, 10};
    vg.drawText(r.makeFillTextCommand("HHH", 0x1A1A80FFu, false, false, 0, 0, scaled, 5, 20, 10, 0));
    vg.drawText(r.makeFillTextCommand("HHH", 0x1A1A80FFu, false, false, 0, 0, rotated, 0, 0, 10, 0));
    end();
    const auto px = target_.read();
    rastertest::writePng(picture("scaled-rotated"), px, target_.w, target_.h, 3);
    const float run = 2 * r.measureWidth("HHH", false, false, 10);
    const Ink flat = inkIn(px, target_.w, 0, 0, 80, 60);
    const Ink turned = inkIn(px, target_.w, 80, 0, target_.w, target_.h);
    ASSERT_TRUE(flat.any() && turned.any());
    // The same run of text: as wide as 2 x its 10-pixel width less the side
    // bearings of the first and last H (about 2 px each at 20 px), and as
    // tall once turned.
    EXPECT_NEAR(flat.right - flat.left + 1, run - 4, 2);
    EXPECT_NEAR(turned.bottom - turned.top, flat.right - flat.left, 1);
    EXPECT_NEAR(turned.right - turned.left, flat.bottom - flat.top, 1);
    // Rasterised at 20 px, not magnified from 10: the strokes of the turned
    // text have solid cores.
    int solid = 0;
    for (std::size_t i = 0; i < px.size() / 4; ++i)
        if (static_cast<int>(i % static_cast<std::size_t>(target_.w)) >= 80 && px[i * 4 + 3] == 255)
            ++solid;
    EXPECT_GT(solid, 60);
}

// Many text calls go out as one texture and one draw: a later text still
// covers an earlier one, and a frame of more text than one texture holds
// still draws its last text.
TEST_F(TextPixelTest, ManyTextsDrawInOrderAndBeyondOneTexture) {
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    begin();
    vg.setFillColor({1, 1, 1, 1});
    // Wide texts far outside the target, each its own picture, fill more
    // than one texture.
    for (int i = 0; i < 120; i++)
        vg.drawText(r.makeFillTextCommand(std::string(24, 'W') + std::to_string(i), 0x00FF00FFu, false, false,
                                          0, 0, kIdentity, 2000, 40, 40, 1));
    vg.drawText(r.makeFillTextCommand("MMM", 0xFF0000FFu, false, false, 0, 0, kIdentity, 8, 40, 30, 1));
    vg.drawText(r.makeFillTextCommand("MMM", 0x0000FFFFu, false, false, 0, 0, kIdentity, 8, 40, 30, 1));
    end();
    const auto px = target_.read();
    rastertest::writePng(picture("order"), px, target_.w, target_.h, 4);
    int solid = 0;
    for (std::size_t i = 0; i < px.size(); i += 4)
        if (px[i + 3] == 255) {
            ++solid;
            // Blue over red at the same coverage c leaves red c (1 - c).
            EXPECT_LT(px[i], px[i + 2]) << "red on top at pixel " << i / 4;
        }
    EXPECT_GT(solid, 40);
}

// A text drawn again in a later frame comes from the kept picture: the
// same pixels wherever it goes, and a new colour is a new picture.
TEST_F(TextPixelTest, TextDrawnAgainInALaterFrameLooksTheSame) {
    resizeTarget(200, 60);
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    const auto frame = [&](float x, std::uint32_t rgba) {
        target_.clear();
        begin();
        vg.setFillColor({1, 1, 1, 1});
        vg.drawText(r.makeFillTextCommand("Score 42", rgba, false, false, 0, 0, kIdentity, x, 30, 20, 1));
        end();
        return target_.read();
    };
    const auto once = frame(10, 0x204080FFu);
    const auto twice = frame(30, 0x204080FFu);
    const Ink a = inkIn(once, target_.w, 0, 0, target_.w, target_.h, 0);
    const Ink b = inkIn(twice, target_.w, 0, 0, target_.w, target_.h, 0);
    ASSERT_TRUE(a.any());
    ASSERT_EQ(b.left - a.left, 20);
    ASSERT_EQ(b.top, a.top);
    ASSERT_EQ(b.right - a.right, 20);
    // Filtering at another place may round a level apart.
    for (int y = a.top; y <= a.bottom; ++y)
        for (int x = a.left; x <= a.right; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_NEAR(once[(static_cast<std::size_t>(y) * target_.w + x) * 4 + k],
                            twice[(static_cast<std::size_t>(y) * target_.w + x + 20) * 4 + k], 2)
                    << x << ", " << y;
    const auto red = frame(10, 0xFF0000FFu);
    bool redInk = false;
    for (std::size_t i = 0; i < red.size(); i += 4)
        redInk = redInk || (red[i + 3] > 200 && red[i] > 200 && red[i + 2] < 50);
    EXPECT_TRUE(redInk);
}

// Labels placed after the atlas filled up and started over, where other
// pictures' texels still lie, and one text at two sizes and in two colours
// in one frame: each looks exactly as when drawn alone in a fresh atlas,
// smoothed at a fraction of a pixel, by GL and in frames drawn on the CPU
// (tolerance 0: the same texels at the same places).
TEST_F(TextPixelTest, TextAfterTheAtlasStartedOverLooksAsDrawnAlone) {
    resizeTarget(200, 150);
    TextRenderer r;
    r.setFontPath(kSans);
    struct Label {
        const char* text;
        std::uint32_t rgba;
        float size, y;
    };
    const Label labels[] = {{"Score 42", 0xE02040FFu, 16, 24},
                            {"Score 42", 0x2040E0FFu, 16, 52},
                            {"Score 42", 0xE02040FFu, 24, 88},
                            {"Score 4217", 0x20A040FFu, 16, 124}};
    // Off the pixel grid, each side of a picture is sampled with the
    // transparent texels around it in the atlas.
    const float offsets[4][2] = {{0.375f, 0.25f}, {0.625f, 0.75f}, {0.25f, 0.625f}, {0.75f, 0.375f}};
    for (const bool cpu : {false, true}) {
        const int flags = cpu ? GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_CPU_FRAMES
                              : GLVectorBackend::FLAG_ANTIALIAS;
        // `fillers` wide pictures first, drawn off the target, then the
        // labels `only` names (-1: all).
        const auto frame = [&](VectorContext& vg, int fillers, int only, int round) {
            begin();
            vg.clearRect(0, 0, static_cast<float>(target_.w), static_cast<float>(target_.h));
            vg.setFillColor({0.95f, 0.9f, 0.8f, 1});
            // Short of the whole target, so that it is drawn, not taken as
            // a clear.
            vg.fillRect(0, 0, static_cast<float>(target_.w), static_cast<float>(target_.h - 6));
            vg.setFillColor({1, 1, 1, 1});
            for (int i = 0; i < fillers; i++)
                vg.drawText(r.makeFillTextCommand("WMWMWMWMWM" + std::to_string(round * 100 + i), 0x000000FFu,
                                                  false, false, 0, 0, kIdentity, -2000, 60, 60, 1));
            for (int k = 0; k < 4; k++)
                if (only < 0 || only == k)
                    vg.drawText(r.makeFillTextCommand(labels[k].text, labels[k].rgba, false, false, 0, 0,
                                                      kIdentity, 12 + offsets[k][0],
                                                      labels[k].y + offsets[k][1], labels[k].size, 1));
            end();
            return target_.read();
        };
        // Each label alone, in an atlas of its own: what the frame must show.
        std::vector<std::uint8_t> want;
        std::vector<std::uint8_t> ground;
        for (int k = 0; k < 4; k++) {
            VectorContext& vg = makeContext(flags);
            const auto alone = frame(vg, 0, k, 0);
            EXPECT_EQ(backend().cpuFlushes(), cpu ? 1 : 0);
            if (k == 0) {
                VectorContext& bare = makeContext(flags);
                ground = frame(bare, 0, 4, 0);
                want = ground;
            }
            for (std::size_t i = 0; i < alone.size(); i++)
                if (alone[i] != ground[i])
                    want[i] = alone[i];
        }
        rastertest::writePng(picture(cpu ? "restart-cpu" : "restart-gl"), want, target_.w, target_.h, 4);
        // After more and more wide pictures: at some count the atlas is
        // full before the labels, at others while they are placed.
        VectorContext& vg = makeContext(flags);
        int round = 1;
        for (int fillers : {8, 13, 14, 15, 16, 20, 29}) {
            const auto px = frame(vg, fillers, -1, round++);
            std::size_t wrong = 0;
            for (std::size_t i = 0; i < px.size(); i++)
                wrong += px[i] != want[i];
            EXPECT_EQ(wrong, 0u) << (cpu ? "CPU" : "GL") << " frame after " << fillers << " wide pictures";
        }
        EXPECT_EQ(backend().cpuFlushes(), cpu ? 7 : 0);
    }
}

TEST_F(TextPixelTest, EmptyTextDrawsNothingAndNoTextureIsMadePerCommand) {
    VectorContext& vg = makeContext();
    TextRenderer r;
    r.setFontPath(kSans);
    begin();
    vg.setFillColor({0.1f, 0.1f, 0.5f, 1});
    vg.drawText(r.makeFillTextCommand("", 0x1A1A80FFu, false, false, 0, 0, kIdentity, 10, 40, 20, 1));
    vg.drawText(r.makeFillTextCommand(std::string(1 << 20, 'x'), 0x1A1A80FFu, false, false, 0, 0, kIdentity,
                                      10, 40, 20, 1));
    end();
    const auto blank = target_.read();
    EXPECT_TRUE(std::all_of(blank.begin(), blank.end(), [](std::uint8_t v) { return v == 0; }));
    const GLuint texture = TextBlockCommand::textTexture();
    begin();
    vg.drawText(r.makeFillTextCommand("a", 0x1A1A80FFu, false, false, 0, 0, kIdentity, 10, 40, 20, 1));
    vg.drawText(r.makeFillTextCommand("b", 0x1A1A80FFu, false, false, 0, 0, kIdentity, 40, 40, 20, 1));
    end();
    EXPECT_EQ(TextBlockCommand::textTexture(), texture);
    EXPECT_TRUE(inkIn(target_.read(), target_.w, 0, 0, target_.w, target_.h).any());
    // Runtime stop deletes the texture and frees the bitmap.
    FontCache::clear();
    EXPECT_EQ(TextBlockCommand::textTexture(), 0u);
    EXPECT_EQ(glIsTexture(texture), GL_FALSE);
    EXPECT_EQ(TextBlockCommand::bitmap().capacity, 0u);
}

} // namespace
