/*
 * Shows gift packs of one type at a time and lets the user claim a pack or copy its code. A tap on
 * a type button moves the violet selection and requests that type by the button's tag; the reply
 * replaces dataSource, fixes the card height from the pack count, then reloads the table and asks
 * for layout. Each row's cell is handed the page's reload callback and the page's shared set of
 * claims in flight. An accepted claim calls that callback, so a row's new state comes from a fresh
 * list and not from a local edit.
 */
#include "usercentre/pages/welfare/DNGiftVC.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

using namespace platform;
using nlohmann::json;

namespace {

const UIColor kViolet = HexExtention::colorWithHexString("#6137E7");
// The order matters: index i becomes tag kFirstTag + i, and loadData() turns that tag back into i
// as the type it requests, so "VIP礼包" is type 2.
const char* const kTypeTitles[] = {"普通礼包", "充值礼包", "VIP礼包"};

} // namespace

DNGiftCell::DNGiftCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(15));
    nameL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    showL = std::make_shared<UILabel>();
    showL->setFont(UIFont::systemFont(13));
    showL->setTextColor(UIColor::rgb(0.4, 0.4, 0.4));
    showL->setNumberOfLines(2);
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(UIColor::gray());
    timeL->setNumberOfLines(2);
    btn = std::make_shared<UIButton>();
    btn->setTitleFont(UIFont::systemFont(13));
    btn->setTitleColor(UIColor::whiteColor());
    // Half of the 28-point height given in layoutSubviews(), which rounds the button into a pill;
    // change the two together.
    btn->setCornerRadius(14);
    btn->setClipsToBounds(true);
    btn->setAccessibilityIdentifier("gift_btn");
    // The button belongs to this cell, so the cell outlives its taps.
    btn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { doBtnClick(); });
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{nameL, showL, timeL, btn})
        contentView().addSubview(v);
}

// The 96 points kept free on the right are the button's 68, its 16 margin and a 12 gap. With a
// width of 343 the text is 231 wide and ends at 247, and the button starts at 259. The last label
// ends at 110, inside the 120-point row.
void DNGiftCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const double w = contentView().bounds().width();
    const double textW = std::max(0.0, w - 16 - 96);
    nameL->setFrame(CGRect(16, 12, textW, 20));
    showL->setFrame(CGRect(16, 38, textW, 36));
    timeL->setFrame(CGRect(16, 78, textW, 32));
    btn->setFrame(CGRect(w - 16 - 68, 46, 68, 28));
}

// Both branches write the same five properties, because a reused cell still carries the look of
// its former pack. The status tested here is the one doBtnClick() tests, so the button's title and
// its action agree.
void DNGiftCell::setDic(const DNGiftPack& dic) {
    dic_ = dic;
    nameL->setText(dic.name);
    if (dic.status) {
        btn->setTitle("复制");
        btn->setBackgroundColor(UIColor::lightGray());
        showL->setText("礼包码：" + dic.code);
        timeL->setText(dic.card_context);
    } else {
        btn->setTitle("领取");
        btn->setBackgroundColor(kViolet);
        timeL->setText("有效期至：" + dic.end_time);
        showL->setText(dic.excerpt);
    }
    setNeedsLayout();
}

void DNGiftCell::doBtnClick() {
    if (dic_.status) {
        // Success is said only when the clipboard took the code.
        const bool copied = UIPasteboard::generalPasteboard().setString(dic_.code);
        // The block captures the result by value and not the cell, so the message still appears if
        // the cell is gone after the 100 ms.
        dispatchMainAfter(Millis(100), [copied] {
            HVNMessage::showMessage(std::string(copied ? "复制成功" : "复制失败，请手动记下礼包码"));
        });
        return;
    }
    claim();
}

// Sends one claim per pack at a time. The key goes into the shared set before the request and
// comes out in both callbacks, so a refused or failed claim can be tried again. Neither callback
// captures the cell.
void DNGiftCell::claim() {
    // An id that yields no text gives the empty key, so all such packs would block one another
    // while one of them is being claimed.
    const std::string key = DNText(dic_.id).value_or("");
    // Without a set there is no duplicate check, and the claim goes out on each tap.
    if (pendingClaims && pendingClaims->count(key))
        return;
    // This copy of the shared_ptr keeps the set alive for the callbacks, even if the page and its
    // cells are gone by then.
    auto pending = pendingClaims;
    if (pending)
        pending->insert(key);
    // The reply may come after the cell was reused for another pack: what it
    // does next is decided by this claim's own refresh block.
    auto refresh = doRefrsh;
    DNCentreAPI::claimGiftPack(
        dic_.id,
        [pending, key, refresh](const DNReplyStatus& reply) {
            if (pending)
                pending->erase(key);
            if (reply.unreadable) {
                HVNMessage::showMessage(std::string(kDNServerError));
                return;
            }
            HVNMessage::showMessage(reply.message);
            // Only a claim the server accepted reloads the list; error codes
            // other than 1 are refusals.
            if (reply.ok() && refresh)
                refresh();
        },
        [pending, key] {
            if (pending)
                pending->erase(key);
            HVNMessage::showMessage(std::string(kDNServerError));
        });
}

void DNGiftVC::loadView() {
    auto v = std::make_shared<DNWelfare::LayoutView>(UIScreen::mainScreen().bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The view belongs to the controller, so a strong capture here would make the two keep each
    // other alive.
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNGiftVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNGiftVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The scene: the type buttons over a card holding the whole list, in a
    // scrolling area.
    content_ = std::make_shared<UIScrollView>(view()->bounds());
    view()->addSubview(content_);
    btnsView = std::make_shared<UIView>();
    content_->addSubview(btnsView);
    for (int i = 0; i < 3; ++i) {
        auto b = std::make_shared<UIButton>();
        b->setTag(kFirstTag + i);
        b->setTitle(kTypeTitles[i]);
        b->setTitleFont(UIFont::systemFont(13));
        b->setTitleColor(UIColor::rgb(0.4, 0.4, 0.4));
        b->setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
        b->setCornerRadius(14);
        b->setClipsToBounds(true);
        // The handler passes on the tapped control itself, so one doBtnClick() serves all three
        // buttons.
        b->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNGiftVC& s, UIControl& c) {
                         s.doBtnClick(static_cast<UIButton&>(c));
                     }));
        btnsView->addSubview(b);
        buttons_.push_back(b);
    }
    // The first type is selected by hand, without doBtnClick(), because that would also send a
    // request; _initUI() sends the first one.
    oneBtn = buttons_.front();
    oneBtn->setSelected(true);
    oneBtn->setBackgroundColor(kViolet);
    giftView = std::make_shared<UIView>();
    giftView->setBackgroundColor(UIColor::whiteColor());
    content_->addSubview(giftView);
    tableView = std::make_shared<UITableView>(CGRect(), UITableViewStyle::Plain);
    // The table is normally as tall as its rows, so the outer scroll view does the scrolling.
    // viewWillLayoutSubviews() decides this anew on each pass.
    tableView->setScrollEnabled(false);
    tableView->setAllowsSelection(false);
    tableView->setSeparatorColor(UIColor::white(0.93, 1));
    tableView->setBackgroundColor(UIColor::clear());
    giftView->addSubview(tableView);
    _initUI();
}

// Has to run after the buttons and the table exist. nowBtn is set before loadData(), which reads
// the type from it, and shared_from_this() needs the page to be owned by a shared_ptr already.
void DNGiftVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    nowBtn = oneBtn;
    auto self = std::static_pointer_cast<DNGiftVC>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    tableView->setRowHeight(kRowHeight);
    loadData();
}

// Lays out the page from its width and tableViewH. At a width of 375, cw is 343 and each button
// gets a slot of about 114.3, less 4 points on either side. Three packs make tableViewH 360, so
// the content is 40 + 360 + 16 = 416 high.
void DNGiftVC::viewWillLayoutSubviews() {
    // A layout pass can come before viewDidLoad() has built the scroll view; the other views and
    // buttons_ are not ready then either.
    if (!content_)
        return;
    const CGRect b = view()->bounds();
    content_->setFrame(b);
    const double cw = std::max(0.0, b.width() - 32);
    btnsView->setFrame(CGRect(16, 0, cw, 28));
    const double bw = cw / static_cast<double>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i)
        buttons_[i]->setFrame(CGRect(bw * static_cast<double>(i) + 4, 0, bw - 8, 28));
    // The card is as high as all its packs; an outsized list scrolls inside a
    // card of 50 packs instead, so that not every pack gets a row at once.
    const double shownH = std::min(tableViewH, 50 * kRowHeight);
    // With 60 packs tableViewH is 7200 while the card stops at 6000, so the table scrolls by
    // itself; with exactly 50 it does not.
    tableView->setScrollEnabled(tableViewH > shownH);
    tableView->setFrame(CGRect(0, 0, cw, shownH));
    giftView->setFrame(CGRect(16, 40, cw, shownH));
    ViewExtension::setShadowWithRadius(*giftView, 10);
    content_->setContentSize({b.width(), 40 + shownH + 16});
}

// Requests the packs of the selected type, falling back to type 0 if no button is held. A refusal
// or failure shows a message and leaves dataSource untouched.
void DNGiftVC::loadData() {
    auto now = nowBtn.lock();
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::giftPacks((now ? now->tag() : kFirstTag) - kFirstTag,
                           [weak](const DNGiftPacksReply& reply) {
                               auto s = std::static_pointer_cast<DNGiftVC>(weak.lock());
                               if (!s)
                                   return;
                               // The list is a bare array of packs; anything else is a refusal
                               // or a broken reply, and the list shown stays.
                               if (!reply.isList) {
                                   const auto& message = reply.message;
                                   HVNMessage::showMessage(
                                       message ? message : std::optional<std::string>(kDNServerError),
                                       s->view().get());
                                   return;
                               }
                               s->dataSource = reply.packs;
                               // Must be set before setNeedsLayout(), since the layout pass takes
                               // the card's height from it. An empty list gives 0.
                               s->tableViewH = static_cast<double>(s->dataSource.size()) * kRowHeight;
                               s->tableView->reloadData();
                               s->view()->setNeedsLayout();
                           },
                           [weak] {
                               if (auto s = std::static_pointer_cast<DNGiftVC>(weak.lock()))
                                   HVNMessage::showMessage(std::string(kDNServerError), s->view().get());
                           });
}

// A tap on the type already chosen is ignored and sends nothing. Otherwise the selection moves at
// once, before the reply, and loadData() then reads the new nowBtn.
void DNGiftVC::doBtnClick(UIButton& sender) {
    auto now = nowBtn.lock();
    if (now.get() == &sender)
        return;
    sender.setBackgroundColor(kViolet);
    sender.setSelected(true);
    if (now) {
        now->setBackgroundColor(UIColor::clear());
        now->setSelected(false);
    }
    nowBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    loadData();
}

std::shared_ptr<UITableViewCell> DNGiftVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNGiftCell>(table.dequeueReusableCell(DNGiftCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNGiftCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // A row past the end gets an empty pack instead of reading outside the vector.
    cell->setDic(row < dataSource.size() ? dataSource[row] : DNGiftPack());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Set on each call, for new and reused cells alike. The weak pointer lets a late claim reply
    // find that the page is gone and do nothing.
    cell->doRefrsh = [weak] {
        if (auto s = std::static_pointer_cast<DNGiftVC>(weak.lock()))
            s->loadData();
    };
    cell->pendingClaims = pending_;
    return cell;
}
