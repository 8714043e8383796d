#pragma once
// The sub-account chooser, the last step of a login: it lists the account's
// sub-accounts, lets the player add one, and registers the chosen one with
// the server before handing it to the login window.
#include "usercentre/core/login/DNLoginKit.h"
#include "usercentre/core/net/DNCentreReplies.h"

#include "platform/uikit/UIImageView.h"
#include "platform/uikit/UITableView.h"
#include "platform/uikit/UIViewController.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

using DNSubViewModel = DNSubAccount;

class DNSubViewCell : public platform::UITableViewCell {
public:
    static constexpr const char* kReuseId = "DNSubViewCell";
    DNSubViewCell();
    std::weak_ptr<platform::UILabel> nameL, lastL;
};

class DNSubView : public DNFormView,
                  public platform::UITableViewDataSource,
                  public platform::UITableViewDelegate {
public:
    static std::shared_ptr<DNSubView> ViewFromXib();
    explicit DNSubView(const platform::CGRect& frame) : DNFormView(frame) {}

    std::weak_ptr<platform::UITableView> tableView;
    std::weak_ptr<platform::UILabel> nameL;
    std::weak_ptr<platform::UIImageView> iconView;
    std::vector<DNSubViewModel> dataSource;
    std::weak_ptr<platform::UIViewController> myVC;
    std::function<void(const DNSubViewModel&)> loginBlock;

    void loadData();
    void addSub();
    void addSubNameWithName(const std::string& name);
    void checkLoginDataWithModel(const DNSubViewModel& model);
    void showAlterWithTitle(const std::string& text);
    void doLogout();
    void awakeFromNib() override;

    int numberOfRows(platform::UITableView&, int) override { return static_cast<int>(dataSource.size()); }
    std::shared_ptr<platform::UITableViewCell> cellForRow(platform::UITableView& table,
                                                          platform::NSIndexPath path) override;
    void didSelectRow(platform::UITableView& table, platform::NSIndexPath path) override;

private:
    bool entering_ = false, adding_ = false;
};

// The post-login notice: a read-only text with a close button, laid over
// the login window as a child controller.
class DNNoticeVC : public platform::UIViewController {
public:
    std::weak_ptr<platform::UITextView> textView;
    std::function<void(DNNoticeVC&)> noticeHiddenBlock;
    void doCloseBtnClick();

protected:
    void loadView() override;
    void viewDidLoad() override;
};
