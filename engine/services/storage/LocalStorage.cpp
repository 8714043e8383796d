/*
 * Keeps string keys and values on the device in two ways, a preferences file per suite and a
 * SQLite table, under one byte quota. Each store counts its entries into used_ when it is
 * constructed, tests a write against the limit with that total, and moves the total only after the
 * store has accepted the change. Changes then wait for a flush, which synchronizes the preferences
 * file or commits the open transaction. Listing the keys flushes first, because it reports the
 * size of the file on disk.
 */
#include "engine/services/storage/LocalStorage.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/MD5.h"
#include "engine/services/storage/SqliteUtil.h"
#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/UserDefaults.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

namespace nimbo {

namespace {
// 10240 kilobytes become 10,485,760 bytes, the unit used_ is counted in.
constexpr std::int64_t kDefaultLimit = LocalStorage::kLimitKilobytes * 1024;

// Sizes are in bytes, not characters, and the key counts too: key "ab" with value "xyz" costs 5.
std::int64_t entryBytes(const std::string& key, const std::string& value) {
    return static_cast<std::int64_t>(key.size() + value.size());
}

// currentSize is expected in kilobytes, like the limit written beside it. Key lengths are passed
// explicitly, so a key holding a zero byte is written whole.
std::string keyListJson(std::int64_t currentSize, const std::vector<std::string>& keys) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("limitSize");
    writer.Int64(LocalStorage::kLimitKilobytes);
    writer.Key("currentSize");
    writer.Int64(currentSize);
    writer.Key("keys");
    writer.StartArray();
    for (const auto& k : keys)
        writer.String(k.data(), static_cast<rapidjson::SizeType>(k.size()));
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}
} // namespace

// One limit for the stores of both kinds, so changing it affects those already open from their
// next write.
std::int64_t LocalStorage::limitBytes_ = kDefaultLimit;

LocalStorage::~LocalStorage() = default;

std::string LocalStorage::getItemKeyList() {
    Logger::log(LOG_ERROR, "LocalStorage::getItemKeyList");
    return std::string();
}

void LocalStorage::setLimitBytesForTesting(std::int64_t bytes) {
    limitBytes_ = bytes > 0 ? bytes : kDefaultLimit;
}

// --- user defaults ---------------------------------------------------------------

std::string UserDefaultsStorage::suiteFileName(const std::string& suiteName) {
    static const char* hex = "0123456789ABCDEF";
    std::string escaped;
    // A byte outside the plain set becomes % and two hex digits, so "a:1" gives "a%3A1". Since %
    // and ~ are escaped themselves, two different short names cannot produce the same text, nor
    // can a short one match a shortened one. The unsigned char keeps c >> 4 within the 16 digits
    // for bytes above 127.
    for (unsigned char c : suiteName) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
            c == '_' || c == '.') {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += hex[c >> 4];
            escaped += hex[c & 15];
        }
    }
    // File names stop at 255 bytes; a long name keeps a readable head and a
    // digest of the whole.
    if (escaped.size() > 180)
        escaped = escaped.substr(0, 140) + "~" + MD5::hex(suiteName);
    // The prefix keeps every suite apart from the application's own defaults
    // and makes "." and ".." ordinary names.
    return "localStorage-" + escaped + ".json";
}

UserDefaultsStorage::UserDefaultsStorage(const std::string& suiteName) {
    const auto file = platform::Sandbox::library() / "Preferences" / suiteFileName(suiteName);
    // A kill during a write-back leaves its temporary (as large as the
    // store); nothing else writes this store, so any found now is stale.
    platform::removeAtomicTemporaries(file);
    defaults_ = std::make_unique<platform::UserDefaults>(file);
    defaults_->setHoldsWrites(true);
    // The total is not stored anywhere, so it is rebuilt from the entries; a key without a text
    // value counts by its name alone.
    for (const auto& key : defaults_->keys()) {
        auto v = defaults_->text(key);
        used_ += static_cast<std::int64_t>(key.size()) + (v ? static_cast<std::int64_t>(v->size()) : 0);
    }
}

// Defined here, where UserDefaults is a complete type: the header only declares it, and unique_ptr
// needs the full type to delete it.
UserDefaultsStorage::~UserDefaultsStorage() = default;

void UserDefaultsStorage::flush() {
    defaults_->synchronize();
}

bool UserDefaultsStorage::hasUnsavedChanges() const {
    return defaults_->hasUnsavedChanges();
}

std::string UserDefaultsStorage::getItemKeyList() {
    // The size reported is the file's: what is held is written first.
    flush();
    std::vector<std::string> keys = defaults_->keys();
    struct stat st {};
    // Whole kilobytes, rounded down: a file of 1,500 bytes reports 1, and one that cannot be
    // examined reports 0.
    std::int64_t size =
        ::stat(defaults_->file().c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) / 1024 : 0;
    return keyListJson(size, keys);
}

bool UserDefaultsStorage::setItem(const std::string& key, const std::string& value) {
    auto old = defaults_->text(key);
    // Replacing is charged by the difference: going from "abc" to "abcdef" under key "k" removes 4
    // and adds 7, so the total grows by 3.
    std::int64_t removed = old ? entryBytes(key, *old) : 0;
    std::int64_t added = entryBytes(key, value);
    if (!fits(removed, added))
        return false;
    if (!defaults_->setText(key, value))
        return false;
    used_ += added - removed;
    return true;
}

std::string UserDefaultsStorage::getItem(const std::string& key, bool& missing) {
    auto v = defaults_->text(key);
    // Tells an absent key from one stored with an empty value, as both return an empty string.
    missing = !v;
    return v ? std::move(*v) : std::string();
}

void UserDefaultsStorage::removeItem(const std::string& key) {
    // Removing an absent key writes nothing and succeeds.
    auto old = defaults_->text(key);
    // The old value has to be read before the removal, and its size is subtracted only if the
    // entry existed and the removal succeeded.
    if (defaults_->remove(key) && old)
        used_ -= entryBytes(key, *old);
}

void UserDefaultsStorage::clear() {
    for (const auto& key : defaults_->keys())
        defaults_->remove(key);
    used_ = 0;
    // A removal can fail, so whatever is still there is counted again instead of taking the total
    // as zero.
    for (const auto& key : defaults_->keys()) {
        auto v = defaults_->text(key);
        used_ += v ? entryBytes(key, *v) : 0;
    }
}

// --- SQLite ----------------------------------------------------------------------

SqliteStorage::SqliteStorage(const std::string& path) : path_(path) {
    if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        Logger::log(LOG_ERROR, "sqlite3_open fail,dbName:%s", path_.c_str());
        // SQLite usually hands back a connection even when opening fails, and it must be closed.
        // The null db_ then turns reads into misses and writes into refusals.
        sqlite3_close(db_);
        db_ = nullptr;
        return;
    }
    sqlite3_busy_timeout(db_, 1000);
    sql::exec(db_, "CREATE TABLE IF NOT EXISTS data(key TEXT PRIMARY KEY, value TEXT);",
              "SqliteStorage::execSql");
    // length() of a text counts characters, so the casts to BLOB make it count bytes as entryBytes
    // does: "é" is 1 character but 2 bytes. total() gives 0.0 for an empty table, where sum()
    // would give NULL.
    sql::Statement total(db_,
                         "SELECT total(length(CAST(key AS BLOB)) + length(CAST(value AS BLOB))) FROM data",
                         "SqliteStorage::execSql");
    if (total.step() == SQLITE_ROW)
        used_ = static_cast<std::int64_t>(total.columnDouble(0));
}

// The order matters: closing would roll back an uncommitted batch, and sqlite3_close refuses a
// connection that still has prepared statements.
SqliteStorage::~SqliteStorage() {
    flush();
    select_.reset();
    insert_.reset();
    length_.reset();
    delete_.reset();
    if (db_)
        sqlite3_close(db_);
}

sql::Statement& SqliteStorage::statement(std::unique_ptr<sql::Statement>& slot, const char* text,
                                         const char* where) {
    // Resetting also drops the previous call's bindings. The text and where arguments count only
    // when the slot has to be prepared, so a slot must be kept to a single query.
    if (slot && slot->ok())
        slot->reset();
    else
        slot = std::make_unique<sql::Statement>(db_, text, where);
    return *slot;
}

std::int64_t SqliteStorage::storedBytes(const std::string& key) {
    sql::Statement& s = statement(length_, "SELECT length(CAST(value AS BLOB)) FROM data WHERE key = ?",
                                  "SqliteStorage::getItem");
    s.bindText(1, key);
    // -1 and 0 differ: an empty key with an empty value is a stored entry of 0 bytes. The column
    // is read before the reset, which ends the row.
    std::int64_t bytes =
        s.step() == SQLITE_ROW ? static_cast<std::int64_t>(key.size()) + s.columnInt64(0) : -1;
    s.reset();
    return bytes;
}

void SqliteStorage::beginBatch() {
    // Only the first change after a commit sends BEGIN. If BEGIN fails the flag stays false, and
    // the change that follows commits by itself.
    if (db_ && !inTransaction_)
        inTransaction_ = sql::exec(db_, "BEGIN", "SqliteStorage::execSql");
}

void SqliteStorage::flush() {
    if (!inTransaction_)
        return;
    // A commit that fails (the file is busy) keeps the batch open for the
    // next flush; nothing that was written is dropped.
    if (sql::exec(db_, "COMMIT", "SqliteStorage::execSql"))
        inTransaction_ = false;
}

std::string SqliteStorage::getItemKeyList() {
    if (!db_)
        return std::string();
    flush();
    struct stat st {};
    // Here a file that cannot be examined reports 2, not 0 as in the other store.
    std::int64_t size = ::stat(path_.c_str(), &st) == 0 ? static_cast<std::int64_t>(st.st_size) / 1024 : 2;
    std::vector<std::string> keys;
    sql::Statement s(db_, "select key from data", "SqliteStorage::getItemKeyList");
    while (s.step() == SQLITE_ROW)
        keys.push_back(s.columnText(0));
    return keyListJson(size, keys);
}

bool SqliteStorage::setItem(const std::string& key, const std::string& value) {
    if (!db_)
        return false;
    // An absent key answers -1, which becomes 0 here; subtracting it as it is would count one byte
    // too many.
    std::int64_t removed = std::max<std::int64_t>(storedBytes(key), 0);
    std::int64_t added = entryBytes(key, value);
    if (!fits(removed, added))
        return false;
    // Opened only after the quota check, so a refused write does not start a transaction.
    beginBatch();
    sql::Statement& s =
        statement(insert_, "INSERT OR REPLACE INTO data VALUES(?, ?)", "SqliteStorage::execSql");
    s.bindText(1, key);
    s.bindText(2, value);
    bool ok = s.run();
    s.reset();
    if (!ok)
        return false;
    used_ += added - removed;
    return true;
}

std::string SqliteStorage::getItem(const std::string& key, bool& missing) {
    missing = true;
    if (!db_)
        return std::string();
    sql::Statement& s = statement(select_, "select value from data where key = ?", "SqliteStorage::getItem");
    s.bindText(1, key);
    std::string value;
    if (s.step() == SQLITE_ROW) {
        missing = false;
        // Copied out before the reset, which invalidates the column's text.
        value = s.columnText(0);
    }
    s.reset();
    return value;
}

void SqliteStorage::removeItem(const std::string& key) {
    if (!db_)
        return;
    std::int64_t removed = storedBytes(key);
    // An absent key ends here, before a transaction is opened, so it adds nothing to flush.
    if (removed < 0)
        return;
    beginBatch();
    sql::Statement& s = statement(delete_, "DELETE FROM data WHERE key = ?", "SqliteStorage::execSql");
    s.bindText(1, key);
    if (s.run())
        used_ -= removed;
    s.reset();
}

void SqliteStorage::clear() {
    beginBatch();
    // The total drops only if the rows were deleted; like other changes, the deletion waits in the
    // batch for the next commit.
    if (db_ && sql::exec(db_, "DELETE FROM data", "SqliteStorage::execSql"))
        used_ = 0;
}

} // namespace nimbo
