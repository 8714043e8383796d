#pragma once
// "消息中心": the account's messages page by page, an unread dot on each
// unread one; opening a message shows its web page and reports it read.
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "usercentre/core/ui/DNRefreshViewController.h"

#include <functional>
#include <memory>
#include <string>

struct DNUserMsgModel : DNMessage {
    bool isRead() const;
};

class DNUserMsgCell : public platform::UITableViewCell {
public:
    static constexpr const char* kIdentifier = "DNUserMsgCell";
    DNUserMsgCell();
    void setModel(const DNUserMsgModel& model);
    void layoutSubviews() override;

    std::shared_ptr<platform::UIImageView> iconView;
    std::shared_ptr<platform::UILabel> nameL, timeL, showL;
    std::shared_ptr<platform::UIView> pointView;
};

class DNUserMsgVC : public DNRefreshViewController {
public:
    static constexpr double kRowHeight = 82;

    // Called after a message was reported as read.
    std::function<void()> refreshBlock;

    void readNewsWithModel(std::size_t row);
    DNUserMsgModel modelAt(std::size_t row) const;

    int numberOfRows(platform::UITableView&, int) override;
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView&, platform::NSIndexPath) override { return kRowHeight; }
    void didSelectRow(platform::UITableView&, platform::NSIndexPath path) override;
    // The messages listed.
    std::vector<DNUserMsgModel> messages;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
};
