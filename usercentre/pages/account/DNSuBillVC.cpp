/*
 * Shows the income or spending records of one balance, page by page, in a table. isPtb and isStars
 * must be set before the view loads, because _initUI() picks the titles, address and filter
 * options by them. url, flag and page say what is asked for: the type buttons change the first
 * two, the menu changes flag, and both then reload from page 1. Loads go through loadPage(), where
 * generation_ ties each reply to the list that asked for it. Accepted rows collect in lines, which
 * the table callbacks read.
 */
#include "usercentre/pages/account/DNSuBillVC.h"

#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNPageCommon.h"
#include "usercentre/core/ui/HVNMessage.h"

#include <algorithm>

using namespace platform;
using DNPage::LayoutView;
using nlohmann::json;

namespace {

const UIColor kDarkGrey = UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3);
const UIColor kViolet = HexExtention::colorWithHexString("#6137E7");

// What one pairing of balance and type leads to; doTypeBtnClick() fills it in and then applies it
// in one place.
struct BillList {
    const char* url;
    bool menuShown;
    std::vector<std::string> options; // empty: menuArr stays as it was
};

} // namespace

// The labels get no frames here; layoutSubviews() places them once the content view has a size.
DNSuBillCell::DNSuBillCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::whiteColor());
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(13));
    timeL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    extL = std::make_shared<UILabel>();
    extL->setFont(UIFont::systemFont(12));
    extL->setTextColor(UIColor::gray());
    numL = std::make_shared<UILabel>();
    numL->setFont(UIFont::boldSystemFont(15));
    numL->setTextAlignment(NSTextAlignment::Right);
    contentView().addSubview(timeL);
    contentView().addSubview(extL);
    contentView().addSubview(numL);
}

// The amount takes the right 40 % less a margin of 12: in a content view 320 wide it runs from 192
// to 308.
void DNSuBillCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    timeL->setFrame(CGRect(12, 4, b.width() * 0.6, 18));
    extL->setFrame(CGRect(12, 24, b.width() * 0.6, 16));
    numL->setFrame(CGRect(b.width() * 0.6, 0, b.width() * 0.4 - 12, b.height()));
}

// Leaves the amount label alone, because its sign is known only to setIsGet().
void DNSuBillCell::setDic(const DNBillLine& dic) {
    dic_ = dic;
    timeL->setText(dic.time);
    extL->setText(dic.remark);
}

// Call after setDic(), since the text is built from the stored line. An amount of "50" becomes
// "+50" in violet for income and "-50" in orange for spending.
void DNSuBillCell::setIsGet(bool isGet) {
    isGet_ = isGet;
    numL->setText(std::string(isGet ? "+" : "-") + dic_.money);
    numL->setTextColor(isGet ? kViolet : UIColor::rgb(0.94, 0.53, 0.15));
}

std::shared_ptr<DNSuBillVC> DNSuBillVC::fromStoryboard() {
    return DNPage::fromStoryboard<DNSuBillVC>("DNSuBillVC");
}

// Creates the menu on the first call and returns the same one afterwards. Code that must not
// create it, such as viewWillDisappear(), tests menu_ instead.
std::shared_ptr<UIDropDownMenu> DNSuBillVC::menu() {
    if (menu_)
        return menu_;
    menu_ = std::make_shared<UIDropDownMenu>(CGRect(0, 0, 100, 30));
    menu_->setAccessibilityIdentifier("bill_menu");
    // The controller owns the menu and the menu owns these callbacks, so they hold the controller
    // weakly to avoid a cycle.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<DNSuBillVC>(weak.lock()); };
    // The callbacks read menuArr when they are called, so doTypeBtnClick() can replace the options
    // without wiring the menu again.
    menu_->numberOfOptions = [self] {
        auto s = self();
        return s ? static_cast<int>(s->menuArr.size()) : 0;
    };
    menu_->heightOfOptions = [] { return 30.0; };
    menu_->titleOfOption = [self](int index) {
        auto s = self();
        // An index outside the array gives an empty title, which also covers an array that has
        // shrunk, say from three options to two, since the count was read.
        return s && index >= 0 && index < static_cast<int>(s->menuArr.size()) ? s->menuArr[index]
                                                                              : std::string();
    };
    menu_->didSelectOption = [self](int index) {
        if (auto s = self())
            s->chooseFilter(index);
    };
    menu_->setBackgroundColor(UIColor::clear());
    menu_->setTitle("后台代充");
    menu_->setTitleFont(UIFont::boldSystemFont(12));
    menu_->setTitleColor(kDarkGrey);
    menu_->setTitleLeftInset(15);
    menu_->setRotateIcon(DNColor::sdkImageNamed("dn_tab_autoArrow.png"), CGSize{15, 15});
    menu_->setOptionFont(UIFont::systemFont(12));
    menu_->setOptionTextColor(kDarkGrey);
    menu_->setOptionBackgroundColor(UIColor::whiteColor());
    menu_->setOptionTextAlignment(NSTextAlignment::Center);
    menu_->setOptionLineColor(UIColor::white(240.0 / 255, 1));
    return menu_;
}

void DNSuBillVC::loadView() {
    auto v = std::make_shared<LayoutView>(UIScreen::mainScreen().bounds());
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Ties the root view's layout to this page's own, so the table and the indicator follow a
    // change of size.
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNSuBillVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNSuBillVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

void DNSuBillVC::viewWillDisappear(bool animated) {
    DNRefreshViewController::viewWillDisappear(animated);
    // The open option list lies on the window, not on this page.
    if (menu_)
        menu_->hideDropDown();
}

// Order matters here: the controls come first, then the texts and address of the balance, then
// layout and the first load. That load sends url and flag, so both must be settled by then.
void DNSuBillVC::_initUI() {
    auto v = view();
    const double w = v->bounds().width();
    v->setBackgroundColor(UIColor::white(250.0 / 255, 1));

    // The scene: the balance's name, then the bar with the filter on the
    // left and the two type buttons on the right.
    showL = std::make_shared<UILabel>(CGRect(16, 72, w - 32, 20));
    showL->setFont(UIFont::boldSystemFont(15));
    showL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    v->addSubview(showL);
    bgView = std::make_shared<UIView>(CGRect(16, 96, w - 32, 34));
    bgView->setBackgroundColor(UIColor::whiteColor());
    bgView->setCornerRadius(6);
    v->addSubview(bgView);
    // Both buttons share one handler, which tells them apart by address.
    auto typeButton = [&](const char* title, double x, const char* id) {
        auto b = std::make_shared<UIButton>(CGRect(x, 0, 60, 30));
        b->setTitle(title);
        b->setTitleFont(UIFont::systemFont(14));
        b->setTitleColor(UIColor::rgb(0.4, 0.4, 0.4));
        b->setTitleColor(kViolet, UIControlStateSelected);
        b->setAccessibilityIdentifier(id);
        b->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuBillVC& s, UIControl& c) {
                         s.doTypeBtnClick(static_cast<UIButton&>(c));
                     }));
        bgView->addSubview(b);
        return b;
    };
    // Placed from the bar's right edge. In a view 375 wide the bar is 343 wide, so the buttons
    // start at 213 and 278 and the second ends at 338.
    oneBtn = typeButton("收入", w - 32 - 130, "bill_income");
    twoBtn = typeButton("支出", w - 32 - 65, "bill_spending");
    oneBtn->setSelected(true);
    // The x given here is provisional; viewWillLayoutSubviews() centres the bar under the selected
    // button.
    indicator = std::make_shared<UIView>(CGRect(0, 30, 20, 3));
    indicator->setBackgroundColor(kViolet);
    indicator->setCornerRadius(1.5);
    bgView->addSubview(indicator);

    // isPtb is tested first and wins if both flags are set; with neither set the page shows the
    // third balance.
    if (isPtb) {
        showL->setText("平台币");
        navTitleL->setText("平台币明细");
        url = DNApi::kPtbGetLog;
        menuArr.clear();
    } else if (isStars) {
        showL->setText("星币");
        navTitleL->setText("星币明细");
        url = DNApi::kStarCoinGetLog;
        menuArr = {"后台发放", "金币兑换"};
    } else {
        showL->setText("代金券");
        navTitleL->setText("代金券明细");
        url = DNApi::kDjqGetLog;
        menuArr = {"后台代充", "金币兑换", "渠道代充"};
    }
    navTitleL->sizeToFit();
    nowBtn = oneBtn;
    // With no options the menu is not even created, and flag is left as it was.
    if (!menuArr.empty()) {
        menu()->setTitle(menuArr.front());
        bgView->addSubview(menu());
        // The list asked for is the one the menu shows: its first option.
        flag = 1;
    }

    auto table = tableView();
    table->setBackgroundColor(UIColor::clear());
    table->setRowHeight(45);
    // Needs nowBtn, set above, to place the indicator.
    viewWillLayoutSubviews();
    tableViewDidTriggerHeaderRefresh();
}

void DNSuBillVC::viewWillLayoutSubviews() {
    // The root view can be laid out before _initUI() has made these views.
    if (!bgView || !indicator)
        return;
    if (auto now = nowBtn.lock())
        indicator->setCenter({now->center().x, indicator->center().y});
    const CGRect b = view()->bounds();
    // The bar covers 96 to 130, so the table starts at 135 and is 532 high in a view 667 high. The
    // max() keeps the height from going negative in a very short view.
    const double y = ViewExtension::bottom(*bgView) + 5;
    tableView()->setFrame(CGRect(16, y, b.width() - 32, std::max(0.0, b.height() - y)));
}

void DNSuBillVC::doTypeBtnClick(UIButton& sender) {
    auto now = nowBtn.lock();
    // A tap on the type already shown does not reload. If nowBtn has expired, now is null and the
    // tap goes through.
    if (now.get() == &sender)
        return;
    auto next = &sender == oneBtn.get() ? oneBtn : twoBtn;
    if (now)
        now->setSelected(false);
    next->setSelected(true);
    nowBtn = next;
    indicator->setCenter({next->center().x, indicator->center().y});

    const bool income = next == oneBtn;
    BillList list;
    if (isPtb)
        list = {income ? DNApi::kPtbGetLog : DNApi::kPtbPayLog, false, {}};
    else if (isStars)
        list = income ? BillList{DNApi::kStarCoinGetLog, true, {"后台发放", "金币兑换"}}
                      : BillList{DNApi::kStarCoinPayLog, false, {}};
    else
        list = income ? BillList{DNApi::kDjqGetLog, true, {"后台代充", "金币兑换", "渠道代充"}}
                      : BillList{DNApi::kDjqPayLog, true, {"游戏充值", "代理撤回"}};
    url = list.url;
    // For isStars, spending brings no options, so the income ones stay in menuArr behind the
    // hidden menu.
    if (!list.options.empty())
        menuArr = list.options;
    // Touches the menu only if it exists or is wanted. For isPtb neither holds, so calling menu()
    // here would create one for nothing.
    if (menu_ || list.menuShown) {
        menu()->setHidden(!list.menuShown);
        if (list.menuShown && !menu()->superview())
            bgView->addSubview(menu());
    }
    // The first option's title belongs with the flag of 1 set below; otherwise the menu could name
    // a filter that is no longer applied.
    if (!menuArr.empty() && menu_)
        menu_->setTitle(menuArr.front());
    flag = 1;
    tableViewDidTriggerHeaderRefresh();
}

// Options count from 0 and flag from 1: the third option, index 2, sends 3. The order of menuArr
// therefore decides which filter is asked for.
void DNSuBillVC::chooseFilter(int index) {
    flag = index + 1;
    tableViewDidTriggerHeaderRefresh();
}

void DNSuBillVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNSuBillVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

// A first load starts a new generation, which makes the replies to earlier requests stale. A
// footer load stays in the current one and advances page before asking: from page 2 it asks for 3,
// and a failure takes it back to 2.
void DNSuBillVC::loadPage(bool first) {
    if (first)
        ++generation_;
    else
        page += 1;
    const unsigned generation = generation_;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::bills(
        url, flag, first ? 1 : page,
        guarded<DNSuBillVC>(weak,
                            [first, generation](DNSuBillVC& s, const DNListReply<DNBillLine>& reply) {
                                s.handleReply(first, generation, reply);
                            }),
        [weak, first, generation] {
            // A failure from a replaced list is ignored too, since lowering page for it would
            // upset the new list's count.
            auto s = std::static_pointer_cast<DNSuBillVC>(weak.lock());
            if (!s || generation != s->generation_)
                return;
            if (!first)
                s->page -= 1; // asked for again on the next pull
            s->tableViewDidFinishTriggerHeader(first, false);
        });
}

void DNSuBillVC::handleReply(bool first, unsigned generation, const DNListReply<DNBillLine>& reply) {
    // A reply to a list that has since been replaced must not overwrite it.
    if (generation != generation_)
        return;
    if (first) {
        if (!reply.ok()) {
            HVNMessage::showMessage(reply.message, view().get());
            tableViewDidFinishTriggerHeader(true, false);
            return;
        }
        // Cleared only once the reply is known to be good, so a refused refresh keeps the rows
        // already shown.
        lines.clear();
    }
    lines.insert(lines.end(), reply.rows.begin(), reply.rows.end());
    // The reply's page number replaces the local count, and the next footer load goes on from
    // there.
    page = reply.nowPage;
    if (first) {
        totalPage = reply.totalPage;
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}

int DNSuBillVC::numberOfRows(UITableView&, int) {
    return static_cast<int>(lines.size());
}

std::shared_ptr<UITableViewCell> DNSuBillVC::cellForRow(UITableView& table, NSIndexPath path) {
    // The cast yields null both when there is no cell to reuse and when the cell is of another
    // type; either way a new one is made.
    auto cell = std::dynamic_pointer_cast<DNSuBillCell>(table.dequeueReusableCell(DNSuBillCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNSuBillCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // A row past the end of lines gets an empty record instead of an out-of-range read.
    cell->setDic(row < lines.size() ? lines[row] : DNBillLine());
    // The sign follows the selected type button, not the record. It must come after setDic(), or a
    // reused cell would show its previous amount.
    cell->setIsGet(nowBtn.lock() == oneBtn);
    return cell;
}
