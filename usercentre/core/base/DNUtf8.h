#pragma once
// Strict UTF-8 decoding for the SDK: texts that are not well-formed UTF-8
// (overlong forms, surrogate code points, values past U+10FFFF, cut-short or
// stray continuation bytes) are refused whole, never repaired.
#include <optional>
#include <string>
#include <string_view>

// The text's code points.
std::optional<std::u32string> DNUtf32FromUtf8(std::string_view text);
// The text's UTF-16 units, with surrogate pairs above U+FFFF.
std::optional<std::u16string> DNUtf16FromUtf8(std::string_view text);
bool DNIsUtf8(std::string_view text);
