/*
 * Shows the activities as cards whose height follows their title. The cell measures itself in
 * sizeThatFits and places its parts in layoutSubviews; both take the title's position and height
 * from titleLayout, which keeps the measured row and the drawn card in step. setDic must run
 * before either, since the measuring reads the label texts. A tap pushes the activity's web page.
 */
#include "usercentre/pages/welfare/DNActivityVC.h"

#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/HVNSdpNetTool.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/welfare/DNWelfareCommon.h"

#include <algorithm>
#include <cctype>

using namespace platform;
using nlohmann::json;

namespace {

// The tag's colour when the text is one (six hex digits, after "#" or "0X"
// or alone); clear for anything else, whose digits would otherwise be read
// only up to the first letter that is no hex digit.
UIColor tagColor(const std::string& text) {
    // Only this copy is trimmed, upper-cased and stripped of its prefix for the check; "#6137e7"
    // becomes "6137E7" and passes, while "red" gives clear.
    std::string t = URLEncode::trimmedWhitespaceAndNewlineString(text);
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, which bytes of non-ASCII text can be.
    for (auto& ch : t)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (t.rfind("0X", 0) == 0)
        t.erase(0, 2);
    if (t.rfind("#", 0) == 0)
        t.erase(0, 1);
    if (t.size() != 6 || !std::all_of(t.begin(), t.end(),
                                      [](char ch) { return std::isxdigit(static_cast<unsigned char>(ch)); }))
        return UIColor::clear();
    return HexExtention::colorWithHexString(text);
}

} // namespace

DNActivityCell::DNActivityCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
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
    // Zero means no line limit, which lets the title wrap and titleLayout measure its full height.
    nameL->setNumberOfLines(0);
    nameL->setTextColor(UIColor::rgb(0.2, 0.2, 0.2));
    tagL = std::make_shared<UILabel>();
    tagL->setFont(UIFont::systemFont(11));
    tagL->setTextColor(UIColor::whiteColor());
    tagL->setTextAlignment(NSTextAlignment::Center);
    tagL->setCornerRadius(3);
    tagL->setClipsToBounds(true);
    timeL = std::make_shared<UILabel>();
    timeL->setFont(UIFont::systemFont(12));
    timeL->setTextColor(UIColor::gray());
    contentView().addSubview(bgView);
    bgView->addSubview(picView);
    bgView->addSubview(tagL);
    bgView->addSubview(nameL);
    bgView->addSubview(timeL);
}

// Works out the tag's width and the title's box for a given card width, without touching any
// frame, so it can serve measuring and layout alike.
DNActivityCell::TitleLayout DNActivityCell::titleLayout(double cardWidth) const {
    TitleLayout t;
    t.tagWidth = tagL->text().empty() ? 0 : tagL->sizeThatFits({0, 0}).width + 10;
    // Without a tag the title starts at the 12-point margin; with one it starts 6 points after it.
    // A tag text 30 wide gives a tag of 40 and x = 58, which leaves 273 for the title on a card of
    // 343.
    t.x = t.tagWidth > 0 ? 12 + t.tagWidth + 6 : 12;
    t.width = std::max(0.0, cardWidth - t.x - 12);
    // A long title wraps and the row grows with it.
    t.height = std::max(20.0, nameL->sizeThatFits({t.width, 1e6}).height);
    return t;
}

CGSize DNActivityCell::sizeThatFits(CGSize size) const {
    // The 32 is the card's two side margins and must match the frame set in layoutSubviews, or the
    // title would wrap differently when measured. A one-line title 20 high gives a row of 236.
    const TitleLayout t = titleLayout(std::max(0.0, size.width - 32));
    // Card margins 8, picture 150, title, 8, time 16, bottom 16.
    return {size.width, 8 + 160 + t.height + 8 + 16 + 16 + 8};
}

void DNActivityCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    bgView->setFrame(CGRect(16, 8, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 16)));
    const double w = bgView->bounds().width();
    picView->setFrame(CGRect(0, 0, w, 150));
    const TitleLayout t = titleLayout(w);
    tagL->setFrame(CGRect(12, 160, t.tagWidth, 20));
    nameL->setFrame(CGRect(t.x, 160, t.width, t.height));
    // Hangs below the title's measured height, so a wrapped title pushes the date down instead of
    // covering it.
    timeL->setFrame(CGRect(12, 160 + t.height + 8, std::max(0.0, w - 24), 16));
    ViewExtension::setShadowWithRadius(*bgView, 10);
}

void DNActivityCell::setDic(const DNPost& dic) {
    dic_ = dic;
    tagL->setText(dic.flag);
    const UIColor tag = tagColor(dic.flag_color);
    tagL->setBackgroundColor(tag);
    // On a clear tag the text takes the page's violet so that it stays readable.
    tagL->setTextColor(tag.alpha > 0 ? UIColor::whiteColor() : HexExtention::colorWithHexString("#6137E7"));
    nameL->setText(dic.post_title);
    timeL->setText("发布时间：" + dic.post_date);
    picView->setImage(nullptr);
    DNExtension::setGameIconWithUrlStr(picView, dic.pic1, "");
    // The new texts change the tag's width and the title's height, so the frames have to be worked
    // out again.
    setNeedsLayout();
}

DNActivityVC::DNActivityVC() : DNPagedListVC(DNApi::kGameActivity, kEmptyText, "", true) {}

void DNActivityVC::viewDidLoad() {
    // Lets each row take its height from its cell instead of one fixed value; it is set before the
    // base class goes on with its own loading.
    tableView()->setRowHeight(UITableViewAutomaticDimension);
    DNPagedListVC::viewDidLoad();
}

std::shared_ptr<UITableViewCell> DNActivityVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell =
        std::dynamic_pointer_cast<DNActivityCell>(table.dequeueReusableCell(DNActivityCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNActivityCell>();
    const auto row = static_cast<std::size_t>(path.row);
    // A row past the end of posts is drawn from an empty post, which also clears what a reused
    // cell showed before.
    cell->setDic(row < posts.size() ? posts[row] : DNPost());
    return cell;
}

void DNActivityVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    const auto row = static_cast<std::size_t>(path.row);
    // The list may hold fewer posts than the tapped row suggests, so the index is checked before
    // it is used.
    if (row >= posts.size())
        return;
    const std::string url = posts[row].openurl;
    auto* nav = navigationController();
    // An activity without a page has nothing to open.
    if (url.empty() || !nav)
        return;
    auto web = DNSuWebVC::fromStoryboard();
    web->name = "";
    web->url = url;
    web->isShowSuperVc = true;
    nav->pushViewController(web, true);
}
