/*
 * Sets up the four welfare pages and runs the first of them, three cards for the rebate, the
 * benefits text and the VIP levels. On that page viewDidLoad makes the views, and _initUI connects
 * the table and calls loadData. The reply fills the texts and dataSource and sets fuliH,
 * fuliBottom, tableViewH and tableViewBottom, from which viewWillLayoutSubviews works out the
 * frames. The expand buttons also just change a height, so code that changes one must ask for a
 * new layout.
 */
#include "usercentre/pages/welfare/DNSuWelfareVC.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNActivityVC.h"
#include "usercentre/pages/welfare/DNGiftVC.h"
#include "usercentre/pages/welfare/DNServerVC.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

#include <cmath>
#include <mutex>

using namespace platform;
using nlohmann::json;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

} // namespace

// Must run before a scene is asked for by name, which is why addVcs calls it first. The once flag
// makes repeated calls harmless, and each scene's block makes a new controller every time it runs.
void DNWelfare::registerScenes() {
    static std::once_flag once;
    std::call_once(once, [] {
        UIStoryboard::registerScene(kStoryboard, "DNWelfareVC",
                                    [] { return std::make_shared<DNWelfareVC>(); });
        UIStoryboard::registerScene(kStoryboard, "DNGiftVC", [] { return std::make_shared<DNGiftVC>(); });
        UIStoryboard::registerScene(kStoryboard, "DNServerVC", [] { return std::make_shared<DNServerVC>(); });
    });
}

// ---- The container ----

DNSuWelfareVC::DNSuWelfareVC() : DNSegmentPagesVC("福利", {"福利", "活动", "礼包", "开服"}, "welfare") {}

// Children are added in the order of the constructor's titles, 福利, 活动, 礼包, 开服, so a page moved
// here has to move there too. DNActivityVC is made directly and needs no scene.
void DNSuWelfareVC::addVcs() {
    DNWelfare::registerScenes();
    auto board = UIStoryboard::storyboardWithName(DNWelfare::kStoryboard);
    auto scene = [&](const char* id) -> std::shared_ptr<UIViewController> {
        auto vc = board ? board->instantiateViewControllerWithIdentifier(id) : nullptr;
        // A missing storyboard or scene gives a blank controller, so the pages after it keep their
        // place under the right title.
        return vc ? vc : std::make_shared<UIViewController>();
    };
    addChildViewController(scene("DNWelfareVC"));
    addChildViewController(std::make_shared<DNActivityVC>());
    addChildViewController(scene("DNGiftVC"));
    addChildViewController(scene("DNServerVC"));
}

// ---- The VIP table's row ----

DNWelfareVipCell::DNWelfareVipCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    // Tag 10 is the left column and 11 the right; the other methods find the labels again by these
    // tags.
    for (int tag : {10, 11}) {
        auto l = std::make_shared<UILabel>();
        l->setTag(tag);
        l->setTextAlignment(NSTextAlignment::Center);
        contentView().addSubview(l);
    }
    // Gives the labels their plain look from the start, so it has to follow the loop that adds
    // them.
    setIsFirst(false);
}

// Leaves a gap of 1 point between the columns and below the row, where the background shows
// through as a grid line. At width 300 the left label ends at 149.5 and the right one starts at
// 150.5.
void DNWelfareVipCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    for (const auto& sub : contentView().subviews()) {
        if (sub->tag() == 10)
            sub->setFrame(CGRect(0, 0, b.width() / 2 - 0.5, b.height() - 1));
        else if (sub->tag() == 11)
            sub->setFrame(CGRect(b.width() / 2 + 0.5, 0, b.width() / 2 - 0.5, b.height() - 1));
    }
}

void DNWelfareVipCell::setDic(const DNVipRow& dic) {
    dic_ = dic;
    for (const auto& sub : contentView().subviews())
        if (auto l = std::dynamic_pointer_cast<UILabel>(sub)) {
            if (l->tag() == 10)
                l->setText(dic.item1);
            else if (l->tag() == 11)
                l->setText(dic.item2);
        }
}

// Sets background, text colour and font in both cases, since a cell used for the heading may come
// back as an ordinary row.
void DNWelfareVipCell::setIsFirst(bool first) {
    isFirst_ = first;
    for (const auto& sub : contentView().subviews())
        if (auto l = std::dynamic_pointer_cast<UILabel>(sub)) {
            l->setBackgroundColor(hex(first ? "#E2EAFD" : "#F2F3F1"));
            l->setTextColor(hex(first ? "#4816CA" : "#666666"));
            l->setFont(first ? UIFont::boldSystemFont(16) : UIFont::systemFont(16));
        }
}

// ---- The overview ----

void DNWelfareVC::loadView() {
    auto v = std::make_shared<DNWelfare::LayoutView>(UIScreen::mainScreen().bounds());
    // Held weakly, because the controller owns the view and a strong pointer in the view's
    // callback would keep both alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    v->onLayout = [weak] {
        if (auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock()))
            s->viewWillLayoutSubviews();
    };
    setView(v);
}

void DNWelfareVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    // The scene: three white cards one under the other in a scrolling area.
    content_ = std::make_shared<UIScrollView>(view()->bounds());
    view()->addSubview(content_);
    // Makes a titled white card, adds it to content_ and stores its title label through titleL.
    // content_ must exist by then; the card gets its frame later, in the layout.
    auto card = [&](const char* title, std::shared_ptr<UILabel>& titleL) {
        auto c = std::make_shared<UIView>();
        c->setBackgroundColor(UIColor::whiteColor());
        c->setCornerRadius(10);
        titleL = std::make_shared<UILabel>(CGRect(16, 12, 200, 20));
        titleL->setText(title);
        titleL->setFont(UIFont::boldSystemFont(16));
        titleL->setTextColor(hex("#333333"));
        c->addSubview(titleL);
        content_->addSubview(c);
        return c;
    };
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Makes a button whose tap calls the given method. The page holds its buttons, so the tap
    // block keeps only a weak pointer to the page and does nothing once that is gone.
    auto button = [&](void (DNWelfareVC::*action)(UIButton&)) {
        auto b = std::make_shared<UIButton>();
        b->setTitleFont(UIFont::systemFont(13));
        b->addTarget(UIControlEventTouchUpInside, [weak, action](UIControl& c) {
            if (auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock()))
                ((*s).*action)(static_cast<UIButton&>(c));
        });
        return b;
    };
    fanliView = card("充值返利", fanliTitle_);
    fanliL = std::make_shared<UILabel>();
    fanliL->setFont(UIFont::systemFont(14));
    fanliL->setTextColor(hex("#666666"));
    // Zero means no limit on lines, in step with the layout, which measures the whole text.
    fanliL->setNumberOfLines(0);
    fanliView->addSubview(fanliL);
    fanliBtn = button(&DNWelfareVC::doFanliBtnClick);
    fanliBtn->setTitle("申请返利");
    fanliBtn->setTitleColor(hex("#4816CA"));
    fanliBtn->setCornerRadius(13);
    fanliBtn->setAccessibilityIdentifier("fanli_btn");
    fanliView->addSubview(fanliBtn);

    fuliView = card("福利说明", fuliTitle_);
    fuliL = std::make_shared<DNShowLabel>();
    fuliL->setFont(UIFont::systemFont(14));
    fuliL->setTextColor(hex("#666666"));
    // While folded, the label is shorter than its text; clipping hides what would run out below.
    fuliL->setClipsToBounds(true);
    fuliView->addSubview(fuliL);
    fuliBtn = button(&DNWelfareVC::showFuliOrClose);
    fuliBtn->setTitle("展开全部");
    // For this button and vipBtn, selected means expanded, so the title names what the next tap
    // does.
    fuliBtn->setTitle("收起", UIControlStateSelected);
    fuliBtn->setTitleColor(hex("#6137E7"));
    fuliBtn->setAccessibilityIdentifier("fuli_btn");
    // Stays hidden until loadData finds a text long enough to fold.
    fuliBtn->setHidden(true);
    fuliView->addSubview(fuliBtn);

    vipView = card("VIP等级", vipTitle_);
    tableView = std::make_shared<UITableView>(CGRect(), UITableViewStyle::Plain);
    tableView->setSeparatorHidden(true);
    tableView->setScrollEnabled(false);
    tableView->setAllowsSelection(false);
    tableView->setAccessibilityIdentifier("vip_table");
    vipView->addSubview(tableView);
    vipBtn = button(&DNWelfareVC::doVipBtnClick);
    vipBtn->setTitle("展开全部");
    vipBtn->setTitle("收起", UIControlStateSelected);
    vipBtn->setTitleColor(hex("#F08726"));
    vipBtn->setAccessibilityIdentifier("vip_btn");
    vipBtn->setHidden(true);
    vipView->addSubview(vipBtn);
    _initUI();
}

void DNWelfareVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    fanliBtn->setBorder(1, hex("#4816CA"));
    vipView->setBorder(1, hex("#F08726"));
    auto self = std::static_pointer_cast<DNWelfareVC>(shared_from_this());
    tableView->setDataSource(std::static_pointer_cast<UITableViewDataSource>(self));
    tableView->setDelegate(std::static_pointer_cast<UITableViewDelegate>(self));
    tableView->setRowHeight(kRowHeight);
    // Comes last, as the reply writes into views and a table that must already be set up.
    loadData();
}

// Height of the folded benefits text: three lines, rounded up so the third is not shaved. With a
// line of 19.6 that is 58.8, so 59. The sample is measured at a width of 10000 to keep it on one
// line.
double DNWelfareVC::collapsedFuliHeight() const {
    // A line as the label draws it: Chinese text takes the taller line of
    // its fallback font, which the font's own Latin line height misses.
    const double line =
        std::max(fuliL->font().lineHeight(), LabelHeight::getLabelHeightByWidth(1e4, "福Ag", fuliL->font()));
    return std::ceil(3 * line);
}

// Stacks the cards from the top, y being where the next one starts. It runs on layout passes of
// the view, which can come before viewDidLoad has made content_, hence the early return.
void DNWelfareVC::viewWillLayoutSubviews() {
    if (!content_)
        return;
    const CGRect b = view()->bounds();
    content_->setFrame(b);
    const double cw = std::max(0.0, b.width() - 32);
    double y = 0;
    // Rebate: the text under the title, the button beside the title.
    fanliBtn->setFrame(CGRect(cw - 16 - 80, 9, 80, 26));
    // An empty text counts as no height at all, which leaves a card of 44 + 16 = 60, and the next
    // card starts at 72.
    const double fanliTextH =
        fanliL->text().empty() ? 0
                               : LabelHeight::getLabelHeightByWidth(cw - 32, fanliL->text(), fanliL->font());
    fanliL->setFrame(CGRect(16, 44, cw - 32, fanliTextH));
    fanliView->setFrame(CGRect(16, y, cw, 44 + fanliTextH + 16));
    y = ViewExtension::bottom(*fanliView) + 12;

    fuliL->setFrame(CGRect(16, 44, cw - 32, fuliH));
    // The button ends 32 points below the text, so while it is shown fuliBottom must be at least
    // 32 for the card to hold it.
    fuliBtn->setFrame(CGRect(0, 44 + fuliH + 4, cw, 28));
    fuliView->setFrame(CGRect(16, y, cw, 44 + fuliH + fuliBottom));
    y = ViewExtension::bottom(*fuliView) + 12;

    // An outsized table scrolls inside a section of 50 rows instead, so that
    // not every level gets a row at once.
    const double shownH = std::min(tableViewH, 50 * kRowHeight);
    // Scrolling is on just when rows are cut off: 50 rows still fit and stay fixed, while 61 rows
    // show 50 and scroll.
    tableView->setScrollEnabled(tableViewH > shownH);
    tableView->setFrame(CGRect(16, 44, cw - 32, shownH));
    vipBtn->setFrame(CGRect(0, 44 + shownH + 4, cw, 28));
    // tableViewBottom is 0 when there is no button; the max then still leaves a margin of 16 under
    // the table.
    vipView->setFrame(CGRect(16, y, cw, 44 + shownH + std::max(tableViewBottom, 16.0)));
    y = ViewExtension::bottom(*vipView) + 16;
    content_->setContentSize({b.width(), y});
    // The VIP card is left out, as _initUI gives it a border.
    for (const auto& v : {fanliView, fuliView})
        ViewExtension::setShadowWithRadius(*v, 10);
}

// Fetches the page's content and derives the card heights from it. A refusal or a missing reply
// shows a message and leaves the present content as it was; if the page has gone meanwhile,
// nothing happens.
void DNWelfareVC::loadData() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::welfare(
        [weak](const DNWelfareReply& reply) {
            auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock());
            if (!s)
                return;
            if (!reply.ok()) {
                HVNMessage::showMessage(reply.message, s->view().get());
                return;
            }
            s->fanliL->setText(reply.fanli);
            s->dataSource.clear();
            // The heading is row 0 of dataSource, so the row counts below include it.
            s->dataSource.push_back({"等级", "充值"});
            s->dataSource.insert(s->dataSource.end(), reply.vipList.begin(), reply.vipList.end());
            // The text's width in the layout: 32 for the card's margins and 32 for those inside
            // it, so 375 gives 311. It must stay equal to cw - 32 there. Set before the text, with
            // rows and maxHeight read after both.
            s->fuliL->w = std::max(0.0, s->view()->bounds().width() - 64);
            std::string text = reply.box_content;
            s->fuliL->setText(URLEncode::trimmedWhitespaceAndNewlineString(text));
            // Up to three lines are shown whole without a button; from four on the text starts
            // folded to three.
            if (s->fuliL->rows < 4) {
                s->fuliH = s->fuliL->maxHeight;
                s->fuliBtn->setHidden(true);
                s->fuliBottom = 16;
            } else {
                s->fuliH = s->collapsedFuliHeight();
                s->fuliBtn->setHidden(false);
                s->fuliBtn->setSelected(false);
                s->fuliBottom = kButtonBottom;
            }
            s->tableViewH = static_cast<double>(s->dataSource.size()) * kRowHeight;
            // Counts the heading, so two levels make 3 rows and need no button, while three levels
            // make 4 and get one.
            if (s->dataSource.size() < 4) {
                s->tableViewBottom = 0;
                s->vipBtn->setHidden(true);
            } else {
                s->tableViewBottom = kButtonBottom;
                s->vipBtn->setHidden(false);
                // Unlike the benefits text, the table starts expanded, matching the full
                // tableViewH set above, so the first tap folds it.
                s->vipBtn->setSelected(true);
            }
            s->tableView->reloadData();
            s->view()->setNeedsLayout();
        },
        [weak] {
            if (auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock()))
                HVNMessage::showMessage(std::string(kDNServerError), s->view().get());
        });
}

// Flips the state first and then picks the height for the new one: full when selected, three lines
// when not.
void DNWelfareVC::showFuliOrClose(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    fuliH = sender.isSelected() ? fuliL->maxHeight : collapsedFuliHeight();
    view()->setNeedsLayout();
}

void DNWelfareVC::doVipBtnClick(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    // Expanded is again heading plus levels; folded is a fixed 176 points, whatever the number of
    // rows. The rows stay loaded and only the table's frame changes.
    tableViewH = sender.isSelected() ? static_cast<double>(dataSource.size()) * kRowHeight : 176;
    view()->setNeedsLayout();
}

// The index counts from 0. On a page outside a tab bar controller the tap does nothing.
void DNWelfareVC::doFanliBtnClick(UIButton&) {
    // The rebate is asked for through customer service, the fifth tab.
    if (auto* tabs = tabBarController())
        tabs->setSelectedIndex(4);
}

std::shared_ptr<UITableViewCell> DNWelfareVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNWelfareVipCell>(table.dequeueReusableCell(DNWelfareVipCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNWelfareVipCell>();
    const auto row = static_cast<std::size_t>(path.row);
    cell->setIsFirst(path.row == 0);
    // A row past the end gets an empty entry, which wipes the texts a reused cell still shows.
    cell->setDic(row < dataSource.size() ? dataSource[row] : DNVipRow());
    return cell;
}
