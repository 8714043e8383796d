/*
 * Lists the player's vouchers one state at a time under a strip of three tabs. A tab tap goes to
 * btnClick, which sets status, empties coupons and asks for the list again; requestPage then sends
 * that status with the page number and appends the rows that come back. cellForRow draws a voucher
 * with setModel and colours it with setStatus, from the tab's status and not from the voucher. So
 * status, the disabled tab and the contents of coupons have to change together.
 */
#include "usercentre/pages/welfare/DNSuMyCouponVC.h"

#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

using namespace platform;
using nlohmann::json;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

// Paired by position with statusArr: 可用 goes with "1", 已使用 with "2" and 不可用 with "0". Reordering
// one list means reordering the other.
const char* const kTitles[] = {"可用", "已使用", "不可用"};

} // namespace

// ---- One voucher ----

DNSuMyCouponCell::DNSuMyCouponCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    // Only the middle of the ticket stretches with the row's width.
    auto stretched = [](const char* name) {
        auto image = DNColor::sdkImageNamed(name);
        // The left 226 points, with the amount, and the right 18 keep their shape. A picture that
        // can't be found gives null instead of a crash on the call.
        return image ? image->resizableImageWithCapInsets({0, 226, 0, 18}) : nullptr;
    };
    // Both tickets are made once per cell, so a reused row that changes state just swaps pictures
    // in setStatus.
    usableBg_ = stretched("dn_tab_myCouponBg1.png");
    otherBg_ = stretched("dn_tab_myCouponBg0.png");
    bgPic = std::make_shared<UIImageView>();
    bgPic->setCornerRadius(8);
    bgPic->setClipsToBounds(true);
    bgPic->setAccessibilityIdentifier("my_coupon_bg");
    // Labels go into bgPic, not contentView, so the frames in layoutSubviews count from the
    // ticket's corner.
    auto make = [this](double size, bool bold, const UIColor& color) {
        auto l = std::make_shared<UILabel>();
        l->setFont(bold ? UIFont::boldSystemFont(size) : UIFont::systemFont(size));
        l->setTextColor(color);
        bgPic->addSubview(l);
        return l;
    };
    contentView().addSubview(bgPic);
    moneyL = make(30, true, UIColor::whiteColor());
    moneyL->setAccessibilityIdentifier("my_coupon_money");
    manL = make(12, false, UIColor::whiteColor());
    showL = make(15, true, UIColor::rgb(0.2, 0.2, 0.2));
    nameL = make(12, false, UIColor::rgb(0.4, 0.4, 0.4));
    timeL = make(11, false, UIColor::gray());
}

void DNSuMyCouponCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    // Leaves 16 points at the sides and 6 above and below: a row 375 by 100 gives a ticket of 343
    // by 88. The max keeps sizes from going negative while the row is still empty.
    bgPic->setFrame(CGRect(16, 6, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 12)));
    const double w = bgPic->bounds().width();
    moneyL->setFrame(CGRect(12, 14, 96, 38));
    manL->setFrame(CGRect(12, 56, 96, 18));
    // The right column starts at 120 and ends 12 before the ticket's edge, hence w - 132: on a
    // ticket 343 wide the texts get 211.
    showL->setFrame(CGRect(120, 12, std::max(0.0, w - 132), 20));
    nameL->setFrame(CGRect(120, 38, std::max(0.0, w - 132), 18));
    timeL->setFrame(CGRect(120, 62, std::max(0.0, w - 132), 16));
}

// Fills in the texts alone; the ticket's picture and colour come from setStatus. With pay_money
// "100" and coupon_money "10", manL reads "满100可用" and showL "满100减10".
void DNSuMyCouponCell::setModel(const DNSuCouponModel& m) {
    model = m;
    NSAttributedString money;
    NSAttributedRun sign;
    sign.text = "¥";
    sign.font = UIFont::systemFont(20);
    money.append(sign);
    NSAttributedRun amount;
    amount.text = m.coupon_money;
    money.append(amount);
    moneyL->setAttributedText(money);
    manL->setText("满" + m.pay_money + "可用");
    showL->setText("满" + m.pay_money + "减" + m.coupon_money);
    nameL->setText(m.gamename + "可用");
    timeL->setText(m.end_time + "到期");
    setNeedsLayout();
}

void DNSuMyCouponCell::setStatus(const std::string& s) {
    status = s;
    // Just "1" counts as usable; "2" (used) and "0" (not usable) share the grey look.
    const bool usable = DNIntValue(json(s)) == 1;
    bgPic->setImage(usable ? usableBg_ : otherBg_);
    bgPic->setBackgroundColor(usable ? hex("#6137E7") : UIColor::white(0.75, 1));
}

// ---- The page ----

// The server sends no status with these pages.
DNSuMyCouponVC::DNSuMyCouponVC() {
    // Set in the constructor, so it already holds when _initUI starts the first load.
    showsRefusals = false;
}

// Calls DNRefreshViewController by name and so passes over the direct base, DNPagedListVC: setup
// put into a viewDidLoad there does not reach this page.
void DNSuMyCouponVC::viewDidLoad() {
    // Not the posts' look: a grey list under the tab strip.
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNSuMyCouponVC::_initUI() {
    navTitleL->setText("我的抵扣券");
    navTitleL->sizeToFit();
    // Has to agree with topView, which starts with the first tab disabled as the current one.
    status = "1";
    view()->addSubview(topView());
    tableView()->setBackgroundColor(UIColor::rgb(245.0 / 255, 245.0 / 255, 245.0 / 255));
    tableView()->setAccessibilityIdentifier("my_coupon_list");
    viewWillLayoutSubviews();
    tableView()->setRowHeight(kRowHeight);
    // The first load comes last, once status, the tabs and the table are set up.
    tableViewDidTriggerHeaderRefresh();
}

// The list takes what is left below the tabs. In bounds 667 high with the strip at 64, top is 64 +
// 45 = 109 and the list is 558 high.
CGRect DNSuMyCouponVC::listFrame(const CGRect& b) {
    const double top = topView()->frame().maxY();
    return CGRect(0, top, b.width(), std::max(0.0, b.height() - top));
}

// Builds the strip on the first call and returns the same view afterwards. Tab widths come from
// the page's width at that moment and are not worked out again: 375 gives three tabs of 125.
std::shared_ptr<UIView> DNSuMyCouponVC::topView() {
    if (topView_)
        return topView_;
    const double w = view()->bounds().width();
    topView_ = std::make_shared<UIView>(CGRect(0, DNWelfare::hasBottomSafeArea() ? 88 : 64, w, 45));
    topView_->setBackgroundColor(UIColor::whiteColor());
    topView_->setAccessibilityIdentifier("my_coupon_tabs");
    auto bar = std::make_shared<UIView>(CGRect(0, 45 - 3, 40, 3));
    bar->setBackgroundColor(hex("#4958A7"));
    // A weak reference is enough: the strip owns the bar once it is added below, and the local
    // pointer keeps it alive until then.
    indicator = bar;
    const double bw = w / 3;
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<UIButton>(CGRect(bw * i, 0, bw, 45));
        b->setTag(kFirstTag + i);
        b->setTitle(kTitles[i]);
        b->setTitleColor(hex("#959697"));
        // The current tab is the disabled one, so this colour marks the selection, and the button
        // takes no further taps until another tab is chosen.
        b->setTitleColor(hex("#4958A7"), UIControlStateDisabled);
        b->setTitleFont(UIFont::systemFont(15));
        b->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuMyCouponVC& s, UIControl& c) {
                         s.btnClick(static_cast<UIButton&>(c));
                     }));
        if (i == 0) {
            b->setEnabled(false);
            b->setTitleFont(UIFont::systemFont(16));
            bar->setCenter({b->center().x, bar->center().y});
            nowBtn = b;
        }
        topView_->addSubview(b);
    }
    // Added after the buttons so that it is drawn over them.
    topView_->addSubview(bar);
    return topView_;
}

// Moves the selection to the tapped tab: swaps which button is disabled, slides the bar, then
// loads the vouchers of the new state. A tap on the current tab changes nothing.
void DNSuMyCouponVC::btnClick(UIButton& sender) {
    auto now = nowBtn.lock();
    if (now.get() == &sender)
        return;
    sender.setEnabled(false);
    if (now)
        now->setEnabled(true);
    UIView::animate(0.25, [&] {
        sender.setTitleFont(UIFont::systemFont(16));
        if (now)
            now->setTitleFont(UIFont::systemFont(15));
        if (auto bar = indicator.lock())
            bar->setCenter({sender.center().x, bar->center().y});
    });
    nowBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    // Tag 11 gives index 1 and so status "2". A tag below kFirstTag wraps to a huge index, and an
    // index outside the list falls back to the first status, "1".
    const auto index = static_cast<std::size_t>(sender.tag() - kFirstTag);
    status = index < statusArr.size() ? statusArr[index] : statusArr[0];
    // The old tab's vouchers go at once, so a failed load never shows them
    // under the new tab.
    coupons.clear();
    // Reloaded straight after the clear, so the table's row count matches the empty list while the
    // request is on its way.
    tableView()->reloadData();
    reloadList();
}

// Hands onPage the reply and a block that stores its rows, clearing the old ones first when told
// to. The block holds reply by reference, so it is valid only during the onPage call, and rows
// points into this page, so the page must still exist when the block runs.
void DNSuMyCouponVC::requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply) {
    auto* rows = &coupons;
    DNCentreAPI::myCoupons(
        status, pagecode,
        [rows, onPage = std::move(onPage)](const DNListReply<DNClaimableCoupon>& reply) {
            onPage(reply, [rows, &reply](bool clear) {
                if (clear)
                    rows->clear();
                rows->insert(rows->end(), reply.rows.begin(), reply.rows.end());
            });
        },
        std::move(noReply));
}

std::shared_ptr<UITableViewCell> DNSuMyCouponVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNSuMyCouponCell>(table.dequeueReusableCell(DNSuMyCouponCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNSuMyCouponCell>();
    const auto row = static_cast<std::size_t>(path.row);
    if (row < coupons.size())
        cell->setModel(coupons[row]);
    // Set on every use, because a reused cell may still carry the look of another tab.
    cell->setStatus(status);
    return cell;
}
