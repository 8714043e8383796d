#pragma once
// Containers: the navigation controller (a stack of controllers under a
// navigation bar that shows the top one's item, with a back button on every
// page but the root) and the tab bar controller (one page per tab, a tab bar
// along the bottom that hides below pages pushed with
// hidesBottomBarWhenPushed). Transitions finish at once; animated ones send
// their did-appear news after the transition's time on the run loop, or
// sooner when the next transition starts before that time is up.
#include "platform/uikit/UIButton.h"
#include "platform/uikit/UILabel.h"
#include "platform/uikit/UIViewController.h"

#include <memory>
#include <vector>

namespace platform {

class UINavigationBar : public UIView {
public:
    static constexpr double kHeight = 44;
    UINavigationBar();

    UIColor barTintColor() const { return barTint_; }
    void setBarTintColor(const UIColor& c);
    UIColor tintColor() const { return tint_; }
    void setTintColor(const UIColor& c);
    UIColor titleColor() const { return titleColor_; }
    void setTitleColor(const UIColor& c);
    // The line under the bar (none when fully transparent).
    void setShadowColor(const UIColor& c);

    // Shows `item`; `backTitle` non-empty adds a back button calling `back`.
    void showItem(UINavigationItem* item, const std::string& backTitle, std::function<void()> back);
    UILabel* titleLabel() const { return title_.get(); }
    UIButton* backButton() const { return backButton_.get(); }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    std::shared_ptr<UIView> viewForItem(const std::shared_ptr<UIBarButtonItem>& item);

    UIColor barTint_ = UIColor::rgb(0.97, 0.97, 0.97);
    UIColor tint_ = UIColor::tint();
    UIColor titleColor_ = UIColor::black();
    UIColor shadow_ = UIColor::rgb(0.8, 0.8, 0.8);
    std::shared_ptr<UILabel> title_;
    std::shared_ptr<UIView> titleView_, left_, right_;
    std::shared_ptr<UIButton> backButton_;
};

class UINavigationController : public UIViewController {
public:
    UINavigationController() = default;
    explicit UINavigationController(std::shared_ptr<UIViewController> root);
    ~UINavigationController() override;

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return stack_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers, bool animated);
    std::shared_ptr<UIViewController> topViewController() const {
        return stack_.empty() ? nullptr : stack_.back();
    }
    std::shared_ptr<UIViewController> visibleViewController() const;

    virtual void pushViewController(const std::shared_ptr<UIViewController>& controller, bool animated);
    // The popped controller; null on the root.
    virtual std::shared_ptr<UIViewController> popViewController(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToRootViewController(bool animated);
    std::vector<std::shared_ptr<UIViewController>> popToViewController(const UIViewController* controller,
                                                                       bool animated);

    UINavigationBar& navigationBar();
    bool isNavigationBarHidden() const { return barHidden_; }
    void setNavigationBarHidden(bool hidden, bool animated = false);

    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    bool shouldAutorotate() override;
    unsigned supportedInterfaceOrientations() override;

    // The frame of the page area under the bar.
    CGRect contentFrame();

protected:
    void loadView() override;

private:
    struct Transition;
    void show(const std::shared_ptr<UIViewController>& from, bool animated);
    void finishTransition();
    void refreshBar();
    void layout();

    std::vector<std::shared_ptr<UIViewController>> stack_;
    // The last push or pop whose did-appear and did-disappear news are not
    // sent yet.
    std::shared_ptr<Transition> transition_;
    std::shared_ptr<UINavigationBar> bar_;
    std::shared_ptr<UIView> shown_;
    bool barHidden_ = false;
};

class UITabBar : public UIView {
public:
    static constexpr double kHeight = 49;
    UITabBar();
    void setItems(const std::vector<UITabBarItem*>& items, std::size_t selected,
                  std::function<void(std::size_t)> tapped);
    void setTintColor(const UIColor& c);
    void setUnselectedItemTintColor(const UIColor& c);
    const std::vector<std::shared_ptr<UIButton>>& buttons() const { return buttons_; }
    void layoutSubviews() override;
    void drawRect(cairo_t* cr, const CGRect& rect) override;

private:
    std::vector<std::shared_ptr<UIButton>> buttons_;
    UIColor tint_ = UIColor::tint(), unselected_ = UIColor::gray();
};

class UITabBarController : public UIViewController {
public:
    UITabBarController() = default;

    const std::vector<std::shared_ptr<UIViewController>>& viewControllers() const { return pages_; }
    void setViewControllers(std::vector<std::shared_ptr<UIViewController>> controllers);
    std::size_t selectedIndex() const { return selected_; }
    // Out-of-range indices are ignored.
    void setSelectedIndex(std::size_t index);
    std::shared_ptr<UIViewController> selectedViewController() const;
    UITabBar& tabBar();
    // The delegate's questions and news.
    std::function<bool(UIViewController&)> shouldSelectViewController;
    std::function<void(UIViewController&)> didSelectViewController;

    // Lays out again (a page was pushed or popped below a tab).
    void updateBarVisibility();
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;

protected:
    void loadView() override;

private:
    void select(std::size_t index, bool fromTap);
    void layout();
    void refreshBar();

    std::vector<std::shared_ptr<UIViewController>> pages_;
    std::size_t selected_ = 0;
    std::shared_ptr<UITabBar> bar_;
};

} // namespace platform
