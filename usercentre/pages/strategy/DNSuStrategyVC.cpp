/*
 * Builds the strategy tab: a container with two child pages, the article list with its card cell,
 * and the shared helper that opens a web page. The list's base class supplies posts; cellForRow
 * hands one post to a cell, and a tap passes that post's openurl to pushWebPage. Cells are reused,
 * so setDic has to overwrite everything the previous article left behind.
 */
#include "usercentre/pages/strategy/DNSuStrategyVC.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/strategy/DNPingVC.h"
#include "usercentre/pages/strategy/DNStrategyCommon.h"

using namespace platform;
using nlohmann::json;

void DNStrategy::pushWebPage(UIViewController* from, const std::string& name, const std::string& url) {
    // A null controller, or one outside a navigation stack, makes the call do nothing.
    auto* nav = from ? from->navigationController() : nullptr;
    if (!nav)
        return;
    auto web = DNSuWebVC::fromStoryboard();
    // The page's fields are filled before the push, so they are in place when it comes on screen.
    web->name = name;
    web->url = url;
    web->isShowSuperVc = true;
    nav->pushViewController(web, true);
}

// ---- The container ----

DNSuStrategyVC::DNSuStrategyVC() : DNSegmentPagesVC("攻略", {"攻略", "评论"}, "strategy", 240) {}

// The children are added in the order of the titles given to the constructor: articles first,
// comments second.
void DNSuStrategyVC::addVcs() {
    addChildViewController(std::make_shared<DNStrategyVC>());
    addChildViewController(std::make_shared<DNPingVC>());
}

// ---- One article ----

DNStrategyCell::DNStrategyCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    bgView = std::make_shared<UIView>();
    bgView->setBackgroundColor(UIColor::whiteColor());
    picView = std::make_shared<UIImageView>();
    picView->setContentMode(UIViewContentMode::ScaleAspectFill);
    picView->setClipsToBounds(true);
    picView->setBackgroundColor(UIColor::white(0.93, 1));
    nameL = std::make_shared<UILabel>();
    nameL->setFont(UIFont::boldSystemFont(15));
    nameL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(UIColor::gray());
    contentView().addSubview(bgView);
    bgView->addSubview(picView);
    bgView->addSubview(nameL);
    bgView->addSubview(timeL);
}

void DNStrategyCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    // The card keeps 16 points free at each side and 8 above and below; the clamps keep a very
    // small cell from giving negative sizes.
    bgView->setFrame(CGRect(16, 8, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 16)));
    const double w = bgView->bounds().width();
    picView->setFrame(CGRect(0, 0, w, 160));
    nameL->setFrame(CGRect(12, 170, std::max(0.0, w - 24), 20));
    // These fixed offsets depend on the list's kRowHeight: a row of 243 leaves a card of 227, and
    // this line ends at 214. Moving a part down means raising that height too.
    timeL->setFrame(CGRect(12, 198, std::max(0.0, w - 24), 16));
    ViewExtension::setShadowWithRadius(*bgView, 10);
}

void DNStrategyCell::setDic(const DNPost& dic) {
    dic_ = dic;
    nameL->setText(dic.post_title);
    timeL->setText("发布时间：" + dic.post_date);
    // A reused cell still shows the former article's picture, so it is cleared before the new one
    // is requested.
    picView->setImage(nullptr);
    DNExtension::setGameIconWithUrlStr(picView, dic.pic1, "");
    setNeedsLayout();
}

// ---- The article list ----

DNStrategyVC::DNStrategyVC() : DNPagedListVC(DNApi::kGonglue, kEmptyText, "strategy_list", false) {}

std::shared_ptr<UITableViewCell> DNStrategyVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNStrategyCell>(table.dequeueReusableCell(DNStrategyCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNStrategyCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // A row beyond the loaded posts gets an empty post rather than an out-of-range read; a
    // negative row becomes a huge size_t and takes the same way.
    cell->setDic(row < posts.size() ? posts[row] : DNPost());
    return cell;
}

void DNStrategyVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    const auto row = static_cast<std::size_t>(path.row);
    if (row >= posts.size())
        return;
    DNStrategy::pushWebPage(this, "", posts[row].openurl);
}
