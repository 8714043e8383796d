#pragma once
// Fonts of the whole process: a cache of font entries keyed by FontKey
// (size, stroke size, family, bold, italic) and a registry of font files
// loaded from disk. Families are matched by fontconfig (a game's font files
// are registered with it, so their family names match too); faces are read
// with FreeType for drawing and with HarfBuzz for shaping. Characters a face
// lacks are drawn with the first installed face that has them. Entries and
// loaded files live until FontCache::clear (runtime stop). Main thread only:
// nothing is locked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct hb_face_t;
struct hb_font_t;

namespace nimbo {

// The family name used for a family asked for: the Chinese and Windows
// family names that games use name the platform's equivalents.
std::string mapFontFamily(const std::string& family);

struct FontKey {
    FontKey(float size, float strokeSize, const std::string& family, bool bold, bool italic);

    float size;
    float strokeSize;
    std::string family; // after mapFontFamily
    std::uint8_t bold;
    std::uint8_t italic;
    // Bucket value; equal keys have equal hashes.
    float hash;

    bool operator==(const FontKey& other) const;
};

// One face of a font file (a collection holds several), opened with FreeType
// and HarfBuzz. Shared by the registry and the entries made from it; closed
// when the last holder lets go.
class CustomFont {
public:
    // Takes over both faces.
    CustomFont(std::string path, int index, void* face, hb_face_t* hbFace)
        : path_(std::move(path)), index_(index), face_(face), hbFace_(hbFace) {}
    ~CustomFont();
    CustomFont(const CustomFont&) = delete;
    CustomFont& operator=(const CustomFont&) = delete;

    const std::string& path() const { return path_; }
    int index() const { return index_; }
    // The FreeType face (FT_Face).
    void* face() const { return face_; }
    hb_face_t* shapingFace() const { return hbFace_; }
    bool hasChar(char32_t c) const;
    // A bold face, or one fontconfig asks to be emboldened when drawn.
    bool embolden() const { return embolden_; }
    // "" when the font names none.
    std::string postScriptName() const;
    std::string familyName() const;
    // Ascent and descent (both positive, descent below the baseline) and
    // their sum at `size` pixels per em, from the face's own design metrics.
    float ascent(float size) const;
    float descent(float size) const;
    // The part of the em square above the baseline at `size` pixels (the
    // rest lies below): from the face's typographic ascender and descender
    // scaled to one em, else from its ascent and descent.
    float emAscent(float size) const;

    void setEmbolden(bool on) { embolden_ = on; }

private:
    std::string path_;
    int index_ = 0;
    void* face_;
    hb_face_t* hbFace_;
    bool embolden_ = false;
};

// Shaped positions come in 1/1024 pixel, fine enough that long lines add
// up to their true width.
constexpr double kShapingUnits = 1024.0;

// A face at the entry's size for shaping: the HarfBuzz font scaled to
// kShapingUnits per pixel.
struct SizedFace {
    std::shared_ptr<CustomFont> font;
    hb_font_t* shaper = nullptr;
};

// A rendered glyph's coverage (8 bits per pixel, rows top first) and its
// offset from the pen position.
struct GlyphImage {
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> coverage;
    // A colour glyph's own pixels instead (premultiplied RGBA), drawn in
    // their colours whatever the text's.
    std::vector<std::uint8_t> colour;
};

struct FontEntry {
    float size = 0;
    float strokeSize = 0;
    // The face the entry measures with: the custom font for a font file,
    // else the default face for the family.
    std::shared_ptr<CustomFont> customFont;
    std::shared_ptr<CustomFont> face;
    std::string familyName; // empty for font files
    float lineHeight = 0;   // ascent + descent
    float ascent = 0;
    float descent = 0;
    // The em square around the baseline (emAscent + emDescent = size).
    float emAscent = 0;
    float emDescent = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;

    FontEntry() = default;
    ~FontEntry();
    FontEntry(const FontEntry&) = delete;
    FontEntry& operator=(const FontEntry&) = delete;

    // The face that draws `c`: the entry's own when it has the character,
    // else the first installed face that has it, else the entry's own
    // (which then draws its missing-glyph box). -1 without any face.
    int faceFor(char32_t c) const;
    const SizedFace& sizedFace(int i) const { return faces_[static_cast<std::size_t>(i)]; }

    // Glyphs rendered at this entry's size, by face, glyph, quarter-pixel
    // pen phase and fill or stroke; emptied whenever it outgrows its budget.
    mutable std::unordered_map<std::uint64_t, GlyphImage> glyphImages;
    mutable std::size_t glyphImageBytes = 0;

private:
    friend class FontCache;
    int addFace(std::shared_ptr<CustomFont> font) const;
    // [0] is the entry's face; fallbacks join on first use.
    mutable std::vector<SizedFace> faces_;
};

class FontCache {
public:
    // The cached entry for the key, made on a miss. Never null: without any
    // usable face the entry measures zero.
    static const FontEntry* getFont(const FontKey& key);
    // The PostScript name of the font in the file at `path` (absolute, or
    // relative to the application bundle's resources); "" when there is no
    // such file, it holds no font, or the font names none.
    static std::string getPostScriptName(const std::string& path);
    // Every entry and every loaded font file dropped.
    static void clear();

    // A font file loaded through the registry (one more holder), or null
    // when the file cannot be read as a font.
    static std::shared_ptr<CustomFont> loadCustomFont(const std::string& path);
    // The disk path a font name stands for when it names a file: itself
    // when absolute, else below the bundle's resources; "" otherwise.
    static std::string fontFilePath(const std::string& name);
    // The file of the face used when nothing else can be found.
    static std::string defaultFontFile(bool bold);
    // The installed family that stands for a family name: the mapped
    // platform names go to the Noto CJK families, others pass unchanged.
    static std::string installedFamily(const std::string& family);

    // Counts clears: a text command made before a clear must not touch the
    // entry it was made with.
    static std::uint32_t generation();

    static std::size_t entryCount();
    static std::size_t customFontCount();
};

} // namespace nimbo
