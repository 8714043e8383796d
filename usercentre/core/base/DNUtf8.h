#pragma once
// The SDK's former names for the strict reading of platform/foundation/Utf8
// (texts that are not well-formed UTF-8 are refused whole, never repaired),
// kept for the reply decoder until it calls platform::utf8 itself.
#include "platform/foundation/Utf8.h"

inline std::optional<std::u32string> DNUtf32FromUtf8(std::string_view text) {
    return platform::utf8::toCodePoints(text);
}
inline std::optional<std::u16string> DNUtf16FromUtf8(std::string_view text) {
    return platform::utf8::toUtf16(text);
}
inline bool DNIsUtf8(std::string_view text) {
    return platform::utf8::isValid(text);
}
