#pragma once
// A user-centre server on 127.0.0.1 for the tests: it decodes the SDK's
// scrambled or form bodies, records every request, and answers each path
// with the reply the test set (scrambled unless told otherwise).
#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace uctest {

struct RecordedRequest {
    std::string path; // below the API base
    std::string contentType;
    std::string rawBody;
    std::map<std::string, std::string> headers;
    // The parameters: decoded scrambled body, or the form fields.
    nlohmann::json params;
    bool decoded = false;
};

struct CannedReply {
    int status = 200;
    std::string body;
    std::string contentType = "text/html";
    std::chrono::milliseconds delay{0};
    // Held until the test calls release() (or the server goes): a reply that
    // lands only after a step of the test, or never for the client's
    // time-out, which a merely slow reply could beat on a loaded machine.
    bool held = false;
};

class LoopbackServer {
public:
    static constexpr const char* kBasePath = "/sdkapicoupon2/";

    explicit LoopbackServer(std::string keys);
    ~LoopbackServer();

    // "http://127.0.0.1:<port>/sdkapicoupon2/"
    std::string apiBase() const;
    int port() const { return port_; }

    // The scrambled reply for a path.
    void reply(const std::string& path, const nlohmann::json& json, int status = 200);
    // A raw reply for a path.
    void replyRaw(const std::string& path, CannedReply reply);

    // Lets the held replies of requests already recorded go (wait for the
    // request first); later ones wait for the next call.
    void release();

    std::vector<RecordedRequest> requests() const;
    // The last request to a path (fails the test when there is none).
    RecordedRequest last(const std::string& path) const;
    std::size_t count() const;

private:
    std::string keys_;
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::size_t releases_ = 0;
    bool stopping_ = false;
    std::map<std::string, CannedReply> replies_;
    std::vector<RecordedRequest> requests_;
};

// A port on 127.0.0.1 that nothing listens on (bound and released).
int closedPort();

} // namespace uctest
