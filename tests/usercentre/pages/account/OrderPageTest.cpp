/*
 * Checks the list of games open for booking and the player's own bookings: what the cells show,
 * where a tap leads, and how refused or malformed replies end up. Most tests set a canned reply,
 * call open to present the page and wait for its request, then read the models and cells. One test
 * works on a lone cell, to see that nothing survives from the game it showed before.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "usercentre/pages/account/DNSuOrderVC.h"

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

constexpr const char* kBookings = "Sdkhome/bookinglist";
constexpr const char* kMine = "Sdkhome/mybookinglist";

// An empty fuli list or discount leaves the matching tags hidden. The welfare text, size and
// download number are joined into one line, here "送VIP5 1.2G 5000人在玩".
json game(const std::string& name, std::vector<std::string> fuli, const std::string& discount) {
    return {{"id", 31},
            {"pic1", "not a url"},
            {"welfare", "送VIP5"},
            {"booking", "已预约"},
            {"box_discount", discount},
            {"downloadnum", 5000},
            {"gamesize", "1.2G"},
            {"gamename", name},
            {"fuli", fuli}};
}

class OrderPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<DNSuOrderVC> order;
    std::shared_ptr<UINavigationController> nav;

    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        // The opened addresses live in the shared application object, so they would otherwise
        // carry over from one test to the next.
        UIApplication::sharedApplication().clearOpenedURLs();
    }
    void open() {
        // Counting first makes the wait below look for a new request, even when a test calls open
        // several times.
        const std::size_t before = countTo(kBookings);
        order = std::make_shared<DNSuOrderVC>();
        nav = navWith(order);
        ASSERT_TRUE(root->presentViewController(nav, false));
        waitUntil([&] { return countTo(kBookings) > before; });
        waitQuiet();
    }
    // Compares the whole path, so the two booking lists are counted apart although their names are
    // alike.
    std::size_t countTo(const std::string& path) {
        std::size_t n = 0;
        for (const auto& r : server->requests())
            n += r.path == path;
        return n;
    }
    // Null when the row's cell is missing or of another type. The pointer does not own the cell,
    // so use it only while the table keeps it.
    DNSuOrderCell* cellAt(int row) {
        return dynamic_cast<DNSuOrderCell*>(order->tableView()->cellForRow({0, row}).get());
    }
};

TEST_F(OrderPage, GamesShowTheirTagsAndATapOpensTheBoxPage) {
    // A tap opens this shared address, so it has to be set before the row is tapped.
    share().setIosWapBoxUrl(std::string("https://box.example.com/game?id=31"));
    // The first game has five benefits for three labels, and the second has one benefit and no
    // discount, which covers both too many and too few.
    replyJSON(kBookings, {{"lists",
                           {game("星海传说", {"首充", "礼包", "返利", "VIP", "福利"}, "9折"),
                            game("龙城", {"首充"}, "")}},
                          {"now_page", 1},
                          {"total_page", 1}});
    open();
    const auto req = server->last(kBookings);
    EXPECT_EQ(req.params.value("username", ""), "player1");
    EXPECT_EQ(req.params.value("type", ""), "ios");
    EXPECT_EQ(req.params.value("cpsId", ""), "77");
    EXPECT_EQ(req.params.value("pagecode", ""), "1");
    EXPECT_EQ(order->navTitleL->text(), "游戏预约");
    ASSERT_EQ(order->models.size(), 2u);

    auto* first = cellAt(0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->nameL->text(), "星海传说");
    EXPECT_EQ(first->showL->text(), "送VIP5 1.2G 5000人在玩");
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(first->fuliLabel(i)->isHidden());
    // The third of the five benefits, with one space of padding on each side; the discount tag has
    // two.
    EXPECT_EQ(first->fuliLabel(2)->text(), " 返利 ");
    EXPECT_EQ(first->tagL->text(), "  9折  ");
    EXPECT_FALSE(first->tagL->isHidden());
    auto* second = cellAt(1);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->fuliLabel(0)->isHidden());
    EXPECT_TRUE(second->fuliLabel(1)->isHidden());
    EXPECT_TRUE(second->fuliLabel(2)->isHidden());
    EXPECT_TRUE(second->tagL->isHidden());
    EXPECT_EQ(order->footer()->state(), DNRefreshFooter::State::NoMoreData);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("bookings.png")));

    order->tableView()->tapRow({0, 1});
    ui->settle();
    // The address is recorded even though opening it fails, so the request and the failure message
    // can both be checked.
    ASSERT_EQ(ui->openedURLs().size(), 1u);
    EXPECT_EQ(ui->openedURLs()[0], "https://box.example.com/game?id=31");
    // No desktop here to open it: the player is told in words.
    EXPECT_TRUE(ui->findByText("无法打开链接，请安装浏览器后再试"));
    EXPECT_EQ(nav->topViewController(), order);
}

TEST_F(OrderPage, AReusedRowLosesTheTagsOfItsPreviousGame) {
    // Two setModel calls on one cell imitate a table reusing a row, without needing a table that
    // scrolls.
    DNSuOrderCell cell;
    cell.setModel(DNCentreRows::booking(game("甲", {"a", "b", "c"}, "8折")));
    cell.setModel(DNCentreRows::booking(game("乙", {}, "")));
    EXPECT_TRUE(cell.tagL->isHidden());
    // The text has to be cleared as well as hidden, so that an old tag cannot come back if the
    // label is shown again.
    EXPECT_EQ(cell.tagL->text(), "");
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(cell.fuliLabel(i)->isHidden());
        EXPECT_EQ(cell.fuliLabel(i)->text(), "");
    }
}

TEST_F(OrderPage, MyBookingsOpenFromTheBarButton) {
    // The first list is empty, so the one row expected later can only come from the player's own
    // bookings.
    replyJSON(kBookings, {{"lists", json::array()}, {"now_page", 1}, {"total_page", 1}});
    replyJSON(kMine, {{"lists", {game("龙城", {}, "")}}, {"now_page", 1}, {"total_page", 1}});
    open();
    ASSERT_TRUE(ui->tap(order->navBtn().get()));
    waitUntil([&] { return countTo(kMine) == 1; });
    // The bookings page is pushed on the same navigation controller, so the top page shows whether
    // the button worked.
    auto mine = std::dynamic_pointer_cast<DNSuMyOrderVC>(nav->topViewController());
    ASSERT_TRUE(mine);
    waitUntil([&] { return mine->models.size() == 1; });
    EXPECT_EQ(mine->navTitleL->text(), "我的预约");
    EXPECT_EQ(server->last(kMine).params.value("cpsId", ""), "77");
    // Without a box address a tap opens nothing.
    mine->tableView()->tapRow({0, 0});
    EXPECT_TRUE(ui->openedURLs().empty());
    EXPECT_EQ(nav->topViewController(), mine);
}

TEST_F(OrderPage, ARefusalIsNotShownAsGames) {
    // The list replies elsewhere in these tests leave out "a"; here its 0 marks a refusal. A game
    // is sent along to prove that the status is checked before the rows are used.
    replyJSON(kBookings, {{"a", 0},
                          {"b", "请先登录"},
                          {"lists", {game("星海传说", {}, "")}},
                          {"now_page", 1},
                          {"total_page", 1}});
    open();
    waitUntil([&] { return ui->findByText("请先登录") != nullptr; });
    EXPECT_TRUE(order->models.empty());
    EXPECT_FALSE(ui->findByText("星海传说"));
}

TEST_F(OrderPage, MisshapenRepliesGiveAnEmptyOrPartialList) {
    struct Case {
        const char* name;
        std::string body;
        std::size_t rows;
    };
    // In "bad fields" the object becomes a row although its values have the wrong types, and the
    // bare 3 is dropped, so one row is left. A missing or non-array list gives none.
    const Case cases[] = {
        {"no lists", R"({"now_page":1,"total_page":1})", 0},
        {"lists is text", R"({"lists":"x"})", 0},
        {"bad fields",
         R"({"lists":[{"gamename":[1],"fuli":"abc","downloadnum":{"x":1},"box_discount":null},3]})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply r;
        r.body = c.body;
        r.contentType = "application/json";
        server->replyRaw(kBookings, r);
        open();
        EXPECT_EQ(order->models.size(), c.rows);
        // The next case presents its own page on the same root, so this one has to be gone first.
        nav->dismissViewController(false);
        ui->settle();
    }
}

} // namespace
