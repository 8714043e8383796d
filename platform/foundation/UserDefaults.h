#pragma once
// Key-value preferences kept as one JSON file in the sandbox's
// Library/Preferences. Every change is written through atomically.
#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class UserDefaults {
public:
    // Library/Preferences/<bundle identifier>.json of the current sandbox.
    static UserDefaults& standard();
    // Drops the cached standard instance (tests switching sandboxes, or a
    // simulated process restart).
    static void resetStandard();

    // A file nested deeper than kMaxDepth is taken as damaged, like one that
    // is not a JSON object: reading it would recurse once per level.
    static constexpr std::size_t kMaxDepth = 256;

    explicit UserDefaults(std::filesystem::path file);
    // Writes what is still held back.
    ~UserDefaults();

    nlohmann::json object(const std::string& key) const; // null when absent
    // The value when it is a string; nullopt when absent or of another type.
    std::optional<std::string> text(const std::string& key) const;
    bool contains(const std::string& key) const;
    std::string string(const std::string& key, const std::string& fallback = "") const;
    bool boolean(const std::string& key, bool fallback = false) const;
    // A number with no 64-bit integer reading (NaN, infinite, out of range)
    // gives the fallback; a fraction is cut toward zero.
    std::int64_t integer(const std::string& key, std::int64_t fallback = 0) const;
    double number(const std::string& key, double fallback = 0) const;
    // Every key, in the order of the file's dictionary.
    std::vector<std::string> keys() const;

    // A null value removes the key. Returns false (and keeps memory and file
    // as they were) when the file cannot be written. With write-back held
    // (setHoldsWrites), changes stay in memory until synchronize.
    bool set(const std::string& key, nlohmann::json value);
    // set() of a string, for callers that do not otherwise use the JSON library.
    bool setText(const std::string& key, const std::string& value);
    bool remove(const std::string& key);
    // Holds writes back until synchronize (or destruction) instead of
    // rewriting the file on every change.
    void setHoldsWrites(bool hold);
    bool hasUnsavedChanges() const;
    // Writes held changes; false when the file cannot be written (they stay
    // held for the next try).
    bool synchronize();
    // Re-reads the file (picks up another process's writes).
    void reload();
    const std::filesystem::path& file() const { return file_; }

private:
    bool persistLocked(const nlohmann::json& next);
    bool writeLocked(const nlohmann::json& values);
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    // Held by pointer so that this header needs only the JSON forward header.
    std::unique_ptr<nlohmann::json> values_;
    bool holdWrites_ = false;
    bool dirty_ = false;
};

} // namespace platform
