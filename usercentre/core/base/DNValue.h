#pragma once
// Reading values out of server replies and stored dictionaries without ever
// trusting their shape: a member of something that is not an object is
// absent, a text where a number was expected is read the way the server's
// other clients read it, and nothing throws.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>

// The member `key` of `dict`, or null when `dict` is not an object or lacks it.
const nlohmann::json& DNMember(const nlohmann::json& dict, const std::string& key);

// Text form of a value: texts as they are, numbers in decimal, booleans as
// "1"/"0"; absent (nullopt) for null, objects and arrays.
std::optional<std::string> DNText(const nlohmann::json& value);

// Integer reading of a value: numbers truncated, booleans 0/1, texts read like
// a C decimal (leading blanks skipped, optional sign, digits up to the first
// other character, 0 when there are none, clamped to the 64-bit range);
// anything else 0.
std::int64_t DNIntValue(const nlohmann::json& value);

// Boolean reading: numbers and booleans by their value; texts true when, after
// blanks, an optional sign and leading zeros, the first character is one of
// "YyTt" or a digit 1-9; anything else false.
bool DNBoolValue(const nlohmann::json& value);

// The readable log form of dictionaries and arrays: one entry per line, each
// after a tab, "key : value" for dictionaries, texts unescaped, and no comma
// after the last entry.
std::string DNDescription(const nlohmann::json& value);

// A JSON value from an optional text (null when absent).
inline nlohmann::json DNJsonText(const std::optional<std::string>& text) {
    return text ? nlohmann::json(*text) : nlohmann::json();
}
