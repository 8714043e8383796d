#include "engine/services/websocket/PyWebSocketServer.h"
#include "support/LifeWatch.h"
#include "support/RequiredTool.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace nimbotest {

const char* pythonForWebSockets() {
    return kSystemPython;
}
const char* webSocketServerScript() {
    return NIMBO_WS_SERVER_SCRIPT;
}

PyWebSocketServer::PyWebSocketServer(const std::string& certFile, const std::string& keyFile)
    : secure_(!certFile.empty()) {
    int in[2], out[2];
    if (pipe(in) != 0)
        return;
    if (pipe(out) != 0) {
        close(in[0]);
        close(in[1]);
        return;
    }
    std::vector<std::string> args = {pythonForWebSockets(), webSocketServerScript()};
    if (secure_) {
        args.insert(args.end(), {"--cert", certFile, "--key", keyFile});
    }
    // Made before the fork: the child of a process with threads may only
    // make async-signal-safe calls until it execs, and an allocation there
    // hung for good when another thread held the allocator's lock.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        // Goes with a test that aborts, so nothing keeps CTest's output pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        dup2(in[0], 0);
        dup2(out[1], 1);
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(in[0]);
    close(out[1]);
    stdinFd_ = in[1];
    if (pid_ < 0) {
        close(out[0]);
        return;
    }
    // The first line names the ports; it is waited for while the server
    // starts, however slowly a loaded machine lets it.
    std::string line;
    pollfd p{out[0], POLLIN, 0};
    LifeWatch life(pid_);
    while (line.find('\n') == std::string::npos && life.goesOn()) {
        // The poll returns at the next output; its bound only lets the
        // watch look again.
        const int ready = poll(&p, 1, 1000);
        if (ready == 0 || (ready < 0 && errno == EINTR))
            continue;
        if (ready < 0)
            break;
        char buffer[256];
        ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        line.append(buffer, static_cast<size_t>(n));
    }
    close(out[0]);
    std::sscanf(line.c_str(), "READY %d %d", &wsPort_, &rawPort_);
}

PyWebSocketServer::~PyWebSocketServer() {
    if (stdinFd_ >= 0)
        close(stdinFd_); // the server stops when its input ends
    if (pid_ > 0) {
        for (int i = 0; i < 300; ++i) {
            if (waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            usleep(10000);
        }
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::string PyWebSocketServer::url(const std::string& path) const {
    return std::string(secure_ ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(wsPort_) + path;
}

std::string PyWebSocketServer::rawUrl(const std::string& path) const {
    return "ws://127.0.0.1:" + std::to_string(rawPort_) + path;
}

namespace {
bool run(const std::string& command) {
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}
} // namespace

bool TestCertificates::make(const std::string& dir) {
    caFile = dir + "/ca.pem";
    serverCert = dir + "/server.pem";
    serverKey = dir + "/server.key";
    otherCert = dir + "/other.pem";
    otherKey = dir + "/other.key";
    const std::string ca =
        "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=NimboTestCA -keyout " + dir +
        "/ca.key -out " + caFile;
    auto leaf = [&](const std::string& cert, const std::string& key, const std::string& san) {
        const std::string csr = cert + ".csr", ext = cert + ".ext";
        FILE* f = std::fopen(ext.c_str(), "w");
        if (!f)
            return false;
        std::fprintf(f, "subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n",
                     san.c_str());
        std::fclose(f);
        return run("openssl req -newkey rsa:2048 -nodes -subj /CN=nimbo-test -keyout " + key + " -out " +
                   csr) &&
               run("openssl x509 -req -in " + csr + " -CA " + caFile + " -CAkey " + dir +
                   "/ca.key -CAcreateserial -days 2 -out " + cert + " -extfile " + ext);
    };
    return run(ca) && leaf(serverCert, serverKey, "IP:127.0.0.1,DNS:localhost") &&
           leaf(otherCert, otherKey, "DNS:other.example");
}

} // namespace nimbotest
