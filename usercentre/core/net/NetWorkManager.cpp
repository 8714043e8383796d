/*
 * Posts parameters in the scrambled wire form and gives the decoded reply to the caller's block.
 * The parameters are encoded first, and nothing is sent if that fails; otherwise the shared HTTP
 * client carries the body, and its answer is sorted into failure or success by transfer and status
 * alone. The time-out is the only state and is read when a request is built.
 */
#include "usercentre/core/net/NetWorkManager.h"

#include "platform/foundation/RunLoop.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DecodeGzipBase64.h"

NetWorkManager& NetWorkManager::sharedInstance() {
    static NetWorkManager manager;
    return manager;
}

void NetWorkManager::PostCouponURL(const std::string& path, const nlohmann::json& parameters,
                                   SuccessBlock success, FailureBlock failure) {
    POST(DNApi::apiBase() + path, parameters, std::move(success), std::move(failure));
}

void NetWorkManager::POST(const std::string& url, const nlohmann::json& parameters, SuccessBlock success,
                          FailureBlock failure) {
    auto body = DecodeGzipBase64::codingJSON(parameters);
    if (!body) {
        // An empty body would reach the server as a request without
        // parameters; report the failure instead.
        platform::log(kDNLogTag, platform::LogLevel::Error,
                      "request not sent, its parameters cannot be encoded: " + url);
        // The failure is posted to the main run loop instead of being called here, so it arrives
        // on the same loop as a failed transfer would.
        platform::RunLoop::main().post([failure = std::move(failure)] {
            if (failure)
                failure(DNNetError{"the parameters cannot be encoded", 0});
        });
        return;
    }
    DNHttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "text/html"}};
    request.body = std::move(*body);
    request.timeout = timeout_;
    DNHttpClient::shared().start(std::move(request), [url, success = std::move(success),
                                                      failure = std::move(failure)](DNHttpResponse response) {
        if (!response.received) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          "request failed: " + url + ": " + response.error);
            // Either block may be empty, and calling an empty std::function throws, hence the test
            // before each call. Code 0 tells callers that no HTTP status exists.
            if (failure)
                failure(DNNetError{response.error, 0});
            return;
        }
        if (response.status < 200 || response.status > 299) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          "request failed: " + url + ": HTTP status " + std::to_string(response.status));
            if (failure)
                failure(DNNetError{"HTTP status " + std::to_string(response.status), response.status});
            return;
        }
        // A reply that cannot be decoded still counts as success at this level and arrives as
        // nullopt, so the success block must test its argument before using it.
        if (success)
            success(DecodeGzipBase64::decodingJSON(response.body));
    });
}
