/*
 * Runs an HTTP server on a loopback port in a thread of its own and answers by path with what the
 * test has set. The handler records a request first, then looks up its reply, which it may hold
 * until release() or delay. Records, replies and the release count are shared between the test and
 * the server's threads, so they are touched under the mutex. A reply stays in place until another
 * is set for the same path.
 */
#include "usercentre/core/uctest/LoopbackServer.h"

#include "usercentre/core/uctest/ServerCodec.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace uctest {

LoopbackServer::LoopbackServer(std::string keys)
    : keys_(std::move(keys)), server_(std::make_unique<httplib::Server>()) {
    auto handler = [this](const httplib::Request& request, httplib::Response& response) {
        RecordedRequest record;
        // The API base is cut off, so tests can name a path such as Ttbpay/getTTB. A path outside
        // the base is kept whole, with its leading slash.
        record.path = request.path.rfind(kBasePath, 0) == 0 ? request.path.substr(std::strlen(kBasePath))
                                                            : request.path;
        record.contentType = request.get_header_value("Content-Type");
        record.rawBody = request.body;
        for (const auto& [name, value] : request.headers)
            record.headers[name] = value;
        // Only the start is compared, as a charset may follow the type. Other bodies are decoded
        // with the wire keys; one that fails to decode is still recorded with its raw bytes.
        if (record.contentType.rfind("application/x-www-form-urlencoded", 0) == 0) {
            record.params = nlohmann::json::object();
            for (const auto& [name, value] : request.params)
                record.params[name] = value;
            record.decoded = true;
        } else if (auto params = decodeRequestBody(request.body, keys_)) {
            record.params = *params;
            record.decoded = true;
        }
        CannedReply canned;
        bool found = false;
        // Taken with the record, so a release() after the test saw the
        // request lets this reply go.
        std::size_t ticket = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ticket = releases_;
            requests_.push_back(record);
            auto it = replies_.find(record.path);
            if (it != replies_.end()) {
                // Copied under the lock, so the waits below run without it and the test can set
                // new replies meanwhile.
                canned = it->second;
                found = true;
            }
        }
        // The request is on record by now, so a test can still find it after the 404.
        if (!found) {
            response.status = 404;
            response.set_content("no reply set", "text/plain");
            return;
        }
        if (canned.held) {
            std::unique_lock<std::mutex> lock(mutex_);
            // A release frees the requests recorded before it. One with ticket 0 goes when the
            // count reaches 1; one recorded after that takes ticket 1 and waits for 2. Stopping
            // frees them all.
            released_.wait(lock, [&] { return stopping_ || releases_ > ticket; });
        }
        if (canned.delay.count() > 0)
            std::this_thread::sleep_for(canned.delay);
        response.status = canned.status;
        response.set_content(canned.body, canned.contentType);
    };
    // One request per connection, so stopping never waits for an idle keep-alive.
    server_->set_keep_alive_max_count(1);
    server_->Post(".*", handler);
    server_->Get(".*", handler);
    // Bound before the thread starts, so the port is known when the constructor returns.
    port_ = server_->bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// Held handlers are woken before the server stops; otherwise the listening thread would wait for
// them and join() would not return. The flag is set under the lock, so a handler about to wait
// cannot miss it.
LoopbackServer::~LoopbackServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    released_.notify_all();
    server_->stop();
    if (thread_.joinable())
        thread_.join();
}

std::string LoopbackServer::apiBase() const {
    return "http://127.0.0.1:" + std::to_string(port_) + kBasePath;
}

void LoopbackServer::reply(const std::string& path, const nlohmann::json& json, int status) {
    CannedReply canned;
    canned.status = status;
    canned.body = encodeReply(json, keys_);
    replyRaw(path, std::move(canned));
}

// Replaces an earlier reply for the path; a request that has already copied the old one still
// sends that.
void LoopbackServer::replyRaw(const std::string& path, CannedReply reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    replies_[path] = std::move(reply);
}

void LoopbackServer::release() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++releases_;
    }
    released_.notify_all();
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Searches from the newest back. A missing path marks the test as failed but does not stop it, and
// the caller goes on with an empty record.
RecordedRequest LoopbackServer::last(const std::string& path) const {
    std::lock_guard<std::mutex> lock(mutex_);
    for (auto it = requests_.rbegin(); it != requests_.rend(); ++it)
        if (it->path == path)
            return *it;
    ADD_FAILURE() << "no request to " << path;
    return {};
}

std::size_t LoopbackServer::count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_.size();
}

// Binding to port 0 makes the system pick a free port, and getsockname() tells which. The socket
// never listens and is closed again, so connections to that port are refused. The result is 0 if
// either call fails.
int closedPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace uctest
