/*
 * Declares a row cell and the page that pages through such rows. The page is its own table's data
 * source and delegate, and it keeps the rows, the page number and the total side by side, because
 * the footer's state is worked out from those two numbers. After the first load, the footer is
 * what asks for more.
 */
#pragma once
// The welfare tab's server openings ("开服"): zones with their opening day
// and hour and whether they are open, page by page (no pull-down), with a
// note above them when the server opens zones dynamically.
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <vector>

class DNServerCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNServerCell";
    DNServerCell();

    std::shared_ptr<platform::UILabel> statusL, timeL, serverL;
    std::shared_ptr<platform::UIImageView> pointIcon;
    const DNServerOpening& dic() const { return dic_; }
    void setDic(const DNServerOpening& dic);
    void layoutSubviews() override;

private:
    DNServerOpening dic_;
};

class DNServerVC : public platform::UIViewController,
                   public platform::UITableViewDataSource,
                   public platform::UITableViewDelegate {
public:
    static constexpr double kHeadHeight = 80;

    std::shared_ptr<platform::UITableView> tableView;
    // Hands out the live vector, so a change made through it needs a table reload before the rows
    // match.
    std::vector<DNServerOpening>& dataSource() { return dataSource_; }
    // Raised before a footer request, lowered if it fails, and taken from the reply if it
    // succeeds.
    int page = 0;
    int totalPage = 0;
    bool showRefreshHeader() const { return false; }
    bool showRefreshFooter() const { return showRefreshFooter_; }
    void setShowRefreshFooter(bool show);
    // Null while the footer is switched off; the page keeps ownership.
    DNRefreshFooter* footer() const { return footer_.get(); }
    std::shared_ptr<platform::UIView> headView();

    void tableViewDidTriggerHeaderRefresh();
    void tableViewDidTriggerFooterRefresh();
    void tableViewDidFinishTriggerHeader(bool isHeader, bool reload);

    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource_.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void handleReply(bool first, const DNServerOpeningsReply& reply);
    void scrolled(bool dragEnded);

    std::vector<DNServerOpening> dataSource_;
    bool showRefreshFooter_ = false;
    std::shared_ptr<DNRefreshFooter> footer_;
    std::shared_ptr<platform::UIView> headView_;
};
