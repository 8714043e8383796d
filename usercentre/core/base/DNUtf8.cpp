/*
 * Converts UTF-8 to UTF-32 or UTF-16, or merely checks it, with one strict decoder shared by all
 * three functions. The decoder passes code points to a callback as it goes, so a caller must
 * discard what it has collected when the result is false.
 */
#include "usercentre/core/base/DNUtf8.h"

namespace {

// Hands every code point to `emit`; false at the first malformed sequence.
template <typename Emit> bool decodeUtf8(std::string_view text, Emit&& emit) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            extra = 0;
            cp = c;
        } else if ((c >> 5) == 6) {
            extra = 1;
            cp = c & 0x1F;
        } else if ((c >> 4) == 14) {
            extra = 2;
            cp = c & 0x0F;
        } else if ((c >> 3) == 30) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (extra > 0 && i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            const unsigned char d = static_cast<unsigned char>(text[i + k]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        static constexpr char32_t kMinimum[] = {0, 0x80, 0x800, 0x10000};
        // Refuses overlong forms, values past Unicode's end and surrogates. The bytes C0 80 decode
        // to 0, below the two-byte minimum 0x80, and are refused; E2 82 AC gives 0x20AC and
        // passes.
        if (cp < kMinimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        emit(cp);
        i += extra + 1;
    }
    return true;
}

} // namespace

std::optional<std::u32string> DNUtf32FromUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    if (!decodeUtf8(text, [&](char32_t cp) { out += cp; })) return std::nullopt;
    return out;
}

std::optional<std::u16string> DNUtf16FromUtf8(std::string_view text) {
    std::u16string out;
    out.reserve(text.size());
    const bool ok = decodeUtf8(text, [&](char32_t cp) {
        // Code points beyond 16 bits become a surrogate pair: 0x1F600 less 0x10000 is 0xF600,
        // whose upper ten bits give D83D and lower ten bits DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    });
    if (!ok) return std::nullopt;
    return out;
}

bool DNIsUtf8(std::string_view text) {
    return decodeUtf8(text, [](char32_t) {});
}
