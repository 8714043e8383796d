#pragma once
// A window: the root of a view tree, holding its root view controller's view.
// A window is hidden until it is shown; showing it registers it with the
// application, and makeKeyAndVisible also makes it the key window.
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <memory>

namespace platform {

class UIWindow : public UIView {
public:
    UIWindow();
    explicit UIWindow(const CGRect& frame);
    ~UIWindow() override;

    UIWindow* window() const override { return const_cast<UIWindow*>(this); }

    std::shared_ptr<UIViewController> rootViewController() const { return root_; }
    // The controller's view replaces the old root's view and fills the window.
    void setRootViewController(std::shared_ptr<UIViewController> controller);

    // Windows stack by level, and in the order they were first shown within
    // one level: the game's window at 0, alerts and prompts higher.
    double windowLevel() const { return level_; }
    void setWindowLevel(double level);

    void makeKeyAndVisible();
    void makeKeyWindow();
    bool isKeyWindow() const;
    void setHidden(bool hidden) override;
    void layoutSubviews() override;

private:
    std::shared_ptr<UIViewController> root_;
    double level_ = 0;
};

inline constexpr double UIWindowLevelNormal = 0;
inline constexpr double UIWindowLevelAlert = 2000;

} // namespace platform
