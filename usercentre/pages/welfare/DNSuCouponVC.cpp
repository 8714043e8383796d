/*
 * Lets the user claim vouchers, one by one or all at once, and holds the pop-up that claims a
 * voucher for a chosen sub-account. On the page, a row tap or the claim-all button puts a key into
 * pending_, sends the request, and one handler deals with both reply and failure. A claimed row is
 * marked and collapses to zero height, so row numbers and coupons stay in step. The pop-up works
 * apart from the page: its records are loaded for its cid, a tap stores the choice in selectDic,
 * and an accepted claim closes it.
 */
#include "usercentre/pages/welfare/DNSuCouponVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNAskingButton.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNSuMyCouponVC.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

using namespace platform;
using nlohmann::json;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

const UIColor kDarkGrey = UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3);

// What a claim's handler is given when no reply came.
DNReplyStatus unreachable() {
    // The handlers test unreadable before anything else, so the empty message in this status is
    // not shown.
    DNReplyStatus none;
    none.unreadable = true;
    return none;
}

} // namespace

// ---- The voucher ----

bool DNSuCouponModel::isGot() const {
    // claim() writes "1" into this same field after a success, so a row claimed here and one the
    // server reports as taken go through one test.
    return DNBoolValue(is_get);
}

std::string DNSuCouponModel::cidText() const {
    // A missing id becomes the empty string. The result serves both as the key in pending_ and as
    // the id sent with the claim.
    return DNText(cid).value_or("");
}

DNSuCouponCell::DNSuCouponCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    bgPic = std::make_shared<UIImageView>();
    // The ticket's stub (left) and its punched edge (right) keep their shape
    // however wide the row.
    if (auto bg = DNColor::sdkImageNamed("dn_su_couponCellBg.png"))
        bgPic->setImage(bg->resizableImageWithCapInsets({0, 36, 0, 179}));
    // Set whether or not the picture was found, so without it the ticket is still a white rounded
    // card.
    bgPic->setBackgroundColor(UIColor::whiteColor());
    bgPic->setCornerRadius(8);
    bgPic->setClipsToBounds(true);
    moneyL = std::make_shared<UILabel>();
    moneyL->setFont(UIFont::boldSystemFont(28));
    moneyL->setTextColor(hex("#FF5533"));
    moneyL->setTextAlignment(NSTextAlignment::Center);
    moneyL->setAccessibilityIdentifier("coupon_money");
    manL = std::make_shared<UILabel>();
    manL->setFont(UIFont::systemFont(12));
    manL->setTextColor(kDarkGrey);
    manL->setTextAlignment(NSTextAlignment::Center);
    showL = std::make_shared<UILabel>();
    showL->setFont(UIFont::boldSystemFont(14));
    showL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(UIColor::gray());
    contentView().addSubview(bgPic);
    for (const auto& l : {moneyL, manL, showL, timeL})
        bgPic->addSubview(l);
}

// The labels sit in the ticket's own coordinates: the amount and its condition in the left 100
// points, the rest from 112 on with 12 left free at the right. A row 375 wide gives a ticket of
// 343 and texts of 219. The lower bounds of 0 matter for claimed rows, whose height is 0 and would
// otherwise give the ticket -16.
void DNSuCouponCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    bgPic->setFrame(CGRect(16, 8, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 16)));
    const double w = bgPic->bounds().width();
    moneyL->setFrame(CGRect(0, 16, 100, 34));
    manL->setFrame(CGRect(0, 54, 100, 18));
    showL->setFrame(CGRect(112, 20, std::max(0.0, w - 124), 20));
    timeL->setFrame(CGRect(112, 50, std::max(0.0, w - 124), 18));
}

// Copies the voucher and builds the texts from it; a pay_money of 100 reads "满100元可用". The labels
// are all rewritten, so a reused cell keeps nothing of its former voucher.
void DNSuCouponCell::setModel(const DNSuCouponModel& m) {
    model = m;
    moneyL->setText(m.coupon_money);
    manL->setText("满" + m.pay_money + "元可用");
    showL->setText("适用于《" + m.gamename + "》");
    timeL->setText(m.time);
    setNeedsLayout();
}

// ---- The page ----

std::shared_ptr<DNSuCouponVC> DNSuCouponVC::fromStoryboard() {
    return DNWelfare::fromStoryboard<DNSuCouponVC>("DNSuCouponVC");
}

void DNSuCouponVC::loadView() {
    auto v = std::make_shared<DNWelfare::LayoutView>(UIScreen::mainScreen().bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The controller owns this view, so the callback holds it weakly to avoid a cycle.
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNSuCouponVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNSuCouponVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    // The scene's own controls: claim all above the list, the box page below.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Wraps a member function as a tap handler that first checks that the page is still there, so
    // both buttons below share the same guard.
    auto on = [weak](void (DNSuCouponVC::*f)()) {
        return [weak, f](UIControl&) {
            if (auto s = std::static_pointer_cast<DNSuCouponVC>(weak.lock()))
                ((*s).*f)();
        };
    };
    allBtn_ = std::make_shared<UIButton>();
    allBtn_->setTitle("一键领取");
    allBtn_->setTitleFont(UIFont::systemFont(15));
    allBtn_->setTitleColor(UIColor::whiteColor());
    allBtn_->setBackgroundColor(hex("#6137E7"));
    allBtn_->setCornerRadius(18);
    allBtn_->setClipsToBounds(true);
    allBtn_->setAccessibilityIdentifier("coupon_all");
    allBtn_->addTarget(UIControlEventTouchUpInside, on(&DNSuCouponVC::getAllCoupons));
    boxBtn_ = std::make_shared<UIButton>();
    boxBtn_->setTitle("前往盒子领取更多抵扣券");
    boxBtn_->setTitleFont(UIFont::systemFont(14));
    boxBtn_->setTitleColor(hex("#6137E7"));
    boxBtn_->setAccessibilityIdentifier("coupon_box");
    boxBtn_->addTarget(UIControlEventTouchUpInside, on(&DNSuCouponVC::goToBox));
    view()->addSubview(allBtn_);
    view()->addSubview(boxBtn_);
    // Comes last because it lays out the two buttons made above and sends the first request.
    _initUI();
}

// Made once and returned again on later calls. _initUI() relies on that: it asks twice, for the
// size and then for the button itself, and must get the same one.
std::shared_ptr<UIButton> DNSuCouponVC::navBtn() {
    if (!navBtn_) {
        navBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 80, 25));
        navBtn_->setTitle("我的抵扣券");
        navBtn_->setTitleColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
        navBtn_->setTitleFont(UIFont::systemFont(14));
        navBtn_->setAccessibilityIdentifier("coupon_mine");
        navBtn_->addTarget(UIControlEventTouchUpInside,
                           guarded(this, [](DNSuCouponVC& s, UIControl&) { s.goToMyCouponVC(); }));
    }
    return navBtn_;
}

void DNSuCouponVC::_initUI() {
    navTitleL->setText("抵扣券领取");
    navTitleL->sizeToFit();
    // The bar item is given a plain view that takes its 80 by 25 size from the button it holds.
    auto holder = std::make_shared<UIView>(navBtn()->bounds());
    holder->addSubview(navBtn());
    navigationItem().setRightBarButtonItem(std::make_shared<UIBarButtonItem>(holder));
    tableView()->setBackgroundColor(UIColor::rgb(245.0 / 255, 245.0 / 255, 245.0 / 255));
    tableView()->setAccessibilityIdentifier("coupon_list");
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

// Places the list between the claim-all button above and the box button below, with larger margins
// when there is a bottom safe area. On a page 667 high without one, the list runs from 131 to 595,
// claim-all from 81 to 117 and the box button from 611 to 647.
void DNSuCouponVC::viewWillLayoutSubviews() {
    const CGRect b = view()->bounds();
    const bool inset = DNWelfare::hasBottomSafeArea();
    const double top = inset ? 155 : 131, bottom = inset ? 106 : 72;
    tableView()->setFrame(CGRect(0, top, b.width(), std::max(0.0, b.height() - top - bottom)));
    // The buttons are made only after the base class's viewDidLoad(), so a layout pass before that
    // finds them null.
    if (allBtn_)
        allBtn_->setFrame(CGRect(b.width() / 2 - 80, top - 50, 160, 36));
    if (boxBtn_)
        boxBtn_->setFrame(CGRect(16, b.height() - bottom + 16, std::max(0.0, b.width() - 32), 36));
}

void DNSuCouponVC::tableViewDidTriggerHeaderRefresh() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::claimableCoupons(
        [weak](const DNClaimableCouponsReply& reply) {
            auto s = std::static_pointer_cast<DNSuCouponVC>(weak.lock());
            if (!s)
                return;
            if (!reply.ok()) {
                HVNMessage::showMessage(reply.message, s->view().get());
                return;
            }
            s->coupons.assign(reply.coupons.begin(), reply.coupons.end());
            // The request carries no page number, so the list is recorded as page 1 of 1. Both
            // numbers are set before the finishing call.
            s->page = 1;
            s->totalPage = 1;
            s->setShowRefreshFooter(true);
            s->tableViewDidFinishTriggerHeader(true, true);
        },
        [weak] {
            if (auto s = std::static_pointer_cast<DNSuCouponVC>(weak.lock()))
                s->tableViewDidFinishTriggerHeader(true, false);
        });
}

// Visibility is set on each use and not only for claimed rows, because a reused cell may still be
// hidden from the voucher it showed before.
std::shared_ptr<UITableViewCell> DNSuCouponVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNSuCouponCell>(table.dequeueReusableCell(DNSuCouponCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNSuCouponCell>();
    const auto row = static_cast<std::size_t>(path.row);
    if (row < coupons.size()) {
        // A claimed voucher keeps its place with no height.
        cell->setHidden(coupons[row].isGot());
        cell->setModel(coupons[row]);
    }
    return cell;
}

// The counterpart of the hiding in cellForRow(): claimed vouchers and rows past the end get height
// 0, others kRowHeight. Keeping the row instead of deleting it means a row number is still an
// index into coupons.
double DNSuCouponVC::heightForRow(UITableView&, NSIndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    return row < coupons.size() && !coupons[row].isGot() ? kRowHeight : 0;
}

void DNSuCouponVC::didSelectRow(UITableView&, NSIndexPath path) {
    claim(static_cast<std::size_t>(path.row));
}

// Claims one voucher. Rows out of range or already claimed are ignored, and so is a second tap
// while the same id is in flight, because inserting it into pending_ then fails.
void DNSuCouponVC::claim(std::size_t row) {
    if (row >= coupons.size() || coupons[row].isGot())
        return;
    const std::string cid = coupons[row].cidText();
    if (!pending_.insert(cid).second)
        return;
    auto done = guarded(this, [cid](DNSuCouponVC& s, const DNReplyStatus& reply) {
        // Done before the outcome is looked at, so a refused or failed claim can be tapped again.
        s.pending_.erase(cid);
        if (reply.unreadable) {
            HVNMessage::showMessage(std::string(kDNServerError), s.view().get());
            return;
        }
        if (!reply.ok()) {
            HVNMessage::showMessage(reply.message, s.view().get());
            return;
        }
        HVNMessage::showMessage(std::string("领取成功"), s.view().get());
        // The row is found again by its id: the list may have changed meanwhile.
        for (auto& c : s.coupons)
            if (c.cidText() == cid)
                c.is_get = "1";
        // Reloading makes the table ask for heights again, which is what closes up the claimed
        // row.
        s.tableView()->reloadData();
    });
    // A failed request goes through the same handler with a made-up status, so the clearing of
    // pending_ is written once.
    DNCentreAPI::claimCoupon(cid, done, [done] { done(unreachable()); });
}

// Claims everything in one request. The key "*" shares pending_ with the voucher ids, so it stops
// a second claim-all but not a claim of a single row.
void DNSuCouponVC::getAllCoupons() {
    if (!pending_.insert("*").second)
        return;
    // The returned function has to be called once the outcome is known; the handler does so first,
    // ahead of its early returns.
    auto answered = DNHoldUntilAnswered(allBtn_);
    auto done = guarded(this, [answered](DNSuCouponVC& s, const DNReplyStatus& reply) {
        answered();
        s.pending_.erase("*");
        if (reply.unreadable) {
            HVNMessage::showMessage(std::string(kDNServerError), s.view().get());
            return;
        }
        if (!reply.ok()) {
            HVNMessage::showMessage(reply.message, s.view().get());
            return;
        }
        HVNMessage::showMessage(std::string("领取成功"), s.view().get());
        // After a success the rows are dropped locally and no new list is requested, unlike a
        // single claim, which only marks its row.
        s.coupons.clear();
        s.tableView()->reloadData();
    });
    DNCentreAPI::claimAllCoupons(done, [done] { done(unreachable()); });
}

void DNSuCouponVC::goToBox() {
    // Without a configured address the tap does nothing.
    if (auto url = ShareVale::sharedInstance().iosWapBoxUrl())
        HVNOpenOutside(*url, view().get());
}

void DNSuCouponVC::goToMyCouponVC() {
    // Outside a navigation controller there is nowhere to push to, and the tap has no effect.
    if (auto* nav = navigationController())
        nav->pushViewController(std::make_shared<DNSuMyCouponVC>(), true);
}

// ---- The sub-account pop-up ----

DNSuCouponSubViewCol::DNSuCouponSubViewCol() {
    subL = std::make_shared<UILabel>();
    subL->setFont(UIFont::systemFont(13));
    subL->setTextAlignment(NSTextAlignment::Center);
    statusL = std::make_shared<UILabel>();
    statusL->setFont(UIFont::systemFont(11));
    statusL->setTextAlignment(NSTextAlignment::Center);
    addSubview(subL);
    addSubview(statusL);
    subL->setBorder(1, UIColor::lightGray());
    statusL->setBorder(1, UIColor::white(200.0 / 255, 1));
    // Comes last because it colours subL, which must exist by then; it gives a new cell its
    // unselected look.
    setSelected(false);
}

// Splits the cell 60 to 40: at the 50-point item height the name gets 30 and the status 20.
void DNSuCouponSubViewCol::layoutSubviews() {
    const CGRect b = bounds();
    subL->setFrame(CGRect(0, 0, b.width(), b.height() * 0.6));
    statusL->setFrame(CGRect(0, b.height() * 0.6, b.width(), b.height() * 0.4));
}

void DNSuCouponSubViewCol::setDic(const DNClaimRecord& d) {
    dic = d;
    subL->setText(d.nickname);
    const std::string& status = d.status;
    statusL->setText(status);
    // Only this exact text counts as unclaimed; any other status, an empty one included, gets the
    // filled look.
    if (status == "未领") {
        statusL->setBackgroundColor(UIColor::clear());
        statusL->setTextColor(UIColor::lightGray());
    } else {
        statusL->setBackgroundColor(hex("#b5bcd5"));
        statusL->setTextColor(hex("#4958A7"));
    }
}

// Repaints the name's border and text for both states, so a reused cell loses an old highlight.
// The status label does not change with selection.
void DNSuCouponSubViewCol::setSelected(bool on) {
    UICollectionViewCell::setSelected(on);
    subL->setBorder(1, on ? hex("#4958A7") : UIColor::lightGray());
    subL->setTextColor(on ? hex("#4958A7") : kDarkGrey);
}

DNSuCouponSubView::DNSuCouponSubView() : UIView(CGRect(0, 0, 300, 320)) {}

// Built in two steps because awake() calls shared_from_this(), which needs a shared_ptr that
// already owns the view; inside the constructor there is none yet.
std::shared_ptr<DNSuCouponSubView> DNSuCouponSubView::create() {
    std::shared_ptr<DNSuCouponSubView> v(new DNSuCouponSubView());
    v->awake();
    return v;
}

void DNSuCouponSubView::awake() {
    setBackgroundColor(UIColor::whiteColor());
    setCornerRadius(10);
    setClipsToBounds(true);
    setAccessibilityIdentifier("coupon_sub_view");
    UICollectionViewFlowLayout layout;
    // Two columns fit exactly: the 300-point pop-up less 15 on each side leaves 270, which is 125
    // + 20 + 125. Widening the items or the spacing would break the row.
    layout.itemSize = {125, 50};
    layout.minimumInteritemSpacing = 20;
    layout.minimumLineSpacing = 10;
    collectionView = std::make_shared<UICollectionView>(CGRect(), layout);
    collectionView->setBackgroundColor(UIColor::clear());
    collectionView->registerCell(DNSuCouponSubViewCol::kReuseId,
                                 [] { return std::make_shared<DNSuCouponSubViewCol>(); });
    auto self = std::static_pointer_cast<DNSuCouponSubView>(shared_from_this());
    collectionView->setDataSource(std::static_pointer_cast<UICollectionViewDataSource>(self));
    collectionView->setDelegate(std::static_pointer_cast<UICollectionViewDelegate>(self));
    addSubview(collectionView);
    // The view owns both buttons, so their handlers get a weak pointer to it.
    std::weak_ptr<UIView> weak = self;
    closeBtn_ = std::make_shared<UIButton>();
    closeBtn_->setTitle("×");
    closeBtn_->setTitleColor(UIColor::gray());
    closeBtn_->setTitleFont(UIFont::systemFont(22));
    closeBtn_->setAccessibilityIdentifier("coupon_sub_close");
    closeBtn_->setTakesEscape(true);
    closeBtn_->addTarget(
        UIControlEventTouchUpInside,
        guarded<DNSuCouponSubView>(weak, [](DNSuCouponSubView& s, UIControl&) { s.doClose(); }));
    getBtn_ = std::make_shared<UIButton>();
    getBtn_->setTitle("领取");
    getBtn_->setTitleColor(UIColor::whiteColor());
    getBtn_->setBackgroundColor(hex("#4958A7"));
    getBtn_->setCornerRadius(17);
    getBtn_->setClipsToBounds(true);
    getBtn_->setAccessibilityIdentifier("coupon_sub_get");
    getBtn_->addTarget(UIControlEventTouchUpInside,
                       guarded<DNSuCouponSubView>(weak, [](DNSuCouponSubView& s, UIControl&) { s.doGet(); }));
    addSubview(closeBtn_);
    addSubview(getBtn_);
    dataSource.clear();
}

// The list takes what is left between the 44-point top strip and the 60 points kept for the claim
// button. At a height of 320 that is 216, enough for three full rows (170 with spacing) and part
// of a fourth.
void DNSuCouponSubView::layoutSubviews() {
    const CGRect b = bounds();
    closeBtn_->setFrame(CGRect(b.width() - 40, 4, 36, 36));
    collectionView->setFrame(
        CGRect(15, 44, std::max(0.0, b.width() - 30), std::max(0.0, b.height() - 44 - 60)));
    getBtn_->setFrame(CGRect(b.width() / 2 - 60, b.height() - 50, 120, 34));
}

// A cid that reads as 0 stands for all vouchers instead of one. loadData() and doGet() both pass
// this on, so the records shown and the claim sent use the same mode.
bool DNSuCouponSubView::forAll() const {
    return DNIntValue(json(cid)) == 0;
}

// Uses cid as it is at the time of the call, so cid has to be set first. A refusal or failure
// shows a message and keeps the records already there.
void DNSuCouponSubView::loadData() {
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::couponClaimRecord(
        cid, forAll(),
        [weak](const DNClaimRecordReply& reply) {
            auto s = std::static_pointer_cast<DNSuCouponSubView>(weak.lock());
            if (!s)
                return;
            if (!reply.ok()) {
                HVNMessage::showMessage(reply.message, s.get());
                return;
            }
            s->dataSource = reply.records;
            s->collectionView->reloadData();
        },
        [weak] {
            if (auto s = std::static_pointer_cast<DNSuCouponSubView>(weak.lock()))
                HVNMessage::showMessage(std::string(kDNServerError), s.get());
        });
}

std::shared_ptr<UICollectionViewCell> DNSuCouponSubView::cellForItem(UICollectionView& view,
                                                                     NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNSuCouponSubViewCol>(
        view.dequeueReusableCell(DNSuCouponSubViewCol::kReuseId, path));
    if (!cell)
        cell = std::make_shared<DNSuCouponSubViewCol>();
    const auto i = static_cast<std::size_t>(path.row);
    if (i < dataSource.size()) {
        cell->setDic(dataSource[i]);
        // The choice is compared by value, not by position, so it stays highlighted after a reload
        // even if its record has moved.
        cell->setSelected(selectDic && *selectDic == dataSource[i]);
    }
    return cell;
}

// Stores a copy of the record, so the choice does not depend on dataSource staying the same. The
// full reload then clears the former highlight and draws the new one.
void DNSuCouponSubView::didSelectItem(UICollectionView& view, NSIndexPath path) {
    const auto i = static_cast<std::size_t>(path.row);
    if (i >= dataSource.size())
        return;
    selectDic = dataSource[i];
    view.reloadData();
}

// Claims for the chosen sub-account. Without a choice it only asks for one, and claiming_ turns
// away further taps until the outcome is in. An accepted claim closes the pop-up; a refused one
// leaves it open with the choice intact.
void DNSuCouponSubView::doGet() {
    if (!selectDic) {
        HVNMessage::showMessage(std::string("请选择要领取的小号"), this);
        return;
    }
    if (claiming_)
        return;
    claiming_ = true;
    auto answered = DNHoldUntilAnswered(getBtn_);
    std::weak_ptr<UIView> weak = weak_from_this();
    DNCentreAPI::claimCouponFor(
        cid, forAll(), selectDic->id,
        [weak, answered](const DNReplyStatus& reply) {
            // Called before the weak pointer is checked, so the button's hold ends even when the
            // pop-up is already gone.
            answered();
            auto s = std::static_pointer_cast<DNSuCouponSubView>(weak.lock());
            if (s)
                s->claiming_ = false;
            if (reply.unreadable) {
                if (s)
                    HVNMessage::showMessage(std::string(kDNServerError), s.get());
                return;
            }
            // Shown without naming the pop-up as its view, because the pop-up may have been closed
            // meanwhile and is closed just below on success.
            HVNMessage::showMessage(reply.message);
            if (s && reply.ok())
                s->doClose();
        },
        [weak, answered] {
            answered();
            if (auto s = std::static_pointer_cast<DNSuCouponSubView>(weak.lock())) {
                s->claiming_ = false;
                HVNMessage::showMessage(std::string(kDNServerError), s.get());
            }
        });
}

// Takes the covering view off the screen, then the pop-up out of the cover, and clears the choice
// and the records. Without a superview only the clearing happens.
void DNSuCouponSubView::doClose() {
    // Removal can drop the last reference to the pop-up or its cover, so both are held until the
    // end; the lines after the removal still use members.
    auto keep = shared_from_this();
    if (UIView* cover = superview()) {
        auto keepCover = cover->shared_from_this();
        cover->removeFromSuperview();
        removeFromSuperview();
    }
    selectDic.reset();
    dataSource.clear();
    collectionView->reloadData();
}
