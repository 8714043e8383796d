// Fonts read with FreeType from the font files of Debian's DejaVu package:
// PostScript names, line heights against FreeType's own design metrics, the
// font choice of a text renderer, the cache's lifetime, and game fonts taken
// out of a zip package made with the zip tool.
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/text/GameFonts.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/services/files/FileSystem.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace nimbo;

namespace {

const std::string kDir = "/usr/share/fonts/truetype/dejavu/";
const std::string kSans = kDir + "DejaVuSans.ttf";
const std::string kSansBold = kDir + "DejaVuSans-Bold.ttf";
const std::string kSerif = kDir + "DejaVuSerif.ttf";

// Ascent + descent at `size` pixels per em as FreeType states them for the
// face (design units scaled by the em size).
float freetypeLineHeight(const std::string& file, float size) {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return -1;
    float height = -1;
    if (FT_New_Face(library, file.c_str(), 0, &face) == 0) {
        height = static_cast<float>(face->ascender - face->descender) * size /
                 static_cast<float>(face->units_per_EM);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(library);
    return height;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

class FontCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const std::string& f : {kSans, kSansBold, kSerif})
            NIMBO_REQUIRE_TOOL(std::filesystem::exists(f), f + " of fonts-dejavu-core");
        FontCache::clear();
    }
    void TearDown() override {
        FontCache::clear();
        FileSystem::clearPackages();
        FileSystem::reset();
    }
    nimbotest::TempDir tmp;
};

TEST_F(FontCacheTest, PostScriptNamesOfFontFilesAndNothingForOtherFiles) {
    writeFile(tmp / "notes.ttf", "this is no font at all");
    writeFile(tmp / "empty.otf", "");
    struct Case {
        std::string path;
        std::string name;
    } cases[] = {
        {kSans, "DejaVuSans"},
        {kSansBold, "DejaVuSans-Bold"},
        {kSerif, "DejaVuSerif"},
        {(tmp / "notes.ttf").string(), ""},
        {(tmp / "empty.otf").string(), ""},
        {(tmp / "missing.ttf").string(), ""},
        {tmp.path().string(), ""}, // a directory
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FontCache::getPostScriptName(c.path), c.name) << c.path;
    // Only the readable fonts stay registered.
    EXPECT_EQ(FontCache::customFontCount(), 3u);
}

TEST_F(FontCacheTest, LineHeightsFollowTheFacesDesignMetrics) {
    struct Case {
        std::string font;   // what the renderer is given
        std::string metric; // the file whose metrics it must report
        bool bold;
        bool italic;
    } cases[] = {
        {kSans, kSans, false, false},
        {kSerif, kSerif, false, false},
        // A font file keeps its face for bold and italic: only the drawing
        // differs, never the line height.
        {kSerif, kSerif, true, true},
        // A family no installed font answers to falls back to the default
        // face, bold to its bold face.
        {"Nimbo Missing Family", kSans, false, true},
        {"Nimbo Missing Family", kSansBold, true, false},
        {"", kSans, false, false},
    };
    for (const Case& c : cases) {
        TextRenderer renderer;
        renderer.setFontPath(c.font);
        for (float size : {1.0f, 12.0f, 33.5f, 200.0f}) {
            const float expected = freetypeLineHeight(c.metric, size);
            ASSERT_GT(expected, size) << c.metric; // DejaVu's line is taller than its em
            EXPECT_NEAR(renderer.getLineHeight(c.bold, c.italic, size), expected, expected * 1e-5f)
                << c.font << " at " << size;
        }
    }
    TextRenderer renderer;
    renderer.setFontPath(kSans);
    EXPECT_EQ(renderer.getLineHeight(false, false, 0), 0.0f);
    EXPECT_EQ(renderer.getLineHeight(false, false, -10), 0.0f);
    EXPECT_EQ(renderer.getLineHeight(false, false, std::nanf("")), 0.0f);
}

TEST_F(FontCacheTest, TheRendererTakesFilesAsFontsAndOtherTextsAsFamilies) {
    TextRenderer renderer;
    renderer.setFontPath(kSerif);
    EXPECT_EQ(renderer.font(), kSerif);
    renderer.setFontPath("Songti SC");
    EXPECT_EQ(renderer.font(), "Songti SC");
    EXPECT_EQ(renderer.requestedPath(), "Songti SC");
    // A name that climbs out of the application bundle names no file.
    renderer.setFontPath("../../../../../../../../.." + kSerif);
    EXPECT_NEAR(renderer.getLineHeight(false, false, 10), freetypeLineHeight(kSans, 10), 1e-4f);
}

TEST_F(FontCacheTest, EntriesAreMadeOncePerKeyAndDroppedByClear) {
    const FontEntry* a = FontCache::getFont(FontKey(16, 0, kSans, false, false));
    EXPECT_EQ(FontCache::getFont(FontKey(16, 0, kSans, false, false)), a);
    EXPECT_NE(FontCache::getFont(FontKey(16, 2, kSans, false, false)), a);
    EXPECT_NE(FontCache::getFont(FontKey(16, 0, kSans, true, false)), a);
    EXPECT_EQ(a->customFont->path(), kSans);
    EXPECT_TRUE(a->familyName.empty());
    // Mapped family names share their key.
    EXPECT_EQ(FontCache::getFont(FontKey(16, 0, "SimSun", false, false)),
              FontCache::getFont(FontKey(16, 0, "宋体", false, false)));
    const FontEntry* family = FontCache::getFont(FontKey(16, 0, "Nimbo Missing Family", false, false));
    EXPECT_EQ(family->customFont, nullptr);
    EXPECT_EQ(family->familyName, "DejaVu Sans");
    EXPECT_EQ(FontCache::entryCount(), 5u);
    FontCache::clear();
    EXPECT_EQ(FontCache::entryCount(), 0u);
    EXPECT_EQ(FontCache::customFontCount(), 0u);
}

TEST_F(FontCacheTest, FamilyNamesOfTheMappingTable) {
    struct Case {
        const char* asked;
        const char* used;
    } cases[] = {
        {"宋体", "Songti SC"},
        {"simsun", "Songti SC"},
        {"SimSun", "Songti SC"},
        {"\\5B8B\\4F53", "Songti SC"},
        {"黑体", "PingFang SC"},
        {"微软雅黑", "PingFang SC"},
        {"MS MingLiU", "Songti TC"},
        {"微軟新細明體", "Songti TC"},
        {"微軟正黑體", "PingFang TC"},
        {"Microsoft JhengHei", "PingFang TC"},
        {"Arial", "Arial"},
        {"simsun2", "simsun2"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(mapFontFamily(c.asked), c.used) << c.asked;
}

TEST_F(FontCacheTest, GameFontsComeOutOfThePackagesOntoDisk) {
    writeFile(tmp / "src/fonts/title.ttf", "");
    std::filesystem::copy_file(kSans, tmp / "src/fonts/title.ttf",
                               std::filesystem::copy_options::overwrite_existing);
    writeFile(tmp / "src/fonts/readme.ttf", "no font");
    const std::string zip = (tmp / "game.zip").string();
    const std::string command = "cd '" + (tmp / "src").string() + "' && zip -q -r '" + zip + "' fonts";
    ASSERT_EQ(std::system(command.c_str()), 0) << "the zip tool is needed";
    ASSERT_TRUE(FileSystem::addPackage(zip));
    FileSystem::setWorkDirectory((tmp / "work").string());
    const std::string disk = (tmp / "work/package/fonts/title.ttf").string();
    const std::string notFont = (tmp / "work/package/fonts/readme.ttf").string();

    struct Case {
        std::string path;
        std::string json;
    } cases[] = {
        {"fonts/title.ttf", "{\"name\":\"DejaVuSans\",\"path\":\"" + disk + "\"}"},
        {"/fonts/title.ttf", "{\"name\":\"DejaVuSans\",\"path\":\"" + disk + "\"}"},
        {"fonts/readme.ttf", "{\"name\":\"\",\"path\":\"" + notFont + "\"}"},
        {"fonts/missing.ttf", "{\"name\":\"\",\"path\":\"\"}"},
        {"user://user/fonts/title.ttf", "{\"name\":\"\",\"path\":\"\"}"},
        {"http://127.0.0.1/fonts/title.ttf", "{\"name\":\"\",\"path\":\"\"}"},
        {"./fonts/title.ttf", "{\"name\":\"\",\"path\":\"\"}"},
        {kSans, "{\"name\":\"\",\"path\":\"\"}"}, // a disk file is no game path
        {"", "{\"name\":\"\",\"path\":\"\"}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(gameLoadFontJson(c.path), c.json) << c.path;
    EXPECT_EQ(std::filesystem::file_size(disk), std::filesystem::file_size(kSans));
    // The copy measures like the original.
    EXPECT_NEAR(gameTextHeight(disk, 20, false, false), freetypeLineHeight(kSans, 20), 1e-4);
}

TEST_F(FontCacheTest, NoGameFontWithoutAWorkDirectory) {
    writeFile(tmp / "src/a.ttf", "");
    std::filesystem::copy_file(kSans, tmp / "src/a.ttf", std::filesystem::copy_options::overwrite_existing);
    const std::string zip = (tmp / "g.zip").string();
    ASSERT_EQ(std::system(("cd '" + (tmp / "src").string() + "' && zip -q '" + zip + "' a.ttf").c_str()), 0);
    ASSERT_TRUE(FileSystem::addPackage(zip));
    EXPECT_EQ(gameLoadFontJson("a.ttf"), "{\"name\":\"\",\"path\":\"\"}");
}

} // namespace
