#include "engine/graphics/text/TextLayout.h"

#include "engine/graphics/text/FontCache.h"

#include <hb-ot.h>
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

bool hasFeature(hb_face_t* face, const char tag[4]) {
    const hb_tag_t wanted = HB_TAG(tag[0], tag[1], tag[2], tag[3]);
    hb_tag_t tags[64];
    for (unsigned start = 0;;) {
        unsigned count = 64;
        const unsigned total = hb_ot_layout_table_get_feature_tags(face, HB_OT_TAG_GSUB, start, &count, tags);
        for (unsigned i = 0; i < count; ++i)
            if (tags[i] == wanted)
                return true;
        start += count;
        if (count == 0 || start >= total)
            return false;
    }
}

// How a face gives the caps asked for: with its own features (those of the
// setting, or petite capitals from its small ones), else made: the letters
// that change when uppercased are uppercased and drawn small, and the others
// drawn small too for the "all" settings; unicase draws the capitals small.
// Titling capitals are never made.
struct CapsPlan {
    std::uint8_t features = TextShaping::CAPS_NORMAL; // what the face's features are asked for
    bool made = false;
};
CapsPlan capsPlan(const SizedFace& sized, std::uint8_t caps) {
    if (caps == TextShaping::CAPS_NORMAL || caps == TextShaping::CAPS_TITLING)
        return {caps, false};
    hb_face_t* face = hb_font_get_face(sized.shaper);
    const bool all = caps == TextShaping::CAPS_ALL_SMALL || caps == TextShaping::CAPS_ALL_PETITE;
    const bool small = hasFeature(face, "smcp") && (!all || hasFeature(face, "c2sc"));
    switch (caps) {
    case TextShaping::CAPS_SMALL:
    case TextShaping::CAPS_ALL_SMALL:
        return small ? CapsPlan{caps, false} : CapsPlan{TextShaping::CAPS_NORMAL, true};
    case TextShaping::CAPS_PETITE:
    case TextShaping::CAPS_ALL_PETITE:
        if (hasFeature(face, "pcap") && (!all || hasFeature(face, "c2pc")))
            return {caps, false};
        if (small)
            return {all ? TextShaping::CAPS_ALL_SMALL : TextShaping::CAPS_SMALL, false};
        return {TextShaping::CAPS_NORMAL, true};
    case TextShaping::CAPS_UNICASE:
        return hasFeature(face, "unic") ? CapsPlan{caps, false} : CapsPlan{TextShaping::CAPS_NORMAL, true};
    default:
        return {caps, false};
    }
}

// Whether a character of a run with made caps is drawn small, and
// uppercased.
bool madeSmall(std::uint8_t caps, bool lower) {
    if (caps == TextShaping::CAPS_UNICASE)
        return !lower;
    return lower || caps == TextShaping::CAPS_ALL_SMALL || caps == TextShaping::CAPS_ALL_PETITE;
}
bool changesWhenUppercased(char32_t c) {
    return u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_CHANGES_WHEN_UPPERCASED) != 0;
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
    const auto letter = static_cast<std::int64_t>(std::llround(shaping.letterSpacing * kShapingUnits));
    const auto word = static_cast<std::int64_t>(std::llround(shaping.wordSpacing * kShapingUnits));
    const bool spaced = letter != 0 || word != 0;
    std::size_t i = begin;
    int runFace = -1;
    std::size_t runStart = begin;
    // The line with the letters that change when uppercased uppercased
    // (where that keeps their length), for made capitals.
    std::u16string upper;
    auto shapePiece = [&](std::size_t from, std::size_t to, int face, const hb_feature_t* features,
                          unsigned featureCount, bool small, bool uppercased) {
        hb_buffer_clear_contents(buffer);
        const std::u16string& text = uppercased ? upper : units;
        hb_buffer_add_utf16(buffer, reinterpret_cast<const std::uint16_t*>(text.data()),
                            static_cast<int>(text.size()), static_cast<unsigned>(from),
                            static_cast<int>(to - from));
        hb_buffer_guess_segment_properties(buffer);
        const SizedFace& sized = font.sizedFace(face);
        hb_font_t* shaper = sized.shaper;
        if (small) {
            int sx = 0, sy = 0;
            hb_font_get_scale(sized.shaper, &sx, &sy);
            shaper = hb_font_create_sub_font(sized.shaper);
            hb_font_set_scale(shaper, static_cast<int>(std::lround(sx * kSmallCapsScale)),
                              static_cast<int>(std::lround(sy * kSmallCapsScale)));
        }
        hb_shape(shaper, buffer, featureCount ? features : nullptr, featureCount);
        if (small)
            hb_font_destroy(shaper);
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
                p.small = small;
                glyphs->push_back(p);
            }
            pen += pos[g].x_advance;
            // The spacing follows a character's last glyph.
            if (spaced && (g + 1 == count || info[g + 1].cluster != info[g].cluster))
                pen += letter + (spaceForWords(units[info[g].cluster]) ? word : 0);
        }
    };
    auto shapeRun = [&](std::size_t from, std::size_t to, int face) {
        if (from >= to)
            return;
        const CapsPlan plan = capsPlan(font.sizedFace(face), shaping.caps);
        TextShaping asked = shaping;
        asked.caps = plan.features;
        hb_feature_t features[8];
        const unsigned featureCount = shapingFeatures(asked, features);
        if (!plan.made) {
            shapePiece(from, to, face, features, featureCount, false, false);
            return;
        }
        if (upper.empty()) {
            upper = units;
            for (std::size_t k = 0; k < upper.size();) {
                std::size_t next = k;
                const char32_t c = codePointAt(upper, k, upper.size(), &next);
                const auto up = static_cast<char32_t>(u_toupper(static_cast<UChar32>(c)));
                if (up != c && (up > 0xFFFF) == (next - k == 2)) {
                    if (up > 0xFFFF) {
                        upper[k] = static_cast<char16_t>(0xD800 + ((up - 0x10000) >> 10));
                        upper[k + 1] = static_cast<char16_t>(0xDC00 + ((up - 0x10000) & 0x3FF));
                    } else {
                        upper[k] = static_cast<char16_t>(up);
                    }
                }
                k = next;
            }
        }
        // Pieces of characters alike: lower case (with the marks that
        // follow), or not. Unicase keeps the lower case as it is.
        const bool uppercases = shaping.caps != TextShaping::CAPS_UNICASE;
        std::size_t start = from;
        bool pieceLower = false;
        for (std::size_t k = from; k < to;) {
            std::size_t next = k;
            const char32_t c = codePointAt(units, k, to, &next);
            const bool lower = (k > start && joinsPrevious(c)) ? pieceLower : changesWhenUppercased(c);
            if (k > start && lower != pieceLower) {
                shapePiece(start, k, face, features, featureCount, madeSmall(shaping.caps, pieceLower),
                           pieceLower && uppercases);
                start = k;
            }
            pieceLower = lower;
            k = next;
        }
        shapePiece(start, to, face, features, featureCount, madeSmall(shaping.caps, pieceLower),
                   pieceLower && uppercases);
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
