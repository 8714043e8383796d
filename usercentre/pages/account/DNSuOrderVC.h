#pragma once
// Bookings: the games open for booking ("游戏预约") and the games this
// account booked ("我的预约"), page by page. A tap on any game opens the box
// web address in the system browser, where the booking itself is done.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNPagedListVC.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using DNSuOrderModel = DNBooking;

class DNSuOrderCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNSuOrderCell";
    DNSuOrderCell();

    std::shared_ptr<platform::UIImageView> iconView;
    std::shared_ptr<platform::UILabel> nameL, showL, tagL;
    const DNSuOrderModel& model() const { return model_; }
    void setModel(const DNSuOrderModel& model);
    // The benefit tag labels carry the view tags 10, 11 and 12.
    platform::UILabel* fuliLabel(int index) const;

    void layoutSubviews() override;

private:
    DNSuOrderModel model_;
    std::shared_ptr<platform::UILabel> fuliL_[3];
};

// The two pages share their list: the path differs.
class DNSuOrderListVC : public DNPagedListVC {
public:
    std::vector<DNSuOrderModel> models;

    int numberOfRows(platform::UITableView&, int) override;
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;

protected:
    explicit DNSuOrderListVC(bool mine) : mine_(mine) {}
    void setUpList(const std::string& title);
    void requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply) override;
    std::size_t rowCount() const override { return models.size(); }
    platform::CGRect listFrame(const platform::CGRect& bounds) override;

private:
    bool mine_;
};

class DNSuOrderVC : public DNSuOrderListVC {
public:
    DNSuOrderVC();
    std::shared_ptr<platform::UIButton> navBtn();
    void goToMyOrderVc();

protected:
    void viewDidLoad() override;

private:
    std::shared_ptr<platform::UIButton> navBtn_;
};

class DNSuMyOrderVC : public DNSuOrderListVC {
public:
    DNSuMyOrderVC();

protected:
    void viewDidLoad() override;

private:
    void _initUI();
};
