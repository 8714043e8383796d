/*
 * Checks which list the bill page asks the server for as its type buttons and filter menu are
 * used, and which rows it keeps after late, refused or malformed replies. The fixture gives the
 * six list paths an empty reply, a test replaces the ones it needs, and open then presents the
 * page. From there a test taps, waits for the recorded requests to reach a running total, and
 * compares the last request and the page's state. A reply has to be set before the tap or open
 * that causes its request.
 */
#include "usercentre/core/ui/ScreenTest.h"

#include "platform/uikit/UINavigationController.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/account/DNSuBillVC.h"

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

// Wraps rows in the reply envelope, with the status under "a" and the list under "c". The default
// numbers make page 1 of 1, a list with nothing further to load.
json page(std::vector<json> rows, int now = 1, int total = 1) {
    return {{"a", 1}, {"b", "ok"}, {"c", {{"lists", rows}, {"now_page", now}, {"total_page", total}}}};
}

// Money is raw json so that a test can send a number such as 10 or text such as "5.5"; the page
// has to show both.
json row(const std::string& remark, json money) {
    return {{"time", "2026-12-01 10:00"}, {"remark", remark}, {"money", money}};
}

// The six list paths end in "log", which tells them from other traffic. A new request with "log"
// anywhere in its path would be counted too and shift the totals the tests wait for.
bool isBillPath(const std::string& path) {
    return path.find("log") != std::string::npos;
}

class BillPage : public uitest::ScreenTest {
protected:
    std::shared_ptr<DNSuBillVC> bill;
    std::shared_ptr<UINavigationController> nav;

    void SetUp() override {
        ScreenTest::SetUp();
        share().setUserName(std::string("player1"));
        const json empty = page({});
        // With a default answer for each path, a test only has to script the lists whose rows it
        // looks at.
        for (const char* p : {"Userexpand/getptblog", "Userexpand/payptblog", "Sdkhome/getdjqlog",
                              "Sdkhome/paydjqlog", "Sdkhome/getstarcoinlog", "Sdkhome/paystarcoinlog"})
            replyJSON(p, empty);
    }

    // Until the first list is asked for and, unless it is held, answered.
    void open(bool ptb, bool stars, bool answered = true) {
        bill = DNSuBillVC::fromStoryboard();
        ASSERT_TRUE(bill);
        // The flags choose the balance and are set before the page is presented, since its first
        // request depends on them. Both false means vouchers.
        bill->isPtb = ptb;
        bill->isStars = stars;
        nav = navWith(bill);
        // An ASSERT in a helper returns from the helper alone, so the calling test carries on
        // after a failure here.
        ASSERT_TRUE(root->presentViewController(nav, false));
        // waitRequestsTo also waits for quiet. The other branch stops once the request is
        // recorded, leaving a held reply outstanding.
        if (answered)
            waitRequestsTo(1);
        else
            waitUntil([&] { return billRequests().size() >= 1; });
    }

    // Filters the server's whole record on each call, in the order recorded. The count therefore
    // keeps growing over several opens within one test.
    std::vector<uctest::RecordedRequest> billRequests() {
        std::vector<uctest::RecordedRequest> out;
        for (auto& r : server->requests())
            if (isBillPath(r.path))
                out.push_back(r);
        return out;
    }
    // Waits for at least n, so an extra request does not fail here; a test that needs an exact
    // number compares the size itself.
    void waitRequestsTo(std::size_t n) {
        waitUntil([&] { return billRequests().size() >= n; });
        waitQuiet();
    }
    // Path and "screen" of the last list asked for.
    std::pair<std::string, std::string> lastAsked() {
        auto all = billRequests();
        if (all.empty())
            return {};
        // The "?" stands for a request without the parameter, which keeps it distinct from a real
        // value such as "0".
        return {all.back().path, all.back().params.value("screen", std::string("?"))};
    }
    // Being out of the view tree and being hidden both count as not shown, so the tests do not
    // depend on which way the page removes the menu.
    bool menuShown() {
        auto m = bill->menu();
        return m->superview() && !m->isHidden();
    }
    std::vector<std::string> menuOptions() {
        std::vector<std::string> out;
        const int n = bill->menu()->numberOfOptions();
        for (int i = 0; i < n; ++i)
            out.push_back(bill->menu()->titleOfOption(i));
        return out;
    }
    // Checking that the menu opened keeps a dead menu from being reported as a missing option. The
    // request that follows is left for the caller to wait for.
    void chooseOption(const std::string& title) {
        ASSERT_TRUE(ui->tap(bill->menu().get()));
        ASSERT_TRUE(bill->menu()->isOpen());
        ASSERT_TRUE(ui->tapText(title));
        ui->settle();
    }
};

TEST_F(BillPage, VoucherPageAsksForTheListItsMenuShows) {
    replyJSON("Sdkhome/getdjqlog", page({row("后台代充", 10), row("金币兑换", "5.5")}));
    open(false, false);
    const auto first = server->last("Sdkhome/getdjqlog");
    EXPECT_EQ(first.params.value("username", ""), "player1");
    EXPECT_EQ(first.params.value("appid", ""), "1001");
    EXPECT_EQ(first.params.value("type", ""), "ios");
    EXPECT_EQ(first.params.value("pagecode", ""), "1");
    // The menu shows its first option, so that is the filter asked for.
    EXPECT_EQ(first.params.value("screen", ""), "1");
    EXPECT_EQ(bill->menu()->title(), "后台代充");
    EXPECT_EQ(bill->navTitleL->text(), "代金券明细");
    EXPECT_TRUE(ui->findByText("代金券"));
    waitUntil([&] { return ui->findByText("+10") != nullptr; });
    EXPECT_TRUE(ui->findByText("+5.5"));
    EXPECT_TRUE(ui->findByText("后台代充"));
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("bills-vouchers.png")));

    // The filter value is the option's position counted from 1: this is the second option, so "2"
    // is sent.
    chooseOption("金币兑换");
    waitRequestsTo(2);
    EXPECT_EQ(lastAsked(), std::make_pair(std::string("Sdkhome/getdjqlog"), std::string("2")));
    EXPECT_EQ(bill->menu()->title(), "金币兑换");

    // The amount is again a positive 10. It shows as "-10" because the list is a spending list,
    // just as income rows gain a "+".
    replyJSON("Sdkhome/paydjqlog", page({row("游戏充值", 10)}));
    ASSERT_TRUE(ui->tap(bill->twoBtn.get()));
    waitRequestsTo(3);
    EXPECT_EQ(lastAsked(), std::make_pair(std::string("Sdkhome/paydjqlog"), std::string("1")));
    EXPECT_EQ(menuOptions(), (std::vector<std::string>{"游戏充值", "代理撤回"}));
    EXPECT_EQ(bill->menu()->title(), "游戏充值");
    waitUntil([&] { return ui->findByText("-10") != nullptr; });

    // The type already chosen sends nothing.
    ASSERT_TRUE(ui->tap(bill->twoBtn.get()));
    // A stray request needs time to arrive, otherwise the unchanged count would prove nothing.
    waitQuiet();
    EXPECT_EQ(billRequests().size(), 3u);

    // Going back restores the income options and starts from the first one, although the second
    // was chosen there earlier.
    ASSERT_TRUE(ui->tap(bill->oneBtn.get()));
    waitRequestsTo(4);
    EXPECT_EQ(lastAsked(), std::make_pair(std::string("Sdkhome/getdjqlog"), std::string("1")));
    EXPECT_EQ(menuOptions(), (std::vector<std::string>{"后台代充", "金币兑换", "渠道代充"}));

    // Leaving the page with the options open takes them off the window.
    ASSERT_TRUE(ui->tap(bill->menu().get()));
    // No row carries this title, so finding it on screen means the options are open.
    ASSERT_TRUE(ui->findByText("渠道代充"));
    nav->dismissViewController(false);
    ui->settle();
    EXPECT_FALSE(bill->menu()->isOpen());
    EXPECT_FALSE(ui->findByText("渠道代充"));
}

// Each case opens a page, goes to spending and comes back, which makes three requests per balance.
TEST_F(BillPage, EachBalanceHasItsListsAndMenu) {
    struct Case {
        bool ptb, stars;
        const char* title;
        const char* income;
        const char* firstScreen;
        bool menuAtStart;
        const char* spending;
        bool menuOnSpending;
    };
    const Case cases[] = {
        {true, false, "平台币明细", "Userexpand/getptblog", "0", false, "Userexpand/payptblog", false},
        {false, true, "星币明细", "Sdkhome/getstarcoinlog", "1", true, "Sdkhome/paystarcoinlog", false},
        {false, false, "代金券明细", "Sdkhome/getdjqlog", "1", true, "Sdkhome/paydjqlog", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        // Requests pile up across the cases, so the totals are relative: the cases start from 0, 3
        // and 6.
        const std::size_t before = billRequests().size();
        open(c.ptb, c.stars);
        // From the second case on, the wait for one request inside open is already met by earlier
        // cases; this one waits for the new page's own request.
        waitRequestsTo(before + 1);
        EXPECT_EQ(bill->navTitleL->text(), c.title);
        EXPECT_EQ(lastAsked(), std::make_pair(std::string(c.income), std::string(c.firstScreen)));
        EXPECT_EQ(menuShown(), c.menuAtStart);
        ASSERT_TRUE(ui->tap(bill->twoBtn.get()));
        waitRequestsTo(before + 2);
        EXPECT_EQ(lastAsked(), std::make_pair(std::string(c.spending), std::string("1")));
        EXPECT_EQ(menuShown(), c.menuOnSpending);
        ASSERT_TRUE(ui->tap(bill->oneBtn.get()));
        waitRequestsTo(before + 3);
        // The filter is "1" here even for the balance whose first request sent "0".
        EXPECT_EQ(lastAsked(), std::make_pair(std::string(c.income), std::string("1")));
        EXPECT_EQ(menuShown(), c.menuAtStart);
        nav->dismissViewController(false);
        ui->settle();
    }
}

TEST_F(BillPage, ALateReplyForTheOldListDoesNotReplaceTheNewOne) {
    uctest::CannedReply slow;
    // Two old rows against one new row make the final size telling: 1 is right, 2 would mean
    // replaced and 3 appended.
    slow.body = page({row("旧的收入", 1), row("旧的收入2", 2)}).dump();
    slow.contentType = "application/json";
    slow.held = true;
    server->replyRaw("Sdkhome/getdjqlog", slow);
    replyJSON("Sdkhome/paydjqlog", page({row("新的支出", 7)}));
    open(false, false, false);
    ASSERT_TRUE(ui->tap(bill->twoBtn.get()));
    waitUntil([&] { return ui->findByText("新的支出") != nullptr; });
    // The old reply is let go only once the new row is on screen, and the quiet wait gives it time
    // to do damage before the checks.
    server->release();
    waitQuiet();
    ASSERT_EQ(bill->lines.size(), 1u);
    EXPECT_EQ(bill->lines[0].remark, "新的支出");
    EXPECT_FALSE(ui->findByText("旧的收入"));
    EXPECT_TRUE(ui->findByText("-7"));
}

TEST_F(BillPage, ARefusedFirstPageShowsTheMessageAndKeepsTheRows) {
    replyJSON("Sdkhome/getdjqlog", page({row("后台代充", 10)}));
    open(false, false);
    // The row has to be in place before the refusal is set up, or there would be nothing to keep.
    waitUntil([&] { return bill->lines.size() == 1; });
    replyJSON("Sdkhome/getdjqlog", {{"a", 0}, {"b", "查询过于频繁"}});
    chooseOption("渠道代充");
    waitUntil([&] { return ui->findByText("查询过于频繁") != nullptr; });
    // The request carries the third option's filter even though the rows on screen still belong to
    // the first.
    EXPECT_EQ(lastAsked().second, "3");
    EXPECT_EQ(bill->lines.size(), 1u);
    EXPECT_TRUE(ui->findByText("+10"));
}

TEST_F(BillPage, MisshapenAndHugeRepliesAreShownSafely) {
    std::vector<json> many;
    for (int i = 0; i < 3000; ++i)
        many.push_back(row("第" + std::to_string(i) + "条", i));
    struct Case {
        const char* name;
        std::string body;
        std::size_t rows;
    };
    // In "odd rows" the 7, the text and the null are dropped, while the object stays as a row
    // although its fields have the wrong types. Its status is the text "1" and still counts as
    // success.
    const Case cases[] = {
        {"array", "[1,2,3]", 0},
        {"c is text", R"({"a":1,"c":"none"})", 0},
        {"lists is object", R"({"a":1,"c":{"lists":{"x":1},"now_page":"x","total_page":null}})", 0},
        {"odd rows", R"({"a":"1","c":{"lists":[7,"x",null,{"time":5,"remark":["r"],"money":null}]}})", 1},
        {"huge", page(many, 1, 99999).dump(), 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply r;
        r.body = c.body;
        r.contentType = "application/json";
        server->replyRaw("Userexpand/getptblog", r);
        open(true, false);
        waitQuiet();
        EXPECT_EQ(bill->lines.size(), c.rows);
        // Dismissing lets the next case present a new page on the same root, with no rows left
        // over.
        nav->dismissViewController(false);
        ui->settle();
    }
}

} // namespace
