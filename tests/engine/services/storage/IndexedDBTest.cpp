// indexedDB's operations on real SQLite files in a scratch work directory.
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/files/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>

using namespace nimbo;

namespace {

// A value as script would hand it: property names with numbers, booleans,
// texts or nothing storable (null).
struct Field {
    std::string name;
    enum { Num, Bool, Text, Null } kind;
    double number = 0;
    std::string text;
};
Field num(std::string n, double v) {
    return {std::move(n), Field::Num, v, {}};
}
Field boolean(std::string n, bool v) {
    return {std::move(n), Field::Bool, v ? 1.0 : 0.0, {}};
}
Field txt(std::string n, std::string v) {
    return {std::move(n), Field::Text, 0, std::move(v)};
}
Field null(std::string n) {
    return {std::move(n), Field::Null, 0, {}};
}

struct Value {
    Value(std::initializer_list<Field> fields) {
        for (const auto& f : fields) {
            NativeValue v;
            if (f.kind == Field::Num)
                v = NativeValue::fromNumber(f.number);
            if (f.kind == Field::Bool)
                v = NativeValue::fromBool(f.number != 0);
            if (f.kind == Field::Text)
                v = NativeValue::fromString(f.text);
            if (f.kind == Field::Null)
                v = NativeValue::fromObject(nullptr);
            entries.emplace_back(f.name, v);
        }
    }
    ~Value() {
        for (auto& e : entries)
            e.second.destroy();
    }
    IdbEntries entries;
};

// A plain native object standing for a script object inside a value.
struct CoreValueStub : ScriptObject {
    CoreValueStub() { refCount_ = 1000; }
};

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
    ASSERT_TRUE(first.database->createObjectStore("s", "id", false));
    // Until the upgrade ends no other connection can start one.
    auto during = IndexedDB::open("game", 3, true);
    EXPECT_EQ(during.database, nullptr);
    EXPECT_EQ(during.error, "UnknownError");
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

    for (double bad : {0.0, -1.0, 1.5, 4294967296.0}) {
        auto r = IndexedDB::open("other", bad, true);
        EXPECT_EQ(r.database, nullptr) << bad;
        EXPECT_EQ(r.error, "TypeError") << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(dir / "work" / "databases" / "other"));
    auto fresh = IndexedDB::open("fresh", 0, false);
    ASSERT_TRUE(fresh.database);
    open_.push_back(fresh.database);
    EXPECT_EQ(fresh.newVersion, 1);
    EXPECT_TRUE(fresh.upgrade);
}

TEST_F(IndexedDBTest, AnAbortedUpgradeLeavesNothingBehind) {
    IndexedDBDatabase* v1 = open("up", 1);
    ASSERT_TRUE(v1->upgrading());
    ASSERT_TRUE(v1->createObjectStore("a", "id", false));
    ASSERT_TRUE(v1->finishUpgrade(true));

    auto v2 = IndexedDB::open("up", 2, true);
    ASSERT_TRUE(v2.database);
    open_.push_back(v2.database);
    ASSERT_TRUE(v2.database->createObjectStore("b", "id", false));
    ASSERT_TRUE(v2.database->createIndex("a", "byName", "name", false));
    Value v{num("id", 1), txt("name", "n")};
    ASSERT_TRUE(v2.database->add("a", v.entries, IdbKey{}).ok());
    EXPECT_FALSE(v2.database->finishUpgrade(false));
    EXPECT_TRUE(v2.database->upgradeAborted());

    auto again = IndexedDB::open("up", 0, false);
    ASSERT_TRUE(again.database);
    open_.push_back(again.database);
    EXPECT_EQ(again.newVersion, 1);
    EXPECT_FALSE(again.upgrade);
    EXPECT_FALSE(again.database->hasObjectStore("b"));
    EXPECT_EQ(again.database->count("a", IdbKey{}).number, 0);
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

TEST_F(IndexedDBTest, RecordsKeepTheirValuesAndKeysOfEitherKind) {
    IndexedDBDatabase* db = open("records");
    ASSERT_TRUE(db->createObjectStore("scores", "name", false));
    const std::string nul("n\0l", 3);
    {
        Value v{txt("name", "O'Brien"), num("score", 0.1 + 0.2), num("tiny", 1e-7),
                boolean("won", true),   txt("note", nul),        null("kept")};
        auto r = db->add("scores", v.entries, IdbKey{});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.text, "\"O'Brien\"");
    }
    auto got = db->get("scores", "", IdbKey::ofText("O'Brien"));
    ASSERT_TRUE(got.ok());
    auto row = json(got.text);
    ASSERT_TRUE(row.IsObject()) << got.text;
    EXPECT_EQ(row["score"].GetDouble(), 0.1 + 0.2);
    EXPECT_EQ(row["tiny"].GetDouble(), 1e-7);
    EXPECT_EQ(row["won"].GetInt(), 1);
    EXPECT_EQ(std::string(row["note"].GetString(), row["note"].GetStringLength()), nul);
    ASSERT_TRUE(row.HasMember("kept")) << got.text;
    EXPECT_TRUE(row["kept"].IsNull());
    EXPECT_FALSE(row.HasMember(IndexedDBDatabase::kNullsColumn));
    EXPECT_NE(got.text.find("\"score\":0.30000000000000004"), std::string::npos) << got.text;

    {
        Value v{num("name", 5), num("score", 7)};
        ASSERT_TRUE(db->add("scores", v.entries, IdbKey{}).ok());
    }
    EXPECT_NE(db->get("scores", "", IdbKey::ofNumber(5)).text.find("\"score\":7.0"), std::string::npos);
    EXPECT_EQ(db->get("scores", "", IdbKey::ofText("5")).text, ""); // a text key is not the number
    EXPECT_EQ(db->get("scores", "", IdbKey::ofText("nobody")).text, "");
    EXPECT_EQ(db->get("scores", "", IdbKey{IdbKey::Invalid, 0, {}}).error, "DataError");

    {
        Value dup{txt("name", "O'Brien")};
        EXPECT_EQ(db->add("scores", dup.entries, IdbKey{}).error, "ConstraintError");
        Value keyless{num("score", 1)};
        EXPECT_EQ(db->add("scores", keyless.entries, IdbKey{}).error, "DataError");
    }
    EXPECT_EQ(db->count("scores", IdbKey{}).number, 2);
    EXPECT_EQ(db->count("scores", IdbKey::ofNumber(5)).number, 1);
    EXPECT_EQ(db->count("scores", IdbKey::ofText("O'Brien")).number, 1);
    EXPECT_EQ(db->count("scores", IdbKey::ofText("x")).number, 0);
    EXPECT_EQ(db->count("missing", IdbKey{}).error, "NotFoundError");

    EXPECT_TRUE(db->deleteRecord("scores", IdbKey::ofNumber(5)).ok());
    EXPECT_EQ(db->count("scores", IdbKey{}).number, 1);
    EXPECT_TRUE(db->clear("scores").ok());
    EXPECT_EQ(db->openCursor("scores").text, "[]");
    Value again{txt("name", "n")};
    EXPECT_TRUE(db->add("scores", again.entries, IdbKey{}).ok());
    EXPECT_EQ(db->count("scores", IdbKey{}).number, 1);
}

TEST_F(IndexedDBTest, PutReplacesTheWholeRecordAndAddsNewColumns) {
    IndexedDBDatabase* db = open("put");
    ASSERT_TRUE(db->createObjectStore("s", "id", false));
    {
        Value v{num("id", 1), txt("a", "old"), txt("b", "gone later")};
        ASSERT_TRUE(db->put("s", v.entries, IdbKey{}).ok());
    }
    {
        Value v{num("id", 1), txt("a", "new"), num("fresh", 3)};
        auto r = db->put("s", v.entries, IdbKey{});
        ASSERT_TRUE(r.ok()) << r.error;
    }
    EXPECT_EQ(db->get("s", "", IdbKey::ofNumber(1)).text, R"({"id":1.0,"a":"new","fresh":3.0})");
    EXPECT_EQ(db->count("s", IdbKey{}).number, 1);
    {
        Value v{num("id", 2), txt("a", "second")};
        ASSERT_TRUE(db->put("s", v.entries, IdbKey{}).ok());
    }
    EXPECT_EQ(db->openCursor("s").text, R"([{"id":1.0,"a":"new","fresh":3.0},{"id":2.0,"a":"second"}])");
    EXPECT_EQ(db->openKeyCursor("s", "id").text, R"([{"id":1.0},{"id":2.0}])");
    EXPECT_EQ(db->openKeyCursor("s", "nope").text, "[]");
}

TEST_F(IndexedDBTest, StructuresAreKeptAsJsonWhenTheCallerCanWriteThem) {
    IndexedDBDatabase* db = open("nested");
    ASSERT_TRUE(db->createObjectStore("s", "id", false));
    // Any non-null object stands for a structure; the function gives its JSON.
    CoreValueStub stub;
    Value v{num("id", 1)};
    v.entries.emplace_back("bag", NativeValue::fromObject(&stub));
    IdbJsonOf json = [](const NativeValue&) -> std::optional<std::string> {
        return R"({"a":[1,{"b":"c"}]})";
    };
    ASSERT_TRUE(db->put("s", v.entries, IdbKey{}, json).ok());
    EXPECT_EQ(db->get("s", "", IdbKey::ofNumber(1)).text, R"({"id":1.0,"bag":{"a":[1,{"b":"c"}]}})");
    // Without the function the structure is left out, as before; a structure
    // with no JSON (a cycle) refuses the whole record.
    Value w{num("id", 2)};
    w.entries.emplace_back("bag", NativeValue::fromObject(&stub));
    ASSERT_TRUE(db->put("s", w.entries, IdbKey{}).ok());
    EXPECT_EQ(db->get("s", "", IdbKey::ofNumber(2)).text, R"({"id":2.0})");
    IdbJsonOf none = [](const NativeValue&) -> std::optional<std::string> { return std::nullopt; };
    w.entries[0].second.destroy();
    w.entries[0].second = NativeValue::fromNumber(3);
    EXPECT_EQ(db->put("s", w.entries, IdbKey{}, none).error, "DataCloneError");
    EXPECT_EQ(db->count("s", IdbKey{}).number, 2);
}

TEST_F(IndexedDBTest, AutoIncrementAndOutOfLineKeys) {
    IndexedDBDatabase* db = open("keys");
    ASSERT_TRUE(db->createObjectStore("auto", "id", true));
    EXPECT_TRUE(db->isAutoIncrement("auto"));
    for (int i = 1; i <= 3; ++i) {
        Value v{txt("name", "n" + std::to_string(i))};
        auto r = db->add("auto", v.entries, IdbKey{});
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.text, std::to_string(i));
    }
    {
        Value v{num("id", 10), txt("name", "explicit")};
        EXPECT_EQ(db->add("auto", v.entries, IdbKey{}).text, "10");
        Value next{txt("name", "after")};
        EXPECT_EQ(db->add("auto", next.entries, IdbKey{}).text, "11");
    }

    ASSERT_TRUE(db->createObjectStore("outside", "", false));
    EXPECT_FALSE(db->isAutoIncrement("outside"));
    EXPECT_EQ(db->getKeyPath("outside"), IndexedDBDatabase::kOutOfLineKey);
    {
        // A property called id is the value's own, not the key.
        Value v{txt("payload", "p"), num("id", 7)};
        auto r = db->put("outside", v.entries, IdbKey::ofText("k1"));
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.text, "\"k1\"");
        Value empty{};
        EXPECT_TRUE(db->add("outside", empty.entries, IdbKey::ofNumber(2)).ok());
    }
    EXPECT_EQ(db->get("outside", "", IdbKey::ofText("k1")).text,
              R"({"nimbo:key":"k1","payload":"p","id":7.0})");
    EXPECT_EQ(db->count("outside", IdbKey{}).number, 2);
    // Keys come back in key order: numbers before texts.
    EXPECT_EQ(db->openKeyCursor("outside", IndexedDBDatabase::kOutOfLineKey).text,
              R"([{"nimbo:key":2.0},{"nimbo:key":"k1"}])");
}

TEST_F(IndexedDBTest, NamesAreIdentifiersNeverSql) {
    IndexedDBDatabase* db = open("names");
    const std::string store = "s\"; DROP TABLE victim; --";
    ASSERT_TRUE(db->createObjectStore("victim", "id", false));
    ASSERT_TRUE(db->createObjectStore(store, "key'path", false));
    EXPECT_EQ(db->getKeyPath(store), "key'path");
    {
        Value v{txt("key'path", "k"), txt("col\"umn", "v"), txt("a b)", "c")};
        auto r = db->add(store, v.entries, IdbKey{});
        ASSERT_TRUE(r.ok()) << r.error;
    }
    EXPECT_EQ(db->get(store, "", IdbKey::ofText("k")).text,
              R"x({"key'path":"k","col\"umn":"v","a b)":"c"})x");
    EXPECT_TRUE(db->hasObjectStore("victim"));
    EXPECT_FALSE(db->createObjectStore("sqlite_master", "id", false));
    EXPECT_FALSE(db->createObjectStore(std::string("a\0b", 3), "id", false));
    EXPECT_FALSE(db->createObjectStore("victim", "id", false));
    EXPECT_EQ(db->objectStoreNames(), (std::vector<std::string>{store, "victim"}));
    EXPECT_TRUE(db->deleteObjectStore(store));
    EXPECT_FALSE(db->hasObjectStore(store));
}

TEST_F(IndexedDBTest, IndexesArePerStoreAndUniqueOnesRefuseDuplicatesWhole) {
    IndexedDBDatabase* db = open("indexes");
    ASSERT_TRUE(db->createObjectStore("a", "id", false));
    ASSERT_TRUE(db->createObjectStore("b", "id", false));
    ASSERT_TRUE(db->createIndex("a", "byMail", "mail", true));
    ASSERT_TRUE(db->createIndex("b", "byMail", "mail", false)); // same index name in another store
    EXPECT_FALSE(db->createIndex("a", "byMail", "mail", true));
    EXPECT_EQ(db->indexesJson("a"), R"([{"name":"byMail","keyPath":"mail","unique":true}])");
    {
        Value one{num("id", 1), txt("mail", "x@y")};
        ASSERT_TRUE(db->add("a", one.entries, IdbKey{}).ok());
        // A duplicate with a new column: refused, and the column is not left behind.
        Value dup{num("id", 2), txt("mail", "x@y"), txt("extra", "e")};
        EXPECT_EQ(db->add("a", dup.entries, IdbKey{}).error, "ConstraintError");
    }
    EXPECT_EQ(db->count("a", IdbKey{}).number, 1);
    EXPECT_EQ(db->openCursor("a").text.find("extra"), std::string::npos);
    auto byMail = db->get("a", "mail", IdbKey::ofText("x@y"));
    EXPECT_EQ(byMail.text, R"({"id":1.0,"mail":"x@y"})");
    EXPECT_TRUE(db->deleteIndex("a", "byMail"));
    EXPECT_EQ(db->indexesJson("a"), "[]");
    EXPECT_EQ(db->indexesJson("b"), R"([{"name":"byMail","keyPath":"mail","unique":false}])");
}

// Records kept whole (the record column, as the built-in script writes
// them) give an index made later its keys from their own property; values
// that are no key (a tagged date, a boolean) stay out of it.
TEST_F(IndexedDBTest, AnIndexMadeLaterTakesItsKeysFromWholeRecords) {
    IndexedDBDatabase* db = open("whole");
    ASSERT_TRUE(db->createObjectStore("s", "id", false));
    const char* records[] = {
        R"({"id":1,"level":3,"$$cost":10})",
        R"({"id":2,"level":"high","Level":7})",
        R"({"id":3,"level":{"$":"Date","v":5},"$$cost":10})",
        R"({"id":4,"level":true})",
    };
    for (int i = 0; i < 4; ++i) {
        Value v{num("id", i + 1), txt(IndexedDBDatabase::kRecordColumn, records[i])};
        ASSERT_TRUE(db->put("s", v.entries, IdbKey{}).ok());
    }
    ASSERT_TRUE(db->createIndex("s", "byLevel", "level", false));
    // "$cost" is written "$$cost" in the record.
    ASSERT_TRUE(db->createIndex("s", "byCost", "$cost", false));
    EXPECT_EQ(db->openKeyCursor("s", "level").text, R"([{"level":3},{"level":"high"},{},{}])");
    EXPECT_EQ(db->openKeyCursor("s", "$cost").text, R"([{"$cost":10},{},{"$cost":10},{}])");
    // Two records with one cost: a unique index on it is refused whole.
    EXPECT_FALSE(db->createIndex("s", "uniqueCost", "$cost", true));
    // SQLite's column names ignore case: a key path differing from the key's
    // or another index's only in case is refused rather than sharing its
    // column.
    EXPECT_FALSE(db->createIndex("s", "byId", "ID", false));
    EXPECT_FALSE(db->createIndex("s", "byLEVEL", "LEVEL", false));
    EXPECT_EQ(db->indexesJson("s"), R"([{"name":"byCost","keyPath":"$cost","unique":false},)"
                                    R"({"name":"byLevel","keyPath":"level","unique":false}])");
    // The row read back carries the record as its text.
    rapidjson::Document row = json(db->get("s", "", IdbKey::ofNumber(2)).text);
    ASSERT_TRUE(row.IsObject());
    EXPECT_STREQ(row[IndexedDBDatabase::kRecordColumn].GetString(), records[1]);
}

TEST_F(IndexedDBTest, ClosedDatabasesFailEveryOperation) {
    IndexedDBDatabase* db = open("closing");
    ASSERT_TRUE(db->createObjectStore("s", "id", false));
    EXPECT_EQ(IndexedDB::openCount(), 1u);
    IndexedDB::closeAll();
    EXPECT_EQ(IndexedDB::openCount(), 0u);
    Value v{num("id", 1)};
    EXPECT_EQ(db->add("s", v.entries, IdbKey{}).error, "InvalidStateError");
    EXPECT_EQ(db->count("s", IdbKey{}).error, "InvalidStateError");
    EXPECT_FALSE(db->hasObjectStore("s"));
    EXPECT_EQ(db->getKeyPath("s"), "id");
    EXPECT_EQ(db->openCursor("s").error, "InvalidStateError");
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
    };
    for (const auto& c : cases)
        EXPECT_EQ(IndexedDB::compare(c.a, c.b), c.expected) << c.a.toJson() << c.b.toJson();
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
        ASSERT_TRUE(db->createObjectStore("s", "id", false));
        ASSERT_TRUE(db->finishUpgrade(true));
    }
    const std::string chunk(16 * 1024, 'x');
    auto fill = [&](IndexedDBDatabase* db, int from) {
        int n = from;
        for (;; n++) {
            Value v{num("id", n), txt("blob", chunk)};
            auto r = db->add("s", v.entries, IdbKey{});
            if (!r.ok()) {
                EXPECT_EQ(r.error, "QuotaExceededError");
                break;
            }
            if (n - from > 200) {
                ADD_FAILURE() << "no quota";
                break;
            }
        }
        return n - from;
    };
    const int inA = fill(a, 0);
    EXPECT_GT(inA, 20);
    // The second database gets only what the first left.
    EXPECT_LT(fill(b, 0), 5);
    std::uintmax_t total = 0;
    for (auto& e : std::filesystem::directory_iterator(dir / "work" / "databases"))
        total += std::filesystem::file_size(e.path());
    EXPECT_LE(total, std::uintmax_t(1) << 20);
    EXPECT_TRUE(a->count("s", IdbKey{}).ok());
    EXPECT_EQ(a->count("s", IdbKey{}).number, inA);
    IndexedDB::setQuotaBytesForTesting(0);
}

} // namespace
