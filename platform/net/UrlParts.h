#pragma once
// An absolute URL cut into its parts by libcurl's URL parser, its host read
// first by the shared host parser (platform/foundation/UrlHost.h), as the
// engine's `Url` and the script's URL class read theirs.
#include <optional>
#include <string>

namespace platform {

struct UrlParts {
    std::string scheme;               // lower case
    std::optional<std::string> user;  // user information, when written
    std::string host;                 // canonical (UrlHost.h); an IPv6 address keeps its brackets
    std::string port;                 // as written; empty when none is
    std::string portOrDefault;        // the written port, else the scheme's ("" when libcurl knows none)
    std::string path;                 // "/" at least, as written (dot segments kept)
    std::optional<std::string> query; // without the "?"
    std::optional<std::string> fragment;
};

// None when the text is no absolute URL with a host, or libcurl refuses it
// (blanks, control characters, a port past 65535 or not a number, ...). Any
// scheme is taken, so callers check the one they want.
std::optional<UrlParts> parseUrl(const std::string& text);

} // namespace platform
