#pragma once
// The server's side of the wire format, written here on its own so the
// tests check the SDK against the format rather than against itself.
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

namespace uctest {

std::string gzipBytes(const std::string& data);
std::optional<std::string> gunzipBytes(const std::string& data);
std::string base64(const std::string& bytes);
std::optional<std::string> unbase64(const std::string& text);

// A request body: gunzip, check "x...y", subtract the keys, drop CR LF,
// base64-decode, parse.
std::optional<nlohmann::json> decodeRequestBody(const std::string& body, const std::string& keys);
// The scrambled text inside a request body (after gunzip).
std::optional<std::string> requestScrambledText(const std::string& body);
// A reply body: one-line base64 of the JSON text, scrambled, gzipped.
std::string encodeReplyText(const std::string& jsonText, const std::string& keys);
inline std::string encodeReply(const nlohmann::json& reply, const std::string& keys) {
    return encodeReplyText(reply.dump(), keys);
}

} // namespace uctest
