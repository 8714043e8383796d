// Pay requests against the loopback server.
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/uctest/Fixture.h"
#include "usercentre/core/uctest/Outcome.h"

using nlohmann::json;
using uctest::OutcomePtr;

namespace {
// Wraps a text as a present value, in contrast to none below.
const DNString s(const char* text) {
    return std::string(text);
}
// An absent value, which is not the same as an empty text: some requests leave its key out, others
// send "".
const DNString none;
// The order every order test sends, with its voucher and billion flag.
DNPayOrder anOrder(const DNString& cid, const DNString& sb) {
    // Each field has its own value, so a field sent under the wrong key shows up in the
    // comparison. The amounts agree with each other: 60.00 less 6.00 is 54.00.
    return {.money = s("60.00"),
            .realMoney = s("54.00"),
            .cid = cid,
            .sb = sb,
            .orderNumber = s("ORDER-1"),
            .discount = s("6.00"),
            .roleId = s("role-1"),
            .serverId = s("srv-2"),
            .productName = s("钻石"),
            .productDesc = s("60钻石"),
            .cpExtend = s("ext")};
}
} // namespace

// Signs in a player and offers one sender for each order type. The senders are static and take
// only the outcome to fill, so the case tables below can hold them as plain function pointers.
class PayRequestTest : public uctest::UserCentreTest {
protected:
    void SetUp() override {
        UserCentreTest::SetUp();
        share().setUserName(std::string("player"));
        share().setSubUserName(std::string("sub-1"));
        // Differs from uctest::kIdfa on purpose of the comparison: the expected parameters show
        // which requests use this stored identifier and which the live one.
        share().setIdfaStr(std::string("DEVICE-ID"));
    }

    // Uses failedCode, so a refusal records the server's status as well as the message. The
    // voucher and star coin senders do the same, while the Alipay and WeChat ones record the
    // message only.
    static void ptbPay(OutcomePtr o) {
        DNPayAPI::doPtbPayWithMoney(anOrder(s("c7"), s("1")), uctest::succeeded<PtbPay>(o),
                                    uctest::failedCode(o));
    }
    // The one sender without a coupon, which covers the case where "cid" is left out.
    static void djqPay(OutcomePtr o) {
        DNPayAPI::doDjqPayWithMoney(anOrder(none, s("0")), uctest::succeeded<DiscountPayWay>(o),
                                    uctest::failedCode(o));
    }
    static void starsPay(OutcomePtr o) {
        DNPayAPI::doStarsPayWithMoney(anOrder(s("c7"), s("0")), uctest::succeeded<DiscountPayWay>(o),
                                      uctest::failedCode(o));
    }
    static void alipayApp(OutcomePtr o) {
        DNPayAPI::doAlipayAppPayWithMoney(anOrder(s("c7"), s("1")), "AlipayappBillion/apppay",
                                          uctest::succeeded<AlipayInfo>(o), uctest::failed(o));
    }
    static void wxPay(OutcomePtr o) {
        // The success callback is written out here because the test needs the page address: it
        // goes into value, which stays null when the reply has none.
        DNPayAPI::doWxPayWithMoney(
            anOrder(s("c7"), s("1")), "Wxh5otherBillion/h5pay",
            [o](const NotifyServer& notify) {
                ++o->calls;
                o->succeeded = true;
                o->value = notify.url;
            },
            uctest::failed(o));
    }
};

TEST_F(PayRequestTest, EveryRequestSendsItsPathAndKeys) {
    // Parameters common to the three payments made with coins or vouchers. The user name, sub-user
    // and device id come from SetUp; the rest is order data or values that the order does not
    // carry, such as "d", "e" and "j".
    const json order = {{"p", "60.00"},  {"b", "54.00"},  {"xx", "6.00"}, {"d", "1001"}, {"e", "77"},
                        {"f", "player"}, {"x", "role-1"}, {"h", "srv-2"}, {"j", "88"},   {"tr", "sub-1"},
                        {"k", "钻石"},   {"l", "60钻石"}, {"y", "ext"},   {"os", "ios"}, {"c", "DEVICE-ID"}};
    // Works on a copy, so one case's additions do not reach the next. update also overwrites keys
    // that are already there.
    auto orderWith = [&](json extra) {
        json all = order;
        all.update(extra);
        return all;
    };
    // Parameters common to the outside payments. The same letters mean different things here: "c"
    // is the user name and not the device id, "d" the role and not "1001", and "x" the order
    // number and not the role. The two sets cannot be merged.
    const json outside = {{"sb", "1"},     {"p", "60.00"},  {"xx", "6.00"}, {"b", "54.00"},  {"cid", "c7"},
                          {"c", "player"}, {"d", "role-1"}, {"e", "srv-2"}, {"f", "88"},     {"x", "ORDER-1"},
                          {"y", "60钻石"}, {"j", "1001"},   {"k", "77"},    {"tr", "sub-1"}, {"l", "钻石"},
                          {"n", "ext"},    {"os", "ios"}};
    auto outsideWith = [&](json extra) {
        json all = outside;
        all.update(extra);
        return all;
    };
    struct Case {
        const char* name;
        const char* path;
        std::function<void(OutcomePtr)> send;
        json expected;
    };
    // Each row gives the path, the call and the complete parameters expected. "z" names the
    // payment way in the order rows, but in the SDK information, balance and pay way rows it
    // carries "1001", and in the pay records row the user name.
    const std::vector<Case> cases = {
        // The order number is not sent; the role id goes under "x".
        {"platform coins", "TtbpayBillion/ttbnew", ptbPay,
         orderWith({{"z", "ptb"}, {"cid", "c7"}, {"sb", "1"}})},
        // An absent coupon leaves "cid" out.
        {"vouchers", "TtbpayBillion/djqpay", djqPay, orderWith({{"z", "djq"}, {"sb", "0"}})},
        {"star coins", "TtbpayBillion/starcoinpay", starsPay,
         orderWith({{"z", "xb"}, {"cid", "c7"}, {"sb", "0"}})},
        // The order number goes under "x", the role under "d", the device id under "h".
        {"Alipay app", "AlipayappBillion/apppay", alipayApp, outsideWith({{"z", "zfb"}, {"h", "DEVICE-ID"}})},
        // The WeChat web payment sends the live advertising identifier.
        {"WeChat web", "Wxh5otherBillion/h5pay", wxPay, outsideWith({{"z", "wx"}, {"h", uctest::kIdfa}})},
        {"buy coins by Alipay",
         "Alipay/alipay",
         [](OutcomePtr o) {
             // The amount is the only argument; the other parameters come from the shared state
             // and the device.
             DNPayAPI::doBuyPtbByAlipayWithMoney(s("10"), uctest::succeeded<AlipayInfo>(o),
                                                 uctest::failed(o));
         },
         {{"z", "zfb"},
          {"b", "10"},
          {"c", "player"},
          {"os", "ios"},
          {"h", uctest::kIdfa},
          {"j", "88"},
          {"k", "77"}}},
        {"buy coins by WeChat",
         "Wxh5ptb/wxpay",
         [](OutcomePtr o) {
             DNPayAPI::doBuyPtbByWxWithMoney(s("10"), uctest::succeeded<NotifyServer>(o), uctest::failed(o));
         },
         {{"z", "wx"},
          {"b", "10"},
          {"c", "player"},
          {"os", "ios"},
          {"h", uctest::kIdfa},
          {"j", "88"},
          {"k", "77"}}},
        {"SDK information",
         "Service/getkefu",
         [](OutcomePtr o) { DNPayAPI::doGetSdkInfo([o](const json&) { ++o->calls; }, uctest::failed(o)); },
         {{"z", "1001"}, {"x", "ios"}, {"v", "4"}, {"g", "88"}, {"f", "77"}}},
        {"web pay", "H5pay/pay",
         [](OutcomePtr o) {
             // The way is an argument here, and it comes back as "z" in the expected parameters.
             DNPayAPI::doH5PayWithMoney(anOrder(s("c7"), s("1")), s("wx"), uctest::succeeded<NotifyServer>(o),
                                        uctest::failed(o));
         },
         [&] {
             // Although the order carries "sb", this request does not send it, so the key is taken
             // out of the common set.
             json all = outsideWith({{"z", "wx"}, {"h", uctest::kIdfa}});
             all.erase("sb");
             return all;
         }()},
        {"coin balance",
         "Ttbpay/getTTB",
         [](OutcomePtr o) {
             DNPayAPI::GetMyPtbMoneyWithsuccess(uctest::succeeded<GetMyPtbResult>(o), uctest::failed(o));
         },
         {{"z", "1001"}, {"b", "player"}}},
        {"voucher balance",
         "Ttbpay/getDJQ",
         [](OutcomePtr o) {
             // Unlike the coin balance, this request also sends "c".
             DNPayAPI::GetMyDiscountMoneyWithsuccess(uctest::succeeded<GetMyDiscountResult>(o),
                                                     uctest::failed(o));
         },
         {{"z", "1001"}, {"b", "player"}, {"c", "88"}}},
        // Fielded: an absent value is sent as "".
        {"pay records",
         "pay/payRecords",
         [](OutcomePtr o) {
             // The first argument goes under "c", the absent second one under "d".
             DNPayAPI::payRecordsWithStatus(s("1"), none, uctest::succeeded<OrderRecords>(o),
                                            uctest::failed(o));
         },
         {{"z", "player"}, {"b", "1001"}, {"c", "1"}, {"d", ""}}},
        {"pay ways",
         "PayBillion/getPayWayios",
         [](OutcomePtr o) {
             DNPayAPI::GetPayWayssuccess([o](const json&) { ++o->calls; }, uctest::failed(o));
         },
         {{"z", "1001"}, {"b", "88"}, {"h", uctest::kIdfa}, {"os", "ios"}}},
    };
    // waitRequests takes the total since the start of the test, so the count has to grow by one
    // with each request.
    std::size_t sent = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Carries a refusal in both status fields, "z" and "code", so one reply serves every path
        // whichever field its reader looks at.
        server->reply(c.path, {{"z", 0}, {"code", 0}});
        c.send(uctest::makeOutcome());
        // Waits for the request and not for a callback, since some of these calls stay silent on a
        // refusal.
        waitRequests(++sent);
        auto request = server->last(c.path);
        EXPECT_TRUE(request.decoded);
        // Compares the whole object, so a surplus key fails the case just like a missing or wrong
        // one.
        EXPECT_EQ(request.params, c.expected);
    }
}

TEST_F(PayRequestTest, FieldedRequestsSendEmptyTextsForAbsentValues) {
    // Removes the name that SetUp stored; "b" must then still be sent, as an empty text.
    share().setUserName(std::nullopt);
    server->reply("Ttbpay/getTTB", {{"z", "0"}});
    auto o = uctest::makeOutcome();
    DNPayAPI::GetMyPtbMoneyWithsuccess(uctest::succeeded<GetMyPtbResult>(o), uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(server->last("Ttbpay/getTTB").params, (json{{"z", "1001"}, {"b", ""}}));
}

TEST_F(PayRequestTest, OrderReplies) {
    // message and code are compared only for refusals, so successful rows leave them empty. In a
    // refusal, a null code means that this payment way reports none.
    struct Case {
        const char* name;
        void (*send)(OutcomePtr);
        const char* path;
        json reply;
        bool success;
        std::optional<std::string> message;
        json code;
    };
    // The status may be a number or a text: both 1 and "1" count as paid. A reported code keeps
    // the type it arrived in, as 3 and "0" show. Status 11 is a failure whose message is the text
    // "11", whatever the reply's own text says. The coin and voucher payments read their message
    // from "c", Alipay from "b" and WeChat from "msg".
    const std::vector<Case> cases = {
        {"coins paid",
         ptbPay,
         "TtbpayBillion/ttbnew",
         {{"z", 1}, {"b", "O1"}, {"c", "支付成功"}},
         true,
         {},
         nullptr},
        {"coins refused",
         ptbPay,
         "TtbpayBillion/ttbnew",
         {{"z", 3}, {"c", "余额不足"}},
         false,
         "余额不足",
         3},
        {"vouchers refused",
         djqPay,
         "TtbpayBillion/djqpay",
         {{"z", "0"}, {"c", "抵扣券不足"}},
         false,
         "抵扣券不足",
         "0"},
        {"star coins paid",
         starsPay,
         "TtbpayBillion/starcoinpay",
         {{"z", "1"}, {"b", "O2"}},
         true,
         {},
         nullptr},
        {"Alipay signed",
         alipayApp,
         "AlipayappBillion/apppay",
         {{"z", 1}, {"c", "signed-order"}},
         true,
         {},
         nullptr},
        {"Alipay nothing to pay",
         alipayApp,
         "AlipayappBillion/apppay",
         {{"z", 11}, {"b", "whatever"}},
         false,
         "11",
         nullptr},
        {"Alipay refused",
         alipayApp,
         "AlipayappBillion/apppay",
         {{"z", 0}, {"b", "下单失败"}},
         false,
         "下单失败",
         nullptr},
        {"WeChat page",
         wxPay,
         "Wxh5otherBillion/h5pay",
         {{"code", 1}, {"data", "https://pay/x"}},
         true,
         {},
         nullptr},
        {"WeChat nothing to pay",
         wxPay,
         "Wxh5otherBillion/h5pay",
         {{"code", "11"}, {"msg", "m"}},
         false,
         "11",
         nullptr},
        {"WeChat refused",
         wxPay,
         "Wxh5otherBillion/h5pay",
         {{"code", 0}, {"msg", "下单失败"}},
         false,
         "下单失败",
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Several rows share a path, so the reply is set anew before each call.
        server->reply(c.path, c.reply);
        auto o = uctest::makeOutcome();
        c.send(o);
        waitCalls(o);
        // Exactly one of the two callbacks may run, and only once.
        EXPECT_EQ(o->calls, 1);
        EXPECT_EQ(o->succeeded, c.success);
        if (!c.success) {
            EXPECT_EQ(o->message, c.message);
            EXPECT_EQ(o->code, c.code);
        }
    }

    // WeChat web payment accepted without "data": a NotifyServer without url.
    server->reply("Wxh5otherBillion/h5pay", {{"code", 1}});
    auto o = uctest::makeOutcome();
    wxPay(o);
    waitCalls(o);
    EXPECT_TRUE(o->succeeded);
    // Acceptance depends on the status alone; a missing address does not turn it into a failure.
    EXPECT_TRUE(o->value.is_null());

    // An undecodable reply: no message, except the WeChat web payment.
    server->replyRaw("TtbpayBillion/ttbnew", {200, "oops", "text/html"});
    server->replyRaw("Wxh5otherBillion/h5pay", {200, "oops", "text/html"});
    auto coins = uctest::makeOutcome();
    auto wx = uctest::makeOutcome();
    // Both requests may be under way together; each has its own outcome, so the order of the
    // replies does not matter.
    ptbPay(coins);
    wxPay(wx);
    waitCalls(coins);
    waitCalls(wx);
    EXPECT_FALSE(coins->message);
    EXPECT_TRUE(coins->code.is_null());
    EXPECT_EQ(wx->message, "服务器错误");
}

TEST_F(PayRequestTest, PurchaseRepliesAndModels) {
    // In this reply "c" is the page address and "b" the text to show, whereas the WeChat order
    // payment reads "code" and "data".
    server->reply("Wxh5ptb/wxpay", {{"z", 1}, {"b", "请支付"}, {"c", "https://pay/ptb"}});
    // The callback writes here by reference, so the test must wait for the call before this
    // variable goes out of scope.
    NotifyServer notify;
    auto o = uctest::makeOutcome();
    DNPayAPI::doBuyPtbByWxWithMoney(
        s("10"),
        [o, &notify](const NotifyServer& n) {
            ++o->calls;
            notify = n;
        },
        uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(notify.url, "https://pay/ptb");
    EXPECT_EQ(notify.messge, "请支付");

    server->reply("Alipay/alipay", {{"z", 1}, {"c", "alipay_sdk=..."}});
    AlipayInfo info;
    // A new outcome starts the call count at zero again, without which waitCalls could return on
    // the earlier call.
    o = uctest::makeOutcome();
    DNPayAPI::doBuyPtbByAlipayWithMoney(
        s("10"),
        [o, &info](const AlipayInfo& i) {
            ++o->calls;
            info = i;
        },
        uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(info.signStr, "alipay_sdk=...");

    // Same path as before, now refused: the message comes from "b", while the signed text of the
    // accepted reply came from "c".
    server->reply("Alipay/alipay", {{"z", 0}, {"b", "金额错误"}});
    o = uctest::makeOutcome();
    DNPayAPI::doBuyPtbByAlipayWithMoney(s("10"), uctest::succeeded<AlipayInfo>(o), uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "金额错误");
}

TEST_F(PayRequestTest, SdkInformationAndPayWaysStaySilentOnRefusals) {
    std::size_t sent = 0;
    // The refusal carries usable data, so only the status can keep the success callback from
    // running.
    server->reply("Service/getkefu", {{"code", 0}, {"data", {{"qq", "1"}}}});
    auto o = uctest::makeOutcome();
    DNPayAPI::doGetSdkInfo([o](const json&) { ++o->calls; }, uctest::failed(o));
    waitRequests(++sent);
    EXPECT_EQ(o->calls, 0);

    server->reply("Service/getkefu", {{"code", 1}, {"data", {{"qq", "1"}}}});
    DNPayAPI::doGetSdkInfo(
        [o](const json& data) {
            ++o->calls;
            o->value = data;
        },
        uctest::failed(o));
    waitCalls(o);
    // waitCalls did the waiting this time, but the request still counts towards the total that the
    // next waitRequests expects.
    ++sent;
    // The callback receives the content of "data" and not the whole reply.
    EXPECT_EQ(o->value, (json{{"qq", "1"}}));

    // Pay ways: the first element with "z" 2 only; none, no call.
    server->reply(
        "PayBillion/getPayWayios",
        {{"code", "1"},
         {"data", json::array({{{"z", 1}, {"d", "a"}}, {{"z", "2"}, {"d", "b"}}, {{"z", 2}, {"d", "c"}}})}});
    o = uctest::makeOutcome();
    DNPayAPI::GetPayWayssuccess(
        [o](const json& d) {
            ++o->calls;
            o->value = d;
        },
        uctest::failed(o));
    waitCalls(o);
    ++sent;
    // The second element is chosen although its "z" is the text "2", and the search ends there, so
    // "c" is not delivered. The callback gets only the "d" of that element.
    EXPECT_EQ(o->value, "b");
    // The reply is accepted but has no element with "z" 2, so there is nothing to hand over.
    server->reply("PayBillion/getPayWayios", {{"code", "1"}, {"data", json::array({{{"z", 1}}})}});
    o = uctest::makeOutcome();
    DNPayAPI::GetPayWayssuccess([o](const json&) { ++o->calls; }, uctest::failed(o));
    waitRequests(++sent);
    EXPECT_EQ(o->calls, 0);

    // Text status: the number 1 is a refusal.
    server->reply("PayBillion/getPayWayios", {{"code", 1}, {"msg", "不支持"}});
    o = uctest::makeOutcome();
    DNPayAPI::GetPayWayssuccess([o](const json&) { ++o->calls; }, uctest::failed(o));
    waitCalls(o);
    EXPECT_EQ(o->message, "不支持");
}

TEST_F(PayRequestTest, UnreachableServerMessages) {
    // Has to come before the first call, so that every case below meets the unreachable server.
    useUnreachableServer();
    // withCode marks the calls that must also report the code "501", as a text; for the others the
    // code is not compared.
    struct Case {
        const char* name;
        std::function<void(OutcomePtr)> send;
        const char* message;
        bool withCode;
    };
    // There are two texts for the same failure: the order payments and the SDK information say
    // "服务器错误", while the balance, record and pay way calls say "无法连接服务器". Here the SDK information
    // call does report its failure, though it is silent on a refusal.
    const std::vector<Case> cases = {
        {"coins", ptbPay, "服务器错误", true},
        {"vouchers", djqPay, "服务器错误", true},
        {"star coins", starsPay, "服务器错误", true},
        {"Alipay app", alipayApp, "服务器错误", false},
        {"WeChat web", wxPay, "服务器错误", false},
        {"SDK information",
         [](OutcomePtr o) { DNPayAPI::doGetSdkInfo([o](const json&) { ++o->calls; }, uctest::failed(o)); },
         "服务器错误", false},
        {"coin balance",
         [](OutcomePtr o) {
             DNPayAPI::GetMyPtbMoneyWithsuccess(uctest::succeeded<GetMyPtbResult>(o), uctest::failed(o));
         },
         "无法连接服务器", false},
        {"pay records",
         [](OutcomePtr o) {
             DNPayAPI::payRecordsWithStatus(s("1"), s("1"), uctest::succeeded<OrderRecords>(o),
                                            uctest::failed(o));
         },
         "无法连接服务器", false},
        {"pay ways",
         [](OutcomePtr o) {
             DNPayAPI::GetPayWayssuccess([o](const json&) { ++o->calls; }, uctest::failed(o));
         },
         "无法连接服务器", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto o = uctest::makeOutcome();
        c.send(o);
        waitCalls(o);
        EXPECT_FALSE(o->succeeded);
        EXPECT_EQ(o->message, c.message);
        if (c.withCode) {
            EXPECT_EQ(o->code, "501");
        }
    }
}
