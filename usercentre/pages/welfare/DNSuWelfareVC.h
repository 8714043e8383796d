#pragma once
// The user centre's "福利" tab: a rounded strip of four tab buttons over a
// paging area holding the welfare overview, the activities, the gift packs
// and the server openings. A child page's view is made only when its page
// first comes into sight.
//
// DNWelfareVC, the overview: the rebate text, the welfare text (cut to three
// lines with a button to show it whole) and the VIP level table (folded to
// three levels with a button when longer).
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNSegmentPagesVC.h"
#include "usercentre/core/ui/DNTab.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class DNSuWelfareVC : public DNSegmentPagesVC {
public:
    DNSuWelfareVC();

protected:
    void addVcs() override;
};

class DNWelfareVipCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNWelfareVipCell";
    DNWelfareVipCell();

    bool isFirst() const { return isFirst_; }
    void setIsFirst(bool first);
    const DNVipRow& dic() const { return dic_; }
    void setDic(const DNVipRow& dic);
    void layoutSubviews() override;

private:
    bool isFirst_ = false;
    DNVipRow dic_;
};

class DNWelfareVC : public platform::UIViewController,
                    public platform::UITableViewDataSource,
                    public platform::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 44;

    std::shared_ptr<platform::UIView> fanliView, fuliView, vipView;
    std::shared_ptr<platform::UILabel> fanliL;
    std::shared_ptr<DNShowLabel> fuliL;
    std::shared_ptr<platform::UIButton> fanliBtn, fuliBtn, vipBtn;
    std::shared_ptr<platform::UITableView> tableView;
    // The scene's layout values: the welfare text's height and the space
    // under it, the table's height and the space under it.
    double fuliH = 0, fuliBottom = kButtonBottom;
    double tableViewH = 0, tableViewBottom = kButtonBottom;
    // The VIP table's rows, the header first.
    std::vector<DNVipRow> dataSource;

    void loadData();
    void doFanliBtnClick(platform::UIButton& sender);
    void showFuliOrClose(platform::UIButton& sender);
    void doVipBtnClick(platform::UIButton& sender);

    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    // Room for a section's expand button under its content.
    static constexpr double kButtonBottom = 36;
    void _initUI();
    void viewWillLayoutSubviews();
    double collapsedFuliHeight() const;

    std::shared_ptr<platform::UIScrollView> content_;
    std::shared_ptr<platform::UILabel> fanliTitle_, fuliTitle_, vipTitle_;
};
