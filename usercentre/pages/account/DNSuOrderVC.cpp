/*
 * Shows two paged lists of games, those open for booking and those this account booked, through
 * one shared list class and one cell. A page's viewDidLoad ends in setUpList, which titles the
 * page and starts the first load; requestPage then fills models, and the table callbacks read
 * their rows from it. The mine_ flag given to the constructor picks which of the two lists is
 * requested. The first page also carries a navigation button that pushes the second.
 */
#include "usercentre/pages/account/DNSuOrderVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <algorithm>

using namespace platform;
using nlohmann::json;

namespace {

// 88 under a bottom safe area (a phone without a home button), else 64.
double topOffset() {
    return DNPage::hasBottomSafeArea() ? 88 : 64;
}

} // namespace

DNSuOrderCell::DNSuOrderCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    iconView = std::make_shared<UIImageView>();
    iconView->setCornerRadius(12);
    iconView->setClipsToBounds(true);
    iconView->setContentMode(UIViewContentMode::ScaleAspectFill);
    iconView->setBackgroundColor(UIColor::white(0.93, 1));
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(15));
    nameL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    showL = std::make_shared<UILabel>();
    showL->setFont(UIFont::systemFont(12));
    showL->setTextColor(UIColor::gray());
    tagL = std::make_shared<UILabel>();
    tagL->setFont(UIFont::systemFont(11));
    tagL->setTextColor(UIColor::whiteColor());
    tagL->setBackgroundColor(HexExtention::colorWithHexString("#F08726"));
    tagL->setHidden(true);
    contentView().addSubview(iconView);
    contentView().addSubview(nameL);
    contentView().addSubview(showL);
    // The benefit labels start hidden and without text, and setModel shows as many as the game
    // has.
    for (int i = 0; i < 3; ++i) {
        auto l = std::make_shared<UILabel>();
        l->setTag(10 + i);
        l->setFont(UIFont::systemFont(11));
        l->setTextColor(HexExtention::colorWithHexString("#6137E7"));
        l->setBorder(0.5, HexExtention::colorWithHexString("#6137E7"));
        l->setCornerRadius(3);
        l->setHidden(true);
        fuliL_[i] = l;
        contentView().addSubview(l);
    }
    contentView().addSubview(tagL);
}

// Returns nullptr outside 0 to 2. The cell keeps ownership, so the pointer must not outlive it.
UILabel* DNSuOrderCell::fuliLabel(int index) const {
    return index >= 0 && index < 3 ? fuliL_[index].get() : nullptr;
}

void DNSuOrderCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double w = contentView().bounds().width();
    iconView->setFrame(CGRect(16, 12, 66, 66));
    // The name ends 8 points before a visible tag. At a width of 375 with a 40-point tag, right is
    // 311 and the tag starts at 319; with the tag hidden, the name runs to 359.
    const double right = tagL->isHidden() ? w - 16 : w - 24 - tagL->sizeThatFits({0, 0}).width;
    nameL->setFrame(CGRect(94, 12, std::max(0.0, right - 94), 20));
    showL->setFrame(CGRect(94, 36, std::max(0.0, w - 110), 16));
    double x = 94;
    // Hidden labels get zero width and don't move x, so the shown ones stay packed 6 points apart.
    // Widths of 30 and 40 put the first label at 94, the second at 130 and the next at 176.
    for (const auto& l : fuliL_) {
        const double lw = l->isHidden() ? 0 : l->sizeThatFits({0, 0}).width;
        l->setFrame(CGRect(x, 58, lw, 18));
        if (lw > 0)
            x += lw + 6;
    }
    if (!tagL->isHidden()) {
        const double tw = tagL->sizeThatFits({0, 0}).width;
        tagL->setFrame(CGRect(w - 16 - tw, 12, tw, 18));
    }
}

// Cells are reused, so each label is set on both branches: text or visibility left alone here
// would still show the previous game's.
void DNSuOrderCell::setModel(const DNSuOrderModel& model) {
    model_ = model;
    DNExtension::setGameIconWithUrlStr(iconView, model.pic1, "dn_tab_gamePlace.png");
    nameL->setText(model.gamename);
    // A missing player count becomes empty text, while the spaces and the suffix stay.
    showL->setText(model.welfare + " " + model.gamesize + " " + DNText(model.downloadnum).value_or("") +
                   "人在玩");
    // Benefits past the third are not shown. The spaces around the text act as side padding,
    // because the label's width is measured from its text.
    for (std::size_t i = 0; i < 3; ++i) {
        if (model.fuli.size() > i) {
            fuliL_[i]->setText(" " + model.fuli[i] + " ");
            fuliL_[i]->setHidden(false);
        } else {
            fuliL_[i]->setText("");
            fuliL_[i]->setHidden(true);
        }
    }
    if (!model.box_discount.empty()) {
        tagL->setText("  " + model.box_discount + "  ");
        tagL->setHidden(false);
    } else {
        tagL->setText("");
        tagL->setHidden(true);
    }
    // Forces the layout pass now instead of at the next update, so the tag already has its final
    // frame when its corners are cut below.
    setNeedsLayout();
    layoutIfNeeded();
    // The mask takes the tag's size as laid out for this text.
    if (!tagL->isHidden())
        ViewExtension::setCornerRadiusCorners(*tagL, 7, UIRectCornerTopRight | UIRectCornerBottomLeft);
}

// Call this after the base viewDidLoad, as both pages do. It lays the page out by hand first, then
// calls the header refresh handler itself so that loading starts without a pull.
void DNSuOrderListVC::setUpList(const std::string& title) {
    navTitleL->setText(title);
    navTitleL->sizeToFit();
    tableView()->setRowHeight(90);
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

// The list fills everything under the bars: a height of 800 with an offset of 88 leaves 712. The
// clamp keeps the height from going negative in very small bounds.
CGRect DNSuOrderListVC::listFrame(const CGRect& b) {
    const double top = topOffset();
    return CGRect(0, top, b.width(), std::max(0.0, b.height() - top));
}

void DNSuOrderListVC::requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply) {
    DNCentreAPI::bookings(mine_, pagecode, rowsInto(&models, std::move(onPage)), std::move(noReply));
}

int DNSuOrderListVC::numberOfRows(UITableView&, int) {
    return static_cast<int>(models.size());
}

std::shared_ptr<UITableViewCell> DNSuOrderListVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNSuOrderCell>(table.dequeueReusableCell(DNSuOrderCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNSuOrderCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // A row past the end gets an empty model, which clears a reused cell instead of leaving the
    // old game in it.
    cell->setModel(row < models.size() ? models[row] : DNSuOrderModel());
    return cell;
}

// Does nothing beyond deselecting when the box address is absent or empty.
void DNSuOrderListVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    // Booking happens on the box web page, whichever game was tapped.
    if (auto box = ShareVale::sharedInstance().iosWapBoxUrl(); box && !box->empty())
        HVNOpenOutside(*box, view().get());
}

DNSuOrderVC::DNSuOrderVC() : DNSuOrderListVC(false) {}

// Created on first use and kept, so viewDidLoad gets the same button when it reads the frame and
// when it adds it.
std::shared_ptr<UIButton> DNSuOrderVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 80, 25));
        navBtn_->setTitle("我的预约");
        navBtn_->setTitleFont(UIFont::boldSystemFont(14));
        navBtn_->setTitleColor(HexExtention::colorWithHexString("#333333"));
        navBtn_->setAccessibilityIdentifier("my_bookings");
        navBtn_->addTarget(UIControlEventTouchUpInside,
                           guarded(this, [](DNSuOrderVC& s, UIControl&) { s.goToMyOrderVc(); }));
    }
    return navBtn_;
}

void DNSuOrderVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    auto holder = std::make_shared<UIView>(navBtn()->frame());
    holder->addSubview(navBtn());
    navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(holder));
    setUpList("游戏预约");
}

// Without a navigation controller the tap has no effect.
void DNSuOrderVC::goToMyOrderVc() {
    if (auto nav = navigationController())
        nav->pushViewController(std::make_shared<DNSuMyOrderVC>(), true);
}

DNSuMyOrderVC::DNSuMyOrderVC() : DNSuOrderListVC(true) {}

void DNSuMyOrderVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNSuMyOrderVC::_initUI() {
    setUpList("我的预约");
}
