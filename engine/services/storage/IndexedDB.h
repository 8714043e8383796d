#pragma once
// indexedDB on SQLite: each database is one SQLite file under the work
// directory's "databases/"; a catalog in it keeps the stores and indexes
// under the names the page gave them, and each store and each index is a
// table the engine names (a record whole beside its key; an index's keys
// beside their records' keys). Every key, value and name enters SQL as a
// bound parameter; only the engine's own table names are written into
// statements. The operations here run synchronously and return their
// result; the script binding delivers it later as a main-thread task.
// Main thread only, but for the writes the binding hands to
// IndexedDBWrites, which run while the main thread stays out of them.
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptObject.h"
#include "engine/services/storage/SqliteUtil.h"

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace nimbo {

// A key: a number, a date (its time), a text, binary (its bytes) or an
// array of keys; anything else is no key (undefined, null) or not a valid key
// (booleans, plain objects, NaN, an invalid date).
struct IdbKey {
    // In the order a browser sorts the kinds.
    enum Kind { None, Number, Date, Text, Binary, Array, Invalid };
    Kind kind = None;
    double number = 0;         // Number, Date
    std::string text;          // Text (UTF-8), Binary (the bytes)
    std::vector<IdbKey> items; // Array

    static IdbKey from(const NativeValue& value);
    static IdbKey ofNumber(double d) { return IdbKey{Number, d, {}, {}}; }
    static IdbKey ofDate(double time) { return IdbKey{Date, time, {}, {}}; }
    static IdbKey ofText(std::string t) { return IdbKey{Text, 0, std::move(t), {}}; }
    static IdbKey ofBinary(std::string bytes) { return IdbKey{Binary, 0, std::move(bytes), {}}; }
    static IdbKey ofArray(std::vector<IdbKey> items) { return IdbKey{Array, 0, {}, std::move(items)}; }
    static IdbKey invalid() { return IdbKey{Invalid, 0, {}, {}}; }
    bool valid() const { return kind != None && kind != Invalid; }
    // The key as JSON, in the form records keep values in: a number with
    // full precision, a string, {"$":"Date","v":time},
    // {"$":"ArrayBuffer","v":base64} or an array of those.
    std::string toJson() const;
    // A key from JSON of that form (a record's value at a key path, or a key
    // script hands over); a view of a buffer is binary of its bytes. None
    // when the value is no valid key.
    static IdbKey fromJson(const std::string& json);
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

// A key range: a missing bound is no bound; `lower` and `upper` both the
// same key with closed ends is that one key.
struct IdbRange {
    IdbKey lower, upper;
    bool lowerOpen = false, upperOpen = false;
    static IdbRange only(const IdbKey& key) { return IdbRange{key, key, false, false}; }
};

// Where a walk over a store or an index stands: after (or at, when
// `inclusive`) the entry with that key and primary key. No key: at the start.
struct IdbPosition {
    IdbKey key, primaryKey;
    bool inclusive = false;
};

enum class IdbDirection { Next, NextUnique, Prev, PrevUnique };

using IdbBinaries = std::vector<std::string>;
// The bytes of the ArrayBuffers an answer's records hold, each the buffer
// a place {"$":"ArrayBuffer","v":N} of their text names (see
// idbTakeBinaries).
struct IdbBuffer {
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t size = 0;
};
using IdbBuffers = std::vector<IdbBuffer>;

class IndexedDBDatabase : public ScriptObject {
public:
    explicit IndexedDBDatabase(sqlite3* db);
    // Closes a connection still open: a database object no one can reach
    // again would otherwise hold its file until the game stops.
    ~IndexedDBDatabase() override;
    void createJSObject(JSContextRef ctx) override;

    bool isOpen() const { return db_ != nullptr; }
    sqlite3* handle() const { return db_; }

    // The names a page gives its stores and indexes are its own and are
    // compared exactly; they are kept as text in the catalog tables, and
    // each store or index is a table the engine names after its row there
    // ("s" or "i" and a number), so no name a page gives reaches SQL.
    // Records are their structured clone as the built-in script writes it
    // (JSON text) beside their key; an index table holds (key, primary key)
    // pairs, taken from the record by the index's key path.
    // "" when made, else the error's name (ConstraintError: the name is
    // taken).
    std::string createObjectStore(const std::string& store, const std::optional<std::string>& keyPath,
                                  bool autoIncrement);
    bool deleteObjectStore(const std::string& store);
    void close();
    bool hasObjectStore(const std::string& store);
    std::vector<std::string> objectStoreNames();
    // The store's key path; nullopt when it has none (out-of-line keys) or
    // no such store.
    std::optional<std::string> keyPath(const std::string& store);
    bool isAutoIncrement(const std::string& store);
    // [{"name","keyPath","unique","multiEntry"}] of the store's indexes.
    std::string indexesJson(const std::string& store);

    // add: fails with ConstraintError when the key exists. put: replaces the
    // record with the same key, else adds. `record` is the value's clone as
    // JSON; `key` is its key (the in-line key script read from it, or the
    // out-of-line one), none to have the store's generator make one, which
    // then also goes into the record at the key path. Success text: the key
    // as JSON.
    // `binaries` holds the base64 of the binary the clone holds when script
    // handed it over apart from the text (see idbSpliceBinaries).
    IdbResult add(const std::string& store, const std::string& record, const IdbKey& key,
                  const IdbBinaries& binaries = {});
    IdbResult put(const std::string& store, const std::string& record, const IdbKey& key,
                  const IdbBinaries& binaries = {});
    // Entries of the store (no index) or of one of its indexes (any name,
    // "" too, is an index's), in the
    // direction's order, from `from` on, within the range, at most `limit`
    // (<= 0: all): a JSON array of {"k": key, "p": primary key, "v": record}
    // ("v" only when `values`). Each call reads the store as it is now.
    // With `buffers`, the records' binary comes apart from their text, its
    // bytes there (see idbTakeBinaries).
    IdbResult query(const std::string& store, const std::optional<std::string>& index, const IdbRange& range,
                    IdbDirection direction, const IdbPosition& from, std::int64_t limit, bool values,
                    IdbBuffers* buffers = nullptr);
    IdbResult count(const std::string& store, const std::optional<std::string>& index, const IdbRange& range);
    IdbResult deleteRange(const std::string& store, const IdbRange& range);
    IdbResult deleteRecord(const std::string& store, const IdbKey& key) {
        return deleteRange(store, IdbRange::only(key));
    }
    IdbResult clear(const std::string& store);
    // "" when made; NotFoundError without the store; ConstraintError when the
    // name is taken or, for a unique index, two records already share a key
    // (then nothing of it is kept).
    std::string createIndex(const std::string& store, const std::string& index, const std::string& keyPath,
                            bool unique, bool multiEntry);
    bool deleteIndex(const std::string& store, const std::string& index);

    // The version this connection opened at, or its upgrade's; like its
    // stores, only its own upgrades change it, and asking never waits for
    // another program's lock.
    std::int64_t version() const { return db_ ? version_ : 0; }

    // A version change runs as one SQLite transaction, from the new version
    // written at open until script ends the upgrade, once every request made
    // in it has been answered: aborted (a handler threw, a failure went
    // unhandled, or script aborted it), the version, stores, indexes and
    // records of the upgrade all go back.
    bool upgrading() const { return upgrading_; }
    // Reads the stores and indexes again; false (keeping what was known)
    // when the file cannot be read, its lock held past the wait.
    bool readCatalog();
    bool upgradeAborted() const { return upgradeAborted_; }
    bool beginUpgrade(std::int64_t newVersion);
    bool finishUpgrade(bool commit);

    // A read-write transaction of script runs as one SQLite transaction, from
    // its first request to its end: committed when it completes (false when
    // that fails, and then nothing of it is kept), rolled back when it
    // aborts, so a crash in between leaves it whole or not at all. One at a
    // time on a connection, never during an upgrade.
    bool inTransaction() const { return inTransaction_; }

    // Reads that script asks for one after another outside any transaction
    // (a read-only transaction's requests, started together) may share one
    // read transaction, so that the file is locked and checked once for all
    // of them: true when one began now, and the caller ends it with
    // endReads() as soon as the running task of the main thread is over.
    // Every other operation ends it first. Another connection of this
    // process commits only in a later task, so it never meets the lock.
    bool holdReads();
    void endReads();
    bool beginTransaction();
    bool commitTransaction();
    void rollbackTransaction();

private:
    // Why no operation can run now (closed, or a failure made SQLite roll
    // the begun transaction back, after which a write would stand alone), or
    // null.
    const char* unusable() const;

    IdbResult write(const std::string& store, const std::string& record, IdbKey key, bool replace,
                    const IdbBinaries& binaries);

    // Lets the file grow only to what the other databases leave of the
    // quota; the pages it may still take, or -1 when that is not known.
    std::int64_t limitToQuota();

    // The stores and indexes as this connection knows them, which only its
    // own upgrades change: read when it opens and again after each change
    // it makes, so that script's synchronous questions (the stores' names,
    // key paths, indexes) never wait for another program's lock, and never
    // take a file they could not read for an empty one.
    struct CatalogStore {
        std::string name;
        std::optional<std::string> keyPath;
        bool autoIncrement = false;
        std::string indexesJson;
    };
    const CatalogStore* catalogStore(const std::string& store) const;
    std::vector<CatalogStore> catalog_;
    std::int64_t version_ = 0, versionBeforeUpgrade_ = 0;
    friend class IndexedDB;

    sqlite3* db_ = nullptr;
    sql::StatementCache statements_;
    // The file's page size (0 until read), the page count last asked of
    // SQLite as the limit and the limit it then kept (never below the
    // pages in use).
    std::int64_t pageSize_ = 0, askedPages_ = -1, maxPages_ = 0;
    bool upgrading_ = false;
    bool readsHeld_ = false;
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
        // When database is null: the error's name, or "name: message".
        std::string error;
    };
    // Opens (creating) the database. hasVersion false: the stored version, or
    // 1 for a new database. A version below the stored one is a VersionError
    // and changes nothing; a version that is not an integer in 1..2^53-1 is a
    // TypeError.
    static Opened open(const std::string& name, double version, bool hasVersion);
    // Removes the database's file (and its journal). True when nothing is
    // left of it.
    static bool deleteDatabase(const std::string& name);
    // The version of the database's file; 0 when there is none.
    static std::int64_t storedVersion(const std::string& name);
    // The browser's key order: numbers, dates, texts, binary, arrays; numbers
    // and dates by value, texts by UTF-16 code units, binary byte by byte,
    // arrays item by item (a shorter one first when it begins the other).
    // -1, 0 or 1.
    static int compare(const IdbKey& a, const IdbKey& b);
    static void closeAll();
    static std::size_t openCount();
    // The open connections to the database of that name.
    static std::vector<IndexedDBDatabase*> openConnections(const std::string& name);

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
    // What the files of the databases folder hold but those of the database
    // at `ownPath` (its file and journals): known without reading the
    // folder again while the folder's time says no file came or went (a
    // write of any program makes and removes its journal there); the files
    // of this process's other open connections, which grow within their
    // transactions, are looked at each time.
    static std::int64_t othersBytes(const std::string& ownPath);
};

// The writes script hears of later (puts and adds) run one after another on
// a thread of their own: a page saving many records is held only for
// handing each one over, not for its SQLite work, as a browser's page is
// not. Every other operation of any connection first waits for the writes
// handed over before it (settle()), so that it sees them, and so that the
// connections, the registry of open ones and the quota's record of the
// folder are never used by two threads at once. Answers reach the main
// thread in the order the writes were handed over.
class IndexedDBWrites {
public:
    // Main thread: runs `work` on the writes' thread after those handed over
    // before, then `done` with its result in a task of the main-thread queue.
    // `work` captures plain data only (no script or reference-counted
    // object), since it ends on that thread; `done` ends on the main thread.
    static void handOver(std::function<IdbResult()> work, std::function<void(const IdbResult&)> done);
    // Main thread: `task` in the main-thread queue after the answers of the
    // writes handed over before.
    static void postAfterWrites(std::function<void()> task);
    // Main thread: returns once every write handed over has run and posted
    // its answer.
    static void settle();
    // Main thread: settles, ends the thread and drops the answers not yet
    // delivered, with what they hold of script (the context stops).
    static void stop();
    // How many writes ran on that thread (tests check the way taken).
    static std::uint64_t ranSoFar();
};

// The layout of a database file: the catalog of stores and indexes, made
// for a new file; a file of an earlier layout (a table per store named as
// the store, a column per property or a record column) is carried over
// whole, in one transaction, when it opens. False when that failed (the
// file is left as it was), with `refusal` saying why when the file is one
// this release must not change (a later release's layout).
bool idbPrepareLayout(sqlite3* db, std::string* refusal = nullptr);

// The keys a key path gives in a record (its clone as JSON): none when the
// path leads nowhere or to no key; with `multiEntry`, each distinct key of
// an array there.
std::vector<IdbKey> idbKeysAt(const std::string& record, const std::string& keyPath, bool multiEntry);

// A record's clone as stored, from the text script made with its binary
// kept apart: each {"$":"ArrayBuffer","v":N} there stands for the buffer
// whose base64 is binaries[N], and gets it as its "v". Building the text
// here spares script turning megabytes of base64 into a text of its own,
// copying it into the clone's JSON and handing that over again. Empty when
// a place names no buffer of `binaries`.
std::string idbSpliceBinaries(const std::string& record, const IdbBinaries& binaries);

// Appends a record's clone as stored to `out`, each buffer's base64 there
// decoded into `buffers` and its place given the buffer's number
// ({"$":"ArrayBuffer","v":N}), as script hands a record over. A load of a
// game's files is then its bytes, not a text of megabytes of base64 made
// into a script text (twice its size), parsed and decoded again there.
void idbTakeBinaries(const char* record, std::size_t size, std::string& out, IdbBuffers& buffers);

// Whether a text is a valid key path: empty, or identifiers joined by ".";
// or a key path of several properties, kept as the JSON array of their
// paths (no single path begins with "[").
bool idbValidKeyPath(const std::string& keyPath);

} // namespace nimbo
