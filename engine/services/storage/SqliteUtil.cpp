/*
 * Runs SQL through SQLite with handles that clean up after themselves. A Statement compiles its
 * text, or borrows the compiled form from a StatementCache, and finalizes it or gives it back when
 * destroyed; binding, stepping and reading columns happen in between. One that failed to compile
 * holds no handle, so its bindings do nothing and its steps fail, and callers can check just the
 * final result. exec wraps one such run, and Savepoint uses it to group changes that are undone
 * unless committed.
 */
#include "engine/services/storage/SqliteUtil.h"

#include "engine/runtime/base/Logger.h"

#include <climits>

namespace nimbo::sql {

bool validIdentifier(std::string_view name) {
    // SQLite stops reading a statement at a zero byte, so a name holding one would cut the SQL
    // short.
    return !name.empty() && name.find('\0') == std::string_view::npos;
}

std::string quoteIdentifier(std::string_view name) {
    if (!validIdentifier(name))
        return std::string();
    std::string out;
    out.reserve(name.size() + 2);
    out += '"';
    for (char c : name) {
        // A quote inside the name is doubled: a"b becomes "a""b". An invalid name has already
        // returned empty text, which no quoted name can equal.
        if (c == '"')
            out += '"';
        out += c;
    }
    out += '"';
    return out;
}

void logFailure(sqlite3* db, const char* where, std::string_view statement) {
    // The %s below needs a terminated string, which a string_view does not promise.
    std::string text(statement);
    Logger::log(LOG_ERROR, "%s fail,errCode:%d, errMsg:%s, sql:%s", where,
                db ? sqlite3_extended_errcode(db) : -1, db ? sqlite3_errmsg(db) : "no database",
                text.c_str());
}

Statement::Statement(sqlite3* db, std::string_view text, const char* where, StatementCache* cache)
    : db_(db), text_(text), where_(where) {
    if (!db_)
        return;
    if (cache) {
        auto found = cache->entries_.find(text);
        // A compiled statement has one position and one set of bindings, so it is lent to one user
        // at a time. text_ then points at the cache's own key, not at the caller's text.
        if (found != cache->entries_.end() && !found->second.inUse) {
            stmt_ = found->second.stmt;
            text_ = found->first;
            inUse_ = &found->second.inUse;
            *inUse_ = true;
            return;
        }
        // The same text is already running elsewhere, so this one is compiled privately and
        // finalized by its destructor.
        if (found != cache->entries_.end())
            cache = nullptr;
    }
    if (text.size() > INT_MAX ||
        sqlite3_prepare_v3(db_, text.data(), static_cast<int>(text.size()),
                           cache ? SQLITE_PREPARE_PERSISTENT : 0, &stmt_, nullptr) != SQLITE_OK) {
        owned_ = text;
        text_ = owned_;
        logFailure(db_, where_, text_);
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        return;
    }
    if (!cache) {
        // With no cache entry to point at, the text is copied, since the caller's may be gone when
        // a later step logs it.
        owned_ = text;
        text_ = owned_;
        return;
    }
    // At the cap the idle entries are dropped. Those in use stay, because a live Statement holds
    // their handle and a pointer to their flag, so the cache can grow past kMostKept.
    if (cache->entries_.size() >= StatementCache::kMostKept)
        for (auto at = cache->entries_.begin(); at != cache->entries_.end();) {
            if (at->second.inUse) {
                ++at;
                continue;
            }
            sqlite3_finalize(at->second.stmt);
            at = cache->entries_.erase(at);
        }
    auto made = cache->entries_.emplace(std::string(text), StatementCache::Entry{stmt_, true}).first;
    text_ = made->first;
    inUse_ = &made->second.inUse;
}

Statement::~Statement() {
    if (!stmt_)
        return;
    if (inUse_) {
        // Reset at once: a statement left standing would keep its read
        // open, and with it the file's lock.
        sqlite3_reset(stmt_);
        // A reset keeps the bound values; without this the next borrower would inherit them.
        sqlite3_clear_bindings(stmt_);
        *inUse_ = false;
    } else {
        sqlite3_finalize(stmt_);
    }
}

// Finalizes entries even if they are marked in use, so no Statement borrowed from this cache may
// still be alive.
void StatementCache::clear() {
    for (auto& entry : entries_)
        sqlite3_finalize(entry.second.stmt);
    entries_.clear();
}

// SQLITE_TRANSIENT has SQLite copy the bytes, so the caller's buffer may go before the step.
// Indexes start at 1.
void Statement::bindText(int index, std::string_view text) {
    if (stmt_)
        sqlite3_bind_text64(stmt_, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Statement::bindBlob(int index, std::string_view bytes) {
    if (stmt_)
        sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT);
}

void Statement::bindDouble(int index, double value) {
    if (stmt_)
        sqlite3_bind_double(stmt_, index, value);
}

void Statement::bindInt64(int index, std::int64_t value) {
    if (stmt_)
        sqlite3_bind_int64(stmt_, index, value);
}

void Statement::bindNull(int index) {
    if (stmt_)
        sqlite3_bind_null(stmt_, index);
}

int Statement::step() {
    if (!stmt_)
        return SQLITE_MISUSE;
    int rc = sqlite3_step(stmt_);
    // A full file is a refusal its callers report in their own words (the
    // quota's, a storage area's limit), not a fault of the statement.
    if (rc != SQLITE_ROW && rc != SQLITE_DONE && rc != SQLITE_FULL)
        logFailure(db_, where_, text_);
    return rc;
}

// Rows are stepped over unread. A statement that did not compile ends at once with SQLITE_MISUSE
// and gives false.
bool Statement::run() {
    int rc;
    while ((rc = step()) == SQLITE_ROW) {
    }
    return rc == SQLITE_DONE;
}

void Statement::reset() {
    if (!stmt_)
        return;
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
}

int Statement::columnCount() const {
    return stmt_ ? sqlite3_column_count(stmt_) : 0;
}
int Statement::columnType(int column) const {
    return stmt_ ? sqlite3_column_type(stmt_, column) : SQLITE_NULL;
}
const char* Statement::columnName(int column) const {
    const char* name = stmt_ ? sqlite3_column_name(stmt_, column) : nullptr;
    return name ? name : "";
}

// SQLite gives a null pointer for a zero-length blob as well as for NULL, so both come back empty;
// columnType tells them apart.
std::string Statement::columnBlob(int column) const {
    if (!stmt_)
        return std::string();
    const void* bytes = sqlite3_column_blob(stmt_, column);
    int length = sqlite3_column_bytes(stmt_, column);
    return bytes ? std::string(static_cast<const char*>(bytes), static_cast<size_t>(length)) : std::string();
}

std::string Statement::columnText(int column) const {
    if (!stmt_)
        return std::string();
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    // Asked after the text, so the length is that of the UTF-8 form, even for a value stored as a
    // number.
    int length = sqlite3_column_bytes(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(length))
                : std::string();
}

double Statement::columnDouble(int column) const {
    return stmt_ ? sqlite3_column_double(stmt_, column) : 0.0;
}
std::int64_t Statement::columnInt64(int column) const {
    return stmt_ ? sqlite3_column_int64(stmt_, column) : 0;
}

// Only the first statement in the text is run, as the compile step ignores what follows it.
bool exec(sqlite3* db, std::string_view text, const char* where, StatementCache* cache) {
    Statement s(db, text, where, cache);
    return s.ok() && s.run();
}

// Outside a transaction, SAVEPOINT starts one. Nested objects can share the name, as SQLite picks
// the most recent match.
Savepoint::Savepoint(sqlite3* db, const char* where, StatementCache* cache)
    : db_(db), where_(where), cache_(cache) {
    open_ = db_ && exec(db_, "SAVEPOINT nimbo_op", where_, cache_);
}

Savepoint::~Savepoint() {
    if (open_)
        rollBack();
}

// On some failures (a full disk, a file at its page limit) SQLite takes the
// whole transaction back, and the savepoint with it: then there is none to
// go back to or release, and asking for it would only fail.
bool Savepoint::gone() const {
    // Autocommit is on only while no transaction is open, and a standing savepoint implies an open
    // one.
    return sqlite3_get_autocommit(db_) != 0;
}

void Savepoint::rollBack() {
    if (gone())
        return;
    // ROLLBACK TO undoes the changes but leaves the savepoint standing; RELEASE then removes it.
    exec(db_, "ROLLBACK TO nimbo_op", where_, cache_);
    exec(db_, "RELEASE nimbo_op", where_, cache_);
}

bool Savepoint::commit() {
    if (!open_)
        return false;
    // Cleared first, so the destructor does not roll back again whichever way this ends.
    open_ = false;
    if (gone())
        return false;
    // Releasing the outermost savepoint can commit the transaction, which may fail, for example on
    // a busy file; the changes are then undone.
    if (exec(db_, "RELEASE nimbo_op", where_, cache_))
        return true;
    rollBack();
    return false;
}

} // namespace nimbo::sql
