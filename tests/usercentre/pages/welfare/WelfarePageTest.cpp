/*
 * Tests the welfare page inside a tab bar laid out like the user centre's: its overview with
 * rebate, folding text and VIP table, its four child pages, and the way back out. Most tests
 * script the overview's reply, call open(), wait until the rows or the request arrive and compare
 * heights, which are derived from 44-point rows. Tests that loop over cases dismiss the tab bar at
 * the end of a round so the next can present a new one. The child pages' own list requests get
 * empty answers from the fixture.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UINavigationController.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNActivityVC.h"
#include "usercentre/pages/welfare/DNGiftVC.h"
#include "usercentre/pages/welfare/DNServerVC.h"
#include "usercentre/pages/welfare/DNSuWelfareVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

// A navigation controller with `page` as its root page.
std::shared_ptr<UINavigationController> navWith(std::shared_ptr<UIViewController> page) {
    auto nav = std::make_shared<UINavigationController>();
    nav->setViewControllers({std::move(page)}, false);
    return nav;
}

constexpr const char* kFuli = "Sdkdetail/fuli";

// Levels count from 1, so vipList(3) ends with "VIP3" and "300元"; 0 gives an empty list.
json vipList(int n) {
    json list = json::array();
    for (int i = 1; i <= n; ++i)
        list.push_back({{"item1", "VIP" + std::to_string(i)}, {"item2", std::to_string(i * 100) + "元"}});
    return list;
}

// An accepted reply with fixed rebate text. The two arguments vary what can fold: the number of
// VIP levels and the length of the text.
json fuliReply(int vips, const std::string& text) {
    return {{"a", 1},
            {"b", "ok"},
            {"c",
             {{"fanli", "单日充值满100元可申请返利10%，联系客服领取。"},
              {"vipList", vipList(vips)},
              {"box_content", text}}}};
}

// Five lines wrapped in blank lines and spaces, so that both the trimming and the cut to three
// lines have something to act on.
const std::string kLongText =
    "\n\n  1. 每日登录送元宝100。\n2. 首充双倍，最高送6480元宝。\n3. 累计充值满500元送限定坐骑。\n"
    "4. 每周六晚八点开放跨服战场，奖励丰厚。\n5. 关注公众号领取新手礼包。  \n\n";

// Keeps the tab bar, the navigation controller and the page, as tests check or act on all three
// levels.
class WelfarePage : public uitest::ScreenTest {
protected:
    std::shared_ptr<UITabBarController> tabs;
    std::shared_ptr<UINavigationController> nav;
    std::shared_ptr<DNSuWelfareVC> welfare;

    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        // Answers the list requests of the activity, server and gift pages with nothing, so that a
        // test showing one of them need not script it. The first two expect a paged object, the
        // last a bare list.
        replyJSON("Sdkdetail/gameActivity", {{"lists", json::array()}, {"now_page", 1}, {"total_page", 1}});
        replyJSON("Server/lists2", {{"lists", json::array()}, {"now_page", 1}, {"total_page", 1}});
        replyJSON("Sdkdetail1/card", json::array());
    }

    // The user centre's five tabs with this page as the second.
    void open() {
        welfare = std::make_shared<DNSuWelfareVC>();
        nav = navWith(welfare);
        nav->tabBarItem().title = "福利";
        tabs = std::make_shared<UITabBarController>();
        std::vector<std::shared_ptr<UIViewController>> pages;
        // The empty title marks the slot that takes the navigation controller built above; the
        // others get blank pages.
        for (const char* title : {"首页", "", "攻略", "任务", "客服"}) {
            if (!*title) {
                pages.push_back(nav);
                continue;
            }
            auto p = std::make_shared<UIViewController>();
            p->tabBarItem().title = title;
            pages.push_back(p);
        }
        tabs->setViewControllers(pages);
        tabs->setSelectedIndex(1);
        ASSERT_TRUE(root->presentViewController(tabs, false));
        ui->settle();
    }
    // The first child page. The cast is unchecked, so this is valid only after open() and while
    // that child is a DNWelfareVC.
    DNWelfareVC& overview() {
        return *std::static_pointer_cast<DNWelfareVC>(welfare->childViewControllers()[0]);
    }
    std::size_t countTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Scrolls the nearest scrolling area above `v` so that `v` is in sight.
    void reveal(UIView* v) {
        // Climbs from the view to the first scroll view above it and stops there; without one
        // nothing moves.
        for (UIView* up = v->superview(); up; up = up->superview())
            if (auto* scroll = dynamic_cast<UIScrollView*>(up)) {
                // In the scroll view's own coordinates, so the result can be used as an offset
                // whatever the current position. The view ends up 20 points below the top: one at
                // 300 gives offset 280, one at 10 gives 0 and not -10.
                const CGRect r = v->convertRectToView(v->bounds(), scroll);
                scroll->setContentOffset({scroll->contentOffset().x, std::max(0.0, r.origin.y - 20)});
                ui->settle();
                return;
            }
    }
    // A button below the fold cannot be tapped where it lies, so it is scrolled into sight first.
    bool tapButton(UIButton* b) {
        reveal(b);
        return ui->tap(b);
    }
    // Tabs carry the tag 10 plus their index, so index 2 is tag 12. Null if there is none.
    UIButton* tab(int index) {
        for (const auto& v : welfare->topView()->subviews())
            if (v->tag() == 10 + index)
                return dynamic_cast<UIButton*>(v.get());
        return nullptr;
    }
};

TEST_F(WelfarePage, OverviewShowsRebateFoldedTextAndTheVipTable) {
    replyJSON(kFuli, fuliReply(10, kLongText));
    open();
    // Ten levels plus one heading row.
    waitUntil([&] { return overview().dataSource.size() == 11; });
    const auto req = server->last(kFuli);
    EXPECT_EQ(req.params.value("username", ""), "player1");
    EXPECT_EQ(req.params.value("gid", ""), "88");
    EXPECT_EQ(req.params.value("cpsId", ""), "77");
    EXPECT_EQ(req.params.value("appid", ""), "1001");
    auto& o = overview();
    EXPECT_EQ(o.fanliL->text(), "单日充值满100元可申请返利10%，联系客服领取。");
    // Blank lines around the text are gone and the five lines start cut to three.
    EXPECT_EQ(o.fuliL->text().substr(0, 3), "1. ");
    EXPECT_GE(o.fuliL->rows, 4);
    // The height of one line, measured at a width so large that the sample cannot wrap, times
    // three and rounded up to whole points.
    const double three = std::ceil(3 * LabelHeight::getLabelHeightByWidth(1e4, "福Ag", o.fuliL->font()));
    EXPECT_DOUBLE_EQ(o.fuliH, three);
    EXPECT_FALSE(o.fuliBtn->isHidden());
    EXPECT_FALSE(o.fuliBtn->isSelected());
    // The table starts unfolded: 11 rows of 44 are 484. Folded below, it keeps the heading and
    // three levels, 4 × 44 = 176.
    EXPECT_DOUBLE_EQ(o.tableViewH, 484);
    EXPECT_TRUE(o.vipBtn->isSelected());
    EXPECT_TRUE(ui->findByText("VIP10"));
    EXPECT_TRUE(ui->findByText("等级"));
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-page.png")));

    ASSERT_TRUE(tapButton(o.vipBtn.get()));
    EXPECT_DOUBLE_EQ(o.tableViewH, 176);
    ASSERT_TRUE(tapButton(o.fuliBtn.get()));
    // Unfolded, the text takes its full measured height; a second tap brings back exactly the
    // three-line height.
    EXPECT_DOUBLE_EQ(o.fuliH, o.fuliL->maxHeight);
    EXPECT_GT(o.fuliH, three);
    ui->settle();
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-page-toggled.png")));
    ASSERT_TRUE(tapButton(o.fuliBtn.get()));
    EXPECT_DOUBLE_EQ(o.fuliH, three);

    // Rebates are asked for at customer service.
    ASSERT_TRUE(tapButton(o.fanliBtn.get()));
    // Index 4 is the fifth tab, titled 客服.
    EXPECT_EQ(tabs->selectedIndex(), 4u);
}

// Unfolded height is (levels + 1) × 44. With no levels just the heading's 44 remains, without
// button or bottom space.
TEST_F(WelfarePage, TheVipTableFoldsOnlyBeyondThreeLevels) {
    struct Case {
        int vips;
        double height, bottom;
        bool button;
        // With 3 levels the button is there, but folded and unfolded are both 176. With 10 levels
        // the taps go from 484 to 176 and back to 484.
        double afterTap, afterSecondTap;
    };
    const Case cases[] = {
        {0, 44, 0, false, 44, 44},
        {3, 176, 36, true, 176, 176},
        {10, 484, 36, true, 176, 484},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.vips);
        replyJSON(kFuli, fuliReply(c.vips, "只有一行"));
        open();
        waitUntil([&] { return overview().dataSource.size() == static_cast<std::size_t>(c.vips + 1); });
        auto& o = overview();
        EXPECT_DOUBLE_EQ(o.tableViewH, c.height);
        EXPECT_DOUBLE_EQ(o.tableViewBottom, c.bottom);
        EXPECT_EQ(!o.vipBtn->isHidden(), c.button);
        EXPECT_TRUE(o.fuliBtn->isHidden());
        // A single line has nothing to fold: no button, full height at once and 16 points beneath
        // it.
        EXPECT_DOUBLE_EQ(o.fuliBottom, 16);
        EXPECT_DOUBLE_EQ(o.fuliH, o.fuliL->maxHeight);
        if (c.button) {
            ASSERT_TRUE(tapButton(o.vipBtn.get()));
            EXPECT_DOUBLE_EQ(o.tableViewH, c.afterTap);
            ASSERT_TRUE(tapButton(o.vipBtn.get()));
            EXPECT_DOUBLE_EQ(o.tableViewH, c.afterSecondTap);
        }
        // The tab bar has to be gone before the next round presents its own.
        tabs->dismissViewController(false);
        ui->settle();
    }
}

// A refused or failed reply leaves no rows at all, not even the heading. An accepted one yields
// the heading plus one row for each entry of the VIP list, however odd the entry is.
TEST_F(WelfarePage, RefusalsAndBrokenRepliesLeaveTheSectionsEmpty) {
    struct Case {
        const char* name;
        std::string body;
        int status;
        // Null where the case makes no statement about a toast.
        const char* toast;
        // Heading included: 3000 levels give 3001, the three odd entries give 4, and a c that is
        // not an object gives 1.
        std::size_t rows;
    };
    const Case cases[] = {
        {"refused", R"({"a":0,"b":"活动已结束"})", 200, "活动已结束", 0},
        {"unreachable", "busy", 503, "服务器错误", 0},
        {"c is a list", R"({"a":1,"c":[1,2]})", 200, nullptr, 1},
        {"huge vip list", fuliReply(3000, "一行").dump(), 200, nullptr, 3001},
        {"odd vip rows", R"({"a":1,"c":{"vipList":[3,{"item1":7},"x"],"box_content":{"t":1},"fanli":null}})",
         200, nullptr, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply r;
        r.body = c.body;
        r.status = c.status;
        r.contentType = "application/json";
        server->replyRaw(kFuli, r);
        // Requests of earlier rounds are still counted, so this round waits for the number to rise
        // above its own start.
        const std::size_t before = countTo(kFuli);
        open();
        waitUntil([&] { return countTo(kFuli) > before; });
        waitQuiet();
        if (c.toast) {
            EXPECT_TRUE(ui->findByText(c.toast));
        }
        EXPECT_EQ(overview().dataSource.size(), c.rows);
        // Only the rows in sight are made.
        EXPECT_LE(overview().tableView->indexPathsForVisibleRows().size(), 51u);
        tabs->dismissViewController(false);
        ui->settle();
    }
}

// Follows the tabs by tap and by swipe, and checks that a child page loads its view and its list
// no sooner than it is shown.
TEST_F(WelfarePage, TabsScrollToTheirPagesAndMakeThemOnFirstSight) {
    replyJSON(kFuli, fuliReply(2, "一行"));
    open();
    const auto& children = welfare->childViewControllers();
    ASSERT_EQ(children.size(), 4u);
    EXPECT_TRUE(std::dynamic_pointer_cast<DNWelfareVC>(children[0]));
    EXPECT_TRUE(std::dynamic_pointer_cast<DNActivityVC>(children[1]));
    EXPECT_TRUE(std::dynamic_pointer_cast<DNGiftVC>(children[2]));
    EXPECT_TRUE(std::dynamic_pointer_cast<DNServerVC>(children[3]));
    EXPECT_TRUE(children[0]->isViewLoaded());
    EXPECT_FALSE(children[2]->isViewLoaded());
    const CGRect strip = welfare->topView()->frame();
    // The strip keeps 32 points free on either side of the 375-point screen, hence 375 - 64 = 311.
    // The pages start 21 below it, at 85 + 36 + 21 = 142.
    EXPECT_EQ(strip, CGRect(32, 85, 375 - 64, 36));
    auto scroll = welfare->scrollView();
    EXPECT_EQ(scroll->frame().origin.y, 85 + 36 + 21);

    ASSERT_TRUE(ui->tapText("礼包"));
    EXPECT_TRUE(tab(2)->isSelected());
    EXPECT_FALSE(tab(0)->isSelected());
    // Page i lies i widths to the right, so the third tab rests at two widths.
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, 2 * scroll->bounds().width());
    waitUntil([&] { return children[2]->isViewLoaded(); });
    EXPECT_EQ(children[2]->view()->frame().origin.x, 2 * scroll->bounds().width());
    waitUntil([&] { return countTo("Sdkdetail1/card") == 1; });
    // Going from the first tab to the third passes the second, which must neither be loaded nor
    // send its request on the way.
    EXPECT_FALSE(children[1]->isViewLoaded());
    EXPECT_EQ(countTo("Sdkdetail/gameActivity"), 0u);
    // A second tap on the tab already shown must not load the list again.
    ASSERT_TRUE(ui->tapText("礼包"));
    waitQuiet();
    EXPECT_EQ(countTo("Sdkdetail1/card"), 1u);

    // A swipe back by one page selects its tab and makes its view.
    const CGRect area = scroll->convertRectToView(scroll->bounds(), window.get());
    const double y = area.origin.y + 200;
    // The finger moves right, from 60 to 340, which brings in the page on the left: from the third
    // back to the second.
    ui->drag(window.get(), {60, y}, {340, y}, 8);
    ui->settle();
    EXPECT_DOUBLE_EQ(scroll->contentOffset().x, scroll->bounds().width());
    EXPECT_TRUE(tab(1)->isSelected());
    EXPECT_FALSE(tab(2)->isSelected());
    EXPECT_TRUE(children[1]->isViewLoaded());
    waitUntil([&] { return countTo("Sdkdetail/gameActivity") == 1; });
    waitUntil([&] { return ui->findByText("此游戏暂无活动，敬请期待哦~") != nullptr; });
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-activities-tab.png")));
}

// Closes the user centre once with the floating button set to hidden and once without.
TEST_F(WelfarePage, BackClosesTheUserCentreAndKeepsAHiddenButtonHidden) {
    replyJSON(kFuli, fuliReply(0, ""));
    for (bool hidden : {true, false}) {
        SCOPED_TRACE(hidden);
        share().setIsHideSuspend(hidden);
        // Starts both rounds with the button hidden, so that if it is visible at the end, closing
        // the page has brought it back.
        HVNHelperBtn::hide();
        open();
        ASSERT_TRUE(ui->tap(welfare->backBtn().get()));
        // The button is checked only after the whole tab bar is off the screen and things are
        // quiet, as its state depends on the closing having finished.
        waitUntil([&] { return !root->presentedViewController(); });
        waitQuiet();
        auto helper = HVNHelperBtn::shared();
        EXPECT_EQ(helper->isHidden(), hidden);
    }
}

} // namespace
