/*
 * Shows the account's messages as a paged list and reports a message as read once it is opened.
 * Loading the view installs a list request that fills the messages vector from
 * DNCentreAPI::messages, and a header refresh then starts the first load. Cells are filled from
 * copies of that vector's entries, and a tap pushes a web page before the read report is sent. A
 * message changes its status only when an ok reply comes back; the table is then redrawn and
 * refreshBlock is called for the page's owner.
 */
#include "usercentre/pages/account/DNUserMsgVC.h"

#include "platform/uikit/UINavigationController.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/pages/account/DNSuLayout.h"

using namespace platform;
using nlohmann::json;

// The status goes through DNBoolValue as a JSON value, so the server's status and the "1" that
// readNewsWithModel writes are judged by the same test.
bool DNUserMsgModel::isRead() const {
    return DNBoolValue(json(status));
}

// ---- cell ----

DNUserMsgCell::DNUserMsgCell() : UITableViewCell(UITableViewCellStyle::Default, kIdentifier) {
    auto& content = contentView();
    iconView = std::make_shared<UIImageView>();
    iconView->setImage(DNColor::sdkImageNamed("dn_suIcon_center.png"));
    content.addSubview(iconView);
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(15));
    content.addSubview(nameL);
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(HexExtention::colorWithHexString("#999999"));
    timeL->setTextAlignment(NSTextAlignment::Right);
    content.addSubview(timeL);
    showL = std::make_shared<UILabel>();
    showL->setFont(UIFont::systemFont(13));
    showL->setTextColor(HexExtention::colorWithHexString("#666666"));
    content.addSubview(showL);
    pointView = std::make_shared<UIView>();
    pointView->setBackgroundColor(UIColor::redColor());
    // Half of the 8 points that layoutSubviews gives the view, which makes it a round dot.
    pointView->setCornerRadius(4);
    pointView->setAccessibilityIdentifier("msg_unread_dot");
    content.addSubview(pointView);
    setSeparatorColor(HexExtention::colorWithHexString("#EEEEEE"));
}

// The right-hand edges follow the row's width: on a 375-point row the time runs from x 225 to 360
// and the content from 78 to 360, both ending 15 points before the edge. The dot, from x 59 to 67,
// straddles the icon's right edge at 65 and is drawn over it because it was added later.
void DNUserMsgCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double w = bounds().size.width;
    iconView->setFrame(CGRect(15, 16, 50, 50));
    pointView->setFrame(CGRect(59, 14, 8, 8));
    nameL->setFrame(CGRect(78, 16, w - 78 - 140, 22));
    timeL->setFrame(CGRect(w - 150, 18, 135, 18));
    showL->setFrame(CGRect(78, 44, w - 93, 20));
}

// Sets every field, the dot's hidden flag included, because a reused cell still shows the message
// it held before.
void DNUserMsgCell::setModel(const DNUserMsgModel& model) {
    nameL->setText(model.title);
    timeL->setText(model.addtime);
    showL->setText(model.content);
    pointView->setHidden(model.isRead());
}

// ---- page ----

void DNUserMsgVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNUserMsgVC::_initUI() {
    navTitleL->setText("消息中心");
    navTitleL->sizeToFit();
    setTitle("消息中心");
    auto v = view();
    const double top = DNSuLayout::navTop();
    tableView()->setFrame(CGRect(0, top, v->bounds().size.width, v->bounds().size.height - top));
    tableView()->setRowHeight(kRowHeight);
    auto* rows = &messages;
    setListRequest([rows](int pagecode, PageBlock onPage, std::function<void()> noReply) {
        DNCentreAPI::messages(
            pagecode,
            [rows, onPage = std::move(onPage)](const DNListReply<DNMessage>& reply) {
                onPage(reply, [rows, &reply](bool clear) {
                    // A true clear means the page replaces the list instead of extending it. The
                    // old rows are dropped only here, with the new ones at hand, not when the
                    // request is sent.
                    if (clear)
                        rows->clear();
                    for (const auto& m : reply.rows)
                        rows->push_back(DNUserMsgModel{m});
                });
            },
            std::move(noReply));
    });
    // A pull-down asks for the first page again, so a refused or lost first
    // page can be retried without leaving the page.
    setShowRefreshHeader(true);
    // Starts the first load, so the list request has to be installed before this call.
    tableViewDidTriggerHeaderRefresh();
}

// Returns a copy, and a default model for a row past the end, so a caller with an outdated row
// reads no foreign memory.
DNUserMsgModel DNUserMsgVC::modelAt(std::size_t row) const {
    return row < messages.size() ? messages[row] : DNUserMsgModel{};
}

int DNUserMsgVC::numberOfRows(UITableView&, int) {
    return static_cast<int>(messages.size());
}

std::shared_ptr<UITableViewCell> DNUserMsgVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNUserMsgCell>(table.dequeueReusableCell(DNUserMsgCell::kIdentifier));
    // The cast gives null both when no cell is waiting for reuse and when the waiting one has
    // another type.
    if (!cell)
        cell = std::make_shared<DNUserMsgCell>();
    cell->setModel(modelAt(static_cast<std::size_t>(std::max(0, path.row))));
    return cell;
}

void DNUserMsgVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    // The sign is tested before the cast, since a negative row would become a huge size_t.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= messages.size())
        return;
    const auto model = modelAt(path.row);
    auto web = std::make_shared<DNSuWebVC>();
    web->name = model.title;
    web->url = model.url;
    web->isShowSuperVc = true;
    if (auto* nav = navigationController())
        nav->pushViewController(web, true);
    if (!model.isRead())
        readNewsWithModel(path.row);
}

void DNUserMsgVC::readNewsWithModel(std::size_t row) {
    const auto model = modelAt(row);
    // A message without an id cannot be reported.
    if (model.msgId.is_null())
        return;
    // The page is held weakly, so it can be closed while the report is under way; the reply then
    // finds no page and does nothing.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    const json id = model.msgId;
    DNCentreAPI::readMessage(
        id,
        [weak, id](const DNReplyStatus& reply) {
            auto self = std::static_pointer_cast<DNUserMsgVC>(weak.lock());
            if (!self || !reply.ok())
                return;
            // The list may have been reloaded meanwhile: mark the message by
            // its id where it now is. A message already marked (opened twice
            // before the first report came back) lowers the count only once.
            bool lowered = false;
            for (auto& r : self->messages)
                if (r.msgId == id && !r.isRead()) {
                    r.status = "1";
                    lowered = true;
                }
            if (!lowered)
                return;
            self->tableView()->reloadData();
            if (self->refreshBlock)
                self->refreshBlock();
        },
        nullptr);
}
