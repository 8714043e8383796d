/*
 * Converts bytes to base64 text and back. The encoding side packs three bytes into a 24-bit number
 * and looks up four characters in kAlphabet. The decoding side finds six-bit values in kDecode,
 * which is built from the same alphabet, and collects them into groups of four. encodeTo and
 * decodeTo work on the caller's buffer and report -1 when it is too small; encode and decode size
 * a container for them and trim it to the count returned.
 */
#include "engine/runtime/base/Base64.h"

// Written here rather than taken from OpenSSL: its decoder rejects what this
// one must skip (blanks, stray padding, "-" and "_") and treats "=" as the
// end of the input, while callers rely on groups continuing after padding.

namespace nimbo {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Maps a byte to its six-bit value, or to -1 outside the alphabet, which is why the entries are
// signed. It is filled at compile time.
struct DecodeTable {
    int8_t v[256];
    constexpr DecodeTable() : v() {
        for (int i = 0; i < 256; ++i)
            v[i] = -1;
        for (int i = 0; i < 64; ++i)
            v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
    }
};

constexpr DecodeTable kDecode;

} // namespace

long Base64::encodeTo(const void* bytes, size_t count, char* buffer, size_t bufferSize) {
    const uint8_t* in = static_cast<const uint8_t*>(bytes);
    if (count == 0) {
        if (buffer && bufferSize >= 1)
            buffer[0] = '\0';
        return 0;
    }
    if (!in || !buffer)
        return -1;
    size_t out = 0;
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        // Four characters and the closing NUL must fit, so three input bytes need a buffer of at
        // least 5.
        if (out + 4 >= bufferSize)
            return -1;
        uint32_t g = (uint32_t(in[i]) << 16) | (uint32_t(in[i + 1]) << 8) | in[i + 2];
        buffer[out++] = kAlphabet[(g >> 18) & 63];
        buffer[out++] = kAlphabet[(g >> 12) & 63];
        buffer[out++] = kAlphabet[(g >> 6) & 63];
        buffer[out++] = kAlphabet[g & 63];
    }
    size_t rest = count - i;
    if (rest) {
        if (out + 4 >= bufferSize)
            return -1;
        // One or two bytes are left, and the missing low bits stay zero. For the bytes 4D 61, g is
        // 0x4D6100, which gives the indexes 19, 22 and 4 and the text "TWE=".
        uint32_t g = uint32_t(in[i]) << 16;
        if (rest == 2)
            g |= uint32_t(in[i + 1]) << 8;
        buffer[out++] = kAlphabet[(g >> 18) & 63];
        buffer[out++] = kAlphabet[(g >> 12) & 63];
        buffer[out++] = rest == 2 ? kAlphabet[(g >> 6) & 63] : '=';
        buffer[out++] = '=';
    }
    buffer[out] = '\0';
    return static_cast<long>(out);
}

std::string Base64::encode(const void* bytes, size_t count) {
    // The string gets one extra character because encodeTo insists on room for its NUL; the resize
    // below drops it again.
    size_t chars = (count + 2) / 3 * 4;
    std::string out(chars + 1, '\0');
    long n = encodeTo(bytes, count, out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// On -1, the groups decoded before the buffer ran out have already been written to it.
long Base64::decodeTo(const char* text, size_t length, uint8_t* buffer, size_t bufferSize) {
    if (!text || length == 0)
        return 0;
    size_t out = 0;
    uint32_t group = 0;
    int k = 0;
    auto flush = [&]() -> bool {
        // k valid characters give k - 1 bytes, the high ones of the group.
        int bytes = k - 1;
        // A single leftover character carries only six bits, less than a byte, so it is dropped
        // without an error.
        if (bytes > 0) {
            if (!buffer || static_cast<size_t>(bytes) > bufferSize - out)
                return false;
            // A short group is shifted up to the full 24 bits so that its bytes sit where a
            // complete group has them. "TWE" gives 0x13584, shifted to 0x4D6100, and the two high
            // bytes 4D and 61 are stored.
            group <<= 6 * (4 - k);
            for (int b = 0; b < bytes; ++b)
                buffer[out++] = static_cast<uint8_t>(group >> (16 - 8 * b));
        }
        group = 0;
        k = 0;
        return true;
    };
    for (size_t i = 0; i < length; ++i) {
        int8_t v = kDecode.v[static_cast<unsigned char>(text[i])];
        if (v < 0)
            continue;
        group = (group << 6) | static_cast<uint32_t>(v);
        if (++k == 4 && !flush())
            return -1;
    }
    if (k && !flush())
        return -1;
    return static_cast<long>(out);
}

std::vector<uint8_t> Base64::decode(const char* text, size_t length) {
    // An upper bound that counts every character as valid: 7 characters reserve 6 bytes, of which
    // at most 5 are used. Skipped characters lower the count further.
    std::vector<uint8_t> out((length + 3) / 4 * 3);
    long n = decodeTo(text, length, out.data(), out.size());
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

} // namespace nimbo
