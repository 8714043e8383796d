/*
 * Turns JSON into the compressed, key-shifted text the server reads and turns its replies back
 * into JSON. On the way out a value is serialised, put through base64, shifted by the key list and
 * gzipped; on the way in the body is inflated, unshifted, base64-decoded, checked as UTF-8 and
 * parsed. A second reply path skips the unshifting and goes straight from inflating to parsing.
 * Nothing is kept between calls; the one outside input is the key list, read from the settings on
 * each call, and it must not be empty because positions are taken modulo its length.
 */
#include "usercentre/core/net/DecodeGzipBase64.h"

#include "platform/foundation/Base64.h"
#include "platform/foundation/Utf8.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNSettings.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cstdint>

namespace {

void logJsonFailure(const std::string& description) {
    platform::log(kDNLogTag, platform::LogLevel::Error, "JSON序列化失败----" + description);
}

// Each full line of 64 adds two characters, which is the size / 32 in the reservation. A base64
// text of 130 characters becomes lines of 64, 64 and 2 with two breaks between them, 134
// characters in all. The break is written before every line but the first, so none trails at the
// end.
std::string base64Lines(std::string_view in) {
    const std::string flat = platform::base64Encode(in);
    std::string out;
    out.reserve(flat.size() + flat.size() / 32);
    for (std::size_t pos = 0; pos < flat.size(); pos += 64) {
        if (pos)
            out += "\r\n";
        out.append(flat, pos, 64);
    }
    return out;
}

// The units come from the mod-65536 wire arithmetic; one outside ASCII can
// never be a base64 character, so the text is rejected before narrowing.
std::optional<std::string> decodeBase64Strict(const std::u16string& in) {
    std::string narrow;
    narrow.reserve(in.size());
    for (const char16_t c : in) {
        if (c >= 128)
            return std::nullopt;
        narrow += static_cast<char>(c);
    }
    return platform::base64Decode(narrow);
}

// A C-style signed decimal: leading blanks, optional sign, digits up to the
// first other unit; saturates at the 32-bit range.
std::int64_t readInt(const std::u16string& part) {
    std::size_t i = 0;
    while (i < part.size() && (part[i] == u' ' || part[i] == u'\t' || part[i] == u'\n' || part[i] == u'\r'))
        ++i;
    bool negative = false;
    if (i < part.size() && (part[i] == u'+' || part[i] == u'-'))
        negative = part[i++] == u'-';
    std::int64_t value = 0;
    // Clamping inside the loop keeps value from overflowing however many digits arrive. The clamp
    // sits one above INT_MAX so that -2147483648 can still be reached; the returns below then
    // bring a positive result down to 2147483647. A part without digits reads as 0.
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        value = value * 10 + (part[i] - u'0');
        if (value > static_cast<std::int64_t>(INT_MAX) + 1)
            value = static_cast<std::int64_t>(INT_MAX) + 1;
    }
    if (negative)
        return -value < INT_MIN ? INT_MIN : -value;
    return value > INT_MAX ? INT_MAX : value;
}

// The parser reports bad text by throwing, so the catch turns that into a logged nullopt. A bare
// string, number or null is valid JSON but is refused here, which lets callers rely on getting an
// object or an array.
std::optional<nlohmann::json> parseContainer(std::string_view bytes) {
    try {
        auto value = nlohmann::json::parse(bytes.begin(), bytes.end());
        if (!value.is_object() && !value.is_array()) {
            logJsonFailure("the top level is neither an object nor an array");
            return std::nullopt;
        }
        return value;
    } catch (const nlohmann::json::exception& error) {
        logJsonFailure(error.what());
        return std::nullopt;
    }
}

} // namespace

std::string DecodeGzipBase64::scramble(std::string_view base64Text, const std::string& keys) {
    std::string out = "x";
    // Two byte values add up to at most 510, so a number takes no more than three digits plus its
    // separator; with the two wrapper characters this reservation always suffices.
    out.reserve(base64Text.size() * 4 + 2);
    for (std::size_t i = 0; i < base64Text.size(); ++i) {
        if (i)
            out += '_';
        // Both bytes are read as unsigned, since a negative char would change the sum. With the
        // key "1" (code 49) the text "AB" gives 65 + 49 and 66 + 49, so "x114_115y".
        const unsigned sum =
            static_cast<unsigned char>(base64Text[i]) + static_cast<unsigned char>(keys[i % keys.size()]);
        out += std::to_string(sum);
    }
    out += 'y';
    return out;
}

std::optional<std::string> DecodeGzipBase64::gzip(std::string_view data) {
    z_stream stream{};
    // Adding 16 to the window size of 15 asks zlib for a gzip header and trailer instead of the
    // zlib ones.
    int rc = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    if (rc != Z_OK) {
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      std::string("gzip: ") + (stream.msg ? stream.msg : zError(rc)));
        return std::nullopt;
    }
    // The whole input is compressed by one deflate call with Z_FINISH, which works only if the
    // output has room for everything; deflateBound gives that upper limit. Anything but
    // Z_STREAM_END therefore counts as failure.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    rc = deflate(&stream, Z_FINISH);
    if (rc != Z_STREAM_END) {
        // The message has to be read before deflateEnd releases the stream; zError supplies a text
        // when zlib has set none.
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      std::string("gzip: ") + (stream.msg ? stream.msg : zError(rc)));
        deflateEnd(&stream);
        return std::nullopt;
    }
    // The buffer was sized for the worst case, so it is cut to the bytes really written.
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::optional<std::string> DecodeGzipBase64::inflate(std::string_view data) {
    if (data.empty())
        return std::string();
    z_stream stream{};
    // Adding 32 makes zlib tell gzip and zlib headers apart by itself. Raw deflate data has
    // neither and fails.
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return std::nullopt;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    std::string out;
    std::array<char, 16384> chunk;
    int rc = Z_OK;
    // Output is gathered in pieces of 16 KB until the stream reports its end. Bytes that follow
    // the end of the first stream are not looked at.
    while (rc != Z_STREAM_END) {
        stream.next_out = reinterpret_cast<Bytef*>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        rc = ::inflate(&stream, Z_NO_FLUSH);
        if (rc != Z_OK && rc != Z_STREAM_END)
            break;
        out.append(chunk.data(), chunk.size() - stream.avail_out);
        // The limit is tested after each piece, so out can pass it by at most one chunk before the
        // reply is refused. A small body that expands enormously thus cannot take unbounded
        // memory.
        if (out.size() > kMaxInflatedSize) {
            platform::log(kDNLogTag, platform::LogLevel::Error, "reply body inflates beyond the size limit");
            rc = Z_DATA_ERROR;
            break;
        }
        // No progress and no more input: the stream is cut short.
        if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            rc = Z_BUF_ERROR;
            break;
        }
    }
    inflateEnd(&stream);
    if (rc != Z_STREAM_END)
        return std::nullopt;
    return out;
}

std::optional<std::string> DecodeGzipBase64::codingJSON(const nlohmann::json& object) {
    if (!object.is_object() && !object.is_array()) {
        logJsonFailure("only an object or an array can be sent");
        return std::nullopt;
    }
    std::string text;
    try {
        // dump throws when a string in the object is not valid UTF-8, so such parameters end as a
        // logged nullopt.
        text = object.dump();
    } catch (const nlohmann::json::exception& error) {
        logJsonFailure(error.what());
        return std::nullopt;
    }
    return gzip(scramble(base64Lines(text), DNSettings::wireKeyList()));
}

std::optional<nlohmann::json> DecodeGzipBase64::decodingJSON(std::string_view body) {
    auto inflated = inflate(body);
    if (!inflated || inflated->empty())
        return std::nullopt;
    auto text = platform::utf8::toUtf16(*inflated);
    // Too short to hold the two wrapper characters: nothing to decode.
    if (!text || text->size() < 2)
        return std::nullopt;

    const std::string keys = DNSettings::wireKeyList();
    std::u16string characters;
    std::u16string part;
    std::size_t index = 0;
    // Undoes one number: with the key "1", "114" gives 114 - 49 = 65, the letter A. index counts
    // numbers, not characters, so it picks the same key entry as scramble did. A result below zero
    // wraps round modulo 65536 to a high unit, which the base64 step then rejects.
    auto flush = [&] {
        const std::int64_t code = readInt(part) - static_cast<unsigned char>(keys[index % keys.size()]);
        characters += static_cast<char16_t>(static_cast<std::uint64_t>(code) & 0xFFFF);
        ++index;
        part.clear();
    };
    for (std::size_t i = 1; i + 1 < text->size(); ++i) {
        if ((*text)[i] == u'_')
            flush();
        else
            part += (*text)[i];
    }
    // The last number has no "_" after it and would be lost without this call. For a bare "xy" it
    // reads an empty part as 0, which minus the key wraps and is refused.
    flush();

    auto bytes = decodeBase64Strict(characters);
    if (!bytes)
        return std::nullopt;
    if (!platform::utf8::isValid(*bytes)) {
        logJsonFailure("the reply is not UTF-8 text");
        return std::nullopt;
    }
    return parseContainer(*bytes);
}

// An empty body inflates to empty text, which the parser refuses and logs, whereas decodingJSON
// drops it silently.
std::optional<nlohmann::json> DecodeGzipBase64::hvn_decodingJSON(std::string_view body) {
    auto inflated = inflate(body);
    if (!inflated)
        return std::nullopt;
    return parseContainer(*inflated);
}

// A character outside the basic plane takes two UTF-16 units and so yields two entries, each half
// of a surrogate pair.
std::vector<std::u16string> DecodeGzipBase64::getArrayFromStr(const std::u16string& text) {
    std::vector<std::u16string> out;
    out.reserve(text.size());
    for (char16_t c : text)
        out.emplace_back(1, c);
    return out;
}

std::vector<std::string> DecodeGzipBase64::getArray() {
    std::vector<std::string> out;
    for (char c : DNSettings::wireKeyList())
        out.emplace_back(1, c);
    return out;
}
