#pragma once
// The platform-coin recharge page ("平台币充值"): buys platform coins with
// real money through the payment provider's app or a web pay page, then
// reloads the balance from the server. Its opener sets the player's picture
// and balance and may set doRefreshBlock.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITextField.h"
#include "platform/uikit/UIViewController.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class DNProgressDP;

class DNSuPtbVC : public platform::UIViewController, public platform::UITextFieldDelegate {
public:
    std::string avatar, balance;
    std::function<void(const std::string& balance)> doRefreshBlock;

    std::shared_ptr<platform::UIImageView> iconView, alipayIcon, wxIcon;
    std::shared_ptr<platform::UILabel> nameL, ptbL;
    std::shared_ptr<platform::UIView> moneyView, aliView, wxView, priceView;
    std::shared_ptr<platform::UIButton> alipayBtn, wxBtn, payBtn;
    std::weak_ptr<platform::UIButton> priceBtn, nowBtn;
    std::shared_ptr<platform::UITextField> priceF;
    std::vector<std::string> pricesArr;
    std::string money;

    void doSelectedPriceBtn(platform::UIButton& button);
    void payTypeBtnClick(platform::UIButton& button);
    void doPay();
    void paySuccess();
    void doCheckPtb();

    // The typed amount as sent: one decimal ("15.0"), or two when the player
    // typed two ("12.55"); nullopt for anything that is not an amount above 0.
    static std::optional<std::string> typedAmount(const std::string& text);

    void textFieldDidBeginEditing(platform::UITextField&) override;
    bool textFieldShouldReturn(platform::UITextField& field) override;
    bool shouldAutorotate() override { return false; }
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
    void buildViews();
    void hideHUD();
    void placeContent();
    std::shared_ptr<DNProgressDP> hud_;
    std::shared_ptr<platform::UIView> content_;
};
