/*
 * Runs the pay centre for one order: the amount is checked, the page is presented and filled with
 * the ways to pay, and doPay sends the order down the road of the chosen way. A chosen row, the
 * subsidy switch and a coupon change finalDiscount or order_.afterCouponCents, and
 * refreshAmountLabels turns the two into order_.payCents, which the labels show and the requests
 * carry. Balance payments end on the server's reply, outside payments through a notice laid over
 * the window. The ends meet in reportSuccess and reportFailure, where order_.reported lets only
 * the first one through to the caller.
 */
#include "usercentre/core/pay/DNPayVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/pay/DNCouponsVC.h"
#include "usercentre/core/pay/DNPayMoney.h"
#include "usercentre/core/pay/DNPayViews.h"
#include "usercentre/core/pay/DNWebPayVC.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNProgressViews.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <cmath>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace platform;
using ViewExtension::setLayerCornerRadius;

namespace {

constexpr double kRowHeight = 50;
constexpr const char* kPaid = "支付成功";
constexpr const char* kCancelled = "取消支付";
// popAction reports this code when the page is closed before any try; the failures kept for an
// unusable list of ways or a refused order carry the same "3".
constexpr const char* kNotPlacedCode = "3";
constexpr int kPolls = 30; // counter start: 31 requests in all
constexpr double kPollInterval = 2;

UIColor rgb(int r, int g, int b) {
    return UIColor::rgb(r / 255.0, g / 255.0, b / 255.0);
}

// The format must take exactly one double. snprintf cuts the text at 63 characters instead of
// writing past the buffer.
std::string fmt(const char* format, double value) {
    char buf[64];
    std::snprintf(buf, sizeof buf, format, value);
    return buf;
}

std::string fmtInt(std::int64_t value) {
    return std::to_string(value);
}

std::shared_ptr<UILabel> label(double size, const UIColor& color, bool bold = false) {
    auto l = std::make_shared<UILabel>();
    l->setFont(bold ? UIFont::boldSystemFont(size) : UIFont::systemFont(size));
    l->setTextColor(color);
    return l;
}

const char* iconFor(std::int64_t style) {
    switch (style) {
    case DNPayStylePtb:
        return "dur_pay_ptbIcon.png";
    case DNPayStyleDjq:
        return "dur_pay_djqIcon.png";
    case DNPayStyleXin:
        return "dn_tabbar_xin.png";
    case DNPayStyleAlipay:
    case DNPayStyleAlipayOther:
        return "dur_pay_alipayIcon.png";
    case DNPayStyleWx:
    case DNPayStyleWxOther:
        return "dur_pay_wxIcon.png";
    default:
        return nullptr;
    }
}

bool isBalanceStyle(std::int64_t style) {
    return style == DNPayStylePtb || style == DNPayStyleDjq || style == DNPayStyleXin;
}

std::string codeText(const nlohmann::json& code) {
    return DNText(code).value_or("");
}

// The pay centres that are open, oldest first.
std::vector<std::weak_ptr<DNPayVC>>& openWindows() {
    // Weak, so the list does not keep a closed page alive; loadToPayVCWithroleid sweeps out the
    // expired entries before it adds a new one.
    static std::vector<std::weak_ptr<DNPayVC>> windows;
    return windows;
}

// Must run before a scene is looked up by name. Both places that do so call it, and call_once
// leaves the later calls without effect.
void registerScene() {
    static std::once_flag once;
    std::call_once(once, [] {
        UIStoryboard::registerScene("DNPayVC", "DNPayVC", [] { return std::make_shared<DNPayVC>(); });
        UIStoryboard::registerScene("DNPayVC", "DNCouponsVC", [] { return std::make_shared<DNCouponsVC>(); });
    });
}

} // namespace

// ---------------------------------------------------------------- DNPayCell

DNPayCell::DNPayCell(const std::string& reuseIdentifier)
    : UITableViewCell(UITableViewCellStyle::Default, reuseIdentifier) {
    // The round button at the right end shows the choice, so the table's own highlight is switched
    // off.
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    iconView = std::make_shared<UIImageView>();
    nameL = label(15, rgb(51, 51, 51));
    moneyL = label(12, rgb(150, 150, 150));
    statusBtn = std::make_shared<UIButton>();
    // The button is only a mark: with interaction off, a tap on it goes to the row and selects
    // that.
    statusBtn->setUserInteractionEnabled(false);
    statusBtn->setBorder(1.5, rgb(190, 190, 190));
    DNPayViews::fill(*statusBtn, UIColor::whiteColor(), UIControlStateNormal, {20, 20});
    DNPayViews::fill(*statusBtn, HexExtention::colorWithHexString("#6137E7"), UIControlStateSelected,
                     {20, 20});
    line = std::make_shared<UIView>();
    line->setBackgroundColor(rgb(235, 235, 235));
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{iconView, nameL, moneyL, statusBtn, line})
        contentView().addSubview(v);
}

void DNPayCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const auto b = contentView().bounds();
    iconView->setFrame(CGRect(15, (b.size.height - 26) / 2, 26, 26));
    const double nameW = nameL->sizeThatFits(CGSize{0, 0}).width;
    nameL->setFrame(CGRect(52, 0, nameW, b.size.height));
    // Starts 4 points after the name and ends at width - 54, which is 14 points short of the round
    // button: 56 + nameW + (width - nameW - 110).
    moneyL->setFrame(CGRect(52 + nameW + 4, 0, b.size.width - nameW - 110, b.size.height));
    statusBtn->setFrame(CGRect(b.size.width - 40, (b.size.height - 20) / 2, 20, 20));
    setLayerCornerRadius(*statusBtn, 10);
    line->setFrame(CGRect(15, b.size.height - 0.5, b.size.width - 15, 0.5));
}

void DNPayCell::setDic(const DNPayWayRow& record) {
    dic = record;
    nameL->setText(record.name);
    const auto style = record.style;
    // Set on each call because cells are reused. Hiding the label here is also what lets
    // cellForRow leave an old balance text in place for ways that have no balance.
    moneyL->setHidden(!isBalanceStyle(style));
    const char* icon = iconFor(style);
    // An unknown style clears the image, or a reused cell would keep the icon of the way it showed
    // before.
    iconView->setImage(icon ? DNColor::sdkImageNamed(icon) : nullptr);
    // The balance text is placed by the width of the name, so a new name needs a new layout.
    setNeedsLayout();
}

void DNPayCell::setSelected(bool on, bool animated) {
    UITableViewCell::setSelected(on, animated);
    statusBtn->setSelected(on);
}

// ---------------------------------------------------------- DNPayNoticeView

DNPayNoticeView::DNPayNoticeView() : UIView(CGRect(0, 0, 280, 190)) {
    setBackgroundColor(UIColor::whiteColor());
    setAccessibilityIdentifier("dn_pay_notice");
    auto title = label(17, UIColor::black(), true);
    title->setText("支付结果");
    title->setTextAlignment(NSTextAlignment::Center);
    title->setFrame(CGRect(0, 18, 280, 24));
    addSubview(title);
    statusL = label(20, HexExtention::colorWithHexString("#6137E7"), true);
    statusL->setTextAlignment(NSTextAlignment::Center);
    statusL->setFrame(CGRect(0, 62, 280, 30));
    statusL->setAccessibilityIdentifier("dn_pay_status");
    addSubview(statusL);
    detailL = label(12, rgb(150, 150, 150));
    detailL->setTextAlignment(NSTextAlignment::Center);
    detailL->setFrame(CGRect(10, 94, 260, 20));
    detailL->setAccessibilityIdentifier("dn_pay_detail");
    addSubview(detailL);
    cancelBtn = std::make_shared<UIButton>(CGRect(20, 122, 110, 40));
    cancelBtn->setTitle("返回游戏");
    // Back to the game is what the player is offered first, by either key.
    cancelBtn->setTakesEscape(true);
    cancelBtn->setTakesReturn(true);
    cancelBtn->setTitleColor(rgb(97, 55, 231));
    cancelBtn->setBorder(1, rgb(97, 55, 231));
    goBtn = std::make_shared<UIButton>(CGRect(150, 122, 110, 40));
    goBtn->setTitle("领取返利");
    goBtn->setTitleColor(UIColor::whiteColor());
    DNPayViews::fill(*goBtn, rgb(97, 55, 231), UIControlStateNormal, {110, 40});
    addSubview(cancelBtn);
    addSubview(goBtn);
    // doCancel and doGo hand on payError and payStatus as they stand at the tap, not as they were
    // when the notice appeared, so a confirmation that arrives in between counts.
    cancelBtn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { doCancel(); });
    goBtn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { doGo(); });
    // The view is built in code, so its corner setup is called by hand. It dereferences both
    // buttons and has to come after they are made.
    awakeFromNib();
}

void DNPayNoticeView::awakeFromNib() {
    setCornerRadius(5);
    setClipsToBounds(true);
    setLayerCornerRadius(*cancelBtn, 5);
    setLayerCornerRadius(*goBtn, 5);
}

void DNPayNoticeView::doCancel() {
    if (!goToGameBlock)
        return;
    // A copy keeps the block alive while it runs, even if the call replaces or clears
    // goToGameBlock.
    auto block = goToGameBlock;
    // Taken out of the cover here; showNotice adds the notice again when it finds it without a
    // superview.
    removeFromSuperview();
    block(payError, payStatus);
}

void DNPayNoticeView::doGo() {
    if (!goToApplyBlock)
        return;
    // Unlike doCancel, this leaves the notice inside its cover, and endThroughNotice takes the
    // cover away with the notice in it.
    auto block = goToApplyBlock;
    block(payError, payStatus);
}

// ------------------------------------------------------------------ DNPayVC

std::shared_ptr<DNPayVC>
DNPayVC::loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                               const std::string& aliPayMoney, const std::string& cpExtend,
                               const std::string& productName, const std::string& productDesc,
                               SuccessBlock success, FailedBlock faild) {
    // The amount is parsed once, here. Later sums start from these cents, while the caller's own
    // text is kept for the labels, the requests and the reports.
    const auto cents = DNPayMoney::parseCents(aliPayMoney);
    if (!cents || *cents <= 0) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "pay centre refused the amount \"" + aliPayMoney + "\"");
        // A refused order is answered by the null return alone: neither success nor faild is
        // called on this or the other early returns.
        HVNMessage::showMessage(std::string("金额格式异常"));
        return nullptr;
    }
    registerScene();
    auto* top = HVNWindowManager::topWindow();
    auto presenter = top ? top->rootViewController() : nullptr;
    if (!presenter) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "pay centre has no window to show on");
        return nullptr;
    }
    // Climbs to the topmost presented controller, because in UIKit a controller that is already
    // presenting cannot present a second one.
    while (auto above = presenter->presentedViewController())
        presenter = above;
    auto storyboard = UIStoryboard::storyboardWithName("DNPayVC");
    auto vc = storyboard ? std::dynamic_pointer_cast<DNPayVC>(
                               storyboard->instantiateViewControllerWithIdentifier("DNPayVC"))
                         : nullptr;
    if (!vc)
        return nullptr;
    // The order is filled in before the page is presented: presenting loads the view, and
    // viewDidLoad already reads the product name and the amounts.
    Order& o = vc->order_;
    o.roleId = roleid;
    o.serverId = ServiceID;
    o.money = aliPayMoney;
    o.cpExtend = cpExtend;
    o.productName = productName;
    o.productDesc = productDesc;
    // No coupon and no discount yet, so all three start at the list price: "12.5" puts 1250 in
    // each.
    o.moneyCents = o.afterCouponCents = o.payCents = *cents;
    o.success = std::move(success);
    o.failed = std::move(faild);
    // Hidden while the page is up. Each way out has to bring it back unless isHideSuspend is set:
    // the failed presentation below does so, and close() does for the rest.
    HVNHelperBtn::hide();
    auto nav = DNBaseNav::withRoot(vc);
    nav->setModalPresentationStyle(UIModalPresentationStyle::FullScreen);
    if (!presenter->presentViewController(nav, true)) {
        platform::log(kDNLogTag, platform::LogLevel::Error, "pay centre could not be presented");
        if (!ShareVale::sharedInstance().isHideSuspend())
            HVNHelperBtn::show();
        return nullptr;
    }
    // Listed only once it is really presented, so endAllForLostLogin does not try to close a page
    // that was never shown.
    auto& open = openWindows();
    std::erase_if(open, [](const std::weak_ptr<DNPayVC>& w) { return w.expired(); });
    open.push_back(vc);
    return vc;
}

void DNPayVC::endAllForLostLogin(const std::string& message, const std::string& code) {
    // Copied: ending a window changes the list.
    const auto open = openWindows();
    for (const auto& weak : open) {
        // The locked pointer keeps the page alive through close() and the report, even if closing
        // drops the last other reference. A page that has already reported is passed over.
        auto vc = weak.lock();
        if (!vc || vc->order_.reported)
            continue;
        // The cover hangs on the top window and not in the page's view, so closing the page would
        // leave it lying over the game.
        if (vc->coverView_)
            vc->coverView_->removeFromSuperview();
        vc->close();
        // Reports the reason given here and not a kept failure; reportFailure discards any failure
        // kept from an earlier try.
        vc->reportFailure(message, code);
    }
}

DNPayVC::~DNPayVC() {
    // The tick holds only a weak pointer, so a repeating timer would go on firing for a page that
    // is gone.
    if (timer_)
        timer_->invalidate();
}

void DNPayVC::viewDidLoad() {
    DNBaseVC::viewDidLoad();
    dataSource.clear();
    SetBarTitleViewWithTitle("充值中心", DNColor::sdkImageNamed("dur_pay_titleIcon.png"));
    UIViewController::setTitle("充值中心");
    view()->setBackgroundColor(rgb(250, 250, 250));
    // A factor of 1 means no discount until loadData brings the real ones. It has to be set before
    // initUI, which works out the amount to pay from finalDiscount.
    discount = 1.0;
    billionDiscount = 1.0;
    finalDiscount = 1.0;
    // The order matters: initUI writes into labels made here, and loadData lays its progress view
    // over the finished page.
    buildViews();
    initUI();
    loadData();
}

void DNPayVC::buildViews() {
    auto root = view();
    const double w = root->bounds().size.width;
    // The page owns these buttons, so a strong pointer in their handlers would make a cycle and
    // the page would never be freed.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto on = [weak](void (DNPayVC::*action)()) {
        return [weak, action](UIControl&) {
            if (auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock()))
                ((*self).*action)();
        };
    };

    auto card = std::make_shared<UIView>(CGRect(10, 10, w - 20, 104));
    card->setBackgroundColor(UIColor::whiteColor());
    // The card, the coupon row and the list title have no members of their own. layoutViews finds
    // them again by the tags 1, 2 and 3, so these must stay different from each other and from
    // other subviews' tags.
    card->setTag(1);
    setLayerCornerRadius(*card, 6);
    root->addSubview(card);
    productNameL = label(16, rgb(51, 51, 51), true);
    productNameL->setFrame(CGRect(15, 10, w - 50, 24));
    productNameL->setAccessibilityIdentifier("dn_pay_product");
    auto priceTitle = label(13, rgb(150, 150, 150));
    priceTitle->setText("商品价格");
    priceTitle->setFrame(CGRect(15, 40, 70, 20));
    moneyL = label(13, rgb(150, 150, 150));
    moneyL->setFrame(CGRect(90, 40, w - 120, 20));
    moneyL->setAccessibilityIdentifier("dn_pay_list_price");
    auto payTitle = label(14, rgb(51, 51, 51));
    payTitle->setText("实付金额");
    payTitle->setFrame(CGRect(15, 68, 70, 26));
    realMoneyL = label(22, rgb(240, 60, 60), true);
    realMoneyL->setFrame(CGRect(90, 66, 150, 30));
    realMoneyL->setAccessibilityIdentifier("dn_pay_real_money");
    discountL = label(13, rgb(240, 60, 60));
    discountL->setFrame(CGRect(240, 70, w - 260, 22));
    discountL->setAccessibilityIdentifier("dn_pay_discount");
    for (const auto& v : std::vector<std::shared_ptr<UIView>>{productNameL, priceTitle, moneyL, payTitle,
                                                              realMoneyL, discountL})
        card->addSubview(v);

    billionView = std::make_shared<UIView>(CGRect(10, 124, w - 20, 0));
    billionView->setBackgroundColor(UIColor::whiteColor());
    // The title, amount and switch inside keep their own heights; clipping is what hides them
    // while the row is 0 high.
    billionView->setClipsToBounds(true);
    setLayerCornerRadius(*billionView, 6);
    auto billionTitle = label(14, rgb(51, 51, 51));
    billionTitle->setText("百亿补贴");
    billionTitle->setFrame(CGRect(15, 0, 70, 42));
    billionShowL = label(13, rgb(240, 60, 60));
    billionShowL->setFrame(CGRect(90, 0, 120, 42));
    // The selected state of this button is the record of whether the subsidy is on:
    // setPayViewWithPayStyle, goToCoupons and payOrder read it from here.
    billionBtn = std::make_shared<UIButton>(CGRect(w - 20 - 80, 7, 66, 28));
    billionBtn->setTitle("未开启");
    billionBtn->setTitle("已开启", UIControlStateSelected);
    billionBtn->setTitleColor(rgb(150, 150, 150));
    billionBtn->setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
    billionBtn->setTitleFont(UIFont::systemFont(13));
    DNPayViews::fill(*billionBtn, rgb(238, 238, 238), UIControlStateNormal, {66, 28});
    DNPayViews::fill(*billionBtn, HexExtention::colorWithHexString("#6137E7"), UIControlStateSelected,
                     {66, 28});
    setLayerCornerRadius(*billionBtn, 14);
    billionBtn->setAccessibilityIdentifier("dn_pay_billion");
    billionBtn->addTarget(UIControlEventTouchUpInside, on(&DNPayVC::doBillionBtnClick));
    billionView->addSubview(billionTitle);
    billionView->addSubview(billionShowL);
    billionView->addSubview(billionBtn);
    root->addSubview(billionView);

    // Starts at the same height as the subsidy row; the layoutViews call at the end of this method
    // gives both their real places.
    auto couponRow = std::make_shared<UIView>(CGRect(10, 124, w - 20, 46));
    couponRow->setBackgroundColor(UIColor::whiteColor());
    couponRow->setTag(2);
    setLayerCornerRadius(*couponRow, 6);
    auto couponTitle = label(14, rgb(51, 51, 51));
    couponTitle->setText("抵扣券");
    couponTitle->setFrame(CGRect(15, 0, 70, 46));
    couponBtn = std::make_shared<UIButton>(CGRect(w - 20 - 170, 0, 160, 46));
    couponBtn->setTitle("选择抵扣券");
    couponBtn->setTitleColor(HexExtention::colorWithHexString("#6137E7"));
    couponBtn->setTitleFont(UIFont::systemFont(14));
    couponBtn->setAccessibilityIdentifier("dn_pay_coupon");
    couponBtn->addTarget(UIControlEventTouchUpInside, on(&DNPayVC::goToCoupons));
    couponRow->addSubview(couponTitle);
    couponRow->addSubview(couponBtn);
    root->addSubview(couponRow);

    auto waysTitle = label(13, rgb(150, 150, 150));
    waysTitle->setText("选择支付方式");
    waysTitle->setTag(3);
    root->addSubview(waysTitle);
    tableView = std::make_shared<UITableView>(CGRect(10, 0, w - 20, 0));
    tableView->setBackgroundColor(UIColor::whiteColor());
    tableView->setRowHeight(kRowHeight);
    tableView->setSeparatorHidden(true);
    setLayerCornerRadius(*tableView, 6);
    tableView->setClipsToBounds(true);
    // shared_from_this needs a page owned by a shared_ptr, which is how registerScene creates it.
    auto self = std::dynamic_pointer_cast<DNPayVC>(shared_from_this());
    tableView->setDataSource(self);
    tableView->setDelegate(self);
    root->addSubview(tableView);
    emptyL = label(14, rgb(150, 150, 150));
    emptyL->setText("暂无可用的支付方式");
    emptyL->setTextAlignment(NSTextAlignment::Center);
    emptyL->setHidden(true);
    root->addSubview(emptyL);

    payBtn = std::make_shared<UIButton>();
    payBtn->setTitle("立即支付");
    payBtn->setTitleColor(UIColor::whiteColor());
    payBtn->setTitleFont(UIFont::boldSystemFont(17));
    setLayerCornerRadius(*payBtn, 22);
    payBtn->setAccessibilityIdentifier("dn_pay_btn");
    payBtn->addTarget(UIControlEventTouchUpInside, on(&DNPayVC::doPay));
    root->addSubview(payBtn);
    // Must come last, since layoutViews dereferences the subsidy row, the table, the empty text
    // and the pay button.
    layoutViews();
}

// Stacks the rows: card, subsidy row (0 or 42 high), coupon row, the list
// (50 per way) and the pay button.
void DNPayVC::layoutViews() {
    auto root = view();
    const double w = root->bounds().size.width;
    // The page lies under the navigation bar; its rows start below it.
    double top = 0;
    if (auto* nav = navigationController())
        top = nav->navigationBar().frame().maxY();
    for (const auto& v : root->subviews()) {
        if (v->tag() == 1)
            v->setFrame(CGRect(10, top + 10, w - 20, 104));
    }
    // 10 points above the card, its height of 104 and a gap of 10 make 124.
    double y = top + 124;
    const double billionH = billionOffered ? 42 : 0;
    billionView->setFrame(CGRect(10, y, w - 20, billionH));
    // With the subsidy offered the coupon row starts at top + 176, otherwise at top + 124. The gap
    // is added only with the row, so no double gap is left when it is absent.
    y += billionH + (billionH > 0 ? 10 : 0);
    for (const auto& v : root->subviews()) {
        if (v->tag() == 2)
            v->setFrame(CGRect(10, y, w - 20, 46));
    }
    y += 56;
    for (const auto& v : root->subviews()) {
        if (v->tag() == 3)
            v->setFrame(CGRect(15, y, w - 30, 24));
    }
    y += 28;
    tableViewH = kRowHeight * static_cast<double>(dataSource.size());
    // The pay button keeps its place at the bottom; a long list scrolls.
    const double payY = root->bounds().size.height - root->safeAreaInsets().bottom - 44 - 16;
    // The list gets its full height or the room above the button, whichever is smaller. With y at
    // 260 and payY at 600 there are 328 points: five ways (250) fit, seven (350) are cut to 328
    // and scroll. The outer max keeps the height from going negative on a short page.
    tableView->setFrame(CGRect(10, y, w - 20, std::max(0.0, std::min(tableViewH, payY - 12 - y))));
    emptyL->setFrame(CGRect(10, y, w - 20, 50));
    payBtn->setFrame(CGRect(30, payY, w - 60, 44));
    // The fills are made for a given size, so they are made again whenever the width may have
    // changed.
    DNPayViews::fill(*payBtn, HexExtention::colorWithHexString("#6137E7"), UIControlStateNormal,
                     {w - 60, 44});
    DNPayViews::fill(*payBtn, rgb(190, 190, 190), UIControlStateDisabled, {w - 60, 44});
}

void DNPayVC::viewWillAppear(bool animated) {
    DNBaseVC::viewWillAppear(animated);
    // buildViews laid the page out while it was loading, when the bounds, the navigation bar and
    // the safe area may not have had their final sizes yet.
    layoutViews();
}

// Called once with the starting values and again by loadData when the discount has arrived.
void DNPayVC::initUI() {
    productNameL->setText(order_.productName);
    refreshAmountLabels();
}

void DNPayVC::refreshAmountLabels() {
    // Worked out afresh from the price after the coupon, so repeated calls do not take the
    // discount twice. The coupon comes off first: 10000 cents less a coupon of 2000, at 0.95, is
    // 8000 and then 7600.
    order_.payCents =
        DNPayMoney::applyFactor(order_.afterCouponCents, DNPayMoney::factorMicros(finalDiscount));
    std::string listPrice;
    // Each way rounds to its own unit, and the goTo...Pay methods must round alike or the player
    // would see another amount than the one sent. 7605 cents show as 761 coins, as 77 yuan for the
    // two whole-yuan balances and as 76.05 yuan otherwise.
    switch (payStyle) {
    case DNPayStylePtb:
        listPrice = fmtInt(DNPayMoney::ceilCoins(order_.moneyCents)) + "平台币";
        realMoneyL->setText(fmtInt(DNPayMoney::ceilCoins(order_.payCents)) + "平台币");
        break;
    case DNPayStyleDjq:
    case DNPayStyleXin:
        listPrice = order_.money + "元";
        realMoneyL->setText(fmtInt(DNPayMoney::ceilYuan(order_.payCents)) + "元");
        break;
    default:
        listPrice = order_.money + "元";
        realMoneyL->setText(DNPayMoney::format(order_.payCents) + "元");
        break;
    }
    // Nothing taken off: the list price is the price, not struck through,
    // and no "（10.0折）" stands beside it.
    const bool reduced = order_.payCents < order_.moneyCents;
    setLinePrice(listPrice, reduced);
    // 0.95 shows as 9.5. A coupon alone strikes the list price through but leaves this label
    // hidden, since finalDiscount is then still 1.
    discountL->setText("（" + fmt("%.1f", finalDiscount * 10) + "折）");
    discountL->setHidden(finalDiscount >= 1.0);
}

void DNPayVC::setLinePrice(const std::string& text, bool struck) {
    // A new string is built on each call, so a price that was struck through before loses its line
    // when struck is false.
    NSAttributedString s;
    NSAttributedRun run;
    run.text = text;
    run.strikethrough = struck;
    s.append(run);
    moneyL->setAttributedText(s);
}

void DNPayVC::showHUD() {
    // An earlier progress view is removed first; overwriting hud_ would leave it on the page with
    // nothing left to dismiss it.
    hideHUD();
    const auto b = view()->bounds();
    hud_ = std::make_shared<DNProgressDP>(CGRect(b.size.width / 2 - 50, b.size.height / 2 - 100, 100, 100));
    view()->addSubview(hud_);
    hud_->show();
}

// Does nothing when no progress view is up, so replies and close() can both call it without
// asking.
void DNPayVC::hideHUD() {
    if (hud_) {
        hud_->dismiss();
        hud_->removeFromSuperview();
        hud_.reset();
    }
}

void DNPayVC::loadData() {
    showHUD();
    // The page may be closed before the reply comes. Both callbacks then find an empty pointer and
    // leave.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::payWays(
        [weak](const DNPayWaysReply& r) {
            auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
            if (!self)
                return;
            platform::log(kDNLogTag, platform::LogLevel::Debug, "结果 = " + r.description);
            self->hideHUD();
            // With no ways to pay, closing ends the order with the reason.
            if (!r.ok()) {
                HVNMessage::showMessage(r.message, self->view().get());
                self->keepFailure(r.message.value_or(kDNServerError), "3");
                return;
            }
            if (!r.waysIsList) {
                HVNMessage::showMessage(std::string("数据格式错误"), self->view().get());
                self->keepFailure("数据格式错误", "3");
                return;
            }
            self->dataSource = r.ways;
            self->djq = r.djq;
            self->ptb = r.ttb;
            self->xin = r.starcoin;
            // A factor outside (0, 1] would charge more than the price or
            // nothing at all: no discount then.
            auto factor = [](double f) { return std::isfinite(f) && f > 0 && f <= 1 ? f : 1.0; };
            self->discount = factor(r.discount);
            self->billionDiscount = factor(r.billionDiscount);
            // Starts with the ordinary discount; the subsidy's factor comes in only through
            // setPayViewWithPayStyle, once its switch is on.
            self->finalDiscount = self->discount;
            self->billionOffered = r.billionOffered;
            self->isBillionSupportCoupon = r.billionTakesCoupons;
            // The factor is turned into the share taken off, as a whole percentage: 0.9 shows as
            // 10%.
            self->billionShowL->setText("优惠" + fmt("%.f", (1 - self->billionDiscount) * 100) + "%");
            self->tableView->reloadData();
            // Both the number of ways and billionOffered move the rows below them, so the layout
            // follows after the two are set.
            self->layoutViews();
            self->initUI();
            const bool empty = self->dataSource.empty();
            self->emptyL->setHidden(!empty);
            // Without a way to pay the button is greyed out, and the kept failure becomes the
            // report when the player closes the page.
            self->payBtn->setEnabled(!empty);
            if (empty) {
                self->keepFailure(self->emptyL->text(), "3");
                return;
            }
            // The first row is chosen in a later turn of the main loop. The page may have gone by
            // then, so the weak pointer is locked again.
            RunLoop::main().post([weak] {
                auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
                // A way the player tapped since the list came stays chosen:
                // the first row is only the choice made for one who has not.
                if (!self || self->dataSource.empty() || self->selectedIndex >= 0)
                    return;
                self->selectedIndex = 0;
                // As in UIKit, selecting a row from code does not call didSelectRow, so the index
                // and the pay style are set by hand beside it.
                self->tableView->selectRow(NSIndexPath{0, 0}, true);
                const auto& first = self->dataSource[0];
                self->setPayViewWithPayStyle(static_cast<unsigned>(first.style), first.billion);
                // An offered subsidy starts switched on. The call needs selectedIndex to be set
                // already: it turns the button on if the first way has billionCode 1, and
                // otherwise only shows the message that this way does not take it.
                if (self->billionOffered)
                    self->doBillionBtnClick();
            });
        },
        [weak] {
            auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
            if (!self)
                return;
            self->hideHUD();
            HVNMessage::showMessage(std::string(kDNServerError), self->view().get());
            self->keepFailure(kDNServerError, kDNUnreachableCode);
        });
}

int DNPayVC::numberOfRows(UITableView&, int) {
    return static_cast<int>(dataSource.size());
}

std::shared_ptr<UITableViewCell> DNPayVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNPayCell>(table.dequeueReusableCell("DNPayCell"));
    if (!cell)
        cell = std::make_shared<DNPayCell>("DNPayCell");
    // at() throws on a row outside the list instead of reading past its end.
    const auto& record = dataSource.at(static_cast<std::size_t>(path.row));
    cell->setDic(record);
    // The balance is written after setDic, which decides whether the label is visible at all.
    // "%.f" rounds to a whole number, so 12.6 shows as 13.
    switch (record.style) {
    case DNPayStyleXin:
        cell->moneyL->setText("（余额:" + fmt("%.f", xin) + "元）");
        break;
    case DNPayStyleDjq:
        cell->moneyL->setText("（余额:" + fmt("%.f", djq) + "元）");
        break;
    case DNPayStylePtb:
        cell->moneyL->setText("（余额:" + fmt("%.f", ptb) + "平台币）");
        break;
    default:
        break;
    }
    // Set for every row, not just the last: a reused cell may have been the last row before and
    // still have its line hidden.
    cell->line->setHidden(path.row + 1 == static_cast<int>(dataSource.size()));
    return cell;
}

void DNPayVC::didSelectRow(UITableView&, NSIndexPath path) {
    if (path.row < 0 || static_cast<std::size_t>(path.row) >= dataSource.size())
        return;
    // An index of 0 or more also tells the step posted by loadData that the player has chosen
    // already.
    selectedIndex = path.row;
    const auto& record = dataSource[static_cast<std::size_t>(path.row)];
    setPayViewWithPayStyle(static_cast<unsigned>(record.style), record.billion);
}

// The pointer leads into dataSource and holds only until that list is replaced, so it should not
// be kept. Null means that no row is chosen yet or that the index no longer fits the list.
const DNPayWayRow* DNPayVC::selectedRecord() const {
    if (selectedIndex < 0 || static_cast<std::size_t>(selectedIndex) >= dataSource.size())
        return nullptr;
    return &dataSource[static_cast<std::size_t>(selectedIndex)];
}

void DNPayVC::setPayViewWithPayStyle(unsigned style, bool supported) {
    payStyle = style;
    // A way without the subsidy switches it off first, so that the test below takes the ordinary
    // branch and finalDiscount falls back to discount.
    if (!supported && billionBtn->isSelected()) {
        HVNMessage::showMessage(std::string("该支付不支持百亿补贴"), view().get());
        billionBtn->setSelected(false);
    }
    bool couponsAllowed = true;
    if (supported && billionBtn->isSelected()) {
        // The subsidy replaces the ordinary discount and is not multiplied with it: with 0.95 and
        // 0.9 the factor is 0.9, not 0.855.
        finalDiscount = billionDiscount;
        if (isBillionSupportCoupon) {
            isShowCoupon = true;
        } else {
            isShowCoupon = false;
            couponsAllowed = false;
            // This title doubles as a mark: the check further down looks for exactly this text to
            // know that the button has to be given back its normal title.
            couponBtn->setTitle("不可使用");
            couponBtn->setTitleColor(HexExtention::colorWithHexString("#969696"));
            // The coupon is dropped together with its deduction, or the order would carry a
            // reduced price without the coupon's id. 10000 cents with 2000 off go from 8000 back
            // to 10000 before the factor is applied.
            if (order_.cid) {
                order_.cid.reset();
                order_.afterCouponCents = order_.moneyCents;
            }
        }
    } else {
        isShowCoupon = true;
        finalDiscount = discount;
    }
    // Only the "not usable" title is replaced, so the title of a coupon still chosen stays.
    // couponsAllowed keeps the title set a few lines above from being undone at once.
    if (!order_.cid && couponsAllowed && couponBtn->titleForState(UIControlStateNormal) == "不可使用") {
        couponBtn->setTitle("选择抵扣券");
        couponBtn->setTitleColor(HexExtention::colorWithHexString("#6137E7"));
    }
    // Comes last, when the pay style, the factor and the coupon are settled, because all three
    // enter the amount or its unit.
    refreshAmountLabels();
}

void DNPayVC::doBillionBtnClick() {
    const auto* record = selectedRecord();
    if (record && record->billionCode == 1) {
        // The button is toggled before the call, which reads its new state. Passing true is right
        // for both directions: switched off, the method takes its ordinary branch and restores
        // discount without showing a message.
        billionBtn->setSelected(!billionBtn->isSelected());
        setPayViewWithPayStyle(static_cast<unsigned>(record->style), true);
    } else {
        HVNMessage::showMessage(std::string("当前支付不支持百亿补贴"), view().get());
    }
}

void DNPayVC::goToCoupons() {
    // False while the subsidy is on and does not go together with coupons, as
    // setPayViewWithPayStyle left it.
    if (!isShowCoupon) {
        HVNMessage::showMessage(std::string("百亿补贴不支持抵扣券"), view().get());
        return;
    }
    const auto* record = selectedRecord();
    // Makes the same choice of factor as setPayViewWithPayStyle, so the refresh that follows a
    // chosen coupon works with the factor of the current way.
    finalDiscount =
        billionBtn->isSelected() && record && record->billionCode == 1 ? billionDiscount : discount;
    registerScene();
    auto storyboard = UIStoryboard::storyboardWithName("DNPayVC");
    auto chooser = storyboard ? std::dynamic_pointer_cast<DNCouponsVC>(
                                    storyboard->instantiateViewControllerWithIdentifier("DNCouponsVC"))
                              : nullptr;
    if (!chooser)
        return;
    // The chooser is given the list price, not the amount after discount or an earlier coupon.
    chooser->money = order_.money;
    chooser->couponsBlock =
        guarded(this, [](DNPayVC& self, const DNCouponsModel& model) { self.chooseCoupon(model); });
    chooser->setModalPresentationStyle(UIModalPresentationStyle::Custom);
    UIViewController* from = navigationController() ? static_cast<UIViewController*>(navigationController())
                                                    : static_cast<UIViewController*>(this);
    from->presentViewController(chooser, true);
}

void DNPayVC::chooseCoupon(const DNCouponsModel& model) {
    const auto value = model.valueCents();
    // Both checks come before anything is changed, so a refused coupon leaves the one chosen
    // earlier, and its amount, as they were.
    if (!model.isWellFormed() || !value) {
        platform::log(kDNLogTag, platform::LogLevel::Warning,
                      "coupon with an id or amounts that are no money refused");
        HVNMessage::showMessage(std::string("抵扣券信息有误"), view().get());
        return;
    }
    order_.cid = model.cid;
    couponBtn->setTitle("满" + model.pay_money + "减" + model.coupon_money);
    couponBtn->setTitleColor(HexExtention::colorWithHexString("#6137E7"));
    // Counted from the list price, so a second coupon replaces the first and does not add to it. A
    // coupon of 3000 on a price of 2500 gives 0 and not a negative amount.
    order_.afterCouponCents = std::max<std::int64_t>(0, order_.moneyCents - *value);
    // The same label table as every other change, so the shown amount is
    // the one the request will carry.
    refreshAmountLabels();
}

void DNPayVC::doPay() {
    switch (payStyle) {
    case DNPayStylePtb:
        goToPtbPay();
        break;
    case DNPayStyleDjq:
        goToDjqPay();
        break;
    case DNPayStyleXin:
        goToXinPay();
        break;
    // The two Alipay styles share one method and differ only in the server path they ask; the two
    // WeChat styles do the same.
    case DNPayStyleAlipay:
        goToAlipayAppPayWithUrl(DNApi::kAlipayAppPay);
        break;
    case DNPayStyleAlipayOther:
        goToAlipayAppPayWithUrl(DNApi::kAlipayAppPayOther);
        break;
    case DNPayStyleWx:
        goToGFWxPayWithUrl(DNApi::kWxH5Pay);
        break;
    case DNPayStyleWxOther:
        goToGFWxPayWithUrl(DNApi::kWxH5PayOther);
        break;
    // An unknown style sends nothing. The button stays enabled, since it is payOrder that disables
    // it.
    default:
        break;
    }
}

// Copies the order as it stands, so order_.orderNumber has to be set before the call. The Alipay
// and WeChat roads take a new number first; the balance roads pass on whatever order_ holds.
DNPayOrder DNPayVC::payOrder(const std::string& money, const std::string& realMoney) {
    // One order at a time: the button comes back when this one has ended.
    payBtn->setEnabled(false);
    DNPayOrder o;
    o.money = money;
    o.realMoney = realMoney;
    o.cid = order_.cid;
    o.sb = billionBtn->isSelected() ? "1" : "0";
    o.orderNumber = order_.orderNumber;
    o.discount = fmt("%.2f", finalDiscount);
    o.roleId = order_.roleId;
    o.serverId = order_.serverId;
    o.productName = order_.productName;
    o.productDesc = order_.productDesc;
    o.cpExtend = order_.cpExtend;
    return o;
}

// A refused balance payment leaves the centre open for another try.
std::function<void(const DNString&, const nlohmann::json&)> DNPayVC::balanceFailed() {
    return guarded(this, [](DNPayVC& self, const DNString& message, const nlohmann::json& code) {
        HVNMessage::showMessage(message, self.view().get());
        // Undoes the disabling in payOrder, without which the open page would offer no second try.
        self.payBtn->setEnabled(true);
        // Kept, not reported: a later try may still succeed, and only closing the page turns this
        // into the caller's result.
        self.keepFailure(message.value_or(""), codeText(code));
    });
}

template <class Model> std::function<void(const Model&)> DNPayVC::balancePaid() {
    // One body serves the reply types of all balance ways; a type only needs a mesage field that
    // DNText can read.
    return guarded(this, [](DNPayVC& self, const Model& model) {
        const std::string message = DNText(model.mesage).value_or("");
        self.reportSuccess(message);
        self.close();
        // The window goes at once: the player hears the server's word over
        // the game, as an outside payment's overlay says it.
        HVNMessage::showMessage(message.empty() ? std::string(kPaid) : message);
    });
}

void DNPayVC::goToPtbPay() {
    // Both amounts go in coins, the list price too: 1250 cents are sent as 125, and 1187 to pay as
    // 119.
    DNPayAPI::doPtbPayWithMoney(payOrder(fmtInt(DNPayMoney::ceilCoins(order_.moneyCents)),
                                         fmtInt(DNPayMoney::ceilCoins(order_.payCents))),
                                balancePaid<PtbPay>(), balanceFailed());
}

void DNPayVC::goToDjqPay() {
    // The list price goes as the caller's own text, the amount to pay in whole yuan rounded up:
    // 1187 cents are sent as 12.
    DNPayAPI::doDjqPayWithMoney(payOrder(order_.money, fmtInt(DNPayMoney::ceilYuan(order_.payCents))),
                                balancePaid<DiscountPayWay>(), balanceFailed());
}

void DNPayVC::goToXinPay() {
    // Rounded to whole yuan just as refreshAmountLabels does for this style, so the amount sent is
    // the one on the page.
    DNPayAPI::doStarsPayWithMoney(payOrder(order_.money, fmtInt(DNPayMoney::ceilYuan(order_.payCents))),
                                  balancePaid<DiscountPayWay>(), balanceFailed());
}

void DNPayVC::orderRefused(const std::optional<std::string>& message) {
    // First, so that the button comes back on both roads below.
    payBtn->setEnabled(true);
    // "11" is a signal and not a text for the player: the order counts as paid without an outside
    // payment, and the success notice is shown.
    if (message && *message == "11") {
        payWithFree();
        return;
    }
    HVNMessage::showMessage(message ? message : std::optional<std::string>(kDNServerError), view().get());
    // The player sees the server's message, but closing the page afterwards reports this fixed
    // text with code "3".
    keepFailure("无法通知服务器", "3");
}

void DNPayVC::goToAlipayAppPayWithUrl(const std::string& path) {
    // Each try gets a new number, taken before payOrder copies it into the request.
    order_.orderNumber = URLEncode::getOrderNumber();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNPayAPI::doAlipayAppPayWithMoney(
        payOrder(order_.money, DNPayMoney::format(order_.payCents)), path,
        [weak](const AlipayInfo& info) {
            // If the page was closed while the server prepared the order, the payment is not
            // started at all.
            if (!weak.lock())
                return;
            auto& plug = DNPayPlug::sharedInstance();
            // Both fields are set before doPay, which reads payWay at once and, for 0, builds the
            // payment from alipayInfo in the same call.
            plug.alipayInfo = info;
            plug.payWay = 0;
            plug.doPay([weak](unsigned, const std::string& status, const std::optional<DNPayError>& error) {
                auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
                // The page can outlive its order, for instance when endAllForLostLogin has ended
                // it; a late result must not bring up a notice for an order already reported.
                if (!self || self->order_.reported)
                    return;
                // The wallet's result is the outcome: "充值成功" without an
                // error, or "取消充值" / "充值失败" with one.
                self->showNotice(error, status, status);
            });
        },
        guarded<DNPayVC>(weak, [](DNPayVC& self, const DNString& message) { self.orderRefused(message); }));
}

void DNPayVC::goToGFWxPayWithUrl(const std::string& path) {
    order_.orderNumber = URLEncode::getOrderNumber();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNPayAPI::doWxPayWithMoney(
        payOrder(order_.money, DNPayMoney::format(order_.payCents)), path,
        [weak](const NotifyServer& reply) {
            auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
            if (!self)
                return;
            auto page = std::make_shared<DNWebPayVC>();
            page->url = DNText(reply.url).value_or("");
            page->isGFWXH5 = true;
            page->UIViewController::setTitle("微信支付");
            page->navigationItem().setTitle("微信支付");
            page->webViewCallBack = guarded<DNPayVC>(weak, [](DNPayVC& self, DNWebPayVC& ended) {
                ended.webViewCallBack = nullptr; // one end per page
                self.payBtn->setEnabled(true);
                // Pops only if the web page is still on top. If the player has left it already, a
                // pop would take away another page.
                if (auto* nav = self.navigationController(); nav && nav->topViewController().get() == &ended)
                    nav->popViewController(true);
                if (self.order_.reported)
                    return;
                // Leaving the web page does not tell whether the player paid. The notice therefore
                // shows "支付中..." but holds a failure, which is what gets reported if it is closed
                // before a confirmation. It is set up before loadTimer, whose first request goes
                // out at once and may change it.
                self.showNotice(DNPayError{"支付失败", 1, nlohmann::json::object()}, "支付失败", "支付中...");
                self.loadTimer();
            });
            if (auto* nav = self->navigationController())
                nav->pushViewController(page, true);
        },
        guarded<DNPayVC>(weak, [](DNPayVC& self, const DNString& message) { self.orderRefused(message); }));
}

void DNPayVC::payWithFree() {
    // No error is given, so either button of the notice ends the order as a success.
    showNotice(std::nullopt, "支付成功", "支付成功");
}

std::shared_ptr<DNPayNoticeView> DNPayVC::noticeView() {
    // Made once and used again, so the timer and showNotice work on the same notice. Its blocks
    // hold the page weakly because the page owns the notice.
    if (!noticeView_) {
        noticeView_ = std::make_shared<DNPayNoticeView>();
        std::weak_ptr<UIViewController> weak = weak_from_this();
        noticeView_->goToGameBlock = [weak](const std::optional<DNPayError>& error,
                                            const std::string& status) {
            if (auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock()))
                self->endThroughNotice(error, status, false);
        };
        noticeView_->goToApplyBlock = [weak](const std::optional<DNPayError>& error,
                                             const std::string& status) {
            if (auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock()))
                self->endThroughNotice(error, status, true);
        };
    }
    return noticeView_;
}

std::shared_ptr<UIView> DNPayVC::coverView() {
    if (!coverView_) {
        // Covers the whole screen and lies over the page, so a tap beside the notice does not
        // reach the buttons below.
        coverView_ = std::make_shared<UIView>(UIScreen::mainScreen().bounds());
        coverView_->setBackgroundColor(UIColor::rgb(0, 0, 0, 0.2));
        coverView_->setAccessibilityIdentifier("dn_pay_cover");
    }
    return coverView_;
}

void DNPayVC::showNotice(const std::optional<DNPayError>& error, const std::string& status,
                         const std::string& shown) {
    auto notice = noticeView();
    notice->payError = error;
    // status is what the caller will be told, shown is what the player reads; they differ while a
    // WeChat payment is waiting for confirmation.
    notice->payStatus = status;
    notice->statusL->setText(shown);
    // Why a payment failed, as the provider put it.
    const auto why = error ? DNText(DNMember(error->userInfo, "ErrorInfo")) : std::nullopt;
    notice->detailL->setText(why.value_or(""));
    auto cover = coverView();
    if (auto* top = HVNWindowManager::topWindow())
        cover->setFrame(top->bounds());
    // Follows the cover's new frame, since the centre is worked out from its bounds.
    notice->setCenter({cover->bounds().size.width / 2, cover->bounds().size.height / 2});
    // Both additions are skipped when the view already has a superview, so a second notice only
    // changes the texts of the one that is up.
    if (!notice->superview())
        cover->addSubview(notice);
    if (auto* top = HVNWindowManager::topWindow(); top && !cover->superview())
        top->addSubview(cover);
}

// error and status refer to fields of the notice itself. The pointer locked by the calling block
// keeps the page, and so the notice, alive until this returns.
void DNPayVC::endThroughNotice(const std::optional<DNPayError>& error, const std::string& status,
                               bool apply) {
    if (coverView_)
        coverView_->removeFromSuperview();
    // Stops the polling before the outcome is reported, so no later confirmation touches the
    // notice.
    close();
    // The error alone decides between the two reports; status is only the text passed along.
    // Failures that end through the notice carry code "1".
    if (error)
        reportFailure(status, "1");
    else
        reportSuccess(status);
    if (!apply)
        return;
    const std::string box = std::string(DNApi::kBoxScheme) + DNApi::kBoxFanli;
    auto& app = UIApplication::sharedApplication();
    // If no app answers the box's address, its web page is opened instead, with the channel id in
    // "ag"; without a channel id the parameter stays empty.
    if (app.canOpenURL(box)) {
        app.openURL(box);
    } else {
        const std::string web =
            DNApi::boxWebBase() + "?ag=" + ShareVale::sharedInstance().chanelid().value_or("");
        HVNOpenOutside(web);
    }
}

void DNPayVC::loadTimer() {
    // Ends an earlier round first, so that two timers do not run side by side.
    pause();
    pollsLeft_ = std::make_shared<int>(kPolls);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto tick = [weak](NSTimer&) {
        auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
        if (!self || !self->pollsLeft_)
            return;
        // The counter runs from 30 down to 0 with a request at each value, the first at once and
        // the last about 60 seconds later. The next tick finds -1 and stops. The notice then keeps
        // the outcome it had.
        if (*self->pollsLeft_ < 0) {
            self->pause();
            return;
        }
        // The counter's pointer also names the round. pause() and a new loadTimer change
        // pollsLeft_, so a late reply no longer matches and is dropped. The copy held by the reply
        // keeps the address from being used again meanwhile.
        const auto generation = self->pollsLeft_;
        DNCentreAPI::webPayResult(
            [weak, generation](const DNWebPayResultReply& reply) {
                auto self = std::dynamic_pointer_cast<DNPayVC>(weak.lock());
                // Any reply whose status reads as the integer 1 (a number or
                // its text) confirms, whatever else it carries.
                if (!self || self->pollsLeft_ != generation || !reply.confirmed)
                    return;
                auto notice = self->noticeView();
                // Clearing the error turns the waiting failure into a success: endThroughNotice
                // will now report the order as paid when the player closes the notice.
                notice->payError.reset();
                notice->payStatus = "支付成功";
                notice->statusL->setText("支付成功");
                notice->detailL->setText("");
                // Ends the round, so further replies still on their way are ignored.
                self->pause();
            },
            [] { platform::log(kDNLogTag, platform::LogLevel::Info, "payment confirmation: no reply"); });
        --*self->pollsLeft_;
    };
    timer_ = NSTimer::scheduledTimer(kPollInterval, true, tick);
    NSTimer& timer = *timer_;
    // The timer first fires after a full interval, so the first request is made by hand.
    tick(timer);
}

void DNPayVC::pause() {
    if (timer_) {
        timer_->invalidate();
        timer_.reset();
    }
    // Dropping the counter also cuts off replies still on their way, which compare it with their
    // own. Calling pause() again has no effect.
    pollsLeft_.reset();
}

void DNPayVC::reportSuccess(const std::string& message) {
    if (order_.reported)
        return;
    // Set before the block runs, so that a caller who closes the page or ends the order from
    // inside it does not get a second report.
    order_.reported = true;
    order_.pendingFailure.reset();
    if (order_.success)
        order_.success(message, order_.money);
}

void DNPayVC::reportFailure(const std::string& message, const std::string& code) {
    // The flag is shared with reportSuccess: whichever report comes first stands, and the other is
    // dropped.
    if (order_.reported)
        return;
    order_.reported = true;
    order_.pendingFailure.reset();
    if (order_.failed)
        order_.failed(message, code, order_.money);
}

void DNPayVC::keepFailure(const std::string& message, const std::string& code) {
    // A newer failure replaces the older one, so closing reports the last try. After the report
    // nothing is kept.
    if (!order_.reported)
        order_.pendingFailure = std::make_pair(message, code);
}

// Takes the page down but reports nothing; each caller has to make the report itself, before or
// after.
void DNPayVC::close() {
    pause();
    hiddenLeftBtn();
    hideHUD();
    if (!ShareVale::sharedInstance().isHideSuspend())
        HVNHelperBtn::show();
    // The amount and the coupon id are reset together, so that neither is left describing a coupon
    // the other has lost.
    order_.afterCouponCents = order_.moneyCents;
    order_.cid.reset();
    // The base class's method is named outright: this class's own popAction calls close() and
    // would recurse without end.
    DNBaseVC::popAction();
}

void DNPayVC::popAction() {
    // Every order ends in one report: closing after a failed try reports
    // that failure, closing before any try reports the order cancelled (not
    // placed).
    auto kept = order_.pendingFailure;
    // The cover belongs to the window, so it has to be removed apart from the page.
    if (coverView_)
        coverView_->removeFromSuperview();
    close();
    // kept is a copy because reportFailure clears order_.pendingFailure before it passes its
    // arguments on; references into that field would be dead by then.
    if (kept)
        reportFailure(kept->first, kept->second);
    else
        reportFailure(kCancelled, kNotPlacedCode);
}
