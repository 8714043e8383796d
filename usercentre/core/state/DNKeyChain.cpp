#include "usercentre/core/state/DNKeyChain.h"

#include "platform/foundation/UserDefaults.h"
#include "platform/keychain/Keychain.h"
#include "usercentre/core/base/DNLogTag.h"

#include <algorithm>

namespace {

// Keys whose keychain item could not be removed or replaced. Such an item
// holds a value the SDK has given up (the password of a logged-out account,
// say) and must never be read back; the mark outlives the process and goes
// once the item is gone or rewritten.
constexpr const char* kStaleItems = "DN_staleKeychainItems";

bool isStale(const std::string& key) {
    auto list = platform::UserDefaults::standard().object(kStaleItems);
    return list.is_array() && std::find(list.begin(), list.end(), key) != list.end();
}

void markStale(const std::string& key, bool stale) {
    auto& defaults = platform::UserDefaults::standard();
    auto list = defaults.object(kStaleItems);
    if (!list.is_array())
        list = nlohmann::json::array();
    auto it = std::find(list.begin(), list.end(), key);
    if (stale == (it != list.end()))
        return;
    if (stale)
        list.push_back(key);
    else
        list.erase(it);
    const bool written = list.empty() ? defaults.remove(kStaleItems) : defaults.set(kStaleItems, list);
    if (!written)
        platform::log(kDNLogTag, platform::LogLevel::Error, "keychain: cannot record which items are stale");
}

bool gone(platform::Keychain::Status status) {
    return status == platform::Keychain::Status::Success ||
           status == platform::Keychain::Status::ItemNotFound;
}

} // namespace

nlohmann::json DNKeyChain::getKeychainQuery(const std::string& key) {
    return {{"class", "genp"},
            {"svce", key},
            {"acct", key},
            {"pdmn", platform::Keychain::kAccessibleAfterFirstUnlock}};
}

bool DNKeyChain::save(const std::string& key, const nlohmann::json& data) {
    auto keychain = platform::Keychain::standard();
    keychain.remove(key, key);
    // Wrapped in an array so that texts and numbers archive as well as containers.
    const std::string archived =
        nlohmann::json::array({data}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto status = keychain.add(key, key, archived, platform::Keychain::kAccessibleAfterFirstUnlock);
    if (status != platform::Keychain::Status::Success) {
        // Whatever the item still holds is not this value.
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      std::string("keychain: cannot store an item: ") + platform::toString(status));
        markStale(key, true);
        return false;
    }
    markStale(key, false);
    return true;
}

nlohmann::json DNKeyChain::load(const std::string& key) {
    if (isStale(key)) {
        // The store may take the removal now.
        if (gone(platform::Keychain::standard().remove(key, key)))
            markStale(key, false);
        return nullptr;
    }
    auto bytes = platform::Keychain::standard().copy(key, key);
    if (!bytes)
        return nullptr;
    auto archive = nlohmann::json::parse(*bytes, nullptr, false);
    if (!archive.is_array() || archive.size() != 1) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "keychain: an item cannot be read; treating it as missing");
        return nullptr;
    }
    return archive[0];
}

bool DNKeyChain::deleteKeyData(const std::string& key) {
    auto status = platform::Keychain::standard().remove(key, key);
    if (gone(status)) {
        markStale(key, false);
        return true;
    }
    platform::log(kDNLogTag, platform::LogLevel::Warning,
                  std::string("keychain: cannot remove an item (") + platform::toString(status) +
                      "); it stays marked as stale and is not used");
    markStale(key, true);
    return false;
}
