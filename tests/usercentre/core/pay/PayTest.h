/*
 * Shared ground for tests of the pay page. A test sets the list with replyWays(), calls open(),
 * picks a row with selectWay() and presses tapPay(); what the page then reports lands in the
 * vector that its two blocks share. The reply has to be set before open(), as the loopback server
 * answers a path without one with a 404. The payment plug, the Alipay service and the record of
 * opened URLs outlive a test, so they are cleared both before and after it.
 */
#pragma once
// A pay centre opened through its public entry over a clean SDK
// installation, with the loopback server answering the pay-way list.
#include "platform/paysdk/AlipaySDK.h"
#include "platform/uikit/UIApplication.h"
#include "usercentre/core/pay/DNPayPlug.h"
#include "usercentre/core/pay/DNPayVC.h"
#include "usercentre/core/ui/ScreenTest.h"

#include <memory>
#include <string>
#include <vector>

namespace paytest {

// What the pay centre's blocks received, in order.
struct Report {
    bool success = false;
    // code stays empty on success, because the success block is given none.
    std::string message, code, money;
};
using Reports = std::shared_ptr<std::vector<Report>>;

class PayTest : public uitest::ScreenTest {
protected:
    void SetUp() override {
        uitest::ScreenTest::SetUp();
        share().setUserName(std::string("player"));
        DNPayPlug::sharedInstance().reset();
        platform::AlipaySDK::defaultService().reset();
        platform::UIApplication::sharedApplication().clearOpenedURLs();
    }
    void TearDown() override {
        DNPayPlug::sharedInstance().reset();
        platform::AlipaySDK::defaultService().reset();
        platform::UIApplication::sharedApplication().clearOpenedURLs();
        uitest::ScreenTest::TearDown();
    }

    static nlohmann::json way(int style, const std::string& name, int billion = 0) {
        return {{"z", style}, {"b", name}, {"c", billion}};
    }
    // Every way, the platform coins first.
    static nlohmann::json allWays() {
        return nlohmann::json::array({way(1, "平台币"), way(4, "代金券"), way(10, "星币"), way(5, "支付宝"),
                                      way(6, "微信支付"), way(31, "支付宝2"), way(32, "微信支付2")});
    }
    // extra is merged last, so it wins over the defaults: {{"coupon", 0}} replaces the 1 and
    // leaves the other keys alone.
    void replyWays(const nlohmann::json& ways, double discount = 1.0, nlohmann::json extra = {}) {
        nlohmann::json r = {{"code", 1},       {"data", ways},    {"djq", "35"},
                            {"ttb", "1200"},   {"starcoin", 8.5}, {"discount", discount},
                            {"b_discount", 1}, {"billion", 0},    {"coupon", 1}};
        // The default extra is a JSON null, which update() would refuse with an exception.
        if (extra.is_object())
            r.update(extra);
        server->reply("PayBillion/getPayWayios", r);
    }

    // Opens the pay centre and waits for its pay ways (or its toast).
    std::shared_ptr<DNPayVC> open(const std::string& money, const Reports& reports, bool waitWays = true) {
        // The blocks hold the shared pointer by value, so a report that comes after open() has
        // returned still finds its vector.
        auto vc = DNPayVC::loadToPayVCWithroleid(
            "role-1", "srv-2", money, "cp-order-9", "钻石礼包", "60钻石",
            [reports](const std::string& m, const std::string& money) {
                reports->push_back({true, m, "", money});
            },
            [reports](const std::string& m, const std::string& code, const std::string& money) {
                reports->push_back({false, m, code, money});
            });
        if (vc && waitWays) {
            // A chosen way, the empty notice or the format toast ends the wait; payStyle alone
            // would not do for a list that yields no way.
            waitUntil([&] {
                return vc->payStyle != 0 || !vc->emptyL->isHidden() || ui->findByText("数据格式错误");
            });
            ui->advance(1);
        }
        return vc;
    }
    static Reports reports() { return std::make_shared<std::vector<Report>>(); }

    // As a person would: the list is scrolled only when the row is not
    // wholly in sight.
    void selectWay(DNPayVC& vc, int row) {
        const auto rect = vc.tableView->rectForRow({0, row});
        const auto offset = vc.tableView->contentOffset().y;
        // Row and offset are both in content coordinates. With offset 50 and height 300 the sight
        // runs from 50 to 350, so a row from 340 to 400 is scrolled to.
        if (rect.minY() < offset || rect.maxY() > offset + vc.tableView->bounds().height())
            vc.tableView->scrollToRow({0, row});
        ui->settle();
        auto cell = vc.tableView->cellForRow({0, row});
        // A failed assertion leaves only this helper; the calling test runs on.
        ASSERT_TRUE(cell);
        ASSERT_TRUE(ui->tap(cell.get()));
    }
    void tapPay(DNPayVC& vc) { ASSERT_TRUE(ui->tap(vc.payBtn.get())); }
    bool windowUp() { return root->presentedViewController() != nullptr; }
    // Counts over the whole life of the server, so a test compares with a count taken earlier.
    // Paths are given without the API base.
    std::size_t requestsTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
};

} // namespace paytest
