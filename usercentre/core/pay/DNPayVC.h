#pragma once
// The pay centre ("充值中心"): the modal window in which the player pays for
// one game order with platform coins, voucher balance, star coins, the
// payment provider's app, or a web pay page.
//
// Each window keeps its own order (amounts, blocks, chosen coupon), so a
// second window cannot reroute the first one's result. Money is computed in
// whole cents, and the amount shown to pay is the amount sent. An order is
// reported exactly once: success when the server has taken the payment; a
// failure that leaves the window open for another try is kept and reported
// when the window closes without a payment; closing before any attempt
// reports the order cancelled ("取消支付", code "3"). An outside payment
// counts as paid only when the server confirms this order.
#include "platform/uikit/NSTimer.h"
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNBlocks.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/net/DNPayAPI.h"
#include "usercentre/core/pay/DNPayPlug.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

class DNCouponsModel;
class DNProgressDP;

// Pay styles: the integer codes of the pay ways.
enum DNPayStyle : unsigned {
    DNPayStylePtb = 1,
    DNPayStyleDjq = 4,
    DNPayStyleAlipay = 5,
    DNPayStyleWx = 6,
    DNPayStyleXin = 10,
    DNPayStyleAlipayOther = 31,
    DNPayStyleWxOther = 32,
};

// One pay-way row.
class DNPayCell : public platform::UITableViewCell {
public:
    explicit DNPayCell(const std::string& reuseIdentifier);
    std::shared_ptr<platform::UIImageView> iconView;
    std::shared_ptr<platform::UILabel> nameL, moneyL;
    std::shared_ptr<platform::UIButton> statusBtn;
    std::shared_ptr<platform::UIView> line;
    DNPayWayRow dic;

    void setDic(const DNPayWayRow& record);
    void setSelected(bool on, bool animated = false) override;
    void layoutSubviews() override;
};

// The result overlay shown after an outside payment.
class DNPayNoticeView : public platform::UIView {
public:
    using Block = std::function<void(const std::optional<DNPayError>& error, const std::string& status)>;
    DNPayNoticeView();

    std::optional<DNPayError> payError;
    std::string payStatus;
    std::shared_ptr<platform::UILabel> statusL;
    // The provider's reason under a failed status; empty otherwise.
    std::shared_ptr<platform::UILabel> detailL;
    std::shared_ptr<platform::UIButton> cancelBtn, goBtn;
    Block goToGameBlock, goToApplyBlock;

    void awakeFromNib() override;
    void doCancel();
    void doGo();
};

class DNPayVC : public DNBaseVC,
                public platform::UITableViewDataSource,
                public platform::UITableViewDelegate {
public:
    // (message, order amount)
    using SuccessBlock = std::function<void(const std::string& message, const std::string& money)>;
    // (message, code as text: the server's code, "1", "3" or "501"; order amount)
    using FailedBlock =
        std::function<void(const std::string& message, const std::string& code, const std::string& money)>;

    // Opens the pay centre over the top window for one order. The amount is
    // yuan as a decimal text with at most two decimals, above 0 and not above
    // 1,000,000; any other amount shows "金额格式异常" and opens nothing
    // (nullptr, no block).
    static std::shared_ptr<DNPayVC>
    loadToPayVCWithroleid(const std::string& roleid, const std::string& ServiceID,
                          const std::string& aliPayMoney, const std::string& cpExtend,
                          const std::string& productName, const std::string& productDesc,
                          SuccessBlock success, FailedBlock faild);

    // The order this window pays for.
    struct Order {
        std::string roleId, serverId, money, cpExtend, productName, productDesc;
        std::int64_t moneyCents = 0;
        std::int64_t afterCouponCents = 0;
        std::int64_t payCents = 0;
        std::optional<std::string> cid;
        // The order number of the outside payment under way (what polling asks about).
        std::string orderNumber;
        SuccessBlock success;
        FailedBlock failed;
        bool reported = false;
        // The last failure that left the window open: reported at close.
        std::optional<std::pair<std::string, std::string>> pendingFailure;
    };

    ~DNPayVC() override;
    const Order& order() const { return order_; }

    // The server no longer knows the player's login: every open pay centre
    // closes, its order failed with the server's `message` and `code`.
    static void endAllForLostLogin(const std::string& message, const std::string& code);

    // Outlets.
    std::shared_ptr<platform::UITableView> tableView;
    double tableViewH = 0;
    std::vector<DNPayWayRow> dataSource;
    std::shared_ptr<platform::UIButton> couponBtn, payBtn, billionBtn;
    std::shared_ptr<platform::UILabel> productNameL, moneyL, realMoneyL, discountL, billionShowL, emptyL;
    std::shared_ptr<platform::UIView> billionView;
    unsigned payStyle = 0;
    double djq = 0, ptb = 0, xin = 0;
    double discount = 1.0, billionDiscount = 1.0, finalDiscount = 1.0;
    bool billionOffered = false;
    bool isBillionSupportCoupon = false;
    bool isShowCoupon = true;
    long selectedIndex = -1;

    std::shared_ptr<DNPayNoticeView> noticeView();
    std::shared_ptr<platform::UIView> coverView();
    bool isPolling() const { return timer_ != nullptr; }

    void initUI();
    void loadData();
    void setPayViewWithPayStyle(unsigned style, bool isSupprotBillion);
    void doBillionBtnClick();
    void goToCoupons();
    // The coupon chooser's choice.
    void chooseCoupon(const DNCouponsModel& model);
    void doPay();
    // The order as the order requests send it, with the money texts the pay
    // way asks for; the pay button stays off until the order has ended.
    DNPayOrder payOrder(const std::string& money, const std::string& realMoney);
    void goToPtbPay();
    void goToDjqPay();
    void goToXinPay();
    std::function<void(const DNString&, const nlohmann::json&)> balanceFailed();
    template <class Model> std::function<void(const Model&)> balancePaid();
    void goToAlipayAppPayWithUrl(const std::string& path);
    void goToGFWxPayWithUrl(const std::string& path);
    void payWithFree();
    void loadTimer();
    void pause();
    void popAction() override;
    // Struck through when the player pays less than the list price.
    void setLinePrice(const std::string& text, bool struck = true);

    bool shouldAutorotate() override { return false; }

    int numberOfRows(platform::UITableView&, int) override;
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;

    void viewWillAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void buildViews();
    void layoutViews();
    void refreshAmountLabels();
    void showHUD();
    void hideHUD();
    void close();
    void reportSuccess(const std::string& message);
    void reportFailure(const std::string& message, const std::string& code);
    void keepFailure(const std::string& message, const std::string& code);
    void showNotice(const std::optional<DNPayError>& error, const std::string& status,
                    const std::string& shown);
    void endThroughNotice(const std::optional<DNPayError>& error, const std::string& status, bool apply);
    void orderRefused(const std::optional<std::string>& message);
    const DNPayWayRow* selectedRecord() const;

    Order order_;
    std::shared_ptr<DNPayNoticeView> noticeView_;
    std::shared_ptr<platform::UIView> coverView_;
    std::shared_ptr<platform::NSTimer> timer_;
    std::shared_ptr<int> pollsLeft_;
    std::shared_ptr<DNProgressDP> hud_;
};
