#pragma once
// Bar items of navigation bars and tab bars: what a controller shows in the
// bar above it (a title or title view, items left and right) and below it.
#include "platform/uikit/UIImage.h"
#include "platform/uikit/UIView.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class UIBarButtonItem {
public:
    using Action = std::function<void()>;
    UIBarButtonItem() = default;
    UIBarButtonItem(std::string title, Action action)
        : title_(std::move(title)), action_(std::move(action)) {}
    UIBarButtonItem(std::shared_ptr<UIImage> image, Action action)
        : image_(std::move(image)), action_(std::move(action)) {}
    explicit UIBarButtonItem(std::shared_ptr<UIView> customView) : customView_(std::move(customView)) {}

    const std::string& title() const { return title_; }
    void setTitle(const std::string& t) { title_ = t; }
    std::shared_ptr<UIImage> image() const { return image_; }
    std::shared_ptr<UIView> customView() const { return customView_; }
    void setAction(Action a) { action_ = std::move(a); }
    void trigger() const {
        if (action_)
            action_();
    }
    bool isEnabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    // Title colour of the item (the bar's tint when unset).
    std::optional<UIColor> tintColor;

private:
    std::string title_;
    std::shared_ptr<UIImage> image_;
    std::shared_ptr<UIView> customView_;
    Action action_;
    bool enabled_ = true;
};

// What the navigation bar shows for a controller. Changes reach the bar at
// once.
class UINavigationItem {
public:
    const std::string& title() const { return title_; }
    void setTitle(const std::string& t);
    std::shared_ptr<UIView> titleView() const { return titleView_; }
    void setTitleView(std::shared_ptr<UIView> v);
    std::shared_ptr<UIBarButtonItem> leftBarButtonItem() const { return left_; }
    void setLeftBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    std::shared_ptr<UIBarButtonItem> rightBarButtonItem() const { return right_; }
    void setRightBarButtonItem(std::shared_ptr<UIBarButtonItem> item);
    bool hidesBackButton() const { return hidesBack_; }
    void setHidesBackButton(bool on);

    // Set by the navigation controller that shows the item.
    std::function<void()> onChange;

private:
    void changed() {
        if (onChange)
            onChange();
    }
    std::string title_;
    std::shared_ptr<UIView> titleView_;
    std::shared_ptr<UIBarButtonItem> left_, right_;
    bool hidesBack_ = false;
};

struct UITabBarItem {
    std::string title;
    std::shared_ptr<UIImage> image, selectedImage;
    std::string badgeValue;
};

} // namespace platform
