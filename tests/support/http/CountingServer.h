/*
 * Serves HTTP on a loopback port from one background thread while the test reads its counters from
 * another. The thread's poll loop accepts connections, splits input into request heads, asks the
 * matching route for an answer, and either queues the reply or parks it until the gate opens.
 * Connection buffers belong to that thread alone; the counts, routes, gate and parked answers are
 * shared under one mutex. Callers that need the loop's attention change the state under the mutex
 * and then write to a pipe the loop polls.
 */
#pragma once
// A loopback HTTP/1.1 server that keeps its connections open (keep-alive)
// and counts them: how many are open now, the most ever open at once, and
// how many it accepted. Answers come from routes matched by path prefix; a
// route may hold its answers behind a gate until the test (or another
// route) opens it, so a test can fill the connections of a client and see
// what the client does meanwhile. One thread polls every socket.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "ChangeWait.h"

namespace nimbotest {

class CountingServer {
public:
    // What a handler returns. The defaults make a plain 200 that is sent without waiting.
    struct Answer {
        int status = 200;
        std::string type = "text/plain";
        std::string body;
        // Sent only once the gate is open.
        bool gated = false;
        // Opens the gate as this answer goes out.
        bool opensGate = false;
    };
    using Handler = std::function<Answer(const std::string& target)>;

    CountingServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The port stays 0, so the kernel picks a free one, which getsockname reads back below.
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listener_, 4096) != 0 || ::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("counting server: cannot listen");
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        // Started in the body, not the initialiser list: thread_ is declared before the mutex,
        // routes and counts that loop() uses, and they must exist first.
        thread_ = std::thread([this] { loop(); });
    }

    ~CountingServer() {
        {
            // The flag is set before the poke, so the woken loop is sure to see it. The
            // descriptors are closed only after the join, when nothing polls them.
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        poke();
        thread_.join();
        for (auto& [fd, client] : clients_)
            ::close(fd);
        ::close(listener_);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    CountingServer(const CountingServer&) = delete;
    CountingServer& operator=(const CountingServer&) = delete;

    // The longest matching prefix answers; nothing matching is a 404.
    void route(const std::string& prefix, Handler handler) {
        // Routes may be added while the server runs; the same prefix again replaces its handler.
        std::lock_guard<std::mutex> lock(mutex_);
        routes_[prefix] = std::move(handler);
    }
    void openGate() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Nothing closes the gate again: later gated answers go out without being held. The
            // loop sends those already held once the poke wakes it.
            gateOpen_ = true;
        }
        poke();
    }

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string url(const std::string& target) const { return base() + target; }

    int openNow() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return open_;
    }
    int peakOpen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return peak_;
    }
    int accepted() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return accepted_;
    }
    // Answers waiting for the gate now; the number falls when the gate opens or a waiting
    // connection closes.
    int held() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return static_cast<int>(held_.size());
    }
    // Request targets in the order their heads arrived.
    std::vector<std::string> targets() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return targets_;
    }

    // Waits for a state of the counts (every change wakes it); false when
    // `limit` passes first.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        // `done` may call the accessors above, which lock the mutex themselves, because it is run
        // without the lock.
        return waitForChange(mutex_, changed_, changes_, done, limit);
    }

private:
    // `in` keeps received bytes that do not yet make a whole request head, `out` the reply bytes
    // the socket has not yet taken.
    struct Client {
        std::string in, out;
    };

    // Under the lock: the counts changed.
    void changedLocked() {
        ++changes_;
        changed_.notify_all();
    }

    void poke() {
        const char c = 1;
        // The result can be ignored: if the pipe is full, the bytes in it wake the loop anyway.
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    }

    // The length is what tells the client where the body ends, as the connection stays open after
    // it.
    static std::string reply(const Answer& a) {
        return "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Type: " + a.type +
               "\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: keep-alive\r\n\r\n" +
               a.body;
    }

    // Under the lock: what the request's route answers.
    Answer answerFor(const std::string& target) {
        // The query plays no part in matching, but the handler gets the whole target.
        const std::string path = target.substr(0, target.find('?'));
        const Handler* best = nullptr;
        std::size_t length = 0;
        for (const auto& [prefix, handler] : routes_) {
            // With routes "/a" and "/a/b", "/a/b/c?x=1" goes to "/a/b". Testing `best` as well
            // lets an empty prefix match, whose length is not above 0.
            if (path.compare(0, prefix.size(), prefix) == 0 && (!best || prefix.size() > length)) {
                best = &handler;
                length = prefix.size();
            }
        }
        if (!best) {
            Answer none;
            none.status = 404;
            none.body = "not here";
            return none;
        }
        // The handler runs with the mutex held, so it must not call openGate(), route() or the
        // counters, which would lock it again. It opens the gate through opensGate instead.
        return (*best)(target);
    }

    void handleRequests(int fd, Client& client) {
        // One read may bring several requests or part of one. Each whole head is answered in turn,
        // and an unfinished one stays in `in` for the next read.
        for (;;) {
            const auto end = client.in.find("\r\n\r\n");
            if (end == std::string::npos)
                return;
            const std::string head = client.in.substr(0, end);
            client.in.erase(0, end + 4);
            const auto firstSpace = head.find(' ');
            const auto secondSpace = head.find(' ', firstSpace + 1);
            // For "GET /x HTTP/1.1" the spaces are at 3 and 6, so two characters from position 4
            // give "/x".
            const std::string target = firstSpace == std::string::npos
                                           ? std::string()
                                           : head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
            std::lock_guard<std::mutex> lock(mutex_);
            targets_.push_back(target);
            Answer answer = answerFor(target);
            // Set before the check below, so an answer that is both gated and opens the gate is
            // not held. Answers held earlier leave at the top of the next pass, before the loop
            // polls again, so no poke is needed.
            if (answer.opensGate)
                gateOpen_ = true;
            if (answer.gated && !gateOpen_)
                held_.emplace_back(fd, std::move(answer));
            else
                client.out += reply(answer);
            changedLocked();
        }
    }

    void loop() {
        for (;;) {
            std::vector<pollfd> fds;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
                // Runs before the poll list is built, so the released replies ask for POLLOUT in
                // this same pass.
                if (gateOpen_ && !held_.empty()) {
                    for (auto& [fd, answer] : held_) {
                        auto it = clients_.find(fd);
                        if (it != clients_.end())
                            it->second.out += reply(answer);
                    }
                    held_.clear();
                    changedLocked();
                }
            }
            fds.push_back({wake_[0], POLLIN, 0});
            fds.push_back({listener_, POLLIN, 0});
            // POLLOUT is asked for only with bytes to send; an idle socket is nearly always
            // writable and would keep poll from sleeping.
            for (auto& [fd, client] : clients_)
                fds.push_back({fd, static_cast<short>(POLLIN | (client.out.empty() ? 0 : POLLOUT)), 0});
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR)
                return;
            if (fds[0].revents) {
                char drain[64];
                // Emptied completely, or poll would return at once for the leftover bytes. Several
                // pokes become one wake-up.
                while (::read(wake_[0], drain, sizeof drain) > 0) {
                }
            }
            // Ends first, so a connection the client closed is not counted
            // beside the one it opens next.
            for (std::size_t i = 2; i < fds.size(); ++i) {
                const int fd = fds[i].fd;
                Client& client = clients_[fd];
                bool closed = (fds[i].revents & (POLLERR | POLLHUP)) != 0;
                if (fds[i].revents & POLLIN) {
                    char buffer[16384];
                    // One read a pass is enough: poll reports the socket again while data remains.
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        client.in.append(buffer, static_cast<std::size_t>(n));
                        handleRequests(fd, client);
                    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                        closed = true;
                    }
                }
                if (!closed && !client.out.empty() && (fds[i].revents & POLLOUT)) {
                    // The socket may take only part of the reply; the rest waits for the next
                    // POLLOUT. MSG_NOSIGNAL turns a vanished client into an error instead of a
                    // SIGPIPE that would end the test program.
                    const ssize_t n = ::send(fd, client.out.data(), client.out.size(), MSG_NOSIGNAL);
                    if (n > 0)
                        client.out.erase(0, static_cast<std::size_t>(n));
                    else if (errno != EAGAIN && errno != EINTR)
                        closed = true;
                }
                if (closed) {
                    ::close(fd);
                    clients_.erase(fd);
                    std::lock_guard<std::mutex> lock(mutex_);
                    // The kernel may give this descriptor number to the next connection, which
                    // must not receive an answer parked for the old one.
                    held_.erase(std::remove_if(held_.begin(), held_.end(),
                                               [fd](const auto& h) { return h.first == fd; }),
                                held_.end());
                    --open_;
                    changedLocked();
                }
            }
            if (fds[1].revents & POLLIN) {
                for (;;) {
                    // Accepts until the non-blocking listener has no more, after the closed
                    // connections are cleared away, so a reused number starts with a fresh Client.
                    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (fd < 0)
                        break;
                    clients_[fd];
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++accepted_;
                    // The count is raised inside the max: with 2 open and a peak of 2, both become
                    // 3.
                    peak_ = std::max(peak_, ++open_);
                    changedLocked();
                }
            }
        }
    }

    int listener_ = -1;
    // The loop polls and drains [0]; poke() writes to [1].
    int wake_[2] = {-1, -1};
    int port_ = 0;
    std::thread thread_;
    std::map<int, Client> clients_; // the server thread's own
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t changes_ = 0;
    bool stopping_ = false;
    bool gateOpen_ = false;
    std::map<std::string, Handler> routes_;
    // Each parked answer with the descriptor of the connection that asked, in order of arrival.
    std::vector<std::pair<int, Answer>> held_;
    std::vector<std::string> targets_;
    int open_ = 0, peak_ = 0, accepted_ = 0;
};

// An answer of `body` as `type`; `gated`: held until the server's gate opens.
inline CountingServer::Answer answer(std::string body, std::string type, bool gated = false) {
    CountingServer::Answer a;
    a.body = std::move(body);
    a.type = std::move(type);
    a.gated = gated;
    return a;
}

} // namespace nimbotest
