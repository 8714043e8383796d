/*
 * Drives the voucher page, the player's own voucher page and the sub-account pop-up against a
 * scripted server. A test sets a reply for a path, opens or taps something, waits until the
 * request or its result shows, then compares what the server recorded with what the screen holds.
 * The fixture fills in the shared player data first, since the pages put it into their requests. A
 * held reply keeps a request unanswered until server->release(), which is how double taps and late
 * answers are staged. Replies must be set before the action that asks for them.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/uctest/ServerCodec.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/pages/welfare/DNSuCouponVC.h"
#include "usercentre/pages/welfare/DNSuMyCouponVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kList = "Sdkdetailxiao/couponlists";
constexpr const char* kGet = "Sdkdetailxiao/getcoupon";
constexpr const char* kGetAll = "Sdkdetailxiao/getcouponall";
constexpr const char* kMine = "Sdkhomexiao/mycoupon";
constexpr const char* kRecord = "Sdkdetailxiao/record";
constexpr const char* kAllRecord = "Sdkdetailxiao/allRecord";

// One voucher row as the server lists it. Amounts are text, and so is the claimed flag: "0" by
// default for one still open, "1" for one already taken. voucher(1, "10", "100") is 10 off from a
// spend of 100.
json voucher(int cid, const std::string& money, const std::string& least, const json& got = "0") {
    return {{"cid", cid},
            {"gamename", "剑侠传说"},
            {"time", "2026-12-01至2027-01-01"},
            {"coupon_money", money},
            {"pay_money", least},
            {"end_time", "2027-01-01"},
            {"is_get", got}};
}

// A page of the player's own vouchers. With now below total the page may ask for more; the default
// of page 1 of 1 ends the paging at once.
json mine(const json& rows, int now = 1, int total = 1) {
    return {{"lists", rows}, {"now_page", now}, {"total_page", total}};
}

// Holds the page under test and its navigation controller, so that a test can reach whatever the
// page pushes on top of itself.
class CouponPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<DNSuCouponVC> page;

    // The base set-up comes first, then the player data. All of it has to be in place before
    // open(), because the first list request goes out from there and is checked for these values.
    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        share().setChanelid(std::string("77"));
        share().setXiaohao_id(json(42));
        share().setIosWapBoxUrl(std::string("https://box.example.com/wap"));
    }
    // Adds up the comparisons, each worth 0 or 1, over all requests since the test began. The
    // number does not start again between steps, so later checks count earlier requests too.
    std::size_t count(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Presents the voucher page on a navigation controller with the given rows as its list. The
    // reply is set before the page exists, so the load finds it. The page comes back through the
    // field because ASSERT_TRUE needs a function that returns void.
    void open(const json& rows) {
        replyJSON(kList, {{"a", 1}, {"b", "ok"}, {"c", {{"data", rows}}}});
        page = DNSuCouponVC::fromStoryboard();
        nav = std::make_shared<UINavigationController>();
        nav->setViewControllers({page}, false);
        ASSERT_TRUE(root->presentViewController(nav, false));
        // Waits on the footer flag rather than on rows, as several tests open the page with an
        // empty list.
        waitUntil([&] { return page->showRefreshFooter(); });
    }
    // Asks the table for the row's rectangle instead of a cell, so a collapsed row of height 0 can
    // be measured as well.
    double rowHeight(int row) { return page->tableView()->rectForRow({0, row}).height(); }
    // A reply that waits for server->release().
    void heldScrambled(const std::string& path, const json& body) {
        // Encodes the body with the app's own wire keys, since replyRaw() takes the bytes as they
        // are to be sent.
        uctest::CannedReply r;
        r.body = uctest::encodeReply(body, DNSettings::wireKeyList());
        r.held = true;
        server->replyRaw(path, r);
    }
};

// The background is the bundle's ticket with its stub and edge kept whole.
void expectStretchedTicket(const std::shared_ptr<UIImage>& shown, const char* name,
                           UIEdgeInsets caps = {0, 226, 0, 18}) {
    // A missing image ends this helper before it is dereferenced; the calling test carries on.
    // Caps run top, left, bottom, right, so the default keeps 226 points on the left and 18 on the
    // right unstretched.
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->size(), DNColor::sdkImageNamed(name)->size()) << name;
    EXPECT_TRUE(shown->isResizable());
    EXPECT_EQ(shown->capInsets(), caps);
}

// The third voucher arrives with is_get "1". It keeps its index in the table but gets height 0,
// while the two open ones stand at 110 each.
TEST_F(CouponPage, UnclaimedVouchersShowAndClaimedOnesTakeNoSpace) {
    open(json::array({voucher(1, "10", "100"), voucher(2, "5", "50"), voucher(3, "20", "200", "1")}));
    // The list request carries its values as text, so the sub-account set as the number 42 is
    // matched as "42". The claim requests further down keep it a number.
    const auto req = server->last(kList);
    for (const auto& [k, v] : std::map<std::string, std::string>{
             {"username", "player1"}, {"type", "ios"}, {"cpsId", "77"}, {"xiaohao_id", "42"}})
        EXPECT_EQ(req.params.value(k, ""), v) << k;
    EXPECT_EQ(page->navTitleL->text(), "抵扣券领取");
    EXPECT_DOUBLE_EQ(rowHeight(0), 110);
    EXPECT_DOUBLE_EQ(rowHeight(1), 110);
    EXPECT_DOUBLE_EQ(rowHeight(2), 0);
    EXPECT_DOUBLE_EQ(page->tableView()->frame().minY(), 131);
    auto cell = std::dynamic_pointer_cast<DNSuCouponCell>(page->tableView()->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->moneyL->text(), "10");
    EXPECT_EQ(cell->manL->text(), "满100元可用");
    EXPECT_EQ(cell->showL->text(), "适用于《剑侠传说》");
    // This ticket has its own caps: 36 points kept on the left and 179 on the right.
    expectStretchedTicket(cell->bgPic->image(), "dn_su_couponCellBg.png", {0, 36, 0, 179});
    EXPECT_EQ(page->footer()->shownTitle(), "已全部加载完毕");
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-coupons.png")));

    // The box page leaves for the system browser.
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("coupon_box")));
    // Stops the test if nothing was opened, as back() on an empty list is undefined.
    ASSERT_FALSE(ui->openedURLs().empty());
    EXPECT_EQ(ui->openedURLs().back(), "https://box.example.com/wap");
}

// The claim's reply is held, so both taps fall while the first request is still unanswered.
TEST_F(CouponPage, AClaimCollapsesItsRowAndASecondTapMeanwhileSendsNothing) {
    open(json::array({voucher(1, "10", "100"), voucher(2, "5", "50")}));
    heldScrambled(kGet, {{"a", 1}, {"b", "ok"}});
    page->tableView()->tapRow({0, 0});
    page->tableView()->tapRow({0, 0});
    // Waits for at least one request, not exactly one: a second one would then fail the count
    // below instead of letting this wait run out.
    waitUntil([&] { return count(kGet) >= 1; });
    server->release();
    waitUntil([&] { return ui->findByText("领取成功") != nullptr; });
    EXPECT_EQ(count(kGet), 1u);
    const auto claim = server->last(kGet);
    // JSON comparison tells text from numbers. The voucher's numeric cid 1 has to go out as the
    // text "1", the sub-account as the number 42.
    EXPECT_EQ(claim.params.value("cid", json()), json("1"));
    EXPECT_EQ(claim.params.value("username", json()), json("player1"));
    EXPECT_EQ(claim.params.value("xiaohao_id", json()), json(42));
    EXPECT_DOUBLE_EQ(rowHeight(0), 0);
    EXPECT_DOUBLE_EQ(rowHeight(1), 110);
    // The claimed voucher stays in the list and only its row shrinks, so row 1 still stands for
    // the second voucher in the taps below.
    EXPECT_EQ(page->coupons.size(), 2u);
    // Moves the clock on so that the success toast is gone before the next message is looked up by
    // its text.
    ui->advance(3);

    // Refused and unreachable claims leave the row as it is.
    server->reply(kGet, {{"a", 0}, {"b", "已领完"}});
    // With a at 0 the text in b is shown as the toast, and the row keeps its 110 points.
    page->tableView()->tapRow({0, 1});
    waitUntil([&] { return ui->findByText("已领完") != nullptr; });
    EXPECT_DOUBLE_EQ(rowHeight(1), 110);
    ui->advance(3);
    // For a failed request the toast is the page's fixed text, not the body "down".
    server->replyRaw(kGet, {502, "down", "text/plain"});
    page->tableView()->tapRow({0, 1});
    waitUntil([&] { return ui->findByText("服务器错误") != nullptr; });
    EXPECT_DOUBLE_EQ(rowHeight(1), 110);
}

// Covers both outcomes of claiming everything: a refusal keeps both rows, an acceptance clears the
// list.
TEST_F(CouponPage, ClaimAllEmptiesTheListOnlyWhenAccepted) {
    open(json::array({voucher(1, "10", "100"), voucher(2, "5", "50")}));
    server->reply(kGetAll, {{"a", 0}, {"b", "没有可领取的抵扣券"}});
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("coupon_all")));
    waitUntil([&] { return ui->findByText("没有可领取的抵扣券") != nullptr; });
    EXPECT_EQ(page->coupons.size(), 2u);
    const auto req = server->last(kGetAll);
    EXPECT_EQ(req.params.value("username", json()), json("player1"));
    EXPECT_EQ(req.params.value("xiaohao_id", json()), json(42));
    // Just the presence of gid is checked here, not its value.
    EXPECT_TRUE(req.params.contains("gid"));
    ui->advance(3);
    // The refused request above already counts as one. Two taps during the held reply may add a
    // single request, so the total has to end at 2.
    heldScrambled(kGetAll, {{"a", 1}, {"b", "ok"}});
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("coupon_all")));
    ASSERT_TRUE(ui->tap(ui->findByAccessibilityId("coupon_all")));
    waitUntil([&] { return count(kGetAll) >= 2; });
    server->release();
    waitUntil([&] { return page->coupons.empty(); });
    EXPECT_EQ(count(kGetAll), 2u);
    EXPECT_NE(ui->findByText("领取成功"), nullptr);
}

// Checks the player's own vouchers tab by tab, and that an answer for a tab left behind cannot
// fill the one now shown.
TEST_F(CouponPage, MyVouchersByStateWithStaleRepliesDropped) {
    // The voucher page is only the way in here, so its list stays empty; its navigation button
    // pushes the page under test.
    open(json::array());
    replyJSON(kMine, mine(json::array({voucher(5, "5", "50"), voucher(6, "8", "80")}), 1, 2));
    ASSERT_TRUE(ui->tap(page->navBtn().get()));
    ui->settle();
    auto my = std::dynamic_pointer_cast<DNSuMyCouponVC>(nav->topViewController());
    ASSERT_NE(my, nullptr);
    waitUntil([&] { return my->coupons.size() == 2; });
    auto req = server->last(kMine);
    for (const auto& [k, v] : std::map<std::string, std::string>{{"username", "player1"},
                                                                 {"cpsId", "77"},
                                                                 {"status", "1"},
                                                                 {"xiaohao_id", "42"},
                                                                 {"pagecode", "1"}})
        EXPECT_EQ(req.params.value(k, ""), v) << k;
    auto cell = std::dynamic_pointer_cast<DNSuMyCouponCell>(my->tableView()->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->moneyL->text(), "¥5");
    // The amount is drawn in two runs, the first of them in the 20-point system font.
    ASSERT_EQ(cell->moneyL->attributedText().runs.size(), 2u);
    EXPECT_EQ(cell->moneyL->attributedText().runs[0].font, UIFont::systemFont(20));
    EXPECT_EQ(cell->manL->text(), "满50可用");
    EXPECT_EQ(cell->showL->text(), "满50减5");
    EXPECT_EQ(cell->nameL->text(), "剑侠传说可用");
    EXPECT_EQ(cell->timeL->text(), "2027-01-01到期");
    expectStretchedTicket(cell->bgPic->image(), "dn_tab_myCouponBg1.png");
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-my-coupons.png")));

    // Finds a tab by its tag, 10 plus the index, or gives null. Both returns are cast to the same
    // pointer type because the lambda's return type is deduced from them.
    auto tab = [&](int i) {
        for (const auto& v : my->topView()->subviews())
            if (v->tag() == 10 + i)
                return static_cast<UIButton*>(v.get());
        return static_cast<UIButton*>(nullptr);
    };
    // The chosen tab sends nothing.
    ASSERT_TRUE(ui->tap(tab(0)) || !tab(0)->isEnabled());
    // An unwanted request needs time to turn up, so the count is read only once things are quiet.
    waitQuiet();
    EXPECT_EQ(count(kMine), 1u);

    // "已使用" answers late, "不可用" at once: the late reply is for a tab no
    // longer shown and is dropped.
    uctest::CannedReply late;
    // Three rows against the single row of the other tab: the list's size alone tells whose answer
    // was taken. The body goes out as plain JSON.
    late.body =
        mine(json::array({voucher(7, "1", "10"), voucher(8, "2", "20"), voucher(9, "3", "30")})).dump();
    late.contentType = "application/json";
    late.held = true;
    server->replyRaw(kMine, late);
    my->btnClick(*tab(1));
    EXPECT_TRUE(my->coupons.empty()) << "the old tab's rows go at once";
    // The held reply has to be taken by this second request before another reply is set for the
    // same path below, or both tabs could get the same answer.
    waitUntil([&] { return count(kMine) == 2; });
    replyJSON(kMine, mine(json::array({voucher(10, "9", "90")})));
    my->btnClick(*tab(2));
    waitUntil([&] { return count(kMine) == 3 && my->coupons.size() == 1; });
    // The third tab asks with status "0" and starts again from page 1.
    EXPECT_EQ(server->last(kMine).params.value("status", ""), "0");
    EXPECT_EQ(server->last(kMine).params.value("pagecode", ""), "1");
    // Lets the late answer through after the new tab's row is in. The list must still hold voucher
    // 10 alone.
    server->release();
    waitQuiet();
    ASSERT_EQ(my->coupons.size(), 1u);
    EXPECT_EQ(my->coupons[0].cidText(), "10");
    ui->settle();
    cell = std::dynamic_pointer_cast<DNSuMyCouponCell>(my->tableView()->cellForRow({0, 0}));
    ASSERT_NE(cell, nullptr);
    expectStretchedTicket(cell->bgPic->image(), "dn_tab_myCouponBg0.png");

    // A failed load after a tab change leaves no rows of the old tab.
    server->replyRaw(kMine, {502, "down", "text/plain"});
    my->btnClick(*tab(0));
    // The list is cleared as soon as the tab changes, so an empty list proves nothing by itself.
    // The check waits for the request and its failure first.
    waitUntil([&] { return count(kMine) == 4; });
    waitQuiet();
    EXPECT_TRUE(my->coupons.empty());
}

// Walks from page 1 of 2 through a failed load to the last page.
TEST_F(CouponPage, MyVouchersPageOnUntilTheLastPage) {
    open(json::array());
    replyJSON(kMine, mine(json::array({voucher(5, "5", "50")}), 1, 2));
    ASSERT_TRUE(ui->tap(page->navBtn().get()));
    ui->settle();
    auto my = std::dynamic_pointer_cast<DNSuMyCouponVC>(nav->topViewController());
    ASSERT_NE(my, nullptr);
    waitUntil([&] { return my->coupons.size() == 1; });
    // A failed next page is asked for again on the next pull.
    uctest::CannedReply broken;
    broken.status = 500;
    broken.body = "busy";
    server->replyRaw(kMine, broken);
    my->tableViewDidTriggerFooterRefresh();
    // After the failure the page number has to stand at 1, so that the next pull asks for page 2
    // again and not for page 3. The row already loaded stays.
    waitUntil([&] { return count(kMine) == 2 && my->page == 1; });
    EXPECT_EQ(my->coupons.size(), 1u);
    replyJSON(kMine, mine(json::array({voucher(6, "6", "60")}), 2, 2));
    my->tableViewDidTriggerFooterRefresh();
    waitUntil([&] { return my->coupons.size() == 2; });
    EXPECT_EQ(server->last(kMine).params.value("pagecode", ""), "2");
    // Page 2 of 2 has come in, so the footer reports that there is no more.
    waitUntil([&] { return my->footer()->state() == DNRefreshFooter::State::NoMoreData; });
}

// Runs the pop-up once for all vouchers and once for a single one, from loading the sub-accounts
// to the claim that closes it.
TEST_F(CouponPage, ThePopUpClaimsForAPickedSubAccount) {
    open(json::array());
    struct Case {
        // "0" stands for all vouchers and goes with the two "all" paths; "12" is a single voucher
        // and uses the other two.
        std::string cid;
        const char* list;
        const char* claim;
        // Whether the claim has to carry a gid: yes when claiming all, no for one voucher.
        bool gid;
    };
    for (const Case& c : {Case{"0", kAllRecord, kGetAll, true}, Case{"12", kRecord, kGet, false}}) {
        SCOPED_TRACE(c.cid);
        // A successful claim takes the cover off the window together with the pop-up. Holding both
        // here keeps them alive for the checks that follow.
        auto cover = std::make_shared<UIView>(window->bounds());
        cover->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.2));
        auto pop = DNSuCouponSubView::create();
        pop->setCenter(cover->center());
        cover->addSubview(pop);
        window->addSubview(cover);
        replyJSON(c.list, {{"a", 1},
                           {"b", "ok"},
                           {"c", json::array({{{"id", 7}, {"nickname", "小号一"}, {"status", "未领"}},
                                              {{"id", 8}, {"nickname", "小号二"}, {"status", "已领"}}})}});
        // Has to be set before loadData(), which sends it with the request and takes its path from
        // it.
        pop->cid = c.cid;
        pop->loadData();
        waitUntil([&] { return pop->dataSource.size() == 2; });
        EXPECT_EQ(server->last(c.list).params.value("cid", ""), c.cid);
        ui->settle();
        if (c.cid == "0")
            EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-coupon-sub-accounts.png")));
        // Nothing is sent before a pick.
        pop->doGet();
        ui->settle();
        EXPECT_NE(ui->findByText("请选择要领取的小号"), nullptr);
        // The two cases claim on different paths, so the first round's claim does not disturb this
        // zero in the second.
        EXPECT_EQ(count(c.claim), 0u);
        // Picks the first entry, id 7. The claim must name that id and not the shared sub-account
        // 42.
        pop->didSelectItem(*pop->collectionView, {0, 0});
        server->reply(c.claim, {{"a", 1}, {"b", "领取成功"}});
        pop->doGet();
        waitUntil([&] { return cover->superview() == nullptr; });
        const auto claim = server->last(c.claim);
        EXPECT_EQ(claim.params.value("xiaohao_id", json()), json(7));
        EXPECT_EQ(claim.params.value("cid", json()), json(c.cid));
        EXPECT_EQ(claim.params.contains("gid"), c.gid);
        EXPECT_TRUE(pop->dataSource.empty());
        EXPECT_TRUE(!pop->selectDic);
        // Clears the toasts, as the second round searches for the same prompt text again.
        ui->advance(3);
    }
}

// With 44 points of inset at the top the table starts at 155, which is 24 lower than the 131
// measured without insets. At the bottom it ends 106 above the edge of the view.
TEST_F(CouponPage, UnderABottomSafeAreaTheBandsAreTaller) {
    // Set before open() so that the page is laid out with the insets from the start.
    window->setSafeAreaInsets({44, 0, 34, 0});
    open(json::array({voucher(1, "10", "100")}));
    const double h = page->view()->bounds().height();
    EXPECT_DOUBLE_EQ(page->tableView()->frame().minY(), 155);
    EXPECT_DOUBLE_EQ(page->tableView()->frame().maxY(), h - 106);
    replyJSON(kMine, mine(json::array()));
    ASSERT_TRUE(ui->tap(page->navBtn().get()));
    ui->settle();
    auto my = std::dynamic_pointer_cast<DNSuMyCouponVC>(nav->topViewController());
    ASSERT_NE(my, nullptr);
    EXPECT_DOUBLE_EQ(my->topView()->frame().minY(), 88);
    // The table of the second page begins 45 points below the top of its tab strip: 88 + 45 = 133.
    EXPECT_DOUBLE_EQ(my->tableView()->frame().minY(), 88 + 45);
}

} // namespace
