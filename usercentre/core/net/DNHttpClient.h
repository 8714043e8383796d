#pragma once
// The HTTP request manager under the SDK's transports: each request is one
// transfer on the platform URL session, and every completion runs on the
// main run loop, so reply handlers run on the main thread.
//
// Only http and https are spoken; https verifies the peer's certificate and
// host name. Redirects are followed (at most 5), never from https to http.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct DNHttpRequest {
    std::string method = "POST"; // "POST" or "GET"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // Bounds the whole transfer, not only the wait for each byte.
    std::chrono::milliseconds timeout{60000};
};

struct DNHttpResponse {
    // False when no reply came back (no connection, time-out, TLS failure...).
    bool received = false;
    long status = 0;
    // MIME type of the reply, lower case, without parameters ("" when none).
    std::string contentType;
    std::string body;
    // Why the transfer failed, for the log and the failure block.
    std::string error;
};

class DNHttpClient {
public:
    using Completion = std::function<void(DNHttpResponse)>;

    static DNHttpClient& shared();
    // Starts the transfer at once; `completion` runs once on the main run loop.
    void start(DNHttpRequest request, Completion completion);
    // Transfers started whose completion has not run yet; zero once every
    // reply has been handled on the main run loop.
    std::size_t inFlight() const { return inFlight_.load(); }

    // Replies larger than this are cut off and reported as failed transfers.
    static constexpr std::size_t kMaxReplySize = 16u << 20;

    DNHttpClient(const DNHttpClient&) = delete;
    DNHttpClient& operator=(const DNHttpClient&) = delete;

private:
    DNHttpClient() = default;

    std::atomic<std::size_t> inFlight_{0};
};

// Why a request produced no usable reply: no connection, a time-out, an
// HTTP error status, or a body that could not be sent or read.
struct DNNetError {
    std::string description;
    long httpStatus = 0; // 0 when no reply came back
};
