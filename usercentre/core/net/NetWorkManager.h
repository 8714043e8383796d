#pragma once
// The scrambled-body transport: POST with the parameters encoded by the wire
// codec, reply decoded by it. Blocks run once, on the main run loop.
//
// The success block gets the decoded reply, or nullopt when the reply could
// not be decoded; the failure block runs when no usable reply came back: no
// connection or a time-out, a status outside 200-299, or parameters that
// could not be encoded.
#include "usercentre/core/net/DNHttpClient.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class NetWorkManager {
public:
    using SuccessBlock = std::function<void(const std::optional<nlohmann::json>& reply)>;
    using FailureBlock = std::function<void(const DNNetError& error)>;

    static NetWorkManager& sharedInstance();

    // To the API base followed by `path`.
    void PostCouponURL(const std::string& path, const nlohmann::json& parameters, SuccessBlock success,
                       FailureBlock failure);
    // To a complete URL.
    void POST(const std::string& url, const nlohmann::json& parameters, SuccessBlock success,
              FailureBlock failure);

    // 10 s unless changed.
    void setTimeoutInterval(std::chrono::milliseconds timeout) { timeout_ = timeout; }
    std::chrono::milliseconds timeoutInterval() const { return timeout_; }

private:
    NetWorkManager() = default;
    std::chrono::milliseconds timeout_{10000};
};
