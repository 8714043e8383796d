// indexedDB's stores and indexes: the catalog that keeps the page's names,
// records written with their index entries, and reads that ask SQLite for
// the entries they need, in key order, from where a cursor stands.
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/IndexedDBInternal.h"
#include "engine/services/storage/SqliteUtil.h"

#include <algorithm>
#include <cmath>

namespace nimbo {

using namespace idb;

namespace {

struct StoreRow {
    std::int64_t id = 0;
    std::optional<std::string> keyPath;
    bool autoIncrement = false;
};

struct IndexRow {
    std::int64_t id = 0;
    std::string name, keyPath;
    bool unique = false, multiEntry = false;
};

// The store's catalog row; none when there is no such store or, with
// `error` set to its name, when the catalog could not be read (another
// program's lock held past the wait: TimeoutError).
std::optional<StoreRow> findStore(sqlite3* db, const std::string& name, const char** error = nullptr,
                                  sql::StatementCache* cache = nullptr) {
    if (!db)
        return std::nullopt;
    sql::Statement s(
        db, std::string("SELECT id, key_path, auto_increment FROM ") + kStoresTable + " WHERE name = ?",
        kWhere, cache);
    s.bindText(1, name);
    const int rc = s.step();
    if (rc != SQLITE_ROW) {
        if (error && rc != SQLITE_DONE)
            *error = errorName(db);
        return std::nullopt;
    }
    StoreRow row;
    row.id = s.columnInt64(0);
    if (s.columnType(1) != SQLITE_NULL)
        row.keyPath = s.columnText(1);
    row.autoIncrement = s.columnInt64(2) != 0;
    return row;
}

std::vector<IndexRow> storeIndexes(sqlite3* db, std::int64_t store, const std::string* only = nullptr,
                                   sql::StatementCache* cache = nullptr) {
    std::vector<IndexRow> out;
    sql::Statement s(db,
                     std::string("SELECT id, name, key_path, is_unique, multi_entry FROM ") + kIndexesTable +
                         " WHERE store = ?" + (only ? " AND name = ?" : "") + " ORDER BY name",
                     kWhere, cache);
    s.bindInt64(1, store);
    if (only)
        s.bindText(2, *only);
    while (s.step() == SQLITE_ROW)
        out.push_back({s.columnInt64(0), s.columnText(1), s.columnText(2), s.columnInt64(3) != 0,
                       s.columnInt64(4) != 0});
    return out;
}

// " AND <column> >= ?"... keeping the column to one segment of keys and to
// the bounds of the range within it, their keys in `binds`; false when the
// range holds no key of that segment. Without `lowerBound` (or
// `upperBound`), the caller bounds that end itself: one bound at each end is
// what SQLite seeks to and stops at in its index, where of two lower bounds
// it could take one and scan past the other's entries.
bool rangeClause(std::string& text, std::vector<IdbKey>& binds, const std::string& column,
                 const IdbRange& range, int segment, bool lowerBound = true, bool upperBound = true) {
    if (range.lower.valid()) {
        const int at = segmentOf(range.lower);
        if (at > segment)
            return false;
        if (at == segment && lowerBound) {
            text += " AND " + column + (range.lowerOpen ? " > ?" : " >= ?");
            binds.push_back(range.lower);
        }
    }
    if (range.upper.valid()) {
        const int at = segmentOf(range.upper);
        if (at < segment)
            return false;
        if (at == segment && upperBound) {
            text += " AND " + column + (range.upperOpen ? " < ?" : " <= ?");
            binds.push_back(range.upper);
        }
    }
    const bool lowerInRange = range.lower.valid() && segmentOf(range.lower) == segment;
    const bool upperInRange = range.upper.valid() && segmentOf(range.upper) == segment;
    text +=
        " AND " + segmentClause(column, segment, lowerBound && !lowerInRange, upperBound && !upperInRange);
    return true;
}

void bindAll(sql::Statement& s, const std::vector<IdbKey>& binds) {
    for (std::size_t i = 0; i < binds.size(); ++i)
        bindKey(s, static_cast<int>(i + 1), binds[i]);
}

// What a ranged read or removal works on: the store's and, when the call
// names one of its indexes, that index's catalog id; or the first error that
// stops it, looked for in the order a page sees them (the connection, then
// the store, the range's keys, the index). `why` is what unusable() said.
struct RangeTarget {
    const char* error = nullptr;
    std::int64_t store = 0;
    std::optional<std::int64_t> index;
};

RangeTarget rangeTarget(sqlite3* db, const char* why, const std::string& store,
                        const std::optional<std::string>& index, const IdbRange& range,
                        sql::StatementCache* cache) {
    RangeTarget target;
    if (why) {
        target.error = why;
        return target;
    }
    const char* unreadable = nullptr;
    auto row = findStore(db, store, &unreadable, cache);
    if (!row) {
        target.error = unreadable ? unreadable : "NotFoundError";
        return target;
    }
    if (range.lower.kind == IdbKey::Invalid || range.upper.kind == IdbKey::Invalid) {
        target.error = "DataError";
        return target;
    }
    target.store = row->id;
    if (index) {
        auto found = storeIndexes(db, row->id, &*index, cache);
        if (found.empty()) {
            target.error = "NotFoundError";
            return target;
        }
        target.index = found[0].id;
    }
    return target;
}

// The keys each index takes from a record, the record read once for all.
std::vector<std::vector<IdbKey>> indexKeys(const std::vector<IndexRow>& indexes, const std::string& record,
                                           const IdbBinaries& binaries = {}) {
    std::vector<std::vector<IdbKey>> keys(indexes.size());
    if (indexes.empty())
        return keys;
    rapidjson::Document doc;
    if (!parseRecord(record, binaries, doc))
        return keys;
    for (std::size_t i = 0; i < indexes.size(); ++i)
        keys[i] = keysIn(doc, indexes[i].keyPath, indexes[i].multiEntry);
    return keys;
}

// A read of several statements outside any transaction runs as one read
// transaction: the file is locked, checked for a journal left behind and
// for another program's changes once, not at each statement.
class ReadTransaction {
public:
    ReadTransaction(sqlite3* db, sql::StatementCache& cache) : db_(db), cache_(cache) {
        began_ = db_ && sqlite3_get_autocommit(db_) && sql::exec(db_, "BEGIN", kWhere, &cache_);
    }
    ~ReadTransaction() {
        if (began_ && !sqlite3_get_autocommit(db_))
            sql::exec(db_, "COMMIT", kWhere, &cache_);
    }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    sqlite3* db_;
    sql::StatementCache& cache_;
    bool began_ = false;
};

// Writes the record's entries into each index; false on a failure (a
// unique index that has the key already: ConstraintError, unless
// `ignore`, which leaves the key to the record that has it).
bool indexRecord(sqlite3* db, const std::vector<IndexRow>& indexes,
                 const std::vector<std::vector<IdbKey>>& keys, const IdbKey& primaryKey, bool ignore = false,
                 sql::StatementCache* cache = nullptr) {
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        if (keys[i].empty())
            continue;
        sql::Statement s(db,
                         std::string(ignore ? "INSERT OR IGNORE" : "INSERT") + " INTO " +
                             indexTable(indexes[i].id) + " (\"key\", \"pk\") VALUES (?, ?)",
                         kWhere, cache);
        for (const auto& key : keys[i]) {
            s.reset();
            bindKey(s, 1, key);
            bindKey(s, 2, primaryKey);
            if (!s.run())
                return false;
        }
    }
    return true;
}

// Enters the records of the store into the index: null, or the name of
// the error that stopped it (taken while its statements stand, since
// finishing them clears SQLite's last error).
const char* fillIndex(sqlite3* db, std::int64_t store, const IndexRow& index, bool keepFirst) {
    sql::Statement records(db, "SELECT \"key\", \"record\" FROM " + storeTable(store), kWhere);
    int rc;
    while ((rc = records.step()) == SQLITE_ROW)
        if (!indexRecord(db, {index}, indexKeys({index}, records.columnText(1)), keyAt(records, 0),
                         keepFirst))
            return errorName(db);
    return rc == SQLITE_DONE ? nullptr : errorName(db);
}

} // namespace

namespace idb {

std::string makeStore(sqlite3* db, const std::string& name, const std::optional<std::string>& keyPath,
                      bool autoIncrement, std::int64_t nextKey, std::int64_t* id) {
    if (findStore(db, name))
        return "ConstraintError";
    sql::Statement add(db,
                       std::string("INSERT INTO ") + kStoresTable +
                           " (name, key_path, auto_increment, next_key) VALUES (?, ?, ?, ?)",
                       kWhere);
    add.bindText(1, name);
    if (keyPath)
        add.bindText(2, *keyPath);
    else
        add.bindNull(2);
    add.bindInt64(3, autoIncrement ? 1 : 0);
    add.bindInt64(4, nextKey);
    if (!add.run())
        return errorName(db);
    const std::int64_t made = sqlite3_last_insert_rowid(db);
    if (!sql::exec(
            db, "CREATE TABLE " + storeTable(made) + " (\"key\" PRIMARY KEY NOT NULL, \"record\" NOT NULL)",
            kWhere))
        return errorName(db);
    if (id)
        *id = made;
    return "";
}

std::string makeIndex(sqlite3* db, std::int64_t store, const std::string& name, const std::string& keyPath,
                      bool unique, bool multiEntry) {
    if (!storeIndexes(db, store, &name).empty())
        return "ConstraintError";
    sql::Statement add(db,
                       std::string("INSERT INTO ") + kIndexesTable +
                           " (store, name, key_path, is_unique, multi_entry) VALUES (?, ?, ?, ?, ?)",
                       kWhere);
    add.bindInt64(1, store);
    add.bindText(2, name);
    add.bindText(3, keyPath);
    add.bindInt64(4, unique ? 1 : 0);
    add.bindInt64(5, multiEntry ? 1 : 0);
    if (!add.run())
        return errorName(db);
    IndexRow index{sqlite3_last_insert_rowid(db), name, keyPath, unique, multiEntry};
    const std::string table = indexTable(index.id);
    const std::string bare = "i" + std::to_string(index.id);
    if (!sql::exec(db,
                   "CREATE TABLE " + table +
                       " (\"key\" NOT NULL, \"pk\" NOT NULL, PRIMARY KEY (\"key\", \"pk\")) WITHOUT ROWID",
                   kWhere) ||
        !sql::exec(db, "CREATE INDEX \"" + bare + "_pk\" ON " + table + " (\"pk\")", kWhere) ||
        (unique &&
         !sql::exec(db, "CREATE UNIQUE INDEX \"" + bare + "_key\" ON " + table + " (\"key\")", kWhere)))
        return errorName(db);
    // The records already stored enter the index now.
    const char* error = fillIndex(db, store, index, false);
    return error ? error : "";
}

bool reindexAll(sqlite3* db) {
    std::vector<std::int64_t> stores;
    {
        sql::Statement s(db, std::string("SELECT id FROM ") + kStoresTable, kWhere);
        while (s.step() == SQLITE_ROW)
            stores.push_back(s.columnInt64(0));
    }
    for (std::int64_t store : stores)
        for (const auto& index : storeIndexes(db, store))
            if (!sql::exec(db, "DELETE FROM " + indexTable(index.id), kWhere) ||
                fillIndex(db, store, index, true))
                return false;
    return true;
}

} // namespace idb

bool IndexedDBDatabase::readCatalog() {
    if (!db_)
        return false;
    std::vector<CatalogStore> stores;
    std::vector<std::int64_t> ids;
    int rc;
    {
        sql::Statement s(db_, std::string("SELECT id, name, key_path, auto_increment FROM ") + kStoresTable,
                         kWhere);
        while ((rc = s.step()) == SQLITE_ROW) {
            ids.push_back(s.columnInt64(0));
            CatalogStore store;
            store.name = s.columnText(1);
            if (s.columnType(2) != SQLITE_NULL)
                store.keyPath = s.columnText(2);
            store.autoIncrement = s.columnInt64(3) != 0;
            store.indexesJson = "[";
            stores.push_back(std::move(store));
        }
        if (rc != SQLITE_DONE)
            return false;
    }
    sql::Statement s(db_,
                     std::string("SELECT store, name, key_path, is_unique, multi_entry FROM ") +
                         kIndexesTable + " ORDER BY name",
                     kWhere);
    while ((rc = s.step()) == SQLITE_ROW) {
        auto at = std::find(ids.begin(), ids.end(), s.columnInt64(0));
        if (at == ids.end())
            continue;
        std::string& out = stores[static_cast<std::size_t>(at - ids.begin())].indexesJson;
        if (out.size() > 1)
            out += ',';
        out += "{\"name\":" + stringJson(s.columnText(1)) + ",\"keyPath\":" + stringJson(s.columnText(2)) +
               ",\"unique\":" + (s.columnInt64(3) ? "true" : "false") +
               ",\"multiEntry\":" + (s.columnInt64(4) ? "true" : "false") + "}";
    }
    if (rc != SQLITE_DONE)
        return false;
    for (auto& store : stores)
        store.indexesJson += ']';
    // In the browser's order of texts (UTF-16 code units).
    std::sort(stores.begin(), stores.end(), [](const CatalogStore& a, const CatalogStore& b) {
        return IndexedDB::compare(IdbKey::ofText(a.name), IdbKey::ofText(b.name)) < 0;
    });
    catalog_ = std::move(stores);
    return true;
}

const IndexedDBDatabase::CatalogStore* IndexedDBDatabase::catalogStore(const std::string& store) const {
    if (!db_)
        return nullptr;
    for (const auto& s : catalog_)
        if (s.name == store)
            return &s;
    return nullptr;
}

bool IndexedDBDatabase::hasObjectStore(const std::string& store) {
    return catalogStore(store) != nullptr;
}

std::vector<std::string> IndexedDBDatabase::objectStoreNames() {
    std::vector<std::string> names;
    if (db_)
        for (const auto& s : catalog_)
            names.push_back(s.name);
    return names;
}

std::optional<std::string> IndexedDBDatabase::keyPath(const std::string& store) {
    const CatalogStore* s = catalogStore(store);
    return s ? s->keyPath : std::nullopt;
}

bool IndexedDBDatabase::isAutoIncrement(const std::string& store) {
    const CatalogStore* s = catalogStore(store);
    return s && s->autoIncrement;
}

std::string IndexedDBDatabase::indexesJson(const std::string& store) {
    const CatalogStore* s = catalogStore(store);
    return s ? s->indexesJson : "[]";
}

std::string IndexedDBDatabase::createObjectStore(const std::string& store,
                                                 const std::optional<std::string>& keyPath,
                                                 bool autoIncrement) {
    endReads();
    if (const char* why = unusable())
        return why;
    if (keyPath && !idbValidKeyPath(*keyPath))
        return "SyntaxError";
    limitToQuota();
    sql::Savepoint savepoint(db_, kWhere);
    std::string error = makeStore(db_, store, keyPath, autoIncrement, 1, nullptr);
    if (!error.empty())
        return error;
    if (!savepoint.commit())
        return "UnknownError";
    readCatalog();
    return "";
}

bool IndexedDBDatabase::deleteObjectStore(const std::string& store) {
    endReads();
    if (unusable())
        return false;
    auto row = findStore(db_, store);
    if (!row)
        return false;
    sql::Savepoint savepoint(db_, kWhere);
    for (const auto& index : storeIndexes(db_, row->id))
        if (!sql::exec(db_, "DROP TABLE " + indexTable(index.id), kWhere))
            return false;
    sql::Statement indexes(db_, std::string("DELETE FROM ") + kIndexesTable + " WHERE store = ?", kWhere);
    indexes.bindInt64(1, row->id);
    sql::Statement stores(db_, std::string("DELETE FROM ") + kStoresTable + " WHERE id = ?", kWhere);
    stores.bindInt64(1, row->id);
    if (!indexes.run() || !stores.run() || !sql::exec(db_, "DROP TABLE " + storeTable(row->id), kWhere) ||
        !savepoint.commit())
        return false;
    readCatalog();
    return true;
}

namespace {

// The bytes a key takes in a cell, at most.
std::size_t keyBytes(const IdbKey& key) {
    std::size_t n = 10 + key.text.size() * 2;
    for (const auto& item : key.items)
        n += keyBytes(item);
    return n;
}

// The most pages a write of `bytes` in `inserts` cells (and as many
// removals) may add to the file: each b-tree a cell enters or leaves may
// split up to its root, and a cell too large for its page takes overflow
// pages. Generous: a write that might come near it is guarded.
std::int64_t pagesAtMost(std::size_t inserts, std::size_t bytes, std::int64_t pageSize) {
    return static_cast<std::int64_t>(inserts) * 24 +
           2 * (static_cast<std::int64_t>(bytes) / std::max<std::int64_t>(pageSize / 2, 512) + 1);
}

} // namespace

IdbResult IndexedDBDatabase::write(const std::string& store, const std::string& record, IdbKey key,
                                   bool replace, const IdbBinaries& binaries) {
    endReads();
    if (const char* why = unusable())
        return IdbResult::fail(why);
    const char* unreadable = nullptr;
    auto row = findStore(db_, store, &unreadable, &statements_);
    if (!row)
        return IdbResult::fail(unreadable ? unreadable : "NotFoundError");
    if (key.kind == IdbKey::Invalid || (!key.valid() && !row->autoIncrement))
        return IdbResult::fail("DataError");
    const std::int64_t room = limitToQuota();

    std::string text = binaries.empty() ? record : idbSpliceBinaries(record, binaries);
    if (text.empty() && !binaries.empty())
        return IdbResult::fail("DataError");
    // The index keys are read from the text script made, its buffers'
    // places given their base64, unless a generated key went into the
    // record.
    bool injected = false;
    std::int64_t next = 1, after = 1;
    if (row->autoIncrement) {
        {
            sql::Statement s(db_, std::string("SELECT next_key FROM ") + kStoresTable + " WHERE id = ?",
                             kWhere, &statements_);
            s.bindInt64(1, row->id);
            if (s.step() == SQLITE_ROW)
                next = s.columnInt64(0);
        }
        after = next;
        if (!key.valid()) {
            // The generator is used up past 2^53: no key can be made.
            if (static_cast<double>(next) > kMaxGeneratedKey)
                return IdbResult::fail("ConstraintError");
            key = IdbKey::ofNumber(static_cast<double>(next));
            after = next + 1;
            if (row->keyPath) {
                text = injectKey(text, *row->keyPath, key);
                if (text.empty())
                    return IdbResult::fail("DataError");
                injected = true;
            }
        } else if (key.kind == IdbKey::Number && key.number >= static_cast<double>(next)) {
            // An explicit number at or past the generator moves it on from
            // its whole part; texts and smaller numbers leave it be.
            after = static_cast<std::int64_t>(std::floor(std::min(key.number, kMaxGeneratedKey))) + 1;
        }
    }

    const std::vector<IndexRow> indexes = storeIndexes(db_, row->id, nullptr, &statements_);
    const std::vector<std::vector<IdbKey>> keys =
        injected || binaries.empty() ? indexKeys(indexes, text) : indexKeys(indexes, record, binaries);

    // Each statement of a write is whole or not at all, but a write is
    // several: the record, its index entries. Where one of them could fail
    // after another has run, a savepoint takes back the rest. Inside a
    // transaction, with room far from the quota's end, nothing can fail
    // that way once the key and the unique indexes' keys are found free;
    // the write then runs bare, its statements with nothing to refuse, so
    // SQLite keeps no copies of their pages to undo them either. Whatever
    // still fails (the disk, memory) makes SQLite roll the whole
    // transaction back.
    std::size_t inserts = 3, bytes = text.size() + keyBytes(key) * 2;
    for (std::size_t i = 0; i < indexes.size(); ++i) {
        inserts += 2 + keys[i].size() * (indexes[i].unique ? 3 : 2);
        for (const auto& k : keys[i])
            bytes += (keyBytes(k) + keyBytes(key)) * 3;
    }
    const bool guarded =
        sqlite3_get_autocommit(db_) || room < 0 || room <= pagesAtMost(inserts * 2, bytes, pageSize_);
    std::optional<sql::Savepoint> savepoint;
    std::optional<std::int64_t> stored; // the rowid of the record the key has, when it has one
    if (guarded) {
        savepoint.emplace(db_, kWhere, &statements_);
        if (!savepoint->ok())
            return IdbResult::fail("UnknownError");
    } else {
        {
            sql::Statement s(db_, "SELECT rowid FROM " + storeTable(row->id) + " WHERE \"key\" = ?", kWhere,
                             &statements_);
            bindKey(s, 1, key);
            const int rc = s.step();
            if (rc == SQLITE_ROW)
                stored = s.columnInt64(0);
            else if (rc != SQLITE_DONE)
                return IdbResult::fail(errorName(db_));
        }
        if (stored && !replace)
            return IdbResult::fail("ConstraintError");
        for (std::size_t i = 0; i < indexes.size(); ++i) {
            if (!indexes[i].unique || keys[i].empty())
                continue;
            sql::Statement s(
                db_, "SELECT 1 FROM " + indexTable(indexes[i].id) + " WHERE \"key\" = ? AND \"pk\" <> ?",
                kWhere, &statements_);
            for (const auto& k : keys[i]) {
                s.reset();
                bindKey(s, 1, k);
                bindKey(s, 2, key);
                const int rc = s.step();
                if (rc == SQLITE_ROW)
                    return IdbResult::fail("ConstraintError");
                if (rc != SQLITE_DONE)
                    return IdbResult::fail(errorName(db_));
            }
        }
    }
    if (after != next) {
        sql::Statement s(db_, std::string("UPDATE ") + kStoresTable + " SET next_key = ? WHERE id = ?",
                         kWhere, &statements_);
        s.bindInt64(1, after);
        s.bindInt64(2, row->id);
        if (!s.run())
            return IdbResult::fail(errorName(db_));
    }
    if (replace && (guarded || stored))
        for (const auto& index : indexes) {
            sql::Statement s(db_, "DELETE FROM " + indexTable(index.id) + " WHERE \"pk\" = ?", kWhere,
                             &statements_);
            bindKey(s, 1, key);
            if (!s.run())
                return IdbResult::fail(errorName(db_));
        }
    if (stored) {
        sql::Statement s(db_, "DELETE FROM " + storeTable(row->id) + " WHERE rowid = ?", kWhere,
                         &statements_);
        s.bindInt64(1, *stored);
        if (!s.run())
            return IdbResult::fail(errorName(db_));
    }
    {
        sql::Statement s(db_,
                         std::string(!guarded  ? "INSERT OR IGNORE"
                                     : replace ? "INSERT OR REPLACE"
                                               : "INSERT") +
                             " INTO " + storeTable(row->id) + " (\"key\", \"record\") VALUES (?, ?)",
                         kWhere, &statements_);
        bindKey(s, 1, key);
        s.bindText(2, text);
        if (!s.run())
            return IdbResult::fail(errorName(db_));
    }
    if (!indexRecord(db_, indexes, keys, key, !guarded, &statements_))
        return IdbResult::fail(errorName(db_));
    if (savepoint && !savepoint->commit())
        return IdbResult::fail("UnknownError");
    IdbResult result;
    result.text = key.toJson();
    return result;
}

IdbResult IndexedDBDatabase::add(const std::string& store, const std::string& record, const IdbKey& key,
                                 const IdbBinaries& binaries) {
    return write(store, record, key, false, binaries);
}

IdbResult IndexedDBDatabase::put(const std::string& store, const std::string& record, const IdbKey& key,
                                 const IdbBinaries& binaries) {
    return write(store, record, key, true, binaries);
}

IdbResult IndexedDBDatabase::query(const std::string& store, const std::optional<std::string>& index,
                                   const IdbRange& range, IdbDirection direction, const IdbPosition& from,
                                   std::int64_t limit, bool values, IdbBuffers* buffers) {
    const ReadTransaction reading(db_, statements_);
    const RangeTarget target = rangeTarget(db_, unusable(), store, index, range, &statements_);
    if (target.error)
        return IdbResult::fail(target.error);
    const bool forward = direction == IdbDirection::Next || direction == IdbDirection::NextUnique;
    const bool unique = direction == IdbDirection::NextUnique || direction == IdbDirection::PrevUnique;
    std::string keyColumn = "s.\"key\"", primaryColumn = "s.\"key\"";
    std::string source = storeTable(target.store) + " AS s";
    const bool byIndex = target.index.has_value();
    if (byIndex) {
        keyColumn = "x.\"key\"";
        primaryColumn = "x.\"pk\"";
        source = indexTable(*target.index) + " AS x" +
                 (values ? " JOIN " + storeTable(target.store) + " AS s ON s.\"key\" = x.\"pk\"" : "");
    }
    // The entries of one segment that lie in the range and past the
    // position.
    const int fromSegment = segmentOf(from.key);
    std::string where;
    std::vector<IdbKey> binds;
    auto within = [&](int segment) {
        where = " WHERE 1";
        binds.clear();
        if (fromSegment < 0 || segment != fromSegment) {
            if (fromSegment >= 0 && (forward ? segment < fromSegment : segment > fromSegment))
                return false;
            return rangeClause(where, binds, keyColumn, range, segment);
        }
        // The position bounds the side the walk goes to unless the range's
        // own bound there lies beyond it: each step seeks to it.
        const IdbKey& bound = forward ? range.lower : range.upper;
        const bool boundOpen = forward ? range.lowerOpen : range.upperOpen;
        bool byPosition = true;
        if (bound.valid() && segmentOf(bound) == segment) {
            const int c = IndexedDB::compare(from.key, bound) * (forward ? 1 : -1);
            byPosition = c > 0 || (c == 0 && !boundOpen);
        }
        if (!rangeClause(where, binds, keyColumn, range, segment, !forward || !byPosition,
                         forward || !byPosition))
            return false;
        if (!byPosition)
            return true;
        const char* op = forward ? (from.inclusive ? " >= " : " > ") : (from.inclusive ? " <= " : " < ");
        if (byIndex && !unique && from.primaryKey.valid()) {
            where += " AND (" + keyColumn + ", " + primaryColumn + ")" + op + "(?, ?)";
            binds.push_back(from.key);
            binds.push_back(from.primaryKey);
        } else {
            where += " AND " + keyColumn + op + "?";
            binds.push_back(from.key);
        }
        return true;
    };
    auto segmentAt = [&](int i) { return forward ? i : kSegments - 1 - i; };
    std::vector<int> segments;
    for (int i = 0; i < kSegments; ++i)
        segments.push_back(segmentAt(i));
    if (direction == IdbDirection::PrevUnique && byIndex) {
        // Going back key by key, each key's record is still its first one:
        // find the key, then its lowest primary key.
        IdbKey last;
        for (int segment : segments) {
            if (!within(segment))
                continue;
            sql::Statement s(db_,
                             "SELECT " + keyColumn + " FROM " + source + where + " ORDER BY " + keyColumn +
                                 " DESC LIMIT 1",
                             kWhere, &statements_);
            bindAll(s, binds);
            int rc = s.step();
            if (rc == SQLITE_ROW) {
                last = keyAt(s, 0);
                break;
            }
            if (rc != SQLITE_DONE)
                return IdbResult::fail(errorName(db_));
        }
        if (!last.valid())
            return IdbResult{"", "[]", false, 0};
        where = " WHERE " + keyColumn + " = ?";
        binds = {last};
        segments = {-1};
        limit = 1;
    }
    const char* order = forward || (direction == IdbDirection::PrevUnique && byIndex) ? " ASC" : " DESC";
    if (unique && byIndex)
        limit = 1;
    IdbResult r;
    r.text = "[";
    std::int64_t found = 0;
    for (int segment : segments) {
        if (segment >= 0 && !within(segment))
            continue;
        std::string text = "SELECT " + keyColumn + ", " + primaryColumn + (values ? ", s.\"record\"" : "") +
                           " FROM " + source + where + " ORDER BY " + keyColumn + order + ", " +
                           primaryColumn + order;
        // The limit stays in the text: the planner weighs a number there.
        if (limit > 0)
            text += " LIMIT " + std::to_string(limit - found);
        sql::Statement s(db_, text, kWhere, &statements_);
        bindAll(s, binds);
        int rc;
        while ((rc = s.step()) == SQLITE_ROW) {
            if (r.text.size() > 1)
                r.text += ',';
            r.text += "{\"k\":" + keyAt(s, 0).toJson() + ",\"p\":" + keyAt(s, 1).toJson();
            if (values) {
                r.text += ",\"v\":";
                const char* record = reinterpret_cast<const char*>(sqlite3_column_text(s.handle(), 2));
                const std::size_t size = static_cast<std::size_t>(sqlite3_column_bytes(s.handle(), 2));
                if (record && buffers)
                    idbTakeBinaries(record, size, r.text, *buffers);
                else if (record)
                    r.text.append(record, size);
            }
            r.text += '}';
            ++found;
        }
        if (rc != SQLITE_DONE)
            return IdbResult::fail(errorName(db_));
        if (limit > 0 && found >= limit)
            break;
    }
    r.text += ']';
    return r;
}

IdbResult IndexedDBDatabase::count(const std::string& store, const std::optional<std::string>& index,
                                   const IdbRange& range) {
    const ReadTransaction reading(db_, statements_);
    const RangeTarget target = rangeTarget(db_, unusable(), store, index, range, &statements_);
    if (target.error)
        return IdbResult::fail(target.error);
    const std::string table = target.index ? indexTable(*target.index) : storeTable(target.store);
    IdbResult r;
    r.isNumber = true;
    for (int segment = 0; segment < kSegments; ++segment) {
        std::string text = "SELECT COUNT(*) FROM " + table + " WHERE 1";
        std::vector<IdbKey> binds;
        if (!rangeClause(text, binds, "\"key\"", range, segment))
            continue;
        sql::Statement s(db_, text, kWhere, &statements_);
        bindAll(s, binds);
        if (s.step() != SQLITE_ROW)
            return IdbResult::fail(errorName(db_));
        r.number += static_cast<double>(s.columnInt64(0));
    }
    return r;
}

IdbResult IndexedDBDatabase::deleteRange(const std::string& store, const IdbRange& range) {
    endReads();
    const RangeTarget target = rangeTarget(db_, unusable(), store, std::nullopt, range, &statements_);
    if (target.error)
        return IdbResult::fail(target.error);
    sql::Savepoint savepoint(db_, kWhere, &statements_);
    for (int segment = 0; segment < kSegments; ++segment) {
        std::string where = " WHERE 1";
        std::vector<IdbKey> binds;
        if (!rangeClause(where, binds, "\"key\"", range, segment))
            continue;
        auto run = [&](const std::string& text) {
            sql::Statement s(db_, text, kWhere, &statements_);
            bindAll(s, binds);
            return s.run();
        };
        for (const auto& index : storeIndexes(db_, target.store, nullptr, &statements_))
            if (!run("DELETE FROM " + indexTable(index.id) + " WHERE \"pk\" IN (SELECT \"key\" FROM " +
                     storeTable(target.store) + where + ")"))
                return IdbResult::fail(errorName(db_));
        if (!run("DELETE FROM " + storeTable(target.store) + where))
            return IdbResult::fail(errorName(db_));
    }
    if (!savepoint.commit())
        return IdbResult::fail(errorName(db_));
    return IdbResult{};
}

IdbResult IndexedDBDatabase::clear(const std::string& store) {
    return deleteRange(store, IdbRange{});
}

std::string IndexedDBDatabase::createIndex(const std::string& store, const std::string& index,
                                           const std::string& keyPath, bool unique, bool multiEntry) {
    endReads();
    if (const char* why = unusable())
        return why;
    auto row = findStore(db_, store);
    if (!row)
        return "NotFoundError";
    if (!idbValidKeyPath(keyPath))
        return "SyntaxError";
    limitToQuota();
    sql::Savepoint savepoint(db_, kWhere);
    std::string error = makeIndex(db_, row->id, index, keyPath, unique, multiEntry);
    if (!error.empty())
        return error; // the savepoint takes back what was made of it
    if (!savepoint.commit())
        return "UnknownError";
    readCatalog();
    return "";
}

bool IndexedDBDatabase::deleteIndex(const std::string& store, const std::string& index) {
    endReads();
    if (unusable())
        return false;
    auto row = findStore(db_, store);
    if (!row)
        return false;
    auto found = storeIndexes(db_, row->id, &index);
    if (found.empty())
        return false;
    sql::Savepoint savepoint(db_, kWhere);
    sql::Statement s(db_, std::string("DELETE FROM ") + kIndexesTable + " WHERE id = ?", kWhere);
    s.bindInt64(1, found[0].id);
    if (!s.run() || !sql::exec(db_, "DROP TABLE " + indexTable(found[0].id), kWhere) || !savepoint.commit())
        return false;
    readCatalog();
    return true;
}

} // namespace nimbo
