/*
 * Follows payments that leave the pay window, through the wallet app or a web page, until the
 * overlay shows a status and its button ends the order with one report. A wallet result comes back
 * as a URL, becomes one status and error in DNPayPlug, and settles the payment without polling. A
 * web page brings no result of its own, so its end starts polling of Pay/getUserSuccess until a
 * reply confirms, the tries run out or the player leaves. DNPayPlug and the wallet SDK are shared
 * objects, so what one payment leaves in them can reach the next.
 */
#include "PayTest.h"

#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/pay/DNWebPayVC.h"

#include <functional>
#include <gtest/gtest.h>

using namespace platform;

namespace {

// The helpers read the overlay by accessibility id, so they hold for wallet and web payments
// alike.
class PayRoad : public paytest::PayTest {
protected:
    std::string status() { return ui->labelText("dn_pay_status"); }
    bool noticeShown() { return ui->findByAccessibilityId("dn_pay_notice") != nullptr; }
    // Runs the clock one polling step and waits for that step's request.
    void pollStep(std::size_t expected) {
        // The wait takes "at least", so it cannot notice a surplus request; tests that need an
        // exact number compare the count themselves afterwards.
        ui->advance(2);
        waitUntil([&] { return requestsTo("Pay/getUserSuccess") >= expected; });
    }
};

// 9000 is success without an error, 6001 is a cancellation, and the other statuses here are
// failures. The status may be text or a number, a memo of 5 becomes the text "5", and a status
// that is missing or not numeric leaves the code at 0.
TEST(PayBridge, ResultsBecomeOneStatusAndErrorPerPayment) {
    struct Case {
        nlohmann::json result;
        const char* status;
        bool error;
        const char* domain;
        long code;
        nlohmann::json userInfo;
    };
    const Case cases[] = {
        {{{"resultStatus", "9000"}}, "充值成功", false, "", 0, {}},
        {{{"resultStatus", "6001"}, {"memo", "用户取消"}},
         "取消充值",
         true,
         "支付失败,用户取消支付",
         6001,
         {{"ErrorInfo", "用户取消"}}},
        // No memo: an empty user info.
        {{{"resultStatus", "4000"}}, "充值失败", true, "支付失败", 4000, nlohmann::json::object()},
        {{{"resultStatus", 4000}, {"memo", 5}}, "充值失败", true, "支付失败", 4000, {{"ErrorInfo", "5"}}},
        {{{"memo", "?"}}, "充值失败", true, "支付失败", 0, {{"ErrorInfo", "?"}}},
        {{{"resultStatus", "abc"}}, "充值失败", true, "支付失败", 0, nlohmann::json::object()},
    };
    auto& plug = DNPayPlug::sharedInstance();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result.dump());
        // The plug is one shared instance, so each case first clears what an earlier one may have
        // left.
        plug.reset();
        int calls = 0;
        std::string got;
        std::optional<DNPayError> error;
        plug.doPay([&](unsigned way, const std::string& s, const std::optional<DNPayError>& e) {
            ++calls;
            EXPECT_EQ(way, 0u);
            got = s;
            error = e;
            // A result arriving from inside the completion finds nothing to call.
            plug.setAlipayResultDic({{"resultStatus", "9000"}});
        });
        plug.setAlipayResultDic(c.result);
        // Delivered twice, and a third time from inside the completion, yet one call is allowed. A
        // nested call would also overwrite the status with 充值成功.
        plug.setAlipayResultDic(c.result);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(got, c.status);
        ASSERT_EQ(error.has_value(), c.error);
        if (c.error) {
            EXPECT_EQ(error->domain, c.domain);
            EXPECT_EQ(error->code, c.code);
            EXPECT_EQ(error->userInfo, c.userInfo);
        }
    }
    // Nothing waiting, or no dictionary: nothing is called and nothing breaks.
    plug.reset();
    plug.setAlipayResultDic({{"resultStatus", "9000"}});
    int calls = 0;
    plug.doPay([&](unsigned, const std::string&, const std::optional<DNPayError>&) { ++calls; });
    plug.setAlipayResultDic(nlohmann::json::array({1}));
    // The text 9000 alone is no result either; the completion goes on waiting, so the count stays
    // 0.
    plug.setAlipayResultDic("9000");
    EXPECT_EQ(calls, 0);
    // The completion is still waiting and refers to the local counter, so it has to be dropped
    // before the test returns.
    plug.reset();
}

// The price is sent twice in different forms: p as the caller wrote it, 12.50, and b as the
// computed amount, 12.5.
TEST_F(PayRoad, AppPaymentPaidByTheWalletShowsTheOverlayWithItsResult) {
    AlipaySDK::defaultService().setWalletInstalled(true);
    replyWays(nlohmann::json::array({way(5, "支付宝")}));
    server->reply("AlipayappBillion/apppay", {{"z", 1}, {"c", "biz=1&sign=abc"}});
    auto r = reports();
    auto vc = open("12.50", r);
    ASSERT_TRUE(vc);
    tapPay(*vc);
    waitUntil([&] { return !AlipaySDK::defaultService().payCalls().empty(); });
    const auto call = AlipaySDK::defaultService().payCalls().at(0);
    EXPECT_EQ(call.orderString, "biz=1&sign=abc");
    EXPECT_EQ(call.scheme, "DurnelAliPayScheme88");
    // The button stays disabled while the wallet has the payment, so a second tap cannot start
    // another.
    EXPECT_FALSE(vc->payBtn->isEnabled());
    const auto order = server->last("AlipayappBillion/apppay").params;
    EXPECT_EQ(order["p"], "12.50");
    EXPECT_EQ(order["b"], "12.5");

    // Return URLs that are not this payment's result change nothing.
    const std::string scheme = DNPayPlug::returnScheme();
    // In order: the scheme in lower case, another number at its end, another host, no query, a
    // broken percent escape after the result, the scheme in the middle of a web address, and the
    // scheme with nothing behind it.
    const std::string refused[] = {
        "durnelalipayscheme88://safepay/?resultStatus=9000",
        "DurnelAliPayScheme89://safepay/?resultStatus=9000",
        "DurnelAliPayScheme88://other/?resultStatus=9000",
        "DurnelAliPayScheme88://safepay/",
        "DurnelAliPayScheme88://safepay/?resultStatus=9000%",
        "https://example.com/DurnelAliPayScheme88://safepay/?resultStatus=9000",
        "DurnelAliPayScheme88",
    };
    for (const auto& url : refused)
        EXPECT_FALSE(DNPayPlug::handleOpenURL(url)) << url;
    // A well-formed result for another order string is taken in and ignored.
    EXPECT_TRUE(DNPayPlug::handleOpenURL(AlipaySDK::makeResultURL(scheme, "9000", std::nullopt, "forged")));
    ui->settle();
    EXPECT_FALSE(noticeShown());

    // The wallet's 9000 is the payment: the overlay says so at once, and
    // nothing is polled.
    ASSERT_TRUE(
        DNPayPlug::handleOpenURL(*AlipaySDK::defaultService().resultURLForLastPayment("9000", std::nullopt)));
    ui->settle();
    ASSERT_TRUE(noticeShown());
    EXPECT_EQ(status(), "充值成功");
    EXPECT_FALSE(vc->isPolling());
    // The same payment cannot come back a second time.
    EXPECT_TRUE(
        DNPayPlug::handleOpenURL(*AlipaySDK::defaultService().resultURLForLastPayment("6001", std::nullopt)));
    // A late cancellation for a payment already settled must not turn the shown success into a
    // failure.
    EXPECT_EQ(status(), "充值成功");
    EXPECT_TRUE(r->empty());
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("pay-result.png")));
    ASSERT_TRUE(ui->tapText("返回游戏"));
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE((*r)[0].success);
    EXPECT_EQ((*r)[0].message, "充值成功");
    EXPECT_EQ((*r)[0].money, "12.50");
    EXPECT_FALSE(windowUp());
    EXPECT_FALSE(noticeShown());
    // Checked at the very end, so that it also covers the time after the overlay was closed.
    EXPECT_EQ(requestsTo("Pay/getUserSuccess"), 0u);
}

// Way 31 places its order at another path than way 5 but comes back through the same wallet
// result. This test leaves by the overlay's other button, which ends the order just as 返回游戏 does
// and opens a page besides.
TEST_F(PayRoad, CancelledAppPaymentFailsOnTheOverlayWithoutAskingTheServer) {
    AlipaySDK::defaultService().setWalletInstalled(true);
    replyWays(nlohmann::json::array({way(31, "支付宝")}));
    server->reply("AlipayappotherBillion/apppay", {{"z", 1}, {"c", "order-2"}});
    auto r = reports();
    auto vc = open("3", r);
    ASSERT_TRUE(vc);
    tapPay(*vc);
    waitUntil([&] { return !AlipaySDK::defaultService().payCalls().empty(); });
    ASSERT_TRUE(DNPayPlug::handleOpenURL(
        *AlipaySDK::defaultService().resultURLForLastPayment("6001", std::string("用户中途取消"))));
    ui->settle();
    EXPECT_EQ(status(), "取消充值");
    EXPECT_FALSE(vc->isPolling());
    ASSERT_TRUE(ui->tapText("领取返利"));
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_FALSE((*r)[0].success);
    EXPECT_EQ((*r)[0].message, "取消充值");
    // An order that fails on the overlay reports 1, while one closed in the pay window reports 3.
    EXPECT_EQ((*r)[0].code, "1");
    EXPECT_EQ((*r)[0].money, "3");
    EXPECT_FALSE(windowUp());
    EXPECT_EQ(requestsTo("Pay/getUserSuccess"), 0u);
    // The box app is not installed: its web page with the channel.
    EXPECT_EQ(ui->openedURLs().back(), DNApi::boxWebBase() + "?ag=77");
}

// Without a wallet app the provider's SDK answers the pay call itself: the
// overlay shows the failure and why, and its button ends the order unpaid.
TEST_F(PayRoad, AppPaymentWithoutAWalletAppFailsOnTheOverlayWithTheReason) {
    // No wallet is set up here, so the test relies on the shared SDK service starting without one.
    // Platform coins are listed first, so the wallet way has to be selected by hand.
    replyWays(nlohmann::json::array({way(1, "平台币"), way(5, "支付宝")}));
    server->reply("AlipayappBillion/apppay", {{"z", 1}, {"c", "biz=2&sign=def"}});
    auto r = reports();
    auto vc = open("6", r);
    ASSERT_TRUE(vc);
    selectWay(*vc, 1);
    tapPay(*vc);
    waitUntil([&] { return noticeShown(); });
    EXPECT_EQ(status(), "充值失败");
    EXPECT_EQ(ui->labelText("dn_pay_detail"), AlipaySDK::kNoWalletMemo);
    EXPECT_TRUE(r->empty()) << "the overlay's button ends the payment";
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("pay-no-wallet.png")));
    ASSERT_TRUE(ui->tapText("返回游戏"));
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_FALSE((*r)[0].success);
    EXPECT_EQ((*r)[0].message, "充值失败");
    EXPECT_EQ((*r)[0].code, "1");
    EXPECT_FALSE(windowUp());
    EXPECT_EQ(AlipaySDK::defaultService().payCalls().size(), 1u);
}

// The first poll follows the page's end and 30 more follow one step apart, 31 in all. After that
// the overlay keeps saying that payment is under way, and the order counts as failed when the
// player leaves.
TEST_F(PayRoad, WebPaymentLoadsThePageWithRefererAndPollsAtMost31Times) {
    replyWays(nlohmann::json::array({way(6, "微信支付")}));
    uctest::CannedReply page;
    page.body = "<html><head><title>微信收银台</title></head></html>";
    server->replyRaw("paypage", page);
    // The address holds Chinese characters and a blank as they are. The request has to carry them
    // percent-encoded as UTF-8, the blank as %20, while the part before them stays unchanged.
    server->reply("Wxh5Billion/h5pay", {{"code", 1}, {"data", server->apiBase() + "paypage?n=微信 支付"}});
    server->reply("Pay/getUserSuccess", {{"z", 0}});
    auto r = reports();
    auto vc = open("6", r);
    ASSERT_TRUE(vc);
    tapPay(*vc);
    DNWebPayVC* web = nullptr;
    waitUntil([&] {
        web = dynamic_cast<DNWebPayVC*>(vc->navigationController()->topViewController().get());
        // Both are needed: the page's controller on top, and its request at the server, whose
        // headers are read below.
        return web && requestsTo("paypage") == 1;
    });
    ui->advance(1);
    ASSERT_TRUE(web);
    // The bar says 微信支付, not the 微信收银台 that the served page has as its title.
    EXPECT_EQ(web->navigationItem().title(), "微信支付");
    const auto request = web->payRequest();
    EXPECT_EQ(request.url, server->apiBase() + "paypage?n=%E5%BE%AE%E4%BF%A1%20%E6%94%AF%E4%BB%98");
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.timeoutSeconds, 60);
    EXPECT_EQ(server->last("paypage").headers["Referer"], DNApi::webPayReferer());
    EXPECT_EQ(server->last("Wxh5Billion/h5pay").params["b"], "6");

    // Back from the payment app: the page ends once and polling begins.
    auto& app = UIApplication::sharedApplication();
    app.resignActive();
    app.becomeActive();
    ui->advance(1);
    EXPECT_EQ(vc->navigationController()->viewControllers().size(), 1u);
    EXPECT_EQ(status(), "支付中...");
    waitUntil([&] { return requestsTo("Pay/getUserSuccess") == 1; });
    // Leaving and returning once more while polling must not start a second run beside the first,
    // which would push the count past 31.
    app.resignActive();
    app.becomeActive();
    for (std::size_t n = 2; n <= 31; ++n)
        pollStep(n);
    // Ten on the clock is worth five more steps, enough for a 32nd request to show.
    ui->advance(10);
    waitQuiet();
    EXPECT_EQ(requestsTo("Pay/getUserSuccess"), 31u);
    EXPECT_FALSE(vc->isPolling());
    EXPECT_EQ(status(), "支付中...");
    EXPECT_TRUE(r->empty());
    ASSERT_TRUE(ui->tapText("返回游戏"));
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_FALSE((*r)[0].success);
    // The overlay never showed a failure; giving up the wait is what makes the order a failed one.
    EXPECT_EQ((*r)[0].message, "支付失败");
    EXPECT_EQ((*r)[0].code, "1");
}

// Each case ends the page, lets one poll answer "not paid" and puts its own reply under the next
// one. The number 1 and the text "1" confirm; 1.5 and true do not, so the status must not be cut
// to an integer or read as a truth value.
TEST_F(PayRoad, WebPaymentPollsWithTheUserNameAloneAndAnyStatusOfOneConfirms) {
    replyWays(nlohmann::json::array({way(32, "微信支付")}));
    server->reply("Wxh5otherBillion/h5pay", {{"code", 1}, {"data", server->apiBase() + "paypage"}});
    struct Case {
        const char* what;
        nlohmann::json reply;
        bool confirms;
    };
    const Case cases[] = {
        {"status 1", {{"z", 1}}, true},
        // A message or an order number in "x" does not matter.
        {"status 1 with a message", {{"z", 1}, {"x", "支付成功，订单 W-1"}}, true},
        {"status 1 as text", {{"z", "1"}}, true},
        {"status 1.5", {{"z", 1.5}}, false},
        {"status true", {{"z", true}}, false},
        {"not paid, closed while polling", {{"z", 0}, {"x", "等待支付"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The reply of the case before still stands at the server and could confirm this payment
        // on its first poll.
        server->reply("Pay/getUserSuccess", {{"z", 0}});
        auto r = reports();
        auto vc = open("6", r);
        ASSERT_TRUE(vc);
        // The count runs on over all cases, so each measures from here. In the first, with 0
        // before, the page's end sends poll 1 and pollStep(2) sends the one that gets the case's
        // reply.
        const std::size_t before = requestsTo("Pay/getUserSuccess");
        tapPay(*vc);
        DNWebPayVC* web = nullptr;
        waitUntil([&] {
            web = dynamic_cast<DNWebPayVC*>(vc->navigationController()->topViewController().get());
            return web != nullptr;
        });
        ui->advance(1);
        // The back button ends the page as a return from the payment app does, and polling begins
        // either way.
        ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
        ui->advance(1);
        waitUntil([&] { return requestsTo("Pay/getUserSuccess") == before + 1; });
        // The first poll has to be over before the reply is changed, or it might already receive
        // the new one.
        waitQuiet();
        EXPECT_EQ(status(), "支付中...");
        // Exactly the user name, nothing else.
        EXPECT_EQ(server->last("Pay/getUserSuccess").params, (nlohmann::json{{"z", "player"}}));
        server->reply("Pay/getUserSuccess", c.reply);
        pollStep(before + 2);
        if (c.confirms) {
            waitUntil([&] { return status() == "支付成功"; });
            EXPECT_FALSE(vc->isPolling());
            ASSERT_TRUE(ui->tapText("返回游戏"));
            ui->advance(1);
            ASSERT_EQ(r->size(), 1u);
            EXPECT_TRUE((*r)[0].success);
            EXPECT_EQ((*r)[0].message, "支付成功");
        } else {
            // That a status does not change cannot be waited for, so the check comes after the
            // traffic has died down.
            waitQuiet();
            EXPECT_EQ(status(), "支付中...");
            ASSERT_TRUE(ui->tapText("返回游戏"));
            ui->advance(1);
            EXPECT_FALSE(vc->isPolling());
            const std::size_t polls = requestsTo("Pay/getUserSuccess");
            // Twenty on the clock is worth ten steps; a poll timer that outlived the window would
            // add to the count.
            ui->advance(20);
            waitQuiet();
            EXPECT_EQ(requestsTo("Pay/getUserSuccess"), polls);
            ASSERT_EQ(r->size(), 1u);
            EXPECT_FALSE((*r)[0].success);
        }
        EXPECT_FALSE(windowUp());
    }
}

} // namespace
