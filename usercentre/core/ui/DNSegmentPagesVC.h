#pragma once
// A tab page of the user centre: a rounded strip of title buttons over a
// paging area with one child page per button, and a back button that closes
// the user centre. A child page's view, and with it its first request, is
// made only when its page first comes into sight. A page names its titles
// and adds its children in addVcs().
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UIScrollView.h"
#include "platform/uikit/UIViewController.h"

#include <memory>
#include <string>
#include <vector>

class DNSegmentPagesVC : public platform::UIViewController {
public:
    static constexpr int kFirstTag = 10;

    std::shared_ptr<platform::UIView> topView();
    std::shared_ptr<platform::UIScrollView> scrollView();
    std::shared_ptr<platform::UIButton> backBtn();
    std::weak_ptr<platform::UIButton> nowBtn;

    void doBtnClick(platform::UIButton& sender);
    void goBack();
    void scrollViewDidEndScrollingAnimation(platform::UIScrollView& scroll);
    void scrollViewDidEndDecelerating(platform::UIScrollView& scroll);

protected:
    // `name` prefixes the strip's and the paging area's accessibility
    // identifiers ("<name>_tabs", "<name>_pages"); a `stripWidth` of 0 makes
    // the strip as wide as the view less 32 on each side.
    DNSegmentPagesVC(std::string title, std::vector<std::string> tabTitles, std::string name,
                     double stripWidth = 0);

    void viewDidLoad() override;
    // One child view controller per tab title, in order.
    virtual void addVcs() = 0;

private:
    void _initUI();

    std::string title_;
    std::vector<std::string> tabTitles_;
    std::string name_;
    double stripWidth_;
    std::shared_ptr<platform::UIView> topView_;
    std::shared_ptr<platform::UIScrollView> scrollView_;
    std::shared_ptr<platform::UIButton> backBtn_;
};
