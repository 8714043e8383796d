#pragma once
// The user centre's "攻略" tab: a rounded two-button strip ("攻略", "评论")
// over a paging area holding the article list and the comments page. A
// child page's view, and with it its first request, is made only when its
// page first comes into sight.
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNPagedListVC.h"
#include "usercentre/core/ui/DNSegmentPagesVC.h"

#include <nlohmann/json.hpp>

#include <memory>

class DNSuStrategyVC : public DNSegmentPagesVC {
public:
    DNSuStrategyVC();

protected:
    void addVcs() override;
};

// One article: its picture, title and publication date on a card.
class DNStrategyCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNStrategyCell";
    DNStrategyCell();

    std::shared_ptr<platform::UIView> bgView;
    std::shared_ptr<platform::UILabel> nameL, timeL;
    std::shared_ptr<platform::UIImageView> picView;
    const DNPost& dic() const { return dic_; }
    void setDic(const DNPost& dic);
    void layoutSubviews() override;

private:
    DNPost dic_;
};

// The game's articles, page by page; a tap opens one inside the SDK.
class DNStrategyVC : public DNPagedListVC {
public:
    static constexpr double kRowHeight = 243;
    static constexpr const char* kEmptyText = "此游戏暂无攻略，敬请期待哦~";

    DNStrategyVC();

    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView&, platform::NSIndexPath) override { return kRowHeight; }
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;
};
