#pragma once
// The coupon chooser: a panel over the pay centre listing the player's
// coupons for the order amount ("spend at least X yuan, save Y yuan");
// the coupon picked goes back to the pay centre through couponsBlock.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Values are kept as their text (numbers in decimal); a value that is no
// text or number (an object, a list, null) is kept as "".
class DNCouponsModel : public DNCouponRow {
public:
    DNCouponsModel() = default;
    DNCouponsModel(const DNCouponRow& row) : DNCouponRow(row) {}

    // A coupon the pay centre can take: an id, and a threshold and a value
    // that are money amounts.
    bool isWellFormed() const;
    std::optional<std::int64_t> valueCents() const;
    std::optional<std::int64_t> thresholdCents() const;
};

class DNCouponsCell : public platform::UITableViewCell {
public:
    explicit DNCouponsCell(const std::string& reuseIdentifier);

    std::shared_ptr<platform::UILabel> nameL, couponsL, moneyL, timeL, showL;
    std::shared_ptr<platform::UIButton> btn;
    std::shared_ptr<platform::UIView> bgView;
    std::function<void(const DNCouponsModel&)> couponsBlock;

    void setModel(const DNCouponsModel& model);
    const DNCouponsModel& model() const { return model_; }
    void btnClick();
    void awakeFromNib() override;
    void layoutSubviews() override;

private:
    DNCouponsModel model_;
};

class DNCouponsVC : public platform::UIViewController,
                    public platform::UITableViewDataSource,
                    public platform::UITableViewDelegate {
public:
    std::string money;
    std::function<void(const DNCouponsModel&)> couponsBlock;
    std::shared_ptr<platform::UIView> couponsView;
    std::shared_ptr<platform::UITableView> tableView;
    std::shared_ptr<platform::UIButton> closeBtn, boxBtn;
    double left = 10;
    std::vector<DNCouponsModel> dataSource;

    void loadData();
    void doCancel();
    void goToGameBox();
    bool shouldAutorotate() override { return false; }

    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;

protected:
    void viewDidLoad() override;
};
