/*
 * Sends parameters as a form body or a query string and hands the JSON reply to one of two blocks.
 * Nested parameters are flattened into escaped pairs joined with "&"; the request then goes to the
 * shared HTTP client, whose answer passes a row of checks before the success block sees it. The
 * first check that fails logs the reason and runs the failure block instead. The only state is the
 * time-out, copied into each request as it starts, so a later change leaves running requests
 * alone.
 */
#include "usercentre/core/net/HVNSdpNetTool.h"

#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/state/URLEncode.h"

#include <cctype>

namespace {

std::string percentEscape(const std::string& text) {
    return URLEncode::percentEscaped(text, "-._~/?");
}

// Walks the value depth first and carries the path so far in field. {"a":{"b":[1,2]}} yields the
// field a[b][] twice, with 1 and then 2; escaping is applied to the finished path, brackets
// included. An empty object or array adds no pair at all.
void pairs(const std::string& field, const nlohmann::json& value, std::vector<std::string>& out) {
    if (value.is_object()) {
        // nlohmann keeps object keys sorted.
        for (auto it = value.begin(); it != value.end(); ++it)
            pairs(field.empty() ? it.key() : field + "[" + it.key() + "]", it.value(), out);
    } else if (value.is_array()) {
        for (const auto& element : value)
            pairs(field + "[]", element, out);
    } else if (value.is_null()) {
        // A null is sent as the bare key without "=", unlike an empty string, which keeps the "=".
        out.push_back(percentEscape(field));
    } else {
        out.push_back(percentEscape(field) + "=" + percentEscape(DNText(value).value_or("")));
    }
}

// The comparison is exact, including case, so "text/html; charset=utf-8" would not match.
bool acceptedType(const std::string& type) {
    return type == "application/json" || type == "text/json" || type == "text/javascript" ||
           type == "text/html";
}

} // namespace

// Parameters that are not an object, null among them, give an empty string, and the request goes
// out without any.
std::string DNQueryString(const nlohmann::json& parameters) {
    std::vector<std::string> parts;
    if (parameters.is_object())
        pairs("", parameters, parts);
    std::string out;
    for (const auto& part : parts) {
        if (!out.empty())
            out += '&';
        out += part;
    }
    return out;
}

HVNSdpNetTool& HVNSdpNetTool::sharedTool() {
    static HVNSdpNetTool tool;
    return tool;
}

void HVNSdpNetTool::PostWithURLString(const std::string& path, const nlohmann::json& parameters,
                                      SuccessBlock success, FailureBlock failure) {
    requestWithURLString(DNApi::apiBase() + path, parameters, 0, std::move(success), std::move(failure));
}

void HVNSdpNetTool::requestWithURLString(const std::string& url, const nlohmann::json& parameters, int method,
                                         SuccessBlock success, FailureBlock failure) {
    if (method != 0 && method != 1)
        return;
    DNHttpRequest request;
    request.timeout = timeout_;
    const std::string query = DNQueryString(parameters);
    if (method == 0) {
        request.method = "POST";
        request.url = url;
        request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
        request.body = query;
    } else {
        request.method = "GET";
        // A URL that already carries a query is extended with "&", so "/p?a=1" with b=2 becomes
        // "/p?a=1&b=2"; without parameters it is left untouched.
        request.url = query.empty() ? url : url + (url.find('?') == std::string::npos ? "?" : "&") + query;
    }
    const bool post = method == 0;
    // The callback owns copies of the URL and the blocks, because the caller's arguments may be
    // gone when the reply arrives. It does not refer to this object.
    DNHttpClient::shared().start(std::move(request), [url, post, success = std::move(success),
                                                      failure = std::move(failure)](DNHttpResponse response) {
        auto fail = [&](const DNNetError& error) {
            platform::log(kDNLogTag, platform::LogLevel::Error,
                          post ? "error = " + url + ": " + error.description
                               : url + ": " + error.description);
            if (failure)
                failure(error);
        };
        // The order matters: status, type and body mean something only once a reply has come.
        // Error code 0 marks a transfer without reply; the later failures carry the HTTP status,
        // which can be 200 when the type or the body is at fault.
        if (!response.received)
            return fail(DNNetError{response.error, 0});
        if (response.status < 200 || response.status > 299)
            return fail(DNNetError{"HTTP status " + std::to_string(response.status), response.status});
        if (!acceptedType(response.contentType))
            return fail(
                DNNetError{"unacceptable content type \"" + response.contentType + "\"", response.status});
        // With exceptions switched off, bad text comes back as a discarded value. An empty body
        // ends up here too and is reported as a failure.
        auto reply = nlohmann::json::parse(response.body, nullptr, false);
        if (reply.is_discarded() || (!reply.is_object() && !reply.is_array()))
            return fail(DNNetError{"the reply is not JSON", response.status});
        if (success)
            success(reply);
    });
}
