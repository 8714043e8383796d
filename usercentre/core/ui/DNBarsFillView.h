#pragma once
// A page's view whose one content view (a web view) fills what the
// navigation bar above and the tab bar below leave of it, whatever size the
// navigation controller gives the page: a scroll view without the
// platform's automatic insets would otherwise start under the bar.
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"

#include <memory>

class DNBarsFillView : public platform::UIView {
public:
    using UIView::UIView;
    std::weak_ptr<platform::UIView> content;
    const platform::UIViewController* page = nullptr;
    void layoutSubviews() override;

private:
    bool barHiddenFor(const platform::UINavigationController* nav) const;
};
