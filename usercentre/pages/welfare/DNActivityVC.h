#pragma once
// The welfare tab's activities ("活动"): the game's activities, page by
// page; a tap opens an activity's page inside the SDK.
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNPagedListVC.h"

#include <nlohmann/json.hpp>

#include <memory>

class DNActivityCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNActivityCell";
    DNActivityCell();

    std::shared_ptr<platform::UIView> bgView;
    std::shared_ptr<platform::UILabel> nameL, tagL, timeL;
    std::shared_ptr<platform::UIImageView> picView;
    const DNPost& dic() const { return dic_; }
    void setDic(const DNPost& dic);
    void layoutSubviews() override;
    // As tall as the picture, the wrapped title and the time need.
    platform::CGSize sizeThatFits(platform::CGSize size) const override;

private:
    struct TitleLayout {
        double tagWidth = 0, x = 0, width = 0, height = 0;
    };
    TitleLayout titleLayout(double cardWidth) const;
    DNPost dic_;
};

class DNActivityVC : public DNPagedListVC {
public:
    static constexpr const char* kEmptyText = "此游戏暂无活动，敬请期待哦~";

    DNActivityVC();
    void viewDidLoad() override;

    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;
};
