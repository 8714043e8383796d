/*
 * Drives the coin recharge page by taps and typing, and checks both what it shows and what reaches
 * the loopback server. The long test walks one page through an app payment, refused amounts, a
 * preset and a web payment, so its later steps rest on the state the earlier ones left. Replies
 * are set before the action that asks for them. The short test checks the amount parser alone,
 * without a page or server.
 */
#include "PayTest.h"

#include "usercentre/core/pay/DNSuPtbVC.h"
#include "usercentre/core/pay/DNWebPayVC.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <gtest/gtest.h>

using namespace platform;

namespace {

class Recharge : public paytest::PayTest {
protected:
    std::shared_ptr<DNSuPtbVC> page;
    std::shared_ptr<DNNavigationController> nav;
    std::vector<std::string> refreshed;

    void openPage() {
        server->reply("Ttbpay/getTTB", {{"z", 1}, {"b", "350"}});
        page = std::make_shared<DNSuPtbVC>();
        // The starting balance differs from the server's 350, so the wait below ends only when the
        // reply has reached the label.
        page->balance = "100";
        page->doRefreshBlock = [this](const std::string& balance) { refreshed.push_back(balance); };
        nav = DNNavigationController::withRoot(std::make_shared<DNBaseVC>());
        ASSERT_TRUE(root->presentViewController(nav, false));
        nav->pushViewController(page, false);
        ui->advance(1);
        waitUntil([&] { return page->ptbL->text() == "350"; });
    }
    // The cast is unchecked, so the tag has to be a button's. The result is null when no subview
    // carries the tag, and priceView keeps the ownership.
    UIButton* preset(int tag) {
        for (const auto& v : page->priceView->subviews())
            if (v->tag() == tag)
                return static_cast<UIButton*>(v.get());
        return nullptr;
    }
    void typeAmount(const std::string& text) {
        // Emptied first, so that an amount does not join on to the one typed before it.
        page->priceF->setText("");
        ASSERT_TRUE(ui->tap(page->priceF.get()));
        ASSERT_TRUE(ui->type(text + "\n"));
    }
    // The wait also keeps the checks honest: in the loop over bad amounts, a toast left from the
    // round before would pass for a new one.
    void tapPay() {
        ui->advance(3); // an earlier toast fades
        ASSERT_TRUE(ui->tap(page->payBtn.get()));
    }
};

TEST_F(Recharge, PresetsTypedAmountsAndBothWaysReloadTheBalance) {
    openPage();
    EXPECT_EQ(nav->topViewController()->title(), "平台币充值");
    // The block has seen the fetched balance alone, not the "100" set by hand.
    EXPECT_EQ(refreshed, (std::vector<std::string>{"350"}));
    EXPECT_EQ(server->last("Ttbpay/getTTB").params, (nlohmann::json{{"z", "1001"}, {"b", "player"}}));
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("ptb-recharge.png")));

    // Untouched: ten yuan by app payment, which the wallet pays.
    AlipaySDK::defaultService().setWalletInstalled(true);
    server->reply("Alipay/alipay", {{"z", 1}, {"c", "ptb-order"}});
    tapPay();
    waitUntil([&] { return !AlipaySDK::defaultService().payCalls().empty(); });
    EXPECT_EQ(server->last("Alipay/alipay").params["b"], "10");
    // Set before the result URL is handled, because the paid order makes the page reload. With the
    // old reply the label would stay at 350 and the wait for 450 would time out.
    server->reply("Ttbpay/getTTB", {{"z", 1}, {"b", "450"}});
    ASSERT_TRUE(
        DNPayPlug::handleOpenURL(*AlipaySDK::defaultService().resultURLForLastPayment("9000", std::nullopt)));
    waitUntil([&] { return page->ptbL->text() == "450"; });
    EXPECT_TRUE(ui->findByText("充值成功"));

    // Amounts that are no price send nothing.
    const std::size_t orders = requestsTo("Alipay/alipay");
    for (const char* bad : {"12元", "1.2.3", "0", "12.345", "99999999"}) {
        SCOPED_TRACE(bad);
        typeAmount(bad);
        // Typing lets go of the chosen preset, so a bad amount cannot fall back on the preset's
        // price.
        EXPECT_FALSE(page->priceBtn.lock());
        tapPay();
        EXPECT_TRUE(ui->findByText("请输入有效金额"));
    }
    // An order sent by the last tap would have reached the server by now, so the count can be
    // trusted to show it.
    settle();
    EXPECT_EQ(requestsTo("Alipay/alipay"), orders);

    // The fourth preset empties the field; a typed 15 drops the preset again.
    ASSERT_TRUE(ui->tap(preset(13)));
    EXPECT_EQ(page->priceF->text(), "");
    EXPECT_EQ(page->money, "100");
    typeAmount("15");
    ui->advance(3); // the last toast fades
    ASSERT_TRUE(ui->tap(page->wxBtn.get()));
    EXPECT_TRUE(page->wxBtn->isSelected());
    EXPECT_FALSE(page->alipayBtn->isSelected());
    server->reply("Wxh5ptb/wxpay", {{"z", 1}, {"c", server->apiBase() + "paypage"}, {"b", "ok"}});
    // Taken before the payment starts, so that the reload on the way back is the one counted.
    const std::size_t reloads = requestsTo("Ttbpay/getTTB");
    tapPay();
    waitUntil([&] { return dynamic_cast<DNWebPayVC*>(nav->topViewController().get()) != nullptr; });
    ui->advance(1);
    // A typed 15 goes out as 15.0, the form typedAmount() gives it, while the untouched preset
    // above went out as a plain 10.
    EXPECT_EQ(server->last("Wxh5ptb/wxpay").params["b"], "15.0");
    // Back from the pay page without paying still reloads the balance.
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("DN_nav_back")));
    ui->advance(1);
    EXPECT_EQ(nav->topViewController(), page);
    waitUntil([&] { return requestsTo("Ttbpay/getTTB") == reloads + 1; });
}

TEST(RechargeAmount, TypedAmountsKeepTheirValue) {
    EXPECT_EQ(DNSuPtbVC::typedAmount("15"), std::optional<std::string>("15.0"));
    EXPECT_EQ(DNSuPtbVC::typedAmount("15.5"), std::optional<std::string>("15.5"));
    EXPECT_EQ(DNSuPtbVC::typedAmount("12.55"), std::optional<std::string>("12.55"));
    EXPECT_EQ(DNSuPtbVC::typedAmount("0.05"), std::optional<std::string>("0.05"));
    // A refused amount comes back as an empty optional. A general number parser would take -1 and
    // 1e2, but neither is a price here, and 1000001 lies past the upper limit.
    for (const char* bad : {"", "0", "0.0", "-1", "1.2.3", "12元", "1e2", "1000001"})
        EXPECT_FALSE(DNSuPtbVC::typedAmount(bad)) << bad;
}

} // namespace
