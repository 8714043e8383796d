#pragma once
// The SDK against the stand-in user-centre server (the one the application
// runs against on a desktop) instead of the loopback server's canned
// replies: its logins and platform-coin payments as a game makes them.
#include "tools/usercentre-server/standin/StandInServer.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNLoginAPI.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/uctest/Fixture.h"

#include <memory>
#include <string>

namespace uctest {

class StandInTest : public UserCentreTest {
protected:
    std::unique_ptr<ucserver::StandInServer> standIn;

    void SetUp() override {
        UserCentreTest::SetUp();
        standIn = std::make_unique<ucserver::StandInServer>(DNSettings::wireKeyList());
        ASSERT_TRUE(standIn->start());
        ASSERT_TRUE(DNSettings::setApiBase(standIn->apiBase()));
    }
    void TearDown() override {
        standIn.reset();
        UserCentreTest::TearDown();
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
    // A platform-coin payment of 60 钻石; each is a game order of its own
    // unless one is named.
    int orders = 0;
    Pay payCoins(const std::string& money, std::string order = "") {
        if (order.empty())
            order = "CH-" + std::to_string(++orders);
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
             .cpExtend = order},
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

} // namespace uctest
