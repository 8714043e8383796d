#pragma once
// The strategy tab's comments ("评论"): players' comments on the game by time
// or by heat, each with a like button, a reward ribbon and title badges, an
// input bar to post one, and a tap on a comment opening its replies.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIDropDownMenu.h"
#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UITableView.h"
#include "usercentre/core/net/DNCentreReplies.h"
#include "usercentre/core/ui/DNRefreshViewController.h"
#include "usercentre/pages/strategy/DNInputView.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

// One comment (or one reply), as the server sends it.
class DNPingModel : public DNComment {
public:
    DNPingModel() = default;
    explicit DNPingModel(const DNComment& comment) : DNComment(comment) {}

    // The text as rows show it: a very long comment is cut (at a character
    // edge, with "…") so that laying out a list stays quick.
    std::string shownContent() const;
    // The reward level as a whole number; nothing for a level that is not
    // one (no ribbon is shown for it).
    std::optional<int> rewardLevel() const;
    // The comment's height as the head of its replies page, measured once.
    double headH();
    double storedHeadH() const { return headH_; }
    // Whether a like of this comment is on its way.
    bool liking = false;

private:
    double headH_ = 0;
};

// A label and a picture drawn turned about their centres, for the corner
// ribbon.
class DNTurnedLabel : public platform::UILabel {
public:
    double angle = 0;
    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;
};
class DNTurnedImageView : public platform::UIImageView {
public:
    double angle = 0;
    void drawRect(cairo_t* cr, const platform::CGRect& rect) override;
};

// What the comment row and the replies page's head share: the avatar, name,
// time, text, like button and count, reward ribbon and the two badges.
class DNPingCommentView {
public:
    std::shared_ptr<platform::UIImageView> iconView, goodIcon, vipPic, payPic;
    std::shared_ptr<DNTurnedImageView> goldPicView;
    std::shared_ptr<platform::UILabel> nameL, timeL, showL, numberL;
    std::shared_ptr<DNTurnedLabel> goldL;
    std::shared_ptr<platform::UIButton> goodBtn;
    // Over the pay badge, taking its taps: a control keeps a tap from the
    // list's own row selection around it.
    std::shared_ptr<platform::UIButton> payBtn;
    std::shared_ptr<platform::UIView> goldView;
    double payPicLeft = 5;
    std::shared_ptr<DNPingModel> model;
    std::weak_ptr<platform::UIViewController> myVC;

    void build(platform::UIView& into, bool withLikeAndRibbon);
    void fill(const std::shared_ptr<DNPingModel>& m);
    void layout(double width, double textTop);
    void doGoodBtnClick(const std::weak_ptr<platform::UIView>& holder);
    void goToWebVc();
    // The image name of a reward level's ribbon.
    static std::string ribbonImageName(int level);

private:
    bool withLike_ = true;
};

class DNPingCell : public platform::UITableViewCell, public DNPingCommentView {
public:
    static constexpr const char* kReuseId = "DNPingCell";
    DNPingCell();
    std::shared_ptr<platform::UIView> bgView;
    void setModel(const std::shared_ptr<DNPingModel>& m);
    void setMyVC(const std::shared_ptr<platform::UIViewController>& vc) { myVC = vc; }
    void layoutSubviews() override;
    // The row's height for a comment at a table width.
    static double heightFor(const DNPingModel& m, double width);
};

class DNPingVC : public DNRefreshViewController, public DNInputViewDelegate {
public:
    static inline const std::vector<std::string> menuArr = {"按时间", "按热度"};

    std::shared_ptr<platform::UIImageView> picView();
    std::shared_ptr<platform::UIView> topView();
    std::shared_ptr<platform::UIDropDownMenu> menu();
    std::shared_ptr<DNInputView> inputView();
    // 0 by time, 1 by heat.
    int flag = 1;
    std::vector<std::shared_ptr<DNPingModel>> models;

    void goToRoleVC();
    void doCommitWithText(const std::string& text);
    void viewDidAppear(bool animated) override;

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(models.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView& table, platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;

    void inputViewDidClickSendButton(DNInputView& bar) override;

protected:
    void loadView() override;
    void viewDidLoad() override;

private:
    void _initUI();
    void placeParts();
    void loadPage(bool first);
    void handleReply(bool first, const DNListReply<DNComment>& reply);

    std::shared_ptr<platform::UIImageView> picView_;
    std::shared_ptr<platform::UIView> topView_;
    std::shared_ptr<platform::UIDropDownMenu> menu_;
    std::shared_ptr<DNInputView> inputView_;
    // Counts loads: a reply to an older first-page load is dropped.
    std::uint64_t loadGeneration_ = 0;
};

// The head of the replies page: the comment itself, with its like button.
class DNPingTwoHead : public platform::UIView, public DNPingCommentView {
public:
    DNPingTwoHead();
    void setModel(const std::shared_ptr<DNPingModel>& m);
    void setMyVC(const std::shared_ptr<platform::UIViewController>& vc) { myVC = vc; }
    void layoutSubviews() override;
};

// One reply: no like button and no ribbon.
class DNPingTwoCell : public platform::UITableViewCell, public DNPingCommentView {
public:
    static constexpr const char* kReuseId = "DNPingTwoCell";
    DNPingTwoCell();
    void setModel(const std::shared_ptr<DNPingModel>& m);
    void setMyVC(const std::shared_ptr<platform::UIViewController>& vc) { myVC = vc; }
    void layoutSubviews() override;
    static double heightFor(const DNPingModel& m, double width);
};

class DNPingTwoVC : public DNRefreshViewController, public DNInputViewDelegate {
public:
    std::shared_ptr<DNPingModel> headModel;
    std::shared_ptr<DNPingTwoHead> headView();
    std::shared_ptr<DNInputView> inputView();
    std::vector<std::shared_ptr<DNPingModel>> models;

    void doCommitWithText(const std::string& text);
    void viewDidAppear(bool animated) override;

    void tableViewDidTriggerHeaderRefresh() override;
    void tableViewDidTriggerFooterRefresh() override;
    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(models.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    double heightForRow(platform::UITableView& table, platform::NSIndexPath path) override;

    void inputViewDidClickSendButton(DNInputView& bar) override;

protected:
    void viewDidLoad() override;

private:
    void _initUI();
    void loadPage(bool first);

    std::shared_ptr<DNPingTwoHead> headView_;
    std::shared_ptr<DNInputView> inputView_;
};

namespace DNPing {
// A comment's text as it may be posted: nothing when it is empty or only
// blanks (the page then says so instead of posting).
bool isPostable(const std::string& text);
inline constexpr const char* kEmptyComment = "请输入评论内容";
} // namespace DNPing
