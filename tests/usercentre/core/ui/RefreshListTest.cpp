/*
 * Runs the refreshing list controller through a small page of its own against the loopback server:
 * first load, reload by pulling down, next pages, empty lists, broken replies and the different
 * reply layouts. A test sets the reply for the path and then calls open(), which presents the
 * page; loading its view installs the list request and starts the first load. The reply is read
 * into a DNListReply and passed through rowsInto to the page's rows and the controller. Each load
 * ends in tableViewDidFinishTriggerHeader, whose calls are counted so that tests know when to
 * check rows, page numbers and footer.
 */
#include "ScreenTest.h"

#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/ui/DNRefreshViewController.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <gtest/gtest.h>

using namespace platform;
using nlohmann::json;

namespace {

constexpr const char* kPath = "Sdkdetail/fuli";

class ListPage : public DNRefreshViewController {
public:
    explicit ListPage(DNListLayout v) : variant(v) {}
    // Copied into the list request when the view loads, so a later change has no effect.
    DNListLayout variant;
    // Loads ended so far, failed ones included; waitFinishes waits on it.
    int finishes = 0;
    // A row keeps its title as it came: only a text is shown.
    std::vector<json> rows;

    int numberOfRows(UITableView&, int) override { return static_cast<int>(rows.size()); }
    std::shared_ptr<UITableViewCell> cellForRow(UITableView& table, NSIndexPath path) override {
        auto cell = DNRefreshViewController::cellForRow(table, path);
        // The index is in range as long as the table asks with the count numberOfRows last gave,
        // so a change to rows needs a reload of the table.
        const json& title = rows[static_cast<std::size_t>(path.row)];
        // Taking a string out of JSON of another type throws, so such a title is shown as a
        // question mark.
        cell->textLabel().setText(title.is_string() ? title.get<std::string>() : std::string("?"));
        return cell;
    }
    void tableViewDidFinishTriggerHeader(bool isHeader, bool reload) override {
        // The override just adds the count; the base call must stay, because it is what ends the
        // header's or footer's loading state.
        ++finishes;
        DNRefreshViewController::tableViewDidFinishTriggerHeader(isHeader, reload);
    }

protected:
    void viewDidLoad() override {
        DNRefreshViewController::viewDidLoad();
        tableView()->setFrame(view()->bounds());
        // rows is captured by address, so the page has to live until its reply is in. The layout
        // is captured by value.
        setListRequest([rows = &rows, layout = variant](int pagecode, PageBlock onPage,
                                                        std::function<void()> noReply) {
            DNRequest::form(
                kPath, {{"uid", "u-1"}, {"pagecode", pagecode}},
                [rows, layout, onPage](const json& reply) {
                    DNListReply<json> page;
                    DNReplyReader in(reply, "reply", &page.fault);
                    DNReadList(
                        in, layout, page, [](DNReplyReader& row) { return json(row.raw("title")); }, true);
                    rowsInto(rows, onPage)(page);
                },
                noReply);
        });
        setEmptyText("暂无活动");
        setShowRefreshHeader(true);
        // Comes last because it starts the first load, which needs the list request set above.
        tableViewDidTriggerHeaderRefresh();
    }
};

// Titles carry the running number, so rows(21, 20) gives 活动21 to 活动40 and a title tells which
// reply a row came from.
json rows(int from, int count) {
    json list = json::array();
    for (int i = from; i < from + count; ++i)
        list.push_back({{"title", "活动" + std::to_string(i)}});
    return list;
}

class RefreshList : public uitest::ScreenTest {
protected:
    std::shared_ptr<ListPage> page;

    // The reply must be set before this call. Each call makes a new page with its count at 0, so
    // waiting for one finish also works when a test opens several pages in turn.
    void open(DNListLayout variant = DNListLayout::TopLevel) {
        page = std::make_shared<ListPage>(variant);
        ASSERT_TRUE(root->presentViewController(page, false));
        waitFinishes(1);
    }
    void waitFinishes(int n) {
        waitUntil([&] { return page->finishes >= n; });
    }
    // The page numbers asked for, in order of arrival. They are texts because the page sends a
    // form, whose fields reach the server as strings even though pagecode starts as a number.
    std::vector<std::string> pagecodes() {
        std::vector<std::string> out;
        for (const auto& r : server->requests())
            if (r.path == kPath)
                out.push_back(r.params.value("pagecode", std::string()));
        return out;
    }
    // The table is laid out first so that contentSize is up to date. The end is the content height
    // less the visible height; for a list shorter than the table that is negative, and max makes
    // it 0.
    void scrollToEnd() {
        auto table = page->tableView();
        table->layoutIfNeeded();
        table->setContentOffset(
            {0, std::max(0.0, table->contentSize().height - table->bounds().size.height)});
        ui->settle();
    }
};

TEST_F(RefreshList, SinglePageEndsWithNoMoreDataAndLoadsNothingAtTheEnd) {
    replyJSON(kPath, {{"lists", rows(1, 3)}, {"now_page", 1}, {"total_page", 1}});
    open();
    EXPECT_EQ(server->last(kPath).params.value("uid", ""), "u-1");
    EXPECT_EQ(pagecodes(), (std::vector<std::string>{"1"}));
    EXPECT_TRUE(ui->findByText("活动1"));
    EXPECT_TRUE(ui->findByText("活动3"));
    ASSERT_TRUE(page->footer());
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
    EXPECT_TRUE(ui->findByText("已全部加载完毕"));
    EXPECT_FALSE(page->emptyView()->superview());
    scrollToEnd();
    // This is the upward pull that would ask for a next page; with page 1 of 1 loaded, the number
    // of requests must stay at 1.
    ui->drag(window.get(), {187, 500}, {187, 300});
    settle();
    ui->settle();
    EXPECT_EQ(pagecodes().size(), 1u);
    EXPECT_TRUE(ui->writePNG(window.get(), artefact("list-page.png")));
}

TEST_F(RefreshList, EmptyListShowsTheEmptyViewAndNoMoreData) {
    replyJSON(kPath, {{"lists", json::array()}, {"now_page", 1}, {"total_page", 0}});
    open();
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
    ASSERT_TRUE(page->emptyView()->superview());
    EXPECT_TRUE(ui->findByText("暂无活动"));
}

TEST_F(RefreshList, PullDownAfterTheEndReloadsAndMakesTheFooterIdleAgain) {
    replyJSON(kPath, {{"lists", rows(1, 2)}, {"now_page", 1}, {"total_page", 1}});
    open();
    ASSERT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
    // Other titles and a total of 3 tell the reload from the first load: the two new rows replace
    // the old ones instead of joining them, and page 1 of 3 makes the footer idle.
    replyJSON(kPath, {{"lists", rows(10, 2)}, {"now_page", 1}, {"total_page", 3}});
    // The drag's own steps run the run loop, so on a slow machine the reload
    // can already have been answered and ended when the drag returns: the
    // second request and the second finish show that the pull reloaded.
    ui->drag(window.get(), {187, 200}, {187, 400}, 10);
    waitFinishes(2);
    EXPECT_FALSE(page->isHeaderRefreshing());
    EXPECT_EQ(pagecodes(), (std::vector<std::string>{"1", "1"}));
    EXPECT_EQ(page->rows.size(), 2u);
    EXPECT_TRUE(ui->findByText("活动10"));
    // Holds because findByText compares whole texts; 活动1 is also the beginning of 活动10, which is
    // on the screen.
    EXPECT_FALSE(ui->findByText("活动1"));
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);
    EXPECT_EQ(page->totalPage, 3);
}

TEST_F(RefreshList, AFailedNextPageIsAskedForAgainOnTheNextPull) {
    replyJSON(kPath, {{"lists", rows(1, 20)}, {"now_page", 1}, {"total_page", 3}});
    open();
    ASSERT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);
    uctest::CannedReply broken;
    broken.status = 500;
    broken.body = "busy";
    server->replyRaw(kPath, broken);
    scrollToEnd();
    // The failed answer may already be in while the scroll settles, so the
    // request itself shows the footer asked for the next page.
    waitFinishes(2);
    EXPECT_EQ(pagecodes(), (std::vector<std::string>{"1", "2"}));
    EXPECT_FALSE(page->isFooterRefreshing());
    // The failed request for page 2 leaves the page number at 1, so the next pull asks for 2
    // again. Had it moved on with the request, that page would be skipped.
    EXPECT_EQ(page->page, 1);
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);
    EXPECT_EQ(page->rows.size(), 20u);

    replyJSON(kPath, {{"lists", rows(21, 20)}, {"now_page", 2}, {"total_page", 3}});
    // The offset is still at the end from the first scroll, so it goes back to the top to make the
    // next scroll a real move that triggers the footer.
    page->tableView()->setContentOffset({0, 0});
    scrollToEnd();
    waitFinishes(3);
    EXPECT_EQ(pagecodes(), (std::vector<std::string>{"1", "2", "2"}));
    EXPECT_EQ(page->page, 2);
    EXPECT_EQ(page->rows.size(), 40u);
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::Idle);

    // Page 3 of 3 is the last one, so the footer changes from idle to no more data.
    replyJSON(kPath, {{"lists", rows(41, 5)}, {"now_page", 3}, {"total_page", 3}});
    scrollToEnd();
    waitFinishes(4);
    EXPECT_EQ(pagecodes().back(), "3");
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
}

TEST_F(RefreshList, BadFirstPagesEndTheLoadWithoutACrash) {
    struct Case {
        const char* name;
        std::string body;
        std::string type;
        std::size_t rows;
        bool emptyView;
        DNRefreshFooter::State footer;
    };
    // The html body never becomes a page, so no footer is made. In "wrong types" the counters are
    // understood although they are texts, and page 1 of 3 leaves the footer idle. In "missing
    // counters" the 7 and the null still count as rows, which makes 3, and the list is taken as
    // complete. The out-of-range counters end the list too.
    const Case cases[] = {
        {"html", "<html><body>502 Bad Gateway</body></html>", "text/html", 0, true,
         DNRefreshFooter::State::Idle},
        {"array", "[1,2,3]", "application/json", 0, true, DNRefreshFooter::State::NoMoreData},
        {"wrong types", R"({"lists":"none","now_page":"1","total_page":"3"})", "application/json", 0, true,
         DNRefreshFooter::State::Idle},
        {"missing counters", R"({"lists":[{"title":"活动1"},7,null]})", "application/json", 3, false,
         DNRefreshFooter::State::NoMoreData},
        {"huge counters", R"({"lists":[],"now_page":1e300,"total_page":-99999999999})", "application/json", 0,
         true, DNRefreshFooter::State::NoMoreData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uctest::CannedReply reply;
        reply.body = c.body;
        reply.contentType = c.type;
        server->replyRaw(kPath, reply);
        open();
        EXPECT_FALSE(page->isHeaderRefreshing());
        EXPECT_EQ(page->rows.size(), c.rows);
        // The view itself is tested first, since a page may not have made one.
        EXPECT_EQ(page->emptyView() && page->emptyView()->superview(), c.emptyView);
        if (page->footer())
            EXPECT_EQ(page->footer()->state(), c.footer);
        else
            EXPECT_EQ(c.footer, DNRefreshFooter::State::Idle); // no footer before a first page arrived
        // The root must be free again before the next case, because open() asserts that its page
        // could be presented.
        page->dismissViewController(false);
        ui->settle();
    }
}

TEST_F(RefreshList, StatusRepliesShowTheServerMessageOrTakeTheListFromC) {
    // In this layout a carries the status: with 0 the text in b is shown and no rows are read,
    // with 1 the list and its counters come from c.
    replyJSON(kPath, {{"a", 0}, {"b", "暂无数据"}});
    open(DNListLayout::StatusInC);
    EXPECT_TRUE(ui->findByText("暂无数据"));
    EXPECT_TRUE(page->rows.empty());
    page->dismissViewController(false);

    replyJSON(kPath, {{"a", 1}, {"c", {{"lists", rows(1, 2)}, {"now_page", 1}, {"total_page", 2}}}});
    open(DNListLayout::StatusInC);
    EXPECT_EQ(page->rows.size(), 2u);
    EXPECT_EQ(page->totalPage, 2);
    page->dismissViewController(false);

    // Here c is the list itself and the counters stand beside it as nowpage and allnum. The status
    // and the page number work as texts too, and page 1 of 1 ends the list.
    replyJSON(kPath, {{"a", "1"}, {"c", rows(1, 4)}, {"nowpage", "1"}, {"allnum", 1}});
    open(DNListLayout::StatusListInC);
    EXPECT_EQ(page->rows.size(), 4u);
    EXPECT_EQ(page->footer()->state(), DNRefreshFooter::State::NoMoreData);
}

TEST_F(RefreshList, FinishingAHeaderLoadWithoutAFooterOnlyEndsTheHeader) {
    auto bare = std::make_shared<DNRefreshViewController>();
    // Asking for the view loads it, as no presentation does so here.
    bare->view();
    bare->setShowRefreshHeader(true);
    bare->header()->beginRefreshing();
    EXPECT_TRUE(bare->isHeaderRefreshing());
    // No list request was set and no page has arrived, so there is no footer; the call has to cope
    // with that and end the header alone.
    bare->tableViewDidFinishTriggerHeader(true, true);
    EXPECT_TRUE(bare->isHeaderRefreshing()); // deferred to a later turn
    ui->settle();
    EXPECT_FALSE(bare->isHeaderRefreshing());
    EXPECT_FALSE(bare->footer());
    EXPECT_EQ(bare->header()->accessibilityIdentifier(), "refresh_header");
}

} // namespace
