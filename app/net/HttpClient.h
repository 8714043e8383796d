#pragma once
// The shell's HTTP client (libcurl): a GET delivered as data and a GET written
// to a file. Transfers run one at a time on the client's own thread; each
// completion runs on the queue the caller names. Only http and https are
// spoken, servers are verified as libcurl does by default, redirects are
// followed (at most 10; from https only to https), and a transfer without
// progress for 60 s fails.
#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/RunLoop.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

struct HttpResponse {
    long status = 0;       // 0 when no answer arrived
    std::string body;      // GET only
    std::string error;     // transport error text; empty when an answer arrived
    std::int64_t bytes = 0;

    bool delivered() const { return error.empty() && status != 0; }
    // An answer with a status from 200 to 299.
    bool ok() const { return delivered() && status >= 200 && status <= 299; }
    std::string describe() const;
};

class HttpClient {
public:
    using Deliver = std::function<void(platform::Task)>;
    using Completion = std::function<void(HttpResponse)>;
    // Fraction 0..1 of the body, when the length is known.
    using Progress = std::function<void(double)>;

    HttpClient();
    // Cancels the running transfer and drops those not started.
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // A body above maxBody bytes fails the request.
    void get(const std::string& url, Deliver deliver, Completion done, std::size_t maxBody = 1 << 20);
    // Writes the body to `destination` (parents created, an existing file
    // replaced). Only a 2xx answer leaves a file; anything else removes it.
    // A body above maxBytes (0: no cap), or a stated length above it, stops
    // the transfer and fails it; a body is never taken beyond its stated
    // length.
    void download(const std::string& url, const std::filesystem::path& destination, Deliver deliver,
                  Progress progress, Completion done, std::uint64_t maxBytes = 0);

    void cancelAll();
    // Certificate authorities to trust instead of the system's (a PEM file);
    // set before the first transfer.
    void setCaFile(std::string path) { caFile_ = std::move(path); }
    std::uint64_t currentGeneration() const { return generation_.load(); }

    struct Job;

private:
    void run(const std::shared_ptr<Job>& job);

    std::atomic<std::uint64_t> generation_{0};
    std::string caFile_;
    std::unique_ptr<platform::DispatchQueue> queue_;
};
