#include "engine/services/storage/IndexedDB.h"
#include "engine/services/storage/IndexedDBInternal.h"

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/MD5.h"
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
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>

namespace nimbo {

namespace {

std::unordered_set<IndexedDBDatabase*>& registry() {
    static std::unordered_set<IndexedDBDatabase*> set;
    return set;
}

// A page may give any whole version up to 2^53 - 1 (Date.now(), say).
// SQLite's user version holds 31 bits: from its largest value on, it only
// says that the version is in a table of its own.
constexpr double kMaxVersion = 9007199254740991.0;
constexpr const char* kVersionTable = "nimbo_version";

std::int64_t readVersion(sqlite3* db) {
    std::int64_t version = 0;
    {
        sql::Statement s(db, "PRAGMA user_version", idb::kWhere);
        if (s.step() == SQLITE_ROW)
            version = s.columnInt64(0);
    }
    if (version != INT32_MAX)
        return version;
    sql::Statement exists(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?", idb::kWhere);
    exists.bindText(1, kVersionTable);
    if (exists.step() != SQLITE_ROW)
        return version;
    sql::Statement s(db, std::string("SELECT version FROM ") + kVersionTable, idb::kWhere);
    return s.step() == SQLITE_ROW ? s.columnInt64(0) : version;
}

// Another program (a second runner on the same sandbox) may hold a
// database's lock for a while: it is waited for up to kLockWaitMs, then the
// operation fails (a transaction aborts with TimeoutError) instead of reading
// nothing or hanging. A lock held by another connection of this process is
// never let go while this thread waits, so that fails at once.
constexpr int kLockWaitMs = 1000;
constexpr int kLockPollMs = 5;

int waitForLock(void* handle, int attempts) {
    auto* db = static_cast<sqlite3*>(handle);
    const char* own = sqlite3_db_filename(db, "main");
    for (IndexedDBDatabase* other : registry()) {
        sqlite3* h = other->isOpen() ? other->handle() : nullptr;
        const char* file =
            h && h != db && !sqlite3_get_autocommit(h) ? sqlite3_db_filename(h, "main") : nullptr;
        if (own && file && std::strcmp(own, file) == 0)
            return 0;
    }
    if (attempts * kLockPollMs >= kLockWaitMs)
        return 0;
    sqlite3_sleep(kLockPollMs);
    return 1;
}

bool writeVersion(sqlite3* db, std::int64_t version) {
    if (version < INT32_MAX)
        return sql::exec(db, "PRAGMA user_version = " + std::to_string(version), idb::kWhere);
    const std::string table = kVersionTable;
    return sql::exec(db, "PRAGMA user_version = " + std::to_string(INT32_MAX), idb::kWhere) &&
           sql::exec(db, "CREATE TABLE IF NOT EXISTS " + table + " (version INTEGER NOT NULL)",
                     idb::kWhere) &&
           sql::exec(db, "DELETE FROM " + table, idb::kWhere) &&
           sql::exec(db, "INSERT INTO " + table + " VALUES (" + std::to_string(version) + ")", idb::kWhere);
}

} // namespace

namespace idb {

const char* const kWhere = "IndexedDB";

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

const char* errorName(sqlite3* db) {
    switch (db ? sqlite3_errcode(db) : SQLITE_MISUSE) {
    case SQLITE_CONSTRAINT:
        return "ConstraintError";
    case SQLITE_BUSY:
        return "TimeoutError";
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

} // namespace idb

using idb::kWhere;
using idb::numberJson;
using idb::stringJson;

// --- database --------------------------------------------------------------------

IndexedDBDatabase::IndexedDBDatabase(sqlite3* db) : db_(db) {
    registry().insert(this);
}

IndexedDBDatabase::~IndexedDBDatabase() {
    // A write of another connection may be looking at the registry.
    IndexedDBWrites::settle();
    close();
    registry().erase(this);
}

void IndexedDBDatabase::close() {
    if (!db_)
        return;
    endReads();
    rollbackTransaction();
    statements_.clear();
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

bool IndexedDBDatabase::holdReads() {
    if (!db_ || readsHeld_ || !sqlite3_get_autocommit(db_))
        return false;
    readsHeld_ = sql::exec(db_, "BEGIN", kWhere, &statements_);
    return readsHeld_;
}

void IndexedDBDatabase::endReads() {
    if (!readsHeld_)
        return;
    readsHeld_ = false;
    if (db_ && !sqlite3_get_autocommit(db_))
        sql::exec(db_, "COMMIT", kWhere, &statements_);
}

bool IndexedDBDatabase::beginUpgrade(std::int64_t newVersion) {
    endReads();
    if (!db_ || upgrading_ || inTransaction_)
        return false;
    // The open may hold the write lock already, taken to read the version.
    if (sqlite3_get_autocommit(db_) && !sql::exec(db_, "BEGIN IMMEDIATE", kWhere))
        return false;
    if (!writeVersion(db_, newVersion)) {
        sql::exec(db_, "ROLLBACK", kWhere);
        return false;
    }
    versionBeforeUpgrade_ = version_;
    version_ = newVersion;
    upgrading_ = true;
    return true;
}

bool IndexedDBDatabase::finishUpgrade(bool commit) {
    endReads();
    if (!db_ || !upgrading_)
        return false;
    upgrading_ = false;
    if (commit && sql::exec(db_, "COMMIT", kWhere))
        return true;
    sql::exec(db_, "ROLLBACK", kWhere);
    upgradeAborted_ = true;
    version_ = versionBeforeUpgrade_;
    readCatalog();
    return false;
}

bool IndexedDBDatabase::beginTransaction() {
    endReads();
    if (!db_ || upgrading_ || inTransaction_)
        return false;
    // The write lock is taken at once: a transaction that could not write
    // later is refused here, before any of its requests ran.
    inTransaction_ = sql::exec(db_, "BEGIN IMMEDIATE", kWhere, &statements_);
    return inTransaction_;
}

bool IndexedDBDatabase::commitTransaction() {
    endReads();
    if (!db_ || !inTransaction_)
        return false;
    if (!sqlite3_get_autocommit(db_) && sql::exec(db_, "COMMIT", kWhere, &statements_)) {
        inTransaction_ = false;
        return true;
    }
    rollbackTransaction();
    return false;
}

void IndexedDBDatabase::rollbackTransaction() {
    endReads();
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
    // SQLite rolls a whole transaction back on some failures (a full disk,
    // the quota): what ran after it would stand alone, and an upgrade would
    // leave half a version behind.
    if ((inTransaction_ || upgrading_) && sqlite3_get_autocommit(db_))
        return "AbortError";
    return nullptr;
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
    if (hasVersion && !(version >= 1 && version <= kMaxVersion && std::floor(version) == version)) {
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
    sqlite3_busy_handler(db, waitForLock, db);
    // A transaction's changed pages stay in memory until it commits: with
    // SQLite's 2 MiB a game's save of a few MiB spilled them into the file
    // midway, each spill a flush of the journal (20-30 ms each).
    sql::exec(db, "PRAGMA cache_size = -16384", kWhere);
    // A new file gets pages of 16 KiB: a save of a game's files is records
    // of up to a few MiB, each a chain of overflow pages, and with 4 KiB
    // pages its writing was four times the calls and the flushes of its
    // commit took a third longer. SQLite keeps a file's page size once it
    // has one; any release reads either.
    sql::exec(db, "PRAGMA page_size = 16384", kWhere);
    // A file another program keeps locked past the wait fails the open: its
    // stores cannot be read, and a page shown none would take its saves
    // for lost.
    auto failure = [](sqlite3* db) {
        return (sqlite3_errcode(db) & 0xff) == SQLITE_BUSY ? "TimeoutError" : "UnknownError";
    };
    // A file of an earlier layout is carried over before anything reads it.
    std::string refusal;
    if (!idbPrepareLayout(db, &refusal)) {
        Logger::log(LOG_ERROR, "indexedDB: cannot read the layout of %s", pathFor(name).c_str());
        // The page hears why a save of a later release does not open.
        result.error =
            refusal.empty() ? failure(db) : "UnknownError: The database cannot be opened: " + refusal + ".";
        sqlite3_close(db);
        return result;
    }
    std::int64_t stored = readVersion(db);
    std::int64_t requested = hasVersion ? static_cast<std::int64_t>(version) : (stored > 0 ? stored : 1);
    if (requested > stored) {
        // Another program (a second runner on the same sandbox) may have made
        // this upgrade while this one waited for it: the version is read
        // again under the write lock, which the upgrade then keeps.
        if (!sql::exec(db, "BEGIN IMMEDIATE", kWhere)) {
            result.error = failure(db);
            sqlite3_close(db);
            return result;
        }
        stored = readVersion(db);
        if (!hasVersion)
            requested = stored > 0 ? stored : 1;
        if (requested <= stored)
            sql::exec(db, "ROLLBACK", kWhere);
    }
    if (requested < stored) {
        sqlite3_close(db);
        result.error = "VersionError";
        return result;
    }
    result.database = new IndexedDBDatabase(db);
    result.database->version_ = stored;
    if ((requested > stored && !result.database->beginUpgrade(requested)) ||
        !result.database->readCatalog()) {
        result.error = failure(db);
        result.database->decRef();
        result.database = nullptr;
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

namespace {

// The databases folder as last read: each regular file's size by its path.
struct Folder {
    std::string dir;
    timespec time{};
    // Whether a change after the reading would show as a new time: the
    // folder's time is the clock's coarse time of its change, so a change
    // in the very tick it was read could leave it as it was.
    bool settled = false;
    std::unordered_map<std::string, std::int64_t> sizes;
    std::int64_t total = 0;
};

Folder& folder() {
    static Folder f;
    return f;
}

std::int64_t fileBytes(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<std::int64_t>(st.st_size)
                                                                  : -1;
}

void readFolder(Folder& f, const std::string& dir, const struct stat& dirStat, const timespec& readAt) {
    f.dir = dir;
    f.time = dirStat.st_mtim;
    f.settled = dirStat.st_mtim.tv_sec < readAt.tv_sec ||
                (dirStat.st_mtim.tv_sec == readAt.tv_sec && dirStat.st_mtim.tv_nsec < readAt.tv_nsec);
    f.sizes.clear();
    f.total = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string path = dir + e->d_name;
            const std::int64_t bytes = fileBytes(path);
            if (bytes < 0)
                continue;
            f.total += bytes;
            f.sizes.emplace(std::move(path), bytes);
        }
        closedir(d);
    }
}

} // namespace

std::int64_t IndexedDB::othersBytes(const std::string& ownPath) {
    Folder& f = folder();
    const std::string dir = FileSystem::getWorkDirectory() + "databases/";
    timespec now{};
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) {
        f = Folder{};
        return 0;
    }
    if (!f.settled || f.dir != dir || st.st_mtim.tv_sec != f.time.tv_sec ||
        st.st_mtim.tv_nsec != f.time.tv_nsec) {
        readFolder(f, dir, st, now);
    } else {
        // Another connection of this process may have grown its file within
        // its transaction, the folder's time unchanged.
        for (IndexedDBDatabase* other : registry()) {
            const char* file = other->isOpen() ? sqlite3_db_filename(other->handle(), "main") : nullptr;
            if (!file || ownPath == file)
                continue;
            auto at = f.sizes.find(file);
            if (at == f.sizes.end())
                continue;
            const std::int64_t bytes = std::max<std::int64_t>(fileBytes(at->first), 0);
            f.total += bytes - at->second;
            at->second = bytes;
        }
    }
    std::int64_t others = f.total;
    // This database's own journal is part of its writing, not of what the
    // others hold.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) {
        auto at = f.sizes.find(ownPath + suffix);
        if (at != f.sizes.end())
            others -= at->second;
    }
    return others;
}

std::int64_t IndexedDBDatabase::limitToQuota() {
    if (!db_)
        return -1;
    const char* own = sqlite3_db_filename(db_, "main");
    const std::int64_t others = IndexedDB::othersBytes(own ? own : "");
    if (pageSize_ <= 0) {
        // Fixed once the file has its first page, which the layout gave it
        // when it opened.
        sql::Statement s(db_, "PRAGMA page_size", kWhere);
        pageSize_ = s.step() == SQLITE_ROW && s.columnInt64(0) > 0 ? s.columnInt64(0) : 4096;
    }
    const std::int64_t pages =
        std::max<std::int64_t>(std::max<std::int64_t>(gQuotaBytes - others, 0) / pageSize_, 1);
    std::int64_t used = -1;
    {
        sql::Statement count(db_, "PRAGMA page_count", kWhere, &statements_);
        if (count.step() == SQLITE_ROW)
            used = count.columnInt64(0);
    }
    // Asked again when the answer could differ: another share of the quota,
    // or a file another connection grew past what this one may hold.
    if (pages != askedPages_ || used < 0 || used > maxPages_) {
        // SQLite never sets it below the pages already used; writes that
        // need a page beyond it fail with SQLITE_FULL, reported as
        // QuotaExceededError.
        sql::Statement s(db_, "PRAGMA max_page_count = " + std::to_string(pages), kWhere);
        if (s.step() != SQLITE_ROW) {
            askedPages_ = -1;
            return -1;
        }
        askedPages_ = pages;
        maxPages_ = s.columnInt64(0);
    }
    return used < 0 ? -1 : std::max<std::int64_t>(maxPages_ - used, 0);
}

std::int64_t IndexedDB::storedVersion(const std::string& name) {
    sqlite3* db = nullptr;
    std::int64_t version = 0;
    if (FileSystem::exists(pathFor(name)) &&
        sqlite3_open_v2(pathFor(name).c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_busy_handler(db, waitForLock, db);
        version = readVersion(db);
    }
    sqlite3_close(db);
    return version;
}

bool IndexedDB::deleteDatabase(const std::string& name) {
    std::string path = pathFor(name);
    for (const char* suffix : {"-journal", "-wal", "-shm"})
        ::unlink((path + suffix).c_str());
    if (FileSystem::exists(path))
        FileUtils::removeFile(path);
    return !FileSystem::exists(path);
}

void IndexedDB::closeAll() {
    IndexedDBWrites::settle();
    for (IndexedDBDatabase* db : registry())
        db->close();
}

std::size_t IndexedDB::openCount() {
    std::size_t n = 0;
    for (IndexedDBDatabase* db : registry())
        n += db->isOpen() ? 1 : 0;
    return n;
}

std::vector<IndexedDBDatabase*> IndexedDB::openConnections(const std::string& name) {
    const std::string tail = "databases/" + fileNameFor(name);
    std::vector<IndexedDBDatabase*> out;
    for (IndexedDBDatabase* db : registry()) {
        const char* file = db->isOpen() ? sqlite3_db_filename(db->handle(), "main") : nullptr;
        const std::string path = file ? file : "";
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            out.push_back(db);
    }
    return out;
}

} // namespace nimbo
