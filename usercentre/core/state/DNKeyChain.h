#pragma once
// Values kept in the keychain under a key: one generic-password item whose
// service and account are both the key, readable after the first unlock.
// Values are archived as JSON text.
#include <nlohmann/json.hpp>

#include <string>

class DNKeyChain {
public:
    // The attributes that find the item of a key.
    static nlohmann::json getKeychainQuery(const std::string& key);
    // Replaces the item of the key with the archived value. Returns whether it
    // was stored (callers that only need best effort may ignore it).
    static bool save(const std::string& key, const nlohmann::json& data);
    // The stored value, or null when there is none (or it cannot be read).
    // A value that could not be removed or replaced is stale: it reads as
    // missing, whatever the store still holds, until it is gone or saved anew.
    static nlohmann::json load(const std::string& key);
    // Whether the item is gone (or there was none).
    static bool deleteKeyData(const std::string& key);
};
