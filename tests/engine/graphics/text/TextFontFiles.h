#pragma once
// The Debian font files the text tests pin their expectations to, and the
// design advances FreeType reads from them.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace texttest {

inline const std::string kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
inline const std::string kCjkSans = "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc";
inline const std::string kCjkSerif = "/usr/share/fonts/opentype/noto/NotoSerifCJK-Regular.ttc";

// The font packages are in the setup's list; a run without them says so.
#define TEXTTEST_REQUIRE_FONTS()                                                                             \
    do {                                                                                                     \
        for (const std::string& f : {texttest::kSans, texttest::kSansBold, texttest::kCjkSans})              \
            if (!std::filesystem::exists(f))                                                                 \
                GTEST_SKIP() << f << " missing: install fonts-dejavu-core and fonts-noto-cjk";               \
    } while (0)

// What `read` gives from the face (index `index` of the file), or -1 when
// the face cannot be opened.
template <typename Read> inline float fromFace(const std::string& file, int index, Read read) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    float v = -1;
    if (FT_Init_FreeType(&library) != 0)
        return v;
    if (FT_New_Face(library, file.c_str(), index, &face) == 0) {
        v = read(face);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return v;
}

// The unhinted advance of `c` in the face at `size` pixels per em.
inline float designAdvance(const std::string& file, char32_t c, float size, int index = 0) {
    return fromFace(file, index, [&](FT_Face face) {
        if (FT_Load_Char(face, c, FT_LOAD_NO_SCALE) != 0)
            return -1.0f;
        return static_cast<float>(face->glyph->advance.x) * size / static_cast<float>(face->units_per_EM);
    });
}

// The part of the em square above the baseline, from the face's OS/2
// typographic ascender and descender.
inline float emAscentOf(const std::string& file, float size) {
    return fromFace(file, 0, [&](FT_Face face) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
        if (!os2)
            return -1.0f;
        return size * static_cast<float>(os2->sTypoAscender) /
               static_cast<float>(os2->sTypoAscender - os2->sTypoDescender);
    });
}

inline float designMetric(const std::string& file, bool ascent, float size) {
    return fromFace(file, 0, [&](FT_Face face) {
        return static_cast<float>(ascent ? face->ascender : -face->descender) * size /
               static_cast<float>(face->units_per_EM);
    });
}

} // namespace texttest
