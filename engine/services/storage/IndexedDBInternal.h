#pragma once
// What the parts of indexedDB share inside the storage library: JSON texts
// of keys, binding and reading keys and their kinds' order, error names and the engine's own table names.
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/SqliteUtil.h"

#include <rapidjson/document.h>

#include <cstdint>
#include <string>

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
// A key from a value in a record's JSON; none when it is no valid key.
IdbKey keyOf(const rapidjson::Value& v);

// SQLite's order holds each kind of key in one run of its own, but not in
// the kinds' order (dates, blobs, come after texts there): the kinds are
// read one after another, each a segment (0: numbers .. 4: arrays; -1 for
// no key). The condition that keeps `column` to one segment.
constexpr int kSegments = 5;
int segmentOf(const IdbKey& key);
std::string segmentClause(const std::string& column, int segment);
// The browser's name of the error SQLite last reported on `db`.
const char* errorName(sqlite3* db);

// The catalog: one row per store and per index, under the page's names.
constexpr const char* kStoresTable = "nimbo_stores";
constexpr const char* kIndexesTable = "nimbo_indexes";
// Marks a file of this layout (SQLite's application id): "nIDC". A file
// marked "nIDB" has the same tables, but its indexes were written when only
// numbers and texts were keys: they left out the records whose key was a
// date, binary or an array.
constexpr std::int32_t kLayoutId = 0x6E494443;
constexpr std::int32_t kLayoutBeforeKeyKinds = 0x6E494442;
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
