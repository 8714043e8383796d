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
            money, money, "", "", "", "1", "role-1", "srv-1", "60 钻石", "钻石", "CH-1",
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

} // namespace
