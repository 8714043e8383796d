// Game paths over a scratch work directory and packages made by Python's
// zipfile: classification, normalisation and refusal of escaping paths,
// status, package copies on disk and temporary names.
#include "engine/services/gamefs/GamePath.h"
#include "engine/services/gamefs/FsTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

using namespace nimbo;
using fstest::WorkFixture;

namespace {

// Checks how GamePath turns a script's path text into a kind and a disk path, and what status,
// reading, extraction and temporary names then make of it. The fixture supplies a scratch work
// directory with its roots set up; tests that need package entries open a package first. Expected
// disk paths are built from the work directory, so they pin the layout of the roots under it. A
// refused path shows itself as an invalid kind, an empty string, an empty buffer or no status,
// depending on the call.
class GamePathTest : public WorkFixture {};

TEST_F(GamePathTest, ClassifiesAndResolvesUnderTheRightRoot) {
    const std::string w = work.string() + "/";
    struct Case {
        std::string text;
        GamePath::Kind kind;
        std::string disk; // empty for invalid
    } cases[] = {
        {"user://user/a/b.txt", GamePath::kUser, w + "user/a/b.txt"},
        {"user://USER/a.txt", GamePath::kUser, w + "user/a.txt"},
        {"user://cache/c.bin", GamePath::kCache, w + "cache/c.bin"},
        {"user://tmp/t", GamePath::kTmp, w + "tmp/t"},
        {"user://user", GamePath::kUser, w + "user/"},
        {"user://user/", GamePath::kUser, w + "user/"},
        {"user://user/s.txt?v=2#x", GamePath::kUser, w + "user/s.txt"},
        {"user://user/a/./b/../c", GamePath::kUser, w + "user/a/c"},
        {"img/a.png", GamePath::kPackage, w + "package/img/a.png"},
        {"/img/a.png", GamePath::kPackage, w + "package/img/a.png"},
        {"img/x/../a.png", GamePath::kPackage, w + "package/img/a.png"},
        {"user://other/a", GamePath::kInvalid, ""},
        {"http://host/a.png", GamePath::kInvalid, ""},
        {"./a.png", GamePath::kInvalid, ""},
        {":a", GamePath::kInvalid, ""},
        // Every way out of a root is refused.
        {"user://user/../cache/x", GamePath::kInvalid, ""},
        {"user://user/a/../../x", GamePath::kInvalid, ""},
        {"user://tmp/..", GamePath::kInvalid, ""},
        {"img/../../etc/passwd", GamePath::kInvalid, ""},
        {"/../x", GamePath::kInvalid, ""},
        {std::string("user://user/a\0b", 15), GamePath::kInvalid, ""},
        {"user://user/" + std::string(300, 'n'), GamePath::kInvalid, ""},
        {"user://user/" + std::string(GamePath::kMaxPathLength + 1, 'a').replace(100, 1, "/"),
         GamePath::kInvalid, ""},
    };
    for (const auto& c : cases) {
        GamePath p(c.text);
        // Only the first 60 characters are printed, as some cases are hundreds of characters long.
        EXPECT_EQ(p.kind(), c.kind) << c.text.substr(0, 60);
        EXPECT_EQ(p.diskPath(), c.disk) << c.text.substr(0, 60);
    }
}

TEST_F(GamePathTest, WithoutAWorkDirectoryNothingResolvesToTheDisk) {
    // The order matters: the roots and the file system's state are cleared first, so that
    // initRoots runs with no work directory to build on.
    GamePath::clearRoots();
    FileSystem::reset();
    GamePath::initRoots();
    for (const char* text : {"user://user/a.txt", "user://cache/a", "user://tmp/a"}) {
        GamePath p(text);
        EXPECT_EQ(p.kind(), GamePath::kInvalid) << text;
        EXPECT_TRUE(p.diskPath().empty()) << text;
    }
    // Only the disk path is checked for a package path here, not its kind.
    EXPECT_TRUE(GamePath("a.png").diskPath().empty());
}

TEST_F(GamePathTest, RootsAreMadeAndTheUserRootIsADirectory) {
    for (const char* dir : {"user", "cache", "tmp", "package", "subpacks"})
        EXPECT_TRUE(std::filesystem::is_directory(work / dir)) << dir;
    EXPECT_TRUE(GamePath("user://user").isDirectory());
    EXPECT_TRUE(GamePath("user://user/").isDirectory());
    EXPECT_FALSE(GamePath("user://user/").isFile());
}

TEST_F(GamePathTest, StatusOfFilesDirectoriesAndPackageEntries) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"img/a.png", "12345"}, {"main.js", "x"}}));
    fstest::putFile(work / "user/d/f.txt", "hello");

    auto entry = GamePath("/img/a.png").stat();
    ASSERT_TRUE(entry);
    // 33152 is 0o100600: 32768 for a regular file plus 384 for read and write by the owner.
    EXPECT_EQ(entry->mode, 33152);
    EXPECT_EQ(entry->size, 5);
    EXPECT_EQ(entry->lastModifiedTime, 1589711404); // 2020-05-17 10:30:04 UTC
    EXPECT_EQ(entry->lastAccessedTime, entry->lastModifiedTime);
    EXPECT_FALSE(entry->isDirectory);

    EXPECT_TRUE(GamePath("main.js").isFile());
    // isFile accepts this entry by its bare name, yet stat returns nothing, so a true isFile does
    // not promise a status.
    EXPECT_FALSE(GamePath("main.js").stat());

    auto file = GamePath("user://user/d/f.txt").stat();
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, 5);
    EXPECT_FALSE(file->isDirectory);
    // The file was written moments ago, so only a lower bound can be checked, a time in September
    // 2020.
    EXPECT_GT(file->lastModifiedTime, 1600000000);
    EXPECT_GT(file->createTime, 1600000000);

    auto dir = GamePath("user://user/d").stat();
    ASSERT_TRUE(dir);
    EXPECT_TRUE(dir->isDirectory);
    // A path that is valid but missing and one under an unknown root both give no status, so stat
    // alone cannot tell them apart.
    EXPECT_FALSE(GamePath("user://user/none").stat());
    EXPECT_FALSE(GamePath("user://other/d").stat());
}

TEST_F(GamePathTest, ReadsPackageEntriesAsStoredAndDiskFilesAsText) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"t.txt", "\\ufeffpkg"}}));
    // The literal is split because "\xbfd" would be read as one hex escape that swallows the "d"
    // of "disk".
    fstest::putFile(work / "user/t.txt", "\xef\xbb\xbf"
                                         "disk");
    ByteBuffer pkg = GamePath("t.txt").read(false);
    // The mark's three bytes are still there, six bytes in all, whereas the same call on the disk
    // file below drops them.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(pkg.getBytes()), pkg.getSize()), "\xef\xbb\xbfpkg");
    ByteBuffer disk = GamePath("user://user/t.txt").read(false);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(disk.getBytes()), disk.getSize()), "disk");
    EXPECT_TRUE(GamePath("user://x/t.txt").read(true).isEmpty());
}

TEST_F(GamePathTest, ParentPath) {
    struct {
        const char* path;
        const char* parent;
    } cases[] = {{"a/b/", "a"}, {"a/b/c", "a/b"}, {"a", ""}, {"/a", ""}, {"", ""}, {"/r/user/", "/r"}};
    for (const auto& c : cases)
        EXPECT_EQ(GamePath::parentPath(c.path), c.parent) << c.path;
}

TEST_F(GamePathTest, ExtractToDiskCopiesEntriesUnderThePackageRootOnly) {
    ASSERT_NO_FATAL_FAILURE(openPackage({{"fonts/f.ttf", "FONT"}}));
    const std::string plain = GamePath::extractToDisk("fonts/f.ttf");
    EXPECT_EQ(plain, work.string() + "/package/fonts/f.ttf");
    EXPECT_EQ(fstest::fileText(plain), "FONT");
    // A leading "/" names the same entry.
    EXPECT_EQ(GamePath::extractToDisk("/fonts/f.ttf"), plain);
    // In turn: an entry the package lacks, a user path, a climb out of the root, a foreign scheme
    // and no path at all. Each yields an empty string, which callers must test for.
    for (const char* refused :
         {"fonts/none.ttf", "user://user/f.ttf", "../fonts/f.ttf", "http://h/f.ttf", ""})
        EXPECT_EQ(GamePath::extractToDisk(refused), "") << refused;
}

TEST_F(GamePathTest, StaticUnzipFileNeverWritesOutsideThePackageRoot) {
    // An archive whose entry climbs out through "..": the package list does
    // not index it, and a direct copy refuses it.
    const auto archive = tmp.path() / "evil.zip";
    ASSERT_TRUE(fstest::pythonZip(archive, fstest::zipEntries({{"../../escape.txt", "x"}, {"ok.txt", "y"}})));
    // The bad entry does not make the package unusable: adding it succeeds and ok.txt can still be
    // copied below.
    ASSERT_TRUE(FileSystem::addPackage(archive.string()));
    std::string out;
    EXPECT_FALSE(staticUnzipFile("../../escape.txt", out));
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "escape.txt"));
    EXPECT_TRUE(staticUnzipFile("ok.txt", out));
    EXPECT_EQ(out, work.string() + "/package/ok.txt");
}

TEST_F(GamePathTest, TemporaryNamesDifferAndStayUnderTheTmpRoot) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string disk, fs;
        GamePath::makeTempFilePath(&disk, &fs, ".png");
        // rfind with position 0 can match only at the start, so this is a prefix test.
        EXPECT_EQ(fs.rfind("user://tmp/tmp_", 0), 0u) << fs;
        EXPECT_EQ(disk, work.string() + "/tmp/" + fs.substr(11));
        EXPECT_EQ(fs.substr(fs.size() - 4), ".png");
        EXPECT_EQ(GamePath(fs).diskPath(), disk);
        // insert reports false in second for a name already in the set, which is how a repeat
        // among the 50 is caught.
        EXPECT_TRUE(seen.insert(fs).second) << fs;
        // Only a name is made; the file is left for the caller to create.
        EXPECT_FALSE(std::filesystem::exists(disk));
    }
}

} // namespace
