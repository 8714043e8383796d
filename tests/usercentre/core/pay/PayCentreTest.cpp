/*
 * Drives the pay window against a local test server: a test sets the reply that lists the pay
 * ways, opens an order, selects a way and pays or closes, then compares the labels, the parameters
 * sent and the reports handed back. The list reply has to be set before open(), because the window
 * asks for its ways when it opens. The vector from reports() ties a window to its outcome and
 * stays empty until that order ends, so a refusal in between must leave it untouched. Request
 * counts add up over a whole test, which matters where one test opens several windows.
 */
#include "PayTest.h"

#include "usercentre/core/pay/DNCouponsVC.h"
#include "usercentre/core/pay/DNWebPayVC.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <gtest/gtest.h>

using namespace platform;
using paytest::Report;

namespace {

class PayCentre : public paytest::PayTest {};

// A bad amount gives a toast but no report, so the caller can learn of it just from what open()
// returns.
TEST_F(PayCentre, AmountsThatAreNoPriceOpenNothingAndSendNothing) {
    // The near misses matter most: 12.345 has a third decimal, 1000000.01 is one hundredth over
    // the largest price, the row of nines overflows a 64-bit integer, and 1e3, a leading blank and
    // .5 are forms that a lenient parser such as strtod would accept.
    const char* bad[] = {"1.2.3", "-5",   "0",      "0.00",       "abc",
                         "",      "12元", "12.345", "1000000.01", "99999999999999999999",
                         "1e3",   " 12",  ".5"};
    for (const char* money : bad) {
        SCOPED_TRACE(money);
        auto r = reports();
        EXPECT_FALSE(open(money, r, false));
        ui->settle();
        EXPECT_TRUE(ui->findByText("金额格式异常"));
        EXPECT_FALSE(windowUp());
        EXPECT_TRUE(r->empty());
    }
    settle();
    // Read once after the loop, so a single request from any of the thirteen amounts would show.
    EXPECT_EQ(server->count(), 0u);
    // The largest price still opens.
    replyWays(allWays());
    EXPECT_TRUE(open("1000000", reports()));
}

// The list price, the discount and the way's unit give the shown amount, and the rounding depends
// on the way: whole coins and whole yuan go up, an outside way is cut to hundredths. The amount
// posted has to be the one on the label.
TEST_F(PayCentre, LabelsFollowTheWayAndTheBalancePaymentChargesWhatIsShown) {
    replyWays(allWays(), 0.95);
    auto r = reports();
    auto vc = open("12.50", r);
    ASSERT_TRUE(vc);
    EXPECT_EQ(server->last("PayBillion/getPayWayios").params,
              (nlohmann::json{{"zz", "player"}, {"z", "1001"}, {"b", "88"}, {"bb", "77"}}));
    // The helper button is hidden while the window is up and has to come back once it closes,
    // which the end of the test checks.
    EXPECT_TRUE(HVNHelperBtn::shared()->isHidden());
    EXPECT_EQ(vc->productNameL->text(), "钻石礼包");
    // Platform coins first: ten coins a yuan, rounded up.
    EXPECT_EQ(vc->moneyL->text(), "125平台币");
    EXPECT_TRUE(vc->moneyL->attributedText().runs.at(0).strikethrough);
    // 12.50 yuan is 125 coins, and 125 x 0.95 = 118.75 goes up to 119.
    EXPECT_EQ(vc->realMoneyL->text(), "119平台币");
    EXPECT_EQ(vc->discountL->text(), "（9.5折）");
    EXPECT_FALSE(vc->discountL->isHidden());
    EXPECT_EQ(std::static_pointer_cast<DNPayCell>(vc->tableView->cellForRow({0, 0}))->moneyL->text(),
              "（余额:1200平台币）");
    // An outside way shows the exact amount: 12.50 x 0.95 = 11.875, down to 11.87.
    selectWay(*vc, 3);
    EXPECT_EQ(vc->moneyL->text(), "12.50元");
    EXPECT_EQ(vc->realMoneyL->text(), "11.87元");
    // Vouchers: whole yuan, rounded up.
    selectWay(*vc, 1);
    // The same 11.875 that the outside way cuts to 11.87 becomes 12 here.
    EXPECT_EQ(vc->realMoneyL->text(), "12元");
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("pay-centre.png")));

    server->reply("TtbpayBillion/djqpay", {{"z", 1}, {"b", "O-1"}, {"c", "支付成功"}});
    tapPay(*vc);
    waitUntil([&] { return !r->empty(); });
    // The clock runs on after the first report, so that a second one would show in the size check
    // below.
    ui->advance(1);
    const auto sent = server->last("TtbpayBillion/djqpay").params;
    // p keeps the price as the caller wrote it, while b carries the rounded amount this way shows,
    // 12 yuan.
    EXPECT_EQ(sent["p"], "12.50");
    EXPECT_EQ(sent["b"], "12");
    EXPECT_EQ(sent["xx"], "0.95");
    EXPECT_EQ(sent["x"], "role-1");
    EXPECT_EQ(sent["h"], "srv-2");
    EXPECT_EQ(sent["y"], "cp-order-9");
    EXPECT_EQ(sent["sb"], "0");
    // With no coupon chosen the key is left out, not sent empty.
    EXPECT_FALSE(sent.contains("cid"));
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE((*r)[0].success);
    EXPECT_EQ((*r)[0].message, "支付成功");
    // The report names the list price the game asked for, not the 12 that was charged.
    EXPECT_EQ((*r)[0].money, "12.50");
    EXPECT_FALSE(windowUp());
    EXPECT_FALSE(HVNHelperBtn::shared()->isHidden());
}

// A refusal leaves the window open for another try, so it is not reported at that point. It is
// kept as the reason in case the window is closed unpaid, and dropped if another way succeeds.
TEST_F(PayCentre, ARefusedTryIsReportedOnceAndOnlyWhenTheOrderEndsUnpaid) {
    replyWays(allWays());
    server->reply("TtbpayBillion/ttbnew", {{"z", 3}, {"c", "余额不足"}});
    server->reply("TtbpayBillion/starcoinpay", {{"z", 1}, {"b", "O-2"}, {"c", "支付成功"}});
    {
        SCOPED_TRACE("refused, then paid another way");
        auto r = reports();
        auto vc = open("6", r);
        ASSERT_TRUE(vc);
        EXPECT_EQ(vc->moneyL->text(), "60平台币");
        EXPECT_EQ(vc->realMoneyL->text(), "60平台币");
        // Nothing off: the list price is not struck through and no
        // "（10.0折）" stands beside it.
        EXPECT_FALSE(vc->moneyL->attributedText().runs.at(0).strikethrough);
        EXPECT_TRUE(vc->discountL->isHidden());
        tapPay(*vc);
        waitUntil([&] { return ui->findByText("余额不足") != nullptr; });
        EXPECT_EQ(server->last("TtbpayBillion/ttbnew").params["p"], "60");
        EXPECT_EQ(server->last("TtbpayBillion/ttbnew").params["b"], "60");
        // The button has to work again after a refusal, or no second try would be possible.
        EXPECT_TRUE(vc->payBtn->isEnabled());
        EXPECT_TRUE(r->empty());
        selectWay(*vc, 2);
        ui->advance(3); // the refusal's toast fades
        tapPay(*vc);
        waitUntil([&] { return !r->empty(); });
        // The window is gone; the server's word stays over the game.
        EXPECT_TRUE(ui->findByText("支付成功"));
        ui->advance(1);
        ASSERT_EQ(r->size(), 1u);
        EXPECT_TRUE((*r)[0].success);
        EXPECT_EQ((*r)[0].money, "6");
        EXPECT_FALSE(windowUp());
    }
    {
        SCOPED_TRACE("refused, then closed");
        auto r = reports();
        auto vc = open("6", r);
        ASSERT_TRUE(vc);
        tapPay(*vc);
        // The count goes on from the first block, which already sent one such request, so this one
        // is number 2. The button alone would prove nothing, as it is enabled before the tap too.
        waitUntil([&] { return vc->payBtn->isEnabled() && requestsTo("TtbpayBillion/ttbnew") == 2; });
        ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
        ui->advance(1);
        EXPECT_FALSE(windowUp());
        ASSERT_EQ(r->size(), 1u);
        EXPECT_FALSE((*r)[0].success);
        EXPECT_EQ((*r)[0].message, "余额不足");
        // This is not the server's status passed on: the untried order below ends with the same 3
        // although no payment reply ever came.
        EXPECT_EQ((*r)[0].code, "3");
        EXPECT_EQ((*r)[0].money, "6");
    }
    {
        SCOPED_TRACE("closed untried");
        auto r = reports();
        auto vc = open("6", r);
        ASSERT_TRUE(vc);
        ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
        ui->advance(1);
        EXPECT_FALSE(windowUp());
        ASSERT_EQ(r->size(), 1u);
        EXPECT_FALSE((*r)[0].success);
        EXPECT_EQ((*r)[0].message, "取消支付");
        EXPECT_EQ((*r)[0].code, "3");
    }
}

// Two windows are open at once and the later one pays first. Paying 8.80 must neither finish nor
// alter the order for 6, which is then paid with its own price and into its own report list.
TEST_F(PayCentre, EachWindowKeepsItsOwnOrder) {
    replyWays(nlohmann::json::array({way(10, "星币")}));
    server->reply("TtbpayBillion/starcoinpay", {{"z", 1}, {"c", "支付成功"}});
    auto first = reports(), second = reports();
    auto a = open("6", first);
    auto b = open("8.80", second);
    ASSERT_TRUE(a && b);
    ASSERT_NE(a, b);
    tapPay(*b);
    waitUntil([&] { return !second->empty(); });
    ui->advance(1);
    EXPECT_EQ(server->last("TtbpayBillion/starcoinpay").params["p"], "8.80");
    ASSERT_EQ(second->size(), 1u);
    EXPECT_EQ((*second)[0].money, "8.80");
    EXPECT_TRUE(first->empty());
    tapPay(*a);
    waitUntil([&] { return !first->empty(); });
    EXPECT_EQ(server->last("TtbpayBillion/starcoinpay").params["p"], "6");
    EXPECT_EQ(server->last("TtbpayBillion/starcoinpay").params["y"], "cp-order-9");
    ASSERT_EQ(first->size(), 1u);
    EXPECT_EQ((*first)[0].money, "6");
    EXPECT_EQ(second->size(), 1u);
}

// A null toast marks a list that was accepted but held no way, so the window shows its empty
// label; a null reply makes the server answer HTTP 500. In each case the window still opens, and
// the reason is reported when it is closed.
TEST_F(PayCentre, PayWayListsThatCannotBeUsedLeaveNothingToSelect) {
    struct Case {
        const char* name;
        nlohmann::json reply;
        const char* toast;
    };
    // The list in "no records" has three entries, but a number, a string and a null are no
    // records, so it has to end like the empty list.
    const Case cases[] = {
        {"empty", {{"code", 1}, {"data", nlohmann::json::array()}}, nullptr},
        {"no list", {{"code", 1}, {"data", {{"z", 1}}}}, "数据格式错误"},
        {"refused", {{"code", 0}, {"msg", "游戏未开放支付"}}, "游戏未开放支付"},
        {"no records", {{"code", 1}, {"data", {1, "x", nullptr}}}, nullptr},
        {"unreachable", nullptr, "服务器错误"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.reply.is_null())
            server->replyRaw("PayBillion/getPayWayios", {500, "down"});
        else
            server->reply("PayBillion/getPayWayios", c.reply);
        auto r = reports();
        auto vc = open("6", r, false);
        ASSERT_TRUE(vc);
        if (c.toast)
            waitUntil([&] { return ui->findByText(c.toast) != nullptr; });
        else
            waitUntil([&] { return !vc->emptyL->isHidden(); });
        ui->advance(1);
        EXPECT_EQ(vc->selectedIndex, -1);
        EXPECT_EQ(vc->payStyle, 0u);
        EXPECT_FALSE(vc->tableView->indexPathForSelectedRow());
        if (!c.toast) {
            EXPECT_TRUE(ui->findByText("暂无可用的支付方式"));
            EXPECT_FALSE(vc->payBtn->isEnabled());
        }
        // Called directly, because a disabled button would stop a tap. With no way selected, both
        // must return without ending the order.
        vc->doPay();
        vc->doBillionBtnClick();
        ui->advance(3);
        EXPECT_TRUE(r->empty());
        // Closed, the order ends unpaid, saying why.
        vc->popAction();
        ui->advance(1);
        ASSERT_EQ(r->size(), 1u);
        EXPECT_FALSE((*r)[0].success);
        EXPECT_EQ((*r)[0].message, c.toast ? c.toast : "暂无可用的支付方式");
        // The failed request reports 501 although the server answered 500; the other four cases
        // report 3.
        EXPECT_EQ((*r)[0].code, c.reply.is_null() ? "501" : "3");
    }
}

// The subsidy's factor replaces the ordinary discount instead of adding to it: 100 x 0.9 = 90, not
// 100 x 0.95 x 0.9 = 85.5. It depends on the selected way, so a change of way can switch it off
// and bring the price back to 95.
TEST_F(PayCentre, SubsidyTakesItsOwnFactorAndShutsOutCoupons) {
    replyWays(nlohmann::json::array({way(5, "支付宝", 1), way(6, "微信支付", 0)}), 0.95,
              {{"billion", 1}, {"b_discount", 0.9}, {"coupon", 0}});
    auto vc = open("100", reports());
    ASSERT_TRUE(vc);
    // The first way supports it, so it comes on by itself.
    EXPECT_TRUE(vc->billionBtn->isSelected());
    EXPECT_EQ(vc->billionShowL->text(), "优惠10%");
    EXPECT_EQ(vc->realMoneyL->text(), "90元");
    EXPECT_EQ(vc->discountL->text(), "（9.0折）");
    EXPECT_EQ(vc->couponBtn->currentTitle(), "不可使用");
    // The button still takes the tap while coupons are shut out, and answers with a toast instead
    // of the chooser.
    ASSERT_TRUE(ui->tap(vc->couponBtn.get()));
    EXPECT_TRUE(ui->findByText("百亿补贴不支持抵扣券"));
    EXPECT_FALSE(dynamic_cast<DNCouponsVC*>(ui->topViewController()));
    // A way without it switches it off and brings coupons back.
    selectWay(*vc, 1);
    EXPECT_TRUE(ui->findByText("该支付不支持百亿补贴"));
    EXPECT_FALSE(vc->billionBtn->isSelected());
    EXPECT_EQ(vc->couponBtn->currentTitle(), "选择抵扣券");
    EXPECT_EQ(vc->realMoneyL->text(), "95元");
    ASSERT_TRUE(ui->tap(vc->billionBtn.get()));
    EXPECT_TRUE(ui->findByText("当前支付不支持百亿补贴"));
}

TEST_F(PayCentre, ACouponComesOffBeforeTheDiscountAndTheShownAmountIsTheChargedOne) {
    replyWays(allWays(), 0.95);
    // The four entries are a usable coupon, one marked unusable by its av of 0, an object whose
    // values have the wrong types, and a bare string.
    server->reply("payxiao/getcoupons", {{"code", 1},
                                         {"data",
                                          {{{"cid", 12},
                                            {"coupon_name", "新人券"},
                                            {"pay_money", 100},
                                            {"coupon_money", 10},
                                            {"av", "1"},
                                            {"gid", "0"},
                                            {"av_time", "2027-01-31"}},
                                           {{"cid", 13},
                                            {"coupon_name", "大额券"},
                                            {"pay_money", 500},
                                            {"coupon_money", 50},
                                            {"av", "0"},
                                            {"gid", 88},
                                            {"av_time", "2027-01-31"}},
                                           {{"cid", {1, 2}},
                                            {"coupon_name", "坏券"},
                                            {"pay_money", "x"},
                                            {"coupon_money", {{"a", 1}}},
                                            {"av", 1},
                                            {"gid", nullptr}},
                                           "not a coupon"}}});
    auto r = reports();
    auto vc = open("120", r);
    ASSERT_TRUE(vc);
    selectWay(*vc, 1); // vouchers
    EXPECT_EQ(vc->realMoneyL->text(), "114元");
    ASSERT_TRUE(ui->tap(vc->couponBtn.get()));
    auto* chooser = dynamic_cast<DNCouponsVC*>(ui->topViewController());
    ASSERT_TRUE(chooser);
    // Of the four entries three are kept: the bare string is dropped, while the malformed object
    // stays as a row that cannot be taken.
    waitUntil([&] { return chooser->dataSource.size() == 3; });
    ui->advance(1);
    // The chooser asks with the list price, not with the discounted 114.
    EXPECT_EQ(server->last("payxiao/getcoupons").params["mm"], "120");
    EXPECT_EQ(server->last("payxiao/getcoupons").params["z"], "player");
    auto cell = [&](int row) {
        return std::static_pointer_cast<DNCouponsCell>(chooser->tableView->cellForRow({0, row}));
    };
    EXPECT_EQ(cell(0)->couponsL->text(), "10元");
    EXPECT_EQ(cell(0)->moneyL->text(), "满100元可用");
    // A gid of 0 gives this label and the 88 of the next row gives 专用券. One comes as text and the
    // other as a number, and both have to be understood.
    EXPECT_EQ(cell(0)->showL->text(), "通用券");
    EXPECT_TRUE(cell(0)->btn->isEnabled());
    EXPECT_EQ(cell(1)->showL->text(), "专用券");
    EXPECT_FALSE(cell(1)->btn->isEnabled());
    // Values of the wrong type make a coupon that cannot be taken.
    EXPECT_FALSE(cell(2)->btn->isEnabled());
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("pay-coupons.png")));
    ASSERT_TRUE(ui->tap(cell(0)->btn.get()));
    ui->advance(1);
    EXPECT_FALSE(dynamic_cast<DNCouponsVC*>(ui->topViewController()));
    EXPECT_EQ(vc->couponBtn->currentTitle(), "满100减10");
    // 120 - 10 = 110, x 0.95 = 104.5, whole yuan for vouchers: 105.
    EXPECT_EQ(vc->realMoneyL->text(), "105元");
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("pay-centre-coupon.png")));
    server->reply("TtbpayBillion/djqpay", {{"z", 0}, {"c", "代金券余额不足"}});
    tapPay(*vc);
    // The request count shows that the tap was sent, the enabled button that its refusal has been
    // handled; the toast's fading is timed from there.
    waitUntil([&] { return requestsTo("TtbpayBillion/djqpay") == 1 && vc->payBtn->isEnabled(); });
    EXPECT_EQ(server->last("TtbpayBillion/djqpay").params["b"], "105");
    EXPECT_EQ(server->last("TtbpayBillion/djqpay").params["cid"], "12");
    // The outside way shows and sends the exact amount.
    ui->advance(3); // the toast fades
    selectWay(*vc, 3);
    EXPECT_EQ(vc->realMoneyL->text(), "104.5元");
    // A coupon worth more than the order leaves nothing to pay.
    DNCouponsModel big;
    big.cid = "14";
    big.pay_money = "0";
    big.coupon_money = "500";
    big.av = "1";
    // Handed over past the chooser's list. 120 - 500 would be negative, so the amount has to stop
    // at 0.
    vc->chooseCoupon(big);
    EXPECT_EQ(vc->realMoneyL->text(), "0元");
    // A malformed one is refused and changes nothing.
    DNCouponsModel odd;
    odd.cid = "15";
    odd.coupon_money = "1.2.3";
    vc->chooseCoupon(odd);
    EXPECT_TRUE(ui->findByText("抵扣券信息有误"));
    // The coupon taken before stays in the order, so label and charge still agree after the
    // refusal.
    EXPECT_EQ(vc->order().cid, std::optional<std::string>("14"));
}

// Code 11 counts as paid without a payment page. The overlay appears at once, but the success is
// reported when its button is tapped, not when the reply comes.
TEST_F(PayCentre, FreeOrderShowsPaidAndReportsOnTheOverlay) {
    replyWays(nlohmann::json::array({way(6, "微信支付")}));
    server->reply("Wxh5Billion/h5pay", {{"code", 11}, {"msg", "无需支付"}});
    auto r = reports();
    auto vc = open("3", r);
    ASSERT_TRUE(vc);
    tapPay(*vc);
    waitUntil([&] { return ui->findByAccessibilityId("dn_pay_notice") != nullptr; });
    EXPECT_EQ(ui->labelText("dn_pay_status"), "支付成功");
    EXPECT_TRUE(r->empty());
    ASSERT_TRUE(ui->tapText("返回游戏"));
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    EXPECT_TRUE((*r)[0].success);
    EXPECT_EQ((*r)[0].message, "支付成功");
    EXPECT_FALSE(windowUp());
    // The cover has to go together with the window, or it would stay behind over the game.
    EXPECT_FALSE(ui->findByAccessibilityId("dn_pay_cover"));
}

TEST_F(PayCentre, AnOrderTheServerWillNotPlaceKeepsTheWindowOpen) {
    replyWays(nlohmann::json::array({way(5, "支付宝")}));
    server->reply("AlipayappBillion/apppay", {{"z", 0}, {"b", "下单失败"}});
    auto r = reports();
    auto vc = open("3", r);
    ASSERT_TRUE(vc);
    tapPay(*vc);
    waitUntil([&] { return ui->findByText("下单失败") != nullptr; });
    EXPECT_TRUE(vc->payBtn->isEnabled());
    // A refused order yields no order string, so there is nothing to hand to the wallet SDK.
    EXPECT_TRUE(AlipaySDK::defaultService().payCalls().empty());
    EXPECT_TRUE(r->empty());
    vc->popAction();
    ui->advance(1);
    ASSERT_EQ(r->size(), 1u);
    // The report does not repeat the toast's 下单失败 here, unlike a refused balance payment, whose
    // own message is passed on.
    EXPECT_EQ((*r)[0].message, "无法通知服务器");
    EXPECT_EQ((*r)[0].code, "3");
}

} // namespace
