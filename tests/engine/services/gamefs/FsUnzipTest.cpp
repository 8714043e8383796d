// fs.unzipFile with archives made by Python's zipfile, sound and malformed:
// entries that climb out, absolute names, links, damaged data, a cut central
// directory and an archive that unpacks to far more than it holds.
#include "engine/services/gamefs/FsOperations.h"
#include "engine/services/gamefs/FsScriptFixture.h"

#include <filesystem>
#include <string>

using fstest::fileText;
using fstest::putFile;
using fstest::pythonZip;
using fstest::zipEntries;

namespace {

// Runs fs.unzipFile from script and checks each outcome twice: by the string its callback reports,
// "z:ok" or "z:err:" with a code, and by the files then found on disk. A test has Python build an
// archive, mostly under the user root, and hands its game path to the script. The default target,
// user/out, has to exist before the call, because a missing target is itself an error, so the
// set-up creates it. The work tree is shared by all calls within one test, so leftovers from one
// call show up in later counts.
class FsUnzipTest : public fstest::FsScriptFixture {
protected:
    void SetUp() override {
        // A fatal assertion in the base set-up only leaves that function. The wrapper makes this
        // one return too, before it uses a work path that was never prepared.
        ASSERT_NO_FATAL_FAILURE(FsScriptFixture::SetUp());
        std::filesystem::create_directories(work / "user/out");
    }
    // The archive made at user://user/<name>.
    std::string archive(const std::string& name, const std::string& body, const std::string& after = "") {
        const auto path = work / "user" / name;
        // EXPECT rather than ASSERT, because the ASSERT macros need a function returning void. A
        // failed build is recorded and the test goes on.
        EXPECT_TRUE(pythonZip(path, body, after));
        return "user://user/" + name;
    }
    std::string unzip(const std::string& archivePath, const std::string& target = "user://user/out") {
        // Both paths are pasted into single-quoted script strings without escaping, so callers
        // must pass names free of quotes and backslashes.
        return run("fs.unzipFile('" + archivePath + "', '" + target + "', cb('z'))");
    }
    std::size_t filesIn(const std::filesystem::path& dir) {
        std::size_t n = 0;
        // The directory must exist, or the iterator throws. is_directory() follows links, so a
        // link to a directory is not counted here.
        for (auto& e : std::filesystem::recursive_directory_iterator(dir))
            if (!e.is_directory())
                ++n;
        return n;
    }
};

TEST_F(FsUnzipTest, ExtractsIntoTheTargetGivenWithOrWithoutSlash) {
    const std::string zip = archive("good.zip", zipEntries({{"a.txt", "A"}, {"sub/b.txt", "BB"}}));
    EXPECT_EQ(unzip(zip), "z:ok");
    EXPECT_EQ(fileText(work / "user/out/a.txt"), "A");
    EXPECT_EQ(fileText(work / "user/out/sub/b.txt"), "BB");
    // The second run reuses the archive and unpacks beside it, in the user root itself.
    EXPECT_EQ(unzip(zip, "user://user/"), "z:ok");
    EXPECT_EQ(fileText(work / "user/sub/b.txt"), "BB");
    // No staging left behind in the tmp root.
    EXPECT_EQ(filesIn(work / "tmp"), 0u);
}

TEST_F(FsUnzipTest, ArchivesInsideTheGamePackageUnpackToo) {
    const auto inner = tmp.path() / "inner.zip";
    ASSERT_TRUE(pythonZip(inner, zipEntries({{"x.txt", "X"}})));
    const auto outer = tmp.path() / "outer.zip";
    // The outer archive is the package and holds the inner one as an entry, so the archive to
    // unpack has no disk path of its own under the user root.
    ASSERT_TRUE(pythonZip(outer, "with zipfile.ZipFile(path, 'w') as zip:\n    zip.write('" + inner.string() +
                                     "', 'res/inner.zip')\n"));
    ASSERT_TRUE(nimbo::FileSystem::addPackage(outer.string()));
    EXPECT_EQ(unzip("res/inner.zip"), "z:ok");
    EXPECT_EQ(fileText(work / "user/out/x.txt"), "X");
}

TEST_F(FsUnzipTest, RefusesTargetsAndArchivesItCannotUse) {
    const std::string zip = archive("good.zip", zipEntries({{"a.txt", "A"}}));
    EXPECT_EQ(unzip("user://user/none.zip"), "z:err:1");
    EXPECT_EQ(unzip(zip, "user://cache/"), "z:err:6");
    EXPECT_EQ(unzip(zip, "user://user/../"), "z:err:6");
    // A target directory that does not exist is not created; it gives the same code as a missing
    // archive.
    EXPECT_EQ(unzip(zip, "user://user/missing"), "z:err:1");
    putFile(work / "user/notzip.zip", "this is not an archive");
    EXPECT_EQ(unzip("user://user/notzip.zip"), "z:err:8");
    EXPECT_EQ(filesIn(work / "user/out"), 0u);
}

TEST_F(FsUnzipTest, EntriesThatLeaveTheTargetAreNeverWritten) {
    // Taken from user/out, the first name would land in work and the second in user. In the link
    // entry, system 3 means Unix, and the upper 16 bits of the attributes hold the mode, 0o120000
    // for a symbolic link plus 0777.
    const std::string zip = archive("evil.zip", R"(
with zipfile.ZipFile(path, 'w') as zip:
    zip.writestr('../../escape1.txt', 'x')
    zip.writestr('sub/../../escape2.txt', 'x')
    zip.writestr('/abs/escape3.txt', 'x')
    link = zipfile.ZipInfo('link')
    link.create_system = 3
    link.external_attr = 0o120777 << 16
    zip.writestr(link, '/etc')
    zip.writestr('ok.txt', 'fine')
)");
    // Bad entries are skipped and do not fail the call, so the one good entry still arrives.
    EXPECT_EQ(unzip(zip), "z:ok");
    EXPECT_EQ(fileText(work / "user/out/ok.txt"), "fine");
    EXPECT_EQ(filesIn(work / "user/out"), 1u);
    // Checked apart from the count above, which would miss a link pointing at a directory such as
    // /etc.
    EXPECT_FALSE(std::filesystem::is_symlink(work / "user/out/link"));
    for (const char* name : {"escape1.txt", "escape2.txt"}) {
        EXPECT_FALSE(std::filesystem::exists(work / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(work / "user" / name)) << name;
        EXPECT_FALSE(std::filesystem::exists(tmp.path() / name)) << name;
    }
    EXPECT_FALSE(std::filesystem::exists("/abs/escape3.txt"));
}

TEST_F(FsUnzipTest, DamagedArchivesLeaveNothingHalfWritten) {
    // The replacement text in the first case has the same 16 bytes of length, so every offset
    // still fits and only the checksum is wrong. In the second, 40 bytes go: the 22-byte end
    // record and the last 18 bytes of the directory before it.
    struct Case {
        const char* name;
        std::string body, after;
    } cases[] = {
        // One stored entry whose bytes no longer match its CRC.
        {"crc.zip",
         "with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED) as zip:\n"
         "    zip.writestr('first.txt', 'good entry')\n"
         "    zip.writestr('second.txt', 'ORIGINAL-CONTENT')\n",
         "data = open(path, 'rb').read().replace(b'ORIGINAL-CONTENT', b'TAMPERED-CONTENT')\n"
         "open(path, 'wb').write(data)\n"},
        // The central directory cut short.
        {"cut.zip", zipEntries({{"a.txt", "A"}, {"b.txt", "B"}}),
         "data = open(path, 'rb').read()\nopen(path, 'wb').write(data[:-40])\n"},
        // 260 MiB of zeros in a few hundred kilobytes.
        {"bomb.zip",
         "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as zip:\n"
         "    zip.writestr('small.txt', 'small')\n"
         "    with zip.open('zeros.bin', 'w', force_zip64=True) as f:\n"
         "        block = bytes(1 << 20)\n"
         "        for i in range(260): f.write(block)\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string zip = archive(c.name, c.body, c.after);
        EXPECT_EQ(unzip(zip), "z:err:8");
        // Zero even though first.txt and small.txt are sound and come first: an archive that fails
        // partway must not leave its earlier entries.
        EXPECT_EQ(filesIn(work / "user/out"), 0u);
        EXPECT_EQ(filesIn(work / "tmp"), 0u);
    }
}

} // namespace

namespace {

// An archive whose content would take the game's files beyond their quota
// is refused before anything is unpacked.
TEST_F(FsUnzipTest, AnArchiveBeyondTheQuotaUnpacksNothing) {
    // Zeros deflate to very little, so the archive itself fits the 128 KiB quota and only its 200
    // KiB of content exceeds it.
    const std::string zip =
        archive("big.zip", "with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as zip:\n"
                           "    zip.writestr('zeros.bin', bytes(200 * 1024))\n");
    nimbo::setFsQuotaForTesting(128 * 1024);
    EXPECT_EQ(unzip(zip), "z:err:9");
    EXPECT_EQ(filesIn(work / "user/out"), 0u);
    // The checks before this are EXPECTs, so a failure still reaches the reset and the small quota
    // does not stay set.
    nimbo::setFsQuotaForTesting(0);
    EXPECT_EQ(unzip(zip), "z:ok");
}

} // namespace
