/*
 * Keeps the options in a single map inside table(), which every method goes through. The lookups
 * search that map without inserting, while entry() and set() create a missing key. Values stay
 * text, and getBool() and getInt() parse them anew on each call, so a rewritten entry takes effect
 * at the next read.
 */
#include "engine/runtime/base/RuntimeOptions.h"

#include <cstdlib>
#include <strings.h>

namespace nimbo {

namespace {

std::unordered_map<std::string, std::string>& table() {
    // Built on first use so that options set by other static initialisers are kept.
    static std::unordered_map<std::string, std::string> map = [] {
        std::unordered_map<std::string, std::string> m;
        m.max_load_factor(1.0f);
        return m;
    }();
    return map;
}

} // namespace

std::optional<std::string> RuntimeOptions::get(const std::string& key, std::optional<std::string> def) {
    auto& map = table();
    auto it = map.find(key);
    if (it == map.end())
        return def;
    return it->second;
}

std::string RuntimeOptions::get(const std::string& key, const char* def) {
    auto& map = table();
    auto it = map.find(key);
    if (it == map.end())
        return def ? std::string(def) : std::string();
    return it->second;
}

std::string RuntimeOptions::get(const std::string& key, const std::string& def) {
    auto& map = table();
    auto it = map.find(key);
    return it == map.end() ? def : it->second;
}

bool RuntimeOptions::has(const std::string& key) {
    // A key stored with an empty value counts as present.
    return table().count(key) != 0;
}

bool RuntimeOptions::getBool(const std::string& key, bool def) {
    auto& map = table();
    auto it = map.find(key);
    if (it == map.end())
        return def;
    const std::string& v = it->second;
    // A present value that matches none of these is false, not def: "on" gives false even with def
    // true.
    return strcasecmp(v.c_str(), "YES") == 0 || strcasecmp(v.c_str(), "TRUE") == 0 || v == "1";
}

int RuntimeOptions::getInt(const std::string& key, int def) {
    auto& map = table();
    auto it = map.find(key);
    if (it == map.end())
        return def;
    // atoi's parse without its undefined behaviour on overflow: strtol clamps
    // to long, which is then clamped to int.
    long v = std::strtol(it->second.c_str(), nullptr, 10);
    // The value "3000000000" ends up as 2147483647, and "12abc" as 12, since strtol stops at the
    // first non-digit.
    if (v > 2147483647L)
        return 2147483647;
    if (v < -2147483647L - 1)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

std::string& RuntimeOptions::entry(const std::string& key) {
    // The reference survives later inserts, as unordered_map does not move its elements, but not
    // clear().
    return table()[key];
}

void RuntimeOptions::set(const std::string& key, const std::string& value) {
    table()[key] = value;
}

void RuntimeOptions::clear() {
    table().clear();
}

const std::unordered_map<std::string, std::string>& RuntimeOptions::all() {
    return table();
}

} // namespace nimbo
