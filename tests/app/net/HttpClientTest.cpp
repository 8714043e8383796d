// The shell's HTTP client against loopback servers: a transfer begun over
// https never follows a redirect to plain http, downloads land whole or not
// at all, and ended transfers answer once.
#include <gtest/gtest.h>

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "app/net/HttpClient.h"
#include "platform/foundation/RunLoop.h"
#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"

namespace {

// A TLS server on 127.0.0.1 with a certificate for "localhost" made by the
// openssl command.
class TlsServer {
public:
    // Returns false when the openssl command fails. The server is then never constructed and no
    // thread runs, so the destructor has nothing to end.
    bool start(const nimbotest::TempDir& dir) {
        cert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        // The -nodes flag leaves the key unencrypted, so the server can load it without a
        // passphrase. The subjectAltName has to match the host in url(), or the client's host
        // check would fail.
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return false;
        server.emplace(cert.c_str(), key.c_str());
        // Binding comes before the thread starts, so the port is already known when url() is first
        // called.
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        // Waiting here means the accept loop is running when start() returns, so a later stop()
        // has a running server to end.
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
    // stop() makes listen_after_bind() return, which lets the join finish. Destroying a thread
    // that is still joinable would terminate the process.
    ~TlsServer() {
        if (server)
            server->stop();
        if (thread.joinable())
            thread.join();
    }
    std::string url(const std::string& path) const {
        return "https://localhost:" + std::to_string(port) + path;
    }

    std::optional<httplib::SSLServer> server;
    std::string cert;
    int port = 0;
    std::thread thread;
};

// Makes an asynchronous transfer look synchronous: the completion is posted to the main run loop,
// which this call pumps until the answer is set. An empty path selects get(), any other path
// download().
HttpResponse fetch(HttpClient& client, const std::string& url, const std::filesystem::path& file = {}) {
    std::optional<HttpResponse> answer;
    auto deliver = [](platform::Task task) { platform::RunLoop::main().post(std::move(task)); };
    auto done = [&](HttpResponse r) { answer = std::move(r); };
    if (file.empty())
        client.get(url, deliver, done);
    else
        client.download(url, file, deliver, nullptr, done);
    platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, nimbotest::kHangLimit);
    // If the hang limit passes first, the caller gets a default-constructed response, not a wait
    // without end.
    return answer.value_or(HttpResponse{});
}

TEST(HttpClient, RedirectsFromHttpsNeverLeadToPlainHttp) {
    platform::RunLoop::main().bindToCurrentThread();
    NIMBO_REQUIRE_TOOL(nimbotest::haveCommand("openssl"), "the openssl command");
    nimbotest::TempDir dir;
    TlsServer tls;
    ASSERT_TRUE(tls.start(dir)) << "openssl could not make a certificate";
    nimbotest::HttpServer plain;
    plain.put("/plain", "plain body");
    const std::string plainUrl = plain.url("/plain");
    tls.server->Get("/to-http",
                    [&](const httplib::Request&, httplib::Response& res) { res.set_redirect(plainUrl); });
    tls.server->Get("/to-https", [&](const httplib::Request&, httplib::Response& res) {
        res.set_redirect(tls.url("/target"));
    });
    tls.server->Get("/target", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure body", "text/plain");
    });

    HttpClient client;
    // The certificate is self-signed, so it acts as its own authority here. Without it the client
    // would have no reason to accept the test server.
    client.setCaFile(tls.cert);
    struct Case {
        const char* what;
        std::string url;
        bool toFile;
        bool ok;
        const char* body;
    } cases[] = {
        {"https to https is followed", tls.url("/to-https"), false, true, "secure body"},
        {"https to http is refused", tls.url("/to-http"), false, false, ""},
        {"a download from https to http is refused", tls.url("/to-http"), true, false, ""},
        {"plain http is fetched", plainUrl, false, true, "plain body"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::filesystem::path file = c.toFile ? dir / "download.bin" : std::filesystem::path();
        // Taken anew for each case, so the check compares a difference and not a total. If the
        // plain case were moved first, a refused case would see 1 before and 1 after, and still
        // pass.
        int plainBefore = plain.count("/plain");
        HttpResponse r = fetch(client, c.url, file);
        EXPECT_EQ(r.ok(), c.ok) << r.describe();
        // The only download case is a refused one, so the file must be absent whatever c.ok says.
        // A download case that should succeed would need its own branch.
        if (c.toFile) {
            EXPECT_FALSE(std::filesystem::exists(file));
        } else {
            EXPECT_EQ(r.body, c.body);
        }
        if (!c.ok) {
            EXPECT_EQ(plain.count("/plain"), plainBefore) << "the plain server was asked";
            EXPECT_NE(r.error.find("refused"), std::string::npos) << r.error;
        }
    }
}

} // namespace

namespace {

// Passed as the delivery function, so completions run while the test pumps the main loop, and the
// variables they capture need no lock.
void post(platform::Task task) {
    platform::RunLoop::main().post(std::move(task));
}

} // namespace

// A download lands whole under its name with its progress, or not at all.
TEST(HttpClient, DownloadsLeaveAWholeFileOrNone) {
    platform::RunLoop::main().bindToCurrentThread();
    nimbotest::TempDir dir;
    nimbotest::HttpServer server;
    const std::string package(300000, 'p');
    server.put("/pkg.zip", package, 200, "application/zip");
    HttpClient client;
    struct Case {
        const char* what;
        std::string path;
        bool ok;
        long status;
    } cases[] = {
        {"a 200 is kept", "/pkg.zip", true, 200},
        {"a 404 leaves nothing", "/missing.zip", false, 404},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The "nested" directory does not exist at first, so the download has to create it. Both
        // cases share this path: the first leaves 300000 bytes there, and the 404 case then
        // expects no file at all.
        const auto file = dir / "nested" / "out.zip";
        std::optional<HttpResponse> answer;
        std::vector<double> progress;
        client.download(
            server.url(c.path), file, post, [&](double f) { progress.push_back(f); },
            [&](HttpResponse r) { answer = std::move(r); });
        // Fatal on a timeout, because the lines below dereference the answer.
        ASSERT_TRUE(
            platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, nimbotest::kHangLimit));
        EXPECT_EQ(answer->ok(), c.ok) << answer->describe();
        EXPECT_EQ(answer->status, c.status);
        EXPECT_EQ(std::filesystem::exists(file), c.ok);
        if (c.ok) {
            EXPECT_EQ(std::filesystem::file_size(file), package.size());
            ASSERT_FALSE(progress.empty());
            EXPECT_DOUBLE_EQ(progress.back(), 1.0);
            // Equal neighbours pass, so a repeated fraction is allowed but a step backwards is
            // not.
            EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        }
    }
}

// Transfers the client ends: cancelAll answers each once with "cancelled";
// once the client is gone, no completion of it runs.
TEST(HttpClient, CancelledTransfersAnswerOnceAndNoneAfterTheClientIsGone) {
    platform::RunLoop::main().bindToCurrentThread();
    nimbotest::TempDir dir;
    httplib::Server server;
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    // Counts requests that have reached the handler. It is atomic because handlers run on server
    // threads while the test thread reads it.
    std::atomic<int> held{0};
    server.Get("/hold", [&](const httplib::Request&, httplib::Response& res) {
        ++held;
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate covers spurious wake-ups, and a handler that arrives after the release
        // returns at once.
        released.wait(lock, [&] { return release; });
        res.set_content("late", "text/plain");
    });
    server.Get("/now",
               [](const httplib::Request&, httplib::Response& res) { res.set_content("now", "text/plain"); });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    auto waitFor = [](const std::function<bool()>& done) {
        return platform::RunLoop::main().runUntil(done, nimbotest::kHangLimit);
    };

    std::vector<HttpResponse> answers;
    auto keep = [&](HttpResponse r) { answers.push_back(std::move(r)); };
    auto client = std::make_unique<HttpClient>();
    client->get(base + "/hold", post, keep);
    client->download(base + "/hold", dir / "held.bin", post, nullptr, keep);
    // Both requests must be held by the server at the same time, so cancelAll() meets transfers in
    // flight and not ones still queued.
    ASSERT_TRUE(waitFor([&] { return held == 2; }));
    client->cancelAll();
    ASSERT_TRUE(waitFor([&] { return answers.size() == 2; }));
    for (const auto& answer : answers)
        EXPECT_EQ(answer.error, "cancelled");
    EXPECT_FALSE(std::filesystem::exists(dir / "held.bin"));

    client->get(base + "/hold", post, keep);
    // The first two handlers are still blocked, so the server needs three workers at once to reach
    // this count.
    ASSERT_TRUE(waitFor([&] { return held == 3; }));
    // Destroys the client while its third transfer is waiting for a response. Its completion must
    // not reach keep.
    client.reset();
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Set under the mutex, so a handler between testing the flag and going to sleep cannot
        // miss the notification.
        release = true;
    }
    // Several handlers may be waiting, and one left blocked would keep the server thread from
    // being joined at the end.
    released.notify_all();
    // One transfer thread reports in order: once a later transfer has been
    // answered, a call for the ended one would have come first.
    HttpClient later;
    std::optional<HttpResponse> now;
    later.get(base + "/now", post, [&](HttpResponse r) { now = std::move(r); });
    ASSERT_TRUE(waitFor([&] { return now.has_value(); }));
    EXPECT_EQ(now->body, "now");
    // Still the two cancelled answers: a second answer to either, or one from the destroyed
    // client's transfer, would make it 3.
    EXPECT_EQ(answers.size(), 2u);
    server.stop();
    thread.join();
}
