#pragma once
// Helpers shared by the stand-in's request handlers.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ucserver::detail {

// The parameter as text: strings as they are, integers in decimal, "" else.
std::string textOf(const nlohmann::json& params, const char* key);
// The parameter's integer value (leading digits of a text), else `fallback`.
std::int64_t intOf(const nlohmann::json& params, const char* key, std::int64_t fallback = 0);
std::string randomHex(std::size_t n);
std::int64_t nowSeconds();
std::string now();
// Local time "%Y-%m-%d %H:%M" of Unix seconds.
std::string timeText(std::int64_t seconds);
// Lower-case hexadecimal MD5.
std::string md5Hex(const std::string& text);
// A whole number above 0 and at most a billion.
std::optional<std::int64_t> wholeAmount(const std::string& text);
// HTML text with &, <, > and quotes escaped.
std::string escapeHTML(const std::string& text);
// Whether every text in the value, object keys included, is well-formed
// UTF-8.
bool wellFormedText(const nlohmann::json& value);
// The text when it has at most `max` bytes; else its first characters that
// fit in `max` bytes (never a character cut in two), followed by "…".
std::string shortText(const std::string& text, std::size_t max);

} // namespace ucserver::detail
