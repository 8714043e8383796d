// indexedDB's operations on real SQLite files in a scratch work directory.
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/files/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <thread>

using namespace nimbo;

namespace {

const IdbKey kNoKey{};
IdbKey key(double d) {
    return IdbKey::ofNumber(d);
}
IdbKey key(int i) {
    return IdbKey::ofNumber(i);
}
IdbKey key(const char* t) {
    return IdbKey::ofText(t);
}

// How many records of 16 KiB store "s" takes, keys from `from` on, until the
// first refusal, which must be QuotaExceededError; more than `atMost` is a
// quota that never came.
int recordsUntilQuota(IndexedDBDatabase* db, int from, int atMost) {
    const std::string chunk(16 * 1024, 'x');
    int n = from;
    for (;; n++) {
        auto r = db->add("s", R"({"id":)" + std::to_string(n) + R"(,"blob":")" + chunk + "\"}", key(n));
        if (!r.ok()) {
            EXPECT_EQ(r.error, "QuotaExceededError");
            break;
        }
        if (n - from > atMost) {
            ADD_FAILURE() << "no quota";
            break;
        }
    }
    return n - from;
}

class IndexedDBTest : public ::testing::Test {
protected:
    void SetUp() override { FileSystem::setWorkDirectory((dir / "work").string()); }
    void TearDown() override {
        IndexedDB::closeAll();
        for (auto* d : open_)
            d->decRef();
    }
    IndexedDBDatabase* open(const std::string& name, double version = 1) {
        auto r = IndexedDB::open(name, version, true);
        EXPECT_TRUE(r.database) << r.error;
        if (r.database)
            open_.push_back(r.database);
        return r.database;
    }
    // The keys ("k"), primary keys ("p") and records ("v") a query answers,
    // as "k/p=v;..." (v left out for key-only queries).
    static std::string entries(IndexedDBDatabase* db, const std::string& store,
                               const std::optional<std::string>& index = std::nullopt,
                               const IdbRange& range = {}, IdbDirection direction = IdbDirection::Next,
                               const IdbPosition& from = {}, std::int64_t limit = 0, bool values = true) {
        IdbResult r = db->query(store, index, range, direction, from, limit, values);
        if (!r.ok())
            return "error " + r.error;
        rapidjson::Document d;
        d.Parse<rapidjson::kParseFullPrecisionFlag>(r.text.c_str(), r.text.size());
        std::string out;
        for (const auto& e : d.GetArray()) {
            auto text = [](const rapidjson::Value& v) {
                rapidjson::StringBuffer b;
                rapidjson::Writer<rapidjson::StringBuffer> w(b);
                v.Accept(w);
                return std::string(b.GetString(), b.GetSize());
            };
            out += (out.empty() ? "" : ";") + text(e["k"]) + "/" + text(e["p"]);
            if (e.HasMember("v"))
                out += "=" + text(e["v"]);
        }
        return out;
    }
    static rapidjson::Document json(const std::string& text) {
        rapidjson::Document d;
        d.Parse(text.c_str(), text.size());
        return d;
    }

    nimbotest::TempDir dir;
    std::vector<IndexedDBDatabase*> open_;
};

TEST_F(IndexedDBTest, VersionsRiseWithUpgradesAndNeverFall) {
    auto first = IndexedDB::open("game", 2, true);
    ASSERT_TRUE(first.database);
    open_.push_back(first.database);
    EXPECT_TRUE(first.upgrade);
    EXPECT_EQ(first.oldVersion, 0);
    EXPECT_EQ(first.newVersion, 2);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "work" / "databases" / "game"));
    ASSERT_TRUE(first.database->createObjectStore("s", "id", false).empty());
    // Until the upgrade ends no other connection can start one: its lock is
    // held.
    auto during = IndexedDB::open("game", 3, true);
    EXPECT_EQ(during.database, nullptr);
    EXPECT_EQ(during.error, "TimeoutError");
    ASSERT_TRUE(first.database->finishUpgrade(true));

    auto again = IndexedDB::open("game", 2, true);
    ASSERT_TRUE(again.database);
    open_.push_back(again.database);
    EXPECT_FALSE(again.upgrade);
    auto current = IndexedDB::open("game", 0, false);
    ASSERT_TRUE(current.database);
    open_.push_back(current.database);
    EXPECT_EQ(current.newVersion, 2);
    EXPECT_FALSE(current.upgrade);

    auto lower = IndexedDB::open("game", 1, true);
    EXPECT_EQ(lower.database, nullptr);
    EXPECT_EQ(lower.error, "VersionError");
    EXPECT_EQ(first.database->version(), 2);
    EXPECT_TRUE(first.database->hasObjectStore("s"));

    for (double bad : {0.0, -1.0, 1.5, 9007199254740992.0, std::nan(""), HUGE_VAL}) {
        auto r = IndexedDB::open("other", bad, true);
        EXPECT_EQ(r.database, nullptr) << bad;
        EXPECT_EQ(r.error, "TypeError") << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "work" / "databases" / "other"));

    // Any whole version up to 2^53 - 1, across the 31 bits SQLite's user
    // version holds; an aborted rise keeps the one before.
    for (double version : {2147483646.0, 2147483647.0, 1765782000123.0, 9007199254740991.0}) {
        auto r = IndexedDB::open("dated", version, true);
        ASSERT_TRUE(r.database) << r.error;
        open_.push_back(r.database);
        EXPECT_TRUE(r.upgrade);
        EXPECT_EQ(r.newVersion, static_cast<std::int64_t>(version));
        const bool commit = version != 9007199254740991.0;
        EXPECT_EQ(r.database->finishUpgrade(commit), commit);
        auto reopened = IndexedDB::open("dated", 0, false);
        ASSERT_TRUE(reopened.database);
        open_.push_back(reopened.database);
        EXPECT_EQ(reopened.newVersion, std::min<std::int64_t>(r.newVersion, 1765782000123));
        EXPECT_EQ(reopened.database->version(), reopened.newVersion);
    }
    EXPECT_EQ(IndexedDB::open("dated", 1765782000122.0, true).error, "VersionError");
    auto fresh = IndexedDB::open("fresh", 0, false);
    ASSERT_TRUE(fresh.database);
    open_.push_back(fresh.database);
    EXPECT_EQ(fresh.newVersion, 1);
    EXPECT_TRUE(fresh.upgrade);
}

TEST_F(IndexedDBTest, AnAbortedUpgradeLeavesNothingBehind) {
    IndexedDBDatabase* v1 = open("up", 1);
    ASSERT_TRUE(v1->upgrading());
    ASSERT_TRUE(v1->createObjectStore("a", "id", false).empty());
    ASSERT_TRUE(v1->finishUpgrade(true));

    auto v2 = IndexedDB::open("up", 2, true);
    ASSERT_TRUE(v2.database);
    open_.push_back(v2.database);
    ASSERT_TRUE(v2.database->createObjectStore("b", "id", false).empty());
    ASSERT_EQ(v2.database->createIndex("a", "byName", "name", false, false), "");
    ASSERT_TRUE(v2.database->add("a", R"({"id":1,"name":"n"})", key(1)).ok());
    EXPECT_FALSE(v2.database->finishUpgrade(false));
    EXPECT_TRUE(v2.database->upgradeAborted());

    auto again = IndexedDB::open("up", 0, false);
    ASSERT_TRUE(again.database);
    open_.push_back(again.database);
    EXPECT_EQ(again.newVersion, 1);
    EXPECT_FALSE(again.upgrade);
    EXPECT_FALSE(again.database->hasObjectStore("b"));
    EXPECT_EQ(again.database->count("a", std::nullopt, {}).number, 0);
    EXPECT_EQ(again.database->indexesJson("a"), "[]");
}

TEST_F(IndexedDBTest, DatabaseNamesNeverLeaveTheDatabasesDirectory) {
    std::filesystem::create_directories(dir / "work");
    { std::ofstream(dir / "work" / "victim") << "keep me"; }
    { std::ofstream(dir / "victim2") << "keep me too"; }
    EXPECT_TRUE(IndexedDB::deleteDatabase("../victim"));
    EXPECT_TRUE(IndexedDB::deleteDatabase("../../victim2"));
    EXPECT_TRUE(std::filesystem::exists(dir / "work" / "victim"));
    EXPECT_TRUE(std::filesystem::exists(dir / "victim2"));

    const std::vector<std::string> names = {
        "", ".", "..", "../x", "a/b", "%", "%25", "plain", std::string(300, 'n')};
    std::set<std::string> files;
    for (const auto& n : names) {
        std::string f = IndexedDB::fileNameFor(n);
        EXPECT_EQ(f.find('/'), std::string::npos) << n;
        EXPECT_NE(f, ".");
        EXPECT_NE(f, "..");
        EXPECT_LE(f.size(), 255u);
        EXPECT_TRUE(files.insert(f).second) << n;
        IndexedDBDatabase* db = open(n);
        ASSERT_TRUE(db) << n;
        EXPECT_TRUE(std::filesystem::is_regular_file(IndexedDB::pathFor(n)));
    }
    EXPECT_EQ(IndexedDB::fileNameFor("plain"), "plain");
    IndexedDB::closeAll();
    EXPECT_TRUE(IndexedDB::deleteDatabase("../x"));
    EXPECT_FALSE(std::filesystem::exists(IndexedDB::pathFor("../x")));
    EXPECT_TRUE(std::filesystem::exists(IndexedDB::pathFor("plain")));
}

TEST_F(IndexedDBTest, RecordsAreTheirClonesUnderKeysOfEitherKind) {
    IndexedDBDatabase* db = open("records");
    ASSERT_EQ(db->createObjectStore("scores", "name", false), "");
    const char* record = R"({"name":"O'Brien","score":0.30000000000000004,"note":"n\u0000l","kept":null})";
    auto r = db->add("scores", record, key("O'Brien"));
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.text, "\"O'Brien\"");
    // The record comes back as it was given, to the last digit.
    EXPECT_EQ(
        db->query("scores", std::nullopt, IdbRange::only(key("O'Brien")), IdbDirection::Next, {}, 0, true)
            .text,
        std::string(R"([{"k":"O'Brien","p":"O'Brien","v":)") + record + "}]");

    ASSERT_TRUE(db->add("scores", R"({"name":5,"score":7})", key(5)).ok());
    // A text key is not the number.
    EXPECT_EQ(entries(db, "scores", std::nullopt, IdbRange::only(key("5"))), "");
    EXPECT_EQ(entries(db, "scores", std::nullopt, IdbRange::only(key(5)), IdbDirection::Next, {}, 0, false),
              "5.0/5.0");
    EXPECT_EQ(db->add("scores", "{}", key("O'Brien")).error, "ConstraintError");
    EXPECT_EQ(db->add("scores", "{}", kNoKey).error, "DataError");
    EXPECT_EQ(db->add("scores", "{}", IdbKey::invalid()).error, "DataError");

    EXPECT_EQ(db->count("scores", std::nullopt, {}).number, 2);
    EXPECT_EQ(db->count("scores", std::nullopt, IdbRange::only(key(5))).number, 1);
    EXPECT_EQ(db->count("scores", std::nullopt, IdbRange{key(0), key("A"), false, false}).number, 1);
    EXPECT_EQ(db->count("missing", std::nullopt, {}).error, "NotFoundError");
    EXPECT_EQ(db->count("scores", "missing", {}).error, "NotFoundError");

    EXPECT_TRUE(db->deleteRecord("scores", key(5)).ok());
    EXPECT_EQ(db->count("scores", std::nullopt, {}).number, 1);
    EXPECT_TRUE(db->clear("scores").ok());
    EXPECT_EQ(entries(db, "scores"), "");
    EXPECT_TRUE(db->add("scores", R"({"name":"n"})", key("n")).ok());
    EXPECT_EQ(db->count("scores", std::nullopt, {}).number, 1);
}

TEST_F(IndexedDBTest, PutReplacesTheRecordAndItsIndexEntries) {
    IndexedDBDatabase* db = open("put");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_EQ(db->createIndex("s", "byLevel", "level", false, false), "");
    ASSERT_TRUE(db->put("s", R"({"id":1,"level":3,"a":"old"})", key(1)).ok());
    ASSERT_TRUE(db->put("s", R"({"id":1,"level":9})", key(1)).ok());
    ASSERT_TRUE(db->put("s", R"({"id":2})", key(2)).ok());
    EXPECT_EQ(entries(db, "s"), R"(1.0/1.0={"id":1,"level":9};2.0/2.0={"id":2})");
    EXPECT_EQ(entries(db, "s", "byLevel"), R"(9.0/1.0={"id":1,"level":9})");
    EXPECT_EQ(db->count("s", "byLevel", IdbRange::only(key(3))).number, 0);
    EXPECT_TRUE(db->deleteRange("s", IdbRange{key(1), kNoKey, false, false}).ok());
    EXPECT_EQ(db->count("s", "byLevel", {}).number, 0);
}

// Explicit keys of any kind are taken; the generator goes on from the
// largest whole number given, and a generated key enters the record at
// its key path, nested objects made on the way.
TEST_F(IndexedDBTest, KeyGeneratorTakesExplicitKeysAndGoesOnFromTheLargestWholeNumber) {
    IndexedDBDatabase* db = open("keys");
    ASSERT_EQ(db->createObjectStore("auto", "a.id", true), "");
    EXPECT_TRUE(db->isAutoIncrement("auto"));
    EXPECT_EQ(db->keyPath("auto"), "a.id");
    EXPECT_EQ(db->add("auto", R"({"t":1})", kNoKey).text, "1.0");
    EXPECT_EQ(db->add("auto", R"({"t":2,"a":{"x":0}})", kNoKey).text, "2.0");
    EXPECT_EQ(db->add("auto", R"({"a":{"id":"name"}})", key("name")).text, "\"name\"");
    EXPECT_EQ(db->add("auto", R"({"a":{"id":2.5}})", key(2.5)).text, "2.5");
    EXPECT_EQ(db->add("auto", "{}", kNoKey).text, "3.0");
    EXPECT_EQ(db->add("auto", R"({"a":{"id":10.75}})", key(10.75)).text, "10.75");
    EXPECT_EQ(db->add("auto", "{}", kNoKey).text, "11.0");
    // Nowhere to put the key: refused, and no number used up.
    EXPECT_EQ(db->add("auto", R"({"a":7})", kNoKey).error, "DataError");
    EXPECT_EQ(db->add("auto", "{}", kNoKey).text, "12.0");
    EXPECT_EQ(entries(db, "auto", std::nullopt, IdbRange{key(1), key(2), false, false}),
              R"(1.0/1.0={"t":1,"a":{"id":1.0}};2.0/2.0={"t":2,"a":{"x":0,"id":2.0}})");

    ASSERT_EQ(db->createObjectStore("outside", std::nullopt, true), "");
    EXPECT_EQ(db->keyPath("outside"), std::nullopt);
    EXPECT_EQ(db->add("outside", R"({"id":7})", kNoKey).text, "1.0");
    EXPECT_EQ(db->add("outside", R"("text")", key("k")).text, "\"k\"");
    // Keys come back in key order: numbers before texts.
    EXPECT_EQ(entries(db, "outside"), R"(1.0/1.0={"id":7};"k"/"k"="text")");
}

// The names a page gives are its own: compared exactly, any text at all,
// never SQL.
TEST_F(IndexedDBTest, NamesArePagesOwnAndComparedExactly) {
    IndexedDBDatabase* db = open("names");
    const std::vector<std::string> names = {"Items",
                                            "items",
                                            "sqlite_data",
                                            "idx:1:s:i",
                                            "nimbo_stores",
                                            "s1",
                                            "i1_pk",
                                            "",
                                            std::string("a\0b", 3),
                                            "s\"; DROP TABLE s1; --"};
    for (const auto& name : names)
        EXPECT_EQ(db->createObjectStore(name, "id", false), "") << name;
    EXPECT_EQ(db->createObjectStore("items", std::nullopt, false), "ConstraintError");
    for (const auto& name : names)
        ASSERT_TRUE(db->put(name, R"({"id":1,"name":)" + std::string("\"x\"") + "}", key(1)).ok()) << name;
    EXPECT_EQ(db->objectStoreNames().size(), names.size());
    EXPECT_FALSE(db->deleteObjectStore("ITEMS"));
    EXPECT_TRUE(db->hasObjectStore("Items"));
    EXPECT_FALSE(db->hasObjectStore("ITEMS"));
    EXPECT_EQ(db->count("Items", std::nullopt, {}).number, 1);

    ASSERT_EQ(db->createIndex("Items", "byX", "x", false, false), "");
    ASSERT_EQ(db->createIndex("Items", "BYX", "x", true, false), "");
    ASSERT_EQ(db->createIndex("items", "byX", "x", false, false), ""); // same name in another store
    EXPECT_EQ(db->createIndex("Items", "byX", "y", false, false), "ConstraintError");
    EXPECT_FALSE(db->deleteIndex("Items", "byx"));
    EXPECT_TRUE(db->deleteIndex("Items", "BYX"));
    EXPECT_EQ(db->indexesJson("Items"),
              R"([{"name":"byX","keyPath":"x","unique":false,"multiEntry":false}])");
    EXPECT_TRUE(db->deleteObjectStore("Items"));
    EXPECT_FALSE(db->hasObjectStore("Items"));
    EXPECT_EQ(db->count("items", std::nullopt, {}).number, 1);
    EXPECT_EQ(db->count("s1", std::nullopt, {}).number, 1);
}

// Key paths follow nested properties; whatever a path names, it is a path
// into the record, never one of the engine's columns.
TEST_F(IndexedDBTest, KeyPathsFollowNestedPropertiesIntoTheRecord) {
    IndexedDBDatabase* db = open("paths");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_TRUE(
        db->put("s",
                R"({"id":1,"a":{"b":"deep"},"record":"r1","key":9,"$$cost":5,"tags":["x","y","x",true]})",
                key(1))
            .ok());
    ASSERT_TRUE(db->put("s",
                        R"({"id":2,"a":{"b":2},"name":"four","tags":{"$":"Array","v":["y"],"p":{"q":1}}})",
                        key(2))
                    .ok());
    ASSERT_TRUE(db->put("s", R"({"id":3,"a":"flat","name":{"$":"Date","v":5}})", key(3)).ok());
    ASSERT_EQ(db->createIndex("s", "ab", "a.b", false, false), "");
    ASSERT_EQ(db->createIndex("s", "record", "record", false, false), "");
    ASSERT_EQ(db->createIndex("s", "key", "key", false, false), "");
    ASSERT_EQ(db->createIndex("s", "cost", "$cost", false, false), "");
    ASSERT_EQ(db->createIndex("s", "nameLength", "name.length", false, false), "");
    ASSERT_EQ(db->createIndex("s", "tags", "tags", false, true), "");
    ASSERT_EQ(db->createIndex("s", "tagList", "tags", false, false), "");
    ASSERT_EQ(db->createIndex("s", "", "record", false, false), ""); // the empty name is a name
    for (const char* bad : {"k\"l", "m]n", "a..b", ".a", "a.", "1a", "nimbo:record", "a b"})
        EXPECT_EQ(db->createIndex("s", bad, bad, false, false), "SyntaxError") << bad;
    EXPECT_EQ(db->createObjectStore("t", "a-b", false), "SyntaxError");
    EXPECT_EQ(entries(db, "s", "ab", {}, IdbDirection::Next, {}, 0, false), R"(2.0/2.0;"deep"/1.0)");
    EXPECT_EQ(entries(db, "s", "record", {}, IdbDirection::Next, {}, 0, false), R"("r1"/1.0)");
    EXPECT_EQ(entries(db, "s", "", {}, IdbDirection::Next, {}, 0, false), R"("r1"/1.0)");
    EXPECT_EQ(db->count("s", "", {}).number, 1);
    EXPECT_EQ(entries(db, "s", "key", {}, IdbDirection::Next, {}, 0, false), "9.0/1.0");
    EXPECT_EQ(entries(db, "s", "cost", {}, IdbDirection::Next, {}, 0, false), "5.0/1.0");
    EXPECT_EQ(entries(db, "s", "nameLength", {}, IdbDirection::Next, {}, 0, false), "4.0/2.0");
    // Each distinct key of the array once; booleans are no keys.
    EXPECT_EQ(entries(db, "s", "tags", {}, IdbDirection::Next, {}, 0, false), R"("x"/1.0;"y"/1.0;"y"/2.0)");
    // An array is a key when each of its items is one (a boolean is not).
    EXPECT_EQ(entries(db, "s", "tagList", {}, IdbDirection::Next, {}, 0, false), R"(["y"]/2.0)");
    // The records read back whole.
    EXPECT_EQ(
        entries(db, "s", "record"),
        R"("r1"/1.0={"id":1,"a":{"b":"deep"},"record":"r1","key":9,"$$cost":5,"tags":["x","y","x",true]})");
}

// A unique index over records that share a key is not made (the script
// aborts the upgrade with the error); writes that would break it fail
// whole.
TEST_F(IndexedDBTest, UniqueIndexesRefuseDuplicatesWhole) {
    IndexedDBDatabase* db = open("unique");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_TRUE(db->put("s", R"({"id":1,"mail":"x@y","tags":["a"]})", key(1)).ok());
    ASSERT_TRUE(db->put("s", R"({"id":2,"mail":"x@y","tags":["b","a"]})", key(2)).ok());
    EXPECT_EQ(db->createIndex("s", "byMail", "mail", true, false), "ConstraintError");
    EXPECT_EQ(db->createIndex("s", "byTag", "tags", true, true), "ConstraintError");
    EXPECT_EQ(db->indexesJson("s"), "[]");
    ASSERT_EQ(db->createIndex("s", "byId", "id", true, false), "");
    // Record 3 would share "id" 2 with record 2: neither it nor its entries stay.
    EXPECT_EQ(db->put("s", R"({"id":2,"mail":"z"})", key(3)).error, "ConstraintError");
    EXPECT_EQ(entries(db, "s", "byId", {}, IdbDirection::Next, {}, 0, false), "1.0/1.0;2.0/2.0");
    EXPECT_EQ(entries(db, "s", std::nullopt, {}, IdbDirection::Next, {}, 0, false), "1.0/1.0;2.0/2.0");
    // Replacing record 1 moves its entry.
    EXPECT_TRUE(db->put("s", R"({"id":5})", key(1)).ok());
    EXPECT_EQ(entries(db, "s", "byId", {}, IdbDirection::Next, {}, 0, false), "2.0/2.0;5.0/1.0");
}

// A walk asks for the entries from where it stands, in either direction;
// unique directions give each key once, with its lowest primary key.
TEST_F(IndexedDBTest, QueriesWalkFromAPositionInEitherDirection) {
    IndexedDBDatabase* db = open("walk");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_EQ(db->createIndex("s", "byV", "v", false, false), "");
    const std::vector<std::pair<int, const char*>> rows = {{1, "b"}, {2, "a"}, {3, "b"}, {4, "c"}, {5, "a"}};
    for (const auto& [id, v] : rows)
        ASSERT_TRUE(db->put("s", R"({"id":)" + std::to_string(id) + R"(,"v":")" + v + "\"}", key(id)).ok());
    auto walk = [&](IdbDirection d, const IdbPosition& from, std::int64_t limit = 0,
                    const IdbRange& range = {}) {
        return entries(db, "s", "byV", range, d, from, limit, false);
    };
    EXPECT_EQ(walk(IdbDirection::Next, {}), R"("a"/2.0;"a"/5.0;"b"/1.0;"b"/3.0;"c"/4.0)");
    EXPECT_EQ(walk(IdbDirection::Next, {key("a"), key(5), false}, 2), R"("b"/1.0;"b"/3.0)");
    EXPECT_EQ(walk(IdbDirection::Next, {key("b"), key(3), true}), R"("b"/3.0;"c"/4.0)");
    EXPECT_EQ(walk(IdbDirection::Next, {key("b"), kNoKey, true}), R"("b"/1.0;"b"/3.0;"c"/4.0)");
    EXPECT_EQ(walk(IdbDirection::Prev, {key("b"), key(3), false}), R"("b"/1.0;"a"/5.0;"a"/2.0)");
    EXPECT_EQ(walk(IdbDirection::NextUnique, {key("a"), kNoKey, false}), R"("b"/1.0)");
    EXPECT_EQ(walk(IdbDirection::PrevUnique, {}), R"("c"/4.0)");
    EXPECT_EQ(walk(IdbDirection::PrevUnique, {key("c"), kNoKey, false}), R"("b"/1.0)");
    EXPECT_EQ(walk(IdbDirection::PrevUnique, {key("b"), kNoKey, false}), R"("a"/2.0)");
    EXPECT_EQ(walk(IdbDirection::Next, {}, 0, IdbRange{key("a"), key("c"), true, true}),
              R"("b"/1.0;"b"/3.0)");
    EXPECT_EQ(entries(db, "s", std::nullopt, {}, IdbDirection::Prev, {key(4), kNoKey, false}, 2, false),
              "3.0/3.0;2.0/2.0");
    // Each call reads the store as it is then.
    ASSERT_TRUE(db->deleteRecord("s", key(3)).ok());
    ASSERT_TRUE(db->put("s", R"({"id":9,"v":"b"})", key(9)).ok());
    EXPECT_EQ(walk(IdbDirection::Next, {key("b"), key(1), false}), R"("b"/9.0;"c"/4.0)");
}

namespace {

void execAll(sqlite3* db, const char* sql) {
    char* error = nullptr;
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "") << sql;
}

} // namespace

// Files the two earlier layouts wrote, made here with raw SQLite as those
// versions did: a table per store under the store's name with the key
// column (the key path, "id" or "nimbo:key" out of line), then either a
// column per property (structures and the values that layout kept as JSON
// in blobs, nulls listed) or the
// record column beside the indexed ones; indexes "idx:<n>:<store>:<name>".
// Opening carries every record, index and key generator over.
TEST_F(IndexedDBTest, FilesOfBothEarlierLayoutsAreCarriedOverWhole) {
    std::filesystem::create_directories(dir / "work" / "databases");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(IndexedDB::pathFor("columns").c_str(), &raw), SQLITE_OK);
    execAll(raw, R"(
PRAGMA user_version = 3;
CREATE TABLE "saves" ("id" PRIMARY KEY, "score", "name", "nested", "nimbo:nulls", "$odd", "d", "num", "str",
                      "bool", "no", "part");
INSERT INTO "saves" ("id", "score", "name", "nested", "nimbo:nulls", "$odd")
  VALUES (1, 5.0, 'Ann', CAST('{"a":[1,2],"$b":{"c":null}}' AS BLOB), NULL, 1);
INSERT INTO "saves" ("id", "score", "name", "nested", "nimbo:nulls", "$odd")
  VALUES ('two', 7.5, NULL, NULL, '["name"]', NULL);
INSERT INTO "saves" ("id", "d", "num", "str", "bool", "no", "nested", "part")
  VALUES (3, CAST('"1970-01-01T00:00:00.005Z"' AS BLOB), CAST('5' AS BLOB), CAST('"x"' AS BLOB),
          CAST('false' AS BLOB), CAST('null' AS BLOB), CAST('{"$":1}' AS BLOB), CAST('5 6' AS BLOB));
CREATE UNIQUE INDEX "idx:5:saves:byScore" ON "saves" ("score");
CREATE TABLE "blobs" ("nimbo:key" PRIMARY KEY, "x");
INSERT INTO "blobs" VALUES ('k1', 1);
CREATE TABLE "auto" ("n" INTEGER PRIMARY KEY AUTOINCREMENT, "t");
INSERT INTO "auto" VALUES (1, 'a');
INSERT INTO "auto" VALUES (7, 'b');
DELETE FROM "auto" WHERE "n" = 7;
CREATE TABLE "nimbo_stores" ("id" PRIMARY KEY, "v");
INSERT INTO "nimbo_stores" VALUES (1, 'a store the page called so');
)");
    sqlite3_close(raw);
    ASSERT_EQ(sqlite3_open(IndexedDB::pathFor("records").c_str(), &raw), SQLITE_OK);
    execAll(raw, R"(
PRAGMA user_version = 2;
CREATE TABLE "s" ("id" PRIMARY KEY, "level", "nimbo:record");
INSERT INTO "s" VALUES (1, 3, '{"id":1,"level":3,"when":{"$":"Date","v":9}}');
INSERT INTO "s" VALUES (2, NULL, '{"id":2,"$$cost":4}');
CREATE INDEX "idx:1:s:byLevel" ON "s" ("level");
CREATE TABLE "gen" ("k" INTEGER PRIMARY KEY AUTOINCREMENT, "nimbo:record");
INSERT INTO "gen" VALUES (1, '{"t":"generated, the key in its column only"}');
CREATE TABLE "out" ("nimbo:key" PRIMARY KEY, "nimbo:record");
INSERT INTO "out" VALUES ('k', '[1,2]');
)");
    sqlite3_close(raw);

    IndexedDBDatabase* columns = open("columns", 3);
    EXPECT_FALSE(columns->upgrading());
    EXPECT_EQ(columns->version(), 3);
    EXPECT_EQ(columns->objectStoreNames(),
              (std::vector<std::string>{"auto", "blobs", "nimbo_stores", "saves"}));
    EXPECT_EQ(entries(columns, "saves"),
              R"(1.0/1.0={"id":1,"score":5.0,"name":"Ann","nested":{"a":[1,2],"$$b":{"c":null}},"$$odd":1};)"
              R"(3.0/3.0={"id":3,"nested":{"$$":1},"d":"1970-01-01T00:00:00.005Z","num":5,"str":"x",)"
              R"("bool":false,"no":null,"part":"5 6"};)"
              R"("two"/"two"={"id":"two","score":7.5,"name":null})");
    EXPECT_EQ(columns->indexesJson("saves"),
              R"([{"name":"byScore","keyPath":"score","unique":true,"multiEntry":false}])");
    EXPECT_EQ(entries(columns, "saves", "byScore", {}, IdbDirection::Next, {}, 0, false),
              R"(5.0/1.0;7.5/"two")");
    EXPECT_EQ(columns->keyPath("blobs"), std::nullopt);
    EXPECT_EQ(entries(columns, "blobs"), R"("k1"/"k1"={"x":1})");
    EXPECT_EQ(entries(columns, "nimbo_stores"), R"(1.0/1.0={"id":1,"v":"a store the page called so"})");
    EXPECT_TRUE(columns->isAutoIncrement("auto"));
    EXPECT_EQ(columns->keyPath("auto"), "n");
    // The generator goes on after the largest number it ever gave.
    EXPECT_EQ(columns->add("auto", R"({"t":"c"})", kNoKey).text, "8.0");

    IndexedDBDatabase* records = open("records", 2);
    EXPECT_EQ(records->version(), 2);
    EXPECT_EQ(entries(records, "s"), R"(1.0/1.0={"id":1,"level":3,"when":{"$":"Date","v":9}};)"
                                     R"(2.0/2.0={"id":2,"$$cost":4})");
    EXPECT_EQ(entries(records, "s", "byLevel", {}, IdbDirection::Next, {}, 0, false), "3.0/1.0");
    EXPECT_EQ(entries(records, "gen"), R"(1.0/1.0={"t":"generated, the key in its column only","k":1.0})");
    EXPECT_EQ(entries(records, "out"), R"("k"/"k"=[1,2])");
    EXPECT_EQ(records->add("gen", "{}", kNoKey).text, "2.0");

    // Opened again, nothing moves twice.
    IndexedDB::closeAll();
    IndexedDBDatabase* again = open("records", 2);
    EXPECT_EQ(entries(again, "s", "byLevel", {}, IdbDirection::Next, {}, 0, false), "3.0/1.0");
    EXPECT_EQ(again->count("gen", std::nullopt, {}).number, 2);
}

// A file that is neither layout is left as it was, and the open fails.
// A file of the previous release has this layout, but its indexes left out
// the records whose key was a date, binary or an array (a compiled game's
// file list): they are made again once, when it opens; where a unique index
// now meets a key twice, the first record keeps it.
TEST_F(IndexedDBTest, IndexesOfThePreviousReleaseAreMadeAgainWithEveryKindOfKey) {
    IndexedDBDatabase* db = open("previous");
    ASSERT_EQ(db->createObjectStore("FILE_DATA", std::nullopt, false), "");
    ASSERT_EQ(db->createIndex("FILE_DATA", "timestamp", "timestamp", false, false), "");
    ASSERT_EQ(db->createIndex("FILE_DATA", "when", "timestamp", true, false), "");
    ASSERT_TRUE(db->put("FILE_DATA", R"({"timestamp":{"$":"Date","v":1},"mode":1})", key("/a")).ok());
    ASSERT_TRUE(db->put("FILE_DATA", R"({"timestamp":{"$":"Date","v":2},"mode":2})", key("/b")).ok());
    ASSERT_TRUE(db->finishUpgrade(true));
    db->close();
    // As that release left it: no entries of dates, two records sharing one,
    // its mark.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(IndexedDB::pathFor("previous").c_str(), &raw), SQLITE_OK);
    execAll(raw, R"(
DELETE FROM "i1";
DELETE FROM "i2";
UPDATE "s1" SET "record" = '{"timestamp":{"$":"Date","v":1},"mode":2}' WHERE "key" = '/b';
PRAGMA application_id = 1850295362;)");
    sqlite3_close(raw);

    db = open("previous");
    EXPECT_EQ(entries(db, "FILE_DATA", "timestamp", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1.0}/"/a";{"$":"Date","v":1.0}/"/b")");
    EXPECT_EQ(entries(db, "FILE_DATA", "when", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1.0}/"/a")");
    EXPECT_EQ(entries(db, "FILE_DATA", std::nullopt, {}, IdbDirection::Next, {}, 0, false),
              R"("/a"/"/a";"/b"/"/b")");
    // Once: entries a page writes from now on are not made again.
    ASSERT_TRUE(db->deleteRecord("FILE_DATA", key("/a")).ok());
    db->close();
    db = open("previous");
    EXPECT_EQ(entries(db, "FILE_DATA", "when", {}, IdbDirection::Next, {}, 0, false), "");
    EXPECT_EQ(entries(db, "FILE_DATA", "timestamp", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1.0}/"/b")");
}

TEST_F(IndexedDBTest, AFileThatCannotBeCarriedOverIsLeftAlone) {
    std::filesystem::create_directories(dir / "work" / "databases");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(IndexedDB::pathFor("odd").c_str(), &raw), SQLITE_OK);
    execAll(raw, "PRAGMA user_version = 4; CREATE TABLE t (a, b); INSERT INTO t VALUES (1, 2);");
    sqlite3_close(raw);
    auto r = IndexedDB::open("odd", 0, false);
    EXPECT_EQ(r.database, nullptr);
    EXPECT_EQ(r.error, "UnknownError");
    ASSERT_EQ(sqlite3_open(IndexedDB::pathFor("odd").c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT a, b FROM t", -1, &s, nullptr), SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_EQ(sqlite3_column_int(s, 1), 2);
    sqlite3_finalize(s);
    sqlite3_close(raw);
}

TEST_F(IndexedDBTest, ClosedDatabasesFailEveryOperation) {
    IndexedDBDatabase* db = open("closing");
    ASSERT_TRUE(db->createObjectStore("s", "id", false).empty());
    EXPECT_EQ(IndexedDB::openCount(), 1u);
    IndexedDB::closeAll();
    EXPECT_EQ(IndexedDB::openCount(), 0u);
    EXPECT_EQ(db->add("s", R"({"id":1})", key(1)).error, "InvalidStateError");
    EXPECT_EQ(db->count("s", std::nullopt, {}).error, "InvalidStateError");
    EXPECT_FALSE(db->hasObjectStore("s"));
    EXPECT_EQ(db->keyPath("s"), std::nullopt);
    EXPECT_EQ(entries(db, "s"), "error InvalidStateError");
}

// Reads and removals over a range report the first thing that stops them, in
// one order for all three: the store, then the range's keys, then the index;
// and none of them touches a record when it fails.
TEST_F(IndexedDBTest, RangedCallsReportTheFirstErrorInOneOrder) {
    IndexedDBDatabase* db = open("ranged");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_EQ(db->createIndex("s", "byLevel", "level", false, false), "");
    ASSERT_TRUE(db->add("s", R"({"id":1,"level":2})", key(1)).ok());
    const IdbKey invalid = IdbKey::invalid();
    const IdbRange bad{invalid, kNoKey, false, false};
    const IdbRange badUpper{key(0), invalid, false, false};
    struct Case {
        const char* store;
        const char* index; // null: the store itself
        IdbRange range;
        const char* expected;
    };
    const Case cases[] = {
        {"missing", nullptr, {}, "NotFoundError"},
        {"missing", "byLevel", bad, "NotFoundError"},
        {"s", nullptr, bad, "DataError"},
        {"s", nullptr, badUpper, "DataError"},
        {"s", "missing", bad, "DataError"},
        {"s", "missing", {}, "NotFoundError"},
        {"s", "", {}, "NotFoundError"}, // a name like any other
        {"s", "byLevel", {}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.store) + "/" + (c.index ? c.index : "(store)"));
        const auto index = c.index ? std::optional<std::string>(c.index) : std::nullopt;
        EXPECT_EQ(db->query(c.store, index, c.range, IdbDirection::Next, {}, 0, true).error, c.expected);
        EXPECT_EQ(db->query(c.store, index, c.range, IdbDirection::PrevUnique, {}, 0, false).error,
                  c.expected);
        EXPECT_EQ(db->count(c.store, index, c.range).error, c.expected);
        // Removal names no index: only the store and the range can stop it.
        if (!c.index && *c.expected != '\0') {
            EXPECT_EQ(db->deleteRange(c.store, c.range).error, c.expected);
        }
    }
    EXPECT_EQ(entries(db, "s", "byLevel"), "2.0/1.0={\"id\":1,\"level\":2}");
    IndexedDB::closeAll();
    EXPECT_EQ(db->deleteRange("missing", bad).error, "InvalidStateError");
    EXPECT_EQ(db->count("missing", "missing", bad).error, "InvalidStateError");
}

TEST_F(IndexedDBTest, KeysCompareInTheBrowsersOrder) {
    struct Case {
        IdbKey a, b;
        int expected;
    };
    const std::vector<Case> cases = {
        {IdbKey::ofText("a"), IdbKey::ofText("b"), -1},
        {IdbKey::ofText("b"), IdbKey::ofText("a"), 1},
        {IdbKey::ofText("ab"), IdbKey::ofText("a"), 1},
        {IdbKey::ofText("same"), IdbKey::ofText("same"), 0},
        {IdbKey::ofNumber(10), IdbKey::ofNumber(9), 1},
        {IdbKey::ofNumber(-1), IdbKey::ofNumber(-1), 0},
        {IdbKey::ofNumber(1e9), IdbKey::ofText(""), -1},
        {IdbKey::ofText("0"), IdbKey::ofNumber(0), 1},
        // UTF-16 order: U+FF5E comes before U+1F600 (a surrogate pair).
        {IdbKey::ofText("\xEF\xBD\x9E"), IdbKey::ofText("\xF0\x9F\x98\x80"), 1},
        // Numbers, dates, texts, binary, arrays.
        {IdbKey::ofNumber(INFINITY), IdbKey::ofDate(-1e15), -1},
        {IdbKey::ofDate(8.64e15), IdbKey::ofText(""), -1},
        {IdbKey::ofDate(5), IdbKey::ofDate(4), 1},
        {IdbKey::ofDate(5), IdbKey::ofNumber(5), 1},
        {IdbKey::ofText("\xF0\x9F\x98\x80"), IdbKey::ofBinary(""), -1},
        {IdbKey::ofBinary(std::string("\0\xff", 2)), IdbKey::ofBinary(std::string("\x01", 1)), -1},
        {IdbKey::ofBinary("ab"), IdbKey::ofBinary("a"), 1},
        {IdbKey::ofBinary("\xff\xff"), IdbKey::ofArray({}), -1},
        {IdbKey::ofArray({key(1)}), IdbKey::ofArray({}), 1},
        {IdbKey::ofArray({key(1), key("a")}), IdbKey::ofArray({key(1), IdbKey::ofDate(0)}), 1},
        {IdbKey::ofArray({IdbKey::ofArray({key(2)})}), IdbKey::ofArray({IdbKey::ofArray({key(2)})}), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexedDB::compare(c.a, c.b), c.expected) << c.a.toJson() << c.b.toJson();
}

// Keys of every kind as SQLite keeps them: read back as they were given and
// walked, counted, ranged and removed in the browser's order of kinds, dates
// between numbers and texts where SQLite keeps them after texts; an index
// over dates holds every record (a compiled game's file list), arrays from
// several properties and multiEntry arrays of any kind of key.
TEST_F(IndexedDBTest, KeysOfEveryKindKeepTheBrowsersOrder) {
    IndexedDBDatabase* db = open("kinds");
    ASSERT_EQ(db->createObjectStore("s", std::nullopt, false), "");
    const std::string bytes("\0\x01\xff", 3);
    const std::vector<IdbKey> keys = {
        IdbKey::ofArray({key("a"), IdbKey::ofBinary(bytes)}),
        IdbKey::ofBinary(bytes),
        key("t"),
        IdbKey::ofDate(1.5e12),
        key(-5),
        IdbKey::ofArray({}),
        IdbKey::ofArray({key(1), IdbKey::ofArray({IdbKey::ofDate(-3)})}),
        IdbKey::ofBinary(""),
        key(""),
        IdbKey::ofDate(-2),
        key(7),
    };
    for (const auto& k : keys)
        ASSERT_TRUE(db->add("s", "{\"k\":" + k.toJson() + "}", k).ok()) << k.toJson();
    EXPECT_EQ(db->add("s", "{}", IdbKey::ofDate(-2)).error, "ConstraintError");
    const std::string all = "-5.0/-5.0;7.0/7.0;"
                            R"({"$":"Date","v":-2.0}/{"$":"Date","v":-2.0};)"
                            R"({"$":"Date","v":1500000000000.0}/{"$":"Date","v":1500000000000.0};)"
                            R"(""/"";"t"/"t";)"
                            R"({"$":"ArrayBuffer","v":""}/{"$":"ArrayBuffer","v":""};)"
                            R"({"$":"ArrayBuffer","v":"AAH/"}/{"$":"ArrayBuffer","v":"AAH/"};)"
                            R"([]/[];)"
                            R"([1.0,[{"$":"Date","v":-3.0}]]/[1.0,[{"$":"Date","v":-3.0}]];)"
                            R"(["a",{"$":"ArrayBuffer","v":"AAH/"}]/["a",{"$":"ArrayBuffer","v":"AAH/"}])";
    EXPECT_EQ(entries(db, "s", std::nullopt, {}, IdbDirection::Next, {}, 0, false), all);
    // Each key reads its own record back.
    for (const auto& k : keys) {
        IdbResult r = db->query("s", std::nullopt, IdbRange::only(k), IdbDirection::Next, {}, 0, true);
        EXPECT_EQ(r.text,
                  "[{\"k\":" + k.toJson() + ",\"p\":" + k.toJson() + ",\"v\":{\"k\":" + k.toJson() + "}}]");
    }
    // Ranges across kinds, walks from a position, backwards, counts.
    const IdbRange datesToBinary{IdbKey::ofDate(0), IdbKey::ofBinary(bytes), false, true};
    EXPECT_EQ(entries(db, "s", std::nullopt, datesToBinary, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1500000000000.0}/{"$":"Date","v":1500000000000.0};""/"";"t"/"t";)"
              R"({"$":"ArrayBuffer","v":""}/{"$":"ArrayBuffer","v":""})");
    EXPECT_EQ(entries(db, "s", std::nullopt, datesToBinary, IdbDirection::Prev, {}, 2, false),
              R"({"$":"ArrayBuffer","v":""}/{"$":"ArrayBuffer","v":""};"t"/"t")");
    EXPECT_EQ(entries(db, "s", std::nullopt, {}, IdbDirection::Next, {key(7), kNoKey, false}, 2, false),
              R"({"$":"Date","v":-2.0}/{"$":"Date","v":-2.0};)"
              R"({"$":"Date","v":1500000000000.0}/{"$":"Date","v":1500000000000.0})");
    EXPECT_EQ(entries(db, "s", std::nullopt, {}, IdbDirection::Prev, {key(""), kNoKey, false}, 0, false),
              R"({"$":"Date","v":1500000000000.0}/{"$":"Date","v":1500000000000.0};)"
              R"({"$":"Date","v":-2.0}/{"$":"Date","v":-2.0};7.0/7.0;-5.0/-5.0)");
    EXPECT_EQ(db->count("s", std::nullopt, datesToBinary).number, 4);
    EXPECT_EQ(db->count("s", std::nullopt, IdbRange{IdbKey::ofArray({}), kNoKey, true, false}).number, 2);
    ASSERT_TRUE(db->deleteRange("s", IdbRange{key(0), key("a"), false, false}).ok());
    EXPECT_EQ(db->count("s", std::nullopt, {}).number, 7);

    // Records written as the built-in script clones them.
    ASSERT_EQ(db->createObjectStore("files", std::nullopt, false), "");
    ASSERT_EQ(db->createIndex("files", "timestamp", "timestamp", false, false), "");
    ASSERT_EQ(db->createIndex("files", "place", R"(["dir","name"])", true, false), "");
    ASSERT_EQ(db->createIndex("files", "tags", "tags", false, true), "");
    const char* files[][2] = {
        {"/save/b",
         R"({"timestamp":{"$":"Date","v":30},"dir":"/save","name":"b","tags":[{"$":"Date","v":1},"x",[1]]})"},
        {"/save/a",
         R"({"timestamp":{"$":"Date","v":20},"dir":"/save","name":"a","tags":[{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":"AAH/"},"o":1,"l":2}]})"},
        {"/save",
         R"({"timestamp":{"$":"Date","v":10},"dir":"/","name":"save","tags":["x","x",{"$":"hole"},true]})"},
    };
    for (const auto& f : files)
        ASSERT_TRUE(db->put("files", f[1], key(f[0])).ok()) << f[0];
    EXPECT_EQ(
        entries(db, "files", "timestamp", {}, IdbDirection::Next, {}, 0, false),
        R"({"$":"Date","v":10.0}/"/save";{"$":"Date","v":20.0}/"/save/a";{"$":"Date","v":30.0}/"/save/b")");
    EXPECT_EQ(entries(db, "files", "place", IdbRange{IdbKey::ofArray({key("/save")}), kNoKey, false, false},
                      IdbDirection::Next, {}, 0, false),
              R"(["/save","a"]/"/save/a";["/save","b"]/"/save/b")");
    EXPECT_EQ(db->put("files", R"({"dir":"/save","name":"a"})", key("/other")).error, "ConstraintError");
    EXPECT_EQ(entries(db, "files", "tags", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1.0}/"/save/b";"x"/"/save";"x"/"/save/b";)"
              R"({"$":"ArrayBuffer","v":"Af8="}/"/save/a";[1.0]/"/save/b")");
    for (const char* bad : {"[]", R"(["a","b c"])", "[1]", "[\"a\""})
        EXPECT_EQ(db->createIndex("files", bad, bad, false, false), "SyntaxError") << bad;
    EXPECT_TRUE(IdbKey::fromJson(R"({"$":"Date","v":{"$":"Number","v":"NaN"}})").kind == IdbKey::None);
    EXPECT_TRUE(IdbKey::fromJson(R"([1,{"$":"ref","v":0}])").kind == IdbKey::None);
}

// A record whose binary script hands over apart from its text (each
// buffer's place naming its base64 by number) is stored and indexed as the
// same record handed over whole: keys read through the buffers, through a
// reference to one and through a view over one, a generated key put into
// it. A page's own text or "$" name that reads like a place stays what it
// is; a place naming no buffer stores nothing.
TEST_F(IndexedDBTest, BinaryHandedOverApartIsStoredAndIndexedAsTheWholeRecord) {
    IndexedDBDatabase* db = open("apart");
    for (const char* store : {"whole", "apart"}) {
        ASSERT_EQ(db->createObjectStore(store, std::nullopt, false), "");
        ASSERT_EQ(db->createIndex(store, "raw", "raw", false, false), "");
        ASSERT_EQ(db->createIndex(store, "again", "again", false, false), "");
        ASSERT_EQ(db->createIndex(store, "tags", "tags", false, true), "");
    }
    const struct {
        const char* apart;
        IdbBinaries binaries;
        const char* whole;
    } cases[] = {
        {R"({"raw":{"$":"ArrayBuffer","v":0},"again":{"$":"ref","v":1},)"
         R"("tags":[{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":1},"o":1,"l":2},"x"]})",
         {"BwgJ", "AAH/"},
         R"({"raw":{"$":"ArrayBuffer","v":"BwgJ"},"again":{"$":"ref","v":1},)"
         R"("tags":[{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":"AAH/"},"o":1,"l":2},"x"]})"},
        {R"({"raw":"{\"$\":\"ArrayBuffer\",\"v\":0}","$$":{"$":"ArrayBuffer","v":0},"again":{"$":"ref","v":1}})",
         {""},
         R"({"raw":"{\"$\":\"ArrayBuffer\",\"v\":0}","$$":{"$":"ArrayBuffer","v":""},"again":{"$":"ref","v":1}})"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ASSERT_TRUE(db->put("apart", cases[i].apart, key(static_cast<int>(i)), cases[i].binaries).ok()) << i;
        ASSERT_TRUE(db->put("whole", cases[i].whole, key(static_cast<int>(i))).ok()) << i;
    }
    for (const char* index : {"raw", "again", "tags"})
        EXPECT_EQ(entries(db, "apart", index), entries(db, "whole", index)) << index;
    EXPECT_EQ(entries(db, "apart"), entries(db, "whole"));
    EXPECT_EQ(entries(db, "apart", "again", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"ArrayBuffer","v":""}/1.0;{"$":"ArrayBuffer","v":"BwgJ"}/0.0)");
    EXPECT_EQ(entries(db, "apart", "tags", {}, IdbDirection::Next, {}, 0, false),
              R"("x"/0.0;{"$":"ArrayBuffer","v":"Af8="}/0.0)");

    ASSERT_EQ(db->createObjectStore("generated", "id.n", true), "");
    ASSERT_EQ(db->createIndex("generated", "raw", "raw", false, false), "");
    ASSERT_EQ(db->createIndex("generated", "n", "id.n", false, false), "");
    ASSERT_TRUE(db->put("generated", R"({"raw":{"$":"ArrayBuffer","v":0}})", IdbKey{}, {"BwgJ"}).ok());
    EXPECT_EQ(entries(db, "generated", "raw"),
              R"({"$":"ArrayBuffer","v":"BwgJ"}/1.0={"raw":{"$":"ArrayBuffer","v":"BwgJ"},"id":{"n":1.0}})");
    EXPECT_EQ(entries(db, "generated", "n", {}, IdbDirection::Next, {}, 0, false), "1.0/1.0");

    for (const char* bad : {R"({"raw":{"$":"ArrayBuffer","v":1}})", R"({"raw":{"$":"ArrayBuffer","v":0 }})"})
        EXPECT_EQ(db->put("apart", bad, key("bad"), {"BwgJ"}).error, "DataError") << bad;
    EXPECT_EQ(db->count("apart", std::nullopt, {}).number, 2);
}

// Read for script, a record's binary comes apart from its text again: each
// buffer's base64 decoded into the answer's buffers, numbered across its
// entries, its place naming it by number; a page's text that reads like a
// place, and a base64 written with an escape, stay as they are.
TEST_F(IndexedDBTest, BinaryIsReadBackApartFromTheText) {
    IndexedDBDatabase* db = open("read-apart");
    ASSERT_EQ(db->createObjectStore("files", std::nullopt, false), "");
    const char* records[] = {
        R"({"raw":{"$":"ArrayBuffer","v":"BwgJ"},"again":{"$":"ref","v":1},)"
        R"("tags":[{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":"AAH/"},"o":1,"l":2}]})",
        R"({"raw":"{\"$\":\"ArrayBuffer\",\"v\":\"BwgJ\"}","$$":{"$":"ArrayBuffer","v":""}})",
        R"({"raw":{"$":"ArrayBuffer","v":"Bw\/J"}})",
    };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(db->put("files", records[i], key(i)).ok()) << i;
    IdbBuffers buffers;
    const IdbResult r = db->query("files", std::nullopt, {}, IdbDirection::Next, {}, 0, true, &buffers);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.text, R"([{"k":0.0,"p":0.0,"v":{"raw":{"$":"ArrayBuffer","v":0},"again":{"$":"ref","v":1},)"
                      R"("tags":[{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":1},"o":1,"l":2}]}},)"
                      R"({"k":1.0,"p":1.0,"v":{"raw":"{\"$\":\"ArrayBuffer\",\"v\":\"BwgJ\"}",)"
                      R"("$$":{"$":"ArrayBuffer","v":2}}},)"
                      R"({"k":2.0,"p":2.0,"v":{"raw":{"$":"ArrayBuffer","v":"Bw\/J"}}}])");
    ASSERT_EQ(buffers.size(), 3u);
    const std::vector<std::vector<std::uint8_t>> bytes = {{7, 8, 9}, {0, 1, 255}, {}};
    for (std::size_t i = 0; i < bytes.size(); ++i)
        EXPECT_EQ(std::vector<std::uint8_t>(buffers[i].bytes.get(), buffers[i].bytes.get() + buffers[i].size),
                  bytes[i])
            << i;
    // Without a place for the buffers, the records are read as stored.
    EXPECT_EQ(db->query("files", std::nullopt, IdbRange::only(key(0)), IdbDirection::Next, {}, 0, true).text,
              std::string(R"([{"k":0.0,"p":0.0,"v":)") + records[0] + "}]");
}

} // namespace

namespace {

// Every database of the game shares one quota: a write beyond it fails with
// QuotaExceededError and leaves the records before it; removing records
// makes room again.
TEST_F(IndexedDBTest, AllDatabasesTogetherStayWithinTheQuota) {
    IndexedDB::setQuotaBytesForTesting(1 << 20);
    IndexedDBDatabase* a = open("a");
    IndexedDBDatabase* b = open("b");
    for (IndexedDBDatabase* db : {a, b}) {
        ASSERT_TRUE(db->createObjectStore("s", "id", false).empty());
        ASSERT_TRUE(db->finishUpgrade(true));
    }
    auto fill = [](IndexedDBDatabase* db, int from) { return recordsUntilQuota(db, from, 200); };
    const int inA = fill(a, 0);
    EXPECT_GT(inA, 20);
    // The second database gets only what the first left.
    EXPECT_LT(fill(b, 0), 5);
    std::uintmax_t total = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "work" / "databases"))
        total += std::filesystem::file_size(e.path());
    EXPECT_LE(total, std::uintmax_t(1) << 20);
    EXPECT_TRUE(a->count("s", std::nullopt, {}).ok());
    EXPECT_EQ(a->count("s", std::nullopt, {}).number, inA);
    IndexedDB::setQuotaBytesForTesting(0);
}

} // namespace

namespace {

// A write inside a transaction, far from the quota, runs without a
// savepoint: it looks its key and its unique keys up first. Its answers and
// what it leaves are those of a write under a savepoint (single writes
// outside a transaction still take one): a refused add or a unique key taken
// leaves nothing of the write, a put takes its old record's index entries
// away, a generated key moves the generator on.
TEST_F(IndexedDBTest, WritesInATransactionAnswerAndLeaveWhatGuardedWritesDo) {
    std::vector<std::string> results;
    for (bool inTransaction : {false, true}) {
        SCOPED_TRACE(inTransaction ? "in a transaction" : "single writes");
        IndexedDBDatabase* db = open(inTransaction ? "bare" : "guarded");
        ASSERT_EQ(db->createObjectStore("s", std::nullopt, false), "");
        ASSERT_EQ(db->createObjectStore("auto", "id", true), "");
        ASSERT_EQ(db->createIndex("s", "byName", "name", true, false), "");
        ASSERT_EQ(db->createIndex("s", "byTag", "tags", false, true), "");
        ASSERT_TRUE(db->finishUpgrade(true));
        int savepoints = 0;
        sqlite3_trace_v2(
            db->handle(), SQLITE_TRACE_STMT,
            [](unsigned, void* count, void* stmt, void*) {
                if (std::strncmp(sqlite3_sql(static_cast<sqlite3_stmt*>(stmt)), "SAVEPOINT", 9) == 0)
                    ++*static_cast<int*>(count);
                return 0;
            },
            &savepoints);
        if (inTransaction)
            ASSERT_TRUE(db->beginTransaction());
        std::string out;
        auto answer = [&](const IdbResult& r) { out += (r.ok() ? r.text : r.error) + "\n"; };
        answer(db->add("s", R"({"name":"ann","tags":["a","b","a"]})", key("k1")));
        answer(db->add("s", R"({"name":"bob","tags":["b"]})", key("k1"))); // the key is taken
        answer(db->add("s", R"({"name":"ann","tags":["c"]})", key("k2"))); // so is the name
        answer(db->put("s", R"({"name":"ann","tags":["c"]})", key("k1"))); // its own name
        answer(db->put("s", R"({"name":"cy","tags":["c","d"]})", key("k2")));
        answer(db->put("s", R"({"name":"cy","tags":[]})", key("k3"))); // cy's name is k2's
        answer(db->put("s", R"({"name":"dee"})", key("k2")));
        answer(db->add("auto", R"({"v":1})", kNoKey));
        answer(db->add("auto", R"({"id":7,"v":2})", key(7)));
        answer(db->add("auto", R"({"v":3})", kNoKey));
        answer(db->add("auto", R"({"id":7,"v":4})", key(7))); // taken
        answer(db->add("auto", R"({"v":5})", kNoKey));
        if (inTransaction)
            ASSERT_TRUE(db->commitTransaction());
        sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
        if (inTransaction)
            EXPECT_EQ(savepoints, 0);
        else
            EXPECT_GT(savepoints, 0);
        out += entries(db, "s") + "\n" + entries(db, "s", "byName") + "\n" + entries(db, "s", "byTag") +
               "\n" + entries(db, "auto");
        results.push_back(out);
    }
    EXPECT_EQ(results[1], results[0]);
    EXPECT_EQ(results[0], R"("k1"
ConstraintError
ConstraintError
"k1"
"k2"
ConstraintError
"k2"
1.0
7.0
8.0
ConstraintError
9.0
"k1"/"k1"={"name":"ann","tags":["c"]};"k2"/"k2"={"name":"dee"}
"ann"/"k1"={"name":"ann","tags":["c"]};"dee"/"k2"={"name":"dee"}
"c"/"k1"={"name":"ann","tags":["c"]}
1.0/1.0={"v":1,"id":1.0};7.0/7.0={"id":7,"v":2};8.0/8.0={"v":3,"id":8.0};9.0/9.0={"v":5,"id":9.0})");
}

} // namespace

namespace {

// The quota counts every file of the databases folder, however many there
// are and whenever they change: a database takes as many records when the
// rest of the quota is held by hundreds of databases as when one holds it,
// in a transaction as in single writes, and files that another program
// removes or adds between two writes count from the second on.
TEST_F(IndexedDBTest, TheQuotaAnswersAlikeHoweverManyDatabasesHoldTheRest) {
    constexpr std::int64_t kQuota = 3 << 20, kHeld = 2 << 20;
    auto fill = [](IndexedDBDatabase* db, int from, bool inTransaction) {
        if (inTransaction)
            EXPECT_TRUE(db->beginTransaction());
        const int taken = recordsUntilQuota(db, from, 400);
        if (inTransaction)
            db->rollbackTransaction();
        return taken;
    };
    auto onDisk = [&](const std::filesystem::path& folder) {
        std::uintmax_t total = 0;
        for (auto& e : std::filesystem::directory_iterator(folder))
            total += std::filesystem::file_size(e.path());
        return total;
    };
    IndexedDB::setQuotaBytesForTesting(kQuota);
    std::vector<int> taken;
    for (int others : {1, 400}) {
        for (bool inTransaction : {false, true}) {
            SCOPED_TRACE(std::to_string(others) + " other databases" +
                         (inTransaction ? ", one transaction" : ""));
            const auto work = dir / ("work-" + std::to_string(others) + (inTransaction ? "-tx" : ""));
            const auto folder = work / "databases";
            std::filesystem::create_directories(folder);
            for (int i = 0; i < others; i++)
                std::ofstream(folder / ("other" + std::to_string(i)))
                    << std::string(static_cast<std::size_t>(kHeld / others), 'o');
            FileSystem::setWorkDirectory(work.string());
            IndexedDBDatabase* db = open("mine");
            ASSERT_TRUE(db->createObjectStore("s", "id", false).empty());
            ASSERT_TRUE(db->finishUpgrade(true));
            taken.push_back(fill(db, 0, inTransaction));
            EXPECT_LE(onDisk(folder), std::uintmax_t(kQuota));
            if (others == 1 || inTransaction)
                continue;
            // Another program removes half of the others: their room is
            // free at the next write.
            for (int i = 0; i < others / 2; i++)
                std::filesystem::remove(folder / ("other" + std::to_string(i)));
            const int more = fill(db, 1000, false);
            EXPECT_GE(more, taken.back());
            EXPECT_LE(onDisk(folder), std::uintmax_t(kQuota));
            // And adds as much again: nothing more fits.
            std::ofstream(folder / "added") << std::string(static_cast<std::size_t>(kHeld / 2), 'a');
            EXPECT_EQ(fill(db, 2000, false), 0);
        }
    }
    IndexedDB::setQuotaBytesForTesting(0);
    ASSERT_EQ(taken.size(), 4u);
    EXPECT_GT(taken[0], 30);
    for (int t : taken)
        EXPECT_EQ(t, taken[0]);
}

} // namespace

namespace {

// SQLite answers a full disk (here the quota) by rolling the whole upgrade
// back: nothing after it may stand alone, the upgrade ends aborted, and the
// next open runs it again from the start.
TEST_F(IndexedDBTest, AnUpgradeThatRunsOutOfRoomIsUndoneWhole) {
    IndexedDB::setQuotaBytesForTesting(1 << 20);
    IndexedDBDatabase* db = open("full");
    ASSERT_TRUE(db->createObjectStore("s", "id", false).empty());
    const std::string chunk(16 * 1024, 'x');
    std::string error;
    for (int n = 0; n < 200 && error.empty(); n++)
        error = db->add("s", R"({"id":)" + std::to_string(n) + R"(,"blob":")" + chunk + "\"}", key(n)).error;
    EXPECT_EQ(error, "QuotaExceededError");
    EXPECT_EQ(db->createObjectStore("added", "id", false), "AbortError");
    EXPECT_EQ(db->add("s", R"({"id":-1})", key(-1)).error, "AbortError");
    EXPECT_FALSE(db->createIndex("s", "i", "id", false, false).empty());
    EXPECT_FALSE(db->finishUpgrade(true));
    db->close();
    IndexedDB::setQuotaBytesForTesting(0);

    auto again = IndexedDB::open("full", 1, true);
    ASSERT_TRUE(again.database) << again.error;
    open_.push_back(again.database);
    EXPECT_TRUE(again.upgrade);
    EXPECT_EQ(again.oldVersion, 0);
    EXPECT_TRUE(again.database->objectStoreNames().empty());
    EXPECT_TRUE(again.database->createObjectStore("s", "id", false).empty());
    EXPECT_TRUE(again.database->add("s", R"({"id":1})", key(1)).ok());
    EXPECT_TRUE(again.database->finishUpgrade(true));
    EXPECT_EQ(again.database->version(), 1);
    EXPECT_EQ(again.database->objectStoreNames(), std::vector<std::string>{"s"});
}

} // namespace

namespace {

// A long array mostly of holes is kept as its length and its elements; key
// paths follow it as any array: its length, and with multiEntry each key
// among its elements.
TEST_F(IndexedDBTest, KeyPathsFollowArraysKeptAsTheirElements) {
    const std::string record =
        R"({"tags":{"$":"Sparse","l":3000001,"v":[[5,"a"],[7,{"x":1}],[3000000,"b"],[9,"a"]]}})";
    auto text = [](const std::vector<IdbKey>& keys) {
        std::string out;
        for (const auto& k : keys)
            out += (out.empty() ? "" : ",") + k.toJson();
        return out;
    };
    EXPECT_EQ(text(idbKeysAt(record, "tags.length", false)), "3000001.0");
    EXPECT_EQ(text(idbKeysAt(record, "tags", true)), R"("a","b")");
    EXPECT_EQ(text(idbKeysAt(record, "tags", false)), "");
}

} // namespace

namespace {

// Another program's lock on the file (a second runner's commit) is waited
// for within a bound: reads see the stores as they are once it is let go; a
// lock it keeps longer fails the transaction, the read or the open with
// TimeoutError. A lock
// held by another connection of this process fails at once, since this
// thread holding it cannot let it go while it waits.
TEST_F(IndexedDBTest, LocksOfOtherProgramsAreWaitedForWithinABound) {
    IndexedDBDatabase* db = open("locked");
    ASSERT_TRUE(db->createObjectStore("s", "id", false).empty());
    ASSERT_TRUE(db->finishUpgrade(true));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open((dir / "work" / "databases" / "locked").c_str(), &other), SQLITE_OK);

    // A commit under way (an exclusive lock) that ends a moment later.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::thread committer([other] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    });
    EXPECT_EQ(db->objectStoreNames(), std::vector<std::string>{"s"});
    EXPECT_TRUE(db->count("s", std::nullopt, {}).ok());
    committer.join();

    // A write lock kept past the bound: readers go on, the writer gives up.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db->objectStoreNames(), std::vector<std::string>{"s"});
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(db->beginTransaction());
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(sqlite3_errcode(db->handle()), SQLITE_BUSY);
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

    // No reading at all past the bound (an exclusive lock): the connection
    // still knows its stores, a read fails with TimeoutError rather than as
    // one of a store that is not there, and so does a new open, which
    // would otherwise show no stores at all.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(db->objectStoreNames(), std::vector<std::string>{"s"});
    EXPECT_EQ(db->keyPath("s"), "id");
    EXPECT_EQ(db->version(), 1);
    EXPECT_EQ(db->count("s", std::nullopt, {}).error, "TimeoutError");
    EXPECT_EQ(db->query("s", std::nullopt, {}, IdbDirection::Next, {}, 0, true).error, "TimeoutError");
    auto shut = IndexedDB::open("locked", 0, false);
    EXPECT_EQ(shut.database, nullptr);
    EXPECT_EQ(shut.error, "TimeoutError");
    ASSERT_EQ(sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    ASSERT_TRUE(db->beginTransaction());
    EXPECT_TRUE(db->add("s", R"({"id":1})", key(1)).ok());

    // Held by this process: no wait, against the wait above in this run.
    IndexedDBDatabase* second = open("locked");
    start = std::chrono::steady_clock::now();
    EXPECT_FALSE(second->beginTransaction());
    EXPECT_LT(std::chrono::steady_clock::now() - start, waited / 4);
    EXPECT_TRUE(db->commitTransaction());
    EXPECT_TRUE(second->beginTransaction());
    second->rollbackTransaction();
}

} // namespace

namespace {

std::string keysText(const std::vector<IdbKey>& keys) {
    std::string out;
    for (const auto& k : keys)
        out += (out.empty() ? "" : " ") + k.toJson();
    return out;
}

std::string fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::int64_t pragma(const std::string& path, const char* name) {
    sqlite3* raw = nullptr;
    std::int64_t value = -1;
    if (sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(raw, (std::string("PRAGMA ") + name).c_str(), -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW)
            value = sqlite3_column_int64(s, 0);
        sqlite3_finalize(s);
    }
    sqlite3_close(raw);
    return value;
}

} // namespace

// A value the record holds a second time is written as a reference to its
// first place ({"$":"ref","v":n}, n counting the clone's objects as script
// makes them); keys are read through it as a browser reads them from the
// value. Each row's keys are what Chromium gives for the same value.
TEST(IndexedDBKeyPaths, ValuesHeldTwiceGiveTheirKeysInEachPlace) {
    // {id, created: now, updated: now}: the root is object 0, created 1.
    const std::string dates = R"({"id":1,"slot":1,"created":{"$":"Date","v":5},"updated":{"$":"ref","v":1}})";
    // The buffer 1, the array 2; tags holds now (3) twice, "x" twice, the
    // buffer and the array twice.
    const std::string shared =
        R"({"a":{"$":"ArrayBuffer","v":"BwgJ"},"b":[1,"a"],"c":{"$":"ref","v":1},"d":{"$":"ref","v":2},)"
        R"("tags":[{"$":"Date","v":7},{"$":"ref","v":4},"x","x",{"$":"ref","v":1},{"$":"ref","v":1},)"
        R"({"$":"ref","v":2},{"$":"ref","v":2}],"pair":[{"$":"ref","v":4},{"$":"ref","v":4}]})";
    // An object (1) reached through two properties; a view (3) over the
    // buffer (4) another property holds; an array (5) holding one array (6)
    // twice; a tagged array (7, with a property) whose item refers to it.
    const std::string nested =
        R"({"x":{"when":{"$":"Date","v":5}},"y":{"$":"ref","v":1},)"
        R"("view":{"$":"Uint8Array","b":{"$":"ArrayBuffer","v":"BwgJ"},"o":1,"l":2},"raw":{"$":"ref","v":4},)"
        R"("nest":[[3],{"$":"ref","v":6}],)"
        R"("cyc":{"$":"Array","v":[1,{"$":"ref","v":7}],"p":{"n":1}},"after":{"$":"ref","v":7}})";
    struct Case {
        const std::string* record;
        const char* keyPath;
        bool multiEntry;
        const char* keys;
    } cases[] = {
        {&dates, "updated", false, R"({"$":"Date","v":5.0})"},
        {&dates, R"(["slot","updated"])", false, R"([1.0,{"$":"Date","v":5.0}])"},
        {&shared, "c", false, R"({"$":"ArrayBuffer","v":"BwgJ"})"},
        {&shared, "d", false, R"([1.0,"a"])"},
        {&shared, "tags", true, R"({"$":"Date","v":7.0} "x" {"$":"ArrayBuffer","v":"BwgJ"} [1.0,"a"])"},
        {&shared, "pair", false, R"([{"$":"Date","v":7.0},{"$":"Date","v":7.0}])"},
        {&nested, "y.when", false, R"({"$":"Date","v":5.0})"},
        {&nested, "raw", false, R"({"$":"ArrayBuffer","v":"BwgJ"})"},
        {&nested, "view", false, R"({"$":"ArrayBuffer","v":"CAk="})"},
        {&nested, "nest", false, "[[3.0],[3.0]]"},
        {&nested, "nest", true, "[3.0]"},
        // An array that holds itself is no key, and as multiEntry gives none.
        {&nested, "cyc", false, ""},
        {&nested, "after", true, ""},
        {&nested, "after.length", false, "2.0"},
        // A reference to nothing is no key.
        {&nested, "nowhere", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keyPath) + (c.multiEntry ? " multiEntry" : ""));
        EXPECT_EQ(keysText(idbKeysAt(*c.record, c.keyPath, c.multiEntry)), c.keys);
    }
    EXPECT_EQ(keysText(idbKeysAt(R"({"a":{"$":"ref","v":9}})", "a", false)), "");
}

// A file written before keys were read through references (marked "nIDC")
// left the records holding a value twice out of its indexes: they enter
// them once, when it opens, and the file is marked as this layout after.
TEST_F(IndexedDBTest, IndexesLeftWithoutValuesHeldTwiceAreMadeAgainOnce) {
    IndexedDBDatabase* db = open("saves");
    ASSERT_EQ(db->createObjectStore("s", "id", false), "");
    ASSERT_EQ(db->createIndex("s", "updated", "updated", false, false), "");
    ASSERT_TRUE(
        db->put("s", R"({"id":1,"created":{"$":"Date","v":5},"updated":{"$":"ref","v":1}})", key(1)).ok());
    ASSERT_TRUE(
        db->put("s", R"({"id":2,"created":{"$":"Date","v":6},"updated":{"$":"Date","v":6}})", key(2)).ok());
    EXPECT_EQ(entries(db, "s", "updated", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":5.0}/1.0;{"$":"Date","v":6.0}/2.0)");
    ASSERT_TRUE(db->finishUpgrade(true));
    db->close();
    const std::string path = IndexedDB::pathFor("saves");
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    execAll(raw, R"(DELETE FROM "i1" WHERE "pk" = 1; DROP TABLE nimbo_layout;
PRAGMA application_id = 1850295363;)");
    sqlite3_close(raw);

    db = open("saves");
    EXPECT_EQ(entries(db, "s", "updated", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":5.0}/1.0;{"$":"Date","v":6.0}/2.0)");
    EXPECT_EQ(pragma(path, "application_id"), 0x6E494444);
    db->close();
    // Once: the next open makes nothing again.
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    execAll(raw, R"(DELETE FROM "i1" WHERE "pk" = 2;)");
    sqlite3_close(raw);
    db = open("saves");
    EXPECT_EQ(entries(db, "s", "updated", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":5.0}/1.0)");
}

namespace {

// What the release before keys of every kind (its layout "nIDB") did with a
// file on opening it, as its layout code read: a file of another id that
// holds tables was taken for one of the layouts before the catalog; under
// the write lock it read each table's primary key (a table without one
// ended the open, rolled back), then renamed every table out of the way,
// made its catalog and carried each old table over as a store named after
// it (reduced here to the catalog's rows, which is what the page saw). True
// when it opened the file.
bool previousReleaseOpens(const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    auto all = [&](const std::string& sql, int column = 0) {
        std::vector<std::string> out;
        sqlite3_stmt* s = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr) == SQLITE_OK)
            while (sqlite3_step(s) == SQLITE_ROW)
                out.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(s, column)));
        sqlite3_finalize(s);
        return out;
    };
    auto exec = [&](const std::string& sql) {
        return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    };
    bool opened = false;
    if (all("PRAGMA application_id") == std::vector<std::string>{"1850295362"}) {
        opened = true;
    } else if (exec("BEGIN IMMEDIATE")) {
        const auto tables = all(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
            "ORDER BY name");
        opened = true;
        for (const auto& t : tables)
            opened = opened && !all("SELECT name FROM pragma_table_info('" + t + "') WHERE pk > 0").empty();
        for (std::size_t i = 0; opened && i < tables.size(); ++i)
            opened = exec("ALTER TABLE \"" + tables[i] + "\" RENAME TO nimbo_old_" + std::to_string(i));
        opened =
            opened &&
            exec("CREATE TABLE nimbo_stores (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, key_path "
                 "TEXT, auto_increment INTEGER NOT NULL, next_key INTEGER NOT NULL)") &&
            exec("PRAGMA application_id = 1850295362");
        for (std::size_t i = 0; opened && i < tables.size(); ++i)
            opened = exec("INSERT INTO nimbo_stores (name, auto_increment, next_key) VALUES ('" + tables[i] +
                          "', 0, 1)") &&
                     exec("DROP TABLE nimbo_old_" + std::to_string(i));
        exec(opened ? "COMMIT" : "ROLLBACK");
    }
    sqlite3_close(db);
    return opened;
}

} // namespace

// A file of this release, opened by the release before it, is refused with
// nothing of it changed, and opens here whole afterwards. The same file
// without this release's mark is what that release carried over as tables
// of an older layout: the game's store gone from its catalog.
TEST_F(IndexedDBTest, ThePreviousReleaseRefusesThisReleasesFilesAndChangesNothing) {
    IndexedDBDatabase* db = open("saves");
    ASSERT_EQ(db->createObjectStore("FILE_DATA", std::nullopt, false), "");
    ASSERT_EQ(db->createIndex("FILE_DATA", "timestamp", "timestamp", false, false), "");
    ASSERT_TRUE(db->put("FILE_DATA", R"({"timestamp":{"$":"Date","v":1},"mode":1})", key("/a")).ok());
    ASSERT_TRUE(db->finishUpgrade(true));
    db->close();
    const std::string path = IndexedDB::pathFor("saves");
    const std::string before = fileBytes(path);

    EXPECT_FALSE(previousReleaseOpens(path));
    EXPECT_EQ(fileBytes(path), before);
    db = open("saves");
    EXPECT_EQ(db->objectStoreNames(), std::vector<std::string>{"FILE_DATA"});
    EXPECT_EQ(entries(db, "FILE_DATA", "timestamp", {}, IdbDirection::Next, {}, 0, false),
              R"({"$":"Date","v":1.0}/"/a")");
    db->close();

    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    execAll(raw, "DROP TABLE nimbo_layout; PRAGMA application_id = 1850295363;");
    sqlite3_close(raw);
    EXPECT_TRUE(previousReleaseOpens(path));
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT group_concat(name) FROM nimbo_stores", -1, &s, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(s, 0)),
                 "i1,nimbo_indexes,nimbo_stores,s1");
    sqlite3_finalize(s);
    sqlite3_close(raw);
}

// A file whose layout is newer than this program's (a later release's id of
// the family), or whose id no release of it writes, is refused with a clear
// error, its bytes as they were.
TEST_F(IndexedDBTest, AFileOfALaterLayoutIsRefusedAndLeftAsItIs) {
    struct Case {
        std::int64_t id;
        const char* says;
    } cases[] = {{0x6E494445, "written by a later release of the program (layout \"nIDE\")"},
                 {0x6E49445A, "(layout \"nIDZ\")"},
                 {0x12345678, "no database of this program"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        IndexedDBDatabase* db = open("later");
        ASSERT_EQ(db->createObjectStore("s", "id", false), "");
        ASSERT_TRUE(db->put("s", R"({"id":1})", key(1)).ok());
        ASSERT_TRUE(db->finishUpgrade(true));
        db->close();
        const std::string path = IndexedDB::pathFor("later");
        sqlite3* raw = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
        execAll(raw,
                ("PRAGMA application_id = " + std::to_string(c.id) + "; PRAGMA user_version = 7;").c_str());
        sqlite3_close(raw);
        const std::string before = fileBytes(path);
        for (bool hasVersion : {false, true}) {
            auto r = IndexedDB::open("later", 9, hasVersion);
            EXPECT_EQ(r.database, nullptr);
            EXPECT_EQ(r.error.rfind("UnknownError: The database cannot be opened: ", 0), 0u) << r.error;
            EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        }
        EXPECT_EQ(fileBytes(path), before);
        EXPECT_EQ(IndexedDB::storedVersion("later"), 7);
        ASSERT_TRUE(IndexedDB::deleteDatabase("later"));
    }
}

// Each step of a cursor over an index of dates, texts, binary or arrays
// is a seek from where the cursor stands: SQLite searches the index from
// the position (key and primary key) in both directions, never scans it
// from the start of the kind's run.
TEST_F(IndexedDBTest, EachCursorStepSeeksFromThePosition) {
    IndexedDBDatabase* db = open("walk");
    ASSERT_EQ(db->createObjectStore("s", std::nullopt, false), "");
    ASSERT_EQ(db->createIndex("s", "byKey", "k", false, false), "");
    const std::vector<std::pair<std::string, IdbKey>> kinds = {
        {R"({"$":"Date","v":5})", IdbKey::ofDate(5)},
        {R"("text")", IdbKey::ofText("text")},
        {R"({"$":"ArrayBuffer","v":"BwgJ"})", IdbKey::ofBinary("\x07\x08\x09")},
        {R"([1,"a"])", IdbKey::ofArray({key(1), key("a")})},
        {"4", key(4)},
    };
    for (std::size_t i = 0; i < kinds.size(); ++i)
        ASSERT_TRUE(db->put("s", R"({"k":)" + kinds[i].first + "}", key(static_cast<int>(i))).ok());
    std::vector<std::string> statements;
    sqlite3_trace_v2(
        db->handle(), SQLITE_TRACE_STMT,
        [](unsigned, void* into, void* stmt, void*) {
            char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
            if (sql && std::strstr(sql, "SELECT x.\"key\""))
                static_cast<std::vector<std::string>*>(into)->push_back(sql);
            sqlite3_free(sql);
            return 0;
        },
        &statements);
    for (std::size_t i = 0; i < kinds.size(); ++i) {
        for (IdbDirection direction : {IdbDirection::Next, IdbDirection::Prev}) {
            for (bool values : {false, true}) {
                SCOPED_TRACE(kinds[i].first + (direction == IdbDirection::Next ? " next" : " prev") +
                             (values ? " values" : ""));
                statements.clear();
                const IdbPosition at{kinds[i].second, key(static_cast<int>(i)), false};
                ASSERT_TRUE(db->query("s", "byKey", {}, direction, at, 1, values).ok());
                ASSERT_FALSE(statements.empty());
                // The first statement reads the position's own kind.
                sqlite3_stmt* plan = nullptr;
                ASSERT_EQ(sqlite3_prepare_v2(db->handle(), ("EXPLAIN QUERY PLAN " + statements[0]).c_str(),
                                             -1, &plan, nullptr),
                          SQLITE_OK)
                    << statements[0];
                std::string details;
                while (sqlite3_step(plan) == SQLITE_ROW)
                    details +=
                        std::string(reinterpret_cast<const char*>(sqlite3_column_text(plan, 3))) + "\n";
                sqlite3_finalize(plan);
                const std::string seek =
                    direction == IdbDirection::Next ? "(key,pk)>(?,?)" : "(key,pk)<(?,?)";
                const std::size_t search = details.find("SEARCH x USING PRIMARY KEY (");
                EXPECT_NE(search, std::string::npos) << details;
                EXPECT_NE(details.find(seek, search), std::string::npos) << details;
                EXPECT_EQ(details.find("SCAN"), std::string::npos) << details;
            }
        }
    }
    sqlite3_trace_v2(db->handle(), 0, nullptr, nullptr);
}
