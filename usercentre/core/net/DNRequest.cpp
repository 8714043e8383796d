/*
 * Sends requests through two transports and funnels their replies through one place, deliver. The
 * sender wraps the caller's two handlers, so a reply first reaches the caller and is then examined
 * for a refusal that means the server knows no login. Such a refusal is announced by a
 * notification, posted later on the main run loop. A request without a reply skips that check and
 * only runs the no-reply handler, which unreachable builds from a failure block.
 */
#include "usercentre/core/net/DNRequest.h"

#include "platform/adsupport/ASIdentifierManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/net/NetWorkManager.h"

namespace DNRequest {

namespace {

constexpr const char* kLogInFirst = "请先登录";
constexpr const char* kLoginTimedOut = "需要登录或登录已超时";
constexpr std::int64_t kNeedsLogin = -10;

// The request's own handler first (its toast, its kept failure), then the
// news that the login is gone, in a turn of its own.
void deliver(const ReplyHandler& onReply, const nlohmann::json& reply) {
    // Empty handlers are skipped here because calling an empty std::function throws; the login
    // check below still runs without one.
    if (onReply)
        onReply(reply);
    std::string message, code;
    if (!refusesUnknownLogin(reply, message, code))
        return;
    platform::log(kDNLogTag, platform::LogLevel::Warning, "the server knows no login: " + message);
    // The lambda copies both texts, since this function's locals are gone by the time the posted
    // turn runs.
    platform::RunLoop::main().post([message, code] {
        platform::NotificationCenter::defaultCenter().post(kDNLoginUnknownNotification, nullptr,
                                                           {{"message", message}, {"code", code}});
    });
}

} // namespace

// `message` is written only on a true result, but `code` may already have changed when the answer
// is false, so callers should read both only after true. A null reply, as from an undecodable
// body, is no refusal.
bool refusesUnknownLogin(const nlohmann::json& reply, std::string& message, std::string& code) {
    if (!reply.is_object())
        return false;
    // Stays empty when the reply has none of the three keys. An empty optional equals neither 1
    // nor -10, so then only the sentence can decide.
    std::optional<std::int64_t> status;
    for (const char* key : {"z", "a", "code"}) {
        const auto& value = DNMember(reply, key);
        if (!value.is_null()) {
            status = DNIntValue(value);
            code = DNText(value).value_or("");
            // The first key present wins: {"z":1,"code":-10} counts as status 1 and is no refusal.
            break;
        }
    }
    if (status == 1)
        return false;
    std::string said, other;
    // One of the two exact sentences ends the search, even after other texts. Otherwise the first
    // non-empty text is kept as a fallback: {"z":-10,"b":"expired"} has no known sentence, yet is
    // reported with "expired".
    for (const char* key : {"x", "b", "c", "msg", "d"}) {
        const auto text = DNText(DNMember(reply, key));
        if (!text || text->empty())
            continue;
        if (*text == kLogInFirst || *text == kLoginTimedOut) {
            said = *text;
            break;
        }
        if (other.empty())
            other = *text;
    }
    if (said.empty() && status != kNeedsLogin)
        return false;
    message = !said.empty() ? said : !other.empty() ? other : kLoginTimedOut;
    // Without a status the loop never touched `code`, so text left in it by the caller must go.
    if (!status)
        code.clear();
    return true;
}

void scrambled(const std::string& path, const DNParams& params, ReplyHandler onReply,
               NoReplyHandler onNoReply) {
    NetWorkManager::sharedInstance().PostCouponURL(
        path, params,
        [onReply = std::move(onReply)](const std::optional<nlohmann::json>& reply) {
            // An undecodable reply is still a reply: the handler gets null and onNoReply is not
            // run.
            deliver(onReply, reply ? *reply : nlohmann::json());
        },
        [onNoReply = std::move(onNoReply)](const DNNetError&) {
            if (onNoReply)
                onNoReply();
        });
}

void scrambledURL(const std::string& url, const DNParams& params, ReplyHandler onReply,
                  NoReplyHandler onNoReply) {
    NetWorkManager::sharedInstance().POST(
        url, params,
        [onReply = std::move(onReply)](const std::optional<nlohmann::json>& reply) {
            deliver(onReply, reply ? *reply : nlohmann::json());
        },
        [onNoReply = std::move(onNoReply)](const DNNetError&) {
            if (onNoReply)
                onNoReply();
        });
}

// The returned handler keeps the pointer, not the text, so `message` must outlive it; a string
// literal does.
NoReplyHandler unreachable(DNFailedCodeBlock failed, const char* message) {
    return [failed = std::move(failed), message] {
        if (failed)
            failed(std::string(message), kDNUnreachableCode);
    };
}

NoReplyHandler unreachable(DNFailedBlock failed, const char* message) {
    return [failed = std::move(failed), message] {
        if (failed)
            failed(std::string(message));
    };
}

void form(const std::string& path, const DNParams& params, ReplyHandler onReply, NoReplyHandler onNoReply) {
    HVNSdpNetTool::sharedTool().PostWithURLString(
        path, params,
        [onReply = std::move(onReply)](const nlohmann::json& reply) { deliver(onReply, reply); },
        [onNoReply = std::move(onNoReply)](const DNNetError&) {
            if (onNoReply)
                onNoReply();
        });
}

std::string advertisingIdentifier() {
    return platform::ASIdentifierManager::sharedManager().advertisingIdentifier();
}

bool statusIsText1(const nlohmann::json& reply, const char* key) {
    const auto& value = DNMember(reply, key);
    // The type test must come first, as get_ref throws on a value of another type. A number 1
    // gives false here, though status() accepts it.
    return value.is_string() && value.get_ref<const std::string&>() == "1";
}

} // namespace DNRequest
