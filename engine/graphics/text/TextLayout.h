#pragma once
// Lays out one line of text with a font entry: UTF-8 decoded to UTF-16 (the
// units script strings count in), split into runs of the face that has each
// character, shaped with HarfBuzz. Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nimbo {

struct FontEntry;

// UTF-16 units of a UTF-8 text, with the byte offset where each unit's
// character starts (and the total length at [size]). Malformed bytes, lone
// surrogates among them, each become one U+FFFD. Canvas text is one line:
// tabs, line feeds, form feeds and carriage returns become spaces.
struct Utf16Text {
    std::u16string units;
    std::vector<std::uint32_t> byteAt;
};
Utf16Text decodeUtf8(const std::string& text);

// How a line is shaped beyond its font, as the 2D context's text settings
// ask: letterSpacing after every character (grapheme) and wordSpacing after
// every space, in pixels at the entry's size (spaced letters lose their
// ligatures, as CSS has it); kerning (fontKerning); the caps of
// fontVariantCaps, taken from the font's own features, or made as browsers
// make them where the face has none: small capitals are capitals at
// kSmallCapsScale of the size.
struct TextShaping {
    enum Caps : std::uint8_t {
        CAPS_NORMAL,
        CAPS_SMALL,
        CAPS_ALL_SMALL,
        CAPS_PETITE,
        CAPS_ALL_PETITE,
        CAPS_UNICASE,
        CAPS_TITLING,
    };
    float letterSpacing = 0;
    float wordSpacing = 0;
    bool kerning = true;
    std::uint8_t caps = CAPS_NORMAL;

    bool operator==(const TextShaping&) const = default;
    // The same with the spacing `k` times as wide (text drawn scaled).
    TextShaping scaled(float k) const {
        TextShaping s = *this;
        s.letterSpacing *= k;
        s.wordSpacing *= k;
        return s;
    }
};

// The share of the size a made small capital is drawn at.
constexpr float kSmallCapsScale = 0.7f;

struct PlacedGlyph {
    int face = 0; // index into the entry's sized faces
    std::uint32_t glyph = 0;
    float x = 0, y = 0; // pen position in pixels, y up from the baseline
    bool small = false; // drawn at kSmallCapsScale of the entry's size
};

// Advance width in pixels of units [begin, end); the glyphs when asked for.
float layoutLine(const FontEntry& font, const std::u16string& units, std::size_t begin, std::size_t end,
                 std::vector<PlacedGlyph>* glyphs, const TextShaping& shaping = {});

// Boundaries of composed character sequences (grapheme clusters).
class CharacterBreaks {
public:
    explicit CharacterBreaks(const std::u16string& units);
    ~CharacterBreaks();
    CharacterBreaks(const CharacterBreaks&) = delete;
    CharacterBreaks& operator=(const CharacterBreaks&) = delete;
    // Start and end of the sequence that holds unit i.
    std::size_t startOf(std::size_t i) const;
    std::size_t endOf(std::size_t i) const;

private:
    void* iterator_ = nullptr; // UBreakIterator
    std::size_t length_;
};

} // namespace nimbo
