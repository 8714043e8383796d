/*
 * Shows the coupons available for an order amount and reports the one the player takes. The
 * controller builds its panel, asks the server for the list and fills the table from dataSource;
 * each cell shows one coupon and passes a tap on its button to a block the controller installed.
 * That block hands the coupon to the owner's couponsBlock and then closes the panel. The owner
 * must set money before the view loads, since the request is sent from there.
 */
#include "usercentre/core/pay/DNCouponsVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/pay/DNPayMoney.h"
#include "usercentre/core/pay/DNPayViews.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;
using ViewExtension::setLayerCornerRadius;

namespace {

UIColor rgb(int r, int g, int b) {
    return UIColor::rgb(r / 255.0, g / 255.0, b / 255.0);
}

std::shared_ptr<UILabel> label(double size, const UIColor& color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFont(size));
    l->setTextColor(color);
    return l;
}

} // namespace

std::optional<std::int64_t> DNCouponsModel::valueCents() const {
    return DNPayMoney::parseCentsLoose(coupon_money);
}

std::optional<std::int64_t> DNCouponsModel::thresholdCents() const {
    return DNPayMoney::parseCentsLoose(pay_money);
}

// The two amounts are tested for being present, not for being above zero, so a coupon worth 0
// still passes.
bool DNCouponsModel::isWellFormed() const {
    return !cid.empty() && valueCents() && thresholdCents();
}

DNCouponsCell::DNCouponsCell(const std::string& reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Default, reuseIdentifier) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    bgView = std::make_shared<UIView>();
    bgView->setBackgroundColor(UIColor::whiteColor());
    nameL = label(15, UIColor::black());
    couponsL = label(22, rgb(40, 144, 249));
    couponsL->setFont(UIFont::boldSystemFont(22));
    moneyL = label(12, rgb(120, 120, 120));
    timeL = label(11, rgb(150, 150, 150));
    showL = label(11, rgb(97, 55, 231));
    btn = std::make_shared<UIButton>();
    btn->setTitle("使用");
    btn->setTitleColor(UIColor::whiteColor());
    btn->setAccessibilityIdentifier("dn_coupon_use");
    contentView().addSubview(bgView);
    // Frames are left to layoutSubviews, because the cell's final width is not known while it is
    // being constructed.
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{couponsL, moneyL, nameL, timeL, showL, btn})
        bgView->addSubview(v);
    // The handler is registered once for the life of the cell. It looks up couponsBlock and the
    // model at the time of the tap, so a reused cell needs only a new model and block.
    btn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { btnClick(); });
    // The cell is built in code, so this is called by hand. It must stay after bgView and btn are
    // created, as it dereferences both.
    awakeFromNib();
}

void DNCouponsCell::awakeFromNib() {
    setBackgroundColor(UIColor::clear());
    setLayerCornerRadius(*bgView, 5);
    setLayerCornerRadius(*btn, 5);
    btn->setTitleFont(UIFont::systemFont(14));
    // The fill size is the button's frame size from layoutSubviews; change the two together. The
    // grey fill marks a coupon that cannot be used.
    DNPayViews::fill(*btn, rgb(48, 146, 246), UIControlStateNormal, {60, 32});
    DNPayViews::fill(*btn, rgb(170, 170, 170), UIControlStateDisabled, {60, 32});
}

void DNCouponsCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    bgView->setFrame(CGRect(10, 6, b.size.width - 20, b.size.height - 12));
    // The middle column starts at 124 and leaves 80 for the button. In a cell 300 wide, w is 280,
    // the name runs from 124 to 200 and the button starts at 208. At the table's row height of
    // 100, h is 88 and the button sits at 28, centred.
    const double w = bgView->bounds().size.width, h = bgView->bounds().size.height;
    couponsL->setFrame(CGRect(12, 10, 100, 32));
    moneyL->setFrame(CGRect(12, 46, 110, 18));
    showL->setFrame(CGRect(12, 66, 60, 16));
    nameL->setFrame(CGRect(124, 10, w - 124 - 80, 22));
    timeL->setFrame(CGRect(124, 46, w - 124 - 80, 18));
    btn->setFrame(CGRect(w - 72, h / 2 - 16, 60, 32));
}

// Every label and the button state are set on each call, because a reused cell still shows its
// previous coupon.
void DNCouponsCell::setModel(const DNCouponsModel& model) {
    model_ = model;
    // A coupon whose amounts are no money cannot be taken, whatever "av" says.
    btn->setEnabled(model.av == "1" && model.isWellFormed());
    nameL->setText(model.coupon_name);
    couponsL->setText(model.coupon_money + "元");
    moneyL->setText("满" + model.pay_money + "元可用");
    timeL->setText("有效期:" + model.av_time);
    // A gid that reads as the number 0 gets the general label; any other number gets the dedicated
    // one.
    showL->setText(DNIntValue(nlohmann::json(model.gid)) != 0 ? "专用券" : "通用券");
}

void DNCouponsCell::btnClick() {
    if (couponsBlock)
        couponsBlock(model_);
}

void DNCouponsVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    auto root = view();
    // Black at 40 percent dims whatever lies behind the panel.
    root->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.4));
    const auto screen = UIScreen::mainScreen().bounds().size;
    double inset = 0;
    if (auto* key = UIApplication::sharedApplication().keyWindow())
        inset = key->safeAreaInsets().bottom;
    // In landscape on a screen with a bottom safe-area inset the side margin grows from 10 to 40.
    // A screen of 800 by 400 then gets a panel 720 wide that starts at 100 and is 300 high.
    left = screen.width > screen.height && inset > 0 ? 40 : 10;
    const double top = screen.height * 0.25;
    couponsView = std::make_shared<UIView>(CGRect(left, top, screen.width - 2 * left, screen.height - top));
    couponsView->setBackgroundColor(rgb(245, 245, 245));
    setLayerCornerRadius(*couponsView, 8);
    couponsView->setAccessibilityIdentifier("dn_coupons_panel");
    root->addSubview(couponsView);
    const double w = couponsView->bounds().size.width;
    auto title = label(16, UIColor::black());
    title->setFont(UIFont::boldSystemFont(16));
    title->setText("选择抵扣券");
    title->setTextAlignment(NSTextAlignment::Center);
    title->setFrame(CGRect(0, 10, w, 24));
    couponsView->addSubview(title);
    closeBtn = std::make_shared<UIButton>(CGRect(w - 56, 6, 50, 30));
    closeBtn->setTitle("关闭");
    closeBtn->setTitleColor(rgb(120, 120, 120));
    closeBtn->setAccessibilityIdentifier("dn_coupons_close");
    closeBtn->setTakesEscape(true);
    closeBtn->addTarget(UIControlEventTouchUpInside,
                        guarded(this, [](DNCouponsVC& self, UIControl&) { self.doCancel(); }));
    couponsView->addSubview(closeBtn);
    // The table takes what is left between 44 points of title row and 50 points for the button at
    // the bottom; in a panel 300 high that is 206.
    tableView = std::make_shared<UITableView>(CGRect(0, 44, w, couponsView->bounds().size.height - 44 - 50));
    tableView->setBackgroundColor(UIColor::clear());
    tableView->setSeparatorHidden(true);
    tableView->setRowHeight(100);
    // The controller serves as the table's data source and delegate. It must already be owned by a
    // shared_ptr here, otherwise shared_from_this throws.
    auto self = std::dynamic_pointer_cast<DNCouponsVC>(shared_from_this());
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    couponsView->addSubview(tableView);
    boxBtn = std::make_shared<UIButton>(CGRect(0, couponsView->bounds().size.height - 46, w, 40));
    boxBtn->setTitle("去盒子领取更多抵扣券");
    boxBtn->setTitleColor(rgb(97, 55, 231));
    boxBtn->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNCouponsVC& self, UIControl&) { self.goToGameBox(); }));
    couponsView->addSubview(boxBtn);
    // This comes last because the reply handler reloads tableView, which has to exist by then.
    loadData();
}

void DNCouponsVC::loadData() {
    // A weak pointer keeps the pending request from holding the controller alive; a reply that
    // arrives after it is gone is dropped.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::payCoupons(
        money,
        [weak](const DNPayCouponsReply& reply) {
            auto self = std::dynamic_pointer_cast<DNCouponsVC>(weak.lock());
            if (!self || !reply.ok())
                return;
            // Coupons are appended and the list is not cleared first, so a second load would add
            // its rows below the first ones. A refused reply leaves the table as it was.
            for (const auto& coupon : reply.coupons)
                self->dataSource.push_back(coupon);
            self->tableView->reloadData();
        },
        [] { platform::log(kDNLogTag, platform::LogLevel::Info, "coupon list not loaded"); });
}

std::shared_ptr<UITableViewCell> DNCouponsVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNCouponsCell>(table.dequeueReusableCell("DNCouponsCell"));
    if (!cell)
        cell = std::make_shared<DNCouponsCell>("DNCouponsCell");
    // The row comes from numberOfRows, which is the size of dataSource; at would throw for a row
    // beyond it.
    cell->setModel(dataSource.at(static_cast<std::size_t>(path.row)));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The controller holds the table, which holds the cells, so a strong pointer in this block
    // would close a cycle and keep them all alive. The block is replaced on every use of the cell.
    cell->couponsBlock = [weak](const DNCouponsModel& model) {
        auto self = std::dynamic_pointer_cast<DNCouponsVC>(weak.lock());
        if (!self || !self->couponsBlock)
            return;
        // The copy keeps the function alive while it runs, even if the owner clears or replaces
        // couponsBlock from inside it. Without an owner's block the tap does nothing and the panel
        // stays open.
        auto block = self->couponsBlock;
        block(model);
        self->dismissViewController(true);
    };
    return cell;
}

// Closing this way never calls couponsBlock, so the owner's earlier choice is not touched from
// here.
void DNCouponsVC::doCancel() {
    dismissViewController(true);
}

void DNCouponsVC::goToGameBox() {
    // With no address configured nothing is opened, but the panel still closes.
    if (const auto box = ShareVale::sharedInstance().iosWapBoxUrl(); box && !box->empty())
        HVNOpenOutside(*box);
    dismissViewController(true);
}
