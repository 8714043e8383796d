#pragma once
// Titles of the system's own buttons ("Cancel", "Done", "Send", ...) in the
// user's first preferred language, as the platform's own controls show them.
#include <string>

namespace nimbo {

class SystemStrings {
public:
    // The key translated, or the key itself when no translation is found.
    static std::string localized(const std::string& key);
    // The resource directory a preferred language maps to ("English",
    // "zh_CN", "ko", ...).
    static std::string resourceName(const std::string& language);
    // The user's first preferred language as a language tag ("en-GB",
    // "zh-Hans", ...), from the desktop's locale settings unless set.
    static std::string preferredLanguage();
    static void setPreferredLanguage(const std::string& tag); // empty: back to the desktop's
};

} // namespace nimbo
