#include "usercentre/core/state/DNKeyChain.h"

#include "platform/keychain/Keychain.h"
#include "usercentre/core/base/DNLog.h"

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
    const std::string archived = nlohmann::json::array({data}).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    auto status = keychain.add(key, key, archived, platform::Keychain::kAccessibleAfterFirstUnlock);
    if (status != platform::Keychain::Status::Success) {
        DNLogError(std::string("keychain: cannot store an item: ") + platform::toString(status));
        return false;
    }
    return true;
}

nlohmann::json DNKeyChain::load(const std::string& key) {
    auto bytes = platform::Keychain::standard().copy(key, key);
    if (!bytes) return nullptr;
    auto archive = nlohmann::json::parse(*bytes, nullptr, false);
    if (!archive.is_array() || archive.size() != 1) {
        DNLogWarning("keychain: an item cannot be read; treating it as missing");
        return nullptr;
    }
    return archive[0];
}

void DNKeyChain::deleteKeyData(const std::string& key) { platform::Keychain::standard().remove(key, key); }
