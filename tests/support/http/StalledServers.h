/*
 * Keeps listening sockets whose clients get a connection but no bytes back. The constructor opens
 * the sockets and a wake pipe, then starts loop, which polls the pipe, the listeners and the
 * clients in one array and tells them apart by index. The loop updates the counts per server under
 * the mutex and signals changes, on which held, heldInAll and waitFor rely. The destructor sets a
 * flag, writes to the pipe and joins the thread before closing the descriptors.
 */
#pragma once
// Loopback servers that accept connections and never answer, each on a port
// of its own of 127.0.0.1: what a page meets when the servers it names hang.
// One thread accepts for all of them, reads and drops what clients send and
// counts the connections each one holds open.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ChangeWait.h"

namespace nimbotest {

class StalledServers {
public:
    explicit StalledServers(int count) {
        if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0)
            throw std::runtime_error("stalled servers: no pipe");
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            // The port stays 0, so the kernel picks a free one, which getsockname reads back
            // below.
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
                ::listen(fd, 256) != 0)
                throw std::runtime_error("stalled servers: cannot listen");
            socklen_t len = sizeof addr;
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
            // The three vectors grow together, so one index names the same server in all of them.
            listeners_.push_back(fd);
            ports_.push_back(ntohs(addr.sin_port));
            held_.push_back(0);
        }
        // Started last: listeners_ and ports_ do not change from here on, so they are read without
        // the lock.
        thread_ = std::thread([this] { loop(); });
    }

    ~StalledServers() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        const char byte = 0;
        // The loop polls without a time limit, so the flag alone could go unnoticed for as long as
        // no client stirs; this byte ends the wait.
        [[maybe_unused]] auto n = ::write(wake_[1], &byte, 1);
        thread_.join();
        // With the thread joined nothing else touches clients_, so no lock is needed.
        for (const auto& [fd, server] : clients_)
            ::close(fd);
        for (int fd : listeners_)
            ::close(fd);
        ::close(wake_[0]);
        ::close(wake_[1]);
    }

    StalledServers(const StalledServers&) = delete;
    StalledServers& operator=(const StalledServers&) = delete;

    int count() const { return static_cast<int>(ports_.size()); }
    // Servers are numbered from 0 to count() - 1; the index is not checked.
    int port(int server) const { return ports_[server]; }
    std::string url(int server, const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(ports_[server]) + path;
    }

    // Connections server `server` holds open now.
    int held(int server) const {
        std::lock_guard<std::mutex> lock(mutex_);
        return held_[server];
    }
    int heldInAll() const {
        std::lock_guard<std::mutex> lock(mutex_);
        int n = 0;
        for (int h : held_)
            n += h;
        return n;
    }

    // Waits until `done` holds (checked whenever a connection comes or
    // goes); false when `limit` passed first.
    bool waitFor(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        return waitForChange(mutex_, changed_, changes_, done, limit);
    }

private:
    void loop() {
        std::vector<char> sink(4096);
        for (;;) {
            // Built anew each round because clients_ changes. With two servers, index 0 is the
            // pipe, 1 and 2 are the listeners, and clients follow from 3.
            std::vector<pollfd> fds;
            fds.push_back({wake_[0], POLLIN, 0});
            for (int fd : listeners_)
                fds.push_back({fd, POLLIN, 0});
            for (const auto& [fd, server] : clients_)
                fds.push_back({fd, POLLIN, 0});
            ::poll(fds.data(), fds.size(), -1);
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_)
                    return;
            }
            bool moved = false;
            for (std::size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                const int fd = fds[i].fd;
                if (i <= listeners_.size()) {
                    // Takes one connection per listener and round; further ones keep the listener
                    // readable for the next poll. Being non-blocking, it fails instead of hanging
                    // when the client has already gone.
                    const int client = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
                    if (client < 0)
                        continue;
                    // Index 0 is the pipe, so listener i belongs to server i - 1. Listeners come
                    // before clients in the array, so a descriptor closed further down cannot be
                    // reused by an accept in the same round.
                    clients_[client] = static_cast<int>(i - 1);
                    std::lock_guard<std::mutex> lock(mutex_);
                    ++held_[i - 1];
                    ++changes_;
                    moved = true;
                    continue;
                }
                // What the client sends is read and dropped; nothing is ever
                // answered. A client that leaves gives its connection back.
                const ssize_t got = ::read(fd, sink.data(), sink.size());
                // Zero means the client closed its end. EAGAIN and EINTR leave the connection
                // held; other errors, such as a reset, end it.
                if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) {
                    const int server = clients_[fd];
                    clients_.erase(fd);
                    ::close(fd);
                    std::lock_guard<std::mutex> lock(mutex_);
                    --held_[server];
                    ++changes_;
                    moved = true;
                }
            }
            if (moved)
                changed_.notify_all();
        }
    }

    std::vector<int> listeners_;
    std::vector<int> ports_;
    // Used by the loop's thread alone until the destructor has joined it, hence outside the mutex.
    std::map<int, int> clients_; // descriptor -> server
    int wake_[2] = {-1, -1};
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<int> held_;
    // Grows with each connection that comes or goes and never falls, so one that does both between
    // two looks still shows, though held_ is back at its old value.
    std::uint64_t changes_ = 0;
    bool stopping_ = false;
    std::thread thread_;
};

} // namespace nimbotest
