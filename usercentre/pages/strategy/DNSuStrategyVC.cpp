#include "usercentre/pages/strategy/DNSuStrategyVC.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/strategy/DNPingVC.h"
#include "usercentre/pages/strategy/DNStrategyCommon.h"

using namespace platform;
using DNStrategy::textOf;
using nlohmann::json;

void DNStrategy::pushWebPage(UIViewController* from, const std::string& name, const std::string& url) {
    auto* nav = from ? from->navigationController() : nullptr;
    if (!nav)
        return;
    auto board = UIStoryboard::storyboardWithName(kStoryboard);
    auto web = board ? std::dynamic_pointer_cast<DNSuWebVC>(
                           board->instantiateViewControllerWithIdentifier("DNSuWebVC"))
                     : nullptr;
    if (!web)
        web = std::make_shared<DNSuWebVC>();
    web->name = name;
    web->url = url;
    web->isShowSuperVc = true;
    nav->pushViewController(web, true);
}

// ---- The container ----

DNSuStrategyVC::DNSuStrategyVC() : DNSegmentPagesVC("攻略", {"攻略", "评论"}, "strategy", 240) {}

void DNSuStrategyVC::addVcs() {
    addChildViewController(std::make_shared<DNStrategyVC>());
    addChildViewController(std::make_shared<DNPingVC>());
}

// ---- One article ----

DNStrategyCell::DNStrategyCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    bgView = std::make_shared<UIView>();
    bgView->setBackgroundColor(UIColor::whiteColor());
    picView = std::make_shared<UIImageView>();
    picView->setContentMode(UIViewContentMode::ScaleAspectFill);
    picView->setClipsToBounds(true);
    picView->setBackgroundColor(UIColor::white(0.93, 1));
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(15));
    nameL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(UIColor::gray());
    contentView().addSubview(bgView);
    bgView->addSubview(picView);
    bgView->addSubview(nameL);
    bgView->addSubview(timeL);
}

void DNStrategyCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    bgView->setFrame(CGRect(16, 8, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 16)));
    const double w = bgView->bounds().width();
    picView->setFrame(CGRect(0, 0, w, 160));
    nameL->setFrame(CGRect(12, 170, std::max(0.0, w - 24), 20));
    timeL->setFrame(CGRect(12, 198, std::max(0.0, w - 24), 16));
    // The card: rounded corners with a soft edge.
    bgView->setCornerRadius(10);
    bgView->setClipsToBounds(true);
    bgView->setBorder(1, UIColor::white(230.0 / 255, 1));
}

void DNStrategyCell::setDic(const json& dic) {
    dic_ = dic;
    nameL->setText(textOf(dic, "post_title"));
    timeL->setText("发布时间：" + textOf(dic, "post_date"));
    picView->setImage(nullptr);
    DNExtension::setGameIconWithUrlStr(picView, textOf(dic, "pic1"), "");
    setNeedsLayout();
}

// ---- The article list ----

std::shared_ptr<UIView> DNStrategyVC::tempView() {
    if (tempView_)
        return tempView_;
    tempView_ = std::make_shared<UIView>(CGRect(0, 0, 200, 120));
    tempView_->setBackgroundColor(UIColor::clear());
    tempView_->setAccessibilityIdentifier("empty_view");
    auto image = std::make_shared<UIImageView>(CGRect(40, 0, 120, 95));
    image->setImage(DNColor::sdkImageNamed("dn_tab_noPic.png"));
    auto label = std::make_shared<UILabel>(CGRect(0, 100, 200, 20));
    label->setText(kEmptyText);
    label->setTextColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(UIFont::systemFont(14));
    tempView_->addSubview(image);
    tempView_->addSubview(label);
    return tempView_;
}

void DNStrategyVC::loadView() {
    auto v = std::make_shared<DNStrategy::LayoutView>(UIScreen::mainScreen().bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNStrategyVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNStrategyVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNStrategyVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    tableView()->setBackgroundColor(UIColor::clear());
    tableView()->setAccessibilityIdentifier("strategy_list");
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

void DNStrategyVC::viewWillLayoutSubviews() {
    const CGRect b = view()->bounds();
    tableView()->setFrame(CGRect(0, 0, b.width(), b.height()));
    if (tempView_)
        tempView_->setCenter(tableView()->center());
}

void DNStrategyVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNStrategyVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

void DNStrategyVC::loadPage(bool first) {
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
    params["type"] = "ios";
    if (auto v = share.appID())
        params["appid"] = *v;
    params["pagecode"] = first ? 1 : page;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    HVNSdpNetTool::sharedTool().PostWithURLString(
        DNApi::kGonglue, params,
        [weak, first](const json& reply) {
            if (auto s = std::static_pointer_cast<DNStrategyVC>(weak.lock()))
                s->handleReply(first, reply);
        },
        [weak, first](const DNNetError&) {
            if (auto s = std::static_pointer_cast<DNStrategyVC>(weak.lock()))
                s->tableViewDidFinishTriggerHeader(first, false);
        });
}

void DNStrategyVC::handleReply(bool first, const json& reply) {
    // A refusal is no page of articles: the rows shown stay, and the page
    // asked for is asked for again on the next pull.
    if (DNStrategy::refused(reply)) {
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
    page = DNStrategy::intOf(reply, "now_page");
    if (first) {
        if (dataSource().empty()) {
            view()->addSubview(tempView());
            tempView()->setCenter(tableView()->center());
        } else if (tempView_) {
            tempView_->removeFromSuperview();
        }
        totalPage = DNStrategy::intOf(reply, "total_page");
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}

std::shared_ptr<UITableViewCell> DNStrategyVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNStrategyCell>(table.dequeueReusableCell(DNStrategyCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNStrategyCell>();
    const auto row = static_cast<std::size_t>(path.row);
    cell->setDic(row < dataSource().size() ? dataSource()[row] : json::object());
    return cell;
}

void DNStrategyVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    const auto row = static_cast<std::size_t>(path.row);
    if (row >= dataSource().size())
        return;
    DNStrategy::pushWebPage(this, "", textOf(dataSource()[row], "openurl"));
}
