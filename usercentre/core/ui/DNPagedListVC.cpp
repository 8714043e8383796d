#include "usercentre/core/ui/DNPagedListVC.h"

#include "platform/uikit/UIScreen.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/state/ShareVale.h"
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
    if (tempView_)
        return tempView_;
    tempView_ = makeEmptyView(emptyText_);
    return tempView_;
}

void DNPagedListVC::loadView() {
    auto v = std::make_shared<DNPage::LayoutView>(UIScreen::mainScreen().bounds());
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
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

void DNPagedListVC::viewWillLayoutSubviews() {
    const CGRect b = view()->bounds();
    tableView()->setFrame(CGRect(0, 0, b.width(), b.height()));
    if (tempView_)
        tempView_->setCenter(tableView()->center());
}

void DNPagedListVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNPagedListVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

void DNPagedListVC::loadPage(bool first) {
    if (!first)
        page += 1;
    auto& share = ShareVale::sharedInstance();
    json params = json::object();
    if (auto v = share.userName())
        params["username"] = *v;
    if (auto v = share.gameID())
        params["gid"] = *v;
    if (auto v = share.chanelid())
        params["cpsId"] = *v;
    if (auto v = share.appID())
        params["appid"] = *v;
    params["type"] = "ios";
    params["pagecode"] = first ? 1 : page;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    HVNSdpNetTool::sharedTool().PostWithURLString(
        path_, params,
        [weak, first](const json& reply) {
            if (auto s = std::static_pointer_cast<DNPagedListVC>(weak.lock()))
                s->handleReply(first, reply);
        },
        [weak, first](const DNNetError&) {
            auto s = std::static_pointer_cast<DNPagedListVC>(weak.lock());
            if (!s)
                return;
            if (!first)
                s->page -= 1; // asked for again on the next pull
            s->tableViewDidFinishTriggerHeader(first, false);
        });
}

void DNPagedListVC::handleReply(bool first, const json& reply) {
    // A refusal is no page of rows: the rows shown stay, and the page asked
    // for is asked for again on the next pull.
    if (DNPage::refused(reply)) {
        HVNMessage::showMessage(DNText(DNMember(reply, "b")), view().get());
        if (!first)
            page -= 1;
        tableViewDidFinishTriggerHeader(first, false);
        return;
    }
    if (first)
        dataSource().clear();
    const json& rows = DNMember(reply, "lists");
    if (rows.is_array())
        for (const auto& row : rows)
            if (row.is_object())
                dataSource().push_back(row);
    page = DNPage::intOf(reply, "now_page");
    if (first) {
        if (dataSource().empty()) {
            view()->addSubview(tempView());
            tempView()->setCenter(tableView()->center());
        } else if (tempView_) {
            tempView_->removeFromSuperview();
        }
        totalPage = DNPage::intOf(reply, "total_page");
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}
