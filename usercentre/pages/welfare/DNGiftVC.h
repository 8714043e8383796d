#pragma once
// The welfare tab's gift packs ("礼包"), by type: each pack shows its
// excerpt and expiry with a claim button, or, once claimed for the
// sub-account now playing, its code and contents with a copy button.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class DNGiftCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNGiftCell";
    DNGiftCell();

    std::shared_ptr<platform::UILabel> nameL, showL, timeL;
    std::shared_ptr<platform::UIButton> btn;
    const DNGiftPack& dic() const { return dic_; }
    void setDic(const DNGiftPack& dic);
    // Asks the page to reload its list.
    std::function<void()> doRefrsh;
    // Packs whose claim is on its way, shared by the page's cells: a second
    // tap meanwhile sends nothing.
    std::shared_ptr<std::set<std::string>> pendingClaims;

    void doBtnClick();
    void layoutSubviews() override;

private:
    void claim();
    DNGiftPack dic_;
};

class DNGiftVC : public platform::UIViewController,
                 public platform::UITableViewDataSource,
                 public platform::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 120;
    static constexpr int kFirstTag = 10;

    std::shared_ptr<platform::UIView> giftView, btnsView;
    std::shared_ptr<platform::UIButton> oneBtn;
    std::weak_ptr<platform::UIButton> nowBtn;
    std::shared_ptr<platform::UITableView> tableView;
    double tableViewH = 0;
    // The packs of the chosen type.
    std::vector<DNGiftPack> dataSource;

    void loadData();
    void doBtnClick(platform::UIButton& sender);
    // The type buttons, in order (tags 10, 11, 12).
    const std::vector<std::shared_ptr<platform::UIButton>>& typeButtons() const { return buttons_; }

    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void viewWillLayoutSubviews();

    std::shared_ptr<platform::UIScrollView> content_;
    std::vector<std::shared_ptr<platform::UIButton>> buttons_;
    std::shared_ptr<std::set<std::string>> pending_ = std::make_shared<std::set<std::string>>();
};
