/*
 * Accepts connections on one thread and serves each on a thread of its own: the request is read
 * whole, recorded, matched to a handler by its path, and answered as the handler's Reply directs.
 * One mutex guards the routes, the recorded requests, the open client sockets, the worker list and
 * the stop flag, and a condition variable lets stop() cut short the deliberate waits. A route has
 * to be set before its request arrives, or the client gets a 404.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 (ephemeral port) for transfer tests.
// It is written out here rather than taken from a library because the tests
// need to misbehave on purpose: drop a connection half-way through a body,
// stall before the body, send an endless body or an oversized head, and
// answer ranges exactly as told (a library server rewrites those).
// Every answer closes its connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace nimbotest {

using Headers = std::vector<std::pair<std::string, std::string>>;

// The sizes are compared first because this form of std::equal reads as many characters from b as
// a has, which would run past a shorter b.
inline bool sameText(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

struct SeenRequest {
    std::string method;
    std::string target; // as sent: path and query
    std::string path;
    Headers headers;
    std::string body;
    // The first match wins. A missing header and an empty one both give an empty string; has()
    // tells them apart.
    std::string header(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (sameText(n, name))
                return v;
        return {};
    }
    bool has(std::string_view name) const {
        for (const auto& [n, v] : headers)
            if (sameText(n, name))
                return true;
        return false;
    }
};

// The fields interact, because respond() tests them in a fixed order: endless wins over trickle,
// and trickle over stallAfter. dropAfter first shortens the body that those last two work on, and
// stallBeforeBody can precede any of them.
struct Reply {
    int status = 200;
    Headers headers;
    std::string body;
    // Announce the whole body but close the connection after this many bytes.
    std::size_t dropAfter = std::string::npos;
    // Wait this long (or until the server stops) before the body.
    std::chrono::milliseconds stallBeforeBody{0};
    // Send this many body bytes, then wait (until the server stops) before
    // the rest.
    std::size_t stallAfter = std::string::npos;
    // Send body bytes without end until the client goes away.
    bool endless = false;
    // Send the body one byte at a time, this long apart (until the server
    // stops or the client goes away).
    std::chrono::milliseconds trickle{0};
    // Send no Content-Length (the body ends when the connection closes).
    bool noLength = false;
    // Extra bytes of header lines, to make an oversized head.
    std::size_t headerPadding = 0;

    static Reply text(int status, std::string body, Headers headers = {}) {
        Reply r;
        r.status = status;
        r.body = std::move(body);
        r.headers = std::move(headers);
        return r;
    }
};

// Handlers run on the connection's own thread without the mutex held, so they may call requests()
// or route(), but two can run at once and must guard what they share. A handler must not call
// stop(), which joins the very thread it runs on.
class LoopbackHttpServer {
public:
    using Handler = std::function<Reply(const SeenRequest&)>;

    // On 127.0.0.1, or on [::1] when asked (throws where there is no IPv6).
    explicit LoopbackHttpServer(bool ipv6 = false) : ipv6_(ipv6) {
        listener_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0 in both structures, which makes the kernel pick a free one.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sockaddr_in6 addr6{};
        addr6.sin6_family = AF_INET6;
        addr6.sin6_addr = in6addr_loopback;
        auto* address = ipv6 ? reinterpret_cast<sockaddr*>(&addr6) : reinterpret_cast<sockaddr*>(&addr);
        socklen_t len = ipv6 ? sizeof addr6 : sizeof addr;
        if (listener_ < 0 || ::bind(listener_, address, len) != 0 || ::listen(listener_, 64) != 0) {
            if (listener_ >= 0)
                ::close(listener_);
            // The destructor does not run for a constructor that throws, so the socket has to be
            // closed before this.
            throw std::runtime_error("loopback server: bind failed");
        }
        ::getsockname(listener_, address, &len);
        // getsockname has written the chosen port back into the same structure, in network byte
        // order: the bytes 0x1F 0x90 become 8080.
        port_ = ntohs(ipv6 ? addr6.sin6_port : addr.sin_port);
        acceptor_ = std::thread([this] { acceptLoop(); });
    }

    ~LoopbackHttpServer() { stop(); }

    // Returns once all threads are joined. Shutting down the client sockets ends any recv or send
    // a worker is blocked in. A later call, such as the destructor's after an explicit stop,
    // returns at the flag.
    void stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
            for (int fd : clients_)
                ::shutdown(fd, SHUT_RDWR);
        }
        // Wakes the workers that wait inside respond(); their conditions read stopping_, which is
        // already set.
        wake_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        // The acceptor is the only thread that adds workers, so after this join the list can no
        // longer grow.
        if (acceptor_.joinable())
            acceptor_.join();
        std::vector<std::thread> workers;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            workers.swap(workers_);
        }
        // Joined without the lock, because a finishing worker needs the mutex to take its socket
        // out of clients_; holding it here would deadlock.
        for (auto& t : workers)
            t.join();
    }

    // The path is matched exactly and without its query. Setting a path again replaces its handler
    // for later requests.
    void route(const std::string& path, Handler handler) {
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[path] = std::move(handler);
    }

    int port() const { return port_; }
    std::string base() const {
        return (ipv6_ ? "http://[::1]:" : "http://127.0.0.1:") + std::to_string(port_);
    }
    std::string url(const std::string& target) const { return base() + target; }

    // Returns a copy, so the caller can go through it while workers go on recording.
    std::vector<SeenRequest> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    // Compares the path without the query, so "/a?x=1" is found under "/a".
    std::vector<SeenRequest> requestsFor(const std::string& path) const {
        std::vector<SeenRequest> out;
        for (auto& r : requests())
            if (r.path == path)
                out.push_back(r);
        return out;
    }
    std::size_t count(const std::string& path) const { return requestsFor(path).size(); }

private:
    void acceptLoop() {
        for (;;) {
            int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                // A failed accept ends the loop only when the server is stopping; otherwise it is
                // tried again.
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            // A connection accepted while stop() was running is not among the sockets stop() shut
            // down, so it is closed here and gets no worker.
            if (stopping_) {
                ::close(fd);
                return;
            }
            // The socket and its thread are added under one lock, so stop() sees both or neither.
            clients_.insert(fd);
            workers_.emplace_back([this, fd] { serve(fd); });
        }
    }

    // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a vanished client
    // into a false result; without it SIGPIPE would by default end the test process.
    bool sendAll(int fd, const char* data, std::size_t size) {
        while (size > 0) {
            ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            data += n;
            size -= static_cast<std::size_t>(n);
        }
        return true;
    }

    // Gives false when the connection ends before the request is complete; serve() then neither
    // records nor answers it.
    bool readRequest(int fd, SeenRequest& request) {
        std::string buffer;
        char chunk[4096];
        std::size_t headEnd;
        // The whole buffer is searched after each read, since the blank line can be split between
        // two reads.
        while ((headEnd = buffer.find("\r\n\r\n")) == std::string::npos) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            buffer.append(chunk, static_cast<std::size_t>(n));
        }
        std::string head = buffer.substr(0, headEnd);
        // The last read may already have brought part of the body.
        std::string rest = buffer.substr(headEnd + 4);
        std::size_t lineEnd = head.find("\r\n");
        std::string first = head.substr(0, lineEnd);
        auto sp1 = first.find(' ');
        auto sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        // For "GET /a?x=1 HTTP/1.1" the spaces are at 3 and 10, so this takes 6 characters from 4,
        // "/a?x=1", and the path becomes "/a".
        request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        request.path = request.target.substr(0, request.target.find('?'));
        std::size_t pos = lineEnd == std::string::npos ? head.size() : lineEnd + 2;
        while (pos < head.size()) {
            auto end = head.find("\r\n", pos);
            // The last header line has no line break of its own, because head was cut where the
            // blank line begins.
            if (end == std::string::npos)
                end = head.size();
            std::string line = head.substr(pos, end - pos);
            auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                request.headers.emplace_back(line.substr(0, colon), value);
            }
            pos = end + 2;
        }
        // Without a Content-Length the body counts as empty; bytes beyond the announced length are
        // dropped.
        std::size_t length = 0;
        if (request.has("Content-Length"))
            length = std::stoul(request.header("Content-Length"));
        while (rest.size() < length) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            if (n <= 0)
                return false;
            rest.append(chunk, static_cast<std::size_t>(n));
        }
        request.body = rest.substr(0, length);
        return true;
    }

    static const char* reason(int status) {
        switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        // Other codes, 204 among them, get a filler phrase; HTTP clients go by the number.
        default:
            return "Status";
        }
    }

    void serve(int fd) {
        SeenRequest request;
        if (readRequest(fd, request)) {
            Handler handler;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                // Recorded before the handler runs, so a test that has its answer will find the
                // request in requests().
                seen_.push_back(request);
                auto it = routes_.find(request.path);
                if (it != routes_.end())
                    handler = it->second;
            }
            // The handler was copied under the lock and is called outside it, so a slow one does
            // not hold up other connections or stop().
            Reply reply = handler ? handler(request) : Reply::text(404, "no route");
            respond(fd, request, reply);
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Taken out before the close: once closed, the number can be reused for a new
            // connection, whose entry would then be erased, or which stop() could shut down by
            // mistake.
            clients_.erase(fd);
        }
        ::close(fd);
    }

    void respond(int fd, const SeenRequest& request, const Reply& reply) {
        std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reason(reply.status) + "\r\n";
        for (const auto& [n, v] : reply.headers)
            head += n + ": " + v + "\r\n";
        // A HEAD answer still announces the length of the body it leaves out, while 204 and 304
        // announce none.
        bool bodyless = request.method == "HEAD" || reply.status == 304 || reply.status == 204;
        if (!reply.endless && !reply.noLength && reply.status != 304 && reply.status != 204)
            head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
        // Padding is rounded up to whole lines of nearly 1000 bytes: 2500 gives three lines,
        // numbered 0, 1000 and 2000.
        for (std::size_t i = 0; i < reply.headerPadding; i += 1000)
            head += "X-Padding-" + std::to_string(i) + ": " + std::string(980, 'p') + "\r\n";
        head += "Connection: close\r\n\r\n";
        if (!sendAll(fd, head.data(), head.size()))
            return;
        if (bodyless)
            return;
        if (reply.stallBeforeBody.count() > 0) {
            std::unique_lock<std::mutex> lock(mutex_);
            // The wait releases the mutex, so other connections go on. When the time runs out with
            // no stop, the body follows.
            wake_.wait_for(lock, reply.stallBeforeBody, [this] { return stopping_; });
            if (stopping_)
                return;
        }
        if (reply.endless) {
            std::string block(16 * 1024, 'e');
            for (;;) {
                {
                    // The lock is let go before sending, since a send blocked on a slow client
                    // would otherwise keep stop() from setting the flag.
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (stopping_)
                        return;
                }
                if (!sendAll(fd, block.data(), block.size()))
                    return;
            }
        }
        // The unset dropAfter is the largest size_t, so the whole body is sent. A 10-byte body
        // with dropAfter 4 sends 4 bytes under a Content-Length of 10.
        std::size_t size = std::min(reply.body.size(), reply.dropAfter);
        if (reply.trickle.count() > 0) {
            for (std::size_t i = 0; i < size; ++i) {
                if (!sendAll(fd, reply.body.data() + i, 1))
                    return;
                std::unique_lock<std::mutex> lock(mutex_);
                // True only when the server is stopping; a plain time-out gives false and the next
                // byte goes out.
                if (wake_.wait_for(lock, reply.trickle, [this] { return stopping_; }))
                    return;
            }
            return;
        }
        if (reply.stallAfter < size) {
            if (!sendAll(fd, reply.body.data(), reply.stallAfter))
                return;
            std::unique_lock<std::mutex> lock(mutex_);
            // Only stop() ends this wait, and the connection then closes with the remaining bytes
            // unsent.
            wake_.wait(lock, [this] { return stopping_; });
            return;
        }
        sendAll(fd, reply.body.data(), size);
        if (reply.dropAfter != std::string::npos) {
            // Reset rather than close in order, so the client cannot take the
            // short body for a whole one.
            linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
    }

    int listener_ = -1;
    int port_ = 0;
    std::thread acceptor_;
    // Mutable so that the const readers of seen_ can lock it.
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::set<int> clients_;
    // Finished threads stay here until stop() joins them.
    std::vector<std::thread> workers_;
    std::map<std::string, Handler> routes_;
    bool ipv6_ = false;
    std::vector<SeenRequest> seen_;
};

} // namespace nimbotest
