/*
 * Drives FileSystem and FileUtils over real files in a scratch directory: charset conversion on
 * reads, the order of packages and bundle, writes, appends, directory calls and path containment.
 * The fixture points the bundle root into that directory, then clears the package list and the
 * other file system state, which are reached through static calls and would otherwise carry over
 * between tests. Input is planted with the byte helpers, read back through the engine and compared
 * as strings. Checks on messages go through a capture object hooked into Logger. The containment
 * test works on path strings alone and needs no fixture.
 */
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"

#include "engine/runtime/base/Logger.h"
#include "engine/services/files/ZipFixture.h"
#include "platform/foundation/Bundle.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

using namespace nimbo;
using nimbotest::readBytes;
using nimbotest::writeBytes;
using nimbotest::writeZip;

namespace {

// The size is passed along, so bytes after an embedded NUL stay in the string. An empty buffer
// takes its own branch and its pointer is never read.
std::string text(const ByteBuffer& b) {
    return b.isEmpty() ? std::string()
                       : std::string(reinterpret_cast<const char*>(b.getBytes()), b.getSize());
}

// Captures engine log lines while alive.
struct LogCapture {
    std::vector<std::string> lines;
    LogCapture() {
        // The hook holds `this`, so the object must stay where it was built: a copy would leave
        // the hook filling the first object's list.
        Logger::setConsoleHook([this](const char*, const char* t) { lines.emplace_back(t); });
    }
    // Without this the next log line after the scope ends would be added to a destroyed vector.
    ~LogCapture() { Logger::setConsoleHook({}); }
    // Looks at one captured line at a time, so a part split over two log calls is not found.
    bool contains(const std::string& part) const {
        for (auto& l : lines)
            if (l.find(part) != std::string::npos)
                return true;
        return false;
    }
};

class FileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        bundle = tmp.path() / "bundle";
        // writeBytes creates no parent directories, so "game" has to exist before a test plants
        // files in it.
        std::filesystem::create_directories(bundle / "game");
        platform::Bundle::setMainResourcePath(bundle);
        FileSystem::clearPackages();
        FileSystem::reset();
    }
    // Runs before the members are destroyed, so packages opened from archives in `tmp` are dropped
    // while `tmp` still exists.
    void TearDown() override { FileSystem::clearPackages(); }
    std::string path(const std::string& name) const { return (tmp.path() / name).string(); }

    nimbotest::TempDir tmp;
    std::filesystem::path bundle;
};

} // namespace

// Each row goes through one file twice, converted and raw. With no charset named, a leading mark
// picks the decoding and is itself dropped: FF FE 68 00 69 00 2D 4E gives the units 0068 0069
// 4E2D, which come out as "hi" and the three bytes of `zhong`. Rows with zero bytes pass an
// explicit length, because a bare literal would end at the first zero.
TEST_F(FileSystemTest, TextReadsHandleMarksAndCharsets) {
    const std::string zhong = "\xE4\xB8\xAD"; // U+4E2D in UTF-8
    // In the surrogate row, 3D D8 00 DE gives the units D83D and DE00. Together they are 10000 +
    // 3D * 400 + 200 = 1F600 (hex), which takes four bytes in UTF-8.
    struct Case {
        const char* label;
        std::string bytes;
        const char* charset;
        std::string expected;
    } cases[] = {
        {"utf8 mark dropped", "\xEF\xBB\xBFhi" + zhong, nullptr, "hi" + zhong},
        {"utf16 mark alone", std::string("\xFF\xFE", 2), nullptr, ""},
        {"utf16be mark alone", std::string("\xFE\xFF", 2), nullptr, ""},
        {"utf16le",
         std::string("\xFF\xFE"
                     "h\0i\0\x2D\x4E",
                     8),
         nullptr, "hi" + zhong},
        {"utf16be", std::string("\xFE\xFF\0h\0i\x4E\x2D", 8), nullptr, "hi" + zhong},
        {"utf16le odd byte dropped",
         std::string("\xFF\xFE"
                     "h\0i\0X",
                     7),
         nullptr, "hi"},
        {"utf16le surrogate pair", std::string("\xFF\xFE\x3D\xD8\x00\xDE", 6), nullptr, "\xF0\x9F\x98\x80"},
        {"plain utf8", "plain", "UTF8", "plain"},
        {"gbk declared", "\xD6\xD0\xCE\xC4", "gbk", zhong + "\xE6\x96\x87"},
        // A bad pair spoils only itself; the Chinese text around it stays.
        {"gbk with one bad pair", "\xD6\xD0\xA1\xFF\xCE\xC4", "gbk", zhong + "\xEF\xBF\xBD\xE6\x96\x87"},
        {"gbk cut at the end", "\xD6\xD0\xD6", "gbk", zhong + "\xEF\xBF\xBD"},
        {"empty", "", nullptr, ""},
    };
    for (const auto& c : cases) {
        std::string file = path("t.txt");
        writeBytes(file, c.bytes);
        ByteBuffer got = FileSystem::readFile(file, false, c.charset);
        EXPECT_EQ(text(got), c.expected) << c.label;
        // The byte just past the reported size must be zero, so a non-empty result can be used as
        // a C string. The guard keeps the check away from an empty buffer, which may have no bytes
        // at all.
        if (!got.isEmpty()) {
            EXPECT_EQ(got.getBytes()[got.getSize()], 0) << c.label;
        }
        // Raw reads never convert.
        EXPECT_EQ(text(FileSystem::readFile(file, true, c.charset)), c.bytes) << c.label;
    }

    LogCapture log;
    std::string file = path("legacy.txt");
    writeBytes(file, "\xD6\xD0");
    // An unknown charset does not fail the read: the bytes come back as they are and the trouble
    // shows up only in the log.
    EXPECT_EQ(text(FileSystem::readFile(file, false, "x-no-such-charset")), "\xD6\xD0");
    EXPECT_TRUE(log.contains("Covert to charset \"x-no-such-charset\" failed"));
}

TEST_F(FileSystemTest, RelativePathsComeFromPackagesThenTheBundleAndNeverLeaveIt) {
    // game/a.txt exists in the bundle and in the package with different contents, so the bytes
    // returned tell which source answered.
    writeBytes((bundle / "game/a.txt").string(), "from bundle");
    writeBytes((bundle / "game/only.txt").string(), "\xEF\xBB\xBF"
                                                    "bundle only");
    writeBytes(path("secret.txt"), "outside");
    std::string zip = path("p.zip");
    writeZip(zip, {{"game/a.txt", "\xEF\xBB\xBF"
                                  "from package"}});
    ASSERT_TRUE(FileSystem::addPackage(zip));

    // The package wins and is never converted, whatever the charset says.
    EXPECT_EQ(text(FileSystem::readFile("game/a.txt", false, "gbk")), "\xEF\xBB\xBF"
                                                                      "from package");
    EXPECT_EQ(text(FileSystem::readFile("game/only.txt", false)), "bundle only");
    EXPECT_TRUE(FileSystem::exists("game/a.txt"));
    EXPECT_TRUE(FileSystem::isDirectory("game"));

    // The climbs start at once, after a real directory and after a dot segment. secret.txt lies
    // right beside the bundle directory, so following any of them would reach a file that exists.
    for (const char* escape : {"../secret.txt", "game/../../secret.txt", "./../secret.txt"}) {
        EXPECT_TRUE(FileSystem::readFile(escape, true).isEmpty()) << escape;
        EXPECT_FALSE(FileSystem::exists(escape)) << escape;
    }
    // Dot segments are not refused as such: this path goes up and comes back without leaving the
    // bundle. The read is raw, so the mark stays.
    EXPECT_EQ(text(FileSystem::readFile("game/../game/only.txt", true)), "\xEF\xBB\xBF"
                                                                         "bundle only");

    // With the package gone the same name falls through to the bundle copy, so the earlier package
    // answer must not stick.
    FileSystem::clearPackages();
    EXPECT_EQ(text(FileSystem::readFile("game/a.txt", true)), "from bundle");
}

TEST_F(FileSystemTest, WorkDirectoryAlwaysEndsWithASlash) {
    FileSystem::setWorkDirectory("/w/games");
    EXPECT_EQ(FileSystem::getWorkDirectory(), "/w/games/");
    FileSystem::setWorkDirectory("/w/games/");
    EXPECT_EQ(FileSystem::getWorkDirectory(), "/w/games/");
    // An empty directory still gets its slash and so names the root, while reset() below leaves a
    // string with no slash at all.
    FileSystem::setWorkDirectory("");
    EXPECT_EQ(FileSystem::getWorkDirectory(), "/");
    FileSystem::reset();
    EXPECT_EQ(FileSystem::getWorkDirectory(), "");
}

TEST_F(FileSystemTest, WholeFileWritesReplaceAtOnceAndReportFailures) {
    std::string file = path("data.bin");
    ASSERT_TRUE(FileSystem::writeFile(file, "old", 3));
    ::chmod(file.c_str(), 0640);
    // The file was given mode 0640 above. Replacing it with a newly made file would lose that
    // unless the mode is carried over.
    ASSERT_TRUE(FileSystem::writeFile(file, "new content", 11));
    EXPECT_EQ(readBytes(file), "new content");
    struct stat st {};
    ::stat(file.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0640u); // the file keeps its permissions

    // A null pointer is accepted together with length zero, and the result is an existing empty
    // file.
    ASSERT_TRUE(FileSystem::writeFile(file, nullptr, 0));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(std::filesystem::file_size(file), 0u);

    LogCapture log;
    // Missing parent directories are not created by a write; it returns false and logs the reason.
    EXPECT_FALSE(FileSystem::writeFile(path("missing/dir/x.bin"), "x", 1));
    EXPECT_TRUE(log.contains("cannot write"));
    // A directory in the way: the write fails and the directory is untouched.
    std::filesystem::create_directories(path("adir/inner"));
    EXPECT_FALSE(FileSystem::writeFile(path("adir"), "x", 1));
    EXPECT_TRUE(std::filesystem::is_directory(path("adir/inner")));
    // No temporary file is left behind.
    for (auto& e : std::filesystem::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().find(".data.bin."), std::string::npos);

    // Appending by relative path is refused, and nothing may appear in the process's current
    // directory either.
    EXPECT_FALSE(FileSystem::appendFile("relative.bin", "x", 1));
    EXPECT_FALSE(std::filesystem::exists("relative.bin"));
    // The first append creates the file, the second adds to its end.
    EXPECT_TRUE(FileSystem::appendFile(path("log.txt"), "a", 1));
    EXPECT_TRUE(FileSystem::appendFile(path("log.txt"), "b", 1));
    EXPECT_EQ(readBytes(path("log.txt")), "ab");
}

TEST_F(FileSystemTest, DirectoryCreation) {
    std::filesystem::create_directories(path("one"));
    // Makes two missing levels in one call and accepts the trailing slash.
    EXPECT_TRUE(FileUtils::createDirectories(path("one/two/three/")));
    EXPECT_TRUE(std::filesystem::is_directory(path("one/two/three")));
    EXPECT_TRUE(FileUtils::createDirectories(path("one/two"))); // already there
    // A name without a slash is refused by this call and by createParentDirectory, which finds no
    // parent part in it.
    EXPECT_FALSE(FileUtils::createDirectories("single"));
    EXPECT_FALSE(FileSystem::createParentDirectory("noslash"));
    EXPECT_TRUE(FileSystem::createParentDirectory(path("p/q/file.txt")));
    EXPECT_TRUE(std::filesystem::is_directory(path("p/q")));
    writeBytes(path("plainfile"), "x");
    // A regular file stands where a directory is needed, so the call has to fail.
    EXPECT_FALSE(FileUtils::createDirectories(path("plainfile/sub")));

    auto names = FileSystem::listDirectory(path("one"));
    ASSERT_TRUE(names);
    EXPECT_EQ(*names, std::vector<std::string>{"two"});
    std::filesystem::create_directories(path("empty"));
    // An empty directory gives a list with nothing in it, whereas a plain file or a missing path
    // gives no list. Callers must test the result before they dereference it.
    EXPECT_TRUE(FileSystem::listDirectory(path("empty"))->empty());
    EXPECT_FALSE(FileSystem::listDirectory(path("plainfile")));
    EXPECT_FALSE(FileSystem::listDirectory(path("missing")));
}

// Dot segments are resolved first, then compared with the root: /pre/a/../../etc becomes /etc and
// is outside, /pre/a/../b.png becomes /pre/b.png and is inside. The root works with or without its
// final slash, and /prefix/x shows that sharing the first letters of a root is not enough.
TEST(FileUtilsPaths, ContainmentIsJudgedAfterDotSegments) {
    struct Case {
        const char* root;
        const char* path;
        bool inside;
    } cases[] = {
        {"/pre/", "/pre/a/b.png", true},        {"/pre", "/pre/a/../b.png", true},
        {"/pre/", "/pre/../etc/passwd", false}, {"/pre/", "/pre/a/../../etc", false},
        {"/pre/", "/prefix/x", false},          {"/pre/", "/pre/./x/./y", true},
        {"/pre/", "relative", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FileUtils::isInsideRoot(c.root, c.path), c.inside) << c.path;
    // Counted in levels, a/b/../c goes 1, 2, 1, 2 and stays inside, while a/../../c goes 1, 0, -1
    // and is out, although it ends on a name again.
    EXPECT_TRUE(FileUtils::staysInside("a/b/../c"));
    EXPECT_FALSE(FileUtils::staysInside("a/../../c"));
    EXPECT_FALSE(FileUtils::staysInside(".."));
}
