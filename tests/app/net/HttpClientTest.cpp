// The shell's HTTP client against loopback servers: a transfer begun over
// https never follows a redirect to plain http.
#include <gtest/gtest.h>

#include <httplib.h>

#include <filesystem>
#include <optional>
#include <thread>

#include "app/net/HttpClient.h"
#include "platform/foundation/RunLoop.h"
#include "support/RequiredTool.h"
#include "support/TempDir.h"
#include "support/http/HttpServer.h"
#include "support/HangLimit.h"

namespace {

// A TLS server on 127.0.0.1 with a certificate for "localhost" made by the
// openssl command.
class TlsServer {
public:
    bool start(const nimbotest::TempDir& dir) {
        cert = (dir / "cert.pem").string();
        const std::string key = (dir / "key.pem").string();
        std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                          "-subj /CN=localhost -addext subjectAltName=DNS:localhost -keyout " +
                          key + " -out " + cert + " >/dev/null 2>&1";
        if (std::system(cmd.c_str()) != 0)
            return false;
        server.emplace(cert.c_str(), key.c_str());
        port = server->bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server->listen_after_bind(); });
        while (!server->is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return true;
    }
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

HttpResponse fetch(HttpClient& client, const std::string& url, const std::filesystem::path& file = {}) {
    std::optional<HttpResponse> answer;
    auto deliver = [](platform::Task task) { platform::RunLoop::main().post(std::move(task)); };
    auto done = [&](HttpResponse r) { answer = std::move(r); };
    if (file.empty())
        client.get(url, deliver, done);
    else
        client.download(url, file, deliver, nullptr, done);
    platform::RunLoop::main().runUntil([&] { return answer.has_value(); }, nimbotest::kHangLimit);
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
        int plainBefore = plain.count("/plain");
        HttpResponse r = fetch(client, c.url, file);
        EXPECT_EQ(r.ok(), c.ok) << r.describe();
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
