#pragma once
// The base of the SDK's paged list pages: a table with a pull-down header
// and a pull-up footer, the rows, the page counters, two hooks (first page,
// next page) and the operation that ends a load and sets the footer's state.
//
// It also carries the paging a list page may follow: the page names the
// request that asks for one page (setListRequest), and the hooks then load
// page 1 on a pull-down and the next page on a pull-up.
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

// Pull-down control, shown above the table's first row.
class DNRefreshHeader : public platform::UIView {
public:
    static constexpr double kHeight = 50;
    explicit DNRefreshHeader(std::function<void()> refreshingBlock);
    void beginRefreshing();
    void endRefreshing();
    bool isRefreshing() const { return refreshing_; }
    platform::UILabel& stateLabel() { return *state_; }

private:
    std::function<void()> block_;
    std::shared_ptr<platform::UILabel> state_;
    bool refreshing_ = false;
};

// Pull-up control below the last row; it loads by itself once the list is
// scrolled to its end, until it is told there is no more.
class DNRefreshFooter : public platform::UIView {
public:
    enum class State { Idle, Refreshing, NoMoreData };
    static constexpr double kHeight = 44;
    explicit DNRefreshFooter(std::function<void()> refreshingBlock);
    void beginRefreshing();
    void endRefreshing();
    void endRefreshingWithNoMoreData();
    void resetNoMoreData();
    bool isRefreshing() const { return state_ == State::Refreshing; }
    State state() const { return state_; }
    void setTitle(const std::string& title, State state);
    std::string shownTitle() const { return label_->text(); }

private:
    void setState(State s);
    std::function<void()> block_;
    std::shared_ptr<platform::UILabel> label_;
    State state_ = State::Idle;
    std::string titles_[3] = {"上拉加载更多", "正在加载...", ""};
};

class DNRefreshViewController : public platform::UIViewController,
                                public platform::UITableViewDataSource,
                                public platform::UITableViewDelegate {
public:
    bool showRefreshHeader() const { return showRefreshHeader_; }
    void setShowRefreshHeader(bool show);
    bool showRefreshFooter() const { return showRefreshFooter_; }
    void setShowRefreshFooter(bool show);
    bool isHeaderRefreshing() const { return showRefreshHeader_ && header_ && header_->isRefreshing(); }
    bool isFooterRefreshing() const { return showRefreshFooter_ && footer_ && footer_->isRefreshing(); }

    int page = 0;
    int totalPage = 0;
    std::shared_ptr<platform::UILabel> navTitleL;
    std::shared_ptr<platform::UITableView> tableView();
    std::shared_ptr<platform::UIView> defaultFooterView();
    DNRefreshHeader* header() const { return header_.get(); }
    DNRefreshFooter* footer() const { return footer_.get(); }

    // Hooks: page 1 and the next page. With a list request set they load it.
    virtual void tableViewDidTriggerHeaderRefresh();
    virtual void tableViewDidTriggerFooterRefresh();
    void autoTriggerHeaderRefresh();
    // Ends a load on a later turn of the main loop.
    virtual void tableViewDidFinishTriggerHeader(bool isHeader, bool reload);

    // A page of a list as its request read it, and the way to take its rows
    // into the page's own list (dropping those shown before when `clear`).
    using PageBlock =
        std::function<void(const DNListPage& page, const std::function<void(bool clear)>& takeRows)>;
    // The paging of the list pages: `request` asks for one page.
    using PageRequest = std::function<void(int pagecode, PageBlock onPage, std::function<void()> noReply)>;
    void setListRequest(PageRequest request);
    // The reply handler of a list request whose rows go into `rows`, which
    // must live as long as the page that asked (rows are taken only while
    // it does).
    template <typename Row>
    static std::function<void(const DNListReply<Row>&)> rowsInto(std::vector<Row>* rows, PageBlock onPage) {
        return [rows, onPage = std::move(onPage)](const DNListReply<Row>& reply) {
            onPage(reply, [rows, &reply](bool clear) {
                if (clear)
                    rows->clear();
                rows->insert(rows->end(), reply.rows.begin(), reply.rows.end());
            });
        };
    }
    // Shown in the middle of an empty list (a picture and this text).
    void setEmptyText(const std::string& text);
    platform::UIView* emptyView() const { return emptyView_.get(); }
    // The picture with `text` under it that stands in the middle of an empty list.
    static std::shared_ptr<platform::UIView> makeEmptyView(const std::string& text);

    // Table defaults; pages override them.
    int numberOfRows(platform::UITableView&, int) override { return 0; }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

protected:
    void viewDidLoad() override;

private:
    void loadFirstPage();
    void loadNextPage();
    void handlePage(bool first, const DNListPage& reply, const std::function<void(bool clear)>& takeRows);
    void updateEmptyView();
    void scrolled(bool dragEnded);

    bool showRefreshHeader_ = false, showRefreshFooter_ = false;
    std::shared_ptr<platform::UITableView> table_;
    std::shared_ptr<platform::UIView> defaultFooter_, emptyView_;
    std::shared_ptr<DNRefreshHeader> header_;
    std::shared_ptr<DNRefreshFooter> footer_;
    PageRequest listRequest_;
    std::string emptyText_;
};
