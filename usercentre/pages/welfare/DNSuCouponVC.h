#pragma once
// Vouchers ("抵扣券领取"): the game's vouchers the sub-account now playing can
// still claim, one by a tap on its row or all at once, with a way to the
// player's own vouchers and to the box web page; and the pop-up that claims
// for another sub-account of the account.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UICollectionView.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <set>
#include <string>
#include <vector>

// One voucher, from a reply row.
struct DNSuCouponModel : DNClaimableCoupon {
    DNSuCouponModel() = default;
    DNSuCouponModel(const DNClaimableCoupon& coupon) : DNClaimableCoupon(coupon) {}
    bool isGot() const;
    // The id as sent: its text form.
    std::string cidText() const;
};

class DNSuCouponCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNSuCouponCell";
    DNSuCouponCell();

    std::shared_ptr<platform::UILabel> moneyL, manL, showL, timeL;
    std::shared_ptr<platform::UIImageView> bgPic;
    DNSuCouponModel model;
    void setModel(const DNSuCouponModel& m);
    void layoutSubviews() override;
};

class DNSuCouponVC : public DNRefreshViewController {
public:
    static constexpr double kRowHeight = 110;
    // The scene as the storyboard makes it ("DNSuTabBarVC", "DNSuCouponVC").
    static std::shared_ptr<DNSuCouponVC> fromStoryboard();

    std::shared_ptr<platform::UIButton> navBtn();
    std::vector<DNSuCouponModel> coupons;

    void getAllCoupons();
    void goToBox();
    void goToMyCouponVC();
    void claim(std::size_t row);

    void tableViewDidTriggerHeaderRefresh() override;
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(coupons.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView& table, platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void viewWillLayoutSubviews();

    std::shared_ptr<platform::UIButton> navBtn_, allBtn_, boxBtn_;
    // Claims on their way, by voucher id ("*" for all): a second tap meanwhile
    // sends nothing.
    std::set<std::string> pending_;
};

class DNSuCouponSubViewCol : public platform::UICollectionViewCell {
public:
    static constexpr const char* kReuseId = "DNSuCouponSubViewCol";
    DNSuCouponSubViewCol();
    std::shared_ptr<platform::UILabel> subL, statusL;
    DNClaimRecord dic;
    void setDic(const DNClaimRecord& d);
    void setSelected(bool on) override;
    void layoutSubviews() override;
};

// Shown by a caller on a dimming cover: set `cid` ("0" for all vouchers),
// then loadData.
class DNSuCouponSubView : public platform::UIView,
                          public platform::UICollectionViewDataSource,
                          public platform::UICollectionViewDelegate {
public:
    static std::shared_ptr<DNSuCouponSubView> create();

    std::string cid;
    std::shared_ptr<platform::UICollectionView> collectionView;
    std::vector<DNClaimRecord> dataSource;
    std::optional<DNClaimRecord> selectDic;

    void loadData();
    void doGet();
    void doClose();

    int numberOfItems(platform::UICollectionView&, int) override {
        return static_cast<int>(dataSource.size());
    }
    std::shared_ptr<platform::UICollectionViewCell> cellForItem(platform::UICollectionView& view,
                                                                platform::NSIndexPath path) override;
    void didSelectItem(platform::UICollectionView& view, platform::NSIndexPath path) override;
    void layoutSubviews() override;

private:
    DNSuCouponSubView();
    void awake();
    bool forAll() const;
    std::shared_ptr<platform::UIButton> closeBtn_, getBtn_;
    bool claiming_ = false;
};
