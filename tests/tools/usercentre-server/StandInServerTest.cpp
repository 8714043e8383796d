// The stand-in user-centre server answered by the SDK's own requests and
// transports, so both sides of the wire format meet.
#include "tools/usercentre-server/codec/WireCodec.h"
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/uctest/Fixture.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

class StandIn : public uctest::UserCentreTest {
protected:
    std::unique_ptr<ucserver::StandInServer> standIn;
    void SetUp() override {
        uctest::UserCentreTest::SetUp();
        standIn = std::make_unique<ucserver::StandInServer>(DNSettings::wireKeyList());
        ASSERT_TRUE(standIn->start());
        ASSERT_TRUE(DNSettings::setApiBase(standIn->apiBase()));
    }
    void TearDown() override {
        standIn.reset();
        uctest::UserCentreTest::TearDown();
    }

    struct Login {
        bool done = false, ok = false;
        std::string user, message, code;
    };
    Login login(const std::string& user, const std::string& password) {
        Login l;
        DNLoginAPI::LonginWithUsername(
            user, password,
            [&](const LoginResult& r) {
                l.done = l.ok = true;
                l.user = DNText(r.userName).value_or("");
            },
            [&](const DNString& m, const nlohmann::json& code) {
                l.done = true;
                l.message = m.value_or("");
                l.code = code.dump();
            });
        waitFor([&] { return l.done; });
        return l;
    }
    struct Pay {
        bool done = false, ok = false;
        std::string order, message;
    };
    Pay payCoins(const std::string& money) {
        Pay p;
        DNPayAPI::doPtbPayWithMoney(
            {.money = money,
             .realMoney = money,
             .cid = "",
             .sb = "",
             .orderNumber = "",
             .discount = "1",
             .roleId = "role-1",
             .serverId = "srv-1",
             .productName = "60 钻石",
             .productDesc = "钻石",
             .cpExtend = "CH-1"},
            [&](const PtbPay& r) {
                p.done = p.ok = true;
                p.order = DNText(r.orderID).value_or("");
            },
            [&](const DNString& m, const nlohmann::json&) {
                p.done = true;
                p.message = m.value_or("");
            });
        waitFor([&] { return p.done; });
        return p;
    }
};

TEST_F(StandIn, LogsInTheCannedAccountsOnly) {
    auto ok = login("player01", "secret1");
    EXPECT_TRUE(ok.ok);
    EXPECT_EQ(ok.user, "player01");
    auto wrong = login("player01", "nope");
    EXPECT_FALSE(wrong.ok);
    EXPECT_EQ(wrong.message, "密码错误");
    auto unknown = login("nobody", "x");
    EXPECT_EQ(unknown.message, "用户不存在");
    const auto events = standIn->events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].kind, "login");
    EXPECT_EQ(events[0].detail["user"], "player01");
}

TEST_F(StandIn, ProposedNamesAreFreeAndRegisteredAccountsCanLogIn) {
    const auto proposed = standIn->answer("login/oneRegister", nlohmann::json::object());
    ASSERT_EQ(proposed["z"], 1);
    const std::string name = proposed["b"];
    EXPECT_EQ(standIn->accounts().count(name), 0u);
    bool registered = false;
    DNLoginAPI::registerNewWithUsername(
        name, std::string("pw1234"), [&](const RegisterResult&) { registered = true; },
        [&](const DNString&) { registered = true; });
    waitFor([&] { return registered; });
    EXPECT_TRUE(login(name, "pw1234").ok);
    EXPECT_EQ(standIn->answer("login/register", {{"z", name}, {"b", "pw1234"}})["d"], "账号已存在");
    EXPECT_EQ(standIn->answer("login/register", {{"z", "abc"}, {"b", "pw1234"}})["z"], 0);
}

TEST_F(StandIn, PlatformCoinPaymentsSpendTheBalanceAndAreRecorded) {
    ASSERT_TRUE(login("player01", "secret1").ok);
    ASSERT_TRUE(login("player02", "secret2").ok);
    share().setUserName(std::string("player01"));
    // The charge comes in platform coins, ten to the yuan.
    auto paid = payCoins("600");
    ASSERT_TRUE(paid.ok) << paid.message;
    EXPECT_EQ(paid.order.rfind("SO", 0), 0u);
    // 1000 coins were 100 yuan; 400 coins are left.
    EXPECT_EQ(payCoins("401").message, "余额不足");
    EXPECT_TRUE(payCoins("400").ok);
    for (const char* bad : {"0", "-5", "1.5", "abc", "", "99999999999"})
        EXPECT_EQ(payCoins(bad).message, "金额格式异常") << bad;
    share().setUserName(std::string("player02"));
    EXPECT_EQ(payCoins("1").message, "余额不足");

    std::vector<nlohmann::json> payments;
    for (const auto& e : standIn->events())
        if (e.kind == "payment")
            payments.push_back(e.detail);
    ASSERT_EQ(payments.size(), 2u);
    EXPECT_EQ(payments[0]["money"], "60.00");
    // The spending appears in the account's coin log, the grant in its income.
    auto spent = standIn->answer("Userexpand/payptblog", {{"username", "player01"}, {"pagecode", 1}});
    ASSERT_EQ(spent["c"]["lists"].size(), 2u);
    EXPECT_EQ(spent["c"]["lists"][0]["money"], 600);
    auto income = standIn->answer("Userexpand/getptblog", {{"username", "player01"}, {"pagecode", 1}});
    ASSERT_EQ(income["c"]["lists"].size(), 1u);
    EXPECT_EQ(income["c"]["lists"][0]["money"], 1000);
    EXPECT_EQ(payments[0]["coins"], 600);
    EXPECT_EQ(payments[0]["attach"], "CH-1");
    EXPECT_EQ(payments[0]["roleId"], "role-1");
    EXPECT_EQ(payments[1]["coinsLeft"], 0);
}

TEST_F(StandIn, AnswersOnlyItsBasePathAndRefusesBodiesOutsideTheWireFormat) {
    httplib::Client client("127.0.0.1", standIn->port());
    // The server's refusals are what is tested, not how fast a loaded
    // machine makes them.
    client.set_connection_timeout(uctest::kHangLimit);
    client.set_read_timeout(uctest::kHangLimit);
    client.set_write_timeout(uctest::kHangLimit);
    auto garbage = client.Post("/sdkapicoupon2/login/dologin", "not gzip", "text/plain");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 400);
    // A small body that would inflate into a huge one.
    auto bomb = client.Post("/sdkapicoupon2/login/dologin", ucserver::gzipBytes(std::string(20u << 20, 'x')),
                            "text/plain");
    ASSERT_TRUE(bomb);
    EXPECT_EQ(bomb->status, 400);
    auto outside = client.Post("/other/login/dologin", "", "text/plain");
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->status, 404);
    // Anything it does not offer is refused in the envelope, not with an error page.
    EXPECT_EQ(standIn->answer("Sdkhome/bdtel", nlohmann::json::object())["z"], 0);
}

TEST_F(StandIn, PaymentsAndCommentsNeedTheSessionALoginGave) {
    struct Case {
        const char* what;
        std::function<void()> before;
        std::string payer, sub;
        std::string message; // "" when it pays
        bool comments;
    } cases[] = {
        {"no login at all", [] {}, "player01", "", "请先登录", false},
        {"after a login", [&] { ASSERT_TRUE(login("player01", "secret1").ok); }, "player01", "", "", true},
        {"another account's login", [] {}, "player02", "", "请先登录", false},
        {"a sub-account the login was not given", [] {}, "player01", "player02_1", "小号不属于该账号", true},
        {"after the logout", [&] { standIn->answer("login/logout", {{"z", "player01"}}); }, "player01", "",
         "请先登录", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.before();
        share().setUserName(c.payer);
        share().setSubUserName(c.sub.empty() ? std::nullopt : std::optional<std::string>(c.sub));
        const auto paid = payCoins("10");
        EXPECT_EQ(paid.ok, c.message.empty());
        EXPECT_EQ(paid.message, c.message);
        const auto comment = standIn->answer("Sdkcomments/commit", {{"username", c.payer}, {"content", "好玩"}});
        EXPECT_EQ(comment["a"], c.comments ? 1 : 0);
    }
    EXPECT_EQ(standIn->accounts()["player01"].coins, 990);
}

// Bodies an attacker can send: each is refused with a clear status and the
// server keeps answering a normal login afterwards.
TEST_F(StandIn, HostileBodiesAreRefusedAndTheServerKeepsAnswering) {
    const std::string keys = DNSettings::wireKeyList();
    auto nested = [](int depth, const char* open, const char* close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += "1";
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    struct Case {
        const char* what;
        std::string body;
        int status;
    } cases[] = {
        {"an array nested 100,000 deep", ucserver::encodeReplyText(nested(100000, "[", "]"), keys), 400},
        {"an object nested 100,000 deep", ucserver::encodeReplyText(nested(100000, "{\"a\":", "}"), keys), 400},
        {"nesting at the limit is read", ucserver::encodeReplyText(nested(64, "[", "]"), keys), 200},
        {"not gzip", "not gzip", 400},
        {"a small body that inflates into a huge one", ucserver::gzipBytes(std::string(20u << 20, 'x')), 400},
    };
    httplib::Client client("127.0.0.1", standIn->port());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto reply = client.Post("/sdkapicoupon2/login/dologin", c.body, "text/plain");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_TRUE(login("player01", "secret1").ok);
    }
    EXPECT_LT(cases[0].body.size(), 64u << 10) << "a small body on the wire";
}

// Connections that are opened and then say nothing are closed after a short
// time, so that a player's login still gets through.
TEST_F(StandIn, HeldConnectionsDoNotStarveALogin) {
    std::vector<int> held;
    for (int i = 0; i < 300; ++i) {
        // Opened all at once, as many clients would, and never written to.
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<std::uint16_t>(standIn->port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ASSERT_TRUE(rc == 0 || errno == EINPROGRESS);
        held.push_back(fd);
    }
    const auto l = login("player01", "secret1");
    EXPECT_TRUE(l.ok) << l.message;
    for (int fd : held)
        close(fd);
}

} // namespace
