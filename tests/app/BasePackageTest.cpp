// Base-package files: entry names, checks, unpacking and the swap.
#include <gtest/gtest.h>

#include <filesystem>

#include "ShellTestSupport.h"
#include "app/update/BasePackage.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

TEST(BasePackageTest, EntryNames) {
    const std::pair<const char*, bool> cases[] = {
        {"index.html", true},     {"js/game.js", true},     {"assets/", true},        {"a/b/c.png", true},
        {"../evil", false},       {"a/../../evil", false},  {"/etc/passwd", false},   {"a//b", false},
        {"./a", false},           {"a/./b", false},         {"..", false},            {"", false},
        {"a\\..\\b", false},      {"a\nb", false},          {"...", true},            {"a/..b", true},
    };
    for (auto [name, safe] : cases) EXPECT_EQ(basepack::isSafeEntryName(name), safe) << name;
}

TEST(BasePackageTest, UnpacksIntoAFreshDirectory) {
    nimbotest::TempDir dir;
    auto zip = (dir / "p.zip").string();
    ASSERT_TRUE(shelltest::writeZip(zip, {{"index.html", "<html/>"}, {"js/", ""}, {"js/game.js", "go()"}}));
    EXPECT_TRUE(basepack::verifyArchive(zip).ok);
    auto result = basepack::unpack(zip, dir / "out");
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(shelltest::readFile((dir / "out/js/game.js").string()), "go()");
    // The destination must be new.
    EXPECT_FALSE(basepack::unpack(zip, dir / "out").ok);
}

TEST(BasePackageTest, RefusesUnsafeAndDamagedArchivesWithoutLeavingFiles) {
    nimbotest::TempDir dir;
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> entries;
    } cases[] = {
        {"parent", {{"ok.txt", "1"}, {"../escaped.txt", "x"}}},
        {"absolute", {{"ok.txt", "1"}, {(dir / "absolute.txt").string(), "x"}}},
        {"nested parent", {{"a/../../escaped2.txt", "x"}}},
    };
    for (const auto& c : cases) {
        auto zip = (dir / "bad.zip").string();
        std::remove(zip.c_str());
        ASSERT_TRUE(shelltest::writeZip(zip, c.entries)) << c.what;
        EXPECT_FALSE(basepack::verifyArchive(zip).ok) << c.what;
        auto result = basepack::unpack(zip, dir / "out");
        EXPECT_FALSE(result.ok) << c.what;
        EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(dir / "absolute.txt"));

    // Truncated archive and a file that is no archive at all.
    auto good = shelltest::zipBytes((dir / "g.zip").string(), {{"index.html", std::string(5000, 'x')}});
    std::FILE* f = std::fopen((dir / "cut.zip").c_str(), "wb");
    std::fwrite(good.data(), 1, good.size() / 2, f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "cut.zip").ok);
    EXPECT_FALSE(basepack::unpack(dir / "cut.zip", dir / "out").ok);
    f = std::fopen((dir / "page.zip").c_str(), "wb");
    std::fputs("<html>404</html>", f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "page.zip").ok);
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A flipped byte in the compressed data fails the checksum.
    std::string flipped = good;
    flipped[40] = static_cast<char>(flipped[40] ^ 0x55);
    f = std::fopen((dir / "flip.zip").c_str(), "wb");
    std::fwrite(flipped.data(), 1, flipped.size(), f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "flip.zip").ok);
}

TEST(BasePackageTest, SwapReplacesTheWholeDirectory) {
    nimbotest::TempDir dir;
    fs::create_directories(dir / "target");
    shelltest::writeZip((dir / "p.zip").string(), {{"new.txt", "n"}});
    std::FILE* f = std::fopen((dir / "target/old.txt").c_str(), "wb");
    std::fclose(f);
    ASSERT_TRUE(basepack::unpack(dir / "p.zip", dir / "fresh").ok);
    std::string error;
    ASSERT_TRUE(basepack::swapDirectory(dir / "fresh", dir / "target", dir / "trash", &error)) << error;
    EXPECT_TRUE(fs::exists(dir / "target/new.txt"));
    EXPECT_FALSE(fs::exists(dir / "target/old.txt"));
    EXPECT_FALSE(fs::exists(dir / "trash"));
    EXPECT_FALSE(fs::exists(dir / "fresh"));
    // A missing fresh directory leaves the target as it was.
    EXPECT_FALSE(basepack::swapDirectory(dir / "fresh", dir / "target", dir / "trash", &error));
    EXPECT_TRUE(fs::exists(dir / "target/new.txt"));
}

TEST(BasePackageTest, Sha256) {
    nimbotest::TempDir dir;
    std::FILE* f = std::fopen((dir / "abc").c_str(), "wb");
    std::fputs("abc", f);
    std::fclose(f);
    EXPECT_EQ(basepack::sha256File(dir / "abc"),
              std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    EXPECT_FALSE(basepack::sha256File(dir / "missing").has_value());
}

} // namespace
