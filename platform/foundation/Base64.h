#pragma once
// Standard base64 (RFC 4648 alphabet "A-Z a-z 0-9 + /", "=" padding) for the
// stand-ins and the SDK, which store and send binary data as text.
//
// Decoding is strict: the length must be a multiple of 4, every character
// must be from the alphabet, and "=" may only end the last group (one or two
// of them). No line breaks or blanks are skipped. Unused low bits of the
// last character are not checked.
#include <optional>
#include <string>
#include <string_view>

namespace platform {

std::string base64Encode(std::string_view bytes);
// nullopt when the text breaks any of the rules above.
std::optional<std::string> base64Decode(std::string_view text);

} // namespace platform
