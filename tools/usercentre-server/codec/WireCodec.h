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

#include <optional>
#include <string>

namespace ucserver {

std::string gzipBytes(const std::string& data);
// nullopt for a malformed stream or one that inflates past 16 MiB.
std::optional<std::string> gunzipBytes(const std::string& data);
std::string base64(const std::string& bytes);
std::optional<std::string> unbase64(const std::string& text);

// A request body: gunzip, check "x...y", subtract the keys, drop CR LF,
// base64-decode, parse. nullopt on any malformed step and for JSON nested
// more than 64 deep.
std::optional<nlohmann::json> decodeRequestBody(const std::string& body, const std::string& keys);
// The scrambled text inside a request body (after gunzip).
std::optional<std::string> requestScrambledText(const std::string& body);
// A reply body: one-line base64 of the JSON text, scrambled, gzipped.
std::string encodeReplyText(const std::string& jsonText, const std::string& keys);
inline std::string encodeReply(const nlohmann::json& reply, const std::string& keys) {
    return encodeReplyText(reply.dump(), keys);
}

} // namespace ucserver
