// The two transports against a loopback server: bodies on the wire, status
// and content-type handling, and transfers that get no usable reply.
#include "platform/net/LoopbackHttpServer.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/uctest/Fixture.h"
#include "usercentre/core/uctest/ServerCodec.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <thread>

using uctest::CannedReply;
using uctest::UserCentreTest;

namespace {

// done tells that either block ran, and succeeded tells which one. The reply is optional because
// the success block of this transport can be called without a decoded reply.
struct ScrambledOutcome {
    bool done = false;
    bool succeeded = false;
    std::optional<nlohmann::json> reply;
    DNNetError error;
};

// Here the reply is plain JSON: this transport reports a body it can't use through the failure
// block, so its success block has no empty case.
struct FormOutcome {
    bool done = false;
    bool succeeded = false;
    nlohmann::json reply;
    DNNetError error;
};

} // namespace

class TransportTest : public UserCentreTest {
protected:
    // Turns the call with two blocks into one that returns a result. The blocks write to the local
    // outcome by reference, so it has to stay alive until one of them has run; waiting for done
    // holds the function here meanwhile.
    ScrambledOutcome postScrambled(const std::string& path, const nlohmann::json& params) {
        ScrambledOutcome outcome;
        NetWorkManager::sharedInstance().PostCouponURL(
            path, params,
            [&](const std::optional<nlohmann::json>& reply) {
                EXPECT_TRUE(platform::isMainThread());
                outcome.done = outcome.succeeded = true;
                outcome.reply = reply;
            },
            [&](const DNNetError& error) {
                EXPECT_TRUE(platform::isMainThread());
                outcome.done = true;
                outcome.error = error;
            });
        waitFor([&] { return outcome.done; });
        return outcome;
    }
    // Same pattern for the form transport, so tests can compare how both treat the same kind of
    // reply.
    FormOutcome postForm(const std::string& path, const nlohmann::json& params) {
        FormOutcome outcome;
        HVNSdpNetTool::sharedTool().PostWithURLString(
            path, params,
            [&](const nlohmann::json& reply) {
                outcome.done = outcome.succeeded = true;
                outcome.reply = reply;
            },
            [&](const DNNetError& error) {
                outcome.done = true;
                outcome.error = error;
            });
        waitFor([&] { return outcome.done; });
        return outcome;
    }
};

TEST_F(TransportTest, ScrambledRequestCarriesTheEncodedParametersToBasePlusPath) {
    // Text outside ASCII goes both ways, so a wrong step in encoding or decoding shows up as a
    // changed string.
    server->reply("login/dologin", {{"z", 1}, {"b", "玩家"}});
    const nlohmann::json params = {{"z", "user"}, {"n", 5}, {"t", "中文"}};
    auto outcome = postScrambled("login/dologin", params);
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.reply, (nlohmann::json{{"z", 1}, {"b", "玩家"}}));
    auto request = server->last("login/dologin");
    // The body is encoded parameters, yet it is labelled text/html; the label is part of what goes
    // over the wire.
    EXPECT_EQ(request.contentType, "text/html");
    // Must hold before params is looked at, as they come from decoding the body. Types survive
    // this encoding: n has to arrive as the number 5, not as text.
    ASSERT_TRUE(request.decoded);
    EXPECT_EQ(request.params, params);
}

TEST_F(TransportTest, UndecodableRepliesReachTheSuccessBlockEmpty) {
    // All four come with status 200, and that alone decides for the success block. The truncated
    // case is the first 20 bytes of a good reply. The compressed JSON is valid in itself but was
    // never encoded with the wire keys, so it doesn't count as a reply either.
    const std::vector<std::pair<const char*, CannedReply>> replies = {
        {"error page", {200, "<html>oops</html>", "text/html"}},
        {"truncated gzip",
         {200, uctest::encodeReply({{"z", 1}}, DNSettings::wireKeyList()).substr(0, 20), "text/html"}},
        {"compressed plain JSON", {200, uctest::gzipBytes(R"({"z":1})"), "application/json"}},
        {"empty body", {200, "", "text/plain"}},
    };
    for (const auto& [name, canned] : replies) {
        SCOPED_TRACE(name);
        server->replyRaw("p", canned);
        auto outcome = postScrambled("p", {{"a", "1"}});
        EXPECT_TRUE(outcome.succeeded);
        // Callers of this transport must therefore test the reply for a value even in the success
        // block.
        EXPECT_FALSE(outcome.reply.has_value());
    }
}

TEST_F(TransportTest, ErrorStatusesAndMissingServersFail) {
    server->reply("p", {{"z", 1}}, 500);
    auto outcome = postScrambled("p", nlohmann::json::object());
    EXPECT_FALSE(outcome.succeeded) << "a 500 with a decodable body is still a failure";
    EXPECT_EQ(outcome.error.httpStatus, 500);

    // No reply was set for this path, so the test server answers 404, and the status reaches the
    // failure block unchanged.
    outcome = postScrambled("not-set", nlohmann::json::object());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.httpStatus, 404);

    // Nothing listens on this port, so no HTTP answer exists. Status 0 is how the error tells that
    // apart from a status sent by a server.
    ASSERT_TRUE(DNSettings::setApiBase("http://127.0.0.1:" + std::to_string(uctest::closedPort()) +
                                       "/sdkapicoupon2/"));
    outcome = postScrambled("p", nlohmann::json::object());
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_EQ(outcome.error.httpStatus, 0);
}

TEST_F(TransportTest, SlowServerTimesOut) {
    // A short limit keeps the test quick; the server holds its reply back, so only the client's
    // own limit can end the transfer.
    NetWorkManager::sharedInstance().setTimeoutInterval(std::chrono::milliseconds(200));
    CannedReply slow;
    slow.held = true;
    server->replyRaw("slow", slow);
    auto outcome = postScrambled("slow", nlohmann::json::object());
    ASSERT_FALSE(outcome.succeeded);
    // A time-out, not any other failure: no reply, and the transport says so.
    EXPECT_EQ(outcome.error.httpStatus, 0);
    std::string said = outcome.error.description;
    // The wording is compared without regard to case. The parameter is unsigned char because
    // tolower is undefined for negative values, which a plain char may hold.
    std::transform(said.begin(), said.end(), said.begin(), [](unsigned char c) { return std::tolower(c); });
    EXPECT_NE(said.find("timed out"), std::string::npos) << outcome.error.description;
}

TEST_F(TransportTest, ParametersThatCannotBeEncodedAreNotSent) {
    server->reply("p", {{"z", 1}});
    // A lone 0xff byte is never valid UTF-8, so these parameters can't be written as JSON. The
    // caller must still hear of it through the failure block, or it would wait for an answer that
    // can't come.
    auto outcome = postScrambled("p", {{"bad", "\xff"}});
    EXPECT_TRUE(outcome.done);
    EXPECT_FALSE(outcome.succeeded);
    // Gives a request sent by mistake time to arrive; a count taken at once could be 0 merely
    // because it was early.
    settle();
    EXPECT_EQ(server->count(), 0u);
}

TEST_F(TransportTest, FormRequestSendsFieldsAndReadsJSON) {
    server->replyRaw("Sdkhome/yzm", {200, R"({"a":1,"b":"ok"})", "text/html"});
    // The space, & and = inside a value are separators in a form body. They must be escaped, or
    // username would end at the & and the server would see an extra field.
    auto outcome = postForm("Sdkhome/yzm", {{"sj", "13800000000"}, {"username", "中 &="}, {"type", "8"}});
    ASSERT_TRUE(outcome.succeeded);
    EXPECT_EQ(outcome.reply, (nlohmann::json{{"a", 1}, {"b", "ok"}}));
    auto request = server->last("Sdkhome/yzm");
    EXPECT_EQ(request.contentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(request.params, (nlohmann::json{{"sj", "13800000000"}, {"username", "中 &="}, {"type", "8"}}));
}

TEST_F(TransportTest, FormRepliesThatAreNotAcceptedFail) {
    // Each row breaks one condition. Valid JSON is refused when labelled text/plain or sent with
    // status 500, and a bare 1 is refused although it is valid JSON, because the top level has to
    // be an object or an array.
    const std::vector<std::pair<const char*, CannedReply>> replies = {
        {"plain text type", {200, R"({"a":1})", "text/plain"}},
        {"not JSON", {200, "<html></html>", "text/html"}},
        {"bare number", {200, "1", "application/json"}},
        {"empty", {200, "", "application/json"}},
        {"server error", {500, R"({"a":1})", "application/json"}},
    };
    for (const auto& [name, canned] : replies) {
        SCOPED_TRACE(name);
        server->replyRaw("f", canned);
        auto outcome = postForm("f", {{"k", "v"}});
        EXPECT_FALSE(outcome.succeeded);
        EXPECT_FALSE(outcome.error.description.empty());
    }
    // The accepted labels. A parameter such as charset after the type must not prevent the match,
    // and the body [1] shows that an array at the top level will do.
    for (const char* type :
         {"application/json", "text/json", "text/javascript", "text/html; charset=utf-8"}) {
        server->replyRaw("f", {200, R"([1])", type});
        EXPECT_TRUE(postForm("f", {{"k", "v"}}).succeeded) << type;
    }
}

TEST_F(TransportTest, FormGetAndUnknownMethods) {
    server->replyRaw("g", {200, R"({"ok":true})", "application/json"});
    bool done = false;
    // Unlike the helper above, this call takes a complete URL, so the base is put in front by
    // hand. Method 1 is a GET.
    HVNSdpNetTool::sharedTool().requestWithURLString(
        DNApi::apiBase() + "g", {{"q", "a b"}}, 1, [&](const nlohmann::json&) { done = true; },
        [&](const DNNetError&) { done = true; });
    waitFor([&] { return done; });
    EXPECT_EQ(server->last("g").params, nlohmann::json()) << "a GET has no form body";
    EXPECT_EQ(server->requests().back().rawBody, "");

    bool called = false;
    // For a method number it doesn't know, the tool sends nothing and calls neither block, so code
    // that waits for a block must not pass one.
    HVNSdpNetTool::sharedTool().requestWithURLString(
        DNApi::apiBase() + "g", {}, 2, [&](const nlohmann::json&) { called = true; },
        [&](const DNNetError&) { called = true; });
    // There is no event to wait for here, so the test lets time pass instead. The count of 1
    // afterwards is the earlier GET.
    settle();
    EXPECT_FALSE(called);
    EXPECT_EQ(server->count(), 1u);
}

TEST_F(TransportTest, ApiBaseIsASettingAndRefererIsAnOrigin) {
    EXPECT_FALSE(DNSettings::setApiBase("ftp://host/x/"));
    EXPECT_FALSE(DNSettings::setApiBase("not a url"));
    // A refused address leaves the previous setting in force; it neither clears it nor falls back
    // to the default.
    EXPECT_EQ(DNApi::apiBase(), server->apiBase());
    ASSERT_TRUE(DNSettings::setApiBase("https://uc.example.com/sdkapicoupon2"));
    // The closing slash was missing in the setting and has been added, since paths are appended
    // directly to the base.
    EXPECT_EQ(DNApi::apiBase(), "https://uc.example.com/sdkapicoupon2/");
    // The referer keeps only scheme, host and port: the API path is cut off, and the 8080 of the
    // second address below stays.
    EXPECT_EQ(DNApi::webPayReferer(), "https://uc.example.com/");
    EXPECT_EQ(DNApi::boxWebBase(), "https://uc.example.com/darezud/welcome/box");
    ASSERT_TRUE(DNSettings::setApiBase("http://10.0.0.2:8080/sdkapicoupon2/"));
    EXPECT_EQ(DNApi::webPayReferer(), "http://10.0.0.2:8080/");

    // Without a setter call the base comes from DN.plist, else the default.
    ASSERT_TRUE(DNSettings::setApiBase(""));
    EXPECT_EQ(DNApi::apiBase(), DNSettings::kDefaultApiBase);
    auto plist = dnPlist;
    plist["DURNEL_API_BASE"] = "https://api.example.org/sdkapicoupon2/";
    uctest::writePlist(bundle / "DN.plist", plist);
    // The base follows the changed file without a restart, whereas the app id is kept after its
    // first read.
    EXPECT_EQ(DNApi::apiBase(), "https://api.example.org/sdkapicoupon2/");
    plist["DURNEL_API_BASE"] = "javascript:alert(1)";
    uctest::writePlist(bundle / "DN.plist", plist);
    // An address in the plist with an unusable scheme is passed over in favour of the default and
    // never becomes the base.
    EXPECT_EQ(DNApi::apiBase(), DNSettings::kDefaultApiBase);
}

TEST_F(TransportTest, HttpsVerifiesTheServerCertificate) {
    // An https server on loopback with a self-signed certificate for
    // 127.0.0.1: the transfer must be refused for the certificate.
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(EVP_EC_gen("P-256"), EVP_PKEY_free);
    ASSERT_TRUE(key);
    std::unique_ptr<X509, decltype(&X509_free)> cert(X509_new(), X509_free);
    // The version field counts from zero, so 2 means X.509 version 3, the one that allows the
    // extension added below.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), 1);
    // Valid from a minute ago until an hour from now, so the dates give the client no reason to
    // refuse it.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -60);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 3600);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"),
                               -1, -1, 0);
    // Issuer and subject are the same name, and the certificate is signed with its own key, which
    // makes it self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509_set_pubkey(cert.get(), key.get());
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert.get(), cert.get(), nullptr, nullptr, 0);
    // Clients match an IP address against this extension, so the host fits and the unknown issuer
    // is left as the reason for refusal. X509_add_ext stores a copy, so the extension is freed
    // here.
    if (X509_EXTENSION* san = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1")) {
        X509_add_ext(cert.get(), san, -1);
        X509_EXTENSION_free(san);
    }
    // Signing comes last because the signature covers all the fields set above. The call returns
    // the signature's length, or 0 on failure.
    ASSERT_GT(X509_sign(cert.get(), key.get(), EVP_sha256()), 0);

    httplib::SSLServer tls(cert.get(), key.get());
    bool served = false;
    // The handler would give a perfectly good reply, so a client that accepted the certificate
    // would show up both as a success and in served.
    tls.Post(".*", [&](const httplib::Request&, httplib::Response& response) {
        served = true;
        response.set_content(uctest::encodeReply({{"z", 1}}, DNSettings::wireKeyList()), "text/html");
    });
    // Binding before the thread starts makes the port known here, as the system picks a free one.
    const int port = tls.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { tls.listen_after_bind(); });
    // The server must be accepting before the request goes out, or the transfer could fail for a
    // reason other than the certificate.
    while (!tls.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    ASSERT_TRUE(DNSettings::setApiBase("https://127.0.0.1:" + std::to_string(port) + "/sdkapicoupon2/"));
    auto outcome = postScrambled("p", nlohmann::json::object());
    tls.stop();
    // Joining first means that the listener has finished before served is read, and a std::thread
    // that is still joinable when destroyed ends the program.
    thread.join();
    EXPECT_FALSE(outcome.succeeded);
    EXPECT_FALSE(served);
    // A refused connection would fail as well; the wording ties the failure to the certificate
    // check.
    EXPECT_NE(outcome.error.description.find("certificate"), std::string::npos) << outcome.error.description;
}

// A POST body (a login carries the password) never follows a redirection to
// another origin: a 307 or 308 elsewhere fails the request, and nothing
// reaches the other server; the same origin is followed with the body, and a
// 302 elsewhere goes on as a GET without it.
TEST_F(TransportTest, APostBodyNeverFollowsARedirectToAnotherOrigin) {
    // Both listen on loopback but on different ports, and a different port is enough to make a
    // different origin.
    nimbotest::LoopbackHttpServer here, elsewhere;
    elsewhere.route("/steal",
                    [](const nimbotest::SeenRequest&) { return nimbotest::Reply::text(200, "{}"); });
    here.route("/same", [](const nimbotest::SeenRequest&) { return nimbotest::Reply::text(200, "{}"); });
    // received is false when the client gives up at the redirection, and true when it went on to a
    // final answer. An empty bodyThere means that the target was reached without the body, which
    // is the 302 row.
    const struct {
        int status;
        bool sameOrigin;
        bool received;
        const char* bodyThere; // what the redirection's target got, or null when nothing went there
    } cases[] = {
        {307, false, false, nullptr},     {308, false, false, nullptr}, {307, true, true, "pass=secret"},
        {308, true, true, "pass=secret"}, {302, false, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + (c.sameOrigin ? " same origin" : " other origin"));
        const std::string target = c.sameOrigin ? here.url("/same") : elsewhere.url("/steal");
        // Status and target are copied into the handler, which answers later, when the request
        // comes in. Each case sets the route again for its own redirection.
        here.route("/login", [status = c.status, target](const nimbotest::SeenRequest&) {
            return nimbotest::Reply::text(status, "", {{"Location", target}});
        });
        // The servers live through all the cases and their counts add up: /same has already been
        // hit once when the 308 row starts. Only the difference from this number belongs to the
        // current case.
        const std::size_t before = c.sameOrigin ? here.count("/same") : elsewhere.count("/steal");
        DNHttpRequest request;
        request.url = here.url("/login");
        request.body = "pass=secret";
        std::optional<DNHttpResponse> response;
        // Goes straight to the HTTP client, without either transport, so the result shows the
        // redirection rule alone.
        DNHttpClient::shared().start(request, [&](DNHttpResponse r) { response = std::move(r); });
        waitFor([&] { return response.has_value(); });
        EXPECT_EQ(response->received, c.received) << response->error;
        const auto seen = c.sameOrigin ? here.requestsFor("/same") : elsewhere.requestsFor("/steal");
        if (!c.bodyThere) {
            EXPECT_EQ(seen.size(), before);
        } else {
            // Exactly one more request: the redirection was followed once and not repeated.
            ASSERT_EQ(seen.size(), before + 1);
            EXPECT_EQ(seen.back().body, c.bodyThere);
        }
    }
}
