#pragma once
// Standard base64 ("A-Z", "a-z", "0-9", "+", "/", padded with "=").
// The decoder is lenient the way the engine's callers need: every character
// outside the alphabet (padding, line breaks, blanks, "-", "_", ...) is
// skipped wherever it stands.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

class Base64 {
public:
    // Characters written (a NUL follows them), or -1 when the buffer has no
    // room for the text and its NUL.
    static long encodeTo(const void* bytes, size_t count, char* buffer, size_t bufferSize);
    // Exactly (count + 2) / 3 * 4 characters.
    static std::string encode(const void* bytes, size_t count);
    static std::string encode(std::string_view bytes) { return encode(bytes.data(), bytes.size()); }
    // Bytes written, or -1 when the buffer is too small.
    static long decodeTo(const char* text, size_t length, uint8_t* buffer, size_t bufferSize);
    static std::vector<uint8_t> decode(const char* text, size_t length);
    static std::vector<uint8_t> decode(std::string_view text) { return decode(text.data(), text.size()); }
};

} // namespace nimbo
