#pragma once
// Bills: the movements of one balance (platform coins, vouchers or star
// coins), income or spending, page by page, with a filter by source for some
// lists. The opener picks the balance (isPtb, isStars, neither = vouchers)
// before the view loads.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDropDownMenu.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>
#include <vector>

class DNSuBillCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNSuBillCell";
    DNSuBillCell();

    std::shared_ptr<platform::UILabel> timeL, numL, extL;
    const DNBillLine& dic() const { return dic_; }
    void setDic(const DNBillLine& dic);
    bool isGet() const { return isGet_; }
    void setIsGet(bool isGet);

    void layoutSubviews() override;

private:
    DNBillLine dic_;
    bool isGet_ = false;
};

class DNSuBillVC : public DNRefreshViewController {
public:
    // The lines listed.
    std::vector<DNBillLine> lines;
    // The scene "DNSuBillVC" of the user centre's storyboard.
    static std::shared_ptr<DNSuBillVC> fromStoryboard();

    bool isPtb = false;
    bool isStars = false;
    // The path of the list shown and the filter sent as "screen".
    std::string url;
    int flag = 0;
    std::vector<std::string> menuArr;

    std::shared_ptr<platform::UIDropDownMenu> menu();
    std::shared_ptr<platform::UIView> bgView;
    std::shared_ptr<platform::UIButton> oneBtn, twoBtn;
    std::weak_ptr<platform::UIButton> nowBtn;
    std::shared_ptr<platform::UIView> indicator;
    std::shared_ptr<platform::UILabel> showL;

    void doTypeBtnClick(platform::UIButton& sender);
    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;

    int numberOfRows(platform::UITableView&, int) override;
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

    void viewWillDisappear(bool animated) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void viewWillLayoutSubviews();
    void chooseFilter(int index);
    void loadPage(bool first);
    void handleReply(bool first, unsigned generation, const DNListReply<DNBillLine>& reply);

    std::shared_ptr<platform::UIDropDownMenu> menu_;
    // Raised by every first-page load: replies to an older list are dropped.
    unsigned generation_ = 0;
};
