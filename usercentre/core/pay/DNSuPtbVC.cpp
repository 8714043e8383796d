/*
 * Runs the top-up screen for platform coins: the player picks a preset or types an amount, picks
 * one of two pay ways, and the screen asks the server for an order, then hands it to the wallet
 * plug or to a web pay page. Two weak pointers hold the choices: priceBtn is the highlighted
 * preset, and when it is empty the text field counts instead; nowBtn is the pay way. Both are read
 * only when doPay runs. The balance on screen is never computed here but read again from the
 * server through paySuccess and doCheckPtb.
 */
#include "usercentre/core/pay/DNSuPtbVC.h"

#include "platform/uikit/UINavigationController.h"
#include "usercentre/core/base/DNGuarded.h"
#include "usercentre/core/base/DNValue.h"
#include "usercentre/core/net/DNApi.h"
#include "usercentre/core/net/DNCentreAPI.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/pay/DNPayMoney.h"
#include "usercentre/core/pay/DNPayPlug.h"
#include "usercentre/core/pay/DNPayViews.h"
#include "usercentre/core/pay/DNWebPayVC.h"
#include "usercentre/core/state/ShareVale.h"
#include "usercentre/core/ui/DNCategories.h"
#include "usercentre/core/ui/DNProgressViews.h"
#include "usercentre/core/ui/HVNMessage.h"

using namespace platform;
using ViewExtension::setLayerCornerRadius;

namespace {

// Border of a preset that is not selected.
UIColor grey() {
    return UIColor::rgb(220 / 255.0, 220 / 255.0, 220 / 255.0);
}

// Accent colour: the selected preset's border, the balance text and the pay button.
UIColor purple() {
    return HexExtention::colorWithHexString("#6137E7");
}

std::shared_ptr<UILabel> label(double size, const UIColor& color, bool bold = false) {
    auto l = std::make_shared<UILabel>();
    l->setFont(bold ? UIFont::boldSystemFont(size) : UIFont::systemFont(size));
    l->setTextColor(color);
    return l;
}

} // namespace

// Turns typed text into the yuan text sent with the order, or nothing when it does not parse or is
// not above zero. Whole cents are used throughout, so no floating-point rounding can creep in. At
// least one decimal is written and a trailing zero is dropped: 1000 cents give "10.0", 1250 give
// "12.5", 1225 give "12.25".
std::optional<std::string> DNSuPtbVC::typedAmount(const std::string& text) {
    const auto cents = DNPayMoney::parseCents(text);
    if (!cents || *cents <= 0)
        return std::nullopt;
    const std::string whole = std::to_string(*cents / 100);
    const int fraction = static_cast<int>(*cents % 100);
    if (fraction % 10 == 0)
        return whole + "." + std::to_string(fraction / 10);
    // A fraction below ten cents needs its leading zero: 1205 cents must read "12.05", not "12.5".
    return whole + "." + (fraction < 10 ? "0" : "") + std::to_string(fraction);
}

// buildViews must come first, because _initUI fills the labels and walks the preset buttons it
// creates.
void DNSuPtbVC::viewDidLoad() {
    UIViewController::viewDidLoad();
    buildViews();
    _initUI();
}

// Lays everything out with fixed frames computed from the view's width at load time. A change to
// one block's height means moving the blocks below it by hand.
void DNSuPtbVC::buildViews() {
    view()->setBackgroundColor(UIColor::rgb(0.98, 0.98, 0.98));
    // Everything sits in one container placed below the navigation bar.
    content_ = std::make_shared<UIView>(view()->bounds());
    view()->addSubview(content_);
    auto root = content_;
    const double w = root->bounds().size.width;
    auto header = std::make_shared<UIView>(CGRect(10, 10, w - 20, 80));
    header->setBackgroundColor(UIColor::whiteColor());
    setLayerCornerRadius(*header, 5);
    iconView = std::make_shared<UIImageView>(CGRect(15, 15, 50, 50));
    setLayerCornerRadius(*iconView, 25);
    nameL = label(16, UIColor::black(), true);
    nameL->setFrame(CGRect(80, 14, w - 120, 24));
    ptbL = label(14, purple());
    ptbL->setFrame(CGRect(80, 42, w - 120, 22));
    ptbL->setAccessibilityIdentifier("dn_ptb_balance");
    header->addSubview(iconView);
    header->addSubview(nameL);
    header->addSubview(ptbL);
    root->addSubview(header);

    moneyView = std::make_shared<UIView>(CGRect(10, 100, w - 20, 200));
    moneyView->setBackgroundColor(UIColor::whiteColor());
    setLayerCornerRadius(*moneyView, 5);
    root->addSubview(moneyView);
    priceView = std::make_shared<UIView>(CGRect(10, 10, w - 40, 120));
    moneyView->addSubview(priceView);
    const std::vector<std::string> titles{"10元", "30元", "50元", "100元", "500元", "1000元"};
    // Three columns with two gaps of 10 fill priceView exactly. At w = 360 each button is 100
    // wide, the columns start at 0, 110 and 220, and the last ends at 320, which is w - 40.
    const double bw = (w - 40 - 20) / 3;
    for (int i = 0; i < 6; ++i) {
        auto b = std::make_shared<UIButton>(CGRect((i % 3) * (bw + 10), (i / 3) * 55, bw, 45));
        // The tag less 10 is the index into pricesArr, so these titles and that array must keep
        // the same order and length.
        b->setTag(10 + i);
        b->setTitle(titles[static_cast<std::size_t>(i)]);
        b->setTitleColor(UIColor::black());
        b->setBorder(1, grey());
        setLayerCornerRadius(*b, 5);
        b->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuPtbVC& self, UIControl& c) {
                         self.doSelectedPriceBtn(static_cast<UIButton&>(c));
                     }));
        priceView->addSubview(b);
    }
    priceF = std::make_shared<UITextField>(CGRect(10, 140, w - 40, 44));
    priceF->setPlaceholder("请输入其他金额");
    priceF->setBorderStyle(UITextBorderStyle::RoundedRect);
    priceF->setKeyboardType(UIKeyboardType::DecimalPad);
    priceF->setAccessibilityIdentifier("dn_ptb_amount");
    // shared_from_this needs the controller to be owned by a shared_ptr already, so this cannot be
    // moved into a constructor.
    priceF->setDelegate(std::dynamic_pointer_cast<DNSuPtbVC>(shared_from_this()));
    moneyView->addSubview(priceF);

    // Builds one pay-way row and stores its button, icon and container in the members passed by
    // reference. The button spans the whole row and is added last, above the label and icon, so a
    // tap anywhere on the row reaches it.
    auto wayRow = [&](double y, const std::string& name, std::shared_ptr<UIButton>& btn,
                      std::shared_ptr<UIImageView>& icon, std::shared_ptr<UIView>& row) {
        row = std::make_shared<UIView>(CGRect(10, y, w - 20, 50));
        row->setBackgroundColor(UIColor::whiteColor());
        setLayerCornerRadius(*row, 5);
        auto l = label(15, UIColor::black());
        l->setText(name);
        l->setFrame(CGRect(15, 0, 200, 50));
        icon = std::make_shared<UIImageView>(CGRect(w - 20 - 40, 15, 20, 20));
        btn = std::make_shared<UIButton>(CGRect(0, 0, w - 20, 50));
        btn->setAccessibilityIdentifier(name);
        btn->addTarget(UIControlEventTouchUpInside, guarded(this, [](DNSuPtbVC& self, UIControl& c) {
                           self.payTypeBtnClick(static_cast<UIButton&>(c));
                       }));
        row->addSubview(l);
        row->addSubview(icon);
        row->addSubview(btn);
        root->addSubview(row);
    };
    wayRow(310, "支付宝支付", alipayBtn, alipayIcon, aliView);
    wayRow(370, "微信支付", wxBtn, wxIcon, wxView);
    // The starting look has to agree with nowBtn, which _initUI sets to the same button.
    alipayBtn->setSelected(true);
    alipayIcon->setImage(DNColor::sdkImageNamed("dur_pay_btnSelectedBg.png"));
    wxIcon->setImage(DNColor::sdkImageNamed("dur_pay_btnNormalBg.png"));
    for (const auto& row : {moneyView, aliView, wxView})
        ViewExtension::setShadowWithCornerRadius(*row, 5, 5, {0, 0});

    payBtn = std::make_shared<UIButton>(CGRect(30, 440, w - 60, 44));
    payBtn->setTitle("立即充值");
    payBtn->setTitleColor(UIColor::whiteColor());
    // The size repeats the button's frame; change both together, or the background is scaled.
    DNPayViews::fill(*payBtn, purple(), UIControlStateNormal, {w - 60, 44});
    setLayerCornerRadius(*payBtn, 22);
    payBtn->addTarget(UIControlEventTouchUpInside,
                      guarded(this, [](DNSuPtbVC& self, UIControl&) { self.doPay(); }));
    root->addSubview(payBtn);
}

void DNSuPtbVC::viewWillAppear(bool animated) {
    UIViewController::viewWillAppear(animated);
    placeContent();
}

// Placed a second time so the container follows the navigation bar's frame as it stands once the
// view has appeared.
void DNSuPtbVC::viewDidAppear(bool animated) {
    UIViewController::viewDidAppear(animated);
    placeContent();
}

// Fits the container between the bar's lower edge and the bottom of the view: a bar ending at 64
// in a view 667 high gives a container at 64 that is 603 high. Without a navigation controller it
// fills the view. Only the container changes; its children keep the frames from buildViews.
void DNSuPtbVC::placeContent() {
    double top = 0;
    if (auto* nav = navigationController())
        top = nav->navigationBar().frame().maxY();
    const auto b = view()->bounds();
    content_->setFrame(CGRect(0, top, b.size.width, b.size.height - top));
}

// Sets the starting state: the first preset and Alipay selected. avatar and balance are read here
// once, so they must be set before the view loads.
void DNSuPtbVC::_initUI() {
    setTitle("平台币充值");
    navigationItem().setTitle("平台币充值");
    for (const auto& v : priceView->subviews())
        v->setBorder(1, v->tag() == 10 ? purple() : grey());
    DNExtension::setGameIconWithUrlStr(iconView, avatar, "dn_noPic.png");
    nameL->setText(ShareVale::sharedInstance().userName().value_or(""));
    ptbL->setText(balance);
    nowBtn = alipayBtn;
    pricesArr = {"10", "30", "50", "100", "500", "1000"};
    money = pricesArr[0];
    for (const auto& v : priceView->subviews())
        if (v->tag() == 10)
            priceBtn = std::static_pointer_cast<UIButton>(v);
    // Nothing has been paid yet; this replaces the balance handed in with the server's current
    // one.
    paySuccess();
}

// A preset and a typed amount exclude each other, so the field is emptied before anything else.
// Editing the field has already cleared priceBtn, which is why tapping the earlier preset again
// selects it anew instead of stopping at the equality check.
void DNSuPtbVC::doSelectedPriceBtn(UIButton& button) {
    if (priceF->isFirstResponder())
        priceF->resignFirstResponder();
    if (!priceF->text().empty())
        priceF->setText("");
    auto current = priceBtn.lock();
    if (current.get() == &button)
        return;
    button.setBorder(1, purple());
    if (current)
        current->setBorder(1, grey());
    // The handler gets only a reference, while priceBtn needs the owning pointer, so it is looked
    // up among the subviews.
    for (const auto& v : priceView->subviews())
        if (v.get() == &button)
            priceBtn = std::static_pointer_cast<UIButton>(v);
    // Tag 13, for example, gives index 3 and the amount "100".
    const int index = button.tag() - 10;
    if (index >= 0 && index < static_cast<int>(pricesArr.size()))
        money = pricesArr[static_cast<std::size_t>(index)];
}

// Touching the field is enough to drop the preset, even if nothing is typed; from then on doPay
// reads the field.
void DNSuPtbVC::textFieldDidBeginEditing(UITextField&) {
    if (auto current = priceBtn.lock())
        current->setBorder(1, grey());
    priceBtn.reset();
}

bool DNSuPtbVC::textFieldShouldReturn(UITextField& field) {
    field.resignFirstResponder();
    return true;
}

// Keeps the selected flags, both icons and nowBtn in step. Any button other than alipayBtn counts
// as WeChat, so a third way needs more than another row.
void DNSuPtbVC::payTypeBtnClick(UIButton& button) {
    auto now = nowBtn.lock();
    if (now.get() == &button)
        return;
    button.setSelected(true);
    if (now)
        now->setSelected(false);
    const bool ali = &button == alipayBtn.get();
    alipayIcon->setImage(
        DNColor::sdkImageNamed(ali ? "dur_pay_btnSelectedBg.png" : "dur_pay_btnNormalBg.png"));
    wxIcon->setImage(DNColor::sdkImageNamed(ali ? "dur_pay_btnNormalBg.png" : "dur_pay_btnSelectedBg.png"));
    nowBtn = ali ? alipayBtn : wxBtn;
}

// Does nothing when no progress view is up, so doPay and the reply handlers can call it freely.
void DNSuPtbVC::hideHUD() {
    if (hud_) {
        hud_->dismiss();
        hud_->removeFromSuperview();
        hud_.reset();
    }
}

// Settles the amount, shows the progress view and requests an order for the chosen pay way. An
// invalid typed amount ends here with a message, before any request is sent.
void DNSuPtbVC::doPay() {
    view()->endEditing(true);
    if (auto current = priceBtn.lock()) {
        // The amount is derived from the highlighted button again, because money may still hold a
        // value from an earlier payment.
        const int index = current->tag() - 10;
        if (index >= 0 && index < static_cast<int>(pricesArr.size()))
            money = pricesArr[static_cast<std::size_t>(index)];
    } else {
        const auto amount = typedAmount(priceF->text());
        if (!amount) {
            HVNMessage::showMessage(std::string("请输入有效金额"), view().get());
            return;
        }
        money = *amount;
    }
    // Removes a progress view left from an earlier tap, so that two never stack up.
    hideHUD();
    const auto b = view()->bounds();
    hud_ = std::make_shared<DNProgressDP>(CGRect(b.size.width / 2 - 50, b.size.height / 2 - 100, 100, 100));
    view()->addSubview(hud_);
    hud_->show();
    // Replies can arrive after the screen is gone; the weak pointer keeps a pending request from
    // holding it alive.
    std::weak_ptr<UIViewController> weak = weak_from_this();
    auto failed = guarded<DNSuPtbVC>(weak, [](DNSuPtbVC& self, const DNString& message) {
        self.hideHUD();
        HVNMessage::showMessage(message, self.view().get());
    });
    if (nowBtn.lock() == alipayBtn) {
        DNPayAPI::doBuyPtbByAlipayWithMoney(
            money,
            [weak](const AlipayInfo& info) {
                auto self = std::dynamic_pointer_cast<DNSuPtbVC>(weak.lock());
                if (!self)
                    return;
                self->hideHUD();
                // The plug is a shared instance, so its pay way and order details are written
                // afresh before each payment starts.
                auto& plug = DNPayPlug::sharedInstance();
                plug.payWay = 0;
                plug.alipayInfo = info;
                plug.doPay(guarded<DNSuPtbVC>(weak, [](DNSuPtbVC& self, unsigned, const std::string& status,
                                                       const std::optional<DNPayError>&) {
                    // The status is shown whatever it says, but the refresh below depends on this
                    // exact text: rewording it in the plug alone would stop the balance from
                    // updating.
                    HVNMessage::showMessage(status, self.view().get());
                    // The balance shown comes from the server, whatever the
                    // wallet said.
                    if (status == "充值成功")
                        self.paySuccess();
                }));
            },
            failed);
    } else {
        DNPayAPI::doBuyPtbByWxWithMoney(
            money,
            [weak](const NotifyServer& reply) {
                auto self = std::dynamic_pointer_cast<DNSuPtbVC>(weak.lock());
                if (!self)
                    return;
                self->hideHUD();
                auto page = std::make_shared<DNWebPayVC>();
                page->url = DNText(reply.url).value_or("");
                page->isGFWXH5 = true;
                // The qualified call runs the base class setter directly, bypassing any override
                // in DNWebPayVC.
                page->UIViewController::setTitle("微信支付");
                page->navigationItem().setTitle("微信支付");
                page->webViewCallBack = guarded<DNSuPtbVC>(weak, [](DNSuPtbVC& self, DNWebPayVC& ended) {
                    ended.webViewCallBack = nullptr;
                    // Pops only while the pay page is still on top; otherwise a different screen
                    // would be removed.
                    if (auto* nav = self.navigationController();
                        nav && nav->topViewController().get() == &ended)
                        nav->popViewController(true);
                    // The callback brings no result, so the balance is read again whether or not
                    // the player paid.
                    self.paySuccess();
                });
                if (auto* nav = self->navigationController())
                    nav->pushViewController(page, true);
            },
            failed);
    }
}

// Despite the name this reports nothing and only schedules a balance check on the main run loop;
// _initUI uses it too. If the screen is gone by then, the check is skipped.
void DNSuPtbVC::paySuccess() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    RunLoop::main().post([weak] {
        if (auto self = std::dynamic_pointer_cast<DNSuPtbVC>(weak.lock()))
            self->doCheckPtb();
    });
}

// Reads the balance from the server, shows it and passes it to doRefreshBlock if one is set. A
// failed request or a reply that is not ok leaves the last balance on screen without a message.
void DNSuPtbVC::doCheckPtb() {
    std::weak_ptr<UIViewController> weak = weak_from_this();
    DNCentreAPI::ptbBalance(
        [weak](const DNBalanceReply& reply) {
            auto self = std::dynamic_pointer_cast<DNSuPtbVC>(weak.lock());
            if (!self || !reply.ok())
                return;
            // This local hides nothing that is updated: the balance member keeps the value the
            // screen was opened with. A good reply without a balance clears the label and passes
            // on an empty text.
            const std::string balance = reply.balance.value_or("");
            self->ptbL->setText(balance);
            if (self->doRefreshBlock)
                self->doRefreshBlock(balance);
        },
        nullptr);
}
