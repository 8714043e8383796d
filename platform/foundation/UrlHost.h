#pragma once
// The host of a web address as browsers read it: internationalised names
// turned into their ASCII form (UTS #46 through ICU), IPv4 numbers in any
// of their written forms turned into dotted decimal, IPv6 addresses checked
// and written in their shortest form. The engine's addresses, its script
// URL class, the transport and the SDK all take their hosts from here, so a
// host means one thing everywhere.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The schemes whose addresses always have a host: http, https, ws, wss, ftp
// and file. `scheme` is compared without case.
bool isSpecialScheme(std::string_view scheme);

// The canonical host of `input` (UTF-8, percent-escapes allowed), or none
// when no browser would take it. `special` says the address's scheme is
// special; other schemes keep an opaque host, percent-encoded.
std::optional<std::string> parseUrlHost(std::string_view input, bool special);

// An authority (user information "@", host, ":" port) with its host made
// canonical for `scheme`; none when the host is refused. The user
// information and the port are kept as written; an empty host stays empty
// (whether the address may lack one is its parser's question).
std::optional<std::string> canonicalAuthority(std::string_view scheme, std::string_view authority);

// `url` with the host of its authority made canonical when it is an
// absolute address of a special scheme written with "//"; any other text
// comes back unchanged. None when its host is refused.
std::optional<std::string> withCanonicalHost(std::string_view url);

} // namespace platform
