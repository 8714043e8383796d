/*
 * Lists the sub-accounts of the signed-in user and lets them be expanded, added and renamed, with
 * a button for logging out. Building the page ends in loadData, whose reply replaces dataSource
 * and reloads the table. Adding and renaming both pass through showNameAlert, which checks the
 * name before handing it on, and a successful reply loads the list again instead of patching it
 * locally. Whether a row is open lives in its shared model: the cell writes it and heightForRow
 * reads it. Replies reach the page through weak pointers, so one that arrives after the page is
 * gone is ignored.
 */
#include "usercentre/pages/account/DNSuSubNameVC.h"

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UITextField.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/DNProgressViews.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/account/DNSuLayout.h"

using namespace platform;
using nlohmann::json;

namespace {

UIColor purple() {
    return HexExtention::colorWithHexString("#6137E7");
}

} // namespace

// ---- cell ----

DNSuSuNameCell::DNSuSuNameCell() : UITableViewCell(UITableViewCellStyle::Default, kIdentifier) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    auto& content = contentView();
    bgView = std::make_shared<UIView>();
    // Lets touches pass through the frame to the row, so that tapping it still selects the
    // sub-account for renaming.
    bgView->setUserInteractionEnabled(false);
    ViewExtension::setLayerBorderWidth(*bgView, 1, purple());
    bgView->setCornerRadius(6);
    content.addSubview(bgView);
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(16));
    nameL->setLineBreakMode(NSLineBreakMode::TruncateTail);
    content.addSubview(nameL);
    lastL = std::make_shared<UILabel>();
    lastL->setText("上次登录");
    lastL->setFont(UIFont::systemFont(11));
    lastL->setTextColor(UIColor::whiteColor());
    lastL->setBackgroundColor(purple());
    lastL->setTextAlignment(NSTextAlignment::Center);
    content.addSubview(lastL);
    titlesView = std::make_shared<UIView>();
    titlesView->setUserInteractionEnabled(false);
    content.addSubview(titlesView);
    // Iterates over the addresses of the members, so the labels created here are stored in roleL,
    // levelL and serverL themselves.
    for (auto* label : {&roleL, &levelL, &serverL}) {
        *label = std::make_shared<UILabel>();
        (*label)->setFont(UIFont::systemFont(12));
        (*label)->setTextColor(HexExtention::colorWithHexString("#666666"));
        titlesView->addSubview(*label);
    }
    btn = std::make_shared<UIButton>();
    btn->setTitle("详情");
    btn->setTitleFont(UIFont::systemFont(13));
    btn->setTitleColor(purple());
    btn->setImage(DNColor::sdkImageNamed("dn_login_subArrow.png"), UIControlStateSelected);
    btn->setAccessibilityIdentifier("subname_toggle");
    // The button lives inside the cell, so the cell outlives its action.
    btn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { doBtnClick(); });
    content.addSubview(btn);
}

void DNSuSuNameCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double w = bounds().size.width, h = bounds().size.height;
    bgView->setFrame(CGRect(15, 5, w - 30, h - 10));
    // The top line is packed from the right edge: the name ends at w - 160, the badge runs from w
    // - 155 to w - 95, and the button starts at w - 85.
    nameL->setFrame(CGRect(30, 12, w - 190, 22));
    lastL->setFrame(CGRect(w - 155, 14, 60, 18));
    // btnBottom is the gap between the button's lower edge and the cell's bottom. It grows from 10
    // to 40 when the row opens.
    btn->setFrame(CGRect(w - 85, h - btnBottom - 30, 60, 30));
    titlesView->setFrame(CGRect(30, 36, w - 120, 54));
    // The role name borrows 20 points from the level. At a width of 360 a third is 80, so the role
    // takes 0 to 100, the level 100 to 160 and the server 160 to 240, the full width of
    // titlesView.
    const double third = (w - 120) / 3;
    roleL->setFrame(CGRect(0, 4, third + 20, 18));
    levelL->setFrame(CGRect(third + 20, 4, third - 20, 18));
    serverL->setFrame(CGRect(2 * third, 4, third, 18));
}

// The cell shares the model with the page's dataSource, so a toggle made here is seen by
// heightForRow. A null model returns early and leaves the labels as they were.
void DNSuSuNameCell::setModel(std::shared_ptr<DNSuSubNameModel> m) {
    model = std::move(m);
    if (!model)
        return;
    nameL->setText(model->nickname);
    // The last-login badge shows only when lasttime converts to true.
    lastL->setHidden(!DNBoolValue(json(model->lasttime)));
    roleL->setText("角色名：" + model->rolename);
    levelL->setText("等级：" + model->rolelevel);
    serverL->setText("区服：" + model->zonename);
    // Restores the open state from the model, since a reused cell still has the state of the row
    // it showed before.
    setBtnIsShow(model->isShow);
}

// Changes only how the cell looks. It neither stores the state in the model nor resizes the row;
// doBtnClick takes care of both.
void DNSuSuNameCell::setBtnIsShow(bool show) {
    btn->setSelected(show);
    btnBottom = show ? 40 : 10;
    titlesView->setHidden(!show);
    setNeedsLayout();
}

// The model must be updated before doRefreshBlock runs, because the reload it causes asks
// heightForRow, which reads isShow.
void DNSuSuNameCell::doBtnClick() {
    const bool show = !btn->isSelected();
    setBtnIsShow(show);
    if (model)
        model->isShow = show;
    if (doRefreshBlock)
        doRefreshBlock(indexPath);
}

// ---- page ----

bool DNSuSubNameVC::isValidName(const std::string& name) {
    // Length is counted in UTF-16 units, not bytes or visible characters: "小号" counts as 2, and so
    // does a single emoji outside the basic plane. An empty name is rejected, while a name of
    // spaces passes.
    const std::size_t n = utf16Length(name);
    return n >= 1 && n <= kMaxNameLength;
}

void DNSuSubNameVC::viewDidLoad() {
    DNBaseVC::viewDidLoad();
    _initUI();
}

// Frames are computed once from the view's bounds at load time. The icon address is read here too,
// so the opener has to set iconUrl before the view loads.
void DNSuSubNameVC::_initUI() {
    setTitle("小号管理");
    auto v = view();
    const double w = v->bounds().size.width, h = v->bounds().size.height;
    const double top = DNSuLayout::navTop();
    v->setBackgroundColor(UIColor::whiteColor());

    iconView = std::make_shared<UIImageView>(CGRect(15, top + 15, 50, 50));
    iconView->setCornerRadius(25);
    iconView->setClipsToBounds(true);
    DNExtension::setGameIconWithUrlStr(iconView, iconUrl, "dn_noPic.png");
    v->addSubview(iconView);
    nameL = std::make_shared<UILabel>(CGRect(75, top + 29, w - 90, 22));
    nameL->setFont(UIFont::systemFont(16));
    nameL->setText(ShareVale::sharedInstance().userName().value_or(""));
    v->addSubview(nameL);

    // Leaves 80 points above for the icon and name and 70 below for the buttons. With a height of
    // 800 and a top of 88, the table runs from 168 to 730 and the buttons start at 740.
    tableView = std::make_shared<UITableView>(CGRect(0, top + 80, w, h - top - 80 - 70));
    tableView->setSeparatorHidden(true);
    // shared_from_this needs the page to be owned by a shared_ptr already, so the page cannot live
    // on the stack.
    auto self = std::static_pointer_cast<DNSuSubNameVC>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    v->addSubview(tableView);

    // The buttons belong to the page's view, so a strong pointer in their actions would form a
    // cycle and keep the page alive.
    std::weak_ptr<UIViewController> weak = self;
    // Two equal buttons with 15 points at the sides and between them: at a width of 375 each is
    // 165 wide, the first from 15 to 180 and the second from 195 to 360.
    auto add = std::make_shared<UIButton>(CGRect(15, h - 60, (w - 45) / 2, 44));
    add->setTitle("添加小号");
    add->setTitleColor(UIColor::whiteColor());
    add->setBackgroundColor(purple());
    add->setCornerRadius(22);
    add->addTarget(UIControlEventTouchUpInside,
                   guarded<DNSuSubNameVC>(weak, [](DNSuSubNameVC& s, UIControl&) { s.addSubName(); }));
    v->addSubview(add);
    auto logout = std::make_shared<UIButton>(CGRect(30 + (w - 45) / 2, h - 60, (w - 45) / 2, 44));
    logout->setTitle("退出登录");
    logout->setTitleColor(purple());
    logout->setBorder(1, purple());
    logout->setCornerRadius(22);
    logout->addTarget(UIControlEventTouchUpInside,
                      guarded<DNSuSubNameVC>(weak, [](DNSuSubNameVC& s, UIControl&) { s.doLogout(); }));
    v->addSubview(logout);

    // Comes last because the reply handler uses tableView, which must exist by then.
    loadData();
}

// Uses viewIfLoaded so that a late message doesn't load the view just to be shown; without a view
// the message is dropped.
void DNSuSubNameVC::toast(const std::optional<std::string>& message) {
    if (auto v = viewIfLoaded())
        HVNMessage::showMessage(message, v.get());
}

void DNSuSubNameVC::loadData() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::mySubAccounts(
        [weak](const DNMySubAccountsReply& reply) {
            auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock());
            // A reply with a failing status keeps the current rows and shows nothing. Only a
            // request that gets no reply ends in a toast.
            if (!self || !reply.ok())
                return;
            std::vector<std::shared_ptr<DNSuSubNameModel>> rows;
            // Every load builds new model objects, and the open state held in the old ones is not
            // copied over.
            for (const auto& account : reply.accounts)
                rows.push_back(std::make_shared<DNSuSubNameModel>(account));
            // The rows are swapped in as a whole and the table is reloaded right after, so its row
            // count keeps matching dataSource.
            self->dataSource = std::move(rows);
            self->tableView->reloadData();
        },
        [weak] {
            if (auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock()))
                self->toast(std::string(kDNServerError));
        });
}

std::shared_ptr<UITableViewCell> DNSuSubNameVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNSuSuNameCell>(table.dequeueReusableCell(DNSuSuNameCell::kIdentifier));
    if (!cell)
        cell = std::make_shared<DNSuSuNameCell>();
    // A row outside dataSource gets the cell without a model being set, which avoids indexing past
    // the end.
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= dataSource.size())
        return cell;
    cell->indexPath = path;
    cell->setModel(dataSource[path.row]);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Set again each time the cell is handed out. The page holds the table, which holds the cell,
    // so the block keeps only a weak pointer back to the page.
    cell->doRefreshBlock = [weak](NSIndexPath) {
        // The row's new height applies on a reload.
        if (auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock()))
            self->tableView->reloadData();
    };
    return cell;
}

// Must agree with the state the cell draws. Both come from isShow, so a change to it needs a table
// reload to take effect.
double DNSuSubNameVC::heightForRow(UITableView&, NSIndexPath path) {
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= dataSource.size())
        return kRowHeight;
    return dataSource[path.row]->isShow ? kExpandedRowHeight : kRowHeight;
}

// A tap on the row opens the rename alert; the details button handles its own touches and only
// expands or collapses the row.
void DNSuSubNameVC::didSelectRow(UITableView&, NSIndexPath path) {
    if (path.row >= 0 && static_cast<std::size_t>(path.row) < dataSource.size())
        showEditSubnameAlterWithModel(path.row);
}

// Asks for a name and calls confirmed only with one that passes isValidName; otherwise a toast is
// shown and confirmed is not called. Cancelling does nothing further.
void DNSuSubNameVC::showNameAlert(const std::string& title,
                                  std::function<void(const std::string&)> confirmed) {
    auto alert = UIAlertController::make(title, "", UIAlertControllerStyle::Alert);
    alert->addTextField([](UITextField& field) {
        field.setPlaceholder("名称不能超过8个字符");
        field.setMaxLength(kMaxNameLength);
    });
    alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Destructive));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The alert owns the action and the action owns this closure, so a strong pointer to the alert
    // would keep all three alive.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(UIAlertAction::make(
        "确认", UIAlertActionStyle::Default, [weak, weakAlert, confirmed](UIAlertAction&) {
            auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock());
            auto a = weakAlert.lock();
            if (!self || !a)
                return;
            self->view()->endEditing(true);
            const std::string name =
                a->textFields().empty() ? std::string() : a->textFields().front()->text();
            // The field's own limit covers only the maximum length, so an empty name is still
            // caught here.
            if (isValidName(name))
                confirmed(name);
            else
                self->toast(std::string("请输入有效字符"));
        }));
    DNSuLayout::presenterFor(this)->presentViewController(alert, true);
}

void DNSuSubNameVC::addSubName() {
    showNameAlert("添加新小号", guarded(this, [](DNSuSubNameVC& self, const std::string& name) {
                      self.addSubNameWithName(name);
                  }));
}

// Covers the page with a progress overlay until the request ends. Both handlers have to call
// hideHud, or the overlay would stay on the page.
void DNSuSubNameVC::addSubNameWithName(const std::string& name) {
    auto v = view();
    auto hud = std::make_shared<DNProgressDP>(v->bounds());
    hud->setAccessibilityIdentifier("subname_hud");
    v->addSubview(hud);
    hud->show();
    // Kept in the page so that the handlers, which hold only a weak pointer to it, can find the
    // overlay and remove it.
    hud_ = hud;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto hideHud = [](DNSuSubNameVC& self) {
        if (auto h = std::dynamic_pointer_cast<DNProgressDP>(self.hud_)) {
            h->dismiss();
            h->removeFromSuperview();
        }
        self.hud_.reset();
    };
    DNCentreAPI::addSubAccount(
        name, false,
        [weak, hideHud](const DNSubAccountsReply& reply) {
            auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock());
            if (!self)
                return;
            // Runs before the status is checked, so the overlay goes away on success and on
            // refusal alike.
            hideHud(*self);
            if (reply.ok()) {
                self->loadData();
                return;
            }
            // A refusal is shown only if the server sent a message, with "小号" put in front of it.
            if (auto msg = reply.message)
                self->toast("小号" + *msg);
        },
        [weak, hideHud] {
            if (auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock()))
                hideHud(*self);
        });
}

void DNSuSubNameVC::showEditSubnameAlterWithModel(std::size_t row) {
    if (row >= dataSource.size())
        return;
    // Copies the shared pointer instead of keeping the row number: a reload while the alert is
    // open may replace dataSource, and the name must still go to the sub-account that was tapped.
    auto model = dataSource[row];
    showNameAlert("修改小号昵称", guarded(this, [model](DNSuSubNameVC& self, const std::string& name) {
                      self.doEditSubNameWithModel(*model, name);
                  }));
}

// The username tells the server which sub-account to change and is not altered itself; only the
// nickname is new. The model is not edited here, so the new name appears once loadData has brought
// the list back. On a refusal the rows stay as they are and the server's message is shown.
void DNSuSubNameVC::doEditSubNameWithModel(const DNSuSubNameModel& model, const std::string& nickname) {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::renameSubAccount(model.username, nickname,
                                  guarded<DNSuSubNameVC>(weak,
                                                         [](DNSuSubNameVC& self, const DNReplyStatus& reply) {
                                                             if (reply.ok())
                                                                 self.loadData();
                                                             else
                                                                 self.toast(reply.message);
                                                         }),
                                  [weak] {
                                      if (auto self = std::static_pointer_cast<DNSuSubNameVC>(weak.lock()))
                                          self->toast(std::string(kDNServerError));
                                  });
}

// The page ends no session itself: it leaves that to the block set by its opener, and the button
// does nothing when none is set.
void DNSuSubNameVC::doLogout() {
    if (logoutBlock)
        logoutBlock();
}
