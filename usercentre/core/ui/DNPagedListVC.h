#pragma once
// A list of the game's posts (articles, activities) page by page: the pages
// are asked for with the player's and the game's keys, a refusal is shown
// and leaves the rows as they are, and an empty list shows a picture with a
// text in the middle. A page names its path and texts and draws its rows.
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

class DNPagedListVC : public DNRefreshViewController {
public:
    std::shared_ptr<platform::UIView> tempView();

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource().size()); }

protected:
    // `tableId`, when given, is the table's accessibility identifier;
    // `pullDown` shows the pull-down header.
    DNPagedListVC(std::string path, std::string emptyText, std::string tableId, bool pullDown);

    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void viewWillLayoutSubviews();
    void loadPage(bool first);
    void handleReply(bool first, const nlohmann::json& reply);

    std::string path_, emptyText_, tableId_;
    bool pullDown_;
    std::shared_ptr<platform::UIView> tempView_;
};
