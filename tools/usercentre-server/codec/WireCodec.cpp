#include "tools/usercentre-server/codec/WireCodec.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/JsonDepth.h"

#include <zlib.h>

#include <array>
#include <cstring>

namespace ucserver {

namespace {
// Request bodies are flat dictionaries; copying or destroying a parsed value
// recurses once per level, so a body nested deeper than this is refused.
constexpr std::size_t kMaxNesting = 64;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
} // namespace

std::string gzipBytes(const std::string& data) {
    z_stream s{};
    deflateInit2(&s, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&s, data.size()) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(out.data());
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, Z_FINISH);
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

std::optional<std::string> gunzipBytes(const std::string& data, std::size_t maxInflated) {
    z_stream s{};
    if (inflateInit2(&s, 31) != Z_OK)
        return std::nullopt;
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[4096];
    int rc;
    do {
        s.next_out = reinterpret_cast<Bytef*>(buffer);
        s.avail_out = sizeof buffer;
        rc = inflate(&s, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(buffer, sizeof buffer - s.avail_out);
        // Bodies are small: a body that inflates past this is refused, not
        // inflated into all of memory.
        if (out.size() > maxInflated) {
            rc = Z_DATA_ERROR;
            break;
        }
    } while (rc != Z_STREAM_END);
    inflateEnd(&s);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

// Not the platform's strict decoder: the stand-in reads what its clients
// send as it always has: unpadded text is read, and what follows a "=" is
// not looked at.
std::optional<std::string> unbase64(const std::string& text) {
    // A table instead of a search of the alphabet per character: bodies of
    // tens of kilobytes arrive by the hundred under load.
    static const auto table = [] {
        std::array<signed char, 256> t;
        t.fill(-1);
        for (std::size_t i = 0; i < 64; ++i)
            t[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return t;
    }();
    std::string out;
    out.reserve(text.size() / 4 * 3 + 3);
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c == '=')
            break;
        const int pos = table[static_cast<unsigned char>(c)];
        if (pos < 0)
            return std::nullopt;
        value = (value << 6) | static_cast<unsigned>(pos);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

std::optional<std::string> requestScrambledText(const std::string& body) {
    return gunzipBytes(body);
}

std::optional<nlohmann::json> decodeRequestBody(const std::string& body, const std::string& keys,
                                                std::size_t maxInflated) {
    auto text = gunzipBytes(body, maxInflated);
    if (!text || text->size() < 2 || text->front() != 'x' || text->back() != 'y')
        return std::nullopt;
    if (keys.size() != 64)
        return std::nullopt;
    // The numbers between "x" and "y", split at each "_" (an empty last
    // part, as after a trailing "_", is no part), read in place.
    const std::string& t = *text;
    const std::size_t end = t.size() - 1;
    std::string base;
    base.reserve(end / 3 + 1);
    std::size_t i = 0;
    for (std::size_t start = 1; start < end;) {
        std::size_t stop = t.find('_', start);
        if (stop == std::string::npos || stop > end)
            stop = end;
        // Outside input: a part that is not a plain number ends the decoding.
        if (stop == start || stop - start > 6)
            return std::nullopt;
        long number = 0;
        for (std::size_t k = start; k < stop; ++k) {
            if (t[k] < '0' || t[k] > '9')
                return std::nullopt;
            number = number * 10 + (t[k] - '0');
        }
        start = stop + 1;
        const long code = number - static_cast<unsigned char>(keys[i % 64]);
        ++i;
        if (code == '\r' || code == '\n')
            continue;
        base += static_cast<char>(code);
    }
    auto json = unbase64(base);
    if (!json || platform::jsonNestingDepth(*json) > kMaxNesting)
        return std::nullopt;
    auto parsed = nlohmann::json::parse(*json, nullptr, false);
    if (parsed.is_discarded())
        return std::nullopt;
    return parsed;
}

std::string encodeReplyText(const std::string& jsonText, const std::string& keys) {
    const std::string b64 = platform::base64Encode(jsonText);
    // Each character becomes a number of up to three digits and a "_",
    // written through a pointer: bodies of tens of kilobytes go by the
    // hundred, and the sanitized build does not inline the string's own.
    std::string text(b64.size() * 4 + 2, '\0');
    char* out = text.data();
    *out++ = 'x';
    for (std::size_t i = 0; i < b64.size(); ++i) {
        if (i)
            *out++ = '_';
        const unsigned n = static_cast<unsigned char>(b64[i]) + static_cast<unsigned char>(keys[i % 64]);
        if (n >= 100)
            *out++ = static_cast<char>('0' + n / 100);
        if (n >= 10)
            *out++ = static_cast<char>('0' + n / 10 % 10);
        *out++ = static_cast<char>('0' + n % 10);
    }
    *out++ = 'y';
    text.resize(static_cast<std::size_t>(out - text.data()));
    return gzipBytes(text);
}

} // namespace ucserver
