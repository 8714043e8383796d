#pragma once
// Small helpers over the SQLite C interface shared by local storage and
// indexedDB: statements with bound values (no outside text ever becomes SQL),
// quoted identifiers, savepoints that undo a failed operation whole, and the
// failure log line that names the statement but never the stored values.
// Main thread only.
#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace nimbo::sql {

// `name` as an SQL identifier in double quotes, inner quotes doubled. Empty
// when it cannot be one (empty or holding NUL).
std::string quoteIdentifier(std::string_view name);
bool validIdentifier(std::string_view name);

// Logs ERROR "<where> fail,errCode:%d, errMsg:%s, sql:%s" with the statement
// text as prepared; bound values never appear in it.
void logFailure(sqlite3* db, const char* where, std::string_view statement);

class StatementCache;

// A prepared statement, finalized with the object; or, from a cache, one
// prepared once and only reset when the object ends.
class Statement {
public:
    Statement(sqlite3* db, std::string_view text, const char* where, StatementCache* cache = nullptr);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    bool ok() const { return stmt_ != nullptr; }
    // Parameters count from 1.
    void bindText(int index, std::string_view text);
    void bindDouble(int index, double value);
    void bindInt64(int index, std::int64_t value);
    void bindNull(int index);
    void bindBlob(int index, std::string_view bytes);
    // SQLITE_ROW, SQLITE_DONE or an error code (logged).
    int step();
    // Steps to the end; true when every step succeeded.
    bool run();
    // Ready to run again, with no values bound.
    void reset();

    int columnCount() const;
    int columnType(int column) const;
    const char* columnName(int column) const;
    std::string columnText(int column) const;
    std::string columnBlob(int column) const;
    double columnDouble(int column) const;
    std::int64_t columnInt64(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    std::string owned_; // the text, when the statement is the object's own
    std::string_view text_;
    const char* where_;
    bool* inUse_ = nullptr; // the cache's mark, when it lends the statement
};

// The statements one connection runs again and again, prepared once and
// kept by their text until it closes: SQLite's parser and planner took
// more of a small write than the write itself. A statement that is lent
// out already is prepared anew for the second user. Belongs to one
// connection; cleared before it closes.
class StatementCache {
public:
    StatementCache() = default;
    ~StatementCache() { clear(); }
    StatementCache(const StatementCache&) = delete;
    StatementCache& operator=(const StatementCache&) = delete;
    void clear();

private:
    friend class Statement;
    // A page asks with a bounded set of texts (its stores, indexes and
    // kinds of range); past this many, those not lent out are dropped.
    static constexpr std::size_t kMostKept = 256;
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    struct Entry {
        sqlite3_stmt* stmt = nullptr;
        bool inUse = false;
    };
    std::unordered_map<std::string, Entry, Hash, std::equal_to<>> entries_;
};

// Runs a statement without parameters or rows; failures are logged.
bool exec(sqlite3* db, std::string_view text, const char* where, StatementCache* cache = nullptr);

// A savepoint: rolled back by the destructor unless committed.
class Savepoint {
public:
    Savepoint(sqlite3* db, const char* where, StatementCache* cache = nullptr);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    bool ok() const { return open_; }
    bool commit();

private:
    bool gone() const;
    void rollBack();

    sqlite3* db_;
    const char* where_;
    StatementCache* cache_;
    bool open_ = false;
};

} // namespace nimbo::sql
