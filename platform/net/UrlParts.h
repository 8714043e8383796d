#pragma once
// An absolute URL cut into its parts by libcurl's URL parser: the one URL
// parser under the engine, the shell and the SDK. (The engine's own `Url`
// stays: its cuts name the download cache's files.)
#include <optional>
#include <string>

namespace platform {

struct UrlParts {
    std::string scheme;               // lower case
    std::optional<std::string> user;  // user information, when written
    std::string host;                 // as written; an IPv6 address keeps its brackets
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
