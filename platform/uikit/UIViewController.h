#pragma once
// A controller that owns one view, made on first access (loadView, then
// viewDidLoad).
#include "platform/uikit/UIView.h"

#include <memory>

namespace platform {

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

protected:
    // Makes the view; the default is a plain view with the main screen's bounds.
    virtual void loadView();
    virtual void viewDidLoad() {}

private:
    std::shared_ptr<UIView> view_;
};

} // namespace platform
