#pragma once
// A controller that owns one view, made on first access (loadView, then
// viewDidLoad). Controllers form trees: children of containers (navigation
// and tab bar controllers) and a chain of modally presented controllers,
// each presented over the whole window of its presenter. Appearance news
// (will/did appear and disappear) reach a controller when its view goes on
// or off screen through these operations.
#include "platform/uikit/UIBarButtonItem.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class UINavigationController;
class UITabBarController;

enum class UIModalPresentationStyle { FullScreen, OverFullScreen, OverCurrentContext, Custom };

class UIViewController : public std::enable_shared_from_this<UIViewController> {
public:
    UIViewController() = default;
    virtual ~UIViewController() = default;
    UIViewController(const UIViewController&) = delete;
    UIViewController& operator=(const UIViewController&) = delete;

    // Loads the view on first use.
    std::shared_ptr<UIView> view();
    std::shared_ptr<UIView> viewIfLoaded() const { return view_; }
    bool isViewLoaded() const { return view_ != nullptr; }
    void setView(std::shared_ptr<UIView> view) { view_ = std::move(view); }

    // The title also titles the navigation item.
    const std::string& title() const { return title_; }
    virtual void setTitle(const std::string& title);
    UINavigationItem& navigationItem() { return navigationItem_; }
    UITabBarItem& tabBarItem() { return tabBarItem_; }
    bool hidesBottomBarWhenPushed() const { return hidesBottomBar_; }
    void setHidesBottomBarWhenPushed(bool on) { hidesBottomBar_ = on; }

    // Containment.
    UIViewController* parentViewController() const { return parent_.lock().get(); }
    const std::vector<std::shared_ptr<UIViewController>>& childViewControllers() const { return children_; }
    void addChildViewController(const std::shared_ptr<UIViewController>& child);
    void removeFromParentViewController();
    // The nearest container of that kind above this controller (or the
    // presenting one's).
    UINavigationController* navigationController() const;
    UITabBarController* tabBarController() const;

    // Modal presentation over the presenter's window. A controller presents
    // one at a time; presenting while one is up is refused (false), as is
    // presenting from a controller whose view is in no window.
    bool presentViewController(const std::shared_ptr<UIViewController>& controller, bool animated,
                               std::function<void()> completion = nullptr);
    // Dismisses what this controller presented (with everything presented
    // above it), or, when it presented nothing, this controller itself; a
    // child of a container that presents nothing asks the presenter of its
    // presented ancestor, as the container itself is not asked.
    virtual void dismissViewController(bool animated, std::function<void()> completion = nullptr);
    std::shared_ptr<UIViewController> presentedViewController() const { return presented_; }
    UIViewController* presentingViewController() const { return presenting_.lock().get(); }
    UIModalPresentationStyle modalPresentationStyle() const { return modalStyle_; }
    void setModalPresentationStyle(UIModalPresentationStyle s) { modalStyle_ = s; }

    // Appearance news; overrides call the inherited behaviour.
    virtual void viewWillAppear(bool animated) { (void)animated; }
    virtual void viewDidAppear(bool animated) { (void)animated; }
    virtual void viewWillDisappear(bool animated) { (void)animated; }
    virtual void viewDidDisappear(bool animated) { (void)animated; }
    bool isAppeared() const { return appeared_; }
    // Shown, or coming (its appearance begun and not ended yet): the pages
    // it shows or changes to then take part in its appearance.
    bool isAppearedOrAppearing() const { return appeared_ || appearanceState_ == 1; }

    // Orientation questions asked of the top controller.
    virtual bool shouldAutorotate() { return true; }
    virtual unsigned supportedInterfaceOrientations() { return 0x1E; }

    // Runs the appearance news around a change of screen, once per state.
    void beginAppearance(bool appearing, bool animated);
    void endAppearance(bool appearing, bool animated);
    // The end of a transition's animation: ends the appearance only if it
    // is still the one begun. A later transition may have begun the other
    // one meanwhile (a page dismissed while it was being presented), and
    // then it is that transition's to end.
    void endAppearanceIfBegun(bool appearing, bool animated);

protected:
    // Makes the view; the default is a plain view with the main screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    std::shared_ptr<UIView> view_;
    std::string title_;
    UINavigationItem navigationItem_;
    UITabBarItem tabBarItem_;
    bool hidesBottomBar_ = false;
    std::weak_ptr<UIViewController> parent_;
    void adoptChildren();
    std::vector<std::shared_ptr<UIViewController>> children_;
    std::shared_ptr<UIViewController> presented_;
    std::weak_ptr<UIViewController> presenting_;
    UIModalPresentationStyle modalStyle_ = UIModalPresentationStyle::FullScreen;
    bool appeared_ = false;
    int appearanceState_ = 0; // 0 gone, 1 appearing, 2 shown, 3 disappearing
};

} // namespace platform
