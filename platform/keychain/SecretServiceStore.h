#pragma once
// Keychain items in the default collection of the desktop's Secret Service
// (libsecret); a locked collection is never unlocked from here. Items carry the
// attributes "store" (the name of the keychain they belong to), "service" and
// "account"; their secret is the base64 text of the item's bytes.
#include "platform/keychain/Keychain.h"

#include <string>

namespace platform::secret_store {

// Whether the session bus offers a Secret Service whose default collection is
// unlocked (nothing would prompt). Asked once per bus address.
bool available();

Keychain::Status add(const std::string& store, const std::string& service, const std::string& account,
                     const std::string& data, const std::string& accessible);
Keychain::Status copy(const std::string& store, const std::string& service, const std::string& account,
                      std::string& data);
Keychain::Status update(const std::string& store, const std::string& service, const std::string& account,
                        const std::string& data);
Keychain::Status remove(const std::string& store, const std::string& service, const std::string& account);

} // namespace platform::secret_store
