#include "engine/graphics/text/TextLayout.h"

#include "engine/graphics/text/FontCache.h"

#include <hb.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace nimbo {

Utf16Text decodeUtf8(const std::string& text) {
    Utf16Text out;
    out.units.reserve(text.size());
    out.byteAt.reserve(text.size() + 1);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const std::size_t start = i;
        char32_t c = 0xFFFD;
        const unsigned char b = s[i];
        int more = 0;
        char32_t min = 0;
        if (b < 0x80) {
            c = (b == '\t' || b == '\n' || b == '\f' || b == '\r') ? U' ' : b;
        } else if (b >= 0xC2 && b <= 0xDF) {
            c = b & 0x1F;
            more = 1;
            min = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            c = b & 0x0F;
            more = 2;
            min = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            c = b & 0x07;
            more = 3;
            min = 0x10000;
        }
        ++i;
        if (more) {
            int k = 0;
            while (k < more && i < n && (s[i] & 0xC0) == 0x80) {
                c = (c << 6) | (s[i] & 0x3F);
                ++i;
                ++k;
            }
            // Short, overlong, surrogate or out-of-range sequences are one
            // replacement character each.
            if (k < more || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
                c = 0xFFFD;
        }
        if (c >= 0x10000) {
            c -= 0x10000;
            out.units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
            out.byteAt.push_back(static_cast<std::uint32_t>(start));
            out.byteAt.push_back(static_cast<std::uint32_t>(start));
        } else {
            out.units.push_back(static_cast<char16_t>(c));
            out.byteAt.push_back(static_cast<std::uint32_t>(start));
        }
    }
    out.byteAt.push_back(static_cast<std::uint32_t>(n));
    return out;
}

namespace {

char32_t codePointAt(const std::u16string& u, std::size_t i, std::size_t end, std::size_t* next) {
    const char16_t a = u[i];
    if (a >= 0xD800 && a <= 0xDBFF && i + 1 < end && u[i + 1] >= 0xDC00 && u[i + 1] <= 0xDFFF) {
        *next = i + 2;
        return 0x10000 + ((static_cast<char32_t>(a) - 0xD800) << 10) + (u[i + 1] - 0xDC00);
    }
    *next = i + 1;
    return (a >= 0xD800 && a <= 0xDFFF) ? 0xFFFD : a;
}

// Characters that belong to the one before them and stay in its face.
bool joinsPrevious(char32_t c) {
    if (c == 0x200D || c == 0x200C ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_VARIATION_SELECTOR) ||
        u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_EMOJI_MODIFIER))
        return true;
    const int8_t type = u_charType(static_cast<UChar32>(c));
    return type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK || type == U_COMBINING_SPACING_MARK;
}

// The features the shaping turns on or off; answers their count.
unsigned shapingFeatures(const TextShaping& shaping, hb_feature_t* out) {
    unsigned n = 0;
    auto set = [&](const char tag[4], bool on) {
        out[n++] = {HB_TAG(tag[0], tag[1], tag[2], tag[3]), on ? 1u : 0u, HB_FEATURE_GLOBAL_START,
                    HB_FEATURE_GLOBAL_END};
    };
    if (!shaping.kerning)
        set("kern", false);
    if (shaping.letterSpacing != 0.0f) {
        set("liga", false);
        set("clig", false);
        set("dlig", false);
        set("calt", false);
    }
    switch (shaping.caps) {
    case TextShaping::CAPS_ALL_SMALL:
        set("c2sc", true);
        [[fallthrough]];
    case TextShaping::CAPS_SMALL:
        set("smcp", true);
        break;
    case TextShaping::CAPS_ALL_PETITE:
        set("c2pc", true);
        [[fallthrough]];
    case TextShaping::CAPS_PETITE:
        set("pcap", true);
        break;
    case TextShaping::CAPS_UNICASE:
        set("unic", true);
        break;
    case TextShaping::CAPS_TITLING:
        set("titl", true);
        break;
    default:
        break;
    }
    return n;
}

bool spaceForWords(char16_t c) {
    return c == u' ' || c == u'\u00A0';
}

} // namespace

float layoutLine(const FontEntry& font, const std::u16string& units, std::size_t begin, std::size_t end,
                 std::vector<PlacedGlyph>* glyphs, const TextShaping& shaping) {
    end = std::min(end, units.size());
    if (begin >= end || font.faceFor(U' ') < 0)
        return 0.0f;
    // One buffer for every line of the thread: its arrays stay allocated
    // instead of being made and freed for each string.
    static thread_local const std::unique_ptr<hb_buffer_t, void (*)(hb_buffer_t*)> kept(hb_buffer_create(),
                                                                                        hb_buffer_destroy);
    hb_buffer_t* const buffer = kept.get();
    std::int64_t pen = 0; // in shaping units
    hb_feature_t features[8];
    const unsigned featureCount = shapingFeatures(shaping, features);
    const auto letter = static_cast<std::int64_t>(std::llround(shaping.letterSpacing * kShapingUnits));
    const auto word = static_cast<std::int64_t>(std::llround(shaping.wordSpacing * kShapingUnits));
    const bool spaced = letter != 0 || word != 0;
    std::size_t i = begin;
    int runFace = -1;
    std::size_t runStart = begin;
    auto shapeRun = [&](std::size_t from, std::size_t to, int face) {
        if (from >= to)
            return;
        hb_buffer_clear_contents(buffer);
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(units.data()),
                            static_cast<int>(units.size()), static_cast<unsigned>(from),
                            static_cast<int>(to - from));
        hb_buffer_guess_segment_properties(buffer);
        const SizedFace& sized = font.sizedFace(face);
        hb_shape(sized.shaper, buffer, featureCount ? features : nullptr, featureCount);
        unsigned count = 0;
        const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buffer, &count);
        const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &count);
        for (unsigned g = 0; g < count; ++g) {
            if (glyphs) {
                PlacedGlyph p;
                p.face = face;
                p.glyph = info[g].codepoint;
                p.x = static_cast<float>(static_cast<double>(pen + pos[g].x_offset) / kShapingUnits);
                p.y = static_cast<float>(static_cast<double>(pos[g].y_offset) / kShapingUnits);
                glyphs->push_back(p);
            }
            pen += pos[g].x_advance;
            // The spacing follows a character's last glyph.
            if (spaced && (g + 1 == count || info[g + 1].cluster != info[g].cluster))
                pen += letter + (spaceForWords(units[info[g].cluster]) ? word : 0);
        }
    };
    while (i < end) {
        std::size_t next = i;
        const char32_t c = codePointAt(units, i, end, &next);
        int face = runFace;
        if (runFace < 0 || !joinsPrevious(c))
            face = font.faceFor(c);
        if (face != runFace) {
            shapeRun(runStart, i, runFace);
            runStart = i;
            runFace = face;
        }
        i = next;
    }
    shapeRun(runStart, end, runFace);
    return static_cast<float>(static_cast<double>(pen) / kShapingUnits);
}

CharacterBreaks::CharacterBreaks(const std::u16string& units) : length_(units.size()) {
    UErrorCode status = U_ZERO_ERROR;
    UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", reinterpret_cast<const UChar*>(units.data()),
                                   static_cast<int32_t>(units.size()), &status);
    if (U_SUCCESS(status))
        iterator_ = it;
    else if (it)
        ubrk_close(it);
}

CharacterBreaks::~CharacterBreaks() {
    if (iterator_)
        ubrk_close(static_cast<UBreakIterator*>(iterator_));
}

std::size_t CharacterBreaks::startOf(std::size_t i) const {
    if (!iterator_ || i >= length_)
        return std::min(i, length_);
    auto* it = static_cast<UBreakIterator*>(iterator_);
    if (ubrk_isBoundary(it, static_cast<int32_t>(i)))
        return i;
    const int32_t b = ubrk_preceding(it, static_cast<int32_t>(i));
    return b == UBRK_DONE ? 0 : static_cast<std::size_t>(b);
}

std::size_t CharacterBreaks::endOf(std::size_t i) const {
    if (!iterator_ || i >= length_)
        return std::min(i + 1, length_);
    const int32_t b = ubrk_following(static_cast<UBreakIterator*>(iterator_), static_cast<int32_t>(i));
    return b == UBRK_DONE ? length_ : static_cast<std::size_t>(b);
}

} // namespace nimbo
