/*
 * Keeps the session maps and the local-storage back-end in one static State and answers each
 * storage call from it. init() picks the identification, points session at that identification's
 * map and builds the back-end; before it, and after shutdown(), reads report missing and writes
 * are refused. Keys and values pass through wellFormed() on their way to either store, so a key is
 * looked up by the same bytes it was stored under. flush() hands on unsaved local changes, while
 * session data stays in memory.
 */
#include "engine/services/storage/StorageManager.h"

#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/services/files/FileSystem.h"
#include "engine/services/files/FileUtils.h"
#include "engine/services/storage/LocalStorage.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <unordered_map>
#include <vector>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

namespace {

// entries, order and used describe the same items and must change together: each key in entries
// stands once in order, and used is the sum of bytes() over all pairs.
struct SessionMap {
    SessionMap() { entries.max_load_factor(1.0f); }
    std::unordered_map<std::string, std::string> entries;
    // The keys in the order they were added: the order key(n) answers in.
    std::vector<std::string> order;
    std::int64_t used = 0;
};

struct State {
    std::unordered_map<std::string, std::unique_ptr<SessionMap>> sessions;
    SessionMap* session = nullptr;
    std::unique_ptr<LocalStorage> local;
    std::string identification;
    std::chrono::steady_clock::time_point lastFlush = std::chrono::steady_clock::now();
};

State& state() {
    static State s;
    return s;
}

// UTF-8 bytes, not characters: key "ab" with value "é" counts 2 + 2 = 4.
std::int64_t bytes(const std::string& key, const std::string& value) {
    return static_cast<std::int64_t>(key.size() + value.size());
}

// Every directory above the file, as the option names it.
void createDirectoriesAbove(const std::string& path) {
    if (path.empty())
        return;
    std::string::size_type end = path.size();
    if (path.back() == '/') {
        if (end < 2)
            return;
        end = path.rfind('/', end - 2);
    } else {
        end = path.rfind('/');
    }
    if (end == std::string::npos || end == 0)
        return;
    FileUtils::createDirectories(path.substr(0, end));
}

} // namespace

void StorageManager::flush(bool now) {
    State& s = state();
    if (!s.local || !s.local->hasUnsavedChanges())
        return;
    const auto time = std::chrono::steady_clock::now();
    // A tick inside the interval leaves the changes for a later one; `now` skips the wait.
    if (!now && time - s.lastFlush < std::chrono::duration<double>(kFlushIntervalSeconds))
        return;
    s.lastFlush = time;
    s.local->flush();
}

std::string StorageManager::siteOf(const std::string& pageUrl) {
    auto start = pageUrl.find("//");
    if (start == std::string::npos)
        return std::string();
    start += 2;
    auto end = pageUrl.find_first_of("/?#", start);
    std::string host = pageUrl.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // "user:password@" belongs to no site and must not end up in file names.
    auto at = host.rfind('@');
    if (at != std::string::npos)
        host.erase(0, at + 1);
    std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
    return host;
}

void StorageManager::init(const std::string& pageUrl) {
    State& s = state();
    NativeContext* context = NativeContext::current();
    const int mode = context ? context->runtimeMode : RuntimeOptions::getInt("runtime.mode", 0);
    s.identification = mode != 0 ? RuntimeOptions::get("wx.identification", "") : siteOf(pageUrl);

    auto& slot = s.sessions[s.identification];
    if (!slot)
        slot = std::make_unique<SessionMap>();
    s.session = slot.get();

    // The old back-end is destroyed before the next is built, so the two never exist at once, even
    // for the same path.
    s.local.reset();
    std::string db = RuntimeOptions::get("localStorageDb", "");
    if (RuntimeOptions::has("localStorageDb")) {
        // "save.db" is appended to the work directory as it stands, while "/data/save.db" and
        // "~/save.db" are passed on unchanged.
        std::string path =
            (!db.empty() && (db[0] == '/' || db[0] == '~')) ? db : FileSystem::getWorkDirectory() + db;
        // Must come first: SQLite creates a missing database file but not the directory it lies
        // in.
        createDirectoriesAbove(path);
        s.local = std::make_unique<SqliteStorage>(path);
    } else {
        s.local = std::make_unique<UserDefaultsStorage>(s.identification);
    }
}

void StorageManager::shutdown() {
    State& s = state();
    s.session = nullptr;
    s.local.reset();
}

bool StorageManager::isReady() {
    return state().local != nullptr;
}
const std::string& StorageManager::identification() {
    return state().identification;
}
LocalStorage* StorageManager::backend() {
    return state().local.get();
}

void StorageManager::resetSessionsForTesting() {
    // Cleared first, since it points into the maps about to be destroyed.
    state().session = nullptr;
    state().sessions.clear();
}

std::string StorageManager::getItemKeyList() {
    return state().local ? state().local->getItemKeyList() : std::string();
}

bool StorageManager::setItem(const std::string& key, const std::string& value) {
    return state().local && state().local->setItem(wellFormed(key), wellFormed(value));
}

std::string StorageManager::getItem(const std::string& key, bool& missing) {
    // Set here so that a call before init() reports a missing key, not a stored empty string.
    missing = true;
    return state().local ? state().local->getItem(wellFormed(key), missing) : std::string();
}

void StorageManager::removeItem(const std::string& key) {
    if (state().local)
        state().local->removeItem(wellFormed(key));
}

void StorageManager::clear() {
    if (state().local)
        state().local->clear();
}

bool StorageManager::sessionSetItem(const std::string& rawKey, const std::string& rawValue) {
    SessionMap* map = state().session;
    if (!map)
        return false;
    std::string key = wellFormed(rawKey), value = wellFormed(rawValue);
    auto it = map->entries.find(key);
    // A replaced value is charged only the difference: with used at 100, changing "ab" from "xyz"
    // to "12345" gives 100 - 5 + 7 = 102. A refused write leaves the map as it was.
    std::int64_t removed = it == map->entries.end() ? 0 : bytes(key, it->second);
    std::int64_t added = bytes(key, value);
    if (map->used - removed + added > LocalStorage::limitBytes())
        return false;
    map->used += added - removed;
    if (it == map->entries.end()) {
        // order takes its copy before key is moved away. Replacing a value does not come here, so
        // the key keeps its place.
        map->order.push_back(key);
        map->entries.emplace(std::move(key), std::move(value));
    } else
        it->second = std::move(value);
    return true;
}

std::string StorageManager::sessionGetItem(const std::string& key, bool& missing) {
    missing = true;
    SessionMap* map = state().session;
    if (!map)
        return std::string();
    auto it = map->entries.find(wellFormed(key));
    if (it == map->entries.end())
        return std::string();
    missing = false;
    return it->second;
}

void StorageManager::sessionRemoveItem(const std::string& rawKey) {
    SessionMap* map = state().session;
    if (!map)
        return;
    auto it = map->entries.find(wellFormed(rawKey));
    if (it == map->entries.end())
        return;
    // This line and the next read the entry through `it`, so they must come before entries.erase()
    // ends it. The search of order is linear and finds the key because both are kept in step.
    map->used -= bytes(it->first, it->second);
    map->order.erase(std::find(map->order.begin(), map->order.end(), it->first));
    map->entries.erase(it);
}

void StorageManager::sessionClear() {
    if (SessionMap* map = state().session) {
        map->entries.clear();
        map->order.clear();
        map->used = 0;
    }
}

std::string StorageManager::sessionGetItemKeyList() {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("keys");
    writer.StartArray();
    if (SessionMap* map = state().session)
        for (const auto& key : map->order)
            writer.String(key.data(), static_cast<rapidjson::SizeType>(key.size()));
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Text that is already well-formed comes out unchanged, so a second pass does no harm.
std::string StorageManager::wellFormed(const std::string& text) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(text.size());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        int length = 0;
        std::uint32_t cp = 0, min = 0;
        // A continuation byte, C0, C1 or anything above F4 cannot lead a sequence; length stays 0
        // and the byte is replaced.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2, cp = c & 0x1F, min = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3, cp = c & 0x0F, min = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4, cp = c & 0x07, min = 0x10000;
        }
        bool good = length > 0 && i + static_cast<size_t>(length) <= n;
        for (int k = 1; good && k < length; ++k) {
            unsigned char cc = p[i + static_cast<size_t>(k)];
            if ((cc & 0xC0) != 0x80)
                good = false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // min catches values spelled with too many bytes: E0 80 80 decodes to 0, below 0x800. ED
        // A0 80 decodes to 0xD800, a surrogate.
        if (good && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)))
            good = false;
        if (good) {
            out.append(text, i, static_cast<size_t>(length));
            i += static_cast<size_t>(length);
        } else {
            // One mark per broken sequence: ED A0 80 becomes one U+FFFD, and E2 82 before "A"
            // becomes one with the "A" kept. A stray 80 80 gives two, as length is 0 there.
            out += kReplacement;
            ++i;
            // The rest of a broken sequence goes with its lead byte.
            while (i < n && (p[i] & 0xC0) == 0x80 && length-- > 1)
                ++i;
        }
    }
    return out;
}

} // namespace nimbo
