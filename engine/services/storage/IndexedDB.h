#pragma once
// indexedDB on SQLite: each database is one SQLite file under the work
// directory's "databases/", each object store a table, each property the
// caller hands over a column, added when first seen (the built-in script
// hands over the key, the indexed properties and the whole record, so that
// columns never shape what a record holds). Every value and key enters
// SQL as a bound parameter and every store, column and index name as a
// quoted identifier. The operations here run synchronously and return their
// result; the script binding delivers it later as a main-thread task.
// Main thread only.
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptObject.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {

// A key as script gives it: a number or a text; anything else is no key
// (undefined, null) or not a valid key (booleans, objects, NaN).
struct IdbKey {
    enum Kind { None, Number, Text, Invalid };
    Kind kind = None;
    double number = 0;
    std::string text;

    static IdbKey from(const NativeValue& value);
    static IdbKey ofNumber(double d) { return IdbKey{Number, d, {}}; }
    static IdbKey ofText(std::string t) { return IdbKey{Text, 0, std::move(t)}; }
    bool valid() const { return kind == Number || kind == Text; }
    // The key as JSON (a number with full precision, or a string).
    std::string toJson() const;
};

// The outcome of one operation. `error` is empty on success, else the name
// of the error a browser reports ("ConstraintError", "DataError",
// "NotFoundError", "InvalidStateError", "VersionError", "UnknownError").
struct IdbResult {
    std::string error;
    std::string text; // row JSON, array JSON or key JSON
    bool isNumber = false;
    double number = 0;
    bool ok() const { return error.empty(); }
    static IdbResult fail(const char* name) { return IdbResult{name, {}, false, 0}; }
};

using IdbEntries = std::vector<std::pair<std::string, NativeValue>>;
// The JSON text of a property that holds an object or an array (nullopt when
// it has none, e.g. a cycle). Such a property is kept as that JSON and read
// back as the same structure; without this function it is left out.
using IdbJsonOf = std::function<std::optional<std::string>(const NativeValue&)>;

class IndexedDBDatabase : public ScriptObject {
public:
    explicit IndexedDBDatabase(sqlite3* db);
    // Closes a connection still open: a database object no one can reach
    // again would otherwise hold its file until the game stops.
    ~IndexedDBDatabase() override;
    void createJSObject(JSContextRef ctx) override;

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // A store without a key path keeps its keys in the column kOutOfLineKey,
    // beside the value's own properties (older stores used "id").
    static constexpr const char* kOutOfLineKey = "nimbo:key";
    // The column listing a record's properties whose value is null (SQL's
    // NULL stands for a property the value does not have).
    static constexpr const char* kNullsColumn = "nimbo:nulls";
    // The column holding the whole record as the built-in script's JSON form
    // of its structured clone; the other columns are its key and indexed
    // properties. Rows written before it existed are their columns.
    static constexpr const char* kRecordColumn = "nimbo:record";
    bool createObjectStore(const std::string& store, const std::string& keyPath, bool autoIncrement);
    bool deleteObjectStore(const std::string& store);
    void close();
    bool hasObjectStore(const std::string& store);
    std::vector<std::string> objectStoreNames();
    // The key column; "id" when the store has none or cannot be read.
    std::string getKeyPath(const std::string& store);
    bool isAutoIncrement(const std::string& store);
    // [{"name","keyPath","unique"}] of the store's indexes.
    std::string indexesJson(const std::string& store);

    // add: fails with ConstraintError when the key exists. put: replaces the
    // record with the same key, else adds. `key` is the out-of-line key,
    // used when the value has no key property. Success text: the key as JSON.
    IdbResult add(const std::string& store, const IdbEntries& value, const IdbKey& key,
                  const IdbJsonOf& jsonOf = {});
    IdbResult put(const std::string& store, const IdbEntries& value, const IdbKey& key,
                  const IdbJsonOf& jsonOf = {});
    // Number of records, or of those with the key when one is given.
    IdbResult count(const std::string& store, const IdbKey& query);
    // Row JSON of the record whose `column` (the key column when empty)
    // equals the key; the empty text when there is none.
    IdbResult get(const std::string& store, const std::string& column, const IdbKey& key);
    IdbResult deleteRecord(const std::string& store, const IdbKey& key);
    IdbResult clear(const std::string& store);
    bool createIndex(const std::string& store, const std::string& index, const std::string& keyPath,
                     bool unique);
    bool deleteIndex(const std::string& store, const std::string& index);
    // JSON arrays of rows in key order: every column, or the `column` only.
    IdbResult openCursor(const std::string& store);
    IdbResult openKeyCursor(const std::string& store, const std::string& column);

    std::int64_t version();

    // A version change runs as one SQLite transaction, from the new version
    // written at open until script ends the upgrade, once every request made
    // in it has been answered: aborted (a handler threw, a failure went
    // unhandled, or script aborted it), the version, stores, indexes and
    // records of the upgrade all go back.
    bool upgrading() const { return upgrading_; }
    bool upgradeAborted() const { return upgradeAborted_; }
    bool beginUpgrade(std::int64_t newVersion);
    bool finishUpgrade(bool commit);

    // A read-write transaction of script runs as one SQLite transaction, from
    // its first request to its end: committed when it completes (false when
    // that fails, and then nothing of it is kept), rolled back when it
    // aborts, so a crash in between leaves it whole or not at all. One at a
    // time on a connection, never during an upgrade.
    bool inTransaction() const { return inTransaction_; }
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

private:
    // Why no operation can run now (closed, or a failure made SQLite roll
    // the begun transaction back, after which a write would stand alone), or
    // null.
    const char* unusable() const;

    IdbResult write(const std::string& store, const IdbEntries& value, const IdbKey& key, bool replace,
                    const IdbJsonOf& jsonOf);
    IdbResult rows(const std::string& store, const std::string& column);
    std::vector<std::string> columns(const std::string& store);
    sqlite3* db_ = nullptr;
    bool upgrading_ = false;
    bool upgradeAborted_ = false;
    bool inTransaction_ = false;
};

class IndexedDB {
public:
    struct Opened {
        IndexedDBDatabase* database = nullptr; // one reference for the caller
        std::int64_t oldVersion = 0;
        std::int64_t newVersion = 0;
        bool upgrade = false;
        std::string error; // when database is null
    };
    // Opens (creating) the database. hasVersion false: the stored version, or
    // 1 for a new database. A version below the stored one is a VersionError
    // and changes nothing; a version that is not an integer in 1..2^31-1 is a
    // TypeError.
    static Opened open(const std::string& name, double version, bool hasVersion);
    // Removes the database's file (and its journal). True when nothing is
    // left of it.
    static bool deleteDatabase(const std::string& name);
    // The browser's key order: numbers before texts, numbers by value, texts
    // by UTF-16 code units. -1, 0 or 1.
    static int compare(const IdbKey& a, const IdbKey& b);
    static void closeAll();
    static std::size_t openCount();

    // "databases/" + the name escaped into one plain file name.
    static std::string fileNameFor(const std::string& name);
    static std::string pathFor(const std::string& name);

    // What every database of the game may hold together, as local storage
    // has its limit: 256 MiB, room for a game's saves and cached assets, far
    // from what fills a phone. A write beyond it fails with
    // QuotaExceededError.
    static constexpr std::int64_t kQuotaBytes = std::int64_t(256) << 20;
    static std::int64_t quotaBytes();
    // Tests lower it; <= 0 restores the default.
    static void setQuotaBytesForTesting(std::int64_t bytes);
    // Lets the connection grow only to what the other databases leave.
    static void limitToQuota(sqlite3* db);
};

// Row JSON: {"column":value,...} with columns holding nothing left out; a
// column holding a structure kept as JSON gives that structure.
std::string idbRowJson(sqlite3_stmt* stmt);

} // namespace nimbo
