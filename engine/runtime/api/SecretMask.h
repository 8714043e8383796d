#pragma once
// Masks secrets in message payloads before they are written to a log line.
// Login replies and pay requests travel through the external interface as
// JSON texts (often JSON inside a JSON string); their tokens, passwords and
// signatures must never reach a log file in clear.
#include <string>
#include <string_view>

namespace nimbo {

class SecretMask {
public:
    // The text shown in place of a secret value.
    static constexpr const char* kMask = "***";

    // True for the keys whose values are secrets ("token", "user_token",
    // "password", "pwd", "sign"), compared without regard to case.
    static bool isSecretKey(std::string_view key);

    // The payload with every secret value replaced by kMask:
    //  - a JSON object or array: members under secret keys, at any depth,
    //    also inside string values that hold JSON themselves; written back
    //    compactly;
    //  - a form-encoded text ("a=1&token=xyz"): the values of secret keys;
    //  - anything else is returned unchanged.
    static std::string mask(std::string_view payload);
};

} // namespace nimbo
