#pragma once
// UTF-8 <-> UTF-16 conversions used for script strings, UTF-16 files and the
// script's base64 functions, on the loose reading of platform/foundation/Utf8:
// sequence lengths follow the lead byte (up to the old 6-byte forms), so any
// byte string converts without failing.
#include <cstddef>
#include <cstdint>
#include <string>

namespace nimbo {

class Utf8 {
public:
    static constexpr uint32_t kReplacement = 0xFFFD;

    // Length of the sequence that starts with `lead` (1..6).
    static int sequenceLength(unsigned char lead);
    // Number of sequences whose lead byte lies in the text. With len >= 0 a
    // last sequence that does not fit is not counted; with len < 0 the text
    // ends at NUL, also inside a sequence.
    static size_t length(const char* bytes, long len = -1);
    // Code point of the sequence at `bytes`, stopping early at NUL or at `end`.
    // A byte that cannot start a sequence (0x80..0xBF, 0xFE, 0xFF) gives
    // U+FFFD. `consumed` (optional) receives the bytes read.
    static uint32_t decode(const char* bytes, const char* end = nullptr, int* consumed = nullptr);
    // Writes 1..6 bytes for `cp` into `out` (when not null); returns the count.
    static int encode(uint32_t cp, char* out);
    // Surrogate pairs joined; a high surrogate not followed by a low one is
    // dropped. Null input gives the empty text. count < 0: NUL-terminated.
    static std::string fromUtf16(const char16_t* units, long count = -1);
    // Code points above U+10FFFF and encoded surrogates are dropped; stray
    // bytes become U+FFFD; a sequence cut by NUL or by the end stops the
    // conversion. len < 0: NUL-terminated.
    static std::u16string toUtf16(const char* bytes, long len = -1);
    static std::u16string toUtf16(const std::string& text) {
        return toUtf16(text.data(), static_cast<long>(text.size()));
    }
    // As toUtf16, but an encoded surrogate becomes that one unit: the way
    // back of a text converted with its lone surrogates kept.
    static std::u16string toUtf16KeepingSurrogates(const std::string& text);

private:
    static std::u16string decodeUtf16(const char* bytes, long len, bool keepSurrogates);
};

} // namespace nimbo
