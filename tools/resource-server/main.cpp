// resource-server: serves a directory over HTTP the way the game's resource
// server lays it out ("/qoprem1/ios/game/index.html",
// "/qoprem1/ios/version/vantrel_hotfix_demo.json",
// "/qoprem1/ios/update/v<N>.zip"). For running the application against a
// local server; it is no production server. Usage: resource-server --help.
#include <httplib.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

httplib::Server* gServer = nullptr;

constexpr std::size_t kThreads = 64;
constexpr std::size_t kRequestsPerConnection = 10000;

void onSignal(int) {
    if (gServer)
        gServer->stop();
}

void usage() {
    std::puts("usage: resource-server --root DIR [--host ADDR] [--port N] [--port-file FILE] [--quiet]\n"
              "  --root DIR        directory served at \"/\"\n"
              "  --host ADDR       address to listen on (default 127.0.0.1)\n"
              "  --port N          port (default 8640; 0 picks a free one)\n"
              "  --port-file FILE  write the port in use to FILE once listening\n"
              "  --quiet           no request lines");
}

} // namespace

int main(int argc, char** argv) {
    std::string root, host = "127.0.0.1", portFile;
    int port = 8640;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto value = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "resource-server: %s needs a value\n", what);
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--root") {
            root = value("--root");
        } else if (a == "--host") {
            host = value("--host");
        } else if (a == "--port") {
            char* end = nullptr;
            const char* v = value("--port");
            long p = std::strtol(v, &end, 10);
            if (*end || p < 0 || p > 65535) {
                std::fprintf(stderr, "resource-server: bad port %s\n", v);
                return 2;
            }
            port = static_cast<int>(p);
        } else if (a == "--port-file") {
            portFile = value("--port-file");
        } else if (a == "--quiet") {
            quiet = true;
        } else {
            std::fprintf(stderr, "resource-server: unknown argument %s\n", a.c_str());
            usage();
            return 2;
        }
    }
    std::error_code ec;
    if (root.empty() || !std::filesystem::is_directory(root, ec)) {
        std::fprintf(stderr, "resource-server: --root must name a directory\n");
        return 2;
    }

    httplib::Server server;
    // A client keeps its connections open between requests (browsers and
    // the engine up to six to one server), and each open connection holds
    // one of the server's threads until it closes: enough threads for
    // several such clients, and many requests on each connection.
    server.new_task_queue = [] { return new httplib::ThreadPool(kThreads); };
    server.set_keep_alive_max_count(kRequestsPerConnection);
    // An answer goes out as head and body in two writes: without this the
    // body of an answer on a kept connection waits for the client's delayed
    // acknowledgement (some 40 ms an answer).
    server.set_tcp_nodelay(true);
    server.set_mount_point("/", root);
    server.set_file_extension_and_mimetype_mapping("json", "application/json");
    server.set_file_extension_and_mimetype_mapping("zip", "application/zip");
    // Every answer is fresh: the application's own update decides what to keep.
    server.set_post_routing_handler(
        [](const httplib::Request&, httplib::Response& res) { res.set_header("Cache-Control", "no-cache"); });
    if (!quiet) {
        server.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            std::printf("resource-server: %s %s -> %d\n", req.method.c_str(), req.target.c_str(), res.status);
            std::fflush(stdout);
        });
    }
    if (port == 0)
        port = server.bind_to_any_port(host);
    else if (!server.bind_to_port(host, port))
        port = -1;
    if (port < 0) {
        std::fprintf(stderr, "resource-server: cannot listen on %s\n", host.c_str());
        return 1;
    }
    if (!portFile.empty()) {
        std::ofstream out(portFile);
        out << port << "\n";
    }
    std::printf("resource-server: serving %s at http://%s:%d/\n", root.c_str(), host.c_str(), port);
    std::fflush(stdout);
    gServer = &server;
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    bool ok = server.listen_after_bind();
    gServer = nullptr;
    return ok ? 0 : 1;
}
