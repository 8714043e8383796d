/*
 * Checks two list pages of the welfare tab, activities and server openings, from the request they
 * send to the rows, footers and notes they draw. A test sets an answer, presents the page in a
 * navigation controller, and waits for the rows or the request log before it looks at cells.
 * Paging is driven by drags, by scrolling or by the page's refresh method, and the log of page
 * numbers proves that each page was asked for once and in order. One test draws a label twice and
 * compares the dark pixels, as a clipped heading would pass a check of its text.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UILabel.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIRenderer.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/pages/welfare/DNActivityVC.h"
#include "usercentre/pages/welfare/DNServerVC.h"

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

constexpr const char* kActivities = "Sdkdetail/gameActivity";
constexpr const char* kServers = "Server/lists2";

// The colour is passed on as given, so a test can send one that is not a hex colour. The title
// also ends the link, which ties an opened web page to its row.
json activity(const std::string& title, const std::string& color) {
    return {{"flag", "热门"},      {"flag_color", color},
            {"post_title", title}, {"post_date", "2026-12-01"},
            {"pic1", ""},          {"openurl", "https://example.com/act/" + title}};
}

// The status is taken as JSON and not as an int, because the tests send it both as a number and as
// a text.
json zone(const std::string& name, json status) {
    return {{"servername", name}, {"day", "12-13"}, {"hour", "10:00"}, {"status", status}};
}

class ListTab : public uitest::ScreenTest {
protected:
    std::shared_ptr<UINavigationController> nav;

    // Only the user name is set here. The other values expected in the requests, such as gid and
    // cpsId, must be in place once ScreenTest::SetUp() has run.
    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
    }
    // Replaces nav, so a test that shows several pages has to dismiss the earlier one first. The
    // answer must be set before the call, as the page loads when it is presented.
    void show(const std::shared_ptr<UIViewController>& page) {
        nav = navWith(page);
        ASSERT_TRUE(root->presentViewController(nav, false));
        ui->settle();
    }
    // Keeps the order of the requests, so one comparison covers both how many were made and which
    // pages they named. A request without a page number adds an empty text and is not passed over.
    std::vector<std::string> pagecodes(const std::string& path) {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.path == path)
                out.push_back(r.params.value("pagecode", std::string()));
        return out;
    }
    // Gives null for a missing row or another cell class. The table owns the cell, so the pointer
    // should not be kept past a reload or a scroll.
    template <typename Cell> Cell* cellAt(UITableView& table, int row) {
        return dynamic_cast<Cell*>(table.cellForRow({0, row}).get());
    }
};

TEST_F(ListTab, ActivitiesShowTheEmptyViewUntilAPullBringsRows) {
    replyJSON(kActivities, {{"lists", json::array()}, {"now_page", 1}, {"total_page", 0}});
    auto page = std::make_shared<DNActivityVC>();
    show(page);
    waitUntil([&] { return page->tempView()->superview() != nullptr; });
    const auto req = server->last(kActivities);
    for (const auto& [k, v] : std::map<std::string, std::string>{{"username", "player1"},
                                                                 {"gid", "88"},
                                                                 {"cpsId", "77"},
                                                                 {"appid", "1001"},
                                                                 {"type", "ios"},
                                                                 {"pagecode", "1"}})
        EXPECT_EQ(req.params.value(k, ""), v) << k;
    EXPECT_EQ(page->tempView()->center(), page->tableView()->center());
    EXPECT_TRUE(ui->findByText("此游戏暂无活动，敬请期待哦~"));

    // The braces around the two activities make a JSON array, since its elements are objects and
    // not pairs of a key and a value.
    replyJSON(kActivities, {{"lists", {activity("双十二狂欢", "#6137E7"), activity("登录有礼", "violet")}},
                            {"now_page", 1},
                            {"total_page", 1}});
    // A downward pull of 200 points from near the top of the list, which is what makes the page
    // load its first page again.
    ui->drag(window.get(), {187, 200}, {187, 400}, 10);
    waitUntil([&] { return page->posts.size() == 2; });
    ui->settle();
    EXPECT_FALSE(page->tempView()->superview());
    // Page 1 of 1, so the footer has nothing more to offer.
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
    EXPECT_TRUE(ui->findByText("已全部加载完毕"));
    // Mind the names: this is the row with the well formed colour #6137E7, while the one below was
    // sent the word "violet", which is not a hex colour.
    auto* violet = cellAt<DNActivityCell>(*page->tableView(), 0);
    auto* malformed = cellAt<DNActivityCell>(*page->tableView(), 1);
    ASSERT_TRUE(violet && malformed);
    EXPECT_EQ(violet->tagL->backgroundColor(), HexExtention::colorWithHexString("#6137E7"));
    // An unreadable colour leaves the tag without a background, and its text takes the violet so
    // that it can still be read.
    EXPECT_EQ(malformed->tagL->backgroundColor(), UIColor::clear());
    EXPECT_EQ(malformed->tagL->textColor(), HexExtention::colorWithHexString("#6137E7"));
    EXPECT_EQ(violet->timeL->text(), "发布时间：2026-12-01");
    // Rows are measured from their cells: the card holds the picture, one
    // title line and the time with its margin, and the row holds the card.
    const double rowH = page->tableView()->rectForRow({0, 0}).height();
    EXPECT_DOUBLE_EQ(violet->frame().height(), rowH);
    // The card is measured in the cell's coordinates and ends 8 above the bottom of the row. The
    // time label, checked next, is measured inside the card and ends 16 above the card's bottom.
    EXPECT_DOUBLE_EQ(violet->bgView->frame().maxY() + 8, rowH);
    EXPECT_DOUBLE_EQ(violet->timeL->frame().maxY() + 16, violet->bgView->bounds().height());
    // Less than 30 high means that the title took one line. A label left at some larger height
    // would still satisfy the sums above.
    EXPECT_LT(violet->nameL->frame().height(), 30);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-activities.png")));

    page->tableView()->tapRow({0, 0});
    ui->settle();
    auto web = std::dynamic_pointer_cast<DNSuWebVC>(nav->topViewController());
    ASSERT_TRUE(web);
    // The title stands in the link just as it was sent, not percent-encoded.
    EXPECT_EQ(web->url, "https://example.com/act/双十二狂欢");
    EXPECT_TRUE(web->isShowSuperVc);
    EXPECT_EQ(web->name, "");
}

TEST_F(ListTab, ARefusedActivityReplyKeepsTheRowsShown) {
    replyJSON(kActivities,
              {{"lists", {activity("登录有礼", "#FF0000")}}, {"now_page", 1}, {"total_page", 1}});
    auto page = std::make_shared<DNActivityVC>();
    show(page);
    waitUntil([&] { return page->posts.size() == 1; });
    // A negative status refuses as well. The reply has an empty list, so reading it as a page
    // would clear the row and show the empty view.
    replyJSON(kActivities, {{"a", -1}, {"b", "游戏不存在"}, {"lists", json::array()}});
    page->tableViewDidTriggerHeaderRefresh();
    waitUntil([&] { return ui->findByText("游戏不存在") != nullptr; });
    EXPECT_EQ(page->posts.size(), 1u);
    EXPECT_FALSE(page->tempView()->superview());
}

TEST_F(ListTab, ServerOpeningsShowTheDynamicNoteAndTheirState) {
    json first = json::array();
    // Even rows are sent "0", not yet open, and odd rows "1", open, both as texts. Rows 0 and 1
    // therefore show one of each below.
    for (int i = 0; i < 20; ++i)
        first.push_back(zone("S" + std::to_string(i), i % 2 ? json("1") : json("0")));
    replyJSON(kServers, {{"lists", first}, {"now_page", 1}, {"total_page", 2}, {"auto", true}});
    auto page = std::make_shared<DNServerVC>();
    show(page);
    waitUntil([&] { return page->dataSource().size() == 20; });
    ui->settle();
    EXPECT_EQ(server->last(kServers).params.value("gid", ""), "88");
    // This list is asked for by game and not by player, so no user name goes out.
    EXPECT_FALSE(server->last(kServers).params.contains("username"));
    auto note = page->headView();
    ASSERT_TRUE(note->superview());
    EXPECT_EQ(note->frame().size.height, 80);
    EXPECT_TRUE(ui->findByText("开服说明：动态开服"));
    auto* closed = cellAt<DNServerCell>(*page->tableView, 0);
    auto* open = cellAt<DNServerCell>(*page->tableView, 1);
    ASSERT_TRUE(closed && open);
    EXPECT_EQ(closed->statusL->text(), "未开服");
    EXPECT_EQ(closed->statusL->backgroundColor(), HexExtention::colorWithHexString("#6137E7"));
    EXPECT_EQ(open->statusL->text(), "已开服");
    EXPECT_EQ(open->timeL->text(), "12-13 10:00");
    // Page 1 of 2: the footer waits for the next page and does not yet say that all is loaded.
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-servers.png")));

    // The next page (without "auto") keeps the note.
    replyJSON(kServers, {{"lists", {zone("S20", 1)}}, {"now_page", 2}, {"total_page", 2}});
    auto table = page->tableView;
    // The lowest offset is the content height less the visible height: 1600 in a view of 600 gives
    // 1000. A list shorter than its view would give a negative value, which the 0 prevents.
    table->setContentOffset({0, std::max(0.0, table->contentSize().height - table->bounds().height())});
    waitUntil([&] { return page->dataSource().size() == 21; });
    ui->settle();
    // The second number must appear once. A list that asked again while resting at its end would
    // add a third entry.
    EXPECT_EQ(pagecodes(kServers), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(note->superview());
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
}

// The note's heading stands in a label 16 points high, shorter than its
// line: drawn, it shows its glyphs whole. Dark pixels in the label's place
// on the window, against the same label drawn in ample room: at least 90%.
TEST_F(ListTab, TheDynamicOpeningNoteShowsItsHeadingWhole) {
    replyJSON(kServers, {{"lists", {zone("S1", 1)}}, {"now_page", 1}, {"total_page", 1}, {"auto", true}});
    auto page = std::make_shared<DNServerVC>();
    // As in the welfare tab: the page's top in sight, below no bar.
    ASSERT_TRUE(root->presentViewController(page, false));
    waitUntil([&] { return page->dataSource().size() == 1; });
    ui->settle();
    auto* heading = dynamic_cast<UILabel*>(ui->findByText("开服说明：动态开服"));
    ASSERT_TRUE(heading);
    // Fixes the height of 16 that makes this test worth doing: in a taller label the glyphs could
    // not be cut.
    EXPECT_EQ(heading->frame(), CGRect(0, 10, page->view()->bounds().width(), 16));
    // Dark where the picture, laid over white, is darker than mid grey (the
    // pixels are premultiplied: a clear one is white over white).
    const auto inkIn = [](UIRenderer& r, const CGRect& area) {
        int n = 0;
        // The edges are cut to whole pixels, so a fraction in the area is dropped.
        for (int y = static_cast<int>(area.minY()); y < static_cast<int>(area.maxY()); ++y)
            for (int x = static_cast<int>(area.minX()); x < static_cast<int>(area.maxX()); ++x) {
                // The row length is the renderer's own pixel width, which need not be that of the
                // area being counted.
                const std::uint8_t* p = &r.rgba()[(static_cast<std::size_t>(y) * r.pixelWidth() + x) * 4];
                // Adds the white that shows through to each of the three channels and compares
                // with 384. An opaque grey of 127 sums to 381 and counts, one of 128 gives 384 and
                // does not, and a clear pixel gives 765.
                n += p[0] + p[1] + p[2] + 3 * (255 - p[3]) < 3 * 128;
            }
        return n;
    };
    UIRenderer onWindow(window);
    onWindow.render(1);
    // The picture covers the whole window, so the label's place is given in window coordinates.
    const int drawn = inkIn(onWindow, heading->convertRectToView(heading->bounds(), nullptr));
    // The same width, with 60 of height where the note has 16, on white as the measure assumes.
    auto roomy = std::make_shared<UIView>(CGRect(0, 0, heading->bounds().width(), 60));
    roomy->setBackgroundColor(UIColor::whiteColor());
    auto whole = std::make_shared<UILabel>(CGRect(0, 0, heading->bounds().width(), 60));
    whole->setText(heading->text());
    whole->setFont(heading->font());
    // Text, font and alignment match the heading, so any difference in the count comes from the
    // height alone.
    whole->setTextAlignment(NSTextAlignment::Center);
    roomy->addSubview(whole);
    UIRenderer alone(roomy);
    alone.render(1);
    const int full = inkIn(alone, roomy->bounds());
    // Guards the comparison below: if nothing had been drawn here, 0 out of 0 would pass it.
    ASSERT_GT(full, 100);
    // In whole numbers, rounded down: with 205 dark pixels in full, 184 are enough.
    EXPECT_GE(drawn, full * 9 / 10) << drawn << " of " << full << " dark pixels drawn";
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("welfare-servers-note.png")));
}

TEST_F(ListTab, AShortServerListLoadsItsNextPageOnAPullUp) {
    // Two rows do not fill the screen, so the end of the list cannot be reached by scrolling and
    // the next page needs a pull.
    replyJSON(kServers, {{"lists", {zone("S1", 1), zone("S2", 0)}}, {"now_page", 1}, {"total_page", 2}});
    auto page = std::make_shared<DNServerVC>();
    show(page);
    waitUntil([&] { return page->dataSource().size() == 2; });
    ui->settle();
    EXPECT_FALSE(page->headView()->superview()); // no "auto", no note
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);
    replyJSON(kServers, {{"lists", {zone("S3", 1)}}, {"now_page", 2}, {"total_page", 2}});
    // An upward drag of 200 points, the opposite of the pull that refreshes.
    ui->drag(window.get(), {187, 500}, {187, 300}, 8);
    // The new row is added to the two already there; replacing them would leave 1.
    waitUntil([&] { return page->dataSource().size() == 3; });
    ui->settle();
    EXPECT_EQ(pagecodes(kServers), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
}

TEST_F(ListTab, ServerRefusalsAndBrokenRepliesShowNoRows) {
    struct Case {
        const char* name;
        std::string body;
        // The number of rows the page should hold after the reply.
        std::size_t rows;
    };
    // The first reply has a row but a refusing status, so it gives none. The second has an object
    // where the list should be. In the third the 1 and the null are passed over, while the object
    // still makes a row although its fields have the wrong types.
    const Case cases[] = {
        {"refused", R"({"a":0,"b":"维护中","lists":[{"servername":"S1"}]})", 0},
        {"lists not a list", R"({"lists":{"servername":"S1"},"auto":"yes"})", 0},
        {"odd rows", R"({"lists":[1,{"servername":["x"],"status":null},null]})", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply r;
        r.body = c.body;
        r.contentType = "application/json";
        server->replyRaw(kServers, r);
        // The log keeps the requests of earlier rounds, so the wait below looks for one more than
        // there were.
        const std::size_t before = pagecodes(kServers).size();
        auto page = std::make_shared<DNServerVC>();
        show(page);
        waitUntil([&] { return pagecodes(kServers).size() > before; });
        // Two cases expect no rows, which is also true before the reply is handled. Checking at
        // once would prove nothing.
        waitQuiet();
        EXPECT_EQ(page->dataSource().size(), c.rows);
        // Takes the page off the screen so that the next round can present its own.
        nav->dismissViewController(false);
        ui->settle();
    }
}

} // namespace
