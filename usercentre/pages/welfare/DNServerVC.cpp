/*
 * Lists server openings page by page in one growing table. The first request replaces the rows and
 * sets the total; scrolling to the end, or a pull up on a short list, wakes the footer, which
 * requests the next page and appends it. Both requests end in tableViewDidFinishTriggerHeader(),
 * which reloads if asked and sets the footer from page and totalPage. Those two numbers must
 * therefore be right before it is called, and a failed footer request has to take back the page it
 * counted.
 */
#include "usercentre/pages/welfare/DNServerVC.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

using namespace platform;
using nlohmann::json;

namespace {
const UIColor kViolet = HexExtention::colorWithHexString("#6137E7");
}

DNServerCell::DNServerCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    // The nib's point, tinted violet.
    pointIcon = std::make_shared<UIImageView>();
    pointIcon->setBackgroundColor(kViolet);
    // Half of the 8-point side set in layoutSubviews(), so the square is drawn as a dot.
    pointIcon->setCornerRadius(4);
    serverL = std::make_shared<UILabel>();
    serverL->setFont(UIFont::systemFont(14));
    serverL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(13));
    timeL->setTextColor(UIColor::gray());
    statusL = std::make_shared<UILabel>();
    statusL->setFont(UIFont::systemFont(12));
    statusL->setTextAlignment(NSTextAlignment::Center);
    // Half of the 22-point height, for a pill; clipping keeps the background inside the rounded
    // corners.
    statusL->setCornerRadius(11);
    statusL->setClipsToBounds(true);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{pointIcon, serverL, timeL, statusL})
        contentView().addSubview(v);
}

// Server and time each take 35% of the width after the 38-point indent, while the status is pinned
// 16 points from the right edge. In a 44-point row the dot sits at y 18 and the status at y 11,
// both centred.
void DNServerCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    const double w = b.width();
    pointIcon->setFrame(CGRect(20, b.height() / 2 - 4, 8, 8));
    serverL->setFrame(CGRect(38, 0, w * 0.35, b.height()));
    timeL->setFrame(CGRect(38 + w * 0.35, 0, w * 0.35, b.height()));
    statusL->setFrame(CGRect(w - 16 - 64, b.height() / 2 - 11, 64, 22));
}

// Both branches set text, background and text colour, so nothing is left over from the row a
// reused cell showed before.
void DNServerCell::setDic(const DNServerOpening& dic) {
    dic_ = dic;
    serverL->setText(dic.servername);
    timeL->setText(dic.day + " " + dic.hour);
    if (dic.status) {
        statusL->setText("已开服");
        statusL->setBackgroundColor(UIColor::white(0.9, 1));
        statusL->setTextColor(UIColor::gray());
    } else {
        statusL->setText("未开服");
        statusL->setBackgroundColor(kViolet);
        statusL->setTextColor(UIColor::whiteColor());
    }
}

void DNServerVC::loadView() {
    auto v = std::make_shared<DNWelfare::LayoutView>(UIScreen::mainScreen().bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    v->onLayout = [weak] {
        auto s = std::static_pointer_cast<DNServerVC>(weak.lock());
        // The table is made in viewDidLoad(), so a layout pass before that has nothing to resize.
        if (s && s->tableView)
            s->tableView->setFrame(s->view()->bounds());
    };
    setView(v);
}

void DNServerVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The scene: the table fills the page.
    tableView = std::make_shared<UITableView>(view()->bounds(), UITableViewStyle::Plain);
    tableView->setSeparatorHidden(true);
    tableView->setAllowsSelection(false);
    auto self = std::static_pointer_cast<DNServerVC>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    // The page owns the table and the table owns these closures; a strong pointer in them would
    // keep the page alive for good.
    std::weak_ptr<DNServerVC> weak = self;
    tableView->didScroll = [weak](UIScrollView&) {
        if (auto s = weak.lock())
            s->scrolled(false);
    };
    // The end of a drag is reported separately because only then does scrolled() look at how far
    // the finger moved.
    tableView->didEndDragging = [weak](UIScrollView&, bool) {
        if (auto s = weak.lock())
            s->scrolled(true);
    };
    view()->addSubview(tableView);
    _initUI();
}

// Starts the first request as its last step. The table must be built by now, because the reply
// sets its header and reloads it.
void DNServerVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    tableView->setBackgroundColor(UIColor::clear());
    tableView->setRowHeight(44);
    tableViewDidTriggerHeaderRefresh();
}

// Built on first use and kept, so later first pages reuse the same view. Its width is the page's
// width at that moment. The text ends at 76, inside kHeadHeight.
std::shared_ptr<UIView> DNServerVC::headView() {
    if (headView_)
        return headView_;
    const double w = view()->bounds().width();
    headView_ = std::make_shared<UIView>(CGRect(0, 0, w, kHeadHeight));
    headView_->setAccessibilityIdentifier("server_auto_note");
    auto title = std::make_shared<UILabel>(CGRect(0, 10, w, 16));
    title->setText("开服说明：动态开服");
    title->setTextColor(UIColor::black());
    title->setFont(UIFont::boldSystemFont(15));
    title->setTextAlignment(NSTextAlignment::Center);
    auto text = std::make_shared<UILabel>(CGRect(0, 36, w, 40));
    text->setText("动态开服即上一区服玩家人数达到要求后自动开启下一区服，请以游戏内具体区服为准");
    text->setFont(UIFont::systemFont(14));
    text->setTextColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
    text->setTextAlignment(NSTextAlignment::Center);
    text->setNumberOfLines(0);
    headView_->addSubview(title);
    headView_->addSubview(text);
    return headView_;
}

// Creates or drops the footer. Asking for the state it already has does nothing, so handleReply()
// can call this after each first page without losing the current footer.
void DNServerVC::setShowRefreshFooter(bool show) {
    if (show == showRefreshFooter_)
        return;
    showRefreshFooter_ = show;
    if (!show) {
        footer_.reset();
        tableView->setTableFooterView(nullptr);
        return;
    }
    // The footer is held by the page and its block calls back into the page, hence the weak
    // pointer.
    std::weak_ptr<DNServerVC> weak = std::static_pointer_cast<DNServerVC>(shared_from_this());
    footer_ = std::make_shared<DNRefreshFooter>([weak] {
        if (auto s = weak.lock())
            s->tableViewDidTriggerFooterRefresh();
    });
    footer_->setTitle("已全部加载完毕", DNRefreshFooter::State::NoMoreData);
    footer_->setAccessibilityIdentifier("refresh_footer");
    const double w = tableView->bounds().width();
    footer_->setFrame(CGRect(0, 0, w, DNRefreshFooter::kHeight));
    // The footer's subviews are stretched by hand to the full table width, which is read once
    // here.
    for (const auto& sub : footer_->subviews())
        sub->setFrame(CGRect(0, 0, w, DNRefreshFooter::kHeight));
    tableView->setTableFooterView(footer_);
}

// Decides whether a scroll or the end of a drag should load the next page. A footer that is not
// Idle, for instance one showing that there is no more data, starts nothing, and neither does an
// empty list.
void DNServerVC::scrolled(bool dragEnded) {
    if (!footer_ || footer_->state() != DNRefreshFooter::State::Idle || dataSource_.empty())
        return;
    const CGPoint offset = tableView->contentOffset();
    // Content no taller than the table cannot reach its end by scrolling: atEnd holds from the
    // start, so a real pull is required instead.
    const bool tall = tableView->contentSize().height > tableView->bounds().height();
    const bool atEnd =
        offset.y + tableView->bounds().height() >= tableView->contentSize().height - DNRefreshFooter::kHeight;
    // Scrolling to the end loads the next page; so does a pull up on a list
    // too short to scroll.
    const double pulled =
        dragEnded ? tableView->panGestureRecognizer().translationInView(tableView.get()).y : 0;
    // A finger moving up gives a negative translation. On a short list a drag of -45 loads the
    // next page and one of -30 does not; plain scroll events pass 0 and so never count as a pull.
    if (atEnd && (tall || pulled < -30))
        footer_->beginRefreshing();
}

// Finishes either kind of request. The work is queued on the main loop, so page and totalPage are
// read when the block runs, not when this is called; callers set them first.
void DNServerVC::tableViewDidFinishTriggerHeader(bool isHeader, bool reload) {
    std::weak_ptr<DNServerVC> weak = std::static_pointer_cast<DNServerVC>(shared_from_this());
    dispatchMainAsync([weak, isHeader, reload] {
        auto s = weak.lock();
        if (!s)
            return;
        if (reload)
            s->tableView->reloadData();
        if (!s->footer_)
            return;
        // A finished first page may find the footer still marked as out of data by the previous
        // list, so that mark is cleared when more pages exist. Page 1 of 3 reopens the footer;
        // page 1 of 1 closes it.
        if (isHeader) {
            if (s->page < s->totalPage)
                s->footer_->resetNoMoreData();
            else
                s->footer_->endRefreshingWithNoMoreData();
        } else if (s->page < s->totalPage) {
            s->footer_->endRefreshing();
        } else {
            s->footer_->endRefreshingWithNoMoreData();
        }
    });
}

// Requests page 1 without touching page, so a failure here has nothing to undo and the rows
// already shown stay.
void DNServerVC::tableViewDidTriggerHeaderRefresh() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::serverOpenings(
        1,
        guarded<DNServerVC>(
            weak, [](DNServerVC& s, const DNServerOpeningsReply& reply) { s.handleReply(true, reply); }),
        [weak] {
            if (auto s = std::static_pointer_cast<DNServerVC>(weak.lock()))
                s->tableViewDidFinishTriggerHeader(true, false);
        });
}

// Counts the page up before asking. From page 2 of 3 it asks for 3; if that fails, page returns to
// 2, and since 2 < 3 the footer becomes ready to try again.
void DNServerVC::tableViewDidTriggerFooterRefresh() {
    page += 1;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::serverOpenings(
        page,
        guarded<DNServerVC>(
            weak, [](DNServerVC& s, const DNServerOpeningsReply& reply) { s.handleReply(false, reply); }),
        [weak] {
            auto s = std::static_pointer_cast<DNServerVC>(weak.lock());
            if (!s)
                return;
            s->page -= 1; // asked for again on the next pull
            s->tableViewDidFinishTriggerHeader(false, false);
        });
}

// Takes in a reply to either request. A refusal leaves the rows as they are, and only a footer
// request has a counted page to give back.
void DNServerVC::handleReply(bool first, const DNServerOpeningsReply& reply) {
    if (reply.refused()) {
        HVNMessage::showMessage(reply.message, view().get());
        if (!first)
            page -= 1;
        tableViewDidFinishTriggerHeader(first, false);
        return;
    }
    if (first) {
        dataSource_.clear();
        // Passing null removes a note left by an earlier first page when this reply does not call
        // for one.
        tableView->setTableHeaderView(reply.autoHead ? headView() : nullptr);
    }
    dataSource_.insert(dataSource_.end(), reply.rows.begin(), reply.rows.end());
    // The page number in the reply replaces the one counted locally, so the next footer request
    // follows on from it.
    page = reply.nowPage;
    if (first) {
        // Only the first page sets the total; later pages are measured against it until the list
        // is started again.
        totalPage = reply.totalPage;
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}

std::shared_ptr<UITableViewCell> DNServerVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNServerCell>(table.dequeueReusableCell(DNServerCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNServerCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // An index past the end shows an empty opening rather than reading outside the vector.
    cell->setDic(row < dataSource_.size() ? dataSource_[row] : DNServerOpening());
    return cell;
}
