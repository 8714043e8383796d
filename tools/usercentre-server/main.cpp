// usercentre-server: a stand-in for the publisher's user-centre server on
// 127.0.0.1, for running the application's login, pay road and user centre
// locally (canned accounts and pages). No real publisher server is reached.
// Usage: usercentre-server --help.
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/base/DNSettings.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

// Written by the signal handler and read by the loop in main; volatile sig_atomic_t is a type the
// standard lets a handler assign.
volatile std::sig_atomic_t gStop = 0;

// Sets the flag and nothing else, because few library calls are allowed inside a handler;
// server.stop() therefore runs in main, after the wait loop ends.
void onSignal(int) {
    gStop = 1;
}

void usage() {
    std::puts("usage: usercentre-server [--port N] [--port-file FILE] [--quiet]\n"
              "  --port N          port on 127.0.0.1 (default 0: a free one)\n"
              "  --port-file FILE  write the port in use to FILE once listening\n"
              "  --quiet           no request lines\n"
              "Accounts: player01 / secret1 (1000 platform coins, 50 yuan of vouchers, 30 star coins),\n"
              "player02 / secret2 (nothing). Every SMS code is 123456.\n"
              "The API base is http://127.0.0.1:<port>/sdkapicoupon2/; the customer-service chat page is\n"
              "http://127.0.0.1:<port>/webchatbot/h5chat.html (nimbo-app --usercentre-chat).");
}

} // namespace

// Exit status: 0 for help or a normal stop, 2 for a bad argument, 1 when the port cannot be opened
// or the port file cannot be written.
int main(int argc, char** argv) {
    int port = 0;
    std::string portFile;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--port" && i + 1 < argc) {
            // strtol leaves end at the first character it cannot read, so "80x" is refused for its
            // "x" and 70000 for its range. A "--port" with no value after it fails the test above
            // and ends up as an unknown argument.
            char* end = nullptr;
            const long p = std::strtol(argv[++i], &end, 10);
            if (*end || p < 0 || p > 65535) {
                std::fprintf(stderr, "usercentre-server: bad port %s\n", argv[i]);
                return 2;
            }
            port = static_cast<int>(p);
        } else if (a == "--port-file" && i + 1 < argc) {
            portFile = argv[++i];
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr, "usercentre-server: unknown argument %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    ucserver::StandInServer server(DNSettings::defaultWireKeyList());
    server.setTaskSignSalt(DNSettings::taskSignSalt());
    if (!quiet) {
        // One line per request: what was asked, for whom, and how it ended.
        server.setRequestObserver(
            [](const std::string& path, const std::string& account, const std::string& result) {
                std::printf("usercentre-server: %s %s %s\n", path.c_str(),
                            account.empty() ? "-" : account.c_str(), result.c_str());
                // Stdout into a pipe or file is buffered in blocks, so without the flush a log
                // reader would see request lines late.
                std::fflush(stdout);
            });
    }
    if (!server.start(port)) {
        std::fprintf(stderr, "usercentre-server: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    // With port 0 the number is known only after start() has succeeded, so the file is written
    // from server.port(), not from the option.
    if (!portFile.empty()) {
        // Written whole under a name of its own, then renamed into place.
        std::string tmp = portFile + ".XXXXXX";
        // mkstemp puts the real name into tmp in place, and rename and unlink below use it. The
        // name sits beside the target because rename does not work across file systems; the rename
        // lets a process waiting for the file see the whole number or no new file.
        const int fd = mkstemp(tmp.data());
        if (fd < 0) {
            std::fprintf(stderr, "usercentre-server: cannot write %s\n", portFile.c_str());
            return 1;
        }
        const std::string line = std::to_string(server.port()) + "\n";
        // A short write counts as a failure too, so a cut-off port number is never renamed into
        // place.
        const bool written = write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
        close(fd);
        if (!written || std::rename(tmp.c_str(), portFile.c_str()) != 0) {
            unlink(tmp.c_str());
            std::fprintf(stderr, "usercentre-server: cannot write %s\n", portFile.c_str());
            return 1;
        }
    }
    if (!quiet)
        std::printf("usercentre-server: listening at %s\n", server.apiBase().c_str());
    std::fflush(stdout);
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    while (!gStop)
        pause();
    server.stop();
    return 0;
}
