/*
 * Runs a table page whose pull-down header reloads the list and whose pull-up footer adds to it.
 * Scroll callbacks end in scrolled(), which starts one of the two controls; its block calls a
 * trigger hook, and the hook asks listRequest_ for a page. The reply goes through handlePage,
 * which stores the rows and the page counters, and tableViewDidFinishTriggerHeader then ends the
 * refresh on the main queue. Rows and counters must be in place before that last call, because its
 * queued block reads them to reload the table and choose the footer's state.
 */
#include "usercentre/core/ui/DNRefreshViewController.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIImageView.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <climits>
#include <cmath>
#include <cstdlib>

using namespace platform;
using nlohmann::json;

namespace {} // namespace

DNRefreshHeader::DNRefreshHeader(std::function<void()> block)
    : UIView(CGRect(0, -kHeight, 0, kHeight)), block_(std::move(block)) {
    state_ = std::make_shared<UILabel>(CGRect(0, 0, 0, kHeight));
    state_->setTextAlignment(NSTextAlignment::Center);
    state_->setTextColor(UIColor::gray());
    state_->setFont(UIFont::systemFont(14));
    addSubview(state_);
}

// The flag goes up before the block runs, so a block that finishes at once and calls endRefreshing
// leaves the header idle. Whoever handles the block must see that endRefreshing is called: until
// then scrolled() starts neither control.
void DNRefreshHeader::beginRefreshing() {
    if (refreshing_)
        return;
    refreshing_ = true;
    if (block_)
        block_();
}

void DNRefreshHeader::endRefreshing() {
    refreshing_ = false;
}

DNRefreshFooter::DNRefreshFooter(std::function<void()> block)
    : UIView(CGRect(0, 0, 0, kHeight)), block_(std::move(block)) {
    label_ = std::make_shared<UILabel>(CGRect(0, 0, 0, kHeight));
    label_->setTextAlignment(NSTextAlignment::Center);
    label_->setTextColor(UIColor::gray());
    label_->setFont(UIFont::systemFont(14));
    addSubview(label_);
    setState(State::Idle);
}

// The enum value is the index into titles_ (Idle 0, Refreshing 1, NoMoreData 2), so a new state
// needs its own title at the same position.
void DNRefreshFooter::setState(State s) {
    state_ = s;
    label_->setText(titles_[static_cast<int>(s)]);
}

void DNRefreshFooter::setTitle(const std::string& title, State s) {
    titles_[static_cast<int>(s)] = title;
    // Only the title of the current state is on screen; one for another state waits in titles_
    // until setState picks it.
    if (s == state_)
        label_->setText(title);
}

// Starts only from Idle, so neither a load under way nor a list marked as complete can ask for
// another page.
void DNRefreshFooter::beginRefreshing() {
    if (state_ != State::Idle)
        return;
    setState(State::Refreshing);
    if (block_)
        block_();
}

// Leaves NoMoreData alone; only resetNoMoreData lifts that state.
void DNRefreshFooter::endRefreshing() {
    if (state_ == State::Refreshing)
        setState(State::Idle);
}

void DNRefreshFooter::endRefreshingWithNoMoreData() {
    setState(State::NoMoreData);
}

void DNRefreshFooter::resetNoMoreData() {
    setState(State::Idle);
}

// Switches both refresh controls off by their flags alone, so a derived page should enable them
// after calling this.
void DNRefreshViewController::viewDidLoad() {
    UIViewController::viewDidLoad();
    navTitleL = std::make_shared<UILabel>();
    navTitleL->setFont(UIFont::boldSystemFont(18));
    navTitleL->setTextColor(UIColor::black());
    navTitleL->sizeToFit();
    navigationItem().setTitleView(navTitleL);
    page = 0;
    showRefreshHeader_ = false;
    showRefreshFooter_ = false;
    view()->setBackgroundColor(UIColor::whiteColor());
    view()->addSubview(tableView());
}

std::shared_ptr<UIView> DNRefreshViewController::defaultFooterView() {
    if (!defaultFooter_)
        defaultFooter_ = std::make_shared<UIView>();
    return defaultFooter_;
}

// Built on first use, with the controller itself as data source and delegate. shared_from_this()
// needs the controller to be held by a shared_ptr already, so this can't be called from a
// constructor.
std::shared_ptr<UITableView> DNRefreshViewController::tableView() {
    if (table_)
        return table_;
    table_ = std::make_shared<UITableView>(CGRect(), UITableViewStyle::Plain);
    auto self = std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    table_->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    table_->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    table_->setSeparatorHidden(true);
    table_->setTableFooterView(defaultFooterView());
    // The table belongs to the controller, so its callbacks hold the controller weakly; a strong
    // pointer would be a cycle that keeps both alive.
    std::weak_ptr<DNRefreshViewController> weak = self;
    table_->didScroll = [weak](UIScrollView&) {
        if (auto s = weak.lock())
            s->scrolled(false);
    };
    table_->didEndDragging = [weak](UIScrollView&, bool) {
        if (auto s = weak.lock())
            s->scrolled(true);
    };
    return table_;
}

// Decides from the table's position whether a scroll step or the end of a drag starts a load. The
// finger's travel counts only when a drag ends: positive is down, negative is up.
void DNRefreshViewController::scrolled(bool dragEnded) {
    if (!table_)
        return;
    const CGPoint offset = table_->contentOffset();
    const double pulled = dragEnded ? table_->panGestureRecognizer().translationInView(table_.get()).y : 0;
    // A pull down from the top of the list reloads it.
    if (dragEnded && showRefreshHeader_ && header_ && offset.y <= 0 && pulled > DNRefreshHeader::kHeight &&
        !header_->isRefreshing() && !isFooterRefreshing()) {
        // The pull must exceed 50 points with the list at its top: 60 reloads, exactly 50 does
        // not. Returning here keeps the same drag from starting the footer as well.
        header_->beginRefreshing();
        return;
    }
    if (!showRefreshFooter_ || !footer_ || footer_->state() != DNRefreshFooter::State::Idle ||
        isHeaderRefreshing())
        return;
    // An empty list has no next page to ask for; its first page comes through the header hook.
    if (numberOfRows(*table_, 0) == 0)
        return;
    // True once the visible part reaches into the last 44 points of the content. With 1200 points
    // of content in a 600 point table that begins at offset 556, since 556 + 600 = 1200 - 44.
    const bool footerShown =
        offset.y + table_->bounds().size.height >= table_->contentSize().height - DNRefreshFooter::kHeight;
    // Scrolling to the end loads the next page; so does a pull up on a list
    // too short to scroll.
    if (footerShown &&
        (!dragEnded || pulled < -30 || table_->contentSize().height > table_->bounds().size.height))
        footer_->beginRefreshing();
}

// Setting the value it already has does nothing, so a second call can't add a second header.
void DNRefreshViewController::setShowRefreshHeader(bool show) {
    if (show == showRefreshHeader_)
        return;
    showRefreshHeader_ = show;
    if (!show) {
        if (header_)
            header_->removeFromSuperview();
        header_.reset();
        return;
    }
    std::weak_ptr<DNRefreshViewController> weak =
        std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    header_ = std::make_shared<DNRefreshHeader>([weak] {
        if (auto s = weak.lock())
            s->tableViewDidTriggerHeaderRefresh();
    });
    header_->stateLabel().setHidden(true);
    header_->setAccessibilityIdentifier("refresh_header");
    // The header takes the width the table has at this moment, so the table should have its frame
    // by now. The negative y puts it just above the first row.
    auto table = tableView();
    header_->setFrame(
        CGRect(0, -DNRefreshHeader::kHeight, table->bounds().size.width, DNRefreshHeader::kHeight));
    table->addSubview(header_);
}

// handlePage calls this with true for each first page it accepts; the early return then keeps the
// footer that is there, with its state.
void DNRefreshViewController::setShowRefreshFooter(bool show) {
    if (show == showRefreshFooter_)
        return;
    showRefreshFooter_ = show;
    auto table = tableView();
    if (!show) {
        footer_.reset();
        table->setTableFooterView(defaultFooterView());
        return;
    }
    std::weak_ptr<DNRefreshViewController> weak =
        std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    footer_ = std::make_shared<DNRefreshFooter>([weak] {
        if (auto s = weak.lock())
            s->tableViewDidTriggerFooterRefresh();
    });
    footer_->setTitle("已全部加载完毕", DNRefreshFooter::State::NoMoreData);
    footer_->setAccessibilityIdentifier("refresh_footer");
    footer_->setFrame(CGRect(0, 0, table->bounds().size.width, DNRefreshFooter::kHeight));
    // The label was made with zero width, so it is stretched along with the footer; otherwise its
    // centred text would have no room.
    for (const auto& sub : footer_->subviews())
        sub->setFrame(CGRect(0, 0, table->bounds().size.width, DNRefreshFooter::kHeight));
    table->setTableFooterView(footer_);
}

void DNRefreshViewController::tableViewDidTriggerHeaderRefresh() {
    if (listRequest_)
        loadFirstPage();
}

void DNRefreshViewController::tableViewDidTriggerFooterRefresh() {
    if (listRequest_)
        loadNextPage();
}

// Calls the hook directly and not through the header, so isHeaderRefreshing() stays false during
// this load.
void DNRefreshViewController::autoTriggerHeaderRefresh() {
    if (showRefreshHeader_)
        tableViewDidTriggerHeaderRefresh();
}

// Queues the end of a load on the main queue. page and totalPage are read when the block runs, not
// when this is called, and a controller that is gone by then is skipped.
void DNRefreshViewController::tableViewDidFinishTriggerHeader(bool isHeader, bool reload) {
    std::weak_ptr<DNRefreshViewController> weak =
        std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    dispatchMainAsync([weak, isHeader, reload] {
        auto self = weak.lock();
        if (!self)
            return;
        if (reload)
            self->tableView()->reloadData();
        if (isHeader) {
            if (self->header_)
                self->header_->endRefreshing();
            // A new first page may follow a list that had ended, so the footer is reset outright;
            // endRefreshing would leave it in NoMoreData. Page 1 of 3 gives Idle, page 1 of 1
            // gives NoMoreData.
            if (self->showRefreshFooter_ && self->footer_) {
                if (self->page < self->totalPage)
                    self->footer_->resetNoMoreData();
                else
                    self->footer_->endRefreshingWithNoMoreData();
            }
        } else if (self->footer_) {
            if (self->page < self->totalPage)
                self->footer_->endRefreshing();
            else
                self->footer_->endRefreshingWithNoMoreData();
        }
    });
}

void DNRefreshViewController::setListRequest(PageRequest request) {
    listRequest_ = std::move(request);
}

std::shared_ptr<UITableViewCell> DNRefreshViewController::cellForRow(UITableView& table, NSIndexPath) {
    auto cell = table.dequeueReusableCell("UITableViewCell");
    return cell ? cell : std::make_shared<UITableViewCell>(UITableViewCellStyle::Default, "UITableViewCell");
}

// listRequest_ must be set; the trigger hooks check that before calling. page stays as it is until
// a reply is accepted, so a failed reload keeps the old rows and counters.
void DNRefreshViewController::loadFirstPage() {
    std::weak_ptr<DNRefreshViewController> weak =
        std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    listRequest_(
        1,
        [weak](const DNListPage& reply, const std::function<void(bool)>& takeRows) {
            if (auto s = weak.lock())
                s->handlePage(true, reply, takeRows);
        },
        [weak] {
            auto s = weak.lock();
            if (!s)
                return;
            s->tableViewDidFinishTriggerHeader(true, false);
            s->updateEmptyView();
        });
}

void DNRefreshViewController::loadNextPage() {
    // Counted up before the request, so each way of failing has to take it back. At page 2 of 3, a
    // failed request for page 3 returns to 2 and the footer becomes Idle; left at 3 it would show
    // NoMoreData and block another try.
    page += 1;
    std::weak_ptr<DNRefreshViewController> weak =
        std::dynamic_pointer_cast<DNRefreshViewController>(shared_from_this());
    listRequest_(
        page,
        [weak](const DNListPage& reply, const std::function<void(bool)>& takeRows) {
            if (auto s = weak.lock())
                s->handlePage(false, reply, takeRows);
        },
        [weak] {
            auto s = weak.lock();
            if (!s)
                return;
            // The page that failed is asked for again on the next pull.
            s->page -= 1;
            s->tableViewDidFinishTriggerHeader(false, false);
        });
}

// Handles a reply for either kind of load. One that needs a good status and lacks it changes no
// rows, and the finish call still runs so that the control doesn't stay in its refreshing state.
void DNRefreshViewController::handlePage(bool first, const DNListPage& reply,
                                         const std::function<void(bool clear)>& takeRows) {
    if (reply.statusRequired && !reply.ok()) {
        if (first) {
            if (auto v = view())
                HVNMessage::showMessage(reply.message, v.get());
            tableViewDidFinishTriggerHeader(true, false);
            updateEmptyView();
        } else {
            page -= 1;
            tableViewDidFinishTriggerHeader(false, false);
        }
        return;
    }
    // Must run before this method returns, because the callback made by rowsInto refers to the
    // reply without copying it. It also comes before updateEmptyView, which counts the rows.
    takeRows(first);
    page = reply.nowPage;
    if (first) {
        // The total is taken from first pages only; later pages move just the current page number.
        // The footer is created before the finish call, whose block sets its state.
        totalPage = reply.totalPage;
        setShowRefreshFooter(true);
        tableViewDidFinishTriggerHeader(true, true);
        updateEmptyView();
    } else {
        tableViewDidFinishTriggerHeader(false, true);
    }
}

// The text is used when the empty view is first built; a later change doesn't alter a view that
// already exists.
void DNRefreshViewController::setEmptyText(const std::string& text) {
    emptyText_ = text;
}

std::shared_ptr<UIView> DNRefreshViewController::makeEmptyView(const std::string& text) {
    auto v = std::make_shared<UIView>(CGRect(0, 0, 200, 120));
    v->setBackgroundColor(UIColor::clear());
    v->setAccessibilityIdentifier("empty_view");
    auto image = std::make_shared<UIImageView>(CGRect(40, 0, 120, 95));
    image->setImage(DNColor::sdkImageNamed("dn_tab_noPic.png"));
    auto label = std::make_shared<UILabel>(CGRect(0, 100, 200, 20));
    label->setText(text);
    label->setTextColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
    label->setTextAlignment(NSTextAlignment::Center);
    label->setFont(UIFont::systemFont(14));
    v->addSubview(image);
    v->addSubview(label);
    return v;
}

// Shows or removes the empty view according to the row count of section 0. Without an empty text
// the feature is off.
void DNRefreshViewController::updateEmptyView() {
    if (emptyText_.empty())
        return;
    if (!emptyView_)
        emptyView_ = makeEmptyView(emptyText_);
    if (numberOfRows(*tableView(), 0) == 0) {
        const CGRect t = tableView()->frame();
        // The empty view is a sibling of the table, so its centre is worked out from the table's
        // frame: a table at y 64, 320 wide and 400 high, gives (160, 264).
        emptyView_->setCenter({t.origin.x + t.size.width / 2, t.origin.y + t.size.height / 2});
        view()->addSubview(emptyView_);
    } else {
        emptyView_->removeFromSuperview();
    }
}
