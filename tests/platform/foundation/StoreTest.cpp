/*
 * Checks the stored and in-memory state of the foundation layer: atomic file writes, preferences,
 * sandbox folders, bundle lookup and notifications. The file tests work on real files in a
 * temporary directory of their own, and a second UserDefaults opened on the same path shows what
 * really reached the disk. The sandbox test changes the home and the standard preferences of the
 * whole process, so it has to put both back. The notification tests need no files and rely on post
 * calling the handlers before it returns.
 */
#include "platform/foundation/Bundle.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Notification.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <sys/stat.h>

using namespace platform;

TEST(FileUtil, AtomicWriteReplacesWholeFileWithMode) {
    nimbotest::TempDir dir;
    // The folder "sub" does not exist yet, so the write has to create it.
    auto file = dir / "sub" / "a.txt";
    std::error_code ec;
    ASSERT_TRUE(writeFileAtomically(file, "first", ec, 0600)) << ec.message();
    ASSERT_TRUE(writeFileAtomically(file, "second", ec, 0600));
    EXPECT_EQ(readWholeFile(file).value(), "second");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    // The mask keeps the permission bits and drops the file type that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // No temporary files are left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir / "sub"), {}), 1);
}

TEST(FileUtil, WriteIntoAFileInPlaceOfADirectoryFails) {
    nimbotest::TempDir dir;
    std::error_code ec;
    // A regular file where a folder is needed makes the write fail for any user, whereas
    // permission bits would not stop root.
    ASSERT_TRUE(writeFileAtomically(dir / "blocker", "x", ec));
    EXPECT_FALSE(writeFileAtomically(dir / "blocker" / "child", "y", ec));
    EXPECT_TRUE(ec);
    EXPECT_FALSE(readWholeFile(dir / "missing").has_value());
}

TEST(UserDefaults, ValuesSurviveARestart) {
    nimbotest::TempDir dir;
    auto file = dir / "prefs.json";
    {
        // The scope ends this object before the file is opened again, so the checks below can only
        // see what was saved.
        UserDefaults d(file);
        EXPECT_TRUE(d.set("name", "ann"));
        EXPECT_TRUE(d.set("count", 3));
        EXPECT_TRUE(d.set("flag", true));
        EXPECT_TRUE(d.set("list", nlohmann::json::array({1, 2})));
        EXPECT_TRUE(d.set("gone", "x"));
        EXPECT_TRUE(d.remove("gone"));
        EXPECT_TRUE(d.setText("empty", ""));
    }
    UserDefaults again(file);
    EXPECT_EQ(again.string("name"), "ann");
    EXPECT_EQ(again.integer("count"), 3);
    EXPECT_TRUE(again.boolean("flag"));
    EXPECT_EQ(again.object("list"), nlohmann::json::array({1, 2}));
    EXPECT_FALSE(again.contains("gone"));
    EXPECT_EQ(again.string("missing", "dflt"), "dflt");
    // The key exists but holds "ann", so the fallback is used for a wrong type as well as for a
    // missing key.
    EXPECT_EQ(again.integer("name", 7), 7) << "text that is not a number reads as the fallback";
    // text() tells an empty string from an absent key and from a number.
    EXPECT_EQ(again.text("name"), "ann");
    EXPECT_EQ(again.text("empty"), "");
    EXPECT_EQ(again.text("count"), std::nullopt);
    EXPECT_EQ(again.text("missing"), std::nullopt);
}

TEST(UserDefaults, NumbersWithoutAnIntegerReadingGiveTheFallback) {
    nimbotest::TempDir dir;
    auto file = dir / "prefs.json";
    {
        // What another writer or a hand edit may leave in the file.
        std::ofstream out(file);
        // "edge" is 2^63, one more than the largest int64, while "low" is exactly -2^63 and still
        // fits. "unsigned" is 2^64 - 1 and does not fit. "frac" is cut towards zero, so -2.75
        // reads as -2.
        out << R"({"huge": 1e300, "tiny": -1e300, "edge": 9223372036854775808.0, "unsigned": 18446744073709551615,
                  "max": 9223372036854775807, "min": -9223372036854775808, "frac": -2.75, "low": -9223372036854775808.0})";
    }
    UserDefaults d(file);
    // JSON has no form for NaN or infinity, yet storing them succeeds and reading them as integers
    // gives the fallback.
    EXPECT_TRUE(d.set("nan", std::nan("")));
    EXPECT_TRUE(d.set("inf", std::numeric_limits<double>::infinity()));
    // -1 is the fallback passed below. No readable value in the table equals it, so a fallback
    // cannot be mistaken for a real reading.
    const struct {
        const char* key;
        std::int64_t expected;
    } cases[] = {
        {"huge", -1},
        {"tiny", -1},
        {"edge", -1},
        {"unsigned", -1},
        {"nan", -1},
        {"inf", -1},
        {"max", std::numeric_limits<std::int64_t>::max()},
        {"min", std::numeric_limits<std::int64_t>::min()},
        {"low", std::numeric_limits<std::int64_t>::min()},
        {"frac", -2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(d.integer(c.key, -1), c.expected) << c.key;
}

TEST(UserDefaults, WriteInterruptedBeforeRenameKeepsEarlierValues) {
    nimbotest::TempDir dir;
    auto file = dir / "prefs.json";
    {
        UserDefaults d(file);
        ASSERT_TRUE(d.set("token", "old"));
    }
    // A crash between writing the temporary file and renaming it leaves a
    // half-written temporary beside the real file.
    std::ofstream(dir / ".prefs.json.ABC123") << "{\"token\": \"ne";
    // Loading ignores the stray temporary, and the set below shows that it does not block later
    // writes either.
    UserDefaults again(file);
    EXPECT_EQ(again.string("token"), "old");
    ASSERT_TRUE(again.set("token", "new"));
    // A fresh object reads the file, so this proves the new value is on disk and not just in
    // memory.
    EXPECT_EQ(UserDefaults(file).string("token"), "new");
}

TEST(UserDefaults, UnwritableFileKeepsMemoryAsItWas) {
    nimbotest::TempDir dir;
    std::error_code ec;
    // With a file in place of the folder, every save fails. A failed set must return false and
    // leave the key out of memory too, so that memory and disk do not drift apart.
    writeFileAtomically(dir / "blocker", "x", ec);
    UserDefaults d(dir / "blocker" / "prefs.json");
    EXPECT_FALSE(d.set("k", 1));
    EXPECT_FALSE(d.contains("k"));
}

TEST(UserDefaults, CorruptFileStartsEmptyAndInvalidUtf8IsStored) {
    nimbotest::TempDir dir;
    // A file that cannot be parsed counts as empty, and the set below can still replace it.
    std::ofstream(dir / "p.json") << "not json";
    UserDefaults d(dir / "p.json");
    EXPECT_FALSE(d.contains("x"));
    // The byte 0x80 cannot stand alone in UTF-8, and the JSON library by default throws when it
    // writes such text. The test asks only that the key survives, not that the bytes come back
    // unchanged.
    EXPECT_TRUE(d.set("bytes", std::string("a\x80z")));
    EXPECT_TRUE(UserDefaults(dir / "p.json").contains("bytes"));
}

TEST(Sandbox, DirectoriesLiveUnderOneHome) {
    nimbotest::TempDir dir;
    auto before = Sandbox::home();
    Sandbox::setHome(dir.path());
    EXPECT_EQ(Sandbox::documents(), dir / "Documents");
    EXPECT_EQ(Sandbox::library(), dir / "Library");
    EXPECT_EQ(Sandbox::caches(), dir / "Library" / "Caches");
    EXPECT_EQ(Sandbox::tmp(), dir / "tmp");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "Library" / "Caches"));
    // Drops any standard object made for the earlier home, so that the next call to standard
    // builds one under the new home.
    UserDefaults::resetStandard();
    EXPECT_TRUE(UserDefaults::standard().set("k", "v"));
    EXPECT_TRUE(std::filesystem::exists(dir / "Library" / "Preferences"));
    // Done again before leaving, or later code in this process would keep using preferences inside
    // a directory that is about to be deleted.
    UserDefaults::resetStandard();
    Sandbox::setHome(before);
}

TEST(Bundle, InfoAndResourcesStayInsideTheBundle) {
    nimbotest::TempDir dir;
    auto res = dir / "bundle";
    std::filesystem::create_directories(res / "game");
    // The version is a JSON number here but is read back as the text "42". No version name is
    // given, so versionName falls back to "1.0".
    std::ofstream(res / "Info.json")
        << R"({"CFBundleName":"Demo","CFBundleIdentifier":"org.demo","CFBundleVersion":42})";
    std::ofstream(res / "game" / "v.json") << "{}";
    std::ofstream(dir / "secret.txt") << "s";
    Bundle b(res);
    EXPECT_EQ(b.name(), "Demo");
    EXPECT_EQ(b.identifier(), "org.demo");
    EXPECT_EQ(b.versionCode(), "42");
    EXPECT_EQ(b.versionName(), "1.0");
    EXPECT_TRUE(b.pathForResource("game/v", "json").has_value());
    // secret.txt does exist one level above the bundle, so this is refused for leaving the bundle
    // and not for a missing file. The absolute path below names the same file.
    EXPECT_FALSE(b.pathForResource("../secret", "txt").has_value());
    EXPECT_FALSE(b.pathForResource("game/missing", "json").has_value());
    EXPECT_FALSE(b.pathForResource((dir / "secret").string(), "txt").has_value());
}

TEST(NotificationCenter, DeliversByNameAndSenderOnThePostingThread) {
    NotificationCenter center;
    int a = 0, any = 0, fromSender = 0;
    // Only the addresses matter; they serve as two distinct senders.
    int sender = 0, other = 0;
    std::string info;
    auto idA = center.addObserver("A", nullptr, [&](const Notification& n) {
        ++a;
        info = n.userInfo.value("k", "");
    });
    // An empty name matches every name and a null sender every sender. The three posts below
    // therefore give any = 3, while a counts both "A" posts and fromSender only the last.
    center.addObserver("", nullptr, [&](const Notification&) { ++any; });
    center.addObserver("A", &sender, [&](const Notification&) { ++fromSender; });
    center.post("A", &other, {{"k", "v"}});
    center.post("B");
    center.post("A", &sender);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(any, 3);
    EXPECT_EQ(fromSender, 1);
    // The second "A" carried no userInfo, so the handler replaced "v" with the default.
    EXPECT_EQ(info, "");
    center.removeObserver(idA);
    center.post("A");
    EXPECT_EQ(a, 2);
}

// The engine reads notifications through these, without the JSON library: a
// value of another type than asked reads as absent rather than throwing out
// of the poster's call.
TEST(NotificationCenter, UserInfoReadsByTypeAndPostsText) {
    NotificationCenter center;
    std::vector<Notification> seen;
    center.addObserver("", nullptr, [&](const Notification& n) { seen.push_back(n); });
    center.post("J", nullptr,
                {{"s", "text"}, {"e", ""}, {"n", 2.5}, {"i", 7}, {"r", {1, "x", 3.5, 4}}, {"o", {{"a", 1}}}});
    // The value looks like JSON but must stay a plain string; it is not parsed into an object.
    center.postText("T", nullptr, {{"op", "addLog"}, {"value", "{\"type\":\"log\"}"}});
    center.post("N", nullptr, nlohmann::json::array({1, 2}));
    ASSERT_EQ(seen.size(), 3u);
    const auto& j = seen[0];
    EXPECT_EQ(userInfoText(j, "s"), "text");
    EXPECT_EQ(userInfoText(j, "e"), "");
    EXPECT_EQ(userInfoText(j, "n"), std::nullopt);
    EXPECT_EQ(userInfoText(j, "missing"), std::nullopt);
    EXPECT_EQ(userInfoNumber(j, "n"), 2.5);
    EXPECT_EQ(userInfoNumber(j, "i"), 7.0);
    EXPECT_EQ(userInfoNumber(j, "s"), std::nullopt);
    // An element that is not a number becomes 0 instead of being left out, so the others keep
    // their positions. An object or a single number, as checked next, gives an empty list.
    EXPECT_EQ(userInfoNumbers(j, "r"), (std::vector<double>{1, 0, 3.5, 4}));
    EXPECT_TRUE(userInfoNumbers(j, "o").empty());
    EXPECT_TRUE(userInfoNumbers(j, "n").empty());
    EXPECT_EQ(seen[1].userInfo, (nlohmann::json{{"op", "addLog"}, {"value", "{\"type\":\"log\"}"}}));
    EXPECT_EQ(userInfoText(seen[1], "value"), "{\"type\":\"log\"}");
    // A userInfo that is no dictionary has no keys.
    EXPECT_EQ(userInfoNumber(seen[2], "0"), std::nullopt);
}

TEST(NotificationCenter, ObserverRemovedByAnEarlierHandlerIsNotCalled) {
    NotificationCenter center;
    NotificationCenter::ObserverId second = 0;
    int calls = 0;
    // Takes second by reference, since that observer is registered afterwards. This handler runs
    // first, and its removal must count within the post already being delivered.
    center.addObserver("N", nullptr, [&](const Notification&) { center.removeObserver(second); });
    second = center.addObserver("N", nullptr, [&](const Notification&) { ++calls; });
    center.post("N");
    EXPECT_EQ(calls, 0);
}
