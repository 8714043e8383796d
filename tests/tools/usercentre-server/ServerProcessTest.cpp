// The stand-in server as scripts/run.sh starts it: the usercentre-server
// program in a process of its own on 127.0.0.1, reached by the SDK's own
// requests and by the raw bodies any other client can send.
#include "support/ChildProcess.h"
#include "support/TempDir.h"
#include "tools/usercentre-server/codec/WireCodec.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/uctest/Fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>
#include <vector>

namespace {

using nlohmann::json;

constexpr const char* kForm = "application/x-www-form-urlencoded";

// AddressSanitizer's allocator keeps freed memory in caches of each thread
// (the server runs 128), so there the resident size tells what the server
// once used, not what it keeps.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kResidentSizeShowsWhatIsKept = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kResidentSizeShowsWhatIsKept = false;
#else
constexpr bool kResidentSizeShowsWhatIsKept = true;
#endif
#else
constexpr bool kResidentSizeShowsWhatIsKept = true;
#endif

struct Reply {
    int status = 0; // 0: no answer at all
    json body;      // discarded when not JSON
};

// Every status key of a reply reads as a refusal, with a message to show.
bool refusedWithMessage(const Reply& r) {
    if (r.status == 400)
        return true;
    if (r.status != 200 || !r.body.is_object())
        return false;
    bool sawStatus = false;
    for (const char* key : {"z", "a", "code"})
        if (r.body.contains(key)) {
            sawStatus = true;
            if (r.body[key] == 1 || r.body[key] == "1")
                return false;
        }
    return sawStatus && (r.body.contains("b") || r.body.contains("msg"));
}

bool answered(const Reply& r, const char* statusKey) {
    return r.status == 200 && r.body.is_object() && r.body.value(statusKey, 0) == 1;
}

class ServerProcess : public uctest::UserCentreTest {
protected:
    nimbotest::TempDir run;
    nimbotest::ChildProcess child;
    int port = 0;
    std::unique_ptr<httplib::Client> http;

    void SetUp() override {
        uctest::UserCentreTest::SetUp();
        const std::string portFile = (run / "port").string();
        const char* asan = std::getenv("ASAN_OPTIONS");
        // Freed memory goes back to the system at once (and no thread
        // keeps a heap of its own), so that the server's resident size
        // shows what it keeps, not what its 128 threads once used.
        ASSERT_TRUE(child.start({NIMBO_USERCENTRE_SERVER, "--port", "0", "--port-file", portFile, "--quiet"},
                                {"MALLOC_MMAP_THRESHOLD_=131072", "MALLOC_ARENA_MAX=1",
                                 "ASAN_OPTIONS=" + (asan && *asan ? std::string(asan) + ":" : std::string()) +
                                     "quarantine_size_mb=0"}));
        ASSERT_TRUE(child.waitUntil([&] {
            std::ifstream in(portFile);
            return static_cast<bool>(in >> port);
        }));
        ASSERT_TRUE(DNSettings::setApiBase("http://127.0.0.1:" + std::to_string(port) + "/sdkapicoupon2/"));
        http = std::make_unique<httplib::Client>("127.0.0.1", port);
        http->set_connection_timeout(uctest::kHangLimit);
        http->set_read_timeout(uctest::kHangLimit);
        http->set_write_timeout(uctest::kHangLimit);
        http->set_tcp_nodelay(true);
    }
    void TearDown() override {
        http.reset();
        uctest::UserCentreTest::TearDown();
    }

    static Reply replyOf(const httplib::Result& r, bool scrambled) {
        Reply out;
        if (!r)
            return out;
        out.status = r->status;
        if (scrambled) {
            auto decoded = ucserver::decodeRequestBody(r->body, DNSettings::wireKeyList());
            out.body = decoded ? *decoded : json(json::value_t::discarded);
        } else {
            out.body = json::parse(r->body, nullptr, false);
        }
        return out;
    }
    // A form request as the SDK's form transport sends it, the body given
    // as it goes on the wire (already percent-encoded).
    Reply form(const std::string& path, const std::string& body) {
        return replyOf(http->Post("/sdkapicoupon2/" + path, body, kForm), false);
    }
    // A scrambled request: the body's JSON text as given, its reply decoded.
    Reply scrambledText(const std::string& path, const std::string& jsonText) {
        return replyOf(http->Post("/sdkapicoupon2/" + path,
                                  ucserver::encodeReplyText(jsonText, DNSettings::wireKeyList()),
                                  "text/html"),
                       true);
    }
    Reply scrambled(const std::string& path, const json& params) {
        return scrambledText(path, params.dump());
    }

    struct Login {
        bool done = false, ok = false;
        std::string user, message;
    };
    using LoginRequest = std::function<void(std::function<void(const LoginResult&)>, DNFailedCodeBlock)>;
    Login finish(const LoginRequest& send) {
        Login l;
        send(
            [&](const LoginResult& r) {
                l.done = l.ok = true;
                l.user = DNText(r.userName).value_or("");
            },
            [&](const DNString& m, const json&) {
                l.done = true;
                l.message = m.value_or("");
            });
        waitFor([&] { return l.done; });
        return l;
    }
    Login login(const std::string& user, const std::string& password) {
        return finish([&](auto ok, auto failed) {
            DNLoginAPI::LonginWithUsername(user, password, std::move(ok), std::move(failed));
        });
    }
    Login phoneLogin(const std::string& number) {
        return finish([&](auto ok, auto failed) {
            DNLoginAPI::doPhoneYzmLoginWithNumber(number, std::string("123456"), std::move(ok),
                                                  std::move(failed));
        });
    }
    // A login, then the sub-account chooser's list, which gives the login
    // its sub-accounts.
    void logInWithSubAccounts(const std::string& user, const std::string& password) {
        ASSERT_TRUE(login(user, password).ok) << user;
        ASSERT_EQ(scrambled("loginxiao/xiaohao", {{"z", user}}).status, 200);
    }
    std::size_t subAccountCount(const std::string& user) {
        const auto r = scrambled("loginxiao/xiaohao", {{"z", user}});
        return r.body.is_object() && r.body.contains("data") ? r.body["data"].size() : 0;
    }

    // `count` scrambled requests (path and parameters of each by its
    // index) sent by four clients at once; how many were answered with "a" 1.
    int requestsAtOnce(int count, const std::function<std::pair<std::string, json>(int)>& request) {
        std::atomic<int> next{0}, ok{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 4; ++t)
            clients.emplace_back([&] {
                httplib::Client client("127.0.0.1", port);
                client.set_connection_timeout(uctest::kHangLimit);
                client.set_read_timeout(uctest::kHangLimit);
                client.set_tcp_nodelay(true);
                for (int i = next++; i < count; i = next++) {
                    const auto [path, params] = request(i);
                    const auto r =
                        client.Post("/sdkapicoupon2/" + path,
                                    ucserver::encodeReply(params, DNSettings::wireKeyList()), "text/html");
                    if (answered(replyOf(r, true), "a"))
                        ++ok;
                }
            });
        for (auto& c : clients)
            c.join();
        return ok;
    }

    // A line of the server's /proc status in KiB.
    long statusKiB(const std::string& field) {
        std::ifstream in("/proc/" + std::to_string(child.pid()) + "/status");
        std::string line;
        while (std::getline(in, line))
            if (line.rfind(field + ":", 0) == 0)
                return std::atol(line.c_str() + field.size() + 1);
        ADD_FAILURE() << "no " << field;
        return 0;
    }
    // The server's peak resident size ("VmHWM") starts again from what it
    // holds now.
    void resetPeak() { std::ofstream("/proc/" + std::to_string(child.pid()) + "/clear_refs") << "5"; }
};

// Text that is not UTF-8 never gets in: a request carrying it is refused
// with the envelope's refusal, and the pages that would have shown it keep
// answering everyone.
TEST_F(ServerProcess, TextThatIsNotUtf8IsRefusedAndEveryPageKeepsAnswering) {
    ASSERT_NO_FATAL_FAILURE(logInWithSubAccounts("player01", "secret1"));
    const std::string comments = "appid=1001&gid=88&username=player02&cpsId=77&px=1&pagecode=1";
    const std::string mySubs = "username=player01&gid=88&cpsId=77&appid=1001";
    struct Case {
        const char* what;
        std::function<Reply()> send;
    } cases[] = {
        {"a comment with a cut-short sequence",
         [&] {
             return form("Sdkcomments/commit", "gid=88&username=player01&appid=1001&content=%C3%28&cpsId=77");
         }},
        {"a reply holding an encoded surrogate",
         [&] { return form("Sdkcomments/commit", "username=player01&content=ok%ED%A0%80&pid=1"); }},
        {"a key that is not UTF-8",
         [&] { return form("Sdkcomments/commit", "username=player01&content=ok&%C0%AF=1"); }},
        {"a sub-account renamed to a stray byte",
         [&] {
             return form("Sdkhome/editxiaohao",
                         "username=player01&gid=88&appid=1001&xiaohao=player01_1&nickname=%FF");
         }},
        {"a sub-account added with an overlong form",
         [&] { return form("loginxiao/addxiaohao", "z=player01&c=88&x=%E0%80%AF"); }},
        {"a registration under such a name",
         [&] { return form("login/register", "z=abc%C3%28def&b=pw1234"); }},
        {"a scrambled body with such a string",
         [&] {
             return scrambledText(
                 "Sdkhome/editxiaohao",
                 "{\"username\":\"player01\",\"xiaohao\":\"player01_1\",\"nickname\":\"\xC3\x28\"}");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Reply refused = c.send();
        EXPECT_TRUE(refusedWithMessage(refused)) << refused.status << " " << refused.body.dump();
        EXPECT_TRUE(answered(form("Sdkcomments/get", comments), "a"));
        EXPECT_TRUE(answered(form("Sdkhome/myxiaohao", mySubs), "a"));
        EXPECT_EQ(subAccountCount("player01"), 2u);
    }
    EXPECT_TRUE(login("player01", "secret1").ok);
}

// A phone login finds its account by the bound number only: a number that
// is also an account's name makes an account of its own and leaves that one
// as it was.
TEST_F(ServerProcess, APhoneLoginNeverTakesOverAnAccountNamedLikeTheNumber) {
    const std::string number = "13900139000";
    bool registered = false;
    DNLoginAPI::registerNewWithUsername(
        number, std::string("pw1234"), [&](const RegisterResult&) { registered = true; },
        [&](const DNString& m) { ADD_FAILURE() << m.value_or(""); });
    waitFor([&] { return registered; });
    ASSERT_NO_FATAL_FAILURE(logInWithSubAccounts(number, "pw1234"));
    ASSERT_EQ(scrambled("loginxiao/addxiaohao", {{"z", number}, {"x", "第二个"}}).body.value("code", 0), 1);
    ASSERT_EQ(subAccountCount(number), 2u);

    const auto byPhone = phoneLogin(number);
    ASSERT_TRUE(byPhone.ok) << byPhone.message;
    EXPECT_NE(byPhone.user, number);
    // The phone's account is found again by its number.
    EXPECT_EQ(phoneLogin(number).user, byPhone.user);
    EXPECT_EQ(subAccountCount(byPhone.user), 1u);
    // The account of that name keeps its password and its sub-accounts.
    EXPECT_TRUE(login(number, "pw1234").ok);
    EXPECT_EQ(subAccountCount(number), 2u);
    // And no registration takes the phone's account's name.
    EXPECT_EQ(scrambled("login/register", {{"z", byPhone.user}, {"b", "pw9999"}}).body.value("z", 1), 0);
}

// What a client sends costs the server a bounded amount of memory: bodies
// past the limit are refused, the request log keeps short entries, and
// sub-account ids that do not exist leave nothing behind.
TEST_F(ServerProcess, WhatAClientSendsCostsBoundedMemory) {
    ASSERT_NO_FATAL_FAILURE(logInWithSubAccounts("player01", "secret1"));
    const std::size_t big = 32u << 20;
    const std::string pad(32u << 10, 'a');
    // A body's harm is the most it takes at once ("VmHWM"), the rest's what
    // stays behind ("VmRSS").
    struct Case {
        const char* what;
        const char* measure;
        std::function<void()> send;
    } cases[] = {
        {"two bodies of 32 MiB with their length", "VmHWM",
         [&] {
             const std::string body(big, 'x');
             // The server reads and drops such a body to answer 413, but it
             // gives each read a second: a client stalled longer (a loaded
             // machine) is cut off instead, which refuses it just as well.
             for (int i = 0; i < 2; ++i) {
                 auto r = http->Post("/sdkapicoupon2/login/dologin", body, "text/html");
                 EXPECT_TRUE(!r || r->status == 413) << r->status;
             }
         }},
        {"a body of 32 MiB sent in chunks", "VmHWM",
         [&] {
             const std::string block(1u << 20, 'x');
             auto r = http->Post(
                 "/sdkapicoupon2/login/dologin",
                 [&](std::size_t offset, httplib::DataSink& sink) {
                     if (offset >= big)
                         sink.done();
                     else
                         sink.write(block.data(), block.size());
                     return true;
                 },
                 "text/html");
             EXPECT_TRUE(!r || r->status != 200);
         }},
        {"a small body encoded to inflate to 32 MiB", "VmHWM",
         [&] {
             httplib::Headers headers = {{"Content-Encoding", "gzip"}};
             auto r = http->Post("/sdkapicoupon2/login/dologin", headers,
                                 ucserver::gzipBytes(std::string(32u << 20, 'x')), "text/html");
             EXPECT_TRUE(!r || r->status != 200);
         }},
        {"more requests than the log keeps, each with 32 KiB of text", "VmRSS",
         [&] {
             const int all = requestsAtOnce(520, [&](int) {
                 return std::pair<std::string, json>(
                     "Sdkcomments/get", {{"username", "player01"}, {"pagecode", 1}, {"pad", pad}});
             });
             EXPECT_EQ(all, 520);
         }},
        {"made-up sub-account ids of 32 KiB", "VmRSS",
         [&] {
             requestsAtOnce(600, [&](int i) {
                 const std::string id = std::to_string(i / 2) + pad;
                 return i % 2 ? std::pair<std::string, json>(
                                    "Sdkdetail1/card",
                                    {{"username", "player01"}, {"lx", 0}, {"xiaohao_id", id}})
                              : std::pair<std::string, json>("sdkhomexiao/index",
                                                             {{"username", "player01"}, {"xiaohao_id", id}});
             });
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long before = statusKiB("VmRSS");
        resetPeak();
        c.send();
        if (kResidentSizeShowsWhatIsKept || std::string(c.measure) == "VmHWM")
            EXPECT_LT(statusKiB(c.measure) - before, 12 * 1024);
        EXPECT_TRUE(login("player01", "secret1").ok);
    }
}

// The pay centre's list of ways carries the account's balances: only a live
// login of that account sees them.
TEST_F(ServerProcess, BalancesOnlyForTheAccountsLiveLogin) {
    struct Case {
        const char* what;
        std::function<void()> before;
        json params;
        const char* coins; // nullptr: refused
    } cases[] = {
        {"nobody logged in", [] {}, {{"zz", "player01"}, {"z", "1001"}}, nullptr},
        {"another account logged in",
         [&] { ASSERT_TRUE(login("player02", "secret2").ok); },
         {{"zz", "player01"}, {"z", "1001"}},
         nullptr},
        {"no account named", [] {}, {{"z", "1001"}, {"b", "88"}}, nullptr},
        {"the account logged in",
         [&] { ASSERT_TRUE(login("player01", "secret1").ok); },
         {{"zz", "player01"}, {"z", "1001"}},
         "1000"},
        {"no account named while it is", [] {}, {{"z", "1001"}, {"b", "88"}}, nullptr},
        {"after its logout",
         [&] {
             scrambled("login/logout", {{"z", "player01"}});
         },
         {{"zz", "player01"}, {"z", "1001"}},
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        const auto r = scrambled("PayBillion/getPayWayios", c.params);
        ASSERT_EQ(r.status, 200);
        if (c.coins) {
            EXPECT_EQ(r.body.value("code", 0), 1);
            EXPECT_EQ(r.body.value("ttb", ""), c.coins);
        } else {
            EXPECT_EQ(r.body.value("code", 1), 0);
            EXPECT_FALSE(r.body.value("msg", "").empty());
            for (const char* balance : {"ttb", "djq", "starcoin"})
                EXPECT_FALSE(r.body.contains(balance)) << balance;
        }
    }
}

// Binding names the account only (the README says so): a bound phone stays
// the owner's, so a password reset reaches only the owner's number.
TEST_F(ServerProcess, ABoundPhoneIsNotReplacedAndTheResetGoesToIt) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    const auto bind = [&](const std::string& number) {
        return scrambled("Sdkhome/bdtel", {{"username", "player01"},
                                           {"tel", number},
                                           {"newcode", "123456"},
                                           {"cpsId", "77"},
                                           {"appid", "1001"}});
    };
    const auto reset = [&](const std::string& number, const std::string& password) {
        return scrambled("Sdkhome/forgetpassword",
                         {{"phone", number}, {"yzm", "123456"}, {"password", password}});
    };
    struct Case {
        const char* what;
        std::function<Reply()> send;
        bool done;
    } cases[] = {
        {"the owner binds its phone", [&] { return bind("13700137000"); }, true},
        {"another client binds its own phone to the account", [&] { return bind("13600136000"); }, false},
        {"the same binding again", [&] { return bind("13700137000"); }, false},
        {"the other client resets by its phone", [&] { return reset("13600136000", "taken1"); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = c.send();
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.body.value("a", -1), c.done ? 1 : 0) << r.body.dump();
    }
    EXPECT_TRUE(login("player01", "secret1").ok);
    EXPECT_FALSE(login("player01", "taken1").ok);
    // The owner's own number resets it.
    EXPECT_EQ(reset("13700137000", "renewed1").body.value("a", 0), 1);
    EXPECT_TRUE(login("player01", "renewed1").ok);
}

} // namespace
