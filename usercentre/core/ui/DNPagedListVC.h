#pragma once
// A list asked for from the server page by page: page 1 on opening and on a
// pull-down, the next page when the list is scrolled to its end. A page that
// fails is asked for again on the next pull; a refusal (a status other than
// success) is shown and leaves the rows as they are.
//
// By itself it lists the game's posts (articles, activities) at a path, with
// the player's and the game's keys, and shows a picture with a text in the
// middle of an empty list. A page that lists something else asks for its
// pages itself (requestPage) into rows of its own (rowsInto) and counts
// them (rowCount).
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <string>

class DNPagedListVC : public DNRefreshViewController {
public:
    // The empty list's picture and text; none without a text.
    std::shared_ptr<platform::UIView> tempView();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(rowCount()); }
    // The posts listed when the page asks for them by their path.
    std::vector<DNPost> posts;

protected:
    // The game's posts at `path`. `tableId`, when given, is the table's
    // accessibility identifier; `pullDown` shows the pull-down header.
    DNPagedListVC(std::string path, std::string emptyText, std::string tableId, bool pullDown);
    // A list whose page asks for its rows itself and sets itself up.
    DNPagedListVC() = default;

    void loadView() override;
    // The posts' look: clear backgrounds, the table over the whole view, the
    // first page asked for.
    void viewDidLoad() override;

    // Asks for one page of the list.
    virtual void requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply);
    // The rows the list holds.
    virtual std::size_t rowCount() const { return posts.size(); }
    // Where the table goes in the view's bounds: all of it unless a page
    // keeps room for bars.
    virtual platform::CGRect listFrame(const platform::CGRect& bounds) { return bounds; }
    void viewWillLayoutSubviews();
    // Asks for page 1 again (another filter chosen): replies to the loads
    // asked for before are dropped.
    void reloadList();

    // Whether a reply's status is read: a page whose server sends none
    // there shows every reply as a page.
    bool showsRefusals = true;

private:
    void _initUI();
    void loadPage(bool first);
    void handlePage(bool first, const DNListPage& reply, const std::function<void(bool clear)>& takeRows);

    std::string path_, emptyText_, tableId_;
    bool pullDown_ = false;
    std::shared_ptr<platform::UIView> tempView_;
    // Counts the reloads: a reply to a load asked for before the last one
    // is not this list's.
    std::uint64_t generation_ = 0;
};
