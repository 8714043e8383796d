// Local and session storage on both back-ends: user-defaults suites in a
// private sandbox and a real SQLite file in a scratch work directory.
#include "engine/services/storage/LocalStorage.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/storage/StorageManager.h"
#include "platform/foundation/Sandbox.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <vector>

using namespace nimbo;

namespace {

enum class Backend { UserDefaults, Sqlite };

class StorageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::Sandbox::setHome(home.path());
        FileSystem::setWorkDirectory((home / "work").string());
        RuntimeOptions::clear();
        RuntimeOptions::set("runtime.mode", "0");
        StorageManager::resetSessionsForTesting();
        Logger::setConsoleHook([this](const char* level, const char* text) {
            std::lock_guard<std::mutex> lock(logMutex);
            logLines.push_back(std::string(level) + ": " + text);
        });
    }
    void TearDown() override {
        StorageManager::shutdown();
        StorageManager::resetSessionsForTesting();
        LocalStorage::setLimitBytesForTesting(0);
        Logger::setConsoleHook({});
        RuntimeOptions::clear();
    }
    void useBackend(Backend b) {
        if (b == Backend::Sqlite)
            RuntimeOptions::set("localStorageDb", "store/local.db");
    }
    // A context restart: the back-end is closed and opened again.
    void restart(const std::string& url) {
        StorageManager::shutdown();
        StorageManager::init(url);
    }
    std::string get(const std::string& key) {
        bool missing = false;
        std::string v = StorageManager::getItem(key, missing);
        return missing ? "<missing>" : v;
    }
    std::string session(const std::string& key) {
        bool missing = false;
        std::string v = StorageManager::sessionGetItem(key, missing);
        return missing ? "<missing>" : v;
    }
    std::vector<std::string> keys() {
        rapidjson::Document d;
        d.Parse(StorageManager::getItemKeyList().c_str());
        std::vector<std::string> out;
        if (!d.IsObject() || !d.HasMember("keys"))
            return out;
        for (auto& k : d["keys"].GetArray())
            out.emplace_back(k.GetString(), k.GetStringLength());
        std::sort(out.begin(), out.end());
        return out;
    }
    std::string log() {
        std::lock_guard<std::mutex> lock(logMutex);
        std::string all;
        for (auto& l : logLines)
            all += l + "\n";
        return all;
    }

    nimbotest::TempDir home;
    std::mutex logMutex;
    std::vector<std::string> logLines;
};

class BothBackends : public StorageFixture, public ::testing::WithParamInterface<Backend> {};

INSTANTIATE_TEST_SUITE_P(Storage, BothBackends, ::testing::Values(Backend::UserDefaults, Backend::Sqlite),
                         [](const auto& info) {
                             return info.param == Backend::Sqlite ? "Sqlite" : "UserDefaults";
                         });

TEST_P(BothBackends, StoresAnyTextAndKeepsItAcrossRestarts) {
    useBackend(GetParam());
    StorageManager::init("http://game.example:8080/index.html");
    const std::string nul("a\0b", 3);
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"plain", "value"},
        {"empty", ""},
        {"it's", "O'Brien said 'hi'"},
        {"x'); DROP TABLE data; --", "still a value"},
        {nul, std::string("v\0w", 3)},
        {"\xE4\xB8\xAD\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
    };
    for (const auto& [k, v] : cases)
        EXPECT_TRUE(StorageManager::setItem(k, v)) << k;
    EXPECT_TRUE(StorageManager::setItem("plain", "replaced"));
    restart("http://game.example:8080/other.html");
    for (const auto& [k, v] : cases) {
        if (k == "plain")
            continue;
        EXPECT_EQ(get(k), v) << k;
    }
    EXPECT_EQ(get("plain"), "replaced");
    EXPECT_EQ(get("absent"), "<missing>");
    auto list = keys();
    EXPECT_EQ(list.size(), cases.size());
    EXPECT_EQ(std::count(list.begin(), list.end(), "plain"), 1);
    EXPECT_EQ(std::count(list.begin(), list.end(), nul), 1);

    StorageManager::removeItem("it's");
    StorageManager::removeItem("never there");
    EXPECT_EQ(get("it's"), "<missing>");
    StorageManager::clear();
    restart("http://game.example:8080/");
    EXPECT_EQ(get("plain"), "<missing>");
    EXPECT_TRUE(keys().empty());
}

TEST_P(BothBackends, MalformedTextIsStoredAsReplacementCharacters) {
    useBackend(GetParam());
    StorageManager::init("http://a/");
    // An encoded lone surrogate and a stray continuation byte.
    ASSERT_TRUE(StorageManager::setItem("k\xED\xA0\x80", "v\x80z"));
    restart("http://a/");
    EXPECT_EQ(get("k\xEF\xBF\xBD"), "v\xEF\xBF\xBDz");
}

TEST_P(BothBackends, QuotaRefusesAWriteWholeAndFreesSpaceOnRemoval) {
    useBackend(GetParam());
    StorageManager::init("http://q/");
    LocalStorage::setLimitBytesForTesting(100);
    ASSERT_TRUE(StorageManager::setItem("a", std::string(60, 'x')));
    EXPECT_FALSE(StorageManager::setItem("b", std::string(40, 'y'))); // 61 + 41 > 100
    EXPECT_EQ(get("b"), "<missing>");
    // Replacing a value counts only the difference.
    EXPECT_TRUE(StorageManager::setItem("a", std::string(90, 'z')));
    EXPECT_FALSE(StorageManager::setItem("a", std::string(100, 'z')));
    EXPECT_EQ(get("a"), std::string(90, 'z'));
    StorageManager::removeItem("a");
    EXPECT_TRUE(StorageManager::setItem("b", std::string(40, 'y')));
    // The count survives a restart.
    restart("http://q/");
    EXPECT_EQ(StorageManager::backend()->usedBytes(), 41);
    EXPECT_FALSE(StorageManager::setItem("c", std::string(60, 'c')));
}

TEST_P(BothBackends, MegabytesFitUpToTheTenMegabyteLimit) {
    useBackend(GetParam());
    StorageManager::init("http://big/");
    const std::string threeMb(3 << 20, 'm');
    EXPECT_TRUE(StorageManager::setItem("one", threeMb));
    EXPECT_TRUE(StorageManager::setItem("two", threeMb));
    EXPECT_TRUE(StorageManager::setItem("three", threeMb));
    EXPECT_FALSE(StorageManager::setItem("four", threeMb));
    restart("http://big/");
    EXPECT_EQ(get("three").size(), threeMb.size());
    EXPECT_EQ(get("four"), "<missing>");
    rapidjson::Document d;
    d.Parse(StorageManager::getItemKeyList().c_str());
    ASSERT_TRUE(d.IsObject());
    EXPECT_EQ(d["limitSize"].GetInt(), 10240);
}

// A script filling its quota in a loop must not rewrite the store once per
// item: writes are held and written back together, and none that returned is
// lost by a restart.
TEST_P(BothBackends, WritesAreHeldUntilWrittenBackAndNoneIsLost) {
    useBackend(GetParam());
    StorageManager::init("http://batch/");
    ASSERT_TRUE(StorageManager::setItem("first", "1"));
    StorageManager::flush(true);
    const std::filesystem::path file =
        GetParam() == Backend::Sqlite
            ? home / "work" / "store" / "local.db"
            : platform::Sandbox::library() / "Preferences" / UserDefaultsStorage::suiteFileName("batch");
    // What another reader of the file sees: the user-defaults file is
    // replaced whole on each write (a new inode); SQLite rows are seen only
    // once committed.
    auto onDisk = [&]() -> std::string {
        if (GetParam() == Backend::UserDefaults) {
            std::ifstream in(file);
            return std::string(std::istreambuf_iterator<char>(in), {});
        }
        sqlite3* db = nullptr;
        std::string keys;
        if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(db, "SELECT key FROM data ORDER BY key", -1, &st, nullptr);
            while (st && sqlite3_step(st) == SQLITE_ROW)
                keys += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))) + ",";
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return keys;
    };
    const std::string before = onDisk();
    ASSERT_NE(before.find("first"), std::string::npos) << before;
    LocalStorage::setLimitBytesForTesting(64 * 1024);
    int stored = 0;
    while (StorageManager::setItem("k" + std::to_string(stored), std::string(1000, 'v')))
        stored++;
    // The quota stays exact: the item that did not fit is not there.
    const std::string refused = "k" + std::to_string(stored);
    EXPECT_LE(StorageManager::backend()->usedBytes(), 64 * 1024);
    EXPECT_GT(StorageManager::backend()->usedBytes() + std::int64_t(refused.size()) + 1000, 64 * 1024);
    EXPECT_EQ(get(refused), "<missing>");
    EXPECT_EQ(onDisk(), before) << "written through item by item";
    StorageManager::flush(true);
    EXPECT_NE(onDisk().find("k" + std::to_string(stored - 1)), std::string::npos);

    // Written after the last write-back, then the context stops.
    ASSERT_TRUE(StorageManager::setItem("last", "x"));
    StorageManager::removeItem("first");
    restart("http://batch/");
    EXPECT_EQ(get("last"), "x");
    EXPECT_EQ(get("first"), "<missing>");
    EXPECT_EQ(get("k0"), std::string(1000, 'v'));
}

// Files in the sandbox are outside input: a store that nests without end is
// taken as damaged instead of exhausting the stack while it is read.
TEST_F(StorageFixture, AStoreFileNestedMillionsDeepOpensEmpty) {
    const auto file =
        platform::Sandbox::library() / "Preferences" / UserDefaultsStorage::suiteFileName("deep");
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        const std::size_t depth = 2000000;
        out << "{\"k\":" << std::string(depth, '[') << std::string(depth, ']') << "}";
    }
    StorageManager::init("http://deep/");
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_TRUE(StorageManager::setItem("k", "v"));
    EXPECT_EQ(get("k"), "v");
}

// A kill during a write-back left temporaries beside the store: opening it
// removes its own (and only its own), and the store reads as it was.
TEST_F(StorageFixture, OpeningTheStoreRemovesItsStaleTemporaries) {
    const auto prefs = platform::Sandbox::library() / "Preferences";
    const std::string mine = UserDefaultsStorage::suiteFileName("stale");
    const std::string other = UserDefaultsStorage::suiteFileName("other");
    std::filesystem::create_directories(prefs);
    std::ofstream(prefs / mine) << "{\"k\":\"kept\"}";
    const struct {
        std::string name;
        bool removed;
    } files[] = {
        {"." + mine + ".a1B2c3", true},   {"." + mine + ".Zz9Yy8", true},
        {"." + other + ".a1B2c3", false}, // another store's
        {"." + mine + ".a1B2c3d", false}, // not a temporary's name
        {mine + ".a1B2c3", false},
    };
    for (const auto& f : files)
        std::ofstream(prefs / f.name) << std::string(1000, 'x');
    StorageManager::init("http://stale/");
    EXPECT_EQ(get("k"), "kept");
    for (const auto& f : files)
        EXPECT_EQ(std::filesystem::exists(prefs / f.name), !f.removed) << f.name;
}

TEST_F(StorageFixture, SitesAreHostAndPort) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"http://Game.Example:8080/a/b?x=1#f", "game.example:8080"},
        {"https://user:secret@host.example/p", "host.example"},
        {"http://host.example", "host.example"},
        {"http://h:1?q", "h:1"},
        {"", ""},
        {"not a url", ""},
    };
    for (const auto& [url, site] : cases)
        EXPECT_EQ(StorageManager::siteOf(url), site) << url;
}

TEST_F(StorageFixture, UserDefaultsSuitesArePerSiteAndSqliteIsShared) {
    StorageManager::init("http://h:1/");
    StorageManager::setItem("k", "port 1");
    StorageManager::sessionSetItem("s", "session 1");
    restart("http://h:2/");
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_EQ(session("s"), "<missing>");
    restart("http://H:1/other");
    EXPECT_EQ(get("k"), "port 1");
    EXPECT_EQ(session("s"), "session 1");

    RuntimeOptions::set("localStorageDb", "store/local.db");
    restart("http://h:1/");
    StorageManager::setItem("shared", "yes");
    StorageManager::sessionSetItem("s2", "only here");
    restart("http://elsewhere/");
    EXPECT_EQ(get("shared"), "yes");
    EXPECT_EQ(session("s2"), "<missing>");
    EXPECT_TRUE(std::filesystem::is_regular_file(home / "work" / "store" / "local.db"));
}

TEST_F(StorageFixture, MiniGameModesUseTheIdentificationOption) {
    RuntimeOptions::set("runtime.mode", "1");
    RuntimeOptions::set("wx.identification", "game-42");
    StorageManager::init("");
    EXPECT_EQ(StorageManager::identification(), "game-42");
    StorageManager::setItem("k", "v");
    RuntimeOptions::set("wx.identification", "game-43");
    restart("");
    EXPECT_EQ(get("k"), "<missing>");
    RuntimeOptions::set("wx.identification", "game-42");
    restart("http://ignored/");
    EXPECT_EQ(get("k"), "v");
}

TEST_F(StorageFixture, SessionMapsOutliveAContextButNotTheProcess) {
    StorageManager::init("http://s/");
    EXPECT_TRUE(StorageManager::sessionSetItem("k", ""));
    StorageManager::sessionSetItem("gone", "x");
    StorageManager::sessionRemoveItem("gone");
    restart("http://s/");
    EXPECT_EQ(session("k"), "");
    EXPECT_EQ(session("gone"), "<missing>");
    StorageManager::sessionClear();
    EXPECT_EQ(session("k"), "<missing>");
    StorageManager::sessionSetItem("k", "v");
    StorageManager::resetSessionsForTesting();
    restart("http://s/");
    EXPECT_EQ(session("k"), "<missing>");
    // The same limit holds for session maps.
    LocalStorage::setLimitBytesForTesting(10);
    EXPECT_FALSE(StorageManager::sessionSetItem("key", "12345678"));
    EXPECT_EQ(session("key"), "<missing>");
}

TEST_F(StorageFixture, SuiteFileNamesStayInsideThePreferences) {
    const std::vector<std::string> names = {"",
                                            ".",
                                            "..",
                                            "../../etc/passwd",
                                            "h:8080",
                                            "h%3A8080",
                                            "a/b",
                                            std::string(400, 'l'),
                                            std::string(400, 'l') + "x"};
    std::set<std::string> seen;
    for (const auto& n : names) {
        std::string file = UserDefaultsStorage::suiteFileName(n);
        EXPECT_EQ(file.find('/'), std::string::npos) << file;
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(file.rfind("localStorage-", 0), 0u) << file;
        EXPECT_TRUE(seen.insert(file).second) << "two suites share " << file;
    }
    StorageManager::init("http://../../x/");
    StorageManager::setItem("k", "v");
    StorageManager::flush(true);
    for (auto& entry : std::filesystem::directory_iterator(platform::Sandbox::library() / "Preferences"))
        EXPECT_EQ(entry.path().filename().string().rfind("localStorage-", 0), 0u);
}

TEST_F(StorageFixture, FailedStatementsAreLoggedWithoutTheirValues) {
    RuntimeOptions::set("localStorageDb", "/proc/no/such/dir/local.db");
    StorageManager::init("http://f/");
    EXPECT_NE(log().find("sqlite3_open fail,dbName:/proc/no/such/dir/local.db"), std::string::npos) << log();
    EXPECT_FALSE(StorageManager::setItem("k", "v"));
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_EQ(StorageManager::getItemKeyList(), "");

    // A database whose writes fail: the statement is named, the value is not.
    std::string path = (home / "work" / "locked.db").string();
    std::filesystem::create_directories(home / "work");
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_exec(db,
                 "CREATE TABLE data(key TEXT PRIMARY KEY, value TEXT);"
                 "CREATE TRIGGER refuse BEFORE INSERT ON data BEGIN SELECT RAISE(ABORT, 'refused'); END;",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    RuntimeOptions::set("localStorageDb", path);
    restart("http://f/");
    EXPECT_FALSE(StorageManager::setItem("secret-key", "secret-value"));
    EXPECT_EQ(get("secret-key"), "<missing>");
    std::string text = log();
    EXPECT_NE(text.find("refused"), std::string::npos) << text;
    EXPECT_NE(text.find("INSERT OR REPLACE INTO data VALUES(?, ?)"), std::string::npos) << text;
    EXPECT_EQ(text.find("secret"), std::string::npos) << text;
}

TEST_F(StorageFixture, WellFormedReplacesEveryMalformedSequence) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"abc", "abc"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},         // high surrogate
        {"\xED\xBF\xBFx", "\xEF\xBF\xBDx"},       // low surrogate
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"}, // overlong
        {"\xE2\x82", "\xEF\xBF\xBD"},             // cut at the end
        {"\xFF", "\xEF\xBF\xBD"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StorageManager::wellFormed(in), out);
}

TEST_F(StorageFixture, CallsBeforeInitChangeNothing) {
    EXPECT_FALSE(StorageManager::setItem("k", "v"));
    EXPECT_FALSE(StorageManager::sessionSetItem("k", "v"));
    EXPECT_EQ(get("k"), "<missing>");
    EXPECT_EQ(session("k"), "<missing>");
    StorageManager::clear();
    StorageManager::sessionClear();
}

} // namespace
