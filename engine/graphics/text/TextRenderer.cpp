/*
 * Measures, cuts and draws one line of text with the font and shaping set beforehand. The methods
 * share one path: a FontKey built from the size, font text and style flags picks an entry from
 * FontCache, and that entry goes to layoutLine or TextBlockCommand. Measuring uses the plain size
 * and a zero line width, while commands use both multiplied by the transform's scale.
 */
#include "engine/graphics/text/TextRenderer.h"

#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/TextLayout.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/network/Network.h"
#include "engine/services/network/ResourceCache.h"

#include <algorithm>
#include <cmath>

namespace nimbo {

void TextRenderer::setFontPath(const std::string& path) {
    // Compares the text as given, not the resolved font_, so the lookup and the file check run
    // again only after a different text was set.
    if (path == requestedPath_)
        return;
    requestedPath_ = path;
    // Without a running game there is no download cache: the text is then
    // tried as a file path directly.
    std::string local = path;
    if (Network* network = Network::current()) {
        ResolvedResource resolved;
        if (network->cache().resolveUrl(path, &resolved))
            local = resolved.path;
    }
    font_ = !local.empty() && FileSystem::exists(local) ? local : path;
}

float TextRenderer::measureWidth(const std::string& text, bool bold, bool italic, float size) const {
    if (text.empty())
        return 0.0f;
    const FontEntry* entry = FontCache::getFont(FontKey(size, 0.0f, font_, bold, italic));
    const Utf16Text u = decodeUtf8(text);
    return layoutLine(*entry, u.units, 0, u.units.size(), nullptr, shaping_);
}

TextMeasure TextRenderer::measure(const std::string& text, bool bold, bool italic, float size) const {
    return TextBlockCommand::measure(*FontCache::getFont(FontKey(size, 0.0f, font_, bold, italic)), text,
                                     shaping_);
}

float TextRenderer::getLineHeight(bool bold, bool italic, float size) const {
    return FontCache::getFont(FontKey(size, 0.0f, font_, bold, italic))->lineHeight;
}

// Guesses a cut from the average unit width, then bisects between character boundaries, measuring
// each prefix anew. It stops early once less than one pixel is left over.
int TextRenderer::cutTextWithWidth(const std::string& text, bool bold, bool italic, float width,
                                   float size) const {
    if (text.empty())
        return -1;
    const FontEntry* entry = FontCache::getFont(FontKey(size, 0.0f, font_, bold, italic));
    const Utf16Text u = decodeUtf8(text);
    const std::size_t n = u.units.size();
    const float total = layoutLine(*entry, u.units, 0, n, nullptr, shaping_);
    // A NaN width fits nothing; only a real comparison says "fits".
    if (width >= total)
        return -1;
    if (n == 1)
        return 0;
    auto prefixWidth = [&](std::size_t end) {
        return layoutLine(*entry, u.units, 0, end, nullptr, shaping_);
    };
    auto bytes = [&](std::size_t end) { return static_cast<int>(u.byteAt[std::min(end, n)]); };
    const CharacterBreaks breaks(u.units);

    // With width 50, total 200 and 40 units the guess is 10. A NaN or negative width gives 0,
    // which keeps the cast to size_t defined.
    double guess = total > 0.0f && width > 0.0f ? std::trunc(width / total * static_cast<double>(n)) : 0.0;
    const std::size_t i =
        std::max<std::size_t>(1, guess >= static_cast<double>(n) ? n : static_cast<std::size_t>(guess));
    const std::size_t d = breaks.startOf(std::min(i, n - 1));
    const float e = prefixWidth(d);
    if (width >= e && width - e < 1.0f)
        return bytes(d);
    // From here the prefix at hi is too wide and lo is the best cut so far. hi may start at n
    // because the whole text was already found too wide.
    std::size_t lo = 0, hi = d;
    if (width >= e) {
        lo = d;
        hi = n;
    }
    for (;;) {
        // Snapping the midpoint back can land on lo again, so the end of lo's character is tried
        // instead, or the loop would not advance. With lo 4, hi 8 and a character over units 4 to
        // 6, midpoint 6 snaps to 4 and 7 is tried.
        std::size_t h = breaks.startOf((lo + hi) / 2);
        if (h == lo) {
            h = breaks.endOf(lo);
            if (h >= hi)
                break;
        }
        const float l = prefixWidth(h);
        if (width >= l) {
            lo = h;
            if (width - l < 1.0f)
                break;
        } else {
            hi = h;
        }
    }
    return bytes(lo);
}

std::unique_ptr<TextBlockCommand> TextRenderer::makeCommand(const std::string& text, std::uint32_t rgba,
                                                            bool stroke, bool bold, bool italic, int baseline,
                                                            int align, const float transform[6], float x,
                                                            float y, float fontSize, float lineWidth) const {
    // The transform's own scale (lengths of its axes), so that rotated or
    // mirrored text is rasterised as sharp as upright text.
    const float sx = std::hypot(transform[0], transform[1]);
    const float sy = std::hypot(transform[2], transform[3]);
    // Axis lengths 2 and 3 give 3; lengths of 0.5 give 1, so shrunk text is still rasterised at
    // its full size.
    float scale = std::max({sx, sy, 1.0f});
    if (!std::isfinite(scale))
        scale = 1.0f;
    const FontEntry* entry =
        FontCache::getFont(FontKey(scale * fontSize, scale * lineWidth, font_, bold, italic));
    // The shift drops the alpha byte: 0x336699FF becomes 0x336699. Spacing is scaled like the font
    // size, because layout expects it in pixels at the entry's size.
    return std::make_unique<TextBlockCommand>(entry, rgba >> 8, x, y, text, stroke, transform, align,
                                              baseline, scale, shaping_.scaled(scale));
}

std::unique_ptr<TextBlockCommand>
TextRenderer::makeFillTextCommand(const std::string& text, std::uint32_t rgba, bool bold, bool italic,
                                  int baseline, int align, const float transform[6], float x, float y,
                                  float fontSize, float lineWidth) const {
    return makeCommand(text, rgba, false, bold, italic, baseline, align, transform, x, y, fontSize,
                       lineWidth);
}

std::unique_ptr<TextBlockCommand>
TextRenderer::makeStrokeTextCommand(const std::string& text, std::uint32_t rgba, bool bold, bool italic,
                                    int baseline, int align, const float transform[6], float x, float y,
                                    float fontSize, float lineWidth) const {
    return makeCommand(text, rgba, true, bold, italic, baseline, align, transform, x, y, fontSize, lineWidth);
}

} // namespace nimbo
