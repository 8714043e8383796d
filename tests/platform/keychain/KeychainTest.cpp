/*
 * Exercises the file-backed keychain on real files in a temporary directory: the status of each
 * operation, what a second store on the same path reads back, the permissions and neighbours of
 * the file, and the treatment of contents that cannot be parsed. Each test makes its own TempDir,
 * so items do not carry over between tests. The second test also changes the sandbox home and the
 * process environment, and has to do so before it asks for the standard store.
 */
#include "platform/keychain/Keychain.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>

using platform::Keychain;

namespace {

// Gives 0 when stat fails, so a missing path fails the comparison with 0600 or 0700. The mask
// drops the file type: 0100600 for a regular file becomes 0600.
unsigned modeOf(const std::filesystem::path& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return 0;
    return st.st_mode & 0777;
}

} // namespace

TEST(Keychain, ItemsLiveByServiceAndAccountAndSurviveANewStore) {
    nimbotest::TempDir dir;
    const auto file = dir / "Keychain" / "items.json";
    {
        Keychain keychain(file);
        // The explicit length of 7 keeps the zero byte and what follows it; from the bare literal
        // the string would end at "bin".
        EXPECT_EQ(keychain.add("svc", "acct", std::string("bin\0ary", 7)), Keychain::Status::Success);
        EXPECT_EQ(keychain.add("svc", "other", "x"), Keychain::Status::Success);
        EXPECT_EQ(keychain.add("svc", "acct", "again"), Keychain::Status::DuplicateItem);
        EXPECT_EQ(keychain.update("svc", "other", "y"), Keychain::Status::Success);
        EXPECT_EQ(keychain.update("svc", "missing", "y"), Keychain::Status::ItemNotFound);
    }
    // The first store is destroyed by now, so this one has to find the items through the path
    // alone.
    Keychain reopened(file);
    // Also shows that the refused second add left the first value in place.
    EXPECT_EQ(reopened.copy("svc", "acct").value(), std::string("bin\0ary", 7));
    EXPECT_EQ(reopened.copy("svc", "other").value(), "y");
    EXPECT_FALSE(reopened.copy("other", "acct").has_value());
    EXPECT_EQ(reopened.remove("svc", "acct"), Keychain::Status::Success);
    EXPECT_EQ(reopened.remove("svc", "acct"), Keychain::Status::ItemNotFound);
    EXPECT_FALSE(reopened.copy("svc", "acct").has_value());
    EXPECT_EQ(reopened.add("", "", "x"), Keychain::Status::BadParameter);
}

TEST(Keychain, FileIsPrivateAndWrittenWithoutLeftovers) {
    nimbotest::TempDir dir;
    platform::Sandbox::setHome(dir.path());
    unsetenv("DBUS_SESSION_BUS_ADDRESS"); // no Secret Service: the file store
    testing::internal::CaptureStderr();
    auto keychain = Keychain::standard();
    Keychain::standard();
    const std::string said = testing::internal::GetCapturedStderr();
    // The fallback is said, once.
    const std::string line = "no unlocked Secret Service on the session bus";
    ASSERT_NE(said.find(line), std::string::npos) << said;
    // The search restarts one character past the first hit, so npos here means there is no second
    // one.
    EXPECT_EQ(said.find(line, said.find(line) + 1), std::string::npos) << said;
    EXPECT_EQ(keychain.backend(), Keychain::Backend::File);
    ASSERT_EQ(keychain.file(), dir.path() / "Library" / "Keychain" / "items.json");
    ASSERT_EQ(keychain.add("s", "a", "secret"), Keychain::Status::Success);
    EXPECT_EQ(modeOf(keychain.file()), 0600u);
    EXPECT_EQ(modeOf(keychain.file().parent_path()), 0700u);
    // A default-constructed directory_iterator is the end, so this counts entries; a temporary
    // file left beside items.json would make it 2.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(keychain.file().parent_path()), {}), 1);
    // The value is not stored as plain text (it is base64), though the file is private anyway.
    EXPECT_EQ(platform::readWholeFile(keychain.file())->find("secret"), std::string::npos);
}

TEST(Keychain, DamagedFileReadsAsEmptyAndIsKeptAsideOnTheNextWrite) {
    nimbotest::TempDir dir;
    const auto file = dir / "items.json";
    std::error_code ec;
    ASSERT_TRUE(platform::writeFileAtomically(file, "{not json", ec));
    Keychain keychain(file);
    EXPECT_FALSE(keychain.copy("s", "a").has_value());
    EXPECT_EQ(keychain.add("s", "a", "v"), Keychain::Status::Success);
    EXPECT_EQ(keychain.copy("s", "a").value(), "v");
    EXPECT_EQ(platform::readWholeFile(dir / "items.json.damaged").value(), "{not json");

    // Items of the wrong shape are skipped, not fatal.
    ASSERT_TRUE(platform::writeFileAtomically(
        file, R"({"version":1,"items":[3,{"svce":1,"acct":"a"},{"svce":"s","acct":"a","data":"!!"}]})", ec));
    // The third item does match "s" and "a", but "!!" is not base64, so it yields no value either.
    // The same store answered "v" earlier, so it must have looked at the replaced file again.
    EXPECT_FALSE(keychain.copy("s", "a").has_value());
    EXPECT_EQ(keychain.add("t", "a", "w"), Keychain::Status::Success);
    EXPECT_EQ(keychain.copy("t", "a").value(), "w");
}
