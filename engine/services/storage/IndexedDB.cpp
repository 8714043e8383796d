#include "engine/services/storage/IndexedDB.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/MD5.h"
#include "engine/runtime/base/Utf8.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/storage/SqliteUtil.h"

#include <rapidjson/document.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace nimbo {

namespace {

const char* kWhere = "IndexedDB";

std::unordered_set<IndexedDBDatabase*>& registry() {
    static std::unordered_set<IndexedDBDatabase*> set;
    return set;
}

// Shortest text that reads back as the same double; an integral value keeps
// a ".0" as SQLite writes its reals. Infinities as numbers JSON parsers in
// script read back as infinities.
std::string numberJson(double d) {
    if (std::isinf(d))
        return d > 0 ? "1e999" : "-1e999";
    if (std::isnan(d))
        return "null";
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, d);
    std::string s(buf, r.ptr);
    if (s.find_first_of(".e") == std::string::npos)
        s += ".0";
    return s;
}

std::string stringJson(const std::string& text) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Whether a property value can be stored, and binding it.
bool storable(const NativeValue& v) {
    return v.kind() == NV_NUMBER || v.kind() == NV_BOOLEAN || v.kind() == NV_STRING;
}

void bindValue(sql::Statement& s, int index, const NativeValue& v) {
    switch (v.kind()) {
    case NV_NUMBER:
        s.bindDouble(index, v.toNumber());
        break;
    case NV_BOOLEAN:
        s.bindInt64(index, v.toBool() ? 1 : 0);
        break;
    case NV_STRING:
        s.bindText(index, v.toString());
        break;
    default:
        s.bindNull(index);
        break;
    }
}

void bindKey(sql::Statement& s, int index, const IdbKey& key) {
    if (key.kind == IdbKey::Number)
        s.bindDouble(index, key.number);
    else if (key.kind == IdbKey::Text)
        s.bindText(index, key.text);
    else
        s.bindNull(index);
}

const char* errorName(sqlite3* db) {
    switch (db ? sqlite3_errcode(db) : SQLITE_MISUSE) {
    case SQLITE_CONSTRAINT:
        return "ConstraintError";
    case SQLITE_MISMATCH:
        return "DataError";
    case SQLITE_FULL:
        Logger::log(LOG_ERROR, "indexedDB: the databases may hold %lld bytes together; the write is refused",
                    static_cast<long long>(IndexedDB::quotaBytes()));
        return "QuotaExceededError";
    default:
        return "UnknownError";
    }
}

// The SQL name of a store's index: store and index with the store's length
// first, so that no two (store, index) pairs meet.
std::string sqlIndexName(const std::string& store, const std::string& index) {
    return "idx:" + std::to_string(store.size()) + ":" + store + ":" + index;
}

// Structures are written as JSON blobs by this code only; anything else in a
// blob (a file damaged from outside) is read as text.
bool validJson(const void* bytes, int length) {
    if (!bytes || length <= 0)
        return false;
    rapidjson::BaseReaderHandler<> handler;
    rapidjson::Reader reader;
    rapidjson::MemoryStream stream(static_cast<const char*>(bytes), static_cast<size_t>(length));
    return !reader.Parse<rapidjson::kParseStopWhenDoneFlag>(stream, handler).IsError() &&
           stream.Tell() == static_cast<size_t>(length);
}

bool reservedName(const std::string& name) {
    if (name.size() < 7)
        return false;
    std::string head = name.substr(0, 7);
    for (auto& c : head)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return head == "sqlite_";
}

} // namespace

// --- keys ------------------------------------------------------------------------

IdbKey IdbKey::from(const NativeValue& v) {
    switch (v.kind()) {
    case NV_UNDEFINED:
        return IdbKey{};
    case NV_NUMBER: {
        double d = v.toNumber();
        return std::isnan(d) ? IdbKey{Invalid, 0, {}} : ofNumber(d);
    }
    case NV_STRING:
        return ofText(v.toString());
    case NV_OBJECT:
        return v.object() ? IdbKey{Invalid, 0, {}} : IdbKey{}; // null is no key
    default:
        return IdbKey{Invalid, 0, {}};
    }
}

std::string IdbKey::toJson() const {
    if (kind == Number)
        return numberJson(number);
    if (kind == Text)
        return stringJson(text);
    return "null";
}

std::string idbRowJson(sqlite3_stmt* stmt) {
    std::string out = "{";
    bool first = true;
    int n = sqlite3_column_count(stmt);
    // The properties stored as null, listed in their own column.
    std::vector<std::string> nulls;
    for (int i = 0; i < n; ++i) {
        const char* name = sqlite3_column_name(stmt, i);
        if (!name || std::strcmp(name, IndexedDBDatabase::kNullsColumn) != 0 ||
            sqlite3_column_type(stmt, i) != SQLITE_TEXT)
            continue;
        const unsigned char* text = sqlite3_column_text(stmt, i);
        rapidjson::Document list;
        if (text && !list.Parse(reinterpret_cast<const char*>(text)).HasParseError() && list.IsArray())
            for (const auto& item : list.GetArray())
                if (item.IsString())
                    nulls.emplace_back(item.GetString(), item.GetStringLength());
    }
    for (int i = 0; i < n; ++i) {
        int type = sqlite3_column_type(stmt, i);
        const char* name = sqlite3_column_name(stmt, i);
        if (name && std::strcmp(name, IndexedDBDatabase::kNullsColumn) == 0)
            continue;
        if (type == SQLITE_NULL) {
            if (!name || std::find(nulls.begin(), nulls.end(), name) == nulls.end())
                continue;
            if (!first)
                out += ',';
            first = false;
            out += stringJson(name);
            out += ":null";
            continue;
        }
        if (!first)
            out += ',';
        first = false;
        out += stringJson(name ? name : "");
        out += ':';
        if (type == SQLITE_INTEGER) {
            out += std::to_string(sqlite3_column_int64(stmt, i));
        } else if (type == SQLITE_FLOAT) {
            out += numberJson(sqlite3_column_double(stmt, i));
        } else if (type == SQLITE_BLOB &&
                   validJson(sqlite3_column_blob(stmt, i), sqlite3_column_bytes(stmt, i))) {
            out.append(static_cast<const char*>(sqlite3_column_blob(stmt, i)),
                       static_cast<size_t>(sqlite3_column_bytes(stmt, i)));
        } else {
            const unsigned char* text = sqlite3_column_text(stmt, i);
            int length = sqlite3_column_bytes(stmt, i);
            out += stringJson(
                text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length))
                     : std::string());
        }
    }
    out += '}';
    return out;
}

// --- database --------------------------------------------------------------------

IndexedDBDatabase::IndexedDBDatabase(sqlite3* db) : db_(db) {
    registry().insert(this);
}

IndexedDBDatabase::~IndexedDBDatabase() {
    close();
    registry().erase(this);
}

void IndexedDBDatabase::close() {
    if (!db_)
        return;
    rollbackTransaction();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool IndexedDBDatabase::beginUpgrade(std::int64_t newVersion) {
    if (!db_ || upgrading_ || inTransaction_)
        return false;
    if (!sql::exec(db_, "BEGIN IMMEDIATE", kWhere))
        return false;
    if (!sql::exec(db_, "PRAGMA user_version = " + std::to_string(newVersion), kWhere)) {
        sql::exec(db_, "ROLLBACK", kWhere);
        return false;
    }
    upgrading_ = true;
    return true;
}

bool IndexedDBDatabase::finishUpgrade(bool commit) {
    if (!db_ || !upgrading_)
        return false;
    upgrading_ = false;
    if (commit && sql::exec(db_, "COMMIT", kWhere))
        return true;
    sql::exec(db_, "ROLLBACK", kWhere);
    upgradeAborted_ = true;
    return false;
}

bool IndexedDBDatabase::beginTransaction() {
    if (!db_ || upgrading_ || inTransaction_)
        return false;
    // The write lock is taken at once: a transaction that could not write
    // later is refused here, before any of its requests ran.
    inTransaction_ = sql::exec(db_, "BEGIN IMMEDIATE", kWhere);
    return inTransaction_;
}

bool IndexedDBDatabase::commitTransaction() {
    if (!db_ || !inTransaction_)
        return false;
    if (!sqlite3_get_autocommit(db_) && sql::exec(db_, "COMMIT", kWhere)) {
        inTransaction_ = false;
        return true;
    }
    rollbackTransaction();
    return false;
}

void IndexedDBDatabase::rollbackTransaction() {
    if (!db_ || !inTransaction_)
        return;
    inTransaction_ = false;
    // SQLite may have rolled it back itself after a failure.
    if (!sqlite3_get_autocommit(db_))
        sql::exec(db_, "ROLLBACK", kWhere);
}

const char* IndexedDBDatabase::unusable() const {
    if (!db_)
        return "InvalidStateError";
    if (inTransaction_ && sqlite3_get_autocommit(db_))
        return "AbortError";
    return nullptr;
}

std::int64_t IndexedDBDatabase::version() {
    sql::Statement s(db_, "PRAGMA user_version", kWhere);
    return s.step() == SQLITE_ROW ? s.columnInt64(0) : 0;
}

bool IndexedDBDatabase::hasObjectStore(const std::string& store) {
    if (!db_ || store.empty())
        return false;
    sql::Statement s(db_, "SELECT name FROM sqlite_master WHERE type = 'table' AND name = ?", kWhere);
    s.bindText(1, store);
    return s.step() == SQLITE_ROW;
}

std::vector<std::string> IndexedDBDatabase::objectStoreNames() {
    std::vector<std::string> names;
    sql::Statement s(
        db_,
        "SELECT name FROM sqlite_master WHERE type = 'table' AND substr(name, 1, 7) <> 'sqlite_' "
        "ORDER BY name",
        kWhere);
    while (s.step() == SQLITE_ROW)
        names.push_back(s.columnText(0));
    return names;
}

std::vector<std::string> IndexedDBDatabase::columns(const std::string& store) {
    std::vector<std::string> out;
    sql::Statement s(db_, "SELECT name FROM pragma_table_info(?)", kWhere);
    s.bindText(1, store);
    while (s.step() == SQLITE_ROW)
        out.push_back(s.columnText(0));
    return out;
}

std::string IndexedDBDatabase::getKeyPath(const std::string& store) {
    std::string key = "id";
    if (!db_ || store.empty())
        return key;
    sql::Statement s(db_, "SELECT name FROM pragma_table_info(?) WHERE pk > 0", kWhere);
    s.bindText(1, store);
    while (s.step() == SQLITE_ROW)
        key = s.columnText(0);
    return key;
}

bool IndexedDBDatabase::isAutoIncrement(const std::string& store) {
    if (!db_ || store.empty())
        return false;
    sql::Statement s(db_, "SELECT upper(type) FROM pragma_table_info(?) WHERE pk > 0", kWhere);
    s.bindText(1, store);
    return s.step() == SQLITE_ROW && s.columnText(0) == "INTEGER";
}

bool IndexedDBDatabase::createObjectStore(const std::string& store, const std::string& keyPath,
                                          bool autoIncrement) {
    if (!db_ || !sql::validIdentifier(store) || reservedName(store))
        return false;
    std::string key = keyPath.empty() ? kOutOfLineKey : keyPath;
    if (!sql::validIdentifier(key))
        return false;
    // An auto-increment store keys its records by SQLite's row id, which
    // hands out the next number itself.
    std::string text = "CREATE TABLE " + sql::quoteIdentifier(store) + " (" + sql::quoteIdentifier(key) +
                       (autoIncrement ? " INTEGER PRIMARY KEY AUTOINCREMENT)" : " PRIMARY KEY)");
    IndexedDB::limitToQuota(db_);
    return sql::exec(db_, text, kWhere);
}

bool IndexedDBDatabase::deleteObjectStore(const std::string& store) {
    if (!db_ || !sql::validIdentifier(store))
        return false;
    return sql::exec(db_, "DROP TABLE " + sql::quoteIdentifier(store), kWhere);
}

std::string IndexedDBDatabase::indexesJson(const std::string& store) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartArray();
    if (db_ && !store.empty()) {
        const std::string prefix = sqlIndexName(store, "");
        sql::Statement list(db_, "SELECT name, \"unique\" FROM pragma_index_list(?) ORDER BY name", kWhere);
        list.bindText(1, store);
        while (list.step() == SQLITE_ROW) {
            std::string name = list.columnText(0);
            if (name.compare(0, prefix.size(), prefix) != 0)
                continue;
            std::string column;
            sql::Statement info(db_, "SELECT name FROM pragma_index_info(?)", kWhere);
            info.bindText(1, name);
            if (info.step() == SQLITE_ROW)
                column = info.columnText(0);
            std::string index = name.substr(prefix.size());
            writer.StartObject();
            writer.Key("name");
            writer.String(index.data(), static_cast<rapidjson::SizeType>(index.size()));
            writer.Key("keyPath");
            writer.String(column.data(), static_cast<rapidjson::SizeType>(column.size()));
            writer.Key("unique");
            writer.Bool(list.columnInt64(1) != 0);
            writer.EndObject();
        }
    }
    writer.EndArray();
    return std::string(buffer.GetString(), buffer.GetSize());
}

IdbResult IndexedDBDatabase::write(const std::string& store, const IdbEntries& value, const IdbKey& outOfLine,
                                   bool replace, const IdbJsonOf& jsonOf) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    if (outOfLine.kind == IdbKey::Invalid)
        return IdbResult::fail("DataError");
    const std::string keyColumn = getKeyPath(store);
    const bool autoIncrement = isAutoIncrement(store);
    IndexedDB::limitToQuota(db_);

    // The record's key: its key property, else the key given beside it.
    IdbKey key;
    struct FieldRef {
        const std::string& first;
        const NativeValue& second;
        std::optional<std::string> json;
        bool null = false;
    };
    std::vector<FieldRef> fieldList;
    // Null properties: SQL NULL in their columns, named in the nulls column.
    rapidjson::StringBuffer nullsBuffer;
    rapidjson::Writer<rapidjson::StringBuffer> nullsWriter(nullsBuffer);
    nullsWriter.StartArray();
    bool anyNull = false;
    for (const auto& entry : value) {
        if (entry.first == keyColumn) {
            key = IdbKey::from(entry.second);
            continue;
        }
        if (!sql::validIdentifier(entry.first) || entry.first == kNullsColumn)
            continue;
        if (entry.second.kind() == NV_OBJECT && !entry.second.object()) {
            anyNull = true;
            nullsWriter.String(entry.first.data(), static_cast<rapidjson::SizeType>(entry.first.size()));
            fieldList.push_back({entry.first, entry.second, std::nullopt, true});
        } else if (storable(entry.second)) {
            fieldList.push_back({entry.first, entry.second, std::nullopt});
        } else if (jsonOf && entry.second.kind() == NV_OBJECT && entry.second.object()) {
            auto json = jsonOf(entry.second);
            if (!json || json->empty())
                return IdbResult::fail("DataCloneError");
            fieldList.push_back({entry.first, entry.second, std::move(json)});
        }
    }
    nullsWriter.EndArray();
    const std::string nullsText(nullsBuffer.GetString(), nullsBuffer.GetSize());
    const NativeValue nullsValue = NativeValue::fromString(nullsText);
    const std::string nullsName = kNullsColumn;
    if (anyNull)
        fieldList.push_back({nullsName, nullsValue, std::nullopt, false});
    std::vector<const FieldRef*> fields;
    for (const auto& f : fieldList)
        fields.push_back(&f);
    auto bindField = [](sql::Statement& s, int index, const FieldRef& f) {
        if (f.null)
            s.bindNull(index);
        else if (f.json)
            sqlite3_bind_blob64(s.handle(), index, f.json->data(), f.json->size(), SQLITE_TRANSIENT);
        else
            bindValue(s, index, f.second);
    };
    if (key.kind == IdbKey::Invalid)
        return IdbResult::fail("DataError");
    if (key.kind == IdbKey::None)
        key = outOfLine;
    if (key.kind == IdbKey::None && !autoIncrement)
        return IdbResult::fail("DataError");

    sql::Savepoint savepoint(db_, kWhere);
    if (!savepoint.ok())
        return IdbResult::fail("UnknownError");
    std::vector<std::string> existing = columns(store);
    for (const auto* field : fields) {
        bool known = false;
        for (const auto& c : existing)
            known = known || c == field->first;
        if (known)
            continue;
        if (!sql::exec(db_,
                       "ALTER TABLE " + sql::quoteIdentifier(store) + " ADD " +
                           sql::quoteIdentifier(field->first),
                       kWhere))
            return IdbResult::fail(errorName(db_));
        existing.push_back(field->first);
    }

    bool updated = false;
    if (replace && key.valid()) {
        // The new value replaces the old one whole: columns it has no value
        // for are emptied.
        std::string text = "UPDATE " + sql::quoteIdentifier(store) + " SET ";
        bool first = true;
        std::vector<const FieldRef*> binds;
        for (const auto& c : existing) {
            if (c == keyColumn)
                continue;
            const FieldRef* v = nullptr;
            for (const auto* field : fields)
                if (field->first == c)
                    v = field;
            text += (first ? "" : ", ") + sql::quoteIdentifier(c) + " = ?";
            first = false;
            binds.push_back(v);
        }
        if (!first) {
            text += " WHERE " + sql::quoteIdentifier(keyColumn) + " = ?";
            sql::Statement s(db_, text, kWhere);
            int i = 1;
            for (const FieldRef* v : binds) {
                if (v)
                    bindField(s, i, *v);
                else
                    s.bindNull(i);
                ++i;
            }
            bindKey(s, i, key);
            if (!s.run())
                return IdbResult::fail(errorName(db_));
            updated = sqlite3_changes(db_) > 0;
        } else {
            sql::Statement s(db_,
                             "SELECT 1 FROM " + sql::quoteIdentifier(store) + " WHERE " +
                                 sql::quoteIdentifier(keyColumn) + " = ?",
                             kWhere);
            bindKey(s, 1, key);
            updated = s.step() == SQLITE_ROW;
        }
    }
    if (!updated) {
        std::string names, marks;
        if (key.valid()) {
            names = sql::quoteIdentifier(keyColumn);
            marks = "?";
        }
        for (const auto* field : fields) {
            names += (names.empty() ? "" : ",") + sql::quoteIdentifier(field->first);
            marks += marks.empty() ? "?" : ",?";
        }
        std::string text =
            "INSERT INTO " + sql::quoteIdentifier(store) +
            (names.empty() ? std::string(" DEFAULT VALUES") : " (" + names + ") VALUES (" + marks + ")");
        sql::Statement s(db_, text, kWhere);
        int i = 1;
        if (key.valid())
            bindKey(s, i++, key);
        for (const auto* field : fields)
            bindField(s, i++, *field);
        if (!s.run())
            return IdbResult::fail(errorName(db_));
        if (!key.valid())
            key = IdbKey::ofNumber(static_cast<double>(sqlite3_last_insert_rowid(db_)));
    }
    if (!savepoint.commit())
        return IdbResult::fail("UnknownError");
    IdbResult result;
    result.text = key.kind == IdbKey::Number && autoIncrement && std::floor(key.number) == key.number &&
                          std::fabs(key.number) < 9007199254740992.0
                      ? std::to_string(static_cast<std::int64_t>(key.number))
                      : key.toJson();
    return result;
}

IdbResult IndexedDBDatabase::add(const std::string& store, const IdbEntries& value, const IdbKey& key,
                                 const IdbJsonOf& jsonOf) {
    return write(store, value, key, false, jsonOf);
}

IdbResult IndexedDBDatabase::put(const std::string& store, const IdbEntries& value, const IdbKey& key,
                                 const IdbJsonOf& jsonOf) {
    return write(store, value, key, true, jsonOf);
}

IdbResult IndexedDBDatabase::count(const std::string& store, const IdbKey& query) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    if (query.kind == IdbKey::Invalid)
        return IdbResult::fail("DataError");
    std::string text = "SELECT COUNT(*) FROM " + sql::quoteIdentifier(store);
    if (query.valid())
        text += " WHERE " + sql::quoteIdentifier(getKeyPath(store)) + " = ?";
    sql::Statement s(db_, text, kWhere);
    if (query.valid())
        bindKey(s, 1, query);
    if (s.step() != SQLITE_ROW)
        return IdbResult::fail(errorName(db_));
    IdbResult r;
    r.isNumber = true;
    r.number = static_cast<double>(s.columnInt64(0));
    return r;
}

IdbResult IndexedDBDatabase::get(const std::string& store, const std::string& column, const IdbKey& key) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    if (!key.valid())
        return IdbResult::fail("DataError");
    std::string keyColumn = column.empty() ? getKeyPath(store) : column;
    IdbResult r;
    std::vector<std::string> known = columns(store);
    bool present = false;
    for (const auto& c : known)
        present = present || c == keyColumn;
    if (!present)
        return r; // no record can have that property
    sql::Statement s(db_,
                     "SELECT * FROM " + sql::quoteIdentifier(store) + " WHERE " +
                         sql::quoteIdentifier(keyColumn) + " = ? ORDER BY " +
                         sql::quoteIdentifier(getKeyPath(store)) + " LIMIT 1",
                     kWhere);
    bindKey(s, 1, key);
    int rc = s.step();
    if (rc == SQLITE_ROW)
        r.text = idbRowJson(s.handle());
    else if (rc != SQLITE_DONE)
        return IdbResult::fail(errorName(db_));
    return r;
}

IdbResult IndexedDBDatabase::deleteRecord(const std::string& store, const IdbKey& key) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    if (!key.valid())
        return IdbResult::fail("DataError");
    sql::Statement s(db_,
                     "DELETE FROM " + sql::quoteIdentifier(store) + " WHERE " +
                         sql::quoteIdentifier(getKeyPath(store)) + " = ?",
                     kWhere);
    bindKey(s, 1, key);
    return s.run() ? IdbResult{} : IdbResult::fail(errorName(db_));
}

IdbResult IndexedDBDatabase::clear(const std::string& store) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    return sql::exec(db_, "DELETE FROM " + sql::quoteIdentifier(store), kWhere)
               ? IdbResult{}
               : IdbResult::fail(errorName(db_));
}

bool IndexedDBDatabase::createIndex(const std::string& store, const std::string& index,
                                    const std::string& keyPath, bool unique) {
    if (!db_ || !hasObjectStore(store) || !sql::validIdentifier(index) || !sql::validIdentifier(keyPath))
        return false;
    IndexedDB::limitToQuota(db_);
    sql::Savepoint savepoint(db_, kWhere);
    bool known = false;
    for (const auto& c : columns(store))
        known = known || c == keyPath;
    // The index's column may not have been seen yet.
    if (!known &&
        !sql::exec(db_,
                   "ALTER TABLE " + sql::quoteIdentifier(store) + " ADD " + sql::quoteIdentifier(keyPath),
                   kWhere))
        return false;
    // Records kept whole give the new column its values (a key: a number or
    // a text) from their property of that name.
    bool whole = false;
    for (const auto& c : columns(store))
        whole = whole || c == kRecordColumn;
    if (whole) {
        sql::Statement fill(db_,
                            "UPDATE " + sql::quoteIdentifier(store) + " SET " +
                                sql::quoteIdentifier(keyPath) + " = (SELECT value FROM json_each(" +
                                sql::quoteIdentifier(kRecordColumn) +
                                ") WHERE key = ? AND type IN ('integer', 'real', 'text')) WHERE " +
                                sql::quoteIdentifier(kRecordColumn) + " IS NOT NULL AND json_valid(" +
                                sql::quoteIdentifier(kRecordColumn) + ")",
                            kWhere);
        // A property name beginning with "$" is kept with one more "$".
        fill.bindText(1, keyPath[0] == '$' ? "$" + keyPath : keyPath);
        if (!fill.run())
            return false;
    }
    std::string text = std::string("CREATE ") + (unique ? "UNIQUE " : "") + "INDEX " +
                       sql::quoteIdentifier(sqlIndexName(store, index)) + " ON " +
                       sql::quoteIdentifier(store) + " (" + sql::quoteIdentifier(keyPath) + ")";
    return sql::exec(db_, text, kWhere) && savepoint.commit();
}

bool IndexedDBDatabase::deleteIndex(const std::string& store, const std::string& index) {
    if (!db_ || store.empty() || !sql::validIdentifier(index))
        return false;
    return sql::exec(db_, "DROP INDEX " + sql::quoteIdentifier(sqlIndexName(store, index)), kWhere);
}

IdbResult IndexedDBDatabase::rows(const std::string& store, const std::string& column) {
    if (const char* why = unusable())
        return IdbResult::fail(why);
    if (!hasObjectStore(store))
        return IdbResult::fail("NotFoundError");
    std::string list = "*";
    if (!column.empty()) {
        bool known = false;
        for (const auto& c : columns(store))
            known = known || c == column;
        if (!known)
            return IdbResult{"", "[]", false, 0};
        list = sql::quoteIdentifier(column);
    }
    sql::Statement s(db_,
                     "SELECT " + list + " FROM " + sql::quoteIdentifier(store) + " ORDER BY " +
                         sql::quoteIdentifier(getKeyPath(store)),
                     kWhere);
    IdbResult r;
    r.text = "[";
    int rc;
    bool first = true;
    while ((rc = s.step()) == SQLITE_ROW) {
        if (!first)
            r.text += ',';
        first = false;
        r.text += idbRowJson(s.handle());
    }
    if (rc != SQLITE_DONE)
        return IdbResult::fail(errorName(db_));
    r.text += ']';
    return r;
}

IdbResult IndexedDBDatabase::openCursor(const std::string& store) {
    return rows(store, std::string());
}

IdbResult IndexedDBDatabase::openKeyCursor(const std::string& store, const std::string& column) {
    return rows(store, column);
}

// --- module ----------------------------------------------------------------------

std::string IndexedDB::fileNameFor(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    // Every byte but letters, digits, "-" and "_" is escaped, so no name can
    // hold a "/" or be "." or ".."; the empty name is "%" alone, which no
    // escaped text can be.
    if (name.empty())
        return "%";
    std::string out;
    for (unsigned char c : name) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    if (out.size() > 180)
        out = out.substr(0, 140) + "~" + MD5::hex(name);
    return out;
}

std::string IndexedDB::pathFor(const std::string& name) {
    return FileSystem::getWorkDirectory() + "databases/" + fileNameFor(name);
}

IndexedDB::Opened IndexedDB::open(const std::string& name, double version, bool hasVersion) {
    Opened result;
    if (hasVersion && !(version >= 1 && version <= INT32_MAX && std::floor(version) == version)) {
        result.error = "TypeError";
        return result;
    }
    std::string dir = FileSystem::getWorkDirectory() + "databases/";
    if (!FileUtils::isDirectory(dir))
        FileUtils::createDirectories(dir);
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(pathFor(name).c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        Logger::log(LOG_ERROR, "indexedDB: cannot open database file %s", pathFor(name).c_str());
        sqlite3_close(db);
        result.error = "UnknownError";
        return result;
    }
    // Every connection lives on the main thread: a lock held by another one
    // (an upgrade still running) is not released by waiting, so none waits.
    sqlite3_busy_timeout(db, 0);
    std::int64_t stored = 0;
    {
        sql::Statement s(db, "PRAGMA user_version", kWhere);
        if (s.step() == SQLITE_ROW)
            stored = s.columnInt64(0);
    }
    std::int64_t requested = hasVersion ? static_cast<std::int64_t>(version) : (stored > 0 ? stored : 1);
    if (requested < stored) {
        sqlite3_close(db);
        result.error = "VersionError";
        return result;
    }
    result.database = new IndexedDBDatabase(db);
    if (requested > stored && !result.database->beginUpgrade(requested)) {
        result.database->decRef();
        result.database = nullptr;
        result.error = "UnknownError";
        return result;
    }
    result.oldVersion = stored;
    result.newVersion = requested;
    result.upgrade = requested > stored;
    return result;
}

namespace {
std::int64_t gQuotaBytes = IndexedDB::kQuotaBytes;
} // namespace

std::int64_t IndexedDB::quotaBytes() {
    return gQuotaBytes;
}

void IndexedDB::setQuotaBytesForTesting(std::int64_t bytes) {
    gQuotaBytes = bytes > 0 ? bytes : kQuotaBytes;
}

void IndexedDB::limitToQuota(sqlite3* db) {
    if (!db)
        return;
    const char* own = sqlite3_db_filename(db, "main");
    const std::string ownPath = own ? own : "";
    std::int64_t others = 0;
    const std::string dir = FileSystem::getWorkDirectory() + "databases/";
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string path = dir + e->d_name;
            struct stat st {};
            // This database's own journal is part of its writing, not of
            // what the others hold.
            if (path == ownPath || path == ownPath + "-journal" || path == ownPath + "-wal" ||
                path == ownPath + "-shm")
                continue;
            if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                others += static_cast<std::int64_t>(st.st_size);
        }
        closedir(d);
    }
    std::int64_t pageSize = 4096;
    {
        sql::Statement s(db, "PRAGMA page_size", kWhere);
        if (s.step() == SQLITE_ROW && s.columnInt64(0) > 0)
            pageSize = s.columnInt64(0);
    }
    const std::int64_t pages = std::max<std::int64_t>(gQuotaBytes - others, 0) / pageSize;
    // SQLite never sets it below the pages already used; writes that need a
    // page beyond it fail with SQLITE_FULL, reported as QuotaExceededError.
    sql::exec(db, "PRAGMA max_page_count = " + std::to_string(std::max<std::int64_t>(pages, 1)), kWhere);
}

bool IndexedDB::deleteDatabase(const std::string& name) {
    std::string path = pathFor(name);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        ::unlink((path + suffix).c_str());
    if (FileSystem::exists(path))
        FileUtils::removeFile(path);
    return !FileSystem::exists(path);
}

int IndexedDB::compare(const IdbKey& a, const IdbKey& b) {
    if (a.kind != b.kind) {
        if (a.kind == IdbKey::Number && b.kind == IdbKey::Text)
            return -1;
        if (a.kind == IdbKey::Text && b.kind == IdbKey::Number)
            return 1;
    }
    if (a.kind == IdbKey::Number && b.kind == IdbKey::Number)
        return a.number < b.number ? -1 : a.number > b.number;
    std::u16string x = Utf8::toUtf16(a.text), y = Utf8::toUtf16(b.text);
    int c = x.compare(y);
    return c < 0 ? -1 : c > 0;
}

void IndexedDB::closeAll() {
    for (IndexedDBDatabase* db : registry())
        db->close();
}

std::size_t IndexedDB::openCount() {
    std::size_t n = 0;
    for (IndexedDBDatabase* db : registry())
        n += db->isOpen() ? 1 : 0;
    return n;
}

} // namespace nimbo
