#pragma once
// "我的": the player's account at a glance (avatar, badges, nickname,
// balances, vouchers, unread messages, phone and real-name states) and the
// door to every account task, the auto-login and floating-button switches,
// logout, and closing the user centre. The account is loaded when the page
// is made and again each time it shows again.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

class DNSuBangView;
class DNSuJieView;
class DNLoginRzView;
class DNSuForgetView;
class DNLoginWebView;

// Pages of the account page that other parts of the user centre provide,
// installed by name at start-up. A page asked for before it was installed
// opens nothing.
namespace DNSuAccountLinks {
// Vouchers to claim: "DNSuCouponVC".
using PageFactory = std::function<std::shared_ptr<platform::UIViewController>(const nlohmann::json& options)>;
void setPage(const std::string& name, PageFactory factory);
std::shared_ptr<platform::UIViewController> page(const std::string& name, const nlohmann::json& options = {});

// The outside customer-service chat (tag 12): its query values; its page is
// a setting (DNSettings::serviceChatPage).
struct ServiceChat {
    std::string sysNum = "1580959786921";
    std::string sourceId = "1";
};
ServiceChat& serviceChat();
std::string serviceChatURL();
} // namespace DNSuAccountLinks

class DNSuUserVC : public DNBaseVC {
public:
    // Tags of the bottom buttons.
    enum { kBoxTag = 10, kMsgTag = 11, kServiceTag = 12, kOrderTag = 13 };

    std::function<void()> logoutBlock;
    DNUserHome home;
    bool isFirst = false;

    std::shared_ptr<platform::UIScrollView> scrollView;
    std::shared_ptr<platform::UIImageView> onePic, iconView, vipPic, payPic;
    std::shared_ptr<platform::UIView> userView, couponView, btnsView, infoView, setView;
    std::shared_ptr<platform::UILabel> nickL, nameL, xiaohao_nickL, ptbL, djqL, xinL, couponMoneyL,
        couponNumL, msgNumL, mobileTitleL, mobileL, rzL, versionL;
    std::shared_ptr<platform::UIButton> suspendStatusBtn, autoLoginBtn;
    // The left offset of payPic.
    double payPicLeft = 5;

    std::shared_ptr<platform::UIView> coverView;
    std::shared_ptr<DNLoginRzView> rzView;
    std::shared_ptr<DNSuForgetView> forgetView;
    std::shared_ptr<DNLoginWebView> webView;
    std::shared_ptr<DNSuBangView> bangView;
    std::shared_ptr<DNSuJieView> jieView;

    bool isBang() const { return isBang_; }
    void setIsBang(bool on);
    bool isRz() const { return isRz_; }
    void setIsRz(bool on);

    void loadData();
    void setUpUI();

    void goBack();
    void doLogout();
    void doCopy();
    void doAutoLoginBtnClick();
    void doShowOrHideSuspenBtn();
    void doShowAlterWarnUser();
    void goToOtherVC(int tag);
    void goToWebVc();
    void goToCouponVc();
    void goToPtbVc();
    void goToBillVc();
    void goToStarsVc();
    void goToSubNameVC();
    void showBangView();
    void goToRz();
    void showForgetView();
    void goToDetailWebVc();
    void goToReceiveWebVcWithUrl(const std::string& url);

    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
    void push(const std::shared_ptr<platform::UIViewController>& page);
    void showOnCover(const std::shared_ptr<platform::UIView>& form);
    void toast(const std::optional<std::string>& message);
    void syncSuspendSwitch();
    std::shared_ptr<platform::UIView> makePanel(double y, double height);
    std::shared_ptr<platform::UILabel> makeLabel(const std::shared_ptr<platform::UIView>& parent,
                                                 const platform::CGRect& frame, double size,
                                                 const std::string& id = "");
    std::shared_ptr<platform::UIButton> makeRow(const std::shared_ptr<platform::UIView>& parent, double y,
                                                const std::string& title, std::function<void()> action);

    bool isBang_ = false, isRz_ = false;
};
