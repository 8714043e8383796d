#include "usercentre/pages/welfare/DNSuWelfareVC.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIWindow.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNActivityVC.h"
#include "usercentre/pages/welfare/DNGiftVC.h"
#include "usercentre/pages/welfare/DNServerVC.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

#include <cmath>
#include <mutex>

using namespace platform;
using DNWelfare::textOf;
using nlohmann::json;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

const char* const kTabTitles[] = {"福利", "活动", "礼包", "开服"};

} // namespace

bool DNWelfare::hasBottomSafeArea() {
    UIWindow* key = UIApplication::sharedApplication().keyWindow();
    return key && key->safeAreaInsets().bottom > 0;
}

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

void DNSuWelfareVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<UIButton> DNSuWelfareVC::backBtn() {
    if (!backBtn_) {
        backBtn_ = std::make_shared<UIButton>(CGRect(0, 0, 25, 25));
        backBtn_->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
        backBtn_->setAccessibilityIdentifier("DN_nav_back");
        std::weak_ptr<UIViewController> weak = weak_from_this();
        backBtn_->addTarget(UIControlEventTouchUpInside, [weak](UIControl&) {
            if (auto s = std::static_pointer_cast<DNSuWelfareVC>(weak.lock()))
                s->goBack();
        });
    }
    return backBtn_;
}

void DNSuWelfareVC::_initUI() {
    setTitle("福利");
    navigationItem().setLeftBarButtonItem(std::make_shared<UIBarButtonItem>(backBtn()));
    view()->setBackgroundColor(hex("#F9F9F9"));
    view()->addSubview(topView());
    addVcs();
    view()->addSubview(scrollView());
}

std::shared_ptr<UIView> DNSuWelfareVC::topView() {
    if (topView_)
        return topView_;
    const double vw = view()->bounds().width();
    const double y = DNWelfare::hasBottomSafeArea() ? 109 : 85;
    const double w = vw - 64;
    topView_ = std::make_shared<UIView>(CGRect(32, y, w, 36));
    topView_->setCenter({vw / 2, topView_->center().y});
    topView_->setBackgroundColor(UIColor::whiteColor());
    topView_->setBorder(1, hex("6137E7"));
    topView_->setCornerRadius(18);
    topView_->setClipsToBounds(true);
    topView_->setAccessibilityIdentifier("welfare_tabs");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    const double bw = w / 4;
    for (int i = 0; i < 4; ++i) {
        auto b = std::make_shared<UIButton>(CGRect(bw * i, 0, bw, 36));
        b->setTag(kFirstTag + i);
        b->setTitle(kTabTitles[i]);
        b->setTitleFont(UIFont::systemFont(14));
        b->setTitleColor(hex("#333333"));
        b->setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
        b->setBackgroundImage(DNColor::imageWithColor(UIColor::whiteColor()));
        b->setBackgroundImage(DNColor::imageWithColor(hex("6137E7")), UIControlStateSelected);
        b->addTarget(UIControlEventTouchUpInside, [weak](UIControl& c) {
            if (auto s = std::static_pointer_cast<DNSuWelfareVC>(weak.lock()))
                s->doBtnClick(static_cast<UIButton&>(c));
        });
        if (i == 0) {
            b->setSelected(true);
            nowBtn = b;
        }
        topView_->addSubview(b);
    }
    return topView_;
}

std::shared_ptr<UIScrollView> DNSuWelfareVC::scrollView() {
    if (scrollView_)
        return scrollView_;
    const CGRect b = view()->bounds();
    const double top = ViewExtension::bottom(*topView()) + 21;
    const double tabBar = DNWelfare::hasBottomSafeArea() ? 83 : 49;
    scrollView_ =
        std::make_shared<UIScrollView>(CGRect(0, top, b.width(), std::max(0.0, b.height() - top - tabBar)));
    scrollView_->setContentSize({4 * b.width(), 0});
    scrollView_->setShowsHorizontalScrollIndicator(false);
    scrollView_->setBackgroundColor(UIColor::clear());
    scrollView_->setPagingEnabled(true);
    scrollView_->setBounces(false);
    scrollView_->setAccessibilityIdentifier("welfare_pages");
    std::weak_ptr<UIViewController> weak = weak_from_this();
    scrollView_->didEndScrollingAnimation = [weak](UIScrollView& s) {
        if (auto self = std::static_pointer_cast<DNSuWelfareVC>(weak.lock()))
            self->scrollViewDidEndScrollingAnimation(s);
    };
    scrollView_->didEndDecelerating = [weak](UIScrollView& s) {
        if (auto self = std::static_pointer_cast<DNSuWelfareVC>(weak.lock()))
            self->scrollViewDidEndDecelerating(s);
    };
    scrollViewDidEndScrollingAnimation(*scrollView_);
    return scrollView_;
}

void DNSuWelfareVC::addVcs() {
    DNWelfare::registerScenes();
    auto board = UIStoryboard::storyboardWithName(DNWelfare::kStoryboard);
    auto scene = [&](const char* id) -> std::shared_ptr<UIViewController> {
        auto vc = board ? board->instantiateViewControllerWithIdentifier(id) : nullptr;
        return vc ? vc : std::make_shared<UIViewController>();
    };
    addChildViewController(scene("DNWelfareVC"));
    addChildViewController(std::make_shared<DNActivityVC>());
    addChildViewController(scene("DNGiftVC"));
    addChildViewController(scene("DNServerVC"));
}

void DNSuWelfareVC::scrollViewDidEndScrollingAnimation(UIScrollView& scroll) {
    const double w = scroll.bounds().width();
    if (w <= 0)
        return;
    const double x = scroll.contentOffset().x;
    const double index = std::floor(x / w);
    const auto& children = childViewControllers();
    if (!(index >= 0) || index >= static_cast<double>(children.size()))
        return;
    const auto& child = children[static_cast<std::size_t>(index)];
    if (child->isViewLoaded())
        return;
    auto v = child->view();
    v->setFrame(CGRect(x, 0, w, scroll.bounds().height()));
    scroll.addSubview(v);
}

void DNSuWelfareVC::scrollViewDidEndDecelerating(UIScrollView& scroll) {
    scrollViewDidEndScrollingAnimation(scroll);
    const double w = scroll.bounds().width();
    if (w <= 0)
        return;
    const int tag = static_cast<int>(std::floor(scroll.contentOffset().x / w)) + kFirstTag;
    for (const auto& sub : topView()->subviews())
        if (sub->tag() == tag)
            if (auto b = std::dynamic_pointer_cast<UIButton>(sub))
                doBtnClick(*b);
}

void DNSuWelfareVC::doBtnClick(UIButton& sender) {
    auto now = nowBtn.lock();
    if (now.get() == &sender)
        return;
    sender.setSelected(true);
    if (now)
        now->setSelected(false);
    nowBtn = std::static_pointer_cast<UIButton>(sender.shared_from_this());
    auto scroll = scrollView();
    scroll->setContentOffset(
        {scroll->bounds().width() * (sender.tag() - kFirstTag), scroll->contentOffset().y}, true);
}

void DNSuWelfareVC::goBack() {
    auto* nav = navigationController();
    UIViewController* from = nav ? static_cast<UIViewController*>(nav) : this;
    from->dismissViewController(true, [] {
        if (!ShareVale::sharedInstance().isHideSuspend())
            HVNHelperBtn::show();
    });
}

// ---- The VIP table's row ----

DNWelfareVipCell::DNWelfareVipCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    for (int tag : {10, 11}) {
        auto l = std::make_shared<UILabel>();
        l->setTag(tag);
        l->setTextAlignment(NSTextAlignment::Center);
        contentView().addSubview(l);
    }
    setIsFirst(false);
}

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

void DNWelfareVipCell::setDic(const json& dic) {
    dic_ = dic;
    for (const auto& sub : contentView().subviews())
        if (auto l = std::dynamic_pointer_cast<UILabel>(sub)) {
            if (l->tag() == 10)
                l->setText(textOf(dic, "item1"));
            else if (l->tag() == 11)
                l->setText(textOf(dic, "item2"));
        }
}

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
    fuliL->setClipsToBounds(true);
    fuliView->addSubview(fuliL);
    fuliBtn = button(&DNWelfareVC::showFuliOrClose);
    fuliBtn->setTitle("展开全部");
    fuliBtn->setTitle("收起", UIControlStateSelected);
    fuliBtn->setTitleColor(hex("#6137E7"));
    fuliBtn->setAccessibilityIdentifier("fuli_btn");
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
    loadData();
}

double DNWelfareVC::collapsedFuliHeight() const {
    // A line as the label draws it: Chinese text takes the taller line of
    // its fallback font, which the font's own Latin line height misses.
    const double line =
        std::max(fuliL->font().lineHeight(), LabelHeight::getLabelHeightByWidth(1e4, "福Ag", fuliL->font()));
    return std::ceil(3 * line);
}

void DNWelfareVC::viewWillLayoutSubviews() {
    if (!content_)
        return;
    const CGRect b = view()->bounds();
    content_->setFrame(b);
    const double cw = std::max(0.0, b.width() - 32);
    double y = 0;
    // Rebate: the text under the title, the button beside the title.
    fanliBtn->setFrame(CGRect(cw - 16 - 80, 9, 80, 26));
    const double fanliTextH =
        fanliL->text().empty() ? 0
                               : LabelHeight::getLabelHeightByWidth(cw - 32, fanliL->text(), fanliL->font());
    fanliL->setFrame(CGRect(16, 44, cw - 32, fanliTextH));
    fanliView->setFrame(CGRect(16, y, cw, 44 + fanliTextH + 16));
    y = ViewExtension::bottom(*fanliView) + 12;

    fuliL->setFrame(CGRect(16, 44, cw - 32, fuliH));
    fuliBtn->setFrame(CGRect(0, 44 + fuliH + 4, cw, 28));
    fuliView->setFrame(CGRect(16, y, cw, 44 + fuliH + fuliBottom));
    y = ViewExtension::bottom(*fuliView) + 12;

    // An outsized table scrolls inside a section of 50 rows instead, so that
    // not every level gets a row at once.
    const double shownH = std::min(tableViewH, 50 * kRowHeight);
    tableView->setScrollEnabled(tableViewH > shownH);
    tableView->setFrame(CGRect(16, 44, cw - 32, shownH));
    vipBtn->setFrame(CGRect(0, 44 + shownH + 4, cw, 28));
    vipView->setFrame(CGRect(16, y, cw, 44 + shownH + std::max(tableViewBottom, 16.0)));
    y = ViewExtension::bottom(*vipView) + 16;
    content_->setContentSize({b.width(), y});
    // The card look: rounded, with a soft edge.
    for (const auto& v : {fanliView, fuliView})
        v->setBorder(1, UIColor::white(230.0 / 255, 1));
}

void DNWelfareVC::loadData() {
    auto& share = ShareVale::sharedInstance();
    json params = json::object();
    if (auto v = share.userName())
        params["username"] = *v;
    if (auto v = share.gameID())
        params["gid"] = *v;
    if (auto v = share.chanelid())
        params["cpsId"] = *v;
    if (auto v = share.appID())
        params["appid"] = *v;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    HVNSdpNetTool::sharedTool().PostWithURLString(
        DNApi::kFuli, params,
        [weak](const json& reply) {
            auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock());
            if (!s)
                return;
            if (DNIntValue(DNMember(reply, "a")) != 1) {
                HVNMessage::showMessage(DNText(DNMember(reply, "b")), s->view().get());
                return;
            }
            const json& c = DNMember(reply, "c");
            s->fanliL->setText(textOf(c, "fanli"));
            s->dataSource.clear();
            s->dataSource.push_back({{"item1", "等级"}, {"item2", "充值"}});
            const json& vip = DNMember(c, "vipList");
            if (vip.is_array())
                for (const auto& row : vip)
                    s->dataSource.push_back(row.is_object() ? row : json::object());
            s->fuliL->w = std::max(0.0, s->view()->bounds().width() - 64);
            std::string text = textOf(c, "box_content");
            s->fuliL->setText(URLEncode::trimmedWhitespaceAndNewlineString(text));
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
            if (s->dataSource.size() < 4) {
                s->tableViewBottom = 0;
                s->vipBtn->setHidden(true);
            } else {
                s->tableViewBottom = kButtonBottom;
                s->vipBtn->setHidden(false);
                s->vipBtn->setSelected(true);
            }
            s->tableView->reloadData();
            s->view()->setNeedsLayout();
        },
        [weak](const DNNetError&) {
            if (auto s = std::static_pointer_cast<DNWelfareVC>(weak.lock()))
                HVNMessage::showMessage(std::string(kDNServerError), s->view().get());
        });
}

void DNWelfareVC::showFuliOrClose(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    fuliH = sender.isSelected() ? fuliL->maxHeight : collapsedFuliHeight();
    view()->setNeedsLayout();
}

void DNWelfareVC::doVipBtnClick(UIButton& sender) {
    sender.setSelected(!sender.isSelected());
    tableViewH = sender.isSelected() ? static_cast<double>(dataSource.size()) * kRowHeight : 176;
    view()->setNeedsLayout();
}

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
    cell->setDic(row < dataSource.size() ? dataSource[row] : json::object());
    return cell;
}
