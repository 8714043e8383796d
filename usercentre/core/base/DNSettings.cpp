/*
 * Keeps the process-wide settings in one State object behind a single mutex and hands out copies
 * made under that lock. The two addresses have three sources, tried in order on each call: the
 * text set at run time, the DN.plist entry, the built-in default. The key list, DES key and salts
 * hold a usable text from the start, because an empty argument puts the default back. The setters
 * for addresses and for the key list check their text first and leave the old value in place when
 * they refuse it.
 */
#include "usercentre/core/base/DNSettings.h"

#include "platform/foundation/Bundle.h"
#include "platform/net/UrlParts.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNPlist.h"
#include "usercentre/core/base/DNValue.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>
#include <set>

namespace {

// The key list the user-centre server scrambles with.
constexpr const char* kDefaultWireKeys =
    R"KEYS(_q.DG%\T7/?*jK,zM+w@l9{&d(N|h~}-LXoSs5E[pYen<fxrc1:'R3="U]P6CtkB)KEYS";

// An empty address means "not set" and sends the getter on to DN.plist. The other four fields
// start at their defaults and do not become empty through the setters. The mutex guards all of
// them and is not recursive, so code holding it must not call a DNSettings getter or setter.
struct State {
    std::mutex mutex;
    std::string apiBase;     // empty: DN.plist or default
    std::string serviceChat; // empty: DN.plist or default
    std::string wireKeys = kDefaultWireKeys;
    std::string desKey = DNSettings::kDefaultDesKey;
    std::string webSignSalt = DNSettings::kDefaultWebSignSalt;
    std::string taskSignSalt = DNSettings::kDefaultTaskSignSalt;
};

// A function-local static is built on first use, and C++ makes that step thread-safe, so settings
// can be read from any thread and from other static initialisers.
State& state() {
    static State s;
    return s;
}

std::string withSlash(std::string url) {
    if (!url.empty() && url.back() != '/')
        url += '/';
    return url;
}

} // namespace

bool DNIsHttpURL(const std::string& url) {
    // The scheme must be spelled out: curl would otherwise accept "http:host".
    std::string prefix = url.substr(0, 8);
    std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    if (prefix.rfind("http://", 0) != 0 && prefix.rfind("https://", 0) != 0)
        return false;
    return platform::parseUrl(url).has_value();
}

std::string DNSettings::apiBase() {
    {
        // The lock covers only the look at the override; it is released before the bundle and file
        // are read, so slow file access does not hold up threads that need another setting.
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().apiBase.empty())
            return state().apiBase;
    }
    if (auto plist = platform::Bundle::main().pathForResource("DN", "plist")) {
        if (auto dict = DNReadPropertyList(*plist)) {
            if (auto configured = DNText(DNMember(*dict, "DURNEL_API_BASE"))) {
                // Whatever fails on the way here (no file, no dictionary, no such key, not a web
                // address) ends at the built-in default. The file is read again on each call
                // without an override, so a bad entry is logged each time.
                if (DNIsHttpURL(*configured))
                    return withSlash(*configured);
                platform::log(kDNLogTag, platform::LogLevel::Error,
                              "DN.plist DURNEL_API_BASE is not an http(s) URL; using the default");
            }
        }
    }
    return kDefaultApiBase;
}

bool DNSettings::setApiBase(const std::string& url) {
    if (!url.empty() && !DNIsHttpURL(url)) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "API base refused, not an http(s) URL: " + url);
        return false;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().apiBase = withSlash(url);
    return true;
}

// Follows the same order of sources as apiBase(), but no slash is added, since this is the address
// of a page and not a prefix for paths.
std::string DNSettings::serviceChatPage() {
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        if (!state().serviceChat.empty())
            return state().serviceChat;
    }
    if (auto plist = platform::Bundle::main().pathForResource("DN", "plist")) {
        if (auto dict = DNReadPropertyList(*plist)) {
            if (auto configured = DNText(DNMember(*dict, "DURNEL_SERVICE_CHAT"))) {
                if (DNIsHttpURL(*configured))
                    return *configured;
                platform::log(kDNLogTag, platform::LogLevel::Error,
                              "DN.plist DURNEL_SERVICE_CHAT is not an http(s) URL; using the default");
            }
        }
    }
    return kDefaultServiceChatPage;
}

bool DNSettings::setServiceChatPage(const std::string& url) {
    if (!url.empty() && !DNIsHttpURL(url)) {
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      "customer-service chat page refused, not an http(s) URL: " + url);
        return false;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().serviceChat = url;
    return true;
}

const char* DNSettings::defaultWireKeyList() {
    return kDefaultWireKeys;
}

std::string DNSettings::wireKeyList() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().wireKeys;
}

bool DNSettings::setWireKeyList(const std::string& keys) {
    if (keys.empty()) {
        std::lock_guard<std::mutex> lock(state().mutex);
        state().wireKeys = kDefaultWireKeys;
        return true;
    }
    // The set takes printable characters only, so one size test finds both repeats and unprintable
    // bytes: 64 characters with one repeated, or with one tab, leave 63 in the set and the list is
    // refused.
    std::set<char> seen;
    for (char c : keys)
        if (c >= 0x20 && c <= 0x7E)
            seen.insert(c);
    if (keys.size() != 64 || seen.size() != 64) {
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      "wire key list refused: it must hold 64 different printable ASCII characters");
        return false;
    }
    std::lock_guard<std::mutex> lock(state().mutex);
    state().wireKeys = keys;
    return true;
}

std::string DNSettings::desKey() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().desKey;
}

void DNSettings::setDesKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().desKey = key.empty() ? kDefaultDesKey : key;
}

std::string DNSettings::webSignSalt() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().webSignSalt;
}

void DNSettings::setWebSignSalt(const std::string& salt) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().webSignSalt = salt.empty() ? kDefaultWebSignSalt : salt;
}

std::string DNSettings::taskSignSalt() {
    std::lock_guard<std::mutex> lock(state().mutex);
    return state().taskSignSalt;
}

void DNSettings::setTaskSignSalt(const std::string& salt) {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().taskSignSalt = salt.empty() ? kDefaultTaskSignSalt : salt;
}

void DNSettings::reset() {
    // One lock for the whole reset keeps other threads from reading a half-reset state in between.
    // A field added to State needs a line here too, or it survives the reset.
    std::lock_guard<std::mutex> lock(state().mutex);
    state().apiBase.clear();
    state().serviceChat.clear();
    state().wireKeys = kDefaultWireKeys;
    state().desKey = kDefaultDesKey;
    state().webSignSalt = kDefaultWebSignSalt;
    state().taskSignSalt = kDefaultTaskSignSalt;
}
