/*
 * Builds the account page in code and keeps it in step with the user-home reply, next to a small
 * registry through which other code supplies pages by name. _initUI creates the whole view tree
 * once and ends with loadData; a good reply is stored in home and setUpUI copies it into the
 * labels. Later appearances load again. The bound and verified flags decide which form a tap
 * opens, and the forms share one dimming cover. The auto-login and floating-button switches read
 * and write ShareVale, which outlives the page.
 */
#include "usercentre/pages/account/DNSuUserVC.h"

#include "usercentre/core/base/DNSettings.h"

#include "platform/foundation/RunLoop.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIGestureRecognizer.h"
#include "platform/uikit/UINavigationController.h"
#include "platform/uikit/UIPasteboard.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNLogTag.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/login/DNLoginPanes.h"
#include "usercentre/core/login/DNRealNameForms.h"
#include "usercentre/core/login/DNSuForgetView.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNRequest.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/state/URLEncode.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNSuWebVC.h"
#include "usercentre/core/ui/HVNHelperBtn.h"
#include "usercentre/core/ui/HVNMessage.h"
#include "usercentre/pages/account/DNSuBangView.h"
#include "usercentre/pages/account/DNSuBillVC.h"
#include "usercentre/pages/account/DNSuLayout.h"
#include "usercentre/pages/account/DNSuOrderVC.h"
#include "usercentre/pages/account/DNSuSubNameVC.h"
#include "usercentre/pages/account/DNUserMsgVC.h"

#include <map>

using namespace platform;
using nlohmann::json;

// ---- links to pages and forms provided elsewhere ----

namespace DNSuAccountLinks {
namespace {
// A static local is built on first use, so a page can be registered even during another file's
// static initialization, when a global map might not exist yet.
std::map<std::string, PageFactory>& pages() {
    static std::map<std::string, PageFactory> m;
    return m;
}
} // namespace

// Indexing inserts or replaces, so the last factory set for a name wins. Setting an empty factory
// makes page() treat the name as not installed.
void setPage(const std::string& name, PageFactory factory) {
    pages()[name] = std::move(factory);
}

// Gives null for an unknown name and for an empty factory, which would throw if it were called.
// push() ignores null, so a tap on a page that is not installed leaves just a log line.
std::shared_ptr<UIViewController> page(const std::string& name, const json& options) {
    auto it = pages().find(name);
    if (it == pages().end() || !it->second) {
        platform::log(kDNLogTag, platform::LogLevel::Warning, "no page installed for " + name);
        return nullptr;
    }
    return it->second(options);
}

// Hands out a reference to one shared object: whoever fills it in changes what serviceChatURL
// reads. The values must be set before the chat is opened, because the address is built at that
// moment.
ServiceChat& serviceChat() {
    static ServiceChat chat;
    return chat;
}

std::string serviceChatURL() {
    const auto& chat = serviceChat();
    // Both values go through the encoder because a raw & or = inside them would start a new
    // parameter or cut the value short.
    return DNSettings::serviceChatPage() + "?sysNum=" + URLEncode::queryValue(chat.sysNum) +
           "&sourceId=" + URLEncode::queryValue(chat.sourceId) + "&lang=zh_CN";
}
} // namespace DNSuAccountLinks

namespace {

UIColor theme() {
    return HexExtention::colorWithHexString("#6036E7");
}
UIColor grey() {
    return HexExtention::colorWithHexString("#999999");
}
UIColor darkGrey() {
    // The 1.0 keeps the division in floating point; 1 / 3 would be 0 and turn the grey into black.
    return UIColor::rgb(1.0 / 3, 1.0 / 3, 1.0 / 3);
}

// A switch drawn as a button: its selected state is "on".
void styleSwitch(UIButton& button) {
    // Titles, colours and backgrounds are set for both states up front, so the handlers need only
    // change the selected flag to redraw the switch. The radius of 13 is half the 26-point height
    // of the two buttons styled here, which gives round ends.
    button.setTitle("已关闭");
    button.setTitle("已开启", UIControlStateSelected);
    button.setTitleFont(UIFont::systemFont(13));
    button.setTitleColor(grey());
    button.setTitleColor(UIColor::whiteColor(), UIControlStateSelected);
    button.setBackgroundImage(DNColor::imageWithColor(HexExtention::colorWithHexString("#EEEEEE")));
    button.setBackgroundImage(DNColor::imageWithColor(theme()), UIControlStateSelected);
    button.setCornerRadius(13);
    button.setClipsToBounds(true);
}

} // namespace

// ---- page ----

void DNSuUserVC::viewDidLoad() {
    DNBaseVC::viewDidLoad();
    _initUI();
}

// Needs scrollView to exist already, since the panel is added to it and y counts in its content.
// With a 375-point view the panel is 375 - 30 = 345 wide, leaving 15 on each side.
std::shared_ptr<UIView> DNSuUserVC::makePanel(double y, double height) {
    const double w = view()->bounds().size.width;
    auto panel = std::make_shared<UIView>(CGRect(15, y, w - 30, height));
    panel->setBackgroundColor(UIColor::whiteColor());
    ViewExtension::setShadowWithRadius(*panel, 10);
    scrollView->addSubview(panel);
    return panel;
}

std::shared_ptr<UILabel> DNSuUserVC::makeLabel(const std::shared_ptr<UIView>& parent, const CGRect& frame,
                                               double size, const std::string& id) {
    auto label = std::make_shared<UILabel>(frame);
    // Font and colour are defaults; callers overwrite them afterwards where a label differs.
    label->setFont(UIFont::systemFont(size));
    label->setTextColor(darkGrey());
    if (!id.empty())
        label->setAccessibilityIdentifier(id);
    parent->addSubview(label);
    return label;
}

std::shared_ptr<UIButton> DNSuUserVC::makeRow(const std::shared_ptr<UIView>& parent, double y,
                                              const std::string& title, std::function<void()> action) {
    const double w = parent->bounds().size.width;
    auto row = std::make_shared<UIButton>(CGRect(0, y, w, 44));
    // The title and arrow have interaction switched off so that a touch on them falls through to
    // the row button beneath. Value labels added to a row later need the same, or they could
    // swallow the tap.
    auto label = makeLabel(row, CGRect(15, 12, 120, 20), 15);
    label->setText(title);
    label->setTextColor(UIColor::black());
    label->setUserInteractionEnabled(false);
    auto arrow = makeLabel(row, CGRect(w - 25, 12, 12, 20), 15);
    arrow->setText("›");
    arrow->setTextColor(grey());
    arrow->setUserInteractionEnabled(false);
    row->addTarget(UIControlEventTouchUpInside, [action](UIControl&) { action(); });
    parent->addSubview(row);
    return row;
}

void DNSuUserVC::_initUI() {
    auto v = view();
    const double W = v->bounds().size.width, H = v->bounds().size.height;
    v->setBackgroundColor(HexExtention::colorWithHexString("#F5F5F5"));
    std::weak_ptr<UIViewController> weakVC = weak_from_this();
    // Turns a method without arguments into a callback that holds the page weakly. The page owns
    // its controls and they own their callbacks, so a strong pointer would form a cycle and the
    // page would never be freed. Once the page is gone, the callback does nothing.
    auto on = [weakVC](void (DNSuUserVC::*method)()) {
        return [weakVC, method] {
            if (auto self = std::static_pointer_cast<DNSuUserVC>(weakVC.lock()))
                ((*self).*method)();
        };
    };

    scrollView = std::make_shared<UIScrollView>(CGRect(0, 0, W, H));
    // The inset at the bottom lets the end of the content scroll clear of the tab bar, which lies
    // over the page.
    scrollView->setContentInset({0, 0, DNSuLayout::tabBarHeight(), 0});
    v->addSubview(scrollView);

    onePic = std::make_shared<UIImageView>(CGRect(0, 0, W, 170));
    onePic->setImage(DNColor::imageWithColor(theme()));
    onePic->setContentMode(UIViewContentMode::ScaleToFill);
    onePic->setBackgroundColor(theme());
    scrollView->addSubview(onePic);
    // The title bar with the back arrow stays in place while the page
    // scrolls under it.
    auto header = std::make_shared<UIView>(CGRect(0, 0, W, 64));
    header->setBackgroundColor(theme());
    header->setAccessibilityIdentifier("user_header");
    auto back = std::make_shared<UIButton>(CGRect(10, 27, 30, 30));
    back->setImage(DNColor::sdkImageNamed("DN_nav_back.png"));
    back->setAccessibilityIdentifier("DN_nav_back");
    back->setTakesEscape(true);
    back->addTarget(UIControlEventTouchUpInside, [f = on(&DNSuUserVC::goBack)](UIControl&) { f(); });
    header->addSubview(back);
    auto title = makeLabel(header, CGRect(0, 30, W, 24), 18);
    title->setText("个人中心");
    title->setTextColor(UIColor::whiteColor());
    title->setTextAlignment(NSTextAlignment::Center);

    // The account panel.
    userView = makePanel(70, 180);
    ViewExtension::setShadowWithCornerRadius(*userView, 10, 3, {0, 2});
    // The panels all come from makePanel with the same side margins, so this one width also serves
    // for laying out the voucher, door, account and settings panels below.
    const double uw = userView->bounds().size.width;
    iconView = std::make_shared<UIImageView>(CGRect(15, 15, 60, 60));
    iconView->setCornerRadius(30);
    iconView->setClipsToBounds(true);
    iconView->setImage(DNColor::sdkImageNamed("dn_noPic.png"));
    iconView->setBackgroundColor(HexExtention::colorWithHexString("#EEEEEE"));
    userView->addSubview(iconView);
    nickL = makeLabel(userView, CGRect(85, 15, uw - 160, 22), 17, "user_nick");
    nickL->setTextColor(UIColor::black());
    nickL->setFont(UIFont::boldSystemFont(17));
    vipPic = std::make_shared<UIImageView>(CGRect(85, 40, 50, 18));
    userView->addSubview(vipPic);
    // The position must agree with setUpUI, which moves the picture to 80 + payPicLeft; 85 +
    // payPicLeft - 5 is the same value.
    payPic = std::make_shared<UIImageView>(CGRect(85 + payPicLeft - 5, 40, 50, 18));
    // Image views ignore touches by default, so without this the tap recognizer would never fire.
    payPic->setUserInteractionEnabled(true);
    payPic->setAccessibilityIdentifier("user_pay_pic");
    payPic->addGestureRecognizer(std::make_shared<UITapGestureRecognizer>(
        [f = on(&DNSuUserVC::goToWebVc)](UIGestureRecognizer&) { f(); }));
    userView->addSubview(payPic);
    nameL = makeLabel(userView, CGRect(85, 60, uw - 160, 18), 13, "user_name");
    xiaohao_nickL = makeLabel(userView, CGRect(85, 80, uw - 160, 18), 13, "user_subname");
    auto copy = std::make_shared<UIButton>(CGRect(uw - 65, 60, 50, 24));
    copy->setTitle("复制");
    copy->setTitleFont(UIFont::systemFont(13));
    copy->setTitleColor(theme());
    copy->setBorder(1, theme());
    copy->setCornerRadius(12);
    copy->addTarget(UIControlEventTouchUpInside, [f = on(&DNSuUserVC::doCopy)](UIControl&) { f(); });
    userView->addSubview(copy);
    // Each entry points at the label member itself, so the loop can store the new label there for
    // setUpUI to fill. The method pointer ties each cell to its own page.
    struct Balance {
        std::shared_ptr<UILabel>* label;
        const char* caption;
        const char* id;
        void (DNSuUserVC::*action)();
    };
    const Balance balances[] = {{&ptbL, "平台币", "user_ptb", &DNSuUserVC::goToPtbVc},
                                {&djqL, "代金券", "user_djq", &DNSuUserVC::goToBillVc},
                                {&xinL, "星币", "user_xb", &DNSuUserVC::goToStarsVc}};
    for (int i = 0; i < 3; ++i) {
        const double cw = uw / 3;
        auto cell = std::make_shared<UIButton>(CGRect(i * cw, 110, cw, 60));
        cell->setAccessibilityIdentifier(std::string(balances[i].id) + "_cell");
        auto value = makeLabel(cell, CGRect(0, 5, cw, 24), 18, balances[i].id);
        value->setTextAlignment(NSTextAlignment::Center);
        value->setTextColor(UIColor::black());
        value->setUserInteractionEnabled(false);
        *balances[i].label = value;
        auto caption = makeLabel(cell, CGRect(0, 32, cw, 18), 12);
        caption->setText(balances[i].caption);
        caption->setTextAlignment(NSTextAlignment::Center);
        caption->setUserInteractionEnabled(false);
        cell->addTarget(UIControlEventTouchUpInside, [f = on(balances[i].action)](UIControl&) { f(); });
        userView->addSubview(cell);
    }

    // Vouchers.
    couponView = makePanel(260, 56);
    auto couponBtn = std::make_shared<UIButton>(couponView->bounds());
    couponBtn->setAccessibilityIdentifier("user_coupon");
    couponBtn->addTarget(UIControlEventTouchUpInside,
                         [f = on(&DNSuUserVC::goToCouponVc)](UIControl&) { f(); });
    couponView->addSubview(couponBtn);
    auto couponTitle = makeLabel(couponBtn, CGRect(15, 18, 100, 20), 15);
    couponTitle->setText("我的优惠券");
    couponTitle->setTextColor(UIColor::black());
    couponTitle->setUserInteractionEnabled(false);
    couponMoneyL = makeLabel(couponBtn, CGRect(uw - 190, 16, 100, 24), 18, "user_coupon_money");
    couponMoneyL->setTextColor(HexExtention::colorWithHexString("#FF5533"));
    couponMoneyL->setTextAlignment(NSTextAlignment::Right);
    couponMoneyL->setUserInteractionEnabled(false);
    couponNumL = makeLabel(couponBtn, CGRect(uw - 85, 18, 70, 20), 13, "user_coupon_count");
    couponNumL->setTextAlignment(NSTextAlignment::Right);
    couponNumL->setUserInteractionEnabled(false);

    // The four doors: box, messages, service chat, bookings.
    btnsView = makePanel(326, 80);
    const char* btnTitles[] = {"盒子", "消息", "客服", "预约"};
    const char* btnImages[] = {"dn_suIcon_left.png", "dn_suIcon_center.png", "dn_suIcon_right.png",
                               "dn_suIcon_center.png"};
    for (int i = 0; i < 4; ++i) {
        const double bw = uw / 4;
        auto b = std::make_shared<UIButton>(CGRect(i * bw, 8, bw, 64));
        // goToOtherVC switches on this tag, so the order of the titles must follow the tag
        // constants. The fourth door, kBoxTag + 3, has no case of its own there and takes the
        // default branch.
        b->setTag(kBoxTag + i);
        b->setAccessibilityIdentifier(std::string("user_door_") + btnTitles[i]);
        auto icon = std::make_shared<UIImageView>(CGRect((bw - 34) / 2, 2, 34, 34));
        icon->setImage(DNColor::sdkImageNamed(btnImages[i]));
        icon->setUserInteractionEnabled(false);
        b->addSubview(icon);
        auto caption = makeLabel(b, CGRect(0, 40, bw, 18), 13);
        caption->setText(btnTitles[i]);
        caption->setTextAlignment(NSTextAlignment::Center);
        caption->setUserInteractionEnabled(false);
        // guarded is used here instead of on() because the handler needs the sender for its tag,
        // and on() drops the argument.
        b->addTarget(UIControlEventTouchUpInside,
                     guarded<DNSuUserVC>(weakVC, [](DNSuUserVC& self, UIControl& sender) {
                         self.goToOtherVC(sender.tag());
                     }));
        btnsView->addSubview(b);
        // The badge belongs to the panel and not to the button, and is added after the button so
        // that it lies on top. It starts hidden and setUpUI shows it when there are unread
        // messages; with interaction off, a tap on it still reaches the door.
        if (i == 1) {
            msgNumL = makeLabel(btnsView, CGRect(i * bw + bw / 2 + 8, 4, 22, 16), 11, "user_msg_count");
            msgNumL->setBackgroundColor(UIColor::redColor());
            msgNumL->setTextColor(UIColor::whiteColor());
            msgNumL->setTextAlignment(NSTextAlignment::Center);
            msgNumL->setCornerRadius(8);
            msgNumL->setClipsToBounds(true);
            msgNumL->setHidden(true);
            msgNumL->setUserInteractionEnabled(false);
        }
    }

    // Account rows.
    infoView = makePanel(416, 176);
    makeRow(infoView, 0, "小号管理", on(&DNSuUserVC::goToSubNameVC));
    // The title is left empty because mobileTitleL takes its place in the same frame: this row's
    // title changes with the bound state, and makeRow does not hand back its own label.
    auto phoneRow = makeRow(infoView, 44, "", on(&DNSuUserVC::showBangView));
    phoneRow->setAccessibilityIdentifier("user_phone_row");
    mobileTitleL = makeLabel(phoneRow, CGRect(15, 12, 120, 20), 15, "user_phone_title");
    mobileTitleL->setTextColor(UIColor::black());
    mobileTitleL->setUserInteractionEnabled(false);
    // The value ends at uw - 180 + 150 = uw - 30, which leaves 5 points before the arrow at uw -
    // 25.
    mobileL = makeLabel(phoneRow, CGRect(uw - 180, 12, 150, 20), 14, "user_phone");
    mobileL->setTextAlignment(NSTextAlignment::Right);
    mobileL->setUserInteractionEnabled(false);
    auto rzRow = makeRow(infoView, 88, "实名认证", on(&DNSuUserVC::goToRz));
    rzRow->setAccessibilityIdentifier("user_rz_row");
    rzL = makeLabel(rzRow, CGRect(uw - 180, 12, 150, 20), 14, "user_rz");
    rzL->setTextAlignment(NSTextAlignment::Right);
    rzL->setUserInteractionEnabled(false);
    makeRow(infoView, 132, "修改密码", on(&DNSuUserVC::showForgetView));
    // Both setters write to labels made just above, so they cannot run earlier. They show the
    // unbound, unverified state until a reply says otherwise.
    setIsBang(false);
    setIsRz(false);

    // Settings.
    setView = makePanel(604, 132);
    auto autoTitle = makeLabel(setView, CGRect(15, 12, 150, 20), 15);
    autoTitle->setText("自动登录");
    autoTitle->setTextColor(UIColor::black());
    autoLoginBtn = std::make_shared<UIButton>(CGRect(uw - 80, 9, 65, 26));
    autoLoginBtn->setAccessibilityIdentifier("user_auto_login");
    styleSwitch(*autoLoginBtn);
    autoLoginBtn->addTarget(UIControlEventTouchUpInside,
                            [f = on(&DNSuUserVC::doAutoLoginBtnClick)](UIControl&) { f(); });
    setView->addSubview(autoLoginBtn);
    auto suspendTitle = makeLabel(setView, CGRect(15, 56, 150, 20), 15);
    suspendTitle->setText("显示悬浮球");
    suspendTitle->setTextColor(UIColor::black());
    suspendStatusBtn = std::make_shared<UIButton>(CGRect(uw - 80, 53, 65, 26));
    suspendStatusBtn->setAccessibilityIdentifier("user_suspend");
    styleSwitch(*suspendStatusBtn);
    suspendStatusBtn->addTarget(UIControlEventTouchUpInside,
                                [f = on(&DNSuUserVC::doShowOrHideSuspenBtn)](UIControl&) { f(); });
    setView->addSubview(suspendStatusBtn);
    auto versionTitle = makeLabel(setView, CGRect(15, 100, 150, 20), 15);
    versionTitle->setText("版本号");
    versionTitle->setTextColor(UIColor::black());
    versionL = makeLabel(setView, CGRect(uw - 115, 100, 100, 20), 14, "user_version");
    versionL->setTextAlignment(NSTextAlignment::Right);
    versionL->setText(DNApi::kSdkVersion);

    auto logout = std::make_shared<UIButton>(CGRect(15, 752, W - 30, 44));
    logout->setTitle("退出登录");
    logout->setTitleColor(UIColor::whiteColor());
    logout->setBackgroundColor(theme());
    logout->setCornerRadius(22);
    logout->setAccessibilityIdentifier("user_logout");
    logout->addTarget(UIControlEventTouchUpInside, [f = on(&DNSuUserVC::doLogout)](UIControl&) { f(); });
    scrollView->addSubview(logout);
    // The vertical positions are fixed by hand: the panels start at 70, 260, 326, 416 and 604, and
    // the logout button ends at 752 + 44 = 796, leaving 16 points below it. Changing one panel's
    // height means moving everything under it and this total as well.
    scrollView->setContentSize(CGSize(W, 812));
    // Added last, so the bar lies above the scroll view and the content passes beneath it.
    v->addSubview(header);

    // The stored flag is the negative one, so the switch shows its opposite: isNotAutoLogin false
    // means the switch is on.
    autoLoginBtn->setSelected(!ShareVale::sharedInstance().isNotAutoLogin());
    syncSuspendSwitch();
    // Comes last because the reply is written into labels created throughout this method.
    loadData();
}

void DNSuUserVC::viewWillAppear(bool animated) {
    DNBaseVC::viewWillAppear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(true);
    syncSuspendSwitch();
    // Despite its name, isFirst becomes true once the page has appeared. The first appearance
    // returns here because _initUI has already started a load; later ones load again, so changes
    // made on a pushed page show up on return.
    if (!isFirst) {
        isFirst = true;
        return;
    }
    loadData();
}

// The bar was hidden for this page's own header; it comes back here so that pages pushed on the
// same navigation controller have theirs.
void DNSuUserVC::viewWillDisappear(bool animated) {
    DNBaseVC::viewWillDisappear(animated);
    if (auto* nav = navigationController())
        nav->setNavigationBarHidden(false);
}

void DNSuUserVC::toast(const std::optional<std::string>& message) {
    // Asking for the view only if it is loaded keeps a late message from building the whole page;
    // without a view the message is dropped.
    if (auto v = viewIfLoaded())
        HVNMessage::showMessage(message, v.get());
}

// Two kinds of failure end differently: a reply that is not ok shows the server's message, a
// failed request shows the general error text. Neither touches home, so a failed refresh leaves
// the earlier data on screen.
void DNSuUserVC::loadData() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::userHome(
        [weak](const DNUserHomeReply& reply) {
            auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock());
            if (!self)
                return;
            if (!reply.ok()) {
                self->toast(reply.message);
                return;
            }
            // Must be stored before setUpUI, which reads everything from home, as does setIsBang
            // for the phone number. Copying the account and opening the sub-account page use it
            // later too.
            self->home = reply.home;
            self->setUpUI();
        },
        [weak] {
            if (auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock()))
                self->toast(std::string(kDNServerError));
        });
}

void DNSuUserVC::setUpUI() {
    DNExtension::setGameIconWithUrlStr(iconView, home.avatar, "dn_noPic.png");
    const std::string vip = home.vippic;
    // payPicLeft closes the gap when there is no VIP picture. With one, which spans 85 to 135, the
    // pay picture moves to 80 + 60 = 140; without one it takes the free place at 80 + 5 = 85.
    if (vip.empty()) {
        vipPic->setHidden(true);
        payPicLeft = 5;
    } else {
        vipPic->setHidden(false);
        DNExtension::setGameIconWithUrlStr(vipPic, vip, "");
        payPicLeft = 60;
    }
    ViewExtension::setX(*payPic, 80 + payPicLeft);
    DNExtension::setGameIconWithUrlStr(payPic, home.paypic, "");
    const std::string nick = home.nicename;
    nickL->setText(nick.empty() ? "昵称" : nick);
    nameL->setText("账号：" + home.user_login);
    xiaohao_nickL->setText("小号名：" + ShareVale::sharedInstance().xiaohao_nickName().value_or(""));
    ptbL->setText(home.money);
    djqL->setText(home.djq);
    xinL->setText(home.starcoin);
    setIsBang(home.ismobile);
    setIsRz(home.id_card);
    const std::int64_t unread = home.weidu;
    // Zero and negative counts both hide the badge. Otherwise its text is the bare number, because
    // the message page's refreshBlock reads the count back from the label.
    if (unread < 1) {
        msgNumL->setHidden(true);
    } else {
        msgNumL->setHidden(false);
        msgNumL->setText(std::to_string(unread));
    }
    // The amount is built from two runs so that the currency sign can have its own smaller bold
    // font.
    NSAttributedString money;
    NSAttributedRun sign;
    sign.text = "￥";
    sign.font = UIFont::boldSystemFont(14);
    money.append(sign);
    NSAttributedRun amount;
    amount.text = home.couponMoney;
    money.append(amount);
    couponMoneyL->setAttributedText(money);
    couponNumL->setText("共" + home.couponCount + "张");
}

// isBang_ is what showBangView and showForgetView decide on; the labels merely follow it. When on,
// the number shown comes from home.mobile, so a caller that knows a newer number has to set
// mobileL after this call.
void DNSuUserVC::setIsBang(bool on) {
    isBang_ = on;
    if (on) {
        mobileTitleL->setText("更换手机号");
        mobileL->setText(home.mobile);
        mobileL->setTextColor(darkGrey());
    } else {
        mobileTitleL->setText("手机绑定");
        mobileL->setText("去绑定");
        mobileL->setTextColor(grey());
    }
}

// isRz_ also closes the way into the form: goToRz returns at once when it is set.
void DNSuUserVC::setIsRz(bool on) {
    isRz_ = on;
    rzL->setText(on ? "已认证" : "未认证");
    rzL->setTextColor(on ? darkGrey() : grey());
}

void DNSuUserVC::syncSuspendSwitch() {
    // The switch shows the button's real state, whoever changed it.
    if (suspendStatusBtn)
        suspendStatusBtn->setSelected(!ShareVale::sharedInstance().isHideSuspend());
}

void DNSuUserVC::goBack() {
    // Inside a navigation controller the whole stack has to be dismissed, not just this page, so
    // the controller is the target when there is one.
    UIViewController* target = navigationController();
    if (!target)
        target = this;
    // The completion captures nothing from the page, so it can run after the page is gone. It
    // reads the hide flag at that point, so a switch changed during this visit already counts.
    target->dismissViewController(true, [] {
        if (!ShareVale::sharedInstance().isHideSuspend())
            HVNHelperBtn::show();
    });
}

void DNSuUserVC::doLogout() {
    if (logoutBlock)
        logoutBlock();
}

// The text is the account line, a line break, then the sub-account's name; with no such name it
// ends in the line break.
void DNSuUserVC::doCopy() {
    // Success is said only when the clipboard took the text.
    const bool copied = UIPasteboard::generalPasteboard().setString(
        "账号：" + home.user_login + "\n" + ShareVale::sharedInstance().xiaohao_nickName().value_or(""));
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // The result is captured by value because this runs 100 ms after doCopy has returned and its
    // locals are gone.
    dispatchMainAfter(Millis(100), [weak, copied] {
        if (auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock()))
            self->toast(std::string(copied ? "账号复制成功" : "账号复制失败"));
    });
}

void DNSuUserVC::doAutoLoginBtnClick() {
    // The button flips first and the setting is then taken from its new state. A tap on a switch
    // that is on makes it unselected, so isNotAutoLogin is stored as true.
    autoLoginBtn->setSelected(!autoLoginBtn->isSelected());
    ShareVale::sharedInstance().setIsNotAutoLogin(!autoLoginBtn->isSelected());
}

void DNSuUserVC::doShowOrHideSuspenBtn() {
    // Turning the floating button off asks first, and the switch stays on until the user confirms.
    // Turning it on needs no question and takes effect at once.
    if (suspendStatusBtn->isSelected()) {
        doShowAlterWarnUser();
        return;
    }
    // Switching it back on brings the button back when the centre closes.
    ShareVale::sharedInstance().setIsHideSuspend(false);
    syncSuspendSwitch();
}

void DNSuUserVC::doShowAlterWarnUser() {
    auto alert = UIAlertController::make("温馨提示", "确定关闭悬浮窗？关闭后需要重新启动游戏才能显示悬浮窗",
                                         UIAlertControllerStyle::Alert);
    std::weak_ptr<UIViewController> weak = weak_from_this();
    alert->addAction(UIAlertAction::make("确定", UIAlertActionStyle::Default, [weak](UIAlertAction&) {
        // The setting is stored before the page is looked up, so a confirmed choice counts even if
        // the page has gone. The cancel action has no handler and leaves both flag and switch as
        // they were.
        ShareVale::sharedInstance().setIsHideSuspend(true);
        if (auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock()))
            self->syncSuspendSwitch();
    }));
    alert->addAction(UIAlertAction::make("取消", UIAlertActionStyle::Cancel));
    DNSuLayout::presenterFor(this)->presentViewController(alert, true);
}

// Accepts null so that callers can pass on the result of page() or billPage() unchecked. Without a
// navigation controller the page is simply dropped.
void DNSuUserVC::push(const std::shared_ptr<UIViewController>& page) {
    if (!page)
        return;
    if (auto* nav = navigationController())
        nav->pushViewController(page, true);
}

void DNSuUserVC::goToOtherVC(int tag) {
    switch (tag) {
    case kBoxTag: {
        // The address is optional and may also be empty; in both cases the tap does nothing.
        const auto url = ShareVale::sharedInstance().iosWapBoxUrl();
        if (url && !url->empty())
            HVNOpenOutside(*url, view().get());
        return;
    }
    case kMsgTag: {
        auto msg = std::make_shared<DNUserMsgVC>();
        std::weak_ptr<UIViewController> weak = weak_from_this();
        msg->refreshBlock = [weak] {
            auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock());
            if (!self)
                return;
            // Lowers the badge locally without waiting for a new load: "3" becomes 2, while "1"
            // becomes 0 and hides the badge. The next successful load replaces the number with the
            // server's count.
            const std::int64_t before = DNIntValue(json(self->msgNumL->text()));
            // Stops at 0 if the block runs more often than there were unread messages. The type is
            // spelled out because the literal 0 is an int and std::max could not deduce one type
            // from both arguments.
            const std::int64_t now = std::max<std::int64_t>(0, before - 1);
            self->msgNumL->setText(std::to_string(now));
            if (now < 1)
                self->msgNumL->setHidden(true);
        };
        push(msg);
        return;
    }
    case kServiceTag: {
        auto web = std::make_shared<DNSuWebVC>();
        web->name = "智能客服";
        web->isShowSuperVc = true;
        web->url = DNSuAccountLinks::serviceChatURL();
        push(web);
        return;
    }
    default:
        push(std::make_shared<DNSuOrderVC>());
    }
}

void DNSuUserVC::goToWebVc() {
    auto web = std::make_shared<DNSuWebVC>();
    web->name = "用户头衔等级说明";
    web->url = DNApi::apiBase() + "Agreement/tx";
    web->isShowSuperVc = true;
    push(web);
}

void DNSuUserVC::goToCouponVc() {
    push(DNSuAccountLinks::page("DNSuCouponVC"));
}

namespace {
// The two flags pick the list: ptb for platform coins, stars for star coins, and neither for
// vouchers. If the storyboard yields nothing, null is returned and push() ignores it.
std::shared_ptr<UIViewController> billPage(bool ptb, bool stars) {
    auto bill = DNSuBillVC::fromStoryboard();
    if (bill) {
        bill->isPtb = ptb;
        bill->isStars = stars;
    }
    return bill;
}
} // namespace

void DNSuUserVC::goToPtbVc() {
    push(billPage(true, false));
}

void DNSuUserVC::goToBillVc() {
    push(billPage(false, false));
}

void DNSuUserVC::goToStarsVc() {
    push(billPage(false, true));
}

void DNSuUserVC::goToSubNameVC() {
    auto page = std::make_shared<DNSuSubNameVC>();
    // Copied when the page is opened, so a later change to home does not reach a page that is
    // already showing.
    page->iconUrl = home.avatar;
    std::weak_ptr<UIViewController> weak = weak_from_this();
    // Looks up the page's own logoutBlock when it is called instead of copying it now, so a block
    // set or replaced later is the one that runs. An empty block is checked for, since calling it
    // would throw.
    page->logoutBlock = [weak] {
        if (auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock()); self && self->logoutBlock)
            self->logoutBlock();
    };
    push(page);
}

// Takes any of the forms, and null when one could not be created. The forms are members of the
// page, so reopening one shows the same object again.
void DNSuUserVC::showOnCover(const std::shared_ptr<UIView>& form) {
    if (!form)
        return;
    auto v = view();
    // The cover is created once and reused. Its frame here is provisional: it is set again below
    // on every call, once the host is known.
    if (!coverView) {
        coverView = std::make_shared<UIView>(v->frame());
        coverView->setBackgroundColor(UIColor::black().withAlpha(0.2));
        coverView->setAccessibilityIdentifier("user_cover");
    }
    // The dimming lies over the whole user centre, its tab bar included.
    UIView* host = v.get();
    // The tab bar controller's view is used only if it is loaded already, as asking for it would
    // otherwise load it. Without one, the cover goes over this page's own view.
    if (auto* tabs = tabBarController(); tabs && tabs->isViewLoaded())
        host = tabs->view().get();
    coverView->setFrame(CGRect(0, 0, host->bounds().size.width, host->bounds().size.height));
    // Centred within the cover, so the cover's frame has to be set first. On a 400 by 800 host the
    // form's centre is at 200, 400.
    form->setCenter({coverView->bounds().size.width / 2, coverView->bounds().size.height / 2});
    coverView->addSubview(form);
    host->addSubview(coverView);
}

void DNSuUserVC::showBangView() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    if (isBang_) {
        if (!jieView) {
            jieView = DNSuJieView::create();
            // Set once, when the form is created. The page owns the form and the form owns this
            // block, hence the weak pointer. Clearing the bound state makes the next tap on the
            // row open the binding form instead.
            jieView->backBlock = [weak] {
                auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock());
                if (!self)
                    return;
                self->toast(std::string("解绑成功"));
                self->setIsBang(false);
            };
        }
        showOnCover(jieView);
        return;
    }
    if (!bangView) {
        bangView = DNSuBangView::create();
        bangView->backBlock = guarded<DNSuUserVC>(weak, [](DNSuUserVC& self, const std::string& masked) {
            self.toast(std::string("绑定成功"));
            // The order matters: setIsBang(true) writes home.mobile, which still dates from the
            // last load, so the masked number just received must be put in afterwards.
            self.setIsBang(true);
            self.mobileL->setText(masked);
        });
    }
    showOnCover(bangView);
}

void DNSuUserVC::goToRz() {
    if (isRz_)
        return;
    if (!rzView) {
        // Created on the first tap and then kept. If creation fails the member stays null, so the
        // next tap tries again.
        rzView = DNLoginRzView::ViewFromXib();
        if (!rzView)
            return;
        rzView->isShowCover = true;
        std::weak_ptr<UIViewController> weak = weak_from_this();
        rzView->rzBlock = [weak] {
            auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock());
            if (!self)
                return;
            self->toast(std::string("认证成功"));
            self->setIsRz(true);
        };
        rzView->goToDetail = [weak] {
            if (auto self = std::static_pointer_cast<DNSuUserVC>(weak.lock()))
                self->goToDetailWebVc();
        };
        rzView->goToReceive = guarded<DNSuUserVC>(
            weak, [](DNSuUserVC& self, const std::string& url) { self.goToReceiveWebVcWithUrl(url); });
    }
    showOnCover(rzView);
}

// webView is shared with goToReceiveWebVcWithUrl, so each of the two sets the name, address,
// more-flag and frame every time; a property left out would keep the other's value. It is sized to
// rzView's bounds and added on top, covering the form exactly, and so needs that form to exist.
void DNSuUserVC::goToDetailWebVc() {
    if (!webView)
        webView = DNLoginWebView::ViewFromXib();
    if (!webView || !rzView)
        return;
    webView->setName("防沉迷系统详情");
    webView->setUrl(DNApi::apiBase() + "Agreement/Information2");
    webView->setIsShowMore(false);
    webView->setFrame(rzView->bounds());
    rzView->addSubview(webView);
}

void DNSuUserVC::goToReceiveWebVcWithUrl(const std::string& url) {
    if (!webView)
        webView = DNLoginWebView::ViewFromXib();
    if (!webView || !rzView)
        return;
    webView->setName("实名奖励领取");
    webView->setUrl(url);
    webView->setIsShowMore(true);
    webView->setFrame(rzView->bounds());
    rzView->addSubview(webView);
}

void DNSuUserVC::showForgetView() {
    // Resetting sends a code to the bound phone: the bound state decides,
    // not what the phone row happens to show.
    if (!isBang_) {
        toast(std::string("请先绑定手机号"));
        return;
    }
    if (!forgetView) {
        // Kept after the first use like the other forms; a failed creation returns before the
        // cover is shown, so no empty dimming is left on the screen.
        forgetView = DNSuForgetView::ViewFromXib();
        if (!forgetView)
            return;
        forgetView->isShowCover = true;
    }
    showOnCover(forgetView);
}
