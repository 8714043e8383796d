#pragma once
// What the parts of indexedDB share inside the storage library: JSON texts
// of keys, binding and reading keys and their kinds' order, error names and the engine's own table names.
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/SqliteUtil.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <vector>

namespace nimbo::idb {

extern const char* const kWhere;

std::string numberJson(double d);
std::string stringJson(const std::string& text);
// Keys as SQLite keeps them: numbers as reals, texts as texts, the other
// kinds as blobs that sort as the keys do.
void bindKey(sql::Statement& s, int index, const IdbKey& key);
// The key in a column of the row `s` stands on; none for a value no key is
// kept as.
IdbKey keyAt(const sql::Statement& s, int column);
// A record's clone writes an object it meets again (a date, a buffer, an
// array or any object the value holds twice) as a reference to its first
// place, {"$":"ref","v":n}, n counting the objects in the order script writes
// and reads them. Keys are read through the references, as a browser reads
// them from the value itself.
class CloneObjects {
public:
    explicit CloneObjects(const rapidjson::Value& root) : root_(&root) {}
    // What `v` stands for: itself, or the object it refers to (null when it
    // refers to nothing).
    const rapidjson::Value* resolve(const rapidjson::Value& v);

private:
    void number(const rapidjson::Value& v);
    const rapidjson::Value* root_;
    bool numbered_ = false;
    std::vector<const rapidjson::Value*> objects_;
};
// A key from a value in a record's JSON; none when it is no valid key. With
// the record's objects, references are followed; an array that holds itself
// (an array in `within`) is none.
IdbKey keyOf(const rapidjson::Value& v, CloneObjects* objects = nullptr,
             std::vector<const rapidjson::Value*>* within = nullptr);

// SQLite's order holds each kind of key in one run of its own, but not in
// the kinds' order (dates, blobs, come after texts there): the kinds are
// read one after another, each a segment (0: numbers .. 4: arrays; -1 for
// no key). The condition that keeps `column` to one segment: its lower
// bound, its upper one, or both, where the statement has no other bound at
// that end ("1" when neither is asked).
constexpr int kSegments = 5;
int segmentOf(const IdbKey& key);
std::string segmentClause(const std::string& column, int segment, bool lower = true, bool upper = true);
// The browser's name of the error SQLite last reported on `db`.
const char* errorName(sqlite3* db);

// The catalog: one row per store and per index, under the page's names.
constexpr const char* kStoresTable = "nimbo_stores";
constexpr const char* kIndexesTable = "nimbo_indexes";
// Marks a file of this layout (SQLite's application id): "nIDD". Files
// marked "nIDB" and "nIDC" have the same tables, but their indexes left out
// records: "nIDB" wrote them when only numbers and texts were keys (a date,
// binary or an array gave none), "nIDC" found no key where the record held
// a value a second time. Their indexes are made again when they open. Ids
// of the family from "nIDE" on are layouts of later releases.
constexpr std::int32_t kLayoutId = 0x6E494444;
constexpr std::int32_t kLayoutBeforeKeyKinds = 0x6E494442;
constexpr std::int32_t kLayoutBeforeSharedValues = 0x6E494443;
constexpr std::int32_t kLayoutFamily = 0x6E494400; // "nID" and a letter
// A table without a primary key that a file of this layout keeps, holding
// kLayoutId: the release before the catalog's key kinds took a file with an
// id it did not know for one of the layouts before the catalog and carried
// its tables over as stores, the game's stores lost; it stops, changing
// nothing, at a table without a primary key.
constexpr const char* kLayoutTable = "nimbo_layout";
// The largest key a generator hands out: 2^53.
constexpr double kMaxGeneratedKey = 9007199254740992.0;

inline std::string storeTable(std::int64_t id) {
    return "\"s" + std::to_string(id) + "\"";
}
inline std::string indexTable(std::int64_t id) {
    return "\"i" + std::to_string(id) + "\"";
}

// Puts `key` into the record (its clone as JSON) at the key path, making the
// objects on the way. Empty when the path passes through something that is
// not a plain object.
std::string injectKey(const std::string& record, const std::string& keyPath, const IdbKey& key);

// A record's clone parsed, its buffers' places given their base64 from
// `binaries` (see idbSpliceBinaries); false when it is no clone.
bool parseRecord(const std::string& record, const IdbBinaries& binaries, rapidjson::Document& doc);
// The keys a key path gives in a parsed record (see idbKeysAt).
std::vector<IdbKey> keysIn(const rapidjson::Value& doc, const std::string& keyPath, bool multiEntry);

// Makes a store's or an index's catalog row and table; with the index's
// entries taken from the records already stored. "" or the error's name.
std::string makeStore(sqlite3* db, const std::string& name, const std::optional<std::string>& keyPath,
                      bool autoIncrement, std::int64_t nextKey, std::int64_t* id);
std::string makeIndex(sqlite3* db, std::int64_t store, const std::string& name, const std::string& keyPath,
                      bool unique, bool multiEntry);
// Makes every index's entries again from the records; where a unique index
// would take a key twice, its first record keeps it. False on a failure.
bool reindexAll(sqlite3* db);

} // namespace nimbo::idb
