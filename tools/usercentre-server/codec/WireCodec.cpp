#include "tools/usercentre-server/codec/WireCodec.h"

#include "platform/foundation/JsonDepth.h"

#include <zlib.h>

#include <cstring>
#include <sstream>

namespace ucserver {

namespace {
// Request bodies are flat dictionaries; copying or destroying a parsed value
// recurses once per level, so a body nested deeper than this is refused.
constexpr std::size_t kMaxNesting = 64;
const std::string kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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

std::string base64(const std::string& bytes) {
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (unsigned char c : bytes) {
        value = (value << 8) | c;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(value >> bits) & 63];
        }
    }
    if (bits > 0)
        out += kAlphabet[(value << (6 - bits)) & 63];
    while (out.size() % 4)
        out += '=';
    return out;
}

std::optional<std::string> unbase64(const std::string& text) {
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        if (c == '=')
            break;
        auto pos = kAlphabet.find(c);
        if (pos == std::string::npos)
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
    std::string inner = text->substr(1, text->size() - 2);
    std::string base;
    std::stringstream parts(inner);
    std::string part;
    std::size_t i = 0;
    if (keys.size() != 64)
        return std::nullopt;
    while (std::getline(parts, part, '_')) {
        // Outside input: a part that is not a plain number ends the decoding.
        if (part.empty() || part.size() > 6 || part.find_first_not_of("0123456789") != std::string::npos)
            return std::nullopt;
        const long number = std::stol(part);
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
    const std::string b64 = base64(jsonText);
    std::string text = "x";
    for (std::size_t i = 0; i < b64.size(); ++i) {
        if (i)
            text += '_';
        text += std::to_string(static_cast<unsigned char>(b64[i]) + static_cast<unsigned char>(keys[i % 64]));
    }
    text += 'y';
    return gzipBytes(text);
}

} // namespace ucserver
