#pragma once
// Reading numbers and telling cells apart straight from a value's bits. Every
// script-API call that takes a context takes the script lock, and a native
// function called from script runs with the lock dropped, so each argument
// read through the API costs a full lock round; graphics calls read several
// numbers each, thousands of times a frame.
//
// On 64-bit builds the library hands values over as their encoded bits:
// int32 under the top-15-bit number tag, doubles offset by 2^49, cells as
// bare pointers with no tag bits. That encoding is the library's own, not a
// promise of its API, so it is only used after `usable(ctx)` has checked it
// against the API on a set of values; anything else reads through the API.
#include <JavaScriptCore/JavaScript.h>

#include <cstdint>
#include <cstring>

namespace nimbo::JSValueBits {

constexpr std::uint64_t kNumberTag = 0xfffe000000000000ull;
constexpr std::uint64_t kOtherTag = 0x2;
constexpr std::uint64_t kDoubleOffset = 1ull << 49;

inline std::uint64_t bitsOf(JSValueRef v) {
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(v));
}

// The number a value holds, when it is one: false for every other value.
inline bool number(JSValueRef v, double* out) {
    static_assert(sizeof(JSValueRef) == sizeof(std::uint64_t), "64-bit values only");
    const std::uint64_t bits = bitsOf(v);
    if ((bits & kNumberTag) == kNumberTag) {
        *out = static_cast<double>(static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)));
        return true;
    }
    if (bits & kNumberTag) {
        const std::uint64_t raw = bits - kDoubleOffset;
        std::memcpy(out, &raw, sizeof raw);
        return true;
    }
    return false;
}

// A heap cell (object, string, symbol, big integer): neither a number nor
// one of the immediates (undefined, null, booleans).
inline bool isCell(JSValueRef v) {
    const std::uint64_t bits = bitsOf(v);
    return bits != 0 && (bits & (kNumberTag | kOtherTag)) == 0;
}

// Whether the readers above agree with the API in this process; checked
// once, on the first context asked with.
bool usable(JSContextRef ctx);

} // namespace nimbo::JSValueBits
