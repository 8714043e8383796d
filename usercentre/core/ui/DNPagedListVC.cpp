/*
 * Loads a table page by page and keeps its page number in step with what the server delivered.
 * Both refresh triggers lead to loadPage, which calls the overridable requestPage; the reply comes
 * back through handlePage, a failure through the second block. Callbacks hold the page weakly and
 * carry the generation they were started in, so a reply that outlives the page or a reloadList
 * changes nothing.
 */
#include "usercentre/core/ui/DNPagedListVC.h"

#include "platform/uikit/UIScreen.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <utility>

using namespace platform;
using nlohmann::json;

DNPagedListVC::DNPagedListVC(std::string path, std::string emptyText, std::string tableId, bool pullDown)
    : path_(std::move(path)), emptyText_(std::move(emptyText)), tableId_(std::move(tableId)),
      pullDown_(pullDown) {}

std::shared_ptr<UIView> DNPagedListVC::tempView() {
    // Built on first use and then kept. The result is null without a text, so callers test it.
    if (!tempView_ && !emptyText_.empty())
        tempView_ = makeEmptyView(emptyText_);
    return tempView_;
}

void DNPagedListVC::loadView() {
    auto v = std::make_shared<DNPage::LayoutView>(UIScreen::mainScreen().bounds());
    // The controller holds the view and the view holds this closure, so a strong reference here
    // would keep both alive forever.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNPagedListVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNPagedListVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNPagedListVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    tableView()->setBackgroundColor(UIColor::clear());
    if (!tableId_.empty())
        tableView()->setAccessibilityIdentifier(tableId_);
    if (pullDown_)
        setShowRefreshHeader(true);
    // Gives the table its frame now, before the first layout pass and the first load.
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

void DNPagedListVC::viewWillLayoutSubviews() {
    tableView()->setFrame(listFrame(view()->bounds()));
    if (tempView_)
        tempView_->setCenter(tableView()->center());
}

void DNPagedListVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNPagedListVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

void DNPagedListVC::reloadList() {
    // Must come before the new load, which copies the number; otherwise its own reply would count
    // as outdated.
    ++generation_;
    tableViewDidTriggerHeaderRefresh();
}

void DNPagedListVC::requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply) {
    // rowsInto gets a plain pointer to posts, so rows may be taken only while this page exists.
    // loadPage's reply block holds it during handlePage.
    DNCentreAPI::gamePosts(path_, pagecode, rowsInto(&posts, std::move(onPage)), std::move(noReply));
}

void DNPagedListVC::loadPage(bool first) {
    // Raised before the request and lowered again if it fails: from page 2 this asks for 3, and a
    // failure returns to 2. A first load leaves the number alone until its reply, so a failed
    // pull-down keeps the old position.
    if (!first)
        page += 1;
    const std::uint64_t generation = generation_;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto current = [weak, generation]() -> std::shared_ptr<DNPagedListVC> {
        auto s = std::static_pointer_cast<DNPagedListVC>(weak.lock());
        return s && s->generation_ == generation ? s : nullptr;
    };
    requestPage(
        first ? 1 : page,
        [current, first](const DNListPage& reply, const std::function<void(bool)>& takeRows) {
            if (auto s = current())
                s->handlePage(first, reply, takeRows);
        },
        [current, first] {
            auto s = current();
            if (!s)
                return;
            if (!first)
                s->page -= 1; // asked for again on the next pull
            s->tableViewDidFinishTriggerHeader(first, false);
        });
}

void DNPagedListVC::handlePage(bool first, const DNListPage& reply,
                               const std::function<void(bool clear)>& takeRows) {
    // A refusal is no page of rows: the rows shown stay, and the page asked
    // for is asked for again on the next pull.
    if (showsRefusals && reply.refused()) {
        HVNMessage::showMessage(reply.message, view().get());
        if (!first)
            page -= 1;
        tableViewDidFinishTriggerHeader(first, false);
        return;
    }
    // Rows are replaced for page 1 and added otherwise. This has to precede rowCount() below,
    // which decides whether the empty view is shown.
    takeRows(first);
    page = reply.nowPage;
    if (first) {
        if (auto empty = tempView()) {
            if (rowCount() == 0) {
                view()->addSubview(empty);
                empty->setCenter(tableView()->center());
            } else {
                empty->removeFromSuperview();
            }
        }
        totalPage = reply.totalPage;
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}
