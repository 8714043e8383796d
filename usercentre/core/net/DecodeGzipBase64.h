#pragma once
// The wire codec of the user-centre server.
//
// Request body, from a JSON object:
//   1. compact JSON text, UTF-8;
//   2. standard base64 with "=" padding, broken into lines of 64 characters
//      separated by CR LF (none after the last line);
//   3. every character c at position i of that text (line breaks included)
//      becomes the decimal number code(c) + code(key[i mod 64]), where key is
//      the 64-entry key list (DNSettings::wireKeyList());
//   4. "x" + the numbers joined with "_" + "y";
//   5. that text as UTF-8, compressed into one gzip stream.
// Reply body: the same steps backwards; the server's base64 is one line (the
// decoder does not accept line breaks), the first and last characters are
// dropped unread, numbers are reduced modulo 65536 after subtracting the key.
//
// Stateless and thread-safe.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

class DecodeGzipBase64 {
public:
    // The gzip wire body for a JSON object or array; nullopt (logged) when it
    // cannot be serialised or compressed.
    static std::optional<std::string> codingJSON(const nlohmann::json& object);
    // The JSON object or array in a scrambled reply; nullopt on any failure.
    static std::optional<nlohmann::json> decodingJSON(std::string_view body);
    // The JSON object or array in a compressed (not scrambled) reply.
    static std::optional<nlohmann::json> hvn_decodingJSON(std::string_view body);
    // The text's UTF-16 units, one text each.
    static std::vector<std::u16string> getArrayFromStr(const std::u16string& text);
    // The key list, one character per entry.
    static std::vector<std::string> getArray();

    // The steps, for tools and tests.
    static std::string scramble(std::string_view base64Text, const std::string& keys);
    static std::optional<std::string> gzip(std::string_view data);
    // Inflates a gzip or zlib stream; nullopt when it does not end cleanly or
    // would exceed kMaxInflatedSize. Empty input gives empty output.
    static std::optional<std::string> inflate(std::string_view data);
    static constexpr std::size_t kMaxInflatedSize = 32u << 20;
};
