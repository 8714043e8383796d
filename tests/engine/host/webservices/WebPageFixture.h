#pragma once
// A web game run by the engine host on headless EGL, served by a loopback
// HTTP server that the test fills: fixed files for GET, and routes that echo
// what they were sent, answer slowly, fail or drop the connection half-way.
#include "support/host/HostFixture.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib {
class Server;
}

namespace nimbotest {

class WebServer {
public:
    struct Seen {
        std::string method, path, body, contentType;
    };
    WebServer();
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    // A file served for GET at `path`.
    void put(const std::string& path, const std::string& body, int status = 200,
             const std::string& type = "text/plain");
    std::string url(const std::string& path) const;
    // GETs of `path` wait, unanswered, until release(path) or the server stops.
    void hold(const std::string& path);
    void release(const std::string& path);
    int port() const { return port_; }
    std::vector<Seen> seen() const;
    int count(const std::string& method, const std::string& path) const;

private:
    void record(const std::string& method, const std::string& path, const std::string& body,
                const std::string& type);

    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    mutable std::mutex mutex_;
    std::map<std::string, std::pair<int, std::pair<std::string, std::string>>> files_;
    std::vector<Seen> seen_;
    std::set<std::string> held_;
    std::condition_variable released_;
    std::atomic<bool> stopping_{false};
};

class WebPage : public HostFixture {
protected:
    void SetUp() override;
    // Starts `html` as the web game's entry page and runs until it has loaded.
    void startPage(const std::string& html = "<html><body></body></html>");
    // Starts `html` without waiting for it to load.
    void openPage(const std::string& html);
    // Evaluates a script, then ticks until `condition` (a script expression)
    // is true; false when it never became true.
    bool runUntil(const std::string& condition);
    std::string eval(const std::string& source) { return evalScript(source.c_str()); }
    // Ticks a number of frames.
    void frames(int n);

    WebServer server;
    std::string states;
};

} // namespace nimbotest
