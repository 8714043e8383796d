#include "engine/graphics/text/FontCache.h"

#include "engine/graphics/text/TextBlockCommand.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include <hb.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>
#include <unordered_map>
#include <utility>

namespace nimbo {

namespace {

struct FontKeyHash {
    std::size_t operator()(const FontKey& key) const {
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
    FontState() {
        if (FT_Init_FreeType(&library) != 0) {
            library = nullptr;
            Logger::log(LOG_ERROR, "FontCache: FreeType cannot start, text has no fonts");
        }
        entries.max_load_factor(1.0f);
        registry.max_load_factor(1.0f);
    }
    ~FontState() {
        entries.clear();
        registry.clear();
        faces.clear();
        defaults[0].reset();
        defaults[1].reset();
        dropFallbacks();
        if (config)
            FcConfigDestroy(config);
        if (library)
            FT_Done_FreeType(library);
    }
    void dropFallbacks() {
        if (fallbackOrder)
            FcFontSetDestroy(fallbackOrder);
        fallbackOrder = nullptr;
        fallbackFaces.clear();
        fallbackOfChar.clear();
    }
    // The process's own fontconfig set-up: the system's fonts plus the
    // game's registered files, which leave again with clear.
    FcConfig* fontConfig() {
        if (!config) {
            config = FcInitLoadConfigAndFonts();
            if (!config)
                Logger::log(LOG_ERROR, "FontCache: fontconfig cannot start, families fall back to %s",
                            FontCache::defaultFontFile(false).c_str());
        }
        return config;
    }

    FT_Library library = nullptr;
    FcConfig* config = nullptr;
    std::unordered_map<FontKey, std::unique_ptr<FontEntry>, FontKeyHash> entries;
    // Font files the game named, by path.
    std::unordered_map<std::string, std::shared_ptr<CustomFont>> registry;
    // Installed faces found by family or for fallback, by "path#index".
    std::unordered_map<std::string, std::shared_ptr<CustomFont>> faces;
    // The default faces (regular, bold) once loaded; they go with clear.
    std::shared_ptr<CustomFont> defaults[2];
    // Installed fonts in fallback order, their faces once opened, and the
    // fallback chosen for each character asked for (-1: none has it).
    FcFontSet* fallbackOrder = nullptr;
    std::unordered_map<int, std::shared_ptr<CustomFont>> fallbackFaces;
    std::unordered_map<char32_t, int> fallbackOfChar;
    std::uint32_t generation = 0;
};

FontState& state() {
    static FontState s;
    return s;
}

bool equalsIgnoringCase(const std::string& a, const char* b) {
    std::size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (std::size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

float saneSize(float v) {
    return std::isfinite(v) && v > 0.0f ? v : 0.0f;
}

FT_Face ftFace(const CustomFont& font) {
    return static_cast<FT_Face>(font.face());
}

} // namespace

std::string mapFontFamily(const std::string& family) {
    if (family == "宋体" || equalsIgnoringCase(family, "simsun") ||
        equalsIgnoringCase(family, "\\5b8b\\4f53"))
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
    : size(saneSize(size)), strokeSize(saneSize(strokeSize)), family(mapFontFamily(family)),
      bold(bold ? 1 : 0), italic(italic ? 1 : 0) {
    hash = this->size * 1000000.0f + this->strokeSize * 1000.0f + static_cast<float>(this->bold) * 2.0f +
           static_cast<float>(this->italic);
}

bool FontKey::operator==(const FontKey& other) const {
    return size == other.size && strokeSize == other.strokeSize && family == other.family &&
           bold == other.bold && italic == other.italic;
}

CustomFont::~CustomFont() {
    if (hbFace_)
        hb_face_destroy(hbFace_);
    if (face_)
        FT_Done_Face(static_cast<FT_Face>(face_));
}

bool CustomFont::hasChar(char32_t c) const {
    return FT_Get_Char_Index(ftFace(*this), c) != 0;
}

FontEntry::~FontEntry() {
    for (SizedFace& f : faces_)
        if (f.shaper)
            hb_font_destroy(f.shaper);
}

int FontEntry::addFace(std::shared_ptr<CustomFont> font) const {
    SizedFace f;
    f.font = std::move(font);
    f.shaper = hb_font_create(f.font->shapingFace());
    // Sizes too large for HarfBuzz's integer positions are shaped at the
    // largest it holds; such text is far beyond any bitmap anyway.
    const double units = std::min(static_cast<double>(size) * kShapingUnits, 1.0e9);
    const int scale = static_cast<int>(std::lround(units));
    hb_font_set_scale(f.shaper, scale, scale);
    faces_.push_back(std::move(f));
    return static_cast<int>(faces_.size()) - 1;
}

std::string CustomFont::postScriptName() const {
    const char* name = FT_Get_Postscript_Name(ftFace(*this));
    return name ? std::string(name) : std::string();
}

std::string CustomFont::familyName() const {
    const char* name = ftFace(*this)->family_name;
    return name ? std::string(name) : std::string();
}

float CustomFont::ascent(float size) const {
    FT_Face face = ftFace(*this);
    if (!face->units_per_EM)
        return 0.0f;
    return static_cast<float>(face->ascender) * size / static_cast<float>(face->units_per_EM);
}

float CustomFont::descent(float size) const {
    FT_Face face = ftFace(*this);
    if (!face->units_per_EM)
        return 0.0f;
    return static_cast<float>(-face->descender) * size / static_cast<float>(face->units_per_EM);
}

float CustomFont::emAscent(float size) const {
    FT_Face face = ftFace(*this);
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    if (os2 && os2->version != 0xFFFFu && os2->sTypoAscender - os2->sTypoDescender > 0)
        return size * static_cast<float>(os2->sTypoAscender) /
               static_cast<float>(os2->sTypoAscender - os2->sTypoDescender);
    const float a = ascent(size), d = descent(size);
    return a + d > 0 ? size * a / (a + d) : size;
}

std::string FontCache::fontFilePath(const std::string& name) {
    if (!FileSystem::exists(name))
        return std::string();
    if (name[0] == '/')
        return name;
    // Refuses names that climb out of the bundle.
    return FileUtils::bundleFilePath(name);
}

namespace {

// A face of a file opened for drawing and for shaping; null when the file
// holds no scalable or bitmap face FreeType can read.
std::shared_ptr<CustomFont> openFace(FontState& s, const std::string& path, int index) {
    if (!s.library)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(s.library, path.c_str(), index, &face) != 0 || !face)
        return nullptr;
    if (!face->units_per_EM && !(face->face_flags & FT_FACE_FLAG_FIXED_SIZES)) {
        FT_Done_Face(face);
        return nullptr;
    }
    hb_blob_t* blob = hb_blob_create_from_file_or_fail(path.c_str());
    if (!blob) {
        FT_Done_Face(face);
        return nullptr;
    }
    hb_face_t* hbFace = hb_face_create(blob, static_cast<unsigned>(index));
    hb_blob_destroy(blob);
    return std::shared_ptr<CustomFont>(new CustomFont(path, index, face, hbFace));
}

// An installed face by file and index, opened once.
std::shared_ptr<CustomFont> installedFace(FontState& s, const std::string& path, int index) {
    const std::string id = path + "#" + std::to_string(index);
    auto hit = s.faces.find(id);
    if (hit != s.faces.end())
        return hit->second;
    std::shared_ptr<CustomFont> font = openFace(s, path, index);
    if (font)
        s.faces.emplace(id, font);
    return font;
}

// The families a CSS generic family stands for, as browsers on Linux resolve
// it: through their own default font settings (Arial, Times New Roman,
// Monospace), which fontconfig then maps to installed faces (Liberation Sans
// and Serif, made with those fonts' metrics, and DejaVu Sans Mono), and not
// through fontconfig's own generic aliases (DejaVu Sans and Serif). Pages
// size text by measureText, so the face decides where their text lands.
// cursive and fantasy name faces Debian does not ship (Comic Sans MS,
// Impact), in whose place browsers take their standard font. Helvetica,
// Times and Courier, which Debian does not ship either, browsers take as
// Arial, Times New Roman and Courier New (fontconfig would give URW's
// clones, whose metrics differ). Empty for any other name.
std::vector<const char*> browserGenericFamily(const std::string& name) {
    static const struct {
        const char* asked;
        const char* first;
        const char* second;
    } kFamilies[] = {
        {"sans-serif", "Arial", nullptr},         {"serif", "Times New Roman", nullptr},
        {"monospace", "Monospace", nullptr},      {"cursive", "Comic Sans MS", "Times New Roman"},
        {"fantasy", "Impact", "Times New Roman"}, {"Helvetica", "Arial", nullptr},
        {"Times", "Times New Roman", nullptr},    {"Courier", "Courier New", nullptr},
    };
    for (const auto& f : kFamilies)
        if (equalsIgnoringCase(name, f.asked))
            return f.second ? std::vector<const char*>{f.first, f.second} : std::vector<const char*>{f.first};
    return {};
}

// The face fontconfig chooses for a family (never a synthetic italic: the
// renderer slants the upright face itself).
std::shared_ptr<CustomFont> matchFamily(FontState& s, const std::string& family, bool bold) {
    FcConfig* config = s.fontConfig();
    if (!config)
        return nullptr;
    FcPattern* pattern = FcPatternCreate();
    // A list "A, B, generic" offers each family in its turn, as CSS does.
    std::size_t from = 0;
    while (from <= family.size() && !family.empty()) {
        std::size_t comma = family.find(',', from);
        if (comma == std::string::npos)
            comma = family.size();
        std::string name = family.substr(from, comma - from);
        const auto first = name.find_first_not_of(" \t\"'");
        const auto last = name.find_last_not_of(" \t\"'");
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        if (!name.empty()) {
            name =
                comma == family.size() && from == 0 ? name : FontCache::installedFamily(mapFontFamily(name));
            std::vector<const char*> names = browserGenericFamily(name);
            if (names.empty())
                names.push_back(name.c_str());
            for (const char* n : names)
                FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(n));
        }
        from = comma + 1;
    }
    FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ROMAN);
    FcConfigSubstitute(config, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(config, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match)
        return nullptr;
    std::shared_ptr<CustomFont> font;
    FcChar8* file = nullptr;
    int index = 0;
    if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(match, FC_INDEX, 0, &index);
        font = installedFace(s, reinterpret_cast<const char*>(file), index);
        FcBool embolden = FcFalse;
        int weight = FC_WEIGHT_REGULAR;
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        if (font && bold && weight < FC_WEIGHT_DEMIBOLD &&
            (FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden) != FcResultMatch || embolden))
            font->setEmbolden(true);
    }
    FcPatternDestroy(match);
    return font;
}

// The n-th font of the fallback order that holds `c`, or -1.
int fallbackIndexFor(FontState& s, char32_t c) {
    auto hit = s.fallbackOfChar.find(c);
    if (hit != s.fallbackOfChar.end())
        return hit->second;
    FcConfig* config = s.fontConfig();
    if (config && !s.fallbackOrder) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>("sans-serif"));
        FcConfigSubstitute(config, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        s.fallbackOrder = FcFontSort(config, pattern, FcFalse, nullptr, &result);
        FcPatternDestroy(pattern);
    }
    int found = -1;
    if (s.fallbackOrder) {
        for (int i = 0; i < s.fallbackOrder->nfont && found < 0; ++i) {
            FcCharSet* chars = nullptr;
            if (FcPatternGetCharSet(s.fallbackOrder->fonts[i], FC_CHARSET, 0, &chars) == FcResultMatch &&
                FcCharSetHasChar(chars, c))
                found = i;
        }
    }
    s.fallbackOfChar.emplace(c, found);
    return found;
}

std::shared_ptr<CustomFont> fallbackFace(FontState& s, int i) {
    auto hit = s.fallbackFaces.find(i);
    if (hit != s.fallbackFaces.end())
        return hit->second;
    std::shared_ptr<CustomFont> font;
    FcChar8* file = nullptr;
    int index = 0;
    FcPattern* p = s.fallbackOrder->fonts[i];
    if (FcPatternGetString(p, FC_FILE, 0, &file) == FcResultMatch && file) {
        FcPatternGetInteger(p, FC_INDEX, 0, &index);
        font = installedFace(s, reinterpret_cast<const char*>(file), index);
    }
    s.fallbackFaces.emplace(i, font);
    return font;
}

} // namespace

int FontEntry::faceFor(char32_t c) const {
    if (faces_.empty())
        return -1;
    for (std::size_t i = 0; i < faces_.size(); ++i)
        if (faces_[i].font->hasChar(c))
            return static_cast<int>(i);
    FontState& s = state();
    const int n = fallbackIndexFor(s, c);
    if (n < 0)
        return 0;
    std::shared_ptr<CustomFont> font = fallbackFace(s, n);
    if (!font || !font->hasChar(c))
        return 0;
    for (std::size_t i = 0; i < faces_.size(); ++i)
        if (faces_[i].font == font)
            return static_cast<int>(i);
    return addFace(std::move(font));
}

std::shared_ptr<CustomFont> FontCache::loadCustomFont(const std::string& path) {
    FontState& s = state();
    if (path.empty() || !s.library)
        return nullptr;
    auto hit = s.registry.find(path);
    if (hit != s.registry.end())
        return hit->second;
    std::shared_ptr<CustomFont> font = openFace(s, path, 0);
    if (!font) {
        Logger::log(LOG_WARNING, "FontCache: %s holds no font", path.c_str());
        return nullptr;
    }
    // Registered so that its family name matches as well; a refusal only
    // costs that, the file itself still draws.
    FcConfig* config = s.fontConfig();
    if (!config || !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(path.c_str())))
        Logger::log(LOG_WARNING, "Failed to load font: %s cannot be registered", path.c_str());
    s.registry.emplace(path, font);
    return font;
}

std::string FontCache::installedFamily(const std::string& family) {
    // The families the mapping table names, as the Noto CJK families that
    // Debian installs: Songti is a serif (Ming) design, PingFang a sans.
    if (family == "Songti SC")
        return "Noto Serif CJK SC";
    if (family == "Songti TC")
        return "Noto Serif CJK TC";
    if (family == "PingFang SC")
        return "Noto Sans CJK SC";
    if (family == "PingFang TC")
        return "Noto Sans CJK TC";
    return family;
}

std::string FontCache::defaultFontFile(bool bold) {
    // The face every family name falls back to, as the platform's font
    // manager does for a family it does not have.
    return bold ? "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"
                : "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
}

const FontEntry* FontCache::getFont(const FontKey& key) {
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
        if (!entry->face)
            Logger::log(LOG_WARNING, "FontCache: %s cannot be used, drawing with the default family instead",
                        file.c_str());
    }
    if (!entry->face) {
        // A family name, or a font file that could not be opened.
        const std::string family = file.empty() ? installedFamily(key.family) : std::string();
        entry->face = matchFamily(s, family, key.bold);
    }
    if (!entry->face) {
        std::shared_ptr<CustomFont>& fallback = s.defaults[key.bold ? 1 : 0];
        if (!fallback)
            fallback = installedFace(s, defaultFontFile(key.bold), 0);
        if (!fallback && key.bold)
            fallback = installedFace(s, defaultFontFile(false), 0);
        entry->face = fallback;
    }
    if (entry->face) {
        if (!entry->customFont)
            entry->familyName = entry->face->familyName();
        entry->ascent = entry->face->ascent(key.size);
        entry->descent = entry->face->descent(key.size);
        entry->lineHeight = entry->ascent + entry->descent;
        entry->emAscent = entry->face->emAscent(key.size);
        entry->emDescent = key.size - entry->emAscent;
        entry->addFace(entry->face);
    }
    const FontEntry* out = entry.get();
    s.entries.emplace(key, std::move(entry));
    return out;
}

std::string FontCache::getPostScriptName(const std::string& path) {
    const std::string file = fontFilePath(path);
    if (file.empty())
        return std::string();
    std::shared_ptr<CustomFont> font = loadCustomFont(file);
    return font ? font->postScriptName() : std::string();
}

void FontCache::clear() {
    FontState& s = state();
    ++s.generation;
    s.entries.clear();
    s.defaults[0].reset();
    s.defaults[1].reset();
    s.registry.clear();
    s.faces.clear();
    s.dropFallbacks();
    TextBlockCommand::releaseShared();
    // The game's registered files leave fontconfig with it.
    if (s.config)
        FcConfigAppFontClear(s.config);
}

std::uint32_t FontCache::generation() {
    return state().generation;
}

std::size_t FontCache::entryCount() {
    return state().entries.size();
}

std::size_t FontCache::customFontCount() {
    return state().registry.size();
}

} // namespace nimbo
