#pragma once
// MD5 digests (cache names of long queries, checksums).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace nimbo {

class MD5 {
public:
    static void digest(uint8_t out[16], const void* bytes, size_t length);
    // 32 lower-case hex digits and a NUL.
    static void hex(char out[33], const void* bytes, size_t length);
    static std::string hex(const void* bytes, size_t length);
    static std::string hex(std::string_view text) { return hex(text.data(), text.size()); }
};

} // namespace nimbo
