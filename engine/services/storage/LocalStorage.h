#pragma once
// Local storage: string-to-string stores that persist on the device, behind
// one interface with two back-ends: a named user-defaults suite per site, and
// one SQLite database file shared by every site. Both refuse a write that
// would take the stored keys and values above the size limit, as a browser
// does with its quota error. Writes are held in memory and written back in
// batches (flush), as browsers do: a script filling its quota in a loop
// would otherwise rewrite the store once per item. Main thread only.
#include <sqlite3.h>

#include "engine/services/storage/SqliteUtil.h"

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
class UserDefaults;
}

namespace nimbo {

class LocalStorage {
public:
    // The size limit in kilobytes, reported as "limitSize" and enforced on the
    // UTF-8 bytes of every key and value held.
    static constexpr std::int64_t kLimitKilobytes = 10240;

    virtual ~LocalStorage();
    // {"limitSize","currentSize","keys"} as compact JSON.
    virtual std::string getItemKeyList();
    // False when the write was refused (quota, or the store could not write);
    // nothing changed then.
    virtual bool setItem(const std::string& key, const std::string& value) = 0;
    virtual std::string getItem(const std::string& key, bool& missing) = 0;
    virtual void removeItem(const std::string& key) = 0;
    virtual void clear() = 0;
    // Writes back what is held; the destructor does too.
    virtual void flush() {}
    virtual bool hasUnsavedChanges() const { return false; }

    // Bytes counted against the limit.
    std::int64_t usedBytes() const { return used_; }
    static std::int64_t limitBytes() { return limitBytes_; }
    // Tests lower it; <= 0 restores the default.
    static void setLimitBytesForTesting(std::int64_t bytes);

protected:
    bool fits(std::int64_t removed, std::int64_t added) const {
        return used_ - removed + added <= limitBytes_;
    }
    std::int64_t used_ = 0;

private:
    static std::int64_t limitBytes_;
};

// One user-defaults suite per identification, in its own file.
class UserDefaultsStorage : public LocalStorage {
public:
    explicit UserDefaultsStorage(const std::string& suiteName);
    ~UserDefaultsStorage() override;
    std::string getItemKeyList() override;
    bool setItem(const std::string& key, const std::string& value) override;
    std::string getItem(const std::string& key, bool& missing) override;
    void removeItem(const std::string& key) override;
    void clear() override;
    void flush() override;
    bool hasUnsavedChanges() const override;

    // The suite's file name: the name escaped so that any identification
    // (ports, slashes, dots, the empty text, very long texts) gives one plain
    // file inside the preferences directory and never the application's own.
    static std::string suiteFileName(const std::string& suiteName);

private:
    std::unique_ptr<platform::UserDefaults> defaults_;
};

class SqliteStorage : public LocalStorage {
public:
    explicit SqliteStorage(const std::string& path);
    ~SqliteStorage() override;
    std::string getItemKeyList() override;
    bool setItem(const std::string& key, const std::string& value) override;
    std::string getItem(const std::string& key, bool& missing) override;
    void removeItem(const std::string& key) override;
    void clear() override;
    void flush() override;
    bool hasUnsavedChanges() const override { return inTransaction_; }
    bool isOpen() const { return db_ != nullptr; }

private:
    // Changes go into one transaction, committed by flush.
    void beginBatch();
    // The statements of every call, prepared once and reset before each use
    // (a statement that failed to prepare is tried again next time).
    sql::Statement& statement(std::unique_ptr<sql::Statement>& slot, const char* text, const char* where);
    // Bytes of a stored entry, or -1 when the key is absent.
    std::int64_t storedBytes(const std::string& key);

    std::string path_;
    sqlite3* db_ = nullptr;
    bool inTransaction_ = false;
    std::unique_ptr<sql::Statement> select_, insert_, length_, delete_;
};

} // namespace nimbo
