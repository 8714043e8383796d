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

// Posted on the main run loop (no sender) after a request's own reply
// handler ran, when the server refused the request because it knows no
// login of the player (its session ended: the server restarted, or forgot
// it). User info: {"message": the reply's message, "code": its status as
// text}. Whether a login was live, and what ends with it, is for the
// screens to judge.
inline constexpr const char* kDNLoginUnknownNotification = "DNLoginUnknown";

namespace DNRequest {

// A reply that refuses for want of a login: a status other than 1 with the
// server's "log in first" sentence ("请先登录", or "需要登录或登录已超时"
// as the account error table words status -10), or the status -10 itself.
// `message` and `code` get the reply's message and status.
bool refusesUnknownLogin(const nlohmann::json& reply, std::string& message, std::string& code);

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
