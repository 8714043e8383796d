/*
 * Checks how ZipFile and PackageList read archives, and the RC4 routine that packages are
 * enciphered with. Archives are first written to disk with writeZip, then opened by path or loaded
 * as a string and given to openMemory, so a test can flip, cut or encipher the bytes in between.
 * Entries come back in a ByteBuffer and are compared as strings. The last test also goes through
 * FileSystem, whose package list and zip password are shared by the whole process, so it clears
 * them around its own use.
 */
#include "engine/services/files/ZipFile.h"
#include "engine/services/files/FileSystem.h"

#include "engine/services/files/ZipFixture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace nimbo;
using nimbotest::readBytes;
using nimbotest::writeBytes;
using nimbotest::writeZip;
using nimbotest::ZipEntry;

namespace {

// Passing the size keeps NUL bytes, which the "stored.bin" comparison depends on.
std::string text(const ByteBuffer& b) {
    return b.isEmpty() ? std::string()
                       : std::string(reinterpret_cast<const char*>(b.getBytes()), b.getSize());
}

// A failed read and an empty entry both give an empty string; `ok` is what tells them apart.
std::string read(ZipFile& zip, const std::string& name, bool* ok = nullptr) {
    ByteBuffer out;
    bool got = zip.readEntry(name, out);
    if (ok)
        *ok = got;
    return text(out);
}

class ZipFileTest : public ::testing::Test {
protected:
    std::string path(const std::string& name) const { return (tmp.path() / name).string(); }
    nimbotest::TempDir tmp;
};

} // namespace

TEST_F(ZipFileTest, ReadsTheSameFromFileAndMemory) {
    std::string archive = path("a.zip");
    // Covers a directory, a deflated, a stored and an empty entry, and one name used twice. The
    // third field chooses between deflating and storing.
    writeZip(archive, {
                          {"dir/", ""},
                          {"dir/file.txt", std::string(5000, 'z'), true},
                          {"stored.bin", std::string("raw\0bytes", 9), false},
                          {"empty.txt", ""},
                          {"twice.txt", "first"},
                          {"twice.txt", "second"},
                      });
    std::string bytes = readBytes(archive);
    ZipFile fromFile, fromMemory;
    ASSERT_TRUE(fromFile.openFile(archive.c_str()));
    ASSERT_TRUE(fromMemory.openMemory(bytes.data(), bytes.size()));
    for (ZipFile* zip : {&fromFile, &fromMemory}) {
        EXPECT_FALSE(zip->contains("dir/")); // directories are not entries
        EXPECT_TRUE(zip->contains("dir/file.txt"));
        EXPECT_EQ(read(*zip, "dir/file.txt"), std::string(5000, 'z'));
        EXPECT_EQ(read(*zip, "stored.bin"), std::string("raw\0bytes", 9));
        // Starts as false, so the true expected below can only have come from the read.
        bool ok = false;
        EXPECT_EQ(read(*zip, "empty.txt", &ok), "");
        EXPECT_TRUE(ok);
        EXPECT_EQ(read(*zip, "twice.txt"), "first"); // the first of a name wins
        // The temporary buffer lives until the end of the full expression, long enough to be
        // passed by reference.
        EXPECT_FALSE(zip->readEntry("missing", *std::make_unique<ByteBuffer>()));
        ZipEntryInfo info = zip->getEntryInfo("dir/file.txt");
        EXPECT_EQ(info.uncompressedSize, 5000u);
        // The stamp is the default `dosDate` of ZipEntry, handed back in its packed form.
        EXPECT_EQ(info.dosDateTime, 0x58A16B20u);
        // An unknown name is answered with a zero size, not with an error, so contains() is the
        // way to ask whether an entry is there.
        EXPECT_EQ(zip->getEntryInfo("missing").uncompressedSize, 0u);
    }
    ByteBuffer out;
    ASSERT_TRUE(fromMemory.readEntry("dir/file.txt", out));
    EXPECT_EQ(out.getBytes()[out.getSize()], 0); // NUL after the bytes
    fromFile.close();
    // A closed archive answers lookups as if it had no entries.
    EXPECT_FALSE(fromFile.contains("dir/file.txt"));
    EXPECT_EQ(fromFile.getEntryInfo("stored.bin").uncompressedSize, 0u);
}

TEST_F(ZipFileTest, DamagedArchivesGiveErrorsNeverCrashes) {
    std::string archive = path("a.zip");
    // The marker at the front can be searched for in the raw archive, because this entry is stored
    // without compression.
    const std::string payload = "PAYLOAD-" + std::string(200, 'p');
    writeZip(archive, {{"keep.txt", "kept"}, {"stored.txt", payload, false}});
    std::string good = readBytes(archive);

    ZipFile zip;
    std::string junk = "this is not a zip archive at all";
    EXPECT_FALSE(zip.openMemory(junk.data(), junk.size()));
    EXPECT_FALSE(zip.isOpen());
    // The pointer is good but the length is zero, which must be refused like junk.
    EXPECT_FALSE(zip.openMemory(good.data(), 0));
    EXPECT_FALSE(zip.openFile(path("missing.zip").c_str()));

    // A flipped byte inside a stored entry: its CRC fails, the rest reads.
    std::string flipped = good;
    auto at = flipped.find("PAYLOAD-");
    ASSERT_NE(at, std::string::npos);
    // Turns the L of "PAYLOAD-" (4C) into l (6C). The length and the directory stay as they were,
    // so the archive still opens and only this entry's CRC is wrong.
    flipped[at + 3] ^= 0x20;
    ASSERT_TRUE(zip.openMemory(flipped.data(), flipped.size()));
    bool ok = true;
    EXPECT_EQ(read(zip, "stored.txt", &ok), "");
    EXPECT_FALSE(ok);
    EXPECT_EQ(read(zip, "keep.txt"), "kept");

    // Every truncation of the archive either fails to open or reads entries
    // whole or not at all.
    for (std::size_t cut = 0; cut < good.size(); cut += 7) {
        // Tries the lengths 0, 7, 14 and so on. `part` is declared before `z` and so is destroyed
        // after it, which keeps the bytes alive as long as the archive opened on them.
        std::string part = good.substr(0, cut);
        ZipFile z;
        if (!z.openMemory(part.data(), part.size()))
            continue;
        for (const auto& name : z.entryNames()) {
            bool got = false;
            std::string content = read(z, name, &got);
            if (got) {
                // A shortened entry would match neither of the two full contents.
                EXPECT_TRUE(content == "kept" || content == payload);
            }
        }
    }
}

TEST_F(ZipFileTest, EntriesThatPointOutsideTheArchiveAreNotIndexed) {
    EXPECT_TRUE(ZipFile::isSafeEntryName("a/b/c.txt"));
    // Two dots count only as a whole segment; "..b" and "c..txt" are ordinary names.
    EXPECT_TRUE(ZipFile::isSafeEntryName("a/..b/c..txt"));
    for (const char* bad : {"../evil.txt", "a/../../evil", "/etc/passwd", "C:/x", "a\\..\\..\\x", ".."})
        EXPECT_FALSE(ZipFile::isSafeEntryName(bad)) << bad;

    std::string archive = path("evil.zip");
    // In the "link" row the last field marks a Unix link, and its content is the link's target.
    writeZip(archive, {
                          {"../evil.txt", "up"},
                          {"/abs.txt", "abs"},
                          {"sub/../../evil2.txt", "up2"},
                          {"link", "/etc/passwd", false, true},
                          {"fine.txt", "fine"},
                      });
    ZipFile zip;
    // Refused names do not fail the archive: it opens, and they are simply left out of the index.
    ASSERT_TRUE(zip.openFile(archive.c_str()));
    EXPECT_EQ(zip.entryNames(), std::vector<std::string>{"fine.txt"});
    EXPECT_FALSE(zip.contains("link"));
}

TEST(Rc4, MatchesThePublishedVectors) {
    struct Case {
        std::string key, plain, hex;
    } cases[] = {
        {"Key", "Plaintext", "BBF316E8D940AF0AD3"},
        {"Wiki", "pedia", "1021BF0420"},
        {"Secret", "Attack at dawn", "459448701A190F4FA514250A38D4"},
    };
    for (const auto& c : cases) {
        std::string data = c.plain;
        // Works in place, so `data` holds the cipher text afterwards.
        rc4Apply(reinterpret_cast<uint8_t*>(data.data()), data.size(), c.key);
        char hex[3];
        std::string got;
        // The unsigned type matters: a plain char of 80 hex or more could be sign-extended and
        // print as eight digits, too many for `hex`.
        for (unsigned char ch : data) {
            std::snprintf(hex, sizeof hex, "%02X", ch);
            got += hex;
        }
        EXPECT_EQ(got, c.hex);
    }
}

TEST_F(ZipFileTest, EncipheredPackagesOpenOnlyWithTheirKey) {
    std::string archive = path("plain.zip");
    writeZip(archive, {{"game.json", "{\"a\":1}"}});
    std::string bytes = readBytes(archive);
    // RC4 combines the data with a key stream by XOR, so the call that enciphers here is also the
    // one that deciphers. The whole archive is covered, its directory included, and without the
    // key not even the names can be read.
    rc4Apply(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), "k3y");
    std::string enciphered = path("enc.zip");
    writeBytes(enciphered, bytes);

    PackageList list;
    EXPECT_FALSE(list.add(enciphered));          // no key: not an archive
    EXPECT_FALSE(list.add(enciphered, "wrong")); // wrong key: not an archive
    // A refused package leaves no place behind in the list.
    EXPECT_EQ(list.size(), 0u);
    ASSERT_TRUE(list.add(enciphered, "k3y"));
    ByteBuffer out;
    ASSERT_TRUE(list.readEntry("game.json", out));
    EXPECT_EQ(text(out), "{\"a\":1}");

    // Through the file system, the key is its zip password.
    FileSystem::clearPackages();
    // Has to be set before addPackage, which is given no key of its own.
    FileSystem::setZipPassword("k3y");
    EXPECT_TRUE(FileSystem::addPackage(enciphered));
    EXPECT_EQ(text(FileSystem::readFromPackages("game.json")), "{\"a\":1}");
    // The password would otherwise stay in force for the archives and tests that follow.
    FileSystem::setZipPassword("");
    FileSystem::clearPackages();

    // A package named by a relative path is read from the packages already open.
    std::string outer = path("outer.zip");
    writeZip(outer, {{"inner.zip", readBytes(archive), false}});
    // This list is separate from FileSystem's, yet "inner.zip" is found because a relative name is
    // looked up among the packages opened there.
    PackageList nested;
    FileSystem::clearPackages();
    ASSERT_TRUE(FileSystem::addPackage(outer));
    ASSERT_TRUE(nested.add("inner.zip"));
    EXPECT_TRUE(nested.contains("game.json"));
    FileSystem::clearPackages();
}
