#include "engine/graphics/text/FontCache.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace nimbo {

namespace {

struct FontKeyHash {
    std::size_t operator()(const FontKey& key) const
    {
        // The bucket is the hash truncated; sizes are kept finite and
        // non-negative, so only a huge value needs the clamp.
        if (!(key.hash >= 0.0f))
            return 0;
        if (key.hash >= 1.8e19f)
            return std::numeric_limits<std::size_t>::max();
        return static_cast<std::size_t>(key.hash);
    }
};

// One FreeType library for the process. Declared before the maps so that it
// is destroyed after every face they hold.
struct FontState {
    FontState()
    {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            Logger::log(LOG_ERROR, "FontCache: FreeType cannot start, text has no fonts");
        }
        entries.max_load_factor(1.0f);
        registry.max_load_factor(1.0f);
    }
    ~FontState()
    {
        entries.clear();
        registry.clear();
        defaults[0].reset();
        defaults[1].reset();
        if (library)
            FT_Done_FreeType(library);
    }
    FT_Library library = nullptr;
    std::unordered_map<FontKey, std::unique_ptr<FontEntry>, FontKeyHash> entries;
    std::unordered_map<std::string, std::shared_ptr<CustomFont>> registry;
    // The default faces (regular, bold) once loaded; they live with the
    // registry's fonts and go with clear.
    std::shared_ptr<CustomFont> defaults[2];
};

FontState& state()
{
    static FontState s;
    return s;
}

bool equalsIgnoringCase(const std::string& a, const char* b)
{
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

float saneSize(float v) { return std::isfinite(v) && v > 0.0f ? v : 0.0f; }

FT_Face ftFace(const CustomFont& font) { return static_cast<FT_Face>(font.face()); }

} // namespace

std::string mapFontFamily(const std::string& family)
{
    if (family == "宋体" || equalsIgnoringCase(family, "simsun") || equalsIgnoringCase(family, "\\5b8b\\4f53"))
        return "Songti SC";
    if (family == "黑体" || family == "微软雅黑")
        return "PingFang SC";
    if (equalsIgnoringCase(family, "ms mingliu") || family == "微軟新細明體")
        return "Songti TC";
    if (family == "微軟正黑體" || equalsIgnoringCase(family, "microsoft jhenghei"))
        return "PingFang TC";
    return family;
}

FontKey::FontKey(float size, float strokeSize, const std::string& family, bool bold, bool italic)
    : size(saneSize(size)), strokeSize(saneSize(strokeSize)), family(mapFontFamily(family)), bold(bold ? 1 : 0),
      italic(italic ? 1 : 0)
{
    hash = this->size * 1000000.0f + this->strokeSize * 1000.0f + static_cast<float>(this->bold) * 2.0f +
           static_cast<float>(this->italic);
}

bool FontKey::operator==(const FontKey& other) const
{
    return size == other.size && strokeSize == other.strokeSize && family == other.family && bold == other.bold &&
           italic == other.italic;
}

CustomFont::~CustomFont()
{
    if (face_)
        FT_Done_Face(static_cast<FT_Face>(face_));
}

std::string CustomFont::postScriptName() const
{
    const char* name = FT_Get_Postscript_Name(ftFace(*this));
    return name ? std::string(name) : std::string();
}

std::string CustomFont::familyName() const
{
    const char* name = ftFace(*this)->family_name;
    return name ? std::string(name) : std::string();
}

float CustomFont::ascent(float size) const
{
    FT_Face face = ftFace(*this);
    if (!face->units_per_EM)
        return 0.0f;
    return static_cast<float>(face->ascender) * size / static_cast<float>(face->units_per_EM);
}

float CustomFont::descent(float size) const
{
    FT_Face face = ftFace(*this);
    if (!face->units_per_EM)
        return 0.0f;
    return static_cast<float>(-face->descender) * size / static_cast<float>(face->units_per_EM);
}

std::string FontCache::fontFilePath(const std::string& name)
{
    if (!FileSystem::exists(name))
        return std::string();
    if (name[0] == '/')
        return name;
    // Refuses names that climb out of the bundle.
    return FileUtils::bundleFilePath(name);
}

std::shared_ptr<CustomFont> FontCache::loadCustomFont(const std::string& path)
{
    FontState& s = state();
    if (path.empty() || !s.library)
        return nullptr;
    auto hit = s.registry.find(path);
    if (hit != s.registry.end())
        return hit->second;
    FT_Face face = nullptr;
    if (FT_New_Face(s.library, path.c_str(), 0, &face) != 0 || !face) {
        Logger::log(LOG_WARNING, "FontCache: %s holds no font", path.c_str());
        return nullptr;
    }
    std::shared_ptr<CustomFont> font(new CustomFont(path, face));
    s.registry.emplace(path, font);
    return font;
}

std::string FontCache::defaultFontFile(bool bold)
{
    // The face every family name falls back to, as the platform's font
    // manager does for a family it does not have.
    return bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

const FontEntry* FontCache::getFont(const FontKey& key)
{
    FontState& s = state();
    auto hit = s.entries.find(key);
    if (hit != s.entries.end())
        return hit->second.get();

    auto entry = std::make_unique<FontEntry>();
    entry->size = key.size;
    entry->strokeSize = key.strokeSize;
    entry->bold = key.bold;
    entry->italic = key.italic;
    const std::string file = key.family.empty() ? std::string() : fontFilePath(key.family);
    if (!file.empty()) {
        entry->customFont = loadCustomFont(file);
        entry->face = entry->customFont;
    }
    if (!entry->face) {
        std::shared_ptr<CustomFont>& fallback = s.defaults[key.bold ? 1 : 0];
        if (!fallback)
            fallback = loadCustomFont(defaultFontFile(key.bold));
        if (!fallback && key.bold)
            fallback = loadCustomFont(defaultFontFile(false));
        entry->face = fallback;
        if (fallback)
            entry->familyName = fallback->familyName();
    }
    if (entry->face) {
        entry->ascent = entry->face->ascent(key.size);
        entry->descent = entry->face->descent(key.size);
        entry->lineHeight = entry->ascent + entry->descent;
    }
    const FontEntry* out = entry.get();
    s.entries.emplace(key, std::move(entry));
    return out;
}

std::string FontCache::getPostScriptName(const std::string& path)
{
    const std::string file = fontFilePath(path);
    if (file.empty())
        return std::string();
    std::shared_ptr<CustomFont> font = loadCustomFont(file);
    return font ? font->postScriptName() : std::string();
}

void FontCache::clear()
{
    FontState& s = state();
    s.entries.clear();
    s.defaults[0].reset();
    s.defaults[1].reset();
    s.registry.clear();
}

std::size_t FontCache::entryCount() { return state().entries.size(); }

std::size_t FontCache::customFontCount() { return state().registry.size(); }

} // namespace nimbo
