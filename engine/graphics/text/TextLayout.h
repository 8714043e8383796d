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

struct PlacedGlyph {
    int face = 0; // index into the entry's sized faces
    std::uint32_t glyph = 0;
    float x = 0, y = 0; // pen position in pixels, y up from the baseline
};

// Advance width in pixels of units [begin, end); the glyphs when asked for.
float layoutLine(const FontEntry& font, const std::u16string& units, std::size_t begin, std::size_t end,
                 std::vector<PlacedGlyph>* glyphs);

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
