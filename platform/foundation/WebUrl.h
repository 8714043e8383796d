#pragma once
// Web addresses as browsers parse them: the one reader behind the script's
// URL class and every request the engine makes for a page or a game (its
// resources, XMLHttpRequest, WebSocket, file downloads). A request goes
// exactly where `new URL(address, base)` says it goes, so a game that checks
// an address's host before asking for it is not sent elsewhere.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

struct WebUrl {
    std::string scheme; // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host; // canonical (UrlHost.h); none for addresses without one
    std::string port;                // empty when none is written or it is the scheme's own
    bool opaque = false;             // the path is one text (mailto:, data:, ...)
    std::vector<std::string> path;   // segments, percent-encoded
    std::string opaquePath;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    // "/" + segments (or the opaque path).
    std::string pathname() const;
    // The serialisation; without the fragment when asked.
    std::string href(bool withFragment = true) const;
};

// `input` parsed against `base` (none: `input` must be absolute); none when
// a browser refuses it (no scheme and no base, a refused host, a port past
// 65535, an empty host for a special scheme, ...).
std::optional<WebUrl> parseWebUrl(std::string_view input, const WebUrl* base = nullptr);

// `input` parsed against the address `base` (empty: none); none when either
// is refused.
std::optional<WebUrl> parseWebUrlAgainst(std::string_view input, std::string_view base);

// The serialisation of `input` resolved against the address `base` (empty:
// none); none when either is refused.
std::optional<std::string> resolveWebUrl(std::string_view input, std::string_view base = {},
                                         bool withFragment = true);

} // namespace platform
