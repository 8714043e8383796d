/*
 * Shows the comments on a game and, one tap deeper, the replies to a single comment, and lets the
 * user like and post on both pages. Each row of a server reply becomes a shared DNPingModel; the
 * list row, the replies page's head and the reply row fill the same set of views from it through
 * DNPingCommentView. Build runs once in their constructors, fill runs on every new model, and
 * layout runs after that, since it measures the model's text. Row heights are worked out
 * separately from the same constants, so layout and the heightFor functions have to change
 * together. A tapped row hands its own model to the replies page, so a like given there changes
 * the object the list also holds.
 */
#include "usercentre/pages/strategy/DNPingVC.h"

#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIScreen.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/strategy/DNStrategyCommon.h"

#include <cairo.h>

#include <algorithm>
#include <cctype>
#include <cmath>

using namespace platform;
using nlohmann::json;

namespace {

UIColor hex(const char* text) {
    return HexExtention::colorWithHexString(text);
}

// Used both for the comment label and for measuring its text; if the two differed, rows would cut
// the text off or leave gaps.
constexpr double kTextFont = 13;
// Above the comment text: the avatar, name, badges and time.
constexpr double kTextTop = 62;
// Below it: the like row (or, for a reply, a margin).
constexpr double kHeadFixed = 147.5;
// More text than a phone screen holds many times over.
constexpr std::size_t kShownBytes = 4096;

// Every height of a comment text comes from here, so the row heights and the label frames agree as
// long as both pass the same width.
double textHeight(const std::string& text, double width) {
    return LabelHeight::getLabelHeightByWidth(width, text, UIFont::systemFont(kTextFont));
}

// A value that has no text form gives an empty string, so a label can take the result directly.
std::string numberText(const json& v) {
    return DNText(v).value_or("");
}

// The keys every comment request starts with.
// Posts a comment (pid null) or a reply; the page shows the server's word.
void postComment(const std::shared_ptr<UIViewController>& page, const std::string& text, const json& pid) {
    // Blank text is refused here with a message, before any request is made; both pages post
    // through this function, so neither needs its own test.
    if (!DNPing::isPostable(text)) {
        HVNMessage::showMessage(std::string(DNPing::kEmptyComment), page->view().get());
        return;
    }
    // The page is held until its reply is shown.
    DNCentreAPI::postComment(
        text, pid,
        [page](const DNReplyStatus& reply) { HVNMessage::showMessage(reply.message, page->view().get()); },
        [page] { HVNMessage::showMessage(std::string(kDNServerError), page->view().get()); });
}

std::shared_ptr<UILabel> label(double size, const UIColor& color) {
    auto l = std::make_shared<UILabel>();
    l->setFont(UIFont::systemFont(size));
    l->setTextColor(color);
    return l;
}

} // namespace

// One byte that is not white space is enough, so empty text and text of spaces and newlines give
// false. The bytes are read as unsigned because isspace is undefined for negative values, which
// the bytes of Chinese text would be where char is signed.
bool DNPing::isPostable(const std::string& text) {
    for (unsigned char c : text)
        if (!std::isspace(c))
            return true;
    return false;
}

// ---- The model ----

std::optional<int> DNPingModel::rewardLevel() const {
    // The level may arrive as an integer, a float or a string, and each form is accepted only if
    // it is a whole number. The range is tested before the cast, so 3000000000 gives no level
    // instead of wrapping to some other number.
    if (level.is_number_integer()) {
        const auto v = level.get<std::int64_t>();
        if (v >= INT_MIN && v <= INT_MAX)
            return static_cast<int>(v);
        return std::nullopt;
    }
    if (level.is_number_float()) {
        // 3.0 gives 3 and 2.5 gives no level. The bound of 1e9 keeps the cast within int, as
        // converting a larger double than int can hold is undefined.
        const double d = level.get<double>();
        if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e9)
            return static_cast<int>(d);
        return std::nullopt;
    }
    if (level.is_string()) {
        // At most nine characters are taken, so the largest value is 999999999, which fits an int
        // and keeps stoi from throwing. A leading minus is the only sign allowed: "-2" gives -2
        // and "007" gives 7, while "-", "+3" and " 3" give no level.
        const std::string& s = level.get_ref<const std::string&>();
        if (s.empty() || s.size() > 9)
            return std::nullopt;
        std::size_t i = s[0] == '-' ? 1 : 0;
        if (i == s.size())
            return std::nullopt;
        for (std::size_t k = i; k < s.size(); ++k)
            if (!std::isdigit(static_cast<unsigned char>(s[k])))
                return std::nullopt;
        return std::stoi(s);
    }
    return std::nullopt;
}

std::string DNPingModel::shownContent() const {
    if (content.size() <= kShownBytes)
        return content;
    // The cut moves back over UTF-8 continuation bytes (10xxxxxx) so that no character is split.
    // With a three-byte character at bytes 4094 to 4096, it goes from 4096 to 4094 and the whole
    // character is dropped. Reading content[cut] is within the string because it is longer than
    // kShownBytes here.
    std::size_t cut = kShownBytes;
    while (cut > 0 && (static_cast<unsigned char>(content[cut]) & 0xC0) == 0x80)
        --cut;
    return content.substr(0, cut) + "…";
}

// The height is measured on the first call and then kept, with 0 meaning not measured yet; a
// measured height cannot be 0, since kHeadFixed is part of it. A text 32 high gives 32 + 147.5 =
// 179.5.
double DNPingModel::headH() {
    if (headH_ != 0)
        return headH_;
    headH_ = textHeight(shownContent(), UIScreen::mainScreen().bounds().width() - 32) + kHeadFixed;
    return headH_;
}

// ---- The ribbon ----

namespace {
// Cairo applies the last transform to the points first: the centre is moved to the origin, the
// turn is made there, and the centre is moved back. In the reverse order the drawing would swing
// around the wrong point.
void turnAboutCentre(cairo_t* cr, const CGRect& rect, double angle) {
    const double cx = rect.minX() + rect.width() / 2, cy = rect.minY() + rect.height() / 2;
    cairo_translate(cr, cx, cy);
    cairo_rotate(cr, angle);
    cairo_translate(cr, -cx, -cy);
}
} // namespace

void DNTurnedLabel::drawRect(cairo_t* cr, const CGRect& rect) {
    // Only the drawing is turned; the label's frame stays upright, so layout can place it as a
    // plain rectangle. Without the save and restore, the turn would carry over into whatever is
    // drawn next with this context.
    cairo_save(cr);
    turnAboutCentre(cr, rect, angle);
    UILabel::drawRect(cr, rect);
    cairo_restore(cr);
}

void DNTurnedImageView::drawRect(cairo_t* cr, const CGRect& rect) {
    cairo_save(cr);
    turnAboutCentre(cr, rect, angle);
    UIImageView::drawRect(cr, rect);
    cairo_restore(cr);
}

// ---- What rows and the head share ----

std::string DNPingCommentView::ribbonImageName(int level) {
    return "dn_tab_ping_gold" + std::to_string(level) + ".png";
}

// Has to run before fill or layout, which use these views without testing them. With
// withLikeAndRibbon false the like and ribbon views are not made at all, so code that touches them
// must check withLike_ first. The action of goodBtn is left to the owner, because a like needs a
// weak pointer to the view that holds this object.
void DNPingCommentView::build(UIView& into, bool withLikeAndRibbon) {
    withLike_ = withLikeAndRibbon;
    iconView = std::make_shared<UIImageView>();
    iconView->setCornerRadius(20);
    iconView->setClipsToBounds(true);
    nameL = label(14, UIColor::rgb(0.2, 0.2, 0.2));
    timeL = label(11, UIColor::gray());
    timeL->setTextAlignment(NSTextAlignment::Right);
    showL = label(kTextFont, UIColor::rgb(0.25, 0.25, 0.25));
    // Zero means no limit on the number of lines, which the measured text height relies on.
    showL->setNumberOfLines(0);
    showL->setAccessibilityIdentifier("ping_text");
    vipPic = std::make_shared<UIImageView>();
    payPic = std::make_shared<UIImageView>();
    payPic->setUserInteractionEnabled(true);
    payPic->setAccessibilityIdentifier("ping_paypic");
    payBtn = std::make_shared<UIButton>();
    payBtn->setAccessibilityIdentifier("ping_paypic_btn");
    payBtn->addTarget(UIControlEventTouchUpInside, [this](UIControl&) { goToWebVc(); });
    // The order decides what lies on top: payBtn comes after payPic, which has the same frame, and
    // so receives the taps.
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{iconView, nameL, timeL, showL, vipPic,
                                                                        payPic, payBtn})
        into.addSubview(v);
    if (!withLikeAndRibbon)
        return;
    goodIcon = std::make_shared<UIImageView>();
    numberL = label(12, UIColor::gray());
    numberL->setAccessibilityIdentifier("ping_good_count");
    goodBtn = std::make_shared<UIButton>();
    goodBtn->setAccessibilityIdentifier("ping_good");
    goldView = std::make_shared<UIView>();
    // The sash is 80 wide in a box of 64, so its turned ends stick out and have to be clipped.
    goldView->setClipsToBounds(true);
    goldView->setAccessibilityIdentifier("ping_ribbon");
    // Both turned by -45 degrees: a sash across the card's top-left corner.
    goldPicView = std::make_shared<DNTurnedImageView>();
    goldPicView->angle = -M_PI / 4;
    goldL = std::make_shared<DNTurnedLabel>();
    goldL->angle = -M_PI / 4;
    goldL->setFont(UIFont::boldSystemFont(9));
    goldL->setTextColor(hex("#e6a04d"));
    goldL->setTextAlignment(NSTextAlignment::Center);
    // The picture goes in before the label, or it would cover the reward text.
    goldView->addSubview(goldPicView);
    goldView->addSubview(goldL);
    for (const auto& v : std::initializer_list<std::shared_ptr<UIView>>{goodIcon, numberL, goodBtn, goldView})
        into.addSubview(v);
}

// Rows are reused, so every view that depends on the model is set again in both directions, shown
// as well as hidden. With a null model the views keep their old content, but layout gives the text
// no height and a like is ignored.
void DNPingCommentView::fill(const std::shared_ptr<DNPingModel>& m) {
    model = m;
    if (!m)
        return;
    // The picture of the row's previous comment is removed first, so that it does not stay while
    // the new one is being fetched.
    iconView->setImage(nullptr);
    DNExtension::setGameIconWithUrlStr(iconView, m->avatar, "dn_noPic.png");
    nameL->setText(m->full_name);
    timeL->setText(m->createtime);
    showL->setText(m->shownContent());
    if (withLike_) {
        numberL->setText(std::to_string(m->good));
        goodIcon->setImage(
            DNColor::sdkImageNamed(m->isgood ? "dn_tab_ping_good1.png" : "dn_tab_ping_good0.png"));
        goodBtn->setEnabled(!m->isgood);
        // The ribbon's picture is named after the level, so only a whole
        // number may go into the name.
        const auto level = m->rewardLevel();
        // A level that is missing, unreadable, zero or negative hides the ribbon; from 1 up, the
        // level picks the picture, so 3 shows dn_tab_ping_gold3.png.
        if (!level || *level < 1) {
            goldView->setHidden(true);
        } else {
            goldView->setHidden(false);
            goldPicView->setImage(DNColor::sdkImageNamed(ribbonImageName(*level)));
            goldL->setText("奖励" + numberText(m->goldcoin) + "金币");
            goldL->setTextColor(hex(*level == 1 ? "#6137E7" : "#e6a04d"));
        }
    }
    vipPic->setImage(nullptr);
    if (!m->vippic.empty()) {
        vipPic->setHidden(false);
        DNExtension::setGameIconWithUrlStr(vipPic, m->vippic, "");
    } else {
        vipPic->setHidden(true);
    }
    payPic->setImage(nullptr);
    payBtn->setHidden(!m->hasPaypic);
    if (m->hasPaypic) {
        payPic->setHidden(false);
        // Relies on vipPic having been shown or hidden just above. Layout puts payPic at 64 +
        // payPicLeft - 5: at 64, the place of the absent vipPic, or at 119, which is 5 past the
        // right edge of a visible one (64 + 50).
        payPicLeft = vipPic->isHidden() ? 5 : 60;
        DNExtension::setGameIconWithUrlStr(payPic, m->paypicURL, "");
    } else {
        payPic->setHidden(true);
    }
}

// Places the views for a card of width w starting at top. Widths are kept from going below zero
// because a view can be laid out before it has a size.
void DNPingCommentView::layout(double w, double top) {
    iconView->setFrame(CGRect(16, top + 14, 40, 40));
    nameL->setFrame(CGRect(64, top + 12, std::max(0.0, w - 64 - 130), 18));
    timeL->setFrame(CGRect(std::max(60.0, w - 132), top + 30, 120, 16));
    vipPic->setFrame(CGRect(64, top + 36, 50, 16));
    payPic->setFrame(CGRect(64 + payPicLeft - 5, top + 36, 50, 16));
    payBtn->setFrame(payPic->frame());
    const double textW = std::max(0.0, w - 24);
    // The width has to be the one heightFor measures with: the card's width less 12 on either
    // side.
    const double textH = model ? textHeight(model->shownContent(), textW) : 0;
    showL->setFrame(CGRect(12, top + kTextTop, textW, textH));
    if (!withLike_)
        return;
    const double likeY = top + kTextTop + textH + 10;
    goodIcon->setFrame(CGRect(w - 70, likeY + 6, 16, 16));
    numberL->setFrame(CGRect(w - 50, likeY + 4, 40, 20));
    goodBtn->setFrame(CGRect(w - 80, likeY, 72, 28));
    // The sash's centre on the corner's diagonal; the card clips its ends.
    goldView->setFrame(CGRect(0, top, 64, 64));
    // The unturned sash spans x -20 to 60 and y 12 to 28, so its centre is (20, 20). Turned by -45
    // degrees, its middle line runs from about (-8, 48) to (48, -8), across the corner.
    goldPicView->setFrame(CGRect(20 - 40, 20 - 8, 80, 16));
    goldL->setFrame(goldPicView->frame());
}

void DNPingCommentView::doGoodBtnClick(const std::weak_ptr<UIView>& holder) {
    // The request keeps this model rather than the row, since the row may be filled with another
    // comment before the answer comes.
    auto m = model;
    // One like at a time: a second tap while the first is on its way sends
    // nothing.
    if (!m || m->isgood || m->liking)
        return;
    m->liking = true;
    // The liking mark is cleared on every outcome, so after a refusal or a failed request the user
    // can tap again.
    DNCentreAPI::likeComment(
        m->Id,
        [m, holder, this](const DNReplyStatus& reply) {
            m->liking = false;
            if (!reply.ok())
                return;
            // The model is changed before the row is looked at, so the like is kept even if the
            // row is gone, and it shows the next time the model is filled in.
            m->isgood = 1;
            m->good += 1;
            // The row may be gone, or show another comment by now.
            auto h = holder.lock();
            // The holder is tested first because reading model goes through this, which is valid
            // only while the holder lives. Keeping h locked holds the view until the updates below
            // are done.
            if (!h || model != m)
                return;
            goodBtn->setEnabled(false);
            numberL->setText(std::to_string(m->good));
            goodIcon->setImage(DNColor::sdkImageNamed("dn_tab_ping_good1.png"));
        },
        [m] { m->liking = false; });
}

void DNPingCommentView::goToWebVc() {
    auto vc = myVC.lock();
    DNStrategy::pushWebPage(vc.get(), "用户头衔等级说明", DNApi::apiBase() + "Agreement/tx");
}

// ---- The comment row ----

DNPingCell::DNPingCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    setBackgroundColor(UIColor::clear());
    bgView = std::make_shared<UIView>();
    bgView->setBackgroundColor(UIColor::whiteColor());
    contentView().addSubview(bgView);
    build(*bgView, true);
    // The weak pointer is made when the button is tapped, not here: shared_from_this does not work
    // until the constructor has finished and a shared_ptr owns the cell.
    goodBtn->addTarget(UIControlEventTouchUpInside,
                       [this](UIControl&) { doGoodBtnClick(std::weak_ptr<UIView>(shared_from_this())); });
}

void DNPingCell::setModel(const std::shared_ptr<DNPingModel>& m) {
    fill(m);
    setNeedsLayout();
}

void DNPingCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    const CGRect b = contentView().bounds();
    // The card is 16 in from the sides and 6 from the top and bottom; heightFor counts the same
    // margins.
    bgView->setFrame(CGRect(16, 6, std::max(0.0, b.width() - 32), std::max(0.0, b.height() - 12)));
    ViewExtension::setShadowWithRadius(*bgView, 10);
    layout(bgView->bounds().width(), 0);
}

// Adds up what the layout uses: the margin above the card, the space over the text, the text, a
// gap of 10, the like button of 28, 8 below it and the lower margin. A text 32 high gives 6 + 62 +
// 32 + 10 + 28 + 8 + 6 = 152. The text width takes off the card's margins (32) and the text's
// (24), so a table 375 wide measures at 319.
double DNPingCell::heightFor(const DNPingModel& m, double width) {
    return 6 + kTextTop + textHeight(m.shownContent(), std::max(0.0, width - 32 - 24)) + 10 + 28 + 8 + 6;
}

// ---- The comments page ----

void DNPingVC::loadView() {
    auto v = std::make_shared<DNStrategy::LayoutView>(UIScreen::mainScreen().bounds());
    // The page owns this view, so a strong pointer in the callback would keep both alive for good.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    v->onLayout = [weak] {
        // Tests the member instead of calling inputView(), which would create the bar during a
        // layout that comes before _initUI.
        auto s = std::static_pointer_cast<DNPingVC>(weak.lock());
        // While the bar is in use it places itself over the keyboard.
        if (s && s->inputView_ && s->inputView_->keepsPreModeTextViewWillEdited)
            s->placeParts();
    };
    setView(v);
}

void DNPingVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<UIImageView> DNPingVC::picView() {
    if (!picView_) {
        picView_ = std::make_shared<UIImageView>();
        picView_->setImage(DNColor::sdkImageNamed("dn_tab_ping_topPic.png"));
        picView_->setContentMode(UIViewContentMode::ScaleAspectFit);
        picView_->setUserInteractionEnabled(true);
        picView_->setAccessibilityIdentifier("ping_rules");
        picView_->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
            guarded(this, [](DNPingVC& s, UIGestureRecognizer&) { s.goToRoleVC(); })));
    }
    return picView_;
}

std::shared_ptr<UIDropDownMenu> DNPingVC::menu() {
    if (menu_)
        return menu_;
    menu_ = std::make_shared<UIDropDownMenu>(
        CGRect(UIScreen::mainScreen().bounds().width() - 80 - 16, 0, 80, 30));
    menu_->setBackgroundColor(UIColor::clear());
    // The title shown at first has to match the flag that _initUI sets, which is 1.
    menu_->setTitle(menuArr[1]);
    menu_->setTitleFont(UIFont::boldSystemFont(12));
    menu_->setTitleColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
    menu_->setTitleLeftInset(15);
    menu_->setRotateIcon(DNColor::sdkImageNamed("dn_tab_autoArrow.png"), {15, 15});
    menu_->setOptionFont(UIFont::systemFont(12));
    menu_->setOptionTextColor(UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3));
    menu_->setOptionTextAlignment(NSTextAlignment::Center);
    menu_->setOptionBackgroundColor(UIColor::white(240.0 / 255, 1));
    menu_->setOptionLineColor(UIColor::whiteColor());
    menu_->setAccessibilityIdentifier("ping_sort");
    menu_->numberOfOptions = [] { return static_cast<int>(menuArr.size()); };
    menu_->heightOfOptions = [] { return 30.0; };
    menu_->titleOfOption = [](int i) {
        return i >= 0 && i < static_cast<int>(menuArr.size()) ? menuArr[i] : "";
    };
    // The index of the option is itself the sort value sent with each request. Reloading from the
    // first page also makes answers still on their way for the old order out of date.
    menu_->didSelectOption = guarded(this, [](DNPingVC& s, int i) {
        s.flag = i;
        s.tableViewDidTriggerHeaderRefresh();
    });
    return menu_;
}

std::shared_ptr<UIView> DNPingVC::topView() {
    if (topView_)
        return topView_;
    topView_ = std::make_shared<UIView>(CGRect(0, 0, view()->bounds().width(), 30));
    auto title = std::make_shared<UILabel>(CGRect(16, 0, 100, 30));
    title->setText("游戏点评");
    title->setTextAlignment(NSTextAlignment::Left);
    title->setTextColor(UIColor::black());
    title->setFont(UIFont::boldSystemFont(15));
    topView_->addSubview(title);
    topView_->addSubview(menu());
    return topView_;
}

std::shared_ptr<DNInputView> DNPingVC::inputView() {
    if (!inputView_) {
        inputView_ = DNInputView::create();
        // The cast goes through DNPingVC because the view controller base and the delegate
        // interface are not related to each other. The bar holds its delegate weakly, so page and
        // bar do not keep each other alive.
        inputView_->delegate = std::static_pointer_cast<DNInputViewDelegate>(
            std::static_pointer_cast<DNPingVC>(shared_from_this()));
    }
    return inputView_;
}

void DNPingVC::_initUI() {
    view()->setBackgroundColor(UIColor::clear());
    view()->addSubview(picView());
    // Has to be set before the refresh below, which sends it with the first request.
    flag = 1;
    view()->addSubview(topView());
    tableView()->setBackgroundColor(UIColor::clear());
    tableView()->setAccessibilityIdentifier("ping_list");
    setShowRefreshHeader(true);
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
    placeParts();
}

void DNPingVC::viewDidAppear(bool animated) {
    DNRefreshViewController::viewDidAppear(animated);
    placeParts();
}

// Works from both ends towards the list, which gets what is left. In a view 600 high with a bar of
// 44, the bar starts at 556, the picture takes 0 to 44 and the title row 54 to 84, so the list
// runs from 84 to 556. The list comes last because it needs the frames of the bar and the title
// row.
void DNPingVC::placeParts() {
    const CGRect b = view()->bounds();
    auto bar = inputView();
    const double h = bar->heightThatFits();
    bar->setFrame(CGRect(0, b.height() - h, b.width(), h));
    picView()->setFrame(CGRect(0, 0, b.width(), 44));
    topView()->setFrame(CGRect(0, picView()->frame().maxY() + 10, b.width(), 30));
    const double top = topView()->frame().maxY();
    tableView()->setFrame(CGRect(0, top, b.width(), std::max(0.0, bar->frame().minY() - top)));
}

void DNPingVC::goToRoleVC() {
    DNStrategy::pushWebPage(this, "评论规则", DNApi::apiBase() + "Agreement/yz");
}

void DNPingVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNPingVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

void DNPingVC::loadPage(bool first) {
    if (!first)
        page += 1;
    // A first-page load starts a new generation and a further page joins the current one. If page
    // 3 is requested in generation 4 and the user then changes the order, the counter becomes 5
    // and the late page 3 is dropped instead of being added to the new list.
    const std::uint64_t generation = first ? ++loadGeneration_ : loadGeneration_;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::comments(
        flag, first ? 1 : page,
        [weak, first, generation](const DNListReply<DNComment>& reply) {
            auto s = std::static_pointer_cast<DNPingVC>(weak.lock());
            // A later sort choice has asked again: this list is no longer wanted.
            if (!s || generation != s->loadGeneration_)
                return;
            s->handleReply(first, reply);
        },
        [weak, first, generation] {
            auto s = std::static_pointer_cast<DNPingVC>(weak.lock());
            // An out-of-date failure is ignored too, or it would end the loading state of the
            // newer request.
            if (s && generation == s->loadGeneration_)
                s->tableViewDidFinishTriggerHeader(first, false);
        });
}

void DNPingVC::handleReply(bool first, const DNListReply<DNComment>& reply) {
    if (first) {
        if (!reply.ok()) {
            HVNMessage::showMessage(reply.message, view().get());
            tableViewDidFinishTriggerHeader(true, false);
            return;
        }
        // The old rows go only once a good first page is in hand, so a refused refresh leaves the
        // list as it was.
        models.clear();
    }
    for (const auto& row : reply.rows)
        models.push_back(std::make_shared<DNPingModel>(row));
    // The server's page number replaces the local count, and the next footer load goes on from it.
    page = reply.nowPage;
    if (first) {
        totalPage = reply.totalPage;
        setShowRefreshFooter(true);
    }
    tableViewDidFinishTriggerHeader(first, true);
}

std::shared_ptr<UITableViewCell> DNPingVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNPingCell>(table.dequeueReusableCell(DNPingCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNPingCell>();
    // A negative row turns into a huge unsigned number, so the single comparison below catches bad
    // indexes at both ends.
    const auto row = static_cast<std::size_t>(path.row);
    if (row < models.size())
        cell->setModel(models[row]);
    cell->setMyVC(shared_from_this());
    return cell;
}

double DNPingVC::heightForRow(UITableView& table, NSIndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    return row < models.size() ? DNPingCell::heightFor(*models[row], table.bounds().width()) : 0;
}

void DNPingVC::didSelectRow(UITableView& table, NSIndexPath path) {
    table.deselectRow(path);
    const auto row = static_cast<std::size_t>(path.row);
    auto* nav = navigationController();
    if (row >= models.size() || !nav)
        return;
    auto two = std::make_shared<DNPingTwoVC>();
    // The model is shared, not copied, and has to be set before the push, because the new page
    // reads it for its head and its first request.
    two->headModel = models[row];
    nav->pushViewController(two, true);
}

void DNPingVC::inputViewDidClickSendButton(DNInputView& bar) {
    // Read before clearing, which would otherwise lose the text.
    const std::string text = bar.plainText();
    bar.clearText();
    doCommitWithText(text);
}

void DNPingVC::doCommitWithText(const std::string& text) {
    // The null parent id marks the post as a comment of its own, not a reply.
    postComment(shared_from_this(), text, json());
}

// ---- The replies page's head ----

DNPingTwoHead::DNPingTwoHead() {
    setBackgroundColor(UIColor::whiteColor());
    setAccessibilityIdentifier("ping_head");
    build(*this, true);
    goodBtn->addTarget(UIControlEventTouchUpInside,
                       [this](UIControl&) { doGoodBtnClick(std::weak_ptr<UIView>(shared_from_this())); });
}

void DNPingTwoHead::setModel(const std::shared_ptr<DNPingModel>& m) {
    fill(m);
    setNeedsLayout();
}

void DNPingTwoHead::layoutSubviews() {
    // The head has no card around it, so the shared layout uses its full width.
    layout(bounds().width(), 0);
}

// ---- One reply ----

DNPingTwoCell::DNPingTwoCell() : UITableViewCell(UITableViewCellStyle::Default, kReuseId) {
    setSelectionStyle(UITableViewCellSelectionStyle::None);
    // Replies carry no like row and no ribbon, so those views do not exist in this cell.
    build(contentView(), false);
}

void DNPingTwoCell::setModel(const std::shared_ptr<DNPingModel>& m) {
    fill(m);
    setNeedsLayout();
}

void DNPingTwoCell::layoutSubviews() {
    UITableViewCell::layoutSubviews();
    layout(contentView().bounds().width(), 0);
}

double DNPingTwoCell::heightFor(const DNPingModel& m, double width) {
    // The text is measured at the row's width less 24, as in layout, since there is no card here.
    // A text 32 high gives 62 + 32 + 12 = 106.
    return kTextTop + textHeight(m.shownContent(), std::max(0.0, width - 24)) + 12;
}

// ---- The replies page ----

void DNPingTwoVC::viewDidLoad() {
    DNRefreshViewController::viewDidLoad();
    _initUI();
}

std::shared_ptr<DNPingTwoHead> DNPingTwoVC::headView() {
    if (!headView_) {
        headView_ = std::make_shared<DNPingTwoHead>();
        ViewExtension::setWidth(*headView_, view()->bounds().width());
        // The head gets its size before it is handed to the table as a header; without a model
        // only the fixed part remains.
        ViewExtension::setHeight(*headView_, headModel ? headModel->headH() : kHeadFixed);
        headView_->setModel(headModel);
        headView_->setMyVC(shared_from_this());
    }
    return headView_;
}

std::shared_ptr<DNInputView> DNPingTwoVC::inputView() {
    if (!inputView_) {
        inputView_ = DNInputView::create();
        inputView_->delegate = std::static_pointer_cast<DNInputViewDelegate>(
            std::static_pointer_cast<DNPingTwoVC>(shared_from_this()));
    }
    return inputView_;
}

void DNPingTwoVC::_initUI() {
    navTitleL->setText("评论");
    navTitleL->sizeToFit();
    tableView()->setAccessibilityIdentifier("ping_replies");
    // Uses headModel for the request, so whoever opens this page has to set it before the view
    // loads.
    tableViewDidTriggerHeaderRefresh();
    view()->addSubview(inputView());
}

void DNPingTwoVC::viewDidAppear(bool animated) {
    DNRefreshViewController::viewDidAppear(animated);
    const bool inset = DNStrategy::hasBottomSafeArea();
    // d is kept free below the bar and t above the list. In a view 812 high with the inset and a
    // bar of 44, the bar starts at 812 - 44 - 34 = 734 and the list runs from 88 to 734.
    const double d = inset ? 34 : 0, t = inset ? 88 : 64;
    const CGRect b = view()->bounds();
    auto bar = inputView();
    const double h = bar->heightThatFits();
    bar->setFrame(CGRect(0, b.height() - h - d, b.width(), h));
    tableView()->setFrame(CGRect(0, t, b.width(), std::max(0.0, bar->frame().minY() - t)));
    // Runs each time the page appears, but headView() builds the head only once, so the same view
    // is set again.
    tableView()->setTableHeaderView(headView());
}

void DNPingTwoVC::tableViewDidTriggerHeaderRefresh() {
    loadPage(true);
}

void DNPingTwoVC::tableViewDidTriggerFooterRefresh() {
    loadPage(false);
}

void DNPingTwoVC::loadPage(bool first) {
    if (!first)
        page += 1;
    // The request does not keep the page alive; if the user has gone back by the time it ends, the
    // answer is dropped.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::commentReplies(
        headModel ? headModel->Id : json(), first ? 1 : page,
        [weak, first](const DNListReply<DNComment>& reply) {
            auto s = std::static_pointer_cast<DNPingTwoVC>(weak.lock());
            if (!s)
                return;
            if (first) {
                if (!reply.ok()) {
                    HVNMessage::showMessage(reply.message, s->view().get());
                    return;
                }
                // Cleared only after the reply has proved good, so a refused refresh keeps the
                // replies already shown.
                s->models.clear();
            }
            for (const auto& row : reply.rows)
                s->models.push_back(std::make_shared<DNPingModel>(row));
            s->page = reply.nowPage;
            if (first) {
                s->totalPage = reply.totalPage;
                s->setShowRefreshFooter(true);
            }
            s->tableViewDidFinishTriggerHeader(first, true);
        },
        [weak, first] {
            if (auto s = std::static_pointer_cast<DNPingTwoVC>(weak.lock()))
                s->tableViewDidFinishTriggerHeader(first, false);
        });
}

std::shared_ptr<UITableViewCell> DNPingTwoVC::cellForRow(UITableView& table, NSIndexPath path) {
    auto cell = std::dynamic_pointer_cast<DNPingTwoCell>(table.dequeueReusableCell(DNPingTwoCell::kReuseId));
    if (!cell)
        cell = std::make_shared<DNPingTwoCell>();
    const auto row = static_cast<std::size_t>(path.row);
    if (row < models.size())
        cell->setModel(models[row]);
    cell->setMyVC(shared_from_this());
    return cell;
}

double DNPingTwoVC::heightForRow(UITableView& table, NSIndexPath path) {
    const auto row = static_cast<std::size_t>(path.row);
    return row < models.size() ? DNPingTwoCell::heightFor(*models[row], table.bounds().width()) : 0;
}

void DNPingTwoVC::inputViewDidClickSendButton(DNInputView& bar) {
    const std::string text = bar.plainText();
    bar.clearText();
    doCommitWithText(text);
}

void DNPingTwoVC::doCommitWithText(const std::string& text) {
    // The head comment's id as parent makes this a reply, so whatever is sent from this page is
    // attached to that comment and not to another reply.
    postComment(shared_from_this(), text, headModel ? headModel->Id : json());
}
