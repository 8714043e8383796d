#pragma once
// The independent WebSocket peer of the tests and benchmarks: a Python
// `websockets` server (ws, or wss with a certificate) and a raw TCP server
// for broken peers, run as a child process on 127.0.0.1 (see
// ws_test_server.py for its paths). Also makes a throw-away certificate
// authority with the openssl tool.
#include <string>
#include <sys/types.h>

namespace nimbotest {

class PyWebSocketServer {
public:
    // Empty cert: plain ws.
    explicit PyWebSocketServer(const std::string& certFile = {}, const std::string& keyFile = {});
    ~PyWebSocketServer();
    PyWebSocketServer(const PyWebSocketServer&) = delete;
    PyWebSocketServer& operator=(const PyWebSocketServer&) = delete;

    bool ready() const { return wsPort_ > 0; }
    int wsPort() const { return wsPort_; }
    int rawPort() const { return rawPort_; }
    // "ws://127.0.0.1:<port>" + path (or wss:// when secure).
    std::string url(const std::string& path) const;
    std::string rawUrl(const std::string& path) const;

private:
    pid_t pid_ = -1;
    int stdinFd_ = -1;
    int wsPort_ = 0;
    int rawPort_ = 0;
    bool secure_ = false;
};

// A certificate authority and two server certificates it signed: one for
// 127.0.0.1 and localhost, one for another host name only.
struct TestCertificates {
    std::string caFile;
    std::string serverCert, serverKey;
    std::string otherCert, otherKey;
    // Made in `dir` with the openssl tool; false when that failed.
    bool make(const std::string& dir);
};

// The path of the Debian python3 interpreter with `websockets`.
const char* pythonForWebSockets();
// The server script.
const char* webSocketServerScript();

} // namespace nimbotest
