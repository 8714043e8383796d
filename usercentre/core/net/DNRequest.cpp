#include "usercentre/core/net/DNRequest.h"

#include "platform/adsupport/ASIdentifierManager.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/net/NetWorkManager.h"

namespace DNRequest {

void scrambled(const std::string& path, const DNParams& params, ReplyHandler onReply,
               NoReplyHandler onNoReply) {
    NetWorkManager::sharedInstance().PostCouponURL(
        path, params,
        [onReply = std::move(onReply)](const std::optional<nlohmann::json>& reply) {
            if (onReply)
                onReply(reply ? *reply : nlohmann::json());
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
            if (onReply)
                onReply(reply ? *reply : nlohmann::json());
        },
        [onNoReply = std::move(onNoReply)](const DNNetError&) {
            if (onNoReply)
                onNoReply();
        });
}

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
        [onReply = std::move(onReply)](const nlohmann::json& reply) {
            if (onReply)
                onReply(reply);
        },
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
    return value.is_string() && value.get_ref<const std::string&>() == "1";
}

} // namespace DNRequest
