#pragma once
// The server's side of the user-centre wire format, written on its own so
// that the stand-in server and the tests check the SDK against the format
// rather than against the SDK's own code.
//
// A request body is gzip of "x" + numbers joined by "_" + "y", each number a
// character of the base64 of the JSON text plus the key list's character at
// that position (modulo 64); CR and LF may be interleaved. A reply body is
// the same scrambling of the one-line base64 of the reply's JSON text.
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>

namespace ucserver {

// What a body may inflate to unless a caller bounds it tighter.
inline constexpr std::size_t kMaxInflatedBytes = 16u << 20;

std::string gzipBytes(const std::string& data);
// nullopt for a malformed stream or one that inflates past `maxInflated`.
std::optional<std::string> gunzipBytes(const std::string& data, std::size_t maxInflated = kMaxInflatedBytes);
std::optional<std::string> unbase64(const std::string& text);

// A request body: gunzip, check "x...y", subtract the keys, drop CR LF,
// base64-decode, parse. nullopt on any malformed step, for JSON nested
// more than 64 deep and for a body that inflates past `maxInflated`.
std::optional<nlohmann::json> decodeRequestBody(const std::string& body, const std::string& keys,
                                                std::size_t maxInflated = kMaxInflatedBytes);
// The scrambled text inside a request body (after gunzip).
std::optional<std::string> requestScrambledText(const std::string& body);
// A reply body: one-line base64 of the JSON text, scrambled, gzipped.
std::string encodeReplyText(const std::string& jsonText, const std::string& keys);
inline std::string encodeReply(const nlohmann::json& reply, const std::string& keys) {
    return encodeReplyText(reply.dump(), keys);
}

} // namespace ucserver
