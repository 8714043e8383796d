/*
 * Declares the sub-account page: a controller that serves as data source and delegate of its own
 * table, with one cell class for the rows. Rows are shared model objects held in dataSource, and a
 * cell can point at the same model, so the expanded flag lives in the model and not in the cell.
 * Actions leave through callbacks: a cell reports its index path, the page reports a logout to
 * whoever opened it.
 */
#pragma once
// "小号管理": the sub-accounts of the logged-in account for this game, each
// row expandable to its role, level and server; adding a sub-account and
// renaming one.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNBaseVC.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Built from a role in the reply, a model always starts collapsed, so replacing the models also
// forgets which rows were open.
struct DNSuSubNameModel : DNSubAccountRole {
    explicit DNSuSubNameModel(const DNSubAccountRole& role) : DNSubAccountRole(role) {}
    bool isShow = false;
};

class DNSuSuNameCell : public platform::UITableViewCell {
public:
    static constexpr const char* kIdentifier = "DNSuSuNameCell";
    DNSuSuNameCell();

    std::shared_ptr<DNSuSubNameModel> model;
    // A plain copy: a reused cell keeps the previous row's path until it is assigned again.
    platform::NSIndexPath indexPath{};
    std::function<void(platform::NSIndexPath)> doRefreshBlock;

    std::shared_ptr<platform::UILabel> nameL, lastL, roleL, levelL, serverL;
    std::shared_ptr<platform::UIView> titlesView, bgView;
    std::shared_ptr<platform::UIButton> btn;
    double btnBottom = 10;

    void setModel(std::shared_ptr<DNSuSubNameModel> m);
    void setBtnIsShow(bool show);
    void doBtnClick();
    void layoutSubviews() override;
};

class DNSuSubNameVC : public DNBaseVC,
                      public platform::UITableViewDataSource,
                      public platform::UITableViewDelegate {
public:
    static constexpr double kRowHeight = 66, kExpandedRowHeight = 96;
    static constexpr std::size_t kMaxNameLength = 8;

    std::string iconUrl;
    std::function<void()> logoutBlock;

    std::shared_ptr<platform::UIImageView> iconView;
    std::shared_ptr<platform::UILabel> nameL;
    std::shared_ptr<platform::UITableView> tableView;
    std::vector<std::shared_ptr<DNSuSubNameModel>> dataSource;

    void loadData();
    void addSubName();
    void addSubNameWithName(const std::string& name);
    void showEditSubnameAlterWithModel(std::size_t row);
    void doEditSubNameWithModel(const DNSuSubNameModel& model, const std::string& nickname);
    void doLogout();
    // A name of 1 to 8 UTF-16 units.
    static bool isValidName(const std::string& name);

    // The section is ignored and the count is read live, so a change to dataSource needs a
    // matching table reload before rows are asked for by index.
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView&, platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView&, platform::NSIndexPath path) override;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
    void showNameAlert(const std::string& title, std::function<void(const std::string&)> confirmed);
    void toast(const std::optional<std::string>& message);
    std::shared_ptr<platform::UIView> hud_;
};
