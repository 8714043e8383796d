/*
 * Carries out one HTTP exchange per request: start() turns the request into a platform URL session
 * and task, and a finish handler turns the outcome into a DNHttpResponse for the caller's
 * completion. All callers share one client, whose only state is the count of transfers in flight.
 * The count goes up before the transfer begins and down after the completion returns.
 */
#include "usercentre/core/net/DNHttpClient.h"

#include "platform/net/UrlSession.h"

#include <algorithm>
#include <cctype>

namespace {

// "Text/HTML; charset=UTF-8" becomes "text/html"; a type with no semicolon is kept whole, since
// find() then gives npos. The lambdas take unsigned char because the cctype functions are
// undefined for negative char values.
std::string mimeType(std::string type) {
    type = type.substr(0, type.find(';'));
    type.erase(std::remove_if(type.begin(), type.end(), [](unsigned char c) { return std::isspace(c); }),
               type.end());
    std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
    return type;
}

constexpr int kMaxRedirects = 5;

} // namespace

DNHttpClient& DNHttpClient::shared() {
    static DNHttpClient client;
    return client;
}

void DNHttpClient::start(DNHttpRequest request, Completion completion) {
    ++inFlight_;
    const double seconds = static_cast<double>(request.timeout.count()) / 1000.0;
    platform::UrlSessionConfiguration config;
    config.timeoutIntervalForRequest = seconds;
    config.timeoutIntervalForResource = seconds;
    config.maxBodyBytes = static_cast<std::int64_t>(kMaxReplySize);
    config.maximumRedirects = kMaxRedirects;
    // Connections of its own: a login or a payment never waits behind the
    // game's transfers.
    config.connectionPool = "account";

    platform::UrlRequest out;
    out.url = std::move(request.url);
    out.method = request.method == "POST" ? "POST" : "GET";
    out.headers = std::move(request.headers);
    out.body = std::move(request.body);

    // One session per transfer: its time-out is the request's own.
    auto session = platform::UrlSession::create(config, nullptr, platform::mainQueue());
    auto finish = [this, completion = std::move(completion)](std::string data,
                                                             const platform::UrlResponse* answer,
                                                             const platform::UrlError& error) {
        DNHttpResponse response;
        if (error.ok() && answer) {
            // An HTTP error status still counts as received: a 404 comes through here with its
            // body.
            response.received = true;
            response.status = answer->statusCode;
            response.contentType = mimeType(answer->value("Content-Type"));
            response.body = std::move(data);
        } else {
            const bool tooLarge = error.code == platform::UrlErrorCode::DataLengthExceedsMaximum;
            response.error = tooLarge ? "reply too large" : error.message;
        }
        if (completion)
            completion(std::move(response));
        // Lowered last: when a lone transfer's completion starts another request, the count goes
        // 1, 2, 1 and does not touch zero in between.
        --inFlight_;
    };
    auto task = session->dataTask(std::move(out), std::move(finish));
    task->resume();
}
