// Base-package files: entry names, checks, unpacking and the swap.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include <zlib.h>

#include "ShellTestSupport.h"
#include "app/update/BasePackage.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;

namespace {

// Pairs a name with the verdict isSafeEntryName must give. A trailing slash marks a directory and
// is accepted, while an empty component inside a name is refused. Dots matter as whole components:
// "." and ".." are refused, but "..." and "a/..b" are ordinary names.
TEST(BasePackageTest, EntryNames) {
    const std::pair<const char*, bool> cases[] = {
        {"index.html", true}, {"js/game.js", true},    {"assets/", true},      {"a/b/c.png", true},
        {"../evil", false},   {"a/../../evil", false}, {"/etc/passwd", false}, {"a//b", false},
        {"./a", false},       {"a/./b", false},        {"..", false},          {"", false},
        {"a\\..\\b", false},  {"a\nb", false},         {"...", true},          {"a/..b", true},
    };
    for (auto [name, safe] : cases)
        EXPECT_EQ(basepack::isSafeEntryName(name), safe) << name;
}

TEST(BasePackageTest, UnpacksIntoAFreshDirectory) {
    nimbotest::TempDir dir;
    auto zip = (dir / "p.zip").string();
    // Three entries, one of them the bare directory "js/" with no data.
    ASSERT_TRUE(shelltest::writeZip(zip, {{"index.html", "<html/>"}, {"js/", ""}, {"js/game.js", "go()"}}));
    EXPECT_TRUE(basepack::verifyArchive(zip).ok);
    auto result = basepack::unpack(zip, dir / "out");
    ASSERT_TRUE(result.ok) << result.error;
    // Two and not three: the "js/" entry is a directory and is left out of the count of files.
    EXPECT_EQ(result.files, 2u);
    EXPECT_EQ(shelltest::readFile((dir / "out/js/game.js").string()), "go()");
    // The destination must be new.
    EXPECT_FALSE(basepack::unpack(zip, dir / "out").ok);
}

// The bad names come after a good entry in the first two cases, so an unpacking that wrote entries
// as it met them would already have made files by the time it refused.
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
        // The cases share one archive path, so the file of the case before is removed to let the
        // next archive start from nothing.
        auto zip = (dir / "bad.zip").string();
        std::remove(zip.c_str());
        ASSERT_TRUE(shelltest::writeZip(zip, c.entries)) << c.what;
        EXPECT_FALSE(basepack::verifyArchive(zip).ok) << c.what;
        auto result = basepack::unpack(zip, dir / "out");
        EXPECT_FALSE(result.ok) << c.what;
        // The destination itself must be absent, not merely empty. The next case depends on this
        // too, since unpack refuses a destination that exists.
        EXPECT_FALSE(fs::exists(dir / "out")) << c.what;
    }
    EXPECT_FALSE(fs::exists(dir.path().parent_path() / "escaped.txt"));
    // The absolute entry name was built from this same path inside the temporary directory, so a
    // file written there by following the name would be found here.
    EXPECT_FALSE(fs::exists(dir / "absolute.txt"));

    // Truncated archive and a file that is no archive at all.
    auto good = shelltest::zipBytes((dir / "g.zip").string(), {{"index.html", std::string(5000, 'x')}});
    std::FILE* f = std::fopen((dir / "cut.zip").c_str(), "wb");
    // A zip keeps its central directory at the end, so writing the first half of the bytes loses
    // the index of entries along with part of the archive.
    std::fwrite(good.data(), 1, good.size() / 2, f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "cut.zip").ok);
    EXPECT_FALSE(basepack::unpack(dir / "cut.zip", dir / "out").ok);
    f = std::fopen((dir / "page.zip").c_str(), "wb");
    // An HTML error page saved under a zip name, as a download can leave it.
    std::fputs("<html>404</html>", f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "page.zip").ok);
    EXPECT_FALSE(fs::exists(dir / "out"));

    // A flipped byte in the compressed data fails the checksum.
    std::string flipped = good;
    // A local header takes 30 bytes and the name "index.html" 10, so offset 40 is the first byte
    // after the name when the header has no extra field. XOR with a value other than zero is
    // certain to change the byte.
    flipped[40] = static_cast<char>(flipped[40] ^ 0x55);
    f = std::fopen((dir / "flip.zip").c_str(), "wb");
    std::fwrite(flipped.data(), 1, flipped.size(), f);
    std::fclose(f);
    EXPECT_FALSE(basepack::verifyArchive(dir / "flip.zip").ok);
}

// One entry written raw: `data` deflated as it is, with whatever size and
// checksum the header should declare.
bool writeRawEntryZip(const std::string& path, const std::string& name, const std::string& data,
                      std::uint64_t declaredSize, std::uint32_t crc) {
    // The buffer must hold the whole result, because deflate is called once below and is given no
    // second chance to continue. The 64 bytes are room on top of zlib's own bound.
    std::string packed(compressBound(static_cast<uLong>(data.size())) + 64, '\0');
    // Zeroed fields make zlib use its default allocator.
    z_stream zs{};
    // Negative window bits ask for a bare deflate stream without the zlib header and trailer,
    // which is the form a zip entry holds.
    if (deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    zs.next_out = reinterpret_cast<Bytef*>(packed.data());
    zs.avail_out = static_cast<uInt>(packed.size());
    // Z_FINISH in a single call gives Z_STREAM_END when all input was taken and all output fitted;
    // another result means the packed data is incomplete, and the function returns false.
    int rc = deflate(&zs, Z_FINISH);
    // Cuts the buffer to the bytes produced, so that no zero padding follows the stream in the
    // entry.
    packed.resize(zs.total_out);
    // Ends the stream before rc is looked at, so zlib's memory is released on the failing path as
    // well.
    deflateEnd(&zs);
    if (rc != Z_STREAM_END)
        return false;
    std::remove(path.c_str());
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (!zf)
        return false;
    zip_fileinfo info{};
    // The 1 near the end of the arguments selects raw mode: the bytes are stored as given and not
    // deflated a second time, although the entry is marked as deflated.
    if (zipOpenNewFileInZip2_64(zf, name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 9, 1,
                                0) != ZIP_OK)
        return false;
    zipWriteInFileInZip(zf, packed.data(), static_cast<unsigned>(packed.size()));
    // In raw mode the caller supplies the unpacked size and the checksum, which is what lets a
    // header disagree with its data.
    zipCloseFileInZipRaw64(zf, declaredSize, crc);
    return zipClose(zf, nullptr) == ZIP_OK;
}

// The CRC-32 of the unpacked bytes, as a zip header records it. The cases below pass the true
// checksum with a false size, so the size is what is wrong with them.
std::uint32_t crcOf(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

// Hostile packages: each is refused by the check and by the unpacking, which
// leaves nothing behind.
TEST(BasePackageTest, RefusesPackagesBeyondTheLimitsOrUnlikeTheirHeaders) {
    nimbotest::TempDir dir;
    basepack::Limits small;
    // 65,536 bytes: one 40 KiB entry fits, two do not.
    small.maxTotalBytes = 64 * 1024;
    const std::string zeros(8 << 20, '\0'); // 8 MiB that deflate to about 8 KB
    const std::string text(40 * 1024, 'a');
    std::string mixed;
    // 7919 leaves 15 when divided by 26, so the letters advance by 15 places and wrap: a, p, e, t
    // and so on, through all 26 before repeating.
    for (int i = 0; i < 40 * 1024; ++i)
        mixed.push_back(static_cast<char>('a' + (i * 7919) % 26));
    struct Case {
        const char* what;
        // Archives are built by a function so that each is written when its case runs, to the path
        // the loop chooses. The limits `{}` in a case stand for the defaults.
        std::function<bool(const std::string&)> make;
        basepack::Limits limits;
        bool ok;
    } cases[] = {
        {"deflate bomb",
         [&](const std::string& z) {
             // About 1000 bytes come out for each byte stored, and the default limits must refuse
             // that.
             return shelltest::writeZip(z, {{"zeros.bin", zeros}});
         },
         {},
         false},
        {"total beyond the cap",
         [&](const std::string& z) {
             // 2 x 40,960 = 81,920 bytes against a cap of 65,536. Either entry alone would pass,
             // so the sum over the entries has to be checked.
             return shelltest::writeZip(z, {{"a.txt", mixed}, {"b.txt", mixed}});
         },
         small, false},
        {"within the cap",
         [&](const std::string& z) {
             return shelltest::writeZip(z, {{"a.txt", mixed}});
         },
         small, true},
        {"small entries are exempt from the ratio",
         [&](const std::string& z) {
             // A run of one letter also shrinks to a tiny part of its size, yet 40 KiB is small
             // enough to be accepted under the default limits.
             return shelltest::writeZip(z, {{"a.txt", text}});
         },
         {},
         true},
        {"data longer than declared",
         [&](const std::string& z) { return writeRawEntryZip(z, "a.txt", mixed, 1000, crcOf(mixed)); },
         {},
         false},
        {"data shorter than declared",
         [&](const std::string& z) {
             // Declares 163,840 bytes where the stream ends after 40,960; the case above declares
             // 1000 for the same data.
             return writeRawEntryZip(z, "a.txt", mixed, mixed.size() * 4, crcOf(mixed));
         },
         {},
         false},
        {"declared beyond the cap",
         [&](const std::string& z) { return writeRawEntryZip(z, "a.txt", mixed, 1ull << 40, crcOf(mixed)); },
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto zip = (dir / "hostile.zip").string();
        ASSERT_TRUE(c.make(zip));
        // The check and the unpacking get the same limits and must reach the same verdict.
        EXPECT_EQ(basepack::verifyArchive(zip, c.limits).ok, c.ok);
        auto result = basepack::unpack(zip, dir / "out", c.limits);
        EXPECT_EQ(result.ok, c.ok) << result.error;
        EXPECT_EQ(fs::exists(dir / "out"), c.ok);
        // An accepted case leaves its directory behind, and unpack needs a new destination for the
        // next one. After a refused case there is nothing to remove, which is no error.
        fs::remove_all(dir / "out");
    }
}

TEST(BasePackageTest, SwapReplacesTheWholeDirectory) {
    nimbotest::TempDir dir;
    fs::create_directories(dir / "target");
    shelltest::writeZip((dir / "p.zip").string(), {{"new.txt", "n"}});
    // An empty file is enough: its name alone tells later whether the old contents survived.
    std::FILE* f = std::fopen((dir / "target/old.txt").c_str(), "wb");
    std::fclose(f);
    ASSERT_TRUE(basepack::unpack(dir / "p.zip", dir / "fresh").ok);
    std::string error;
    ASSERT_TRUE(basepack::swapDirectory(dir / "fresh", dir / "target", dir / "trash", &error)) << error;
    EXPECT_TRUE(fs::exists(dir / "target/new.txt"));
    // The old file must be gone, which tells a replacement from a merge of the two directories.
    EXPECT_FALSE(fs::exists(dir / "target/old.txt"));
    EXPECT_FALSE(fs::exists(dir / "trash"));
    // The fresh directory has become the target, so it no longer exists under its own name; the
    // second swap below relies on that.
    EXPECT_FALSE(fs::exists(dir / "fresh"));
    // A missing fresh directory leaves the target as it was.
    EXPECT_FALSE(basepack::swapDirectory(dir / "fresh", dir / "target", dir / "trash", &error));
    EXPECT_TRUE(fs::exists(dir / "target/new.txt"));
}

TEST(BasePackageTest, Sha256) {
    nimbotest::TempDir dir;
    std::FILE* f = std::fopen((dir / "abc").c_str(), "wb");
    // fputs writes neither a newline nor the terminating zero, so the file holds exactly the three
    // bytes of the well-known SHA-256 test message.
    std::fputs("abc", f);
    std::fclose(f);
    EXPECT_EQ(basepack::sha256File(dir / "abc"),
              std::optional<std::string>("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
    // A file that can't be read gives no value, not the hash of empty input.
    EXPECT_FALSE(basepack::sha256File(dir / "missing").has_value());
}

} // namespace
