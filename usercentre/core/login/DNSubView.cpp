/*
 * Builds the sub-account chooser and the notice box in code, and runs the chooser's three server
 * requests. loadData fills dataSource, which the table reads through cellForRow; a tap goes
 * through didSelectRow to checkLoginDataWithModel, and loginBlock gets the model once the server
 * has accepted it. Adding a name replaces dataSource with the list in the reply. Request callbacks
 * hold the view weakly and do nothing once it is gone, and two flags keep a second add or entry
 * from starting while one is out. myVC must be set before an alert can be shown, and loginBlock
 * before a choice can lead anywhere.
 */
#include "usercentre/core/login/DNSubView.h"

#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;

namespace {

// The cast is unchecked, so the weak pointer must come from a DNSubView; weak_from_this() yields
// the base type, which is why one is needed. An expired pointer gives null, and the callers test
// for that.
std::shared_ptr<DNSubView> lockSub(const std::weak_ptr<UIView>& weak) {
    return std::static_pointer_cast<DNSubView>(weak.lock());
}

} // namespace

// The labels are added to the content view before the local pointers go, since nameL and lastL are
// weak and would not keep them.
DNSubViewCell::DNSubViewCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    auto name = DNLoginLook::label(CGRect(16, 0, 180, 55), "", 16);
    auto last = DNLoginLook::label(CGRect(196, 0, 80, 55), "上次登录", 12);
    last->setTextColor(DNLoginLook::accent());
    last->setTextAlignment(NSTextAlignment::Right);
    contentView().addSubview(name);
    contentView().addSubview(last);
    nameL = name;
    lastL = last;
}

// awakeFromNib runs after make_shared and not from the constructor, because it calls
// shared_from_this(), which throws until a shared_ptr owns the object.
std::shared_ptr<DNSubView> DNSubView::ViewFromXib() {
    auto view = std::make_shared<DNSubView>(CGRect(0, 0, 300, 360));
    view->awakeFromNib();
    return view;
}

void DNSubView::awakeFromNib() {
    setBackgroundColor(UIColor::whiteColor());
    auto title = DNLoginLook::label(CGRect(20, 12, 260, 24), "选择小号进入游戏", 17, true);
    title->setTextAlignment(NSTextAlignment::Center);
    auto icon = std::make_shared<UIImageView>(CGRect(20, 46, 40, 40));
    icon->setCornerRadius(20);
    icon->setClipsToBounds(true);
    icon->setBackgroundColor(HexExtention::colorWithHexString("#E6E9EF"));
    auto name = DNLoginLook::label(CGRect(70, 46, 210, 40), "", 15);
    name->setAccessibilityIdentifier("dn_sub_account");
    auto table = std::make_shared<UITableView>(CGRect(10, 94, 280, 204));
    table->setBackgroundColor(UIColor::clear());
    table->setRowHeight(55);
    table->setSeparatorColor(HexExtention::colorWithHexString("#EEEEEE"));
    table->setAccessibilityIdentifier("dn_sub_table");
    auto add = DNLoginLook::mainButton(CGRect(20, 306, 260, 42), "添加小号", "dn_sub_add");
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{title, icon, name, table, add})
        addSubview(v);
    // Weak references to views that the subview tree now holds; they are set after addSubview and
    // have to be locked at each use.
    tableView = table;
    nameL = name;
    iconView = icon;
    auto self = std::static_pointer_cast<DNSubView>(shared_from_this());
    // The table gets weak references to this view. Strong ones would form a cycle, view to table
    // to view, and neither would be freed.
    table->setDataSource(std::weak_ptr<UITableViewDataSource>(self));
    table->setDelegate(std::weak_ptr<UITableViewDelegate>(self));
    add->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSubView& s, UIControl&) { s.addSub(); }));
}

// Shows the user name at once and asks for the list. No block is passed for a missing reply, so
// rows and icon then stay as they were.
void DNSubView::loadData() {
    if (auto l = nameL.lock())
        l->setText(ShareVale::sharedInstance().userName().value_or(""));
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::subAccounts(
        [weak](const DNSubAccountsReply& reply) {
            auto self = lockSub(weak);
            if (!self)
                return;
            auto models = reply.accounts;
            // The rows decide here, not the status: a reply with at least one account is shown,
            // and one with none puts up the stock icon and the reply's message and leaves
            // dataSource alone.
            if (!models.empty()) {
                DNExtension::setGameIconWithUrlStr(self->iconView.lock(), reply.headimage, "dn_noPic.png");
                self->dataSource = std::move(models);
                if (auto t = self->tableView.lock())
                    t->reloadData();
            } else {
                if (auto icon = self->iconView.lock())
                    icon->setImage(DNColor::sdkImageNamed("dn_noPic.png"));
                HVNMessage::showMessage(reply.message, self.get());
            }
        },
        nullptr);
}

std::shared_ptr<UITableViewCell> DNSubView::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNSubViewCell>(table.dequeueReusableCell(DNSubViewCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNSubViewCell>();
    // An index outside the list returns the cell unfilled instead of reading past the vector.
    if (path.row < 0 || path.row >= static_cast<int>(dataSource.size()))
        return cell;
    const auto& model = dataSource[path.row];
    if (auto l = cell->nameL.lock())
        l->setText(model.nickname);
    // Set on each fill in both directions, because a reused cell may still show the mark of the
    // row it held before.
    if (auto l = cell->lastL.lock())
        l->setHidden(!DNBoolValue(model.lasttime));
    return cell;
}

void DNSubView::didSelectRow(UITableView& table, NSIndexPath path) {
    // The row lights up for the tap only: after a refusal or an unreachable
    // server it must not stay grey as if it were still being entered.
    table.deselectRow(path, true);
    if (path.row < 0 || path.row >= static_cast<int>(dataSource.size()))
        return;
    // A copy and not a reference, so the model stays valid if dataSource is replaced or cleared
    // while the choice is being handled.
    const auto model = dataSource[path.row];
    ShareVale::sharedInstance().setXiaohao_nickName(model.nickname);
    checkLoginDataWithModel(model);
}

// Asks for a name in an alert and passes it on to addSubNameWithName when its length fits. Without
// a controller in myVC there is nothing to present on, and the call does nothing.
void DNSubView::addSub() {
    auto vc = myVC.lock();
    if (!vc)
        return;
    auto alert = UIAlertController::make("添加新小号", "");
    alert->addTextField([](UITextField& f) {
        f.setPlaceholder("名称不能超过8个字符");
        f.setMaxLength(DNLoginLook::kSubNameLength);
        f.setAccessibilityIdentifier("dn_sub_new_name");
    });
    alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Destructive));
    std::weak_ptr<UIView> weak = weak_from_this();
    // The alert owns the action and the action owns this handler, so a strong pointer to the alert
    // here would keep all three alive for good.
    std::weak_ptr<UIAlertController> weakAlert = alert;
    alert->addAction(
        UIAlertAction::make("确认", UIAlertActionStyle::Default, [weak, weakAlert](UIAlertAction&) {
            auto self = lockSub(weak);
            auto a = weakAlert.lock();
            if (!self)
                return;
            self->endEditing(true);
            // A vanished alert or one without a field counts as an empty name, which the length
            // test below turns down.
            const std::string name =
                a && !a->textFields().empty() ? a->textFields().front()->text() : std::string();
            const auto n = DNLoginLook::length(name);
            // A length of 1 or 8 passes, 0 or 9 brings the message. The limit also stands in the
            // placeholder and in kSubNameLength, so a change has to reach all three.
            if (n >= 1 && n <= 8)
                self->addSubNameWithName(name);
            else
                HVNMessage::showMessage(std::string("请输入有效字符"), self.get());
        }));
    vc->presentViewController(alert, true);
}

void DNSubView::addSubNameWithName(const std::string& name) {
    // Both callbacks below clear this flag and take the progress display down; a path that left it
    // set would block further adds on this view.
    if (adding_)
        return;
    adding_ = true;
    DNProgressHUD::showHUDAddedTo(this);
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::addSubAccount(
        name, true,
        [weak](const DNSubAccountsReply& reply) {
            auto self = lockSub(weak);
            if (!self)
                return;
            self->adding_ = false;
            DNProgressHUD::hideHUDForView(self.get());
            if (reply.ok()) {
                // The reply carries the whole list, not just the new account, so it replaces the
                // rows instead of being appended.
                self->dataSource = reply.accounts;
                if (auto t = self->tableView.lock())
                    t->reloadData();
            } else {
                HVNMessage::showMessage(reply.message);
            }
        },
        [weak] {
            if (auto self = lockSub(weak)) {
                self->adding_ = false;
                DNProgressHUD::hideHUDForView(self.get());
            }
        });
}

void DNSubView::checkLoginDataWithModel(const DNSubViewModel& model) {
    // One registration at a time: a second tap while one is out sends nothing.
    if (entering_)
        return;
    entering_ = true;
    DNProgressHUD::showHUDAddedTo(this);
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::subAccountLoginRecord(
        model.username,
        [weak, model](const DNReplyStatus& reply) {
            auto self = lockSub(weak);
            if (!self)
                return;
            self->entering_ = false;
            DNProgressHUD::hideHUDForView(self.get());
            // Only a positive code lets the player in: 1 goes on to loginBlock, while 0 or -1
            // shows the reply's text in an alert whose button closes the chooser through doLogout.
            if (reply.code <= 0) {
                self->showAlterWithTitle(reply.message.value_or(""));
                return;
            }
            if (self->loginBlock)
                self->loginBlock(model);
        },
        [weak] {
            if (auto self = lockSub(weak)) {
                self->entering_ = false;
                DNProgressHUD::hideHUDForView(self.get());
                HVNMessage::showMessage(std::string(kDNServerError), self.get());
            }
        });
}

void DNSubView::showAlterWithTitle(const std::string& text) {
    auto vc = myVC.lock();
    if (!vc)
        return;
    auto alert = UIAlertController::make("提示", text);
    alert->addAction(
        UIAlertAction::make("确定", UIAlertActionStyle::Default,
                            guarded(this, [](DNSubView& self, UIAlertAction&) { self.doLogout(); })));
    vc->presentViewController(alert, true);
}

void DNSubView::doLogout() {
    // Leaving the superview can drop the last owner of this view; the local pointer keeps it alive
    // until the method has returned.
    auto keep = shared_from_this();
    dataSource.clear();
    if (auto t = tableView.lock())
        t->reloadData();
    removeFromSuperview();
}

// ---- the notice ----

void DNNoticeVC::loadView() {
    auto view = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
    view->setBackgroundColor(UIColor::white(0, 0.2));
    setView(view);
}

void DNNoticeVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    const CGRect b = view()->bounds();
    // Centres the 300 by 360 box: in bounds of 800 by 600 its corner lies at 250, 120. The
    // position is worked out once, when the view loads.
    auto box = std::make_shared<UIView>(CGRect(b.size.width / 2 - 150, b.size.height / 2 - 180, 300, 360));
    box->setBackgroundColor(UIColor::whiteColor());
    box->setCornerRadius(8);
    box->setClipsToBounds(true);
    auto title = DNLoginLook::label(CGRect(20, 12, 260, 26), "公告", 18, true);
    title->setTextAlignment(NSTextAlignment::Center);
    auto text = std::make_shared<UITextView>(CGRect(16, 44, 268, 250));
    text->setEditable(false);
    text->setFont(UIFont::systemFont(14));
    text->setAccessibilityIdentifier("dn_notice_text");
    auto close = DNLoginLook::mainButton(CGRect(20, 304, 260, 42), "我知道了", "dn_notice_close");
    // Its one button is both the way on and the way out.
    close->setTakesEscape(true);
    close->setTakesReturn(true);
    box->addSubview(title);
    box->addSubview(text);
    box->addSubview(close);
    view()->addSubview(box);
    textView = text;
    close->addTarget(UIControlEventTouchUpInside,
                     guarded(this, [](DNNoticeVC& self, UIControl&) { self.doCloseBtnClick(); }));
}

// The controller does not take itself down; it hands itself to noticeHiddenBlock, whose owner has
// to remove it. With no block set the button has no effect.
void DNNoticeVC::doCloseBtnClick() {
    if (noticeHiddenBlock)
        noticeHiddenBlock(*this);
}
