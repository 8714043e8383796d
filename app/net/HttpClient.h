#pragma once
// The shell's HTTP client: a GET delivered as data and a GET written to a
// file, each one transfer on the platform URL session, whose calls and
// completion run on the queue the caller names. Only http and https are
// spoken, servers are verified, redirects are followed (at most 10; from
// https only to https). A transfer fails when it makes no progress, or goes
// slower than a minimum rate, for a stall time, and when it outlasts a
// deadline that fits its size, so a server that trickles cannot hold it.
#include "platform/foundation/RunLoop.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {
class UrlSession;
class UrlSessionDataTask;
struct UrlRequest;
struct UrlSessionConfiguration;
} // namespace platform

struct HttpResponse {
    long status = 0;   // 0 when no answer arrived
    std::string body;  // GET only
    std::string error; // transport error text; empty when an answer arrived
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

    // How slow a transfer may be. The deadline of a transfer is stallSeconds
    // plus its size (the stated length of a download, else the cap) at
    // floorRate bytes per second.
    struct Pace {
        double stallSeconds = 60;
        std::int64_t minimumRate = 1024;
        std::int64_t floorRate = 32 * 1024;
        double deadlineFor(std::uint64_t bytes) const {
            return stallSeconds +
                   static_cast<double>(bytes) / static_cast<double>(floorRate > 0 ? floorRate : 1);
        }
    };

    HttpClient();
    explicit HttpClient(Pace pace);
    // Ends every transfer; no completion runs afterwards.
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

    // Ends every transfer; each completion gets the error "cancelled".
    void cancelAll();
    // Certificate authorities to trust instead of the system's (a PEM file).
    void setCaFile(std::string path);

private:
    static platform::UrlRequest requestFor(const std::string& url);
    platform::UrlSessionConfiguration configuration(std::uint64_t maxBody) const;
    void track(const std::shared_ptr<platform::UrlSession>& session,
               const std::shared_ptr<platform::UrlSessionDataTask>& task);

    mutable std::mutex mutex_;
    Pace pace_;
    std::string caFile_;
    struct Live {
        std::weak_ptr<platform::UrlSession> session;
        std::weak_ptr<platform::UrlSessionDataTask> task;
    };
    std::vector<Live> live_;
};
