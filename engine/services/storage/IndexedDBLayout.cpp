// indexedDB's file layout: the catalog a new file gets, the carrying over of
// files written by earlier layouts, and key paths followed into records.
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/IndexedDBInternal.h"
#include "engine/services/storage/SqliteUtil.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>

namespace nimbo {

using namespace idb;

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// A property name as records keep it: one more "$" before a name that
// begins with "$" (an object whose only tag is "$" is a value JSON has no
// form for).
std::string escapeName(const std::string& name) {
    return !name.empty() && name[0] == '$' ? "$" + name : name;
}

std::vector<std::string> splitPath(const std::string& keyPath) {
    std::vector<std::string> parts;
    if (keyPath.empty())
        return parts;
    std::size_t at = 0;
    for (;;) {
        std::size_t dot = keyPath.find('.', at);
        parts.push_back(keyPath.substr(at, dot == std::string::npos ? std::string::npos : dot - at));
        if (dot == std::string::npos)
            return parts;
        at = dot + 1;
    }
}

bool plainObject(const rapidjson::Value& v) {
    return v.IsObject() && !v.HasMember("$");
}

// The UTF-16 length of a UTF-8 text, as script counts it.
double utf16Length(const rapidjson::Value& v) {
    double n = 0;
    const char* s = v.GetString();
    for (rapidjson::SizeType i = 0; i < v.GetStringLength(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if ((c & 0xC0) != 0x80)
            n += c >= 0xF0 ? 2 : 1;
    }
    return n;
}

// The items of an array as records keep it (plain, or tagged when it has
// other properties); null when the value is no array.
const rapidjson::Value* arrayItems(const rapidjson::Value& v) {
    if (v.IsArray())
        return &v;
    if (v.IsObject() && v.HasMember("$") && v["$"] == "Array" && v.HasMember("v") && v["v"].IsArray())
        return &v["v"];
    return nullptr;
}

// A long array mostly of holes, as records keep it: its length ("l") and
// its elements as [index, value] pairs ("v"); null for anything else.
const rapidjson::Value* sparseArray(const rapidjson::Value& v) {
    if (v.IsObject() && v.HasMember("$") && v["$"] == "Sparse" && v.HasMember("l") && v["l"].IsNumber() &&
        v.HasMember("v") && v["v"].IsArray())
        return &v;
    return nullptr;
}

// Writes a structure an earlier layout kept as plain JSON in the records'
// form: only its property names change.
void writeEscaped(const rapidjson::Value& v, JsonWriter& out) {
    if (v.IsObject()) {
        out.StartObject();
        for (const auto& m : v.GetObject()) {
            const std::string name = escapeName(std::string(m.name.GetString(), m.name.GetStringLength()));
            out.Key(name.data(), static_cast<rapidjson::SizeType>(name.size()));
            writeEscaped(m.value, out);
        }
        out.EndObject();
    } else if (v.IsArray()) {
        out.StartArray();
        for (const auto& item : v.GetArray())
            writeEscaped(item, out);
        out.EndArray();
    } else {
        v.Accept(out);
    }
}

void writeNumber(double d, JsonWriter& out) {
    if (std::isfinite(d)) {
        out.Double(d);
        return;
    }
    out.StartObject();
    out.Key("$");
    out.String("Number");
    out.Key("v");
    out.String(std::isnan(d) ? "NaN" : d > 0 ? "Infinity" : "-Infinity");
    out.EndObject();
}

// Whether a blob of the column-per-property layout is JSON, which that
// layout read back as the value it says, whatever its kind: a structure, or
// a value kept as JSON there (a date as its ISO text, a number, a text, a
// boolean, null). It read nothing else as JSON: a blob that is JSON only in
// part, or with anything after the value, was read as text.
bool wholeJson(const std::string& blob, rapidjson::Document& json) {
    rapidjson::StringStream in(blob.c_str());
    json.ParseStream<rapidjson::kParseStopWhenDoneFlag>(in);
    return !json.HasParseError() && in.Tell() == blob.size();
}

struct OldIndex {
    std::string name, column;
    bool unique = false;
};

struct OldStore {
    std::string name, temporary, keyColumn;
    bool autoIncrement = false;
    std::int64_t sequence = 0;
    std::vector<OldIndex> indexes;
};

// The page's index name from an earlier layout's SQL index name
// "idx:<length of the store name>:<store>:<index>".
std::optional<std::string> oldIndexName(const std::string& sqlName, const std::string& store) {
    const std::string head = "idx:" + std::to_string(store.size()) + ":" + store + ":";
    if (sqlName.compare(0, head.size(), head) != 0)
        return std::nullopt;
    return sqlName.substr(head.size());
}

bool nameTaken(sqlite3* db, const std::string& name) {
    sql::Statement s(db, "SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE", kWhere);
    s.bindText(1, name);
    return s.step() == SQLITE_ROW;
}

// The record of one row of an earlier layout: its record column when it
// has one, else its columns (less the out-of-line key) as the properties.
std::string oldRecord(const sql::Statement& row, const OldStore& store, const IdbKey& key) {
    const int n = row.columnCount();
    std::vector<std::string> nulls;
    for (int i = 0; i < n; ++i) {
        const char* name = row.columnName(i);
        if (name && std::strcmp(name, "nimbo:record") == 0 && row.columnType(i) == SQLITE_TEXT) {
            std::string record = row.columnText(i);
            // A generated key lived in its column only.
            if (store.keyColumn != "nimbo:key" && idbKeysAt(record, store.keyColumn, false).empty()) {
                std::string withKey = injectKey(record, store.keyColumn, key);
                if (!withKey.empty())
                    return withKey;
            }
            return record;
        }
        if (name && std::strcmp(name, "nimbo:nulls") == 0 && row.columnType(i) == SQLITE_TEXT) {
            rapidjson::Document list;
            const std::string text = row.columnText(i);
            if (!list.Parse(text.c_str()).HasParseError() && list.IsArray())
                for (const auto& item : list.GetArray())
                    if (item.IsString())
                        nulls.emplace_back(item.GetString(), item.GetStringLength());
        }
    }
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    for (int i = 0; i < n; ++i) {
        const std::string name = row.columnName(i) ? row.columnName(i) : "";
        if (name == "nimbo:nulls" || name == "nimbo:key" || name == "nimbo:record")
            continue;
        const int type = row.columnType(i);
        if (type == SQLITE_NULL && std::find(nulls.begin(), nulls.end(), name) == nulls.end())
            continue;
        const std::string key = escapeName(name);
        out.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
        if (type == SQLITE_NULL) {
            out.Null();
        } else if (type == SQLITE_INTEGER) {
            out.Int64(row.columnInt64(i));
        } else if (type == SQLITE_FLOAT) {
            writeNumber(row.columnDouble(i), out);
        } else {
            const std::string text = row.columnText(i);
            rapidjson::Document json;
            if (type == SQLITE_BLOB && wholeJson(text, json))
                writeEscaped(json, out);
            else
                out.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        }
    }
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Moves one store of an earlier layout into the catalog, its records and
// indexes with it.
bool carryOver(sqlite3* db, const OldStore& old) {
    std::optional<std::string> keyPath;
    if (old.keyColumn != "nimbo:key")
        keyPath = old.keyColumn;
    std::int64_t id = 0;
    std::int64_t next = old.sequence + 1;
    if (old.autoIncrement) {
        sql::Statement s(db,
                         "SELECT max(" + sql::quoteIdentifier(old.keyColumn) + ") FROM " +
                             sql::quoteIdentifier(old.temporary),
                         kWhere);
        if (s.step() == SQLITE_ROW && s.columnType(0) == SQLITE_INTEGER)
            next = std::max(next, s.columnInt64(0) + 1);
    }
    if (!makeStore(db, old.name, keyPath, old.autoIncrement, next, &id).empty())
        return false;
    sql::Statement rows(db, "SELECT * FROM " + sql::quoteIdentifier(old.temporary), kWhere);
    sql::Statement insert(db, "INSERT INTO " + storeTable(id) + " (\"key\", \"record\") VALUES (?, ?)",
                          kWhere);
    int keyColumn = -1;
    for (int i = 0; i < rows.columnCount(); ++i)
        if (rows.columnName(i) && old.keyColumn == rows.columnName(i))
            keyColumn = i;
    int rc;
    while ((rc = rows.step()) == SQLITE_ROW) {
        // Those layouts read keys of numbers and texts only.
        const IdbKey key =
            keyColumn >= 0 && rows.columnType(keyColumn) != SQLITE_BLOB ? keyAt(rows, keyColumn) : IdbKey{};
        if (!key.valid())
            continue; // a row no reader could ever reach
        insert.reset();
        bindKey(insert, 1, key);
        insert.bindText(2, oldRecord(rows, old, key));
        if (!insert.run())
            return false;
    }
    if (rc != SQLITE_DONE)
        return false;
    for (const auto& index : old.indexes)
        if (!makeIndex(db, id, index.name, index.column, index.unique, false).empty())
            return false;
    return sql::exec(db, "DROP TABLE " + sql::quoteIdentifier(old.temporary), kWhere);
}

// Marks the file as of this layout: its application id, and the table
// without a primary key that stops the release before the catalog's key
// kinds from carrying it over.
bool markLayout(sqlite3* db) {
    const std::string table = kLayoutTable;
    return sql::exec(db, "CREATE TABLE IF NOT EXISTS " + table + " (layout INTEGER NOT NULL)", kWhere) &&
           sql::exec(db, "DELETE FROM " + table, kWhere) &&
           sql::exec(db, "INSERT INTO " + table + " VALUES (" + std::to_string(kLayoutId) + ")", kWhere) &&
           sql::exec(db, "PRAGMA application_id = " + std::to_string(kLayoutId), kWhere);
}

bool makeCatalog(sqlite3* db) {
    return sql::exec(db,
                     std::string("CREATE TABLE ") + kStoresTable +
                         " (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, key_path TEXT, "
                         "auto_increment INTEGER NOT NULL, next_key INTEGER NOT NULL)",
                     kWhere) &&
           sql::exec(
               db,
               std::string("CREATE TABLE ") + kIndexesTable +
                   " (id INTEGER PRIMARY KEY, store INTEGER NOT NULL, name TEXT NOT NULL, key_path TEXT "
                   "NOT NULL, is_unique INTEGER NOT NULL, multi_entry INTEGER NOT NULL, UNIQUE (store, "
                   "name))",
               kWhere) &&
           markLayout(db);
}

bool migrate(sqlite3* db) {
    std::vector<OldStore> stores;
    {
        sql::Statement s(db,
                         "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                         "ESCAPE '\\' ORDER BY name",
                         kWhere);
        while (s.step() == SQLITE_ROW)
            stores.push_back(OldStore{s.columnText(0), {}, {}, false, 0, {}});
    }
    bool sequences = false;
    {
        sql::Statement s(db, "SELECT 1 FROM sqlite_master WHERE name = 'sqlite_sequence'", kWhere);
        sequences = s.step() == SQLITE_ROW;
    }
    for (auto& store : stores) {
        sql::Statement columns(db, "SELECT name, upper(type) FROM pragma_table_info(?) WHERE pk > 0", kWhere);
        columns.bindText(1, store.name);
        if (columns.step() != SQLITE_ROW)
            return false; // no table an earlier layout made
        store.keyColumn = columns.columnText(0);
        store.autoIncrement = columns.columnText(1) == "INTEGER";
        if (sequences) {
            sql::Statement seq(db, "SELECT seq FROM sqlite_sequence WHERE name = ?", kWhere);
            seq.bindText(1, store.name);
            if (seq.step() == SQLITE_ROW)
                store.sequence = seq.columnInt64(0);
        }
        sql::Statement indexes(db, "SELECT name, \"unique\" FROM pragma_index_list(?) WHERE origin = 'c'",
                               kWhere);
        indexes.bindText(1, store.name);
        while (indexes.step() == SQLITE_ROW) {
            auto name = oldIndexName(indexes.columnText(0), store.name);
            if (!name)
                continue;
            sql::Statement info(db, "SELECT name FROM pragma_index_info(?)", kWhere);
            info.bindText(1, indexes.columnText(0));
            if (info.step() == SQLITE_ROW)
                store.indexes.push_back({*name, info.columnText(0), indexes.columnInt64(1) != 0});
        }
    }
    // Out of the way of the catalog's names first.
    int n = 0;
    for (auto& store : stores) {
        do
            store.temporary = "nimbo_old_" + std::to_string(n++);
        while (nameTaken(db, store.temporary));
        if (!sql::exec(db,
                       "ALTER TABLE " + sql::quoteIdentifier(store.name) + " RENAME TO " +
                           sql::quoteIdentifier(store.temporary),
                       kWhere))
            return false;
    }
    if (!makeCatalog(db))
        return false;
    for (const auto& store : stores)
        if (!carryOver(db, store))
            return false;
    return !sequences || sql::exec(db, "DELETE FROM sqlite_sequence", kWhere);
}

} // namespace

namespace {
// The file's application id, which names its layout; -1 when it cannot be
// read (another program's lock held past the wait).
std::int64_t layoutOf(sqlite3* db) {
    sql::Statement s(db, "PRAGMA application_id", kWhere);
    if (s.step() != SQLITE_ROW)
        return -1;
    return s.columnInt64(0);
}

// Why a file of that id is left as it is: a layout of a later release, or
// of no release of this program. Empty when this release reads or carries
// it over.
std::string refusalOf(std::int64_t layout) {
    if (layout == kLayoutId || layout == kLayoutBeforeKeyKinds || layout == kLayoutBeforeSharedValues)
        return "";
    char id[5] = {static_cast<char>(layout >> 24 & 0xff), static_cast<char>(layout >> 16 & 0xff),
                  static_cast<char>(layout >> 8 & 0xff), static_cast<char>(layout & 0xff), 0};
    if ((layout & ~std::int64_t(0xff)) == kLayoutFamily && (layout & 0xff) > (kLayoutId & 0xff))
        return std::string("the database was written by a later release of the program (layout \"") + id +
               "\") and is left as it is";
    if (layout != 0)
        return "the file is no database of this program (application id " + std::to_string(layout) +
               ") and is left as it is";
    // Layouts before the catalog had no id; a catalog that lost its id
    // still has the layout table, whose missing primary key stops the
    // carrying over before it changes anything.
    return "";
}
} // namespace

bool idbPrepareLayout(sqlite3* db, std::string* refusal) {
    std::int64_t layout = layoutOf(db);
    if (layout == kLayoutId || layout < 0)
        return layout == kLayoutId;
    std::string why = refusalOf(layout);
    if (why.empty()) {
        if (!sql::exec(db, "BEGIN IMMEDIATE", kWhere))
            return false;
        // Another connection (another runner on the same sandbox) may have
        // laid the file out while this one waited for the lock.
        layout = layoutOf(db);
        if (layout == kLayoutId)
            return sql::exec(db, "COMMIT", kWhere);
        why = layout < 0 ? "" : refusalOf(layout);
    }
    if (!why.empty()) {
        Logger::log(LOG_ERROR, "indexedDB: %s", why.c_str());
        if (refusal)
            *refusal = why;
        if (!sqlite3_get_autocommit(db))
            sql::exec(db, "ROLLBACK", kWhere);
        return false;
    }
    bool ok = false;
    if (layout == kLayoutBeforeKeyKinds || layout == kLayoutBeforeSharedValues) {
        Logger::log(LOG_INFO, "indexedDB: making the indexes again with the keys of every record");
        ok = reindexAll(db) && markLayout(db);
    } else if (layout == 0) {
        bool fresh = false;
        {
            sql::Statement s(db, "SELECT count(*) FROM sqlite_master", kWhere);
            fresh = s.step() == SQLITE_ROW && s.columnInt64(0) == 0;
        }
        if (!fresh)
            Logger::log(LOG_INFO, "indexedDB: carrying a database over from an earlier layout");
        ok = fresh ? makeCatalog(db) : migrate(db);
    }
    if (ok && sql::exec(db, "COMMIT", kWhere))
        return true;
    sql::exec(db, "ROLLBACK", kWhere);
    return false;
}

namespace {

// The paths of a key path of several properties (its JSON array); none for
// a single path.
std::optional<std::vector<std::string>> pathList(const std::string& keyPath) {
    if (keyPath.empty() || keyPath[0] != '[')
        return std::nullopt;
    std::vector<std::string> paths;
    rapidjson::Document doc;
    if (doc.Parse(keyPath.c_str(), keyPath.size()).HasParseError() || !doc.IsArray())
        return paths;
    for (const auto& item : doc.GetArray()) {
        if (!item.IsString())
            return std::vector<std::string>{};
        paths.emplace_back(item.GetString(), item.GetStringLength());
    }
    return paths;
}

bool validPath(const std::string& keyPath) {
    if (keyPath.empty())
        return true;
    for (const auto& part : splitPath(keyPath)) {
        if (part.empty())
            return false;
        for (std::size_t i = 0; i < part.size(); ++i) {
            const auto c = static_cast<unsigned char>(part[i]);
            // Identifiers beyond ASCII are left to script, which knows
            // Unicode's letters.
            const bool ok =
                c >= 0x80 || std::isalpha(c) || c == '$' || c == '_' || (i > 0 && std::isdigit(c));
            if (!ok)
                return false;
        }
    }
    return true;
}

// The keys one path gives in the parsed record, read through the clone's
// references.
std::vector<IdbKey> keysAtPath(const rapidjson::Value& doc, CloneObjects& objects, const std::string& keyPath,
                               bool multiEntry) {
    std::vector<IdbKey> keys;
    const rapidjson::Value* at = &doc;
    std::optional<double> length;
    for (const auto& part : splitPath(keyPath)) {
        if (length)
            return keys; // a number has no properties
        if (part == "length" && at->IsString()) {
            length = utf16Length(*at);
        } else if (const rapidjson::Value* items = part == "length" ? arrayItems(*at) : nullptr) {
            length = static_cast<double>(items->Size());
        } else if (const rapidjson::Value* sparse = part == "length" ? sparseArray(*at) : nullptr) {
            length = (*sparse)["l"].GetDouble();
        } else if (plainObject(*at)) {
            const std::string name = escapeName(part);
            auto member = at->FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
            if (member == at->MemberEnd())
                return keys;
            at = objects.resolve(member->value);
            if (!at)
                return keys;
        } else {
            return keys;
        }
    }
    if (length) {
        keys.push_back(IdbKey::ofNumber(*length));
        return keys;
    }
    const rapidjson::Value* items = multiEntry ? arrayItems(*at) : nullptr;
    const rapidjson::Value* sparse = multiEntry ? sparseArray(*at) : nullptr;
    if (!items && !sparse) {
        IdbKey key = keyOf(*at, &objects);
        if (key.valid())
            keys.push_back(std::move(key));
        return keys;
    }
    // An array that holds itself gives no keys, as browsers read it; an
    // array among its items that holds it is no key.
    std::vector<const rapidjson::Value*> within{at};
    for (const auto& entry : (items ? *items : (*sparse)["v"]).GetArray()) {
        const bool pair = entry.IsArray() && entry.Size() == 2;
        if (sparse && !pair)
            continue;
        const rapidjson::Value& item = sparse ? entry[1] : entry;
        if (objects.resolve(item) == at)
            return {};
        IdbKey key = keyOf(item, &objects, &within);
        if (!key.valid())
            continue;
        bool seen = false;
        for (const auto& k : keys)
            seen = seen || IndexedDB::compare(k, key) == 0;
        if (!seen)
            keys.push_back(std::move(key));
    }
    return keys;
}

} // namespace

bool idbValidKeyPath(const std::string& keyPath) {
    auto paths = pathList(keyPath);
    if (!paths)
        return validPath(keyPath);
    if (paths->empty())
        return false;
    for (const auto& path : *paths)
        if (!validPath(path))
            return false;
    return true;
}

namespace {

constexpr std::string_view kBinaryPlace = R"({"$":"ArrayBuffer","v":)";

// Gives each buffer's place in a parsed clone its base64 (without copying
// it: `binaries` outlives the document). False for a place that names no
// buffer of `binaries`.
bool fillBinaries(rapidjson::Value& v, const IdbBinaries& binaries) {
    if (v.IsArray()) {
        for (auto& item : v.GetArray())
            if (!fillBinaries(item, binaries))
                return false;
        return true;
    }
    if (!v.IsObject())
        return true;
    auto tag = v.FindMember("$");
    if (tag != v.MemberEnd() && tag->value == "ArrayBuffer") {
        auto place = v.FindMember("v");
        if (place == v.MemberEnd() || !place->value.IsUint())
            return place != v.MemberEnd() && place->value.IsString();
        if (place->value.GetUint() >= binaries.size())
            return false;
        const std::string& bytes = binaries[place->value.GetUint()];
        place->value.SetString(
            rapidjson::StringRef(bytes.data(), static_cast<rapidjson::SizeType>(bytes.size())));
        return true;
    }
    for (auto& m : v.GetObject())
        if (!fillBinaries(m.value, binaries))
            return false;
    return true;
}

} // namespace

std::string idbSpliceBinaries(const std::string& record, const IdbBinaries& binaries) {
    std::size_t size = record.size();
    for (const auto& b : binaries)
        size += b.size() + 2;
    std::string out;
    out.reserve(size);
    // A property named "$" of the page's own is written "$$", and a quote
    // inside a text is escaped, so the place's opening is nowhere else in
    // the text.
    std::size_t at = 0;
    for (;;) {
        const std::size_t found = record.find(kBinaryPlace, at);
        if (found == std::string::npos)
            break;
        std::size_t end = found + kBinaryPlace.size();
        std::size_t n = 0;
        const std::size_t digits = end;
        while (end < record.size() && record[end] >= '0' && record[end] <= '9' && end - digits < 9)
            n = n * 10 + static_cast<std::size_t>(record[end++] - '0');
        if (end == digits || end >= record.size() || record[end] != '}' || n >= binaries.size())
            return std::string();
        out.append(record, at, digits - at);
        out += '"';
        out += binaries[n];
        out += '"';
        at = end;
    }
    out.append(record, at, std::string::npos);
    return out;
}

void idbTakeBinaries(const char* record, std::size_t size, std::string& out, IdbBuffers& buffers) {
    const std::string_view text(record, size);
    std::size_t at = 0;
    for (;;) {
        // Where a place can stand, as idbSpliceBinaries knows; the base64
        // follows it in quotes.
        const std::size_t found = text.find(kBinaryPlace, at);
        if (found == std::string_view::npos)
            break;
        const std::size_t quote = found + kBinaryPlace.size();
        const std::size_t end =
            quote < size && text[quote] == '"' ? text.find('"', quote + 1) : std::string_view::npos;
        // Anything else (an escape within, a number) stays as it is.
        if (end == std::string_view::npos || end + 1 >= size || text[end + 1] != '}' ||
            text.substr(quote, end - quote).find('\\') != std::string_view::npos) {
            out.append(text.substr(at, quote - at));
            at = quote;
            continue;
        }
        const std::size_t begin = quote + 1;
        const std::size_t room = (end - begin) / 4 * 3 + 3;
        IdbBuffer buffer{std::make_unique_for_overwrite<std::uint8_t[]>(room), 0};
        const long length = Base64::decodeTo(record + begin, end - begin, buffer.bytes.get(), room);
        buffer.size = static_cast<std::size_t>(std::max(length, 0L));
        out.append(text.substr(at, quote - at));
        out += std::to_string(buffers.size());
        buffers.push_back(std::move(buffer));
        at = end + 1;
    }
    out.append(text.substr(at));
}

namespace idb {

bool parseRecord(const std::string& record, const IdbBinaries& binaries, rapidjson::Document& doc) {
    return !doc.Parse(record.c_str(), record.size()).HasParseError() &&
           (binaries.empty() || fillBinaries(doc, binaries));
}

std::vector<IdbKey> keysIn(const rapidjson::Value& doc, const std::string& keyPath, bool multiEntry) {
    CloneObjects objects(doc);
    auto paths = pathList(keyPath);
    if (!paths)
        return keysAtPath(doc, objects, keyPath, multiEntry);
    // Several properties give one array key, when each gives a key.
    IdbKey array = IdbKey::ofArray({});
    for (const auto& path : *paths) {
        auto keys = keysAtPath(doc, objects, path, false);
        if (keys.empty())
            return {};
        array.items.push_back(std::move(keys[0]));
    }
    if (paths->empty())
        return {};
    return {array};
}

} // namespace idb

std::vector<IdbKey> idbKeysAt(const std::string& record, const std::string& keyPath, bool multiEntry) {
    rapidjson::Document doc;
    if (!parseRecord(record, {}, doc))
        return {};
    return keysIn(doc, keyPath, multiEntry);
}

namespace idb {

std::string injectKey(const std::string& record, const std::string& keyPath, const IdbKey& key) {
    rapidjson::Document doc;
    const std::vector<std::string> parts = splitPath(keyPath);
    if (parts.empty() || !key.valid() || doc.Parse(record.c_str(), record.size()).HasParseError())
        return {};
    auto& alloc = doc.GetAllocator();
    rapidjson::Value* at = &doc;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (!plainObject(*at))
            return {};
        const std::string name = escapeName(parts[i]);
        auto member = at->FindMember(rapidjson::Value(rapidjson::StringRef(name.data(), name.size())));
        rapidjson::Value value;
        if (i + 1 == parts.size()) {
            if (key.kind == IdbKey::Number)
                value.SetDouble(key.number);
            else
                value.SetString(key.text.data(), static_cast<rapidjson::SizeType>(key.text.size()), alloc);
        } else if (member == at->MemberEnd()) {
            value.SetObject();
        }
        if (member == at->MemberEnd()) {
            at->AddMember(rapidjson::Value(name.data(), static_cast<rapidjson::SizeType>(name.size()), alloc),
                          value, alloc);
            at = &(at->MemberEnd() - 1)->value;
        } else if (i + 1 == parts.size()) {
            member->value = value;
        } else {
            at = &member->value;
        }
    }
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    doc.Accept(out);
    return std::string(buffer.GetString(), buffer.GetSize());
}

} // namespace idb

} // namespace nimbo
