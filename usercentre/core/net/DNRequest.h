#pragma once
// What the account and pay requests share: sending through a transport and
// judging the reply envelope.
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNParams.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace DNRequest {

// The reply, or null when it could not be decoded.
using ReplyHandler = std::function<void(const nlohmann::json& reply)>;
using NoReplyHandler = std::function<void()>;

// Scrambled body to the API base + path.
void scrambled(const std::string& path, const DNParams& params, ReplyHandler onReply,
               NoReplyHandler onNoReply);
// Scrambled body to a complete URL.
void scrambledURL(const std::string& url, const DNParams& params, ReplyHandler onReply,
                  NoReplyHandler onNoReply);
// Form body to the API base + path.
void form(const std::string& path, const DNParams& params, ReplyHandler onReply, NoReplyHandler onNoReply);

// What most requests do when no reply came: the failure block with `message`,
// and with the code "501" where the block takes a code.
NoReplyHandler unreachable(DNFailedCodeBlock failed, const char* message = kDNServerError);
NoReplyHandler unreachable(DNFailedBlock failed, const char* message = kDNServerError);

// The advertising identifier, read at the request.
std::string advertisingIdentifier();

// The status read as an integer (a text "1" equals the number 1).
inline std::int64_t status(const nlohmann::json& reply, const char* key) {
    return DNIntValue(DNMember(reply, key));
}
// The status is exactly the text "1".
bool statusIsText1(const nlohmann::json& reply, const char* key);

} // namespace DNRequest
