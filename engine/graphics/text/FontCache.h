#pragma once
// Fonts of the whole process, read with FreeType: a cache of measured font
// entries keyed by FontKey (size, stroke size, family, bold, italic) and a
// registry of font files loaded from disk. A family that is not a font file
// is served by the system's default face until matching by family name
// arrives with the full text renderer. Entries and loaded files live until
// FontCache::clear (runtime stop). Main thread only: nothing is locked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace nimbo {

// The family name used for a family asked for: the Chinese and Windows
// family names that games use name the platform's equivalents.
std::string mapFontFamily(const std::string& family);

struct FontKey {
    FontKey(float size, float strokeSize, const std::string& family, bool bold, bool italic);

    float size;
    float strokeSize;
    std::string family;  // after mapFontFamily
    std::uint8_t bold;
    std::uint8_t italic;
    // Bucket value; equal keys have equal hashes.
    float hash;

    bool operator==(const FontKey& other) const;
};

// One font file opened with FreeType. Shared by the registry and the entries
// made from it; closed when the last holder lets go.
class CustomFont {
public:
    ~CustomFont();
    CustomFont(const CustomFont&) = delete;
    CustomFont& operator=(const CustomFont&) = delete;

    const std::string& path() const { return path_; }
    // The FreeType face (FT_Face).
    void* face() const { return face_; }
    // "" when the font names none.
    std::string postScriptName() const;
    std::string familyName() const;
    // Ascent and descent (both positive, descent below the baseline) and
    // their sum at `size` pixels per em, from the face's own design metrics.
    float ascent(float size) const;
    float descent(float size) const;

private:
    friend class FontCache;
    CustomFont(std::string path, void* face) : path_(std::move(path)), face_(face) {}

    std::string path_;
    void* face_;
};

struct FontEntry {
    float size = 0;
    float strokeSize = 0;
    // The face the entry measures with: the custom font for a font file,
    // else the default face for the family.
    std::shared_ptr<CustomFont> customFont;
    std::shared_ptr<CustomFont> face;
    std::string familyName;  // empty for font files
    float lineHeight = 0;    // ascent + descent
    float ascent = 0;
    float descent = 0;
    std::uint8_t bold = 0;
    std::uint8_t italic = 0;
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
    // The file of the face used for a family that is no font file.
    static std::string defaultFontFile(bool bold);

    static std::size_t entryCount();
    static std::size_t customFontCount();
};

} // namespace nimbo
