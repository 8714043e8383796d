#pragma once
// Process-wide text options of the engine: one map from option name to text
// value. The host fills it before a start, a few launch steps rewrite entries
// and every subsystem reads what it needs. Main thread only (no lock).
#include <optional>
#include <string>
#include <unordered_map>

namespace nimbo {

class RuntimeOptions {
public:
    // The stored value, or `def` when the key is absent. With no default the
    // result is empty on absence, so get(key).has_value() is the presence test.
    static std::optional<std::string> get(const std::string& key,
                                          std::optional<std::string> def = std::nullopt);
    // Convenience for callers that want plain text: the value or `def`.
    static std::string get(const std::string& key, const char* def);
    static std::string get(const std::string& key, const std::string& def);
    static bool has(const std::string& key);
    // Absent: def. Present: "YES"/"TRUE" in any case, or exactly "1".
    static bool getBool(const std::string& key, bool def);
    // Absent: def. Present: C atoi of the value (0 when it is no number).
    static int getInt(const std::string& key, int def);
    // The stored value for writing; an absent key is inserted empty.
    static std::string& entry(const std::string& key);
    static void set(const std::string& key, const std::string& value);
    static void clear();

    // Read-only view of every entry (for diagnostics and tools).
    static const std::unordered_map<std::string, std::string>& all();
};

} // namespace nimbo
