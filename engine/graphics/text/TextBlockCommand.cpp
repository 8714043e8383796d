#include "engine/graphics/text/TextBlockCommand.h"

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextLayout.h"
#include "engine/runtime/base/Logger.h"
#include "platform/gl/EAGL.h"
#include "platform/gl/TextureSampling.h"

#include <cmath>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_OUTLINE_H
#include FT_STROKER_H

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

namespace nimbo {

namespace {

// The one bitmap every text draw rasterises into, and the one texture it is
// uploaded to; the store grows to the largest text drawn and never shrinks.
struct SharedText {
    std::uint8_t* pixels = nullptr;
    std::size_t capacity = 0;
    int width = 0;
    int height = 0;
    float baseline = 0;
    float advance = 0;
    float origin = 0;
    // The box of the texels that are not 0, when the last rasterise knew
    // it (left, top, right, bottom; right and bottom exclusive).
    bool inkKnown = false;
    int ink[4] = {0, 0, 0, 0};
    GLuint texture = 0;
    std::weak_ptr<platform::EAGLContext> textureContext;
};

SharedText& shared() {
    static SharedText s;
    return s;
}

// What a picture's placement needs of its bitmap, with the id naming its
// pixels.
struct PictureMetrics {
    int width = 0, height = 0;
    float baseline = 0, advance = 0, origin = 0;
    std::uint64_t id = 0;
};

// Pictures made so far, by font entry, colour, stroke and text: games draw
// the same labels frame after frame, and a picture the back-end still holds
// needs no new rasterising. Bounded; full, it starts over.
constexpr std::size_t kPictureMemory = 8192;

struct PictureMemory {
    std::unordered_map<std::string, PictureMetrics> byKey;
    std::uint64_t nextId = 1;
};

PictureMemory& pictures() {
    static PictureMemory m;
    return m;
}

// tan(10 degrees) in 16.16: the slant of synthetic italics.
constexpr FT_Fixed kItalicShear = 11556;

// An italic entry slants faces without an italic design of their own.
bool slanted(const FontEntry& font, FT_Face face) {
    return font.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
}

const GLushort kTextQuadIndices[6] = {2, 1, 0, 1, 2, 3};

// Glyph images one font entry keeps before it starts over.
constexpr std::size_t kGlyphImageBudget = 1u << 20;

// The texel that source-over of one colour at each coverage leaves on a
// transparent texel: most texels of a line are covered by one glyph only.
struct CoverageTexels {
    std::uint32_t rgb = 0xFFFFFFFFu; // no colour yet
    std::uint8_t texel[256][4] = {};
};

const CoverageTexels& coverageTexels(std::uint32_t rgb) {
    static CoverageTexels t;
    if (t.rgb != rgb) {
        t.rgb = rgb;
        const std::uint32_t c[3] = {(rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF};
        for (std::uint32_t a = 0; a < 256; ++a) {
            for (int k = 0; k < 3; ++k)
                t.texel[a][k] = static_cast<std::uint8_t>((c[k] * a + 127) / 255);
            t.texel[a][3] = static_cast<std::uint8_t>(a);
        }
    }
    return t;
}

// Draws one glyph's coverage over the bitmap in a solid colour (source
// over, premultiplied). `alone`: no glyph was drawn into its box before,
// so that every texel there is transparent.
void composite(SharedText& s, const GlyphImage& glyph, int left, int top, const std::uint32_t rgb[3],
               const CoverageTexels& bare, bool alone) {
    const int x0 = std::max(left, 0), x1 = std::min(left + glyph.width, s.width);
    const int y0 = std::max(top, 0), y1 = std::min(top + glyph.rows, s.height);
    if (!glyph.colour.empty()) {
        for (int y = y0; y < y1; ++y) {
            const std::uint8_t* src =
                glyph.colour.data() + (static_cast<std::size_t>(y - top) * glyph.width + (x0 - left)) * 4;
            std::uint8_t* d =
                s.pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + x0) * 4;
            for (int x = x0; x < x1; ++x, d += 4, src += 4) {
                const std::uint32_t keep = 255 - src[3];
                for (int k = 0; k < 4; ++k)
                    d[k] = static_cast<std::uint8_t>(
                        std::min<std::uint32_t>(255, src[k] + (d[k] * keep + 127) / 255));
            }
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const std::uint8_t* src = glyph.coverage.data() + static_cast<std::size_t>(y - top) * glyph.width;
        std::uint8_t* d =
            s.pixels + (static_cast<std::size_t>(y) * static_cast<std::size_t>(s.width) + x0) * 4;
        if (alone) {
            // No coverage leaves the transparent texel as it is.
            for (int x = x0; x < x1; ++x, d += 4)
                std::memcpy(d, bare.texel[src[x - left]], 4);
            continue;
        }
        for (int x = x0; x < x1; ++x, d += 4) {
            const std::uint32_t a = src[x - left];
            if (!a)
                continue;
            std::uint32_t under;
            std::memcpy(&under, d, 4);
            if (!under) {
                std::memcpy(d, bare.texel[a], 4);
                continue;
            }
            const std::uint32_t keep = 255 - a;
            for (int k = 0; k < 3; ++k)
                d[k] = static_cast<std::uint8_t>((rgb[k] * a + d[k] * keep + 127) / 255);
            d[3] = static_cast<std::uint8_t>((255 * a + d[3] * keep + 127) / 255);
        }
    }
}

// Drops the rows and columns without coverage around a glyph's image, so
// that drawing it touches only its ink and its box is the ink's box.
void trimToInk(GlyphImage& image) {
    int x0 = image.width, x1 = -1, y0 = image.rows, y1 = -1;
    for (int y = 0; y < image.rows; ++y) {
        const std::uint8_t* row = image.coverage.data() + static_cast<std::size_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x)
            if (row[x]) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = y;
            }
    }
    if (x1 < 0) {
        image.width = image.rows = 0;
        image.coverage.clear();
        return;
    }
    if (x0 == 0 && y0 == 0 && x1 == image.width - 1 && y1 == image.rows - 1)
        return;
    const int w = x1 + 1 - x0, h = y1 + 1 - y0;
    std::vector<std::uint8_t> ink(static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        std::memcpy(ink.data() + static_cast<std::size_t>(y) * w,
                    image.coverage.data() + static_cast<std::size_t>(y + y0) * image.width + x0,
                    static_cast<std::size_t>(w));
    image.coverage = std::move(ink);
    image.left += x0;
    image.top -= y0;
    image.width = w;
    image.rows = h;
}

void copyBitmap(const FT_Bitmap& bitmap, int left, int top, GlyphImage& out) {
    out.left = left;
    out.top = top;
    out.width = static_cast<int>(bitmap.width);
    out.rows = static_cast<int>(bitmap.rows);
    out.coverage.assign(static_cast<std::size_t>(out.width) * out.rows, 0);
    for (int row = 0; row < out.rows; ++row) {
        const unsigned char* src = bitmap.buffer + static_cast<std::ptrdiff_t>(row) * bitmap.pitch;
        std::uint8_t* dst = out.coverage.data() + static_cast<std::size_t>(row) * out.width;
        for (int col = 0; col < out.width; ++col) {
            if (bitmap.pixel_mode == FT_PIXEL_MODE_GRAY)
                dst[col] = src[col];
            else if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO)
                dst[col] = (src[col >> 3] & (0x80 >> (col & 7))) ? 255 : 0;
        }
    }
    trimToInk(out);
}

// The colour bitmap of a glyph of a colour font (emoji), loaded at the
// face's nearest strike and scaled to the entry's size, as browsers scale
// it; its placement scaled with it. False when the face has none for it.
bool loadColourGlyph(const FontEntry& font, FT_Face face, FT_UInt glyph, float& scale) {
    if (!FT_HAS_COLOR(face))
        return false;
    if (!FT_IS_SCALABLE(face)) {
        if (face->num_fixed_sizes <= 0)
            return false;
        // The smallest strike at least as large as the size, else the
        // largest: a picture is shrunk rather than enlarged where it can be.
        const FT_Pos want = static_cast<FT_Pos>(std::lround(static_cast<double>(font.size) * 64.0));
        int best = 0;
        for (int i = 1; i < face->num_fixed_sizes; ++i) {
            const FT_Pos have = face->available_sizes[best].y_ppem, next = face->available_sizes[i].y_ppem;
            const bool better = next >= want ? (have < want || next < have) : (have < want && next > have);
            if (better)
                best = i;
        }
        if (FT_Select_Size(face, best) != 0)
            return false;
    } else if (FT_Set_Char_Size(face, 0,
                                static_cast<FT_F26Dot6>(std::lround(static_cast<double>(font.size) * 64.0)),
                                72, 72) != 0) {
        return false;
    }
    if (FT_Load_Glyph(face, glyph, FT_LOAD_COLOR) != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || slot->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA)
        return false;
    const double ppem = static_cast<double>(face->size->metrics.y_ppem);
    scale = ppem > 0 ? static_cast<float>(static_cast<double>(font.size) / ppem) : 1.0f;
    return true;
}

// The loaded colour bitmap in `face`'s slot, scaled by `scale` into `out`
// (box filtered: each output pixel averages the strike pixels it covers).
void scaleColourGlyph(FT_Face face, float scale, GlyphImage& out) {
    const FT_Bitmap& b = face->glyph->bitmap;
    const int sw = static_cast<int>(b.width), sh = static_cast<int>(b.rows);
    const double left = face->glyph->bitmap_left * static_cast<double>(scale);
    const double top = face->glyph->bitmap_top * static_cast<double>(scale);
    out.left = static_cast<int>(std::lround(left));
    out.top = static_cast<int>(std::lround(top));
    out.width = std::max(1, static_cast<int>(std::lround(sw * static_cast<double>(scale))));
    out.rows = std::max(1, static_cast<int>(std::lround(sh * static_cast<double>(scale))));
    out.coverage.clear();
    out.colour.assign(static_cast<std::size_t>(out.width) * out.rows * 4, 0);
    const double fx = static_cast<double>(sw) / out.width, fy = static_cast<double>(sh) / out.rows;
    for (int y = 0; y < out.rows; ++y) {
        const double sy0 = y * fy, sy1 = (y + 1) * fy;
        for (int x = 0; x < out.width; ++x) {
            const double sx0 = x * fx, sx1 = (x + 1) * fx;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            for (int j = static_cast<int>(sy0); j < sh && j < sy1; ++j) {
                const double wy = std::min<double>(j + 1, sy1) - std::max<double>(j, sy0);
                const unsigned char* row = b.buffer + static_cast<std::ptrdiff_t>(j) * b.pitch;
                for (int i = static_cast<int>(sx0); i < sw && i < sx1; ++i) {
                    const double wgt = wy * (std::min<double>(i + 1, sx1) - std::max<double>(i, sx0));
                    const unsigned char* p = row + i * 4; // B, G, R, A premultiplied
                    sum[0] += wgt * p[2];
                    sum[1] += wgt * p[1];
                    sum[2] += wgt * p[0];
                    sum[3] += wgt * p[3];
                    area += wgt;
                }
            }
            std::uint8_t* d = &out.colour[(static_cast<std::size_t>(y) * out.width + x) * 4];
            for (int k = 0; k < 4 && area > 0; ++k)
                d[k] = static_cast<std::uint8_t>(std::clamp(std::lround(sum[k] / area), 0L, 255L));
        }
    }
}

// Renders one glyph of the entry with the pen at phase (px, py) quarter
// pixels; false when the face cannot give it.
bool renderGlyph(const FontEntry& font, const PlacedGlyph& g, int px, int py, bool stroke, GlyphImage& out) {
    const SizedFace& sized = font.sizedFace(g.face);
    auto face = static_cast<FT_Face>(sized.font->face());
    const float share = g.small ? kSmallCapsScale : 1.0f;
    // A colour glyph is a picture: filled or stroked, it shows as it is.
    float scale = 1.0f;
    if (loadColourGlyph(font, face, g.glyph, scale)) {
        scaleColourGlyph(face, scale * share, out);
        return true;
    }
    const FT_F26Dot6 charSize = static_cast<FT_F26Dot6>(
        std::lround(static_cast<double>(font.size) * static_cast<double>(share) * 64.0));
    if (FT_IS_SCALABLE(face) && FT_Set_Char_Size(face, 0, charSize, 72, 72) != 0)
        return false;
    if (!FT_IS_SCALABLE(face) && face->num_fixed_sizes > 0)
        FT_Select_Size(face, 0);
    // A face of an italic design (a web font's italic face) is not slanted again.
    FT_Matrix matrix = {0x10000, slanted(font, face) ? kItalicShear : 0, 0, 0x10000};
    // The phase moves the outline within its first pixel, so that glyphs
    // keep their shaped spacing.
    FT_Vector delta = {static_cast<FT_Pos>(px * 16), -static_cast<FT_Pos>(py * 16)};
    FT_Set_Transform(face, &matrix, &delta);
    const FT_Error loaded = FT_Load_Glyph(face, g.glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP);
    FT_Set_Transform(face, nullptr, nullptr);
    if (loaded != 0)
        return false;
    FT_GlyphSlot slot = face->glyph;
    // A bold entry draws a face without a bold design (the fallback for the
    // characters its own face lacks, CJK most often) emboldened, as browsers
    // do.
    const bool embolden = sized.font->embolden() || (font.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD));
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE && embolden) {
        // Widened by a share of the size as browsers embolden: a 24th up to
        // 9 px, a 32nd from 36 px, in between by the size.
        const float size = font.size;
        const float share =
            size <= 9.0f
                ? 1.0f / 24.0f
                : (size >= 36.0f ? 1.0f / 32.0f
                                 : 1.0f / 24.0f + (size - 9.0f) / 27.0f * (1.0f / 32.0f - 1.0f / 24.0f));
        const auto strength = static_cast<FT_Pos>(std::lround(static_cast<double>(size * share) * 64.0));
        FT_Outline_EmboldenXY(&slot->outline, strength, strength);
    }
    if (!stroke || slot->format != FT_GLYPH_FORMAT_OUTLINE) {
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
            return false;
        copyBitmap(slot->bitmap, slot->bitmap_left, slot->bitmap_top, out);
        return true;
    }
    FT_Stroker stroker = nullptr;
    if (FT_Stroker_New(slot->library, &stroker) != 0)
        return false;
    FT_Stroker_Set(stroker, static_cast<FT_Fixed>(std::lround(static_cast<double>(font.strokeSize) * 32.0)),
                   FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND, 0);
    FT_Glyph glyph = nullptr;
    bool done = false;
    if (FT_Get_Glyph(slot, &glyph) == 0) {
        if (FT_Glyph_Stroke(&glyph, stroker, 1) == 0 &&
            FT_Glyph_To_Bitmap(&glyph, FT_RENDER_MODE_NORMAL, nullptr, 1) == 0) {
            auto* bitmapGlyph = reinterpret_cast<FT_BitmapGlyph>(glyph);
            copyBitmap(bitmapGlyph->bitmap, bitmapGlyph->left, bitmapGlyph->top, out);
            done = true;
        }
        FT_Done_Glyph(glyph);
    }
    FT_Stroker_Done(stroker);
    return done;
}

// The entry's image of a glyph at a pen phase, rendered on first use; null
// when the face cannot give it.
const GlyphImage* glyphImage(const FontEntry& font, const PlacedGlyph& g, int px, int py, bool stroke) {
    const std::uint64_t key = static_cast<std::uint64_t>(g.glyph) | static_cast<std::uint64_t>(px) << 32 |
                              static_cast<std::uint64_t>(py) << 34 |
                              static_cast<std::uint64_t>(stroke) << 36 |
                              static_cast<std::uint64_t>(g.small) << 37 |
                              static_cast<std::uint64_t>(static_cast<std::uint32_t>(g.face)) << 38;
    auto hit = font.glyphImages.find(key);
    if (hit != font.glyphImages.end())
        return &hit->second;
    GlyphImage image;
    if (!renderGlyph(font, g, px, py, stroke, image))
        return nullptr;
    if (font.glyphImageBytes + image.coverage.size() + image.colour.size() > kGlyphImageBudget) {
        font.glyphImages.clear();
        font.glyphImageBytes = 0;
    }
    font.glyphImageBytes += image.coverage.size() + image.colour.size();
    return &font.glyphImages.emplace(key, std::move(image)).first->second;
}

} // namespace

TextBlockCommand::TextBlockCommand(const FontEntry* font, std::uint32_t rgb, float x, float y,
                                   std::string text, bool stroke, const float transform[6], int align,
                                   int baseline, float scale, const TextShaping& shaping)
    : font_(font), fontGeneration_(FontCache::generation()), color_(rgb & 0xFFFFFFu), x_(x), y_(y),
      text_(std::move(text)), stroke_(stroke ? 1 : 0), align_(align), baseline_(baseline), scale_(scale),
      shaping_(shaping) {
    std::copy(transform, transform + 6, transform_);
}

TextBitmap TextBlockCommand::bitmap() {
    const SharedText& s = shared();
    TextBitmap b;
    b.pixels = s.pixels;
    b.capacity = s.capacity;
    b.width = s.width;
    b.height = s.height;
    b.baseline = s.baseline;
    b.advance = s.advance;
    b.origin = s.origin;
    return b;
}

TextMeasure TextBlockCommand::measure(const FontEntry& font, const std::string& text,
                                      const TextShaping& shaping) {
    TextMeasure m;
    m.fontAscent = font.ascent;
    m.fontDescent = font.descent;
    m.emAscent = font.emAscent;
    m.emDescent = font.emDescent;
    const Utf16Text u = decodeUtf8(text);
    std::vector<PlacedGlyph> glyphs;
    m.width = layoutLine(font, u.units, 0, u.units.size(), &glyphs, shaping);
    bool any = false;
    float x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (const PlacedGlyph& g : glyphs) {
        const SizedFace& sized = font.sizedFace(g.face);
        auto face = static_cast<FT_Face>(sized.font->face());
        float l, r, b, t;
        float colourScale = 1.0f;
        const float share = g.small ? kSmallCapsScale : 1.0f;
        if (loadColourGlyph(font, face, g.glyph, colourScale)) {
            colourScale *= share;
            // The picture's box as drawn: scaled to the size.
            const FT_GlyphSlot slot = face->glyph;
            l = g.x + static_cast<float>(slot->bitmap_left) * colourScale;
            r = l + static_cast<float>(slot->bitmap.width) * colourScale;
            t = g.y + static_cast<float>(slot->bitmap_top) * colourScale;
            b = t - static_cast<float>(slot->bitmap.rows) * colourScale;
        } else {
            if (FT_IS_SCALABLE(face) &&
                FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(font.size * share * 64.0)), 72,
                                 72) != 0)
                continue;
            FT_Matrix matrix = {0x10000, slanted(font, face) ? kItalicShear : 0, 0, 0x10000};
            FT_Set_Transform(face, &matrix, nullptr);
            const FT_Error loaded = FT_Load_Glyph(face, g.glyph, FT_LOAD_TARGET_LIGHT | FT_LOAD_NO_BITMAP);
            FT_Set_Transform(face, nullptr, nullptr);
            if (loaded != 0 || face->glyph->format != FT_GLYPH_FORMAT_OUTLINE ||
                face->glyph->outline.n_points == 0)
                continue;
            // A glyph's ink is the box of whole pixels its picture takes,
            // placed at its pen position, as browsers measure it: Phaser
            // and others size and place their text canvases by it.
            FT_BBox box;
            FT_Outline_Get_CBox(&face->glyph->outline, &box);
            l = g.x + std::floor(static_cast<float>(box.xMin) / 64.0f);
            r = g.x + std::ceil(static_cast<float>(box.xMax) / 64.0f);
            b = g.y + std::floor(static_cast<float>(box.yMin) / 64.0f);
            t = g.y + std::ceil(static_cast<float>(box.yMax) / 64.0f);
        }
        x0 = any ? std::min(x0, l) : l;
        x1 = any ? std::max(x1, r) : r;
        y0 = any ? std::min(y0, b) : b;
        y1 = any ? std::max(y1, t) : t;
        any = true;
    }
    if (any) {
        m.inkLeft = -x0;
        m.inkRight = x1;
        m.inkAscent = y1;
        m.inkDescent = -y0;
    }
    return m;
}

unsigned TextBlockCommand::textTexture() {
    return shared().texture;
}

void TextBlockCommand::releaseShared() {
    SharedText& s = shared();
    if (s.texture) {
        // The name is only deleted where it is valid: in the group of the
        // context that made it, when that context is still alive.
        std::shared_ptr<platform::EAGLContext> maker = s.textureContext.lock();
        std::shared_ptr<platform::EAGLContext> current = platform::EAGLContext::currentContext();
        if (maker && current && (maker == current || maker->sharegroup() == current->sharegroup()))
            GLStateCache::deleteTexture(s.texture);
        s.texture = 0;
        s.textureContext.reset();
    }
    std::free(s.pixels);
    s.pixels = nullptr;
    s.capacity = 0;
    pictures().byKey.clear();
    s.width = s.height = 0;
    s.baseline = 0;
}

bool TextBlockCommand::rasterise() {
    SharedText& s = shared();
    s.width = s.height = 0;
    s.baseline = 0;
    s.advance = s.origin = 0;
    s.inkKnown = false;
    if (text_.empty() || !font_)
        return false;
    if (fontGeneration_ != FontCache::generation()) {
        // The runtime stopped under a queued command: its entry is gone.
        font_ = nullptr;
        return false;
    }
    const Utf16Text u = decodeUtf8(text_);
    std::vector<PlacedGlyph> glyphs;
    const float advance = layoutLine(*font_, u.units, 0, u.units.size(), &glyphs, shaping_);
    if (glyphs.empty() || !(font_->size > 0.0f))
        return false;

    const float k = font_->strokeSize;
    const float top = std::max(font_->ascent, 0.0f);
    // The pen starts a whole number of pixels in, room for half a stroke,
    // and the baseline lies on a whole row, so that text drawn at a whole
    // pixel stays on the pixel grid: its picture then goes to the target
    // texel for pixel.
    const float origin = std::ceil(k / 2.0f);
    const float baseline = std::ceil(top + k / 2.0f);
    const double w = std::ceil(static_cast<double>(origin) + advance + k / 2.0);
    const double h = std::ceil(static_cast<double>(baseline) + font_->descent + k / 2.0);
    if (!(w > 0 && h > 0))
        return false;
    if (w > kMaxBitmapSide || h > kMaxBitmapSide) {
        Logger::log(LOG_WARNING,
                    "Text of %zu bytes at %.1f px needs a %.0f x %.0f bitmap, more than %d: not drawn",
                    text_.size(), static_cast<double>(font_->size), w, h, kMaxBitmapSide);
        return false;
    }
    const int width = static_cast<int>(w);
    const int height = static_cast<int>(h);
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (bytes > s.capacity) {
        auto* grown = static_cast<std::uint8_t*>(std::malloc(bytes));
        if (!grown) {
            Logger::log(LOG_ERROR, "No memory for a %d x %d text bitmap", width, height);
            return false;
        }
        std::free(s.pixels);
        s.pixels = grown;
        s.capacity = bytes;
    }
    s.width = width;
    s.height = height;
    s.baseline = baseline;
    s.advance = advance;
    s.origin = origin;
    std::memset(s.pixels, 0, bytes);

    const std::uint32_t rgb[3] = {(color_ >> 16) & 0xFF, (color_ >> 8) & 0xFF, color_ & 0xFF};
    const CoverageTexels& bare = coverageTexels(color_);
    // Every glyph image ends in ink on each side: the union of their boxes
    // is the picture's ink, unless one was cut off at the bitmap's edge.
    int ink[4] = {width, height, 0, 0};
    bool inkKnown = true;
    // The boxes drawn so far: a glyph clear of all of them (most, in most
    // scripts) is copied from the table without looking at the texels
    // under it.
    constexpr std::size_t kBoxesKept = 32;
    int boxes[kBoxesKept][4];
    std::size_t drawn = 0;
    for (const PlacedGlyph& g : glyphs) {
        // The pen in quarter pixels: the whole pixel places the glyph image,
        // the rest picks its phase.
        const long qx = std::lround((static_cast<double>(origin) + g.x) * 4.0);
        const long qy = std::lround((static_cast<double>(s.baseline) - g.y) * 4.0);
        const long ix = qx >> 2, iy = qy >> 2;
        const GlyphImage* image =
            glyphImage(*font_, g, static_cast<int>(qx & 3), static_cast<int>(qy & 3), stroke_);
        if (!image || image->width == 0)
            continue;
        const int left = static_cast<int>(ix) + image->left, top = static_cast<int>(iy) - image->top;
        const int right = left + image->width, bottom = top + image->rows;
        bool alone = drawn < kBoxesKept;
        for (std::size_t k = 0; k < drawn && k < kBoxesKept && alone; ++k)
            alone =
                left >= boxes[k][2] || right <= boxes[k][0] || top >= boxes[k][3] || bottom <= boxes[k][1];
        composite(s, *image, left, top, rgb, bare, alone);
        if (drawn < kBoxesKept) {
            const int box[4] = {left, top, right, bottom};
            std::copy_n(box, 4, boxes[drawn]);
        }
        ++drawn;
        if (left < 0 || top < 0 || right > width || bottom > height) {
            inkKnown = false;
            continue;
        }
        ink[0] = std::min(ink[0], left);
        ink[1] = std::min(ink[1], top);
        ink[2] = std::max(ink[2], right);
        ink[3] = std::max(ink[3], bottom);
    }
    if (inkKnown) {
        if (ink[2] <= ink[0])
            std::fill_n(ink, 4, 0);
        std::copy_n(ink, 4, s.ink);
        s.inkKnown = true;
    }
    return true;
}

void TextBlockCommand::placeQuad(float out[8]) const {
    const SharedText& s = shared();
    placeQuad(s.width, s.height, s.baseline, s.advance, s.origin, out);
}

void TextBlockCommand::placeQuad(int width, int height, float baseline, float advance, float origin,
                                 float out[8]) const {
    const float W = static_cast<float>(width) / scale_;
    const float H = static_cast<float>(height) / scale_;
    // The pen's start goes to x, or its end (or middle) for right (center)
    // alignment: the advance places text, not the ink or a stroke's width.
    float x0 = x_ - origin / scale_;
    if (align_ == TEXT_ALIGN_RIGHT)
        x0 -= advance / scale_;
    else if (align_ == TEXT_ALIGN_CENTER)
        x0 -= advance / scale_ / 2.0f;
    const float m = baseline / scale_;
    const FontEntry* font = fontGeneration_ == FontCache::generation() ? font_ : nullptr;
    // Where the alphabetic baseline lies below y: the em square's top and
    // bottom, its middle, 80 % of the ascent for the hanging baseline (the
    // fonts carry no baseline table we read) and the descent line for the
    // ideographic one; the ascent and descent are whole pixels of the
    // canvas (the font's size before scaling), as browsers round them.
    float shift = 0;
    if (font) {
        switch (baseline_) {
        case TEXT_BASELINE_TOP:
            shift = font->emAscent;
            break;
        case TEXT_BASELINE_HANGING:
            shift = std::round(font->ascent / scale_) * scale_ * 0.8f;
            break;
        case TEXT_BASELINE_MIDDLE:
            shift = (font->emAscent - font->emDescent) / 2.0f;
            break;
        case TEXT_BASELINE_IDEOGRAPHIC:
            shift = -std::round(font->descent / scale_) * scale_;
            break;
        case TEXT_BASELINE_BOTTOM:
            shift = -font->emDescent;
            break;
        case TEXT_BASELINE_LINE_MIDDLE:
            shift = (font->ascent - font->descent) / 2.0f;
            break;
        default:
            break;
        }
    }
    const float top = y_ + shift / scale_ - m;
    const float corners[8] = {x0, top + H, x0, top, x0 + W, top + H, x0 + W, top};
    for (int i = 0; i < 4; ++i) {
        const double px = corners[i * 2], py = corners[i * 2 + 1];
        out[i * 2] = static_cast<float>(transform_[0] * px + transform_[2] * py + transform_[4]);
        out[i * 2 + 1] = static_cast<float>(transform_[1] * px + transform_[3] * py + transform_[5]);
    }
}

std::string TextBlockCommand::pictureKey() const {
    std::string key;
    key.reserve(sizeof(font_) + 3 * sizeof(std::uint32_t) + 3 * sizeof(float) + text_.size());
    const std::uint32_t words[3] = {fontGeneration_, color_, stroke_};
    key.append(reinterpret_cast<const char*>(&font_), sizeof(font_));
    key.append(reinterpret_cast<const char*>(words), sizeof(words));
    const float shaping[3] = {shaping_.letterSpacing, shaping_.wordSpacing,
                              static_cast<float>((shaping_.kerning ? 1 : 0) | shaping_.caps << 2)};
    key.append(reinterpret_cast<const char*>(shaping), sizeof(shaping));
    key.append(text_);
    return key;
}

TextDrawCommand::Picture TextBlockCommand::picture(PictureData& out) {
    if (!font_ || fontGeneration_ != FontCache::generation())
        return PICTURE_EMPTY;
    PictureMemory& memory = pictures();
    std::string key = pictureKey();
    auto known = memory.byKey.find(key);
    if (known != memory.byKey.end() && (!out.wantPixels || known->second.id == 0)) {
        const PictureMetrics& m = known->second;
        if (m.id == 0)
            return PICTURE_EMPTY;
        out.pixels = nullptr;
        out.width = m.width;
        out.height = m.height;
        out.id = m.id;
        placeQuad(m.width, m.height, m.baseline, m.advance, m.origin, out.corners);
        return PICTURE_READY;
    }
    const SharedText& s = shared();
    const bool drawn = rasterise() && s.width > 0 && s.height > 0;
    if (known == memory.byKey.end()) {
        if (memory.byKey.size() >= kPictureMemory)
            memory.byKey.clear();
        PictureMetrics m;
        if (drawn)
            m = {s.width, s.height, s.baseline, s.advance, s.origin, memory.nextId++};
        known = memory.byKey.emplace(std::move(key), m).first;
    }
    if (!drawn)
        return PICTURE_EMPTY;
    out.pixels = s.pixels;
    out.width = s.width;
    out.height = s.height;
    out.id = known->second.id;
    out.inkKnown = s.inkKnown;
    std::copy_n(s.ink, 4, out.ink);
    placeQuad(out.corners);
    return PICTURE_READY;
}

void TextBlockCommand::draw() {
    SharedText& s = shared();
    if (!s.texture) {
        s.texture = GLStateCache::genTexture();
        s.textureContext = platform::EAGLContext::currentContext();
        GLStateCache::bindTexture(GL_TEXTURE_2D, s.texture);
        platform::setTextureSampling(GL_LINEAR);
    }
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLStateCache::bindTexture(GL_TEXTURE_2D, s.texture);
    if (!rasterise() || s.width == 0 || s.height == 0)
        return;
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, s.width, s.height, 0, GL_RGBA, GL_UNSIGNED_BYTE, s.pixels);

    float corners[8];
    placeQuad(corners);
    const float quad[16] = {corners[0], corners[1], 0, 1, corners[2], corners[3], 0, 0,
                            corners[4], corners[5], 1, 1, corners[6], corners[7], 1, 0};
    GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), quad);
    GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 4 * sizeof(float), quad + 2);
    // Mirroring transforms turn the quad around; it is drawn either way.
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kTextQuadIndices);
    GLStateCache::enable(GL_CULL_FACE);
}

} // namespace nimbo
