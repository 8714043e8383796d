/*
 * Follows messages from the account page into its message centre, and checks that opening one
 * reports it as read and lowers the unread count on the account page. openFromAccount scripts the
 * account reply, presents the page and moves on to the message centre, whose list reply must be
 * set before that call. Later steps swap the canned reply and then pull down, pull up or tap a
 * row. The account page stays alive under the message centre, so both sides can be compared after
 * each report.
 */
#include "usercentre/pages/PagesTest.h"

#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/ui/DNBaseVC.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/pages/account/DNSuUserVC.h"
#include "usercentre/pages/account/DNUserMsgVC.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

// A status of "1" means read; "0" and an empty string both count as unread. The content is the
// title with a prefix, so a cell that mixes up its two labels is caught.
json message(int id, const std::string& status, const std::string& title) {
    return {{"id", id},
            {"status", status},
            {"title", title},
            {"content", "内容" + title},
            {"addtime", "2026-12-01"},
            {"url", "http://127.0.0.1:1/msg/" + std::to_string(id)}};
}

class MessageCentre : public pagestest::PagesTest {
protected:
    std::shared_ptr<DNSuUserVC> account;
    std::shared_ptr<DNNavigationController> nav;

    // The account page with `unread` messages, then its message centre.
    std::shared_ptr<DNUserMsgVC> openFromAccount(int unread) {
        server->reply(DNApi::kUserHome, accountReply({{"weidu", unread}}));
        account = std::make_shared<DNSuUserVC>();
        nav = DNNavigationController::withRoot(account);
        EXPECT_TRUE(root->presentViewController(nav, false));
        ui->settle();
        waitRequestsTo(DNApi::kUserHome, 1);
        // A recorded request does not mean its reply has been applied. The filled name shows that
        // it has, so the unread count is in place too.
        waitUntil([&] { return !account->nameL->text().empty(); });
        account->goToOtherVC(DNSuUserVC::kMsgTag);
        // Lets the push finish before the top page is read.
        ui->advance(1);
        // Null when another page is on top. ASSERT cannot be used in a function that returns a
        // value, so each caller asserts the result.
        auto page = std::dynamic_pointer_cast<DNUserMsgVC>(nav->topViewController());
        EXPECT_TRUE(page);
        return page;
    }
    // The number is the running total of list requests, including the first load and any
    // pull-downs before this one.
    void pullUp(const std::shared_ptr<DNUserMsgVC>& page, std::size_t requests) {
        page->footer()->beginRefreshing();
        waitRequestsTo(DNApi::kNewsList, requests);
        ui->advance(0.1);
    }
};

TEST_F(MessageCentre, OpeningAnUnreadMessageReportsItOnceAndLowersTheAccountsCount) {
    // One unread and one read message on page 1 of 1, which is why the footer reports no more
    // data.
    replyJSON(
        DNApi::kNewsList,
        {{"a", 1}, {"c", {message(1, "0", "欢迎"), message(2, "1", "公告")}}, {"nowpage", 1}, {"allnum", 1}});
    replyJSON(DNApi::kReadNews, {{"a", 1}});
    auto page = openFromAccount(2);
    ASSERT_TRUE(page);
    waitUntil([&] { return page->tableView()->numberOfRows(0) == 2; });
    const auto list = server->last(DNApi::kNewsList);
    EXPECT_EQ(list.params["username"], "player1");
    EXPECT_EQ(list.params["channel"], "77");
    EXPECT_EQ(list.params["pagecode"], "1");
    EXPECT_EQ(page->navTitleL->text(), "消息中心");
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
    auto cell = std::dynamic_pointer_cast<DNUserMsgCell>(page->tableView()->cellForRow({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(text(cell->nameL), "欢迎");
    EXPECT_EQ(text(cell->showL), "内容欢迎");
    EXPECT_EQ(text(cell->timeL), "2026-12-01");
    EXPECT_FALSE(cell->pointView->isHidden());
    EXPECT_EQ(page->tableView()->rectForRow({0, 0}).size.height, 82);

    page->tableView()->tapRow({0, 0});
    ui->advance(1);
    // The navigation controller owns this page, so the pointer must not be used after the pop
    // below.
    auto* web = dynamic_cast<DNSuWebVC*>(nav->topViewController().get());
    ASSERT_TRUE(web);
    EXPECT_EQ(web->name, "欢迎");
    EXPECT_EQ(web->url, "http://127.0.0.1:1/msg/1");
    EXPECT_TRUE(web->isShowSuperVc);
    waitRequestsTo(DNApi::kReadNews, 1);
    EXPECT_EQ(server->last(DNApi::kReadNews).params["id"], "1");
    EXPECT_EQ(server->last(DNApi::kReadNews).params["username"], "player1");
    // The account reply said 2 unread and one report succeeded, so 1 is left.
    waitUntil([&] { return text(account->msgNumL) == "1"; });
    EXPECT_FALSE(account->msgNumL->isHidden());
    EXPECT_TRUE(page->modelAt(0).isRead());

    // A read message sends no report.
    nav->popViewController(false);
    ui->advance(1);
    // This row arrived as read, and the first row was marked read by its report, so neither tap
    // may send another.
    page->tableView()->tapRow({0, 1});
    ui->advance(1);
    nav->popViewController(false);
    page->tableView()->tapRow({0, 0});
    ui->advance(1);
    waitQuiet();
    EXPECT_EQ(requestsTo(DNApi::kReadNews), 1u);
    // The cell is fetched again because the one held from before may no longer be the one the
    // table shows for this row.
    cell = std::dynamic_pointer_cast<DNUserMsgCell>(page->tableView()->cellForRow({0, 0}));
    EXPECT_TRUE(cell->pointView->isHidden());
}

TEST_F(MessageCentre, ReadingTheLastUnreadHidesTheCount) {
    replyJSON(DNApi::kNewsList, {{"a", 1}, {"c", {message(5, "", "唯一")}}, {"nowpage", 1}, {"allnum", 1}});
    replyJSON(DNApi::kReadNews, {{"a", 1}});
    auto page = openFromAccount(1);
    ASSERT_TRUE(page);
    waitUntil([&] { return page->tableView()->numberOfRows(0) == 1; });
    EXPECT_EQ(text(account->msgNumL), "1");
    page->tableView()->tapRow({0, 0});
    waitRequestsTo(DNApi::kReadNews, 1);
    // The count falls from 1 to 0, and at 0 the label is hidden instead of showing a zero.
    waitUntil([&] { return account->msgNumL->isHidden(); });

    // A refused report leaves the message unread.
    replyJSON(DNApi::kNewsList, {{"a", 1}, {"c", {message(6, "0", "再来")}}, {"nowpage", 1}, {"allnum", 1}});
    replyJSON(DNApi::kReadNews, {{"a", 0}});
    nav->popViewController(false);
    ui->advance(1);
    page->header()->beginRefreshing();
    waitRequestsTo(DNApi::kNewsList, 2);
    // There is one row both before and after the refresh, so only the title tells that the new
    // list has arrived.
    waitUntil([&] { return page->modelAt(0).title == "再来"; });
    page->tableView()->tapRow({0, 0});
    waitRequestsTo(DNApi::kReadNews, 2);
    EXPECT_FALSE(page->modelAt(0).isRead());

    // A message without id, status or title opens but cannot be reported.
    replyJSON(
        DNApi::kNewsList,
        {{"a", 1}, {"c", {{{"url", 12}, {"title", json::array()}}}}, {"nowpage", "1"}, {"allnum", "x"}});
    nav->popViewController(false);
    ui->advance(1);
    page->header()->beginRefreshing();
    waitRequestsTo(DNApi::kNewsList, 3);
    // The number 12 is read as the text "12", while the array given as title becomes an empty
    // string.
    waitUntil([&] { return page->modelAt(0).url == "12"; });
    EXPECT_EQ(page->modelAt(0).title, "");
    page->tableView()->tapRow({0, 0});
    ui->advance(1);
    waitQuiet();
    // The two reports belong to messages 5 and 6; the one without an id added none.
    EXPECT_EQ(requestsTo(DNApi::kReadNews), 2u);
}

TEST_F(MessageCentre, RefusedPagesAreNeitherRowsNorDeadEnds) {
    // The refusal carries a row on purpose, so a page that ignored the status would show it and
    // fail.
    replyJSON(DNApi::kNewsList, {{"a", 0}, {"b", "请先登录"}, {"c", {message(9, "0", "拒绝")}}});
    auto page = openFromAccount(0);
    ASSERT_TRUE(page);
    waitUntil([&] { return hasToast("请先登录"); });
    EXPECT_EQ(page->tableView()->numberOfRows(0), 0);
    EXPECT_FALSE(page->showRefreshFooter());

    // A pull-down asks for the first page again.
    replyJSON(DNApi::kNewsList, {{"a", 1},
                                 {"c", {message(1, "0", "一"), "bad", message(2, "0", "二")}},
                                 {"nowpage", 1},
                                 {"allnum", 3}});
    ASSERT_TRUE(page->header());
    page->header()->beginRefreshing();
    waitRequestsTo(DNApi::kNewsList, 2);
    // Three entries arrive, but the plain text "bad" is skipped, leaving two rows.
    waitUntil([&] { return page->tableView()->numberOfRows(0) == 2; });

    // A refused next page adds nothing and can be asked for again.
    replyJSON(DNApi::kNewsList,
              {{"a", 0}, {"b", "稍后再试"}, {"c", {message(3, "0", "拒绝的行")}}, {"nowpage", 2}});
    pullUp(page, 3);
    EXPECT_EQ(page->tableView()->numberOfRows(0), 2);
    // The page number moves only on success. Staying at 1 is what makes the next pull ask for page
    // 2 again and not skip to 3.
    EXPECT_EQ(page->page, 1);
    replyJSON(DNApi::kNewsList, {{"a", 1}, {"c", {message(3, "0", "三")}}, {"nowpage", 2}, {"allnum", 3}});
    pullUp(page, 4);
    EXPECT_EQ(server->last(DNApi::kNewsList).params["pagecode"], "2");
    waitUntil([&] { return page->tableView()->numberOfRows(0) == 3; });
    EXPECT_EQ(page->page, 2);
}

} // namespace
