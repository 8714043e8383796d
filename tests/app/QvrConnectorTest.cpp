// The base-package update run against a loopback resource server: version
// decisions, download and unpacking into the preload directory, and every
// kind of bad answer, which must end the run without losing the preload
// content.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <csignal>
#include <filesystem>
#include <fstream>

#include "ShellTestSupport.h"
#include "app/QvrConnector.h"
#include "app/update/BasePackage.h"
#include "platform/foundation/RunLoop.h"
#include "platform/foundation/Sandbox.h"
#include "platform/foundation/URLCache.h"
#include "platform/net/LoopbackHttpServer.h"
#include "support/HangLimit.h"
#include "support/TempDir.h"

namespace fs = std::filesystem;
using shelltest::ResourceServer;

namespace {

// Drives a connector on the main run loop against servers on the loopback interface and judges a
// run by three traces: the loading status, the files left on disk and the number of requests the
// server saw. A test lays out its directories and server answers first, then builds the connector
// from the finished options and starts it. Within a test the server and the scratch directory are
// shared, so table cases take a fresh root and compare request counts before and after. Two
// further local servers misbehave on the wire, by never ending a body or by sending it byte by
// byte.
constexpr const char* kVersionPath = "/qoprem1/ios/version/vantrel_hotfix_demo.json";

// The same text serves as the server's answer and as the version file in the bundle, the preload
// directory and the package. versionJson(4) gives {"basepackMin":1,"basepackVer":4}; with an empty
// digest the key is left out altogether, not written as an empty string.
std::string versionJson(std::int64_t cur, std::int64_t min = 1, const std::string& digest = "") {
    nlohmann::json j = {{"basepackMin", min}, {"basepackVer", cur}};
    if (!digest.empty())
        j["basepackSha256"] = digest;
    return j.dump();
}

// Parent directories are made on the way, so tests can plant files under roots that do not exist
// yet. The stream is a temporary and closes at the end of the statement, so the content is in
// place before a connector starts.
void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

class QvrConnectorTest : public ::testing::Test {
protected:
    // Hangs the three directories under one root, so cases with different roots share nothing on
    // disk. Tests change single fields afterwards, before they hand the options to a connector.
    QvrConnector::Options options(const fs::path& root) {
        QvrConnector::Options o;
        o.bundleResources = root / "bundle";
        o.caches = root / "caches";
        o.documents = root / "documents";
        o.entryUrl = server.url("/qoprem1/ios/game/index.html");
        o.versionUrl = server.url(kVersionPath);
        o.packageRoot = server.url("/qoprem1/ios/update"); // the "/" is added
        o.testMode = false;
        // Millisecond delays keep runs that use up their tries short. The caps below are what the
        // tests count on: at most 3 requests for the version file and 2 for the package.
        o.firstRetryDelay = std::chrono::milliseconds(5);
        o.maxRetryDelay = std::chrono::milliseconds(20);
        o.maxServerTries = 3;
        o.maxDownloadTries = 2;
        o.stepPause = 0.005;
        return o;
    }
    // Works out the connector's preload directory without a connector, so tests can plant files
    // there before one is built.
    fs::path preloadOf(const QvrConnector::Options& o) {
        auto p =
            fs::path(o.caches.string() + "/" + QvrConnector::preloadDirName(o.entryUrl)).lexically_normal();
        // A path ending in a slash has an empty filename, and its parent is the same path without
        // the slash: "caches/x/" becomes "caches/x". The string comparison with getPreloadDir()
        // needs this form.
        return p.filename().empty() ? p.parent_path() : p;
    }
    // The version file inside carries the package's own number, which a later launch finds in the
    // preload directory. Extra entries follow the three standard ones in the given order, and
    // unsafe names are passed through unchanged. The scratch zip is removed and written anew on
    // each call, so one file name is enough.
    std::string package(std::int64_t version, std::vector<std::pair<std::string, std::string>> extra = {}) {
        std::vector<std::pair<std::string, std::string>> entries = {
            {"vantrel_hotfix_demo.json", versionJson(version)},
            {"index.html", "<html>v" + std::to_string(version) + "</html>"},
            {"js/game.js", "var version = " + std::to_string(version) + ";"}};
        for (auto& e : extra)
            entries.push_back(std::move(e));
        return shelltest::zipBytes((scratch / "p.zip").string(), entries);
    }
    // The path must match what the connector builds from packageRoot, a slash and the version: 4
    // is served at /qoprem1/ios/update/v4.zip.
    void servePackage(std::int64_t version, std::string bytes) {
        server.put("/qoprem1/ios/update/v" + std::to_string(version) + ".zip", std::move(bytes));
    }
    // Counts requests, not successes: a try that fails is included. The count grows over the whole
    // test, so callers that run several connectors subtract an earlier reading.
    int downloads(std::int64_t version) {
        return server.count("/qoprem1/ios/update/v" + std::to_string(version) + ".zip");
    }
    // True means only that the run came to its end, with or without an update; failed downloads
    // end it too. False means the hang limit passed first, and then the status is not worth
    // checking.
    bool run(QvrConnector& c) {
        c.startConnService();
        return platform::RunLoop::main().runUntil([&] { return c.snapshot().h5IsHotfixEnd; },
                                                  nimbotest::kHangLimit);
    }

    // The test framework builds a new fixture for each test, so request counts and files do not
    // carry over from one test to the next.
    ResourceServer server;
    nimbotest::TempDir scratch;
};

TEST_F(QvrConnectorTest, UpdateDecisions) {
    struct Case {
        const char* what;
        // An empty value means that no version file is written in that place, which differs from a
        // file holding version 0.
        std::optional<std::int64_t> shipped, preload;
        std::int64_t server, serverMin;
        // Also the expected needReload and the choice between RECONN and CONN. For example shipped
        // 3, preload 2 and server 3 clear the older preload and stay at 3 without a download,
        // while preload 5 against server 4 stays at 5.
        bool download;
        const char* reloadVersion;
        bool preloadCleared;
    } cases[] = {
        {"equal versions", 3, std::nullopt, 3, 1, false, "3", false},
        {"server newer", 3, std::nullopt, 4, 1, true, "4", false},
        {"preload older than shipped", 3, 2, 3, 1, false, "3", true},
        {"preload newer than server", 3, 5, 4, 1, false, "5", false},
        {"preload equal to shipped", 3, 3, 3, 1, false, "3", false},
        {"nothing local, server 0", std::nullopt, std::nullopt, 0, 0, false, "0", false},
        {"nothing local, server 1", std::nullopt, std::nullopt, 1, 0, true, "1", false},
        {"preload only", std::nullopt, 4, 4, 1, false, "4", false},
        {"basepackMin above the client", 3, std::nullopt, 3, 9, false, "3", false},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path root = scratch / ("case" + std::to_string(n++));
        auto o = options(root);
        if (c.shipped)
            writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(*c.shipped));
        fs::path preload = preloadOf(o);
        if (c.preload) {
            writeText(preload / "vantrel_hotfix_demo.json", versionJson(*c.preload));
            writeText(preload / "old.js", "old");
        }
        // The package is served even where no download is expected, so a wrong decision would
        // succeed and show in the count and the status instead of being hidden by a 404.
        server.put(kVersionPath, versionJson(c.server, c.serverMin));
        servePackage(c.server, package(c.server));
        // Versions 3 and 4 come up in several cases on the same server, so only the difference
        // belongs to this case.
        int before = downloads(c.server);

        QvrConnector connector(o);
        EXPECT_EQ(connector.loadingStatus(),
                  (nlohmann::json{{"isHotfixEnd", false}, {"needReload", false}, {"reload_version", ""}}));
        ASSERT_TRUE(run(connector));
        auto status = connector.loadingStatus();
        EXPECT_EQ(status["isHotfixEnd"], true);
        EXPECT_EQ(status["needReload"], c.download);
        EXPECT_EQ(status["reload_version"], c.reloadVersion);
        EXPECT_EQ(downloads(c.server) - before, c.download ? 1 : 0);
        EXPECT_EQ(connector.snapshot().connResult, c.download ? CONN_RES::RECONN : CONN_RES::CONN);
        if (c.preload) {
            // No package contains old.js, so it survives only if the directory was neither cleared
            // as outdated nor replaced by a download.
            EXPECT_EQ(fs::exists(preload / "old.js"), !c.preloadCleared && !c.download);
        }
    }
}

TEST_F(QvrConnectorTest, DownloadReplacesThePreloadContent) {
    auto o = options(scratch / "app");
    writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
    fs::path preload = preloadOf(o);
    // This file is not in the new package. The exact listing after the run shows that the old
    // content is replaced, not merged with the new.
    writeText(preload / "stale.txt", "from an earlier package");
    writeText(o.documents / "v4.zip", "an older download of the same name");
    writeText(o.documents / "v2.zip", "another version");
    server.put(kVersionPath, versionJson(4));
    // The name ending in a slash with an empty body is a directory entry, so unpacking has to cope
    // with both that and a file inside the directory.
    std::string bytes = package(4, {{"img/", ""}, {"img/a.png", std::string(3000, 'p')}});
    servePackage(4, bytes);

    QvrConnector connector(o);
    EXPECT_EQ(connector.getPreloadDir(), std::optional<std::string>(preload.string()));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(run(connector));
    std::string out = testing::internal::GetCapturedStdout();

    std::vector<std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(preload))
        files.push_back(e.path().lexically_relative(preload).string());
    // Directory iteration has no defined order, so the names are sorted before they are compared
    // with the expected list.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"img", "img/a.png", "index.html", "js", "js/game.js",
                                               "vantrel_hotfix_demo.json"}));
    EXPECT_EQ(shelltest::readFile((preload / "js/game.js").string()), "var version = 4;");
    // The package stays in the documents directory, replacing the old file of
    // that name; other versions stay beside it.
    EXPECT_EQ(shelltest::readFile((o.documents / "v4.zip").string()), bytes);
    EXPECT_TRUE(fs::exists(o.documents / "v2.zip"));
    EXPECT_FALSE(fs::exists(o.documents / "v4.zip.download"));
    EXPECT_EQ(connector.loadingStatus(),
              (nlohmann::json{{"isHotfixEnd", true}, {"needReload", true}, {"reload_version", "4"}}));

    // The version file was asked for with the current time.
    std::string request;
    // The server records queries with the paths, so the version request is found by its prefix; if
    // there were several, the last one is kept.
    for (const auto& r : server.requests())
        if (r.rfind(kVersionPath, 0) == 0)
            request = r;
    ASSERT_EQ(request.rfind(std::string(kVersionPath) + "?t=", 0), 0u) << request;
    // Skips the two characters of "t=" and reads the rest as seconds since the epoch. The check
    // below leaves a minute either way for slow machines.
    long long t = std::stoll(request.substr(request.find("t=") + 2));
    long long now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    EXPECT_LE(std::llabs(now - t), 60);

    // Every line of the connector carries its prefix.
    EXPECT_NE(out.find("QvrConnector|stepDownloadBasepack|syn success|tryCnt:0 pack:" +
                       server.url("/qoprem1/ios/update/v4.zip")),
              std::string::npos)
        << out;
    // The debug output (listings, the end of the run) only when asked for.
    EXPECT_EQ(out.find("CONNECTED!!!!!"), std::string::npos) << out;
    EXPECT_EQ(out.find("printProtocol"), std::string::npos) << out;

    // The next launch finds the unpacked version and downloads nothing.
    QvrConnector again(o);
    // Read after the first run, whose download is already counted. The second connector sees 3 in
    // the bundle, 4 in the preload directory and 4 on the server, so it has nothing to fetch.
    int before = downloads(4);
    ASSERT_TRUE(run(again));
    EXPECT_EQ(downloads(4), before);
    EXPECT_EQ(again.loadingStatus()["needReload"], false);
    EXPECT_EQ(again.loadingStatus()["reload_version"], "4");
}

TEST_F(QvrConnectorTest, RetriesRecoverFromPassingFailures) {
    auto o = options(scratch / "app");
    writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
    ResourceServer::File version;
    version.body = versionJson(4);
    // Two failures and then a good answer make three requests, just the cap. The package below
    // fails once and arrives on its second and last try, so both steps recover at the edge of
    // their limits.
    version.failFirst = 2;
    server.put(kVersionPath, version);
    ResourceServer::File pack;
    pack.body = package(4);
    pack.failFirst = 1;
    servePackage(4, pack.body);
    // Put on the same path after the plain package, so that the answer which fails first is the
    // one served.
    server.put("/qoprem1/ios/update/v4.zip", pack);
    o.maxServerTries = 3;
    o.maxDownloadTries = 2;
    QvrConnector connector(o);
    ASSERT_TRUE(run(connector));
    EXPECT_EQ(server.count(kVersionPath), 3);
    EXPECT_EQ(downloads(4), 2);
    EXPECT_EQ(connector.loadingStatus()["needReload"], true);
}

TEST_F(QvrConnectorTest, VersionRequestsStartWithAnEmptySharedUrlCache) {
    // The application's caches: the platform's shared URL cache beside the
    // connector's own directories.
    struct HomeSwap {
        // Initialised before the constructor's body runs, so it holds the old home, not the new
        // one. The destructor puts it back even when a failed assertion leaves the test early.
        fs::path before = platform::Sandbox::home();
        explicit HomeSwap(const fs::path& home) { platform::Sandbox::setHome(home); }
        ~HomeSwap() { platform::Sandbox::setHome(before); }
    } swap(scratch / "home");
    auto o = options(scratch / "unused");
    // Must come after the swap, or the run would work on the caches of the previous home.
    o.caches = platform::Sandbox::caches();
    const fs::path shared = platform::URLCache::shared()->diskDirectory();
    writeText(shared / "Version" / "entry", "a version file kept from an earlier run");
    // Local and server versions are equal, so nothing is downloaded and a change in the caches
    // comes from the start of the run alone.
    writeText(preloadOf(o) / "vantrel_hotfix_demo.json", versionJson(3));
    server.put(kVersionPath, versionJson(3));
    QvrConnector connector(o);
    ASSERT_TRUE(run(connector));
    EXPECT_EQ(server.count(kVersionPath), 1);
    EXPECT_TRUE(fs::is_directory(shared));
    // Only the content of the shared cache goes. Its directory stays, and so does the preload
    // directory, which lives under the same caches.
    EXPECT_TRUE(fs::is_empty(shared));
    EXPECT_TRUE(fs::exists(preloadOf(o) / "vantrel_hotfix_demo.json"));
}

// Bad answers of the server: each ends the run after its capped retries, with
// the preload directory and the documents as they were.
TEST_F(QvrConnectorTest, BadAnswersEndTheRunAndKeepThePreloadContent) {
    std::string good = package(4);
    // Has the length of a SHA-256 in hex, so the case is about a digest that differs, not one of
    // the wrong length.
    std::string digestOfOther(64, '0');
    struct Case {
        const char* what;
        std::string version;
        int versionStatus;
        std::optional<ResourceServer::File> pack;
        int expectVersionRequests;
        int expectDownloads;
    };
    ResourceServer::File cut;
    cut.body = good;
    cut.cutOff = true;
    ResourceServer::File page;
    page.body = "<html>404 Not Found</html>";
    page.status = 404;
    ResourceServer::File truncated;
    // A zip ends with a 22-byte end record when it has no comment, so dropping 30 bytes removes
    // that record and part of the directory before it.
    truncated.body = good.substr(0, good.size() - 30);
    ResourceServer::File escaping;
    // From root/caches/x two levels up is root/escaped.js, and from one level deeper it is
    // caches/escaped.js. Both places are checked after the run.
    escaping.body = package(4, {{"../../escaped.js", "evil()"}});
    ResourceServer::File absolute;
    // The target lies in the test's own scratch directory, where an entry written outside the
    // preload directory would be noticed.
    absolute.body = package(4, {{(scratch / "absolute.js").string(), "evil()"}});
    ResourceServer::File bomb;
    // 8 MiB of zeros deflate to a few kilobytes, so the download looks harmless and only the
    // unpacked size gives it away.
    bomb.body = package(4, {{"zeros.bin", std::string(8 << 20, '\0')}});
    ResourceServer::File htmlOk;
    htmlOk.body = "<html>this is not a zip</html>";
    ResourceServer::File goodPack;
    goodPack.body = good;
    // The two counts show where a run fails. A bad version file is asked for 3 times and no
    // package is fetched; a bad package costs one version request and 2 downloads, also when it
    // arrives whole and is refused only afterwards.
    Case cases[] = {
        {"version file answers 500", versionJson(4), 500, std::nullopt, 3, 0},
        {"version file is not JSON", "<html>oops</html>", 200, std::nullopt, 3, 0},
        {"version file has a text version", R"({"basepackMin": 1, "basepackVer": "4"})", 200, std::nullopt, 3,
         0},
        {"version file has a fraction", R"({"basepackMin": 1, "basepackVer": 4.5})", 200, std::nullopt, 3, 0},
        {"version file nested 32,000 deep",
         R"({"basepackMin":1,"basepackVer":4,"x":)" + std::string(32000, '[') + std::string(32000, ']') + "}",
         200, std::nullopt, 3, 0},
        {"package missing (404 page)", versionJson(4), 200, page, 1, 2},
        {"package answered 200 with a page", versionJson(4), 200, htmlOk, 1, 2},
        {"package cut off", versionJson(4), 200, cut, 1, 2},
        {"package truncated", versionJson(4), 200, truncated, 1, 2},
        {"package escapes its directory", versionJson(4), 200, escaping, 1, 2},
        {"package with an absolute entry", versionJson(4), 200, absolute, 1, 2},
        {"package is a deflate bomb", versionJson(4), 200, bomb, 1, 2},
        {"package digest differs", versionJson(4, 1, digestOfOther), 200, goodPack, 1, 2},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::path root = scratch / ("bad" + std::to_string(n++));
        auto o = options(root);
        writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
        fs::path preload = preloadOf(o);
        writeText(preload / "vantrel_hotfix_demo.json", versionJson(3));
        writeText(preload / "keep.js", "still here");
        server.put(kVersionPath, c.version, c.versionStatus);
        // Without a package in the case the path is removed, so that one left by an earlier case
        // cannot be fetched.
        if (c.pack)
            server.put("/qoprem1/ios/update/v4.zip", *c.pack);
        else
            server.remove("/qoprem1/ios/update/v4.zip");
        int versionBefore = server.count(kVersionPath);
        int downloadsBefore = downloads(4);

        QvrConnector connector(o);
        ASSERT_TRUE(run(connector));
        EXPECT_EQ(server.count(kVersionPath) - versionBefore, c.expectVersionRequests);
        EXPECT_EQ(downloads(4) - downloadsBefore, c.expectDownloads);
        EXPECT_EQ(connector.loadingStatus(),
                  (nlohmann::json{{"isHotfixEnd", true}, {"needReload", false}, {"reload_version", "3"}}));
        EXPECT_EQ(shelltest::readFile((preload / "keep.js").string()), "still here");
        // A refused package does not stay in the documents directory, unlike an accepted one,
        // which is kept there.
        EXPECT_FALSE(fs::exists(o.documents / "v4.zip"));
        EXPECT_FALSE(fs::exists(o.documents / "v4.zip.download"));
        EXPECT_FALSE(fs::exists(root / "escaped.js"));
        EXPECT_FALSE(fs::exists(o.caches / "escaped.js"));
        EXPECT_FALSE(fs::exists(scratch / "absolute.js"));
    }
}

// The counterpart of the differing digest above: a connector that refused every package with a
// digest would pass that case but fail here.
TEST_F(QvrConnectorTest, MatchingDigestIsAccepted) {
    auto o = options(scratch / "app");
    writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
    std::string bytes = package(4);
    writeText(scratch / "digest.zip", bytes);
    auto digest = basepack::sha256File(scratch / "digest.zip");
    ASSERT_TRUE(digest.has_value());
    server.put(kVersionPath, versionJson(4, 1, *digest));
    servePackage(4, bytes);
    QvrConnector connector(o);
    ASSERT_TRUE(run(connector));
    EXPECT_EQ(connector.loadingStatus()["needReload"], true);
}

TEST_F(QvrConnectorTest, FullDiskDuringUnpackingKeepsThePreloadContent) {
    auto o = options(scratch / "app");
    writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
    fs::path preload = preloadOf(o);
    writeText(preload / "keep.js", "still here");
    server.put(kVersionPath, versionJson(4));
    // Small as a download, too large to unpack under the file-size limit.
    servePackage(4, package(4, {{"big.bin", std::string(4 << 20, 'z')}}));

    // The file-size limit stands for a full disk: writes past it fail.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    rlimit small = old;
    // Only the soft limit drops, to 1 MiB, so the old value can be set back without privileges;
    // the 4 MiB entry exceeds it. SIGXFSZ is ignored because its default action would end the test
    // process, while an ignored one lets the write fail with an error.
    small.rlim_cur = 1 << 20;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    QvrConnector connector(o);
    // The result is kept and the limit and handler are restored before any check of it, since a
    // failed assertion returns at once and would leave later tests under the small limit.
    bool ended = run(connector);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    ASSERT_TRUE(ended);
    EXPECT_EQ(connector.loadingStatus()["needReload"], false);
    EXPECT_EQ(shelltest::readFile((preload / "keep.js").string()), "still here");
    EXPECT_FALSE(fs::exists(preload / "big.bin"));
    EXPECT_FALSE(fs::exists(connector.scratchDir() / "preload.new"));
}

} // namespace

namespace {

// A package server that never ends its body (or states a huge length): the
// download must stop at the unpacking limit and leave no file behind.
class EndlessServer {
public:
    // With an empty length no Content-Length is sent, and the client can learn the end of the body
    // only from the closing connection. The port is left at 0, so the system picks a free one and
    // getsockname reads it back. The thread starts last, when the socket is listening and the port
    // is known.
    explicit EndlessServer(std::string statedLength) : statedLength_(std::move(statedLength)) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 4);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    // The flag ends the sending loop, and shutting down the listening socket wakes a thread
    // blocked in accept. The join comes last because the thread uses the members until it returns.
    ~EndlessServer() {
        stop_ = true;
        ::shutdown(fd_, SHUT_RDWR);
        ::close(fd_);
        thread_.join();
    }
    std::string root() const { return "http://127.0.0.1:" + std::to_string(port_) + "/update"; }
    std::uint64_t sent() const { return sent_; }
    // Bodies the client stopped taking before the server stopped sending.
    int hangUps() const { return hangUps_; }

private:
    // Serves one connection at a time, so a retry is answered after the previous connection is
    // done. A failed accept, as after the shutdown in the destructor, ends the thread.
    void serve() {
        while (!stop_) {
            int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                return;
            char request[4096];
            std::string head;
            // The request head may arrive in pieces, so it is collected until the blank line that
            // ends it. Its content is not looked at: any path gets the same answer.
            while (head.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = ::recv(c, request, sizeof request, 0);
                if (n <= 0)
                    break;
                head.append(request, static_cast<std::size_t>(n));
            }
            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/zip\r\nConnection: close\r\n";
            if (!statedLength_.empty())
                answer += "Content-Length: " + statedLength_ + "\r\n";
            answer += "\r\n";
            ::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
            const std::string chunk(64 * 1024, 'z');
            // Until the client hangs up (or an upper bound only a missing
            // cap reaches).
            while (!stop_ && sent_ < (std::uint64_t(1) << 28)) {
                // MSG_NOSIGNAL turns a send to a closed connection into an error return; otherwise
                // SIGPIPE could end the test process. That error is how a client's hang-up is
                // noticed and counted.
                ssize_t n = ::send(c, chunk.data(), chunk.size(), MSG_NOSIGNAL);
                if (n <= 0) {
                    ++hangUps_;
                    break;
                }
                // Adds up over all connections, so the bound in the loop, 256 MiB, holds for the
                // server's lifetime and not for one answer.
                sent_ += static_cast<std::uint64_t>(n);
            }
            ::close(c);
        }
    }
    std::string statedLength_;
    int fd_ = -1;
    int port_ = 0;
    // Atomic because the test's thread and the server's thread share these values without a lock.
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sent_{0};
    std::atomic<int> hangUps_{0};
    std::thread thread_;
};

TEST_F(QvrConnectorTest, EndlessOrHugePackagesStopAtTheLimit) {
    for (const char* stated : {"", "10000000000"}) {
        SCOPED_TRACE(*stated ? "stated length 10 GB" : "no length, endless body");
        // Declared before the connector, so it is destroyed after it and still listens while the
        // connector is alive.
        EndlessServer endless(stated);
        auto o = options(scratch / (std::string("endless") + stated));
        o.packageRoot = endless.root();
        // With 1 MiB allowed, two tries stay far below the 64 MiB checked at the end, while a
        // download without a cap would take the server to its 256 MiB.
        o.unpackLimits.maxTotalBytes = 1 << 20;
        writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
        server.put(kVersionPath, versionJson(4));
        QvrConnector connector(o);
        ASSERT_TRUE(run(connector));
        EXPECT_EQ(connector.loadingStatus()["needReload"], false);
        EXPECT_FALSE(fs::exists(o.documents / "v4.zip.download"));
        EXPECT_FALSE(fs::exists(o.documents / "v4.zip"));
        // Two tries, each stopped near the limit (socket buffers aside).
        EXPECT_LT(endless.sent(), std::uint64_t(64) << 20);
    }
}

// Servers that send, but too slowly: below the minimum rate, or above it
// yet too slow to finish within a deadline fitting the size. Each request
// fails into the run's own retries, and the run ends without an update
// instead of waiting for hours.
TEST_F(QvrConnectorTest, TricklingServersFailIntoRetriesAndTheRunEnds) {
    using nimbotest::LoopbackHttpServer;
    using nimbotest::Reply;
    const struct {
        const char* what;
        bool packageTrickles;
        // At 500 ms a byte the rate is 2 bytes a second, under the minimum of 100. At 5 ms it is
        // 200, which passes the minimum, but 60,000 bytes would take 300 s against a deadline of
        // about 0.56 s, and the 2 MiB package has only 2.5 s.
        std::chrono::milliseconds perByte;
    } cases[] = {
        {"version file below the minimum rate", false, std::chrono::milliseconds(500)},
        {"version file too slow for its size", false, std::chrono::milliseconds(5)},
        {"package below the minimum rate", true, std::chrono::milliseconds(500)},
        {"package too slow for its size", true, std::chrono::milliseconds(5)},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        LoopbackHttpServer slow;
        auto trickle = [&c](std::string body) {
            Reply r = Reply::text(200, std::move(body));
            r.trickle = c.perByte;
            return r;
        };
        // Trailing spaces are valid in JSON, so the padding makes the file long without making it
        // wrong, and only the pace can fail it.
        slow.route(kVersionPath, [&](const nimbotest::SeenRequest&) {
            return trickle(versionJson(4) + std::string(60000, ' '));
        });
        slow.route("/update/v4.zip",
                   [&](const nimbotest::SeenRequest&) { return trickle(std::string(2 << 20, 'z')); });
        auto o = options(scratch / ("slow" + std::to_string(n++)));
        // Only one of the two transfers is slow. The other comes from the fixture's server or is
        // not reached, so the count below belongs to the step under test.
        if (c.packageTrickles) {
            server.put(kVersionPath, versionJson(4));
            o.packageRoot = slow.url("/update");
        } else {
            o.versionUrl = slow.url(kVersionPath);
        }
        // Scaled down: 0.5 s without enough progress, 100 bytes a second at
        // least, and a deadline of 0.5 s plus the size at 1 MiB a second.
        o.transferPace = {0.5, 100, 1 << 20};
        writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
        QvrConnector connector(o);
        ASSERT_TRUE(run(connector));
        EXPECT_EQ(connector.loadingStatus()["needReload"], false);
        if (c.packageTrickles)
            EXPECT_EQ(static_cast<int>(slow.count("/update/v4.zip")), o.maxDownloadTries);
        else
            EXPECT_EQ(static_cast<int>(slow.count(kVersionPath)), o.maxServerTries);
        EXPECT_FALSE(fs::exists(o.documents / "v4.zip.download"));
    }
}

// The application ends while a package is coming in: the transfer stops at
// once (not at the package limit), and the run does not go on to its end.
TEST_F(QvrConnectorTest, StopCancelsTheRunUnderWay) {
    EndlessServer endless("");
    auto o = options(scratch / "stop");
    o.packageRoot = endless.root();
    writeText(o.bundleResources / "game/vantrel_hotfix_demo.json", versionJson(3));
    server.put(kVersionPath, versionJson(4));
    QvrConnector connector(o);
    connector.startConnService();
    auto& loop = platform::RunLoop::main();
    // Waits until body bytes have gone out, so that the stop meets a transfer under way and not a
    // run still asking for the version.
    ASSERT_TRUE(loop.runUntil([&] { return endless.sent() > 0; }, nimbotest::kHangLimit));
    connector.stopConnService();
    // Exactly one hang-up: the stopped transfer is dropped and no retry is opened in its place.
    // The flag checked next stays false, whereas a run that merely fails its downloads still sets
    // it.
    ASSERT_TRUE(loop.runUntil([&] { return endless.hangUps() == 1; }, nimbotest::kHangLimit));
    EXPECT_FALSE(connector.snapshot().h5IsHotfixEnd);
}

} // namespace
