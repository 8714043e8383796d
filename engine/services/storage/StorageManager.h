#pragma once
// The store front of local and session storage: binds both to the running
// game's identification (the page's host and port in a web game, the option
// "wx.identification" otherwise) and forwards the script's calls. Session
// maps live for the process, so a reload finds its map again. Process-wide,
// main thread only.
#include <cstdint>
#include <memory>
#include <string>

namespace nimbo {

class LocalStorage;

class StorageManager {
public:
    // Chooses the identification, the session map and the local back-end
    // ("localStorageDb" set: SQLite at that path; else user defaults).
    static void init(const std::string& pageUrl);
    // Drops the current session map (it stays for a later init) and the
    // back-end.
    static void shutdown();
    static bool isReady();

    // The identification a page URL gives in runtime mode 0: the lower-cased
    // host with its port, without any user information.
    static std::string siteOf(const std::string& pageUrl);
    static const std::string& identification();

    // Local storage. Before init: missing values, refused writes.
    static std::string getItemKeyList();
    static bool setItem(const std::string& key, const std::string& value);
    static std::string getItem(const std::string& key, bool& missing);
    static void removeItem(const std::string& key);
    static void clear();

    // Session storage, held to the same size limit per identification.
    static bool sessionSetItem(const std::string& key, const std::string& value);
    static std::string sessionGetItem(const std::string& key, bool& missing);
    static void sessionRemoveItem(const std::string& key);
    static void sessionClear();
    // {"keys":[...]} of the session map, in the order the keys were added.
    static std::string sessionGetItemKeyList();

    // Writes back what local storage holds: at once when `now`, else only
    // when the last write-back is kFlushInterval old (called every tick).
    static void flush(bool now);
    static constexpr double kFlushIntervalSeconds = 1.0;

    static LocalStorage* backend();
    // Forgets every session map (tests: a simulated process restart).
    static void resetSessionsForTesting();

    // Text as storage keeps it: well-formed UTF-8, every malformed sequence
    // (including encoded lone surrogates) replaced by U+FFFD.
    static std::string wellFormed(const std::string& text);
};

} // namespace nimbo
