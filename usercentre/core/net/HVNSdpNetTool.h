#pragma once
// The form transport: POST with the parameters as an ordinary
// form-encoded body, JSON reply. Blocks run once, on the main run loop.
//
// A failure is a transfer without reply, a status outside 200-299, a reply
// whose content type is not one of "application/json", "text/json",
// "text/javascript" or "text/html", or a reply that is not a JSON object or
// array.
#include "usercentre/core/net/DNHttpClient.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>

class HVNSdpNetTool {
public:
    using SuccessBlock = std::function<void(const nlohmann::json& reply)>;
    using FailureBlock = std::function<void(const DNNetError& error)>;

    static HVNSdpNetTool& sharedTool();

    // POST to the API base followed by `path`.
    void PostWithURLString(const std::string& path, const nlohmann::json& parameters, SuccessBlock success,
                           FailureBlock failure);
    // Method 0 POST, 1 GET (parameters as the query); any other calls neither block.
    void requestWithURLString(const std::string& url, const nlohmann::json& parameters, int method,
                              SuccessBlock success, FailureBlock failure);

    // The platform's default: 60 s.
    void setTimeoutInterval(std::chrono::milliseconds timeout) { timeout_ = timeout; }

private:
    HVNSdpNetTool() = default;
    std::chrono::milliseconds timeout_{60000};
};

// The form encoding of a parameter dictionary: keys in sorted order, keys and
// values percent-encoded as UTF-8 (letters, digits and "-._~/?" stay),
// nested arrays as "key[]" and dictionaries as "key[sub]".
std::string DNQueryString(const nlohmann::json& parameters);
