/*
 * Puts a three-tab strip over a paged voucher list. The chosen tab decides status, requestPage
 * fetches pages for it, and coupons holds the rows received so far, which both the table and
 * rowCount count.
 */
#pragma once
// The player's own vouchers ("我的抵扣券") for this game, by state: "可用",
// "已使用", "不可用", page by page.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "usercentre/core/ui/DNPagedListVC.h"
#include "usercentre/pages/welfare/DNSuCouponVC.h"

#include <memory>
#include <string>
#include <vector>

class DNSuMyCouponCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNSuMyCouponCell";
    DNSuMyCouponCell();

    std::shared_ptr<platform::UIImageView> bgPic;
    std::shared_ptr<platform::UILabel> moneyL, manL, showL, nameL, timeL;
    DNSuCouponModel model;
    // The tab's status as last given to setStatus; setModel leaves it alone.
    std::string status;
    void setModel(const DNSuCouponModel& m);
    void setStatus(const std::string& s);
    void layoutSubviews() override;

private:
    // Usable look and the look for the other two states, kept ready for setStatus.
    std::shared_ptr<platform::UIImage> usableBg_, otherBg_;
};

class DNSuMyCouponVC : public DNPagedListVC {
public:
    // The tabs carry tags 10, 11 and 12; btnClick subtracts this to get an index into statusArr.
    static constexpr int kFirstTag = 10;
    static constexpr double kRowHeight = 100;
    // In tab order, left to right, not in number order.
    static inline const std::vector<std::string> statusArr = {"1", "2", "0"};

    std::shared_ptr<platform::UIView> topView();
    // This and nowBtn are weak, as the views belong to topView_; lock them before use.
    std::weak_ptr<platform::UIView> indicator;
    std::weak_ptr<platform::UIButton> nowBtn;
    std::string status = "1";
    std::vector<DNSuCouponModel> coupons;

    DNSuMyCouponVC();
    void btnClick(platform::UIButton& sender);
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(coupons.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView&, platform::NSIndexPath) override { return kRowHeight; }
    void didSelectRow(platform::UITableView&, platform::NSIndexPath) override {}

protected:
    void viewDidLoad() override;
    void requestPage(int pagecode, PageBlock onPage, DNNoReplyBlock noReply) override;
    std::size_t rowCount() const override { return coupons.size(); }
    platform::CGRect listFrame(const platform::CGRect& bounds) override;

private:
    void _initUI();

    // Null until topView() is first called, so go through that method.
    std::shared_ptr<platform::UIView> topView_;
};
