/*
 * Turns bytes into base64 text and back, working in groups of three bytes and four characters
 * packed into one 24-bit number. The decoding table is derived from the encoding alphabet at
 * compile time, so the two directions cannot disagree.
 */
#include "platform/foundation/Base64.h"

#include <array>

namespace platform {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Entries stay -1 for characters outside the alphabet. "=" is one of them, so the decoder accepts
// it just where it handles padding explicitly.
constexpr std::array<int, 256> makeDecodeTable() {
    std::array<int, 256> table{};
    for (auto& entry : table)
        entry = -1;
    for (int i = 0; i < 64; ++i)
        table[static_cast<unsigned char>(kAlphabet[i])] = i;
    return table;
}

constexpr std::array<int, 256> kDecodeTable = makeDecodeTable();

} // namespace

std::string base64Encode(std::string_view bytes) {
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters.
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    // "Man" splits into 19, 22, 5, 46 and gives "TWFu". Comparing i + 2 with n avoids n - 2, which
    // would wrap for short input.
    for (; i + 2 < n; i += 3) {
        const unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One or two bytes are left. The missing ones count as zero bits: "M" gives 19, 16 and so
    // "TQ==".
    if (i < n) {
        unsigned v = in[i] << 16;
        if (i + 1 < n)
            v |= in[i + 1] << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::optional<std::string> base64Decode(std::string_view text) {
    // Empty text passes and decodes to an empty string, not to nullopt.
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int pad = 0;
        unsigned v = 0;
        for (std::size_t j = 0; j < 4; ++j) {
            const unsigned char c = static_cast<unsigned char>(text[i + j]);
            if (c == '=' && i + 4 == text.size() && j >= 2) {
                ++pad;
                // Zero bits take the place of the padding, so the real bytes keep their positions:
                // "TQ==" still has 77, "M", in the top byte, and pad = 2 drops the other two.
                v <<= 6;
                continue;
            }
            // Nothing but padding may follow padding.
            if (pad || kDecodeTable[c] < 0)
                return std::nullopt;
            v = (v << 6) | static_cast<unsigned>(kDecodeTable[c]);
        }
        out += static_cast<char>((v >> 16) & 0xFF);
        if (pad < 2)
            out += static_cast<char>((v >> 8) & 0xFF);
        if (pad < 1)
            out += static_cast<char>(v & 0xFF);
    }
    return out;
}

} // namespace platform
