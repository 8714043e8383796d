#pragma once
// Small pieces the user centre's tab pages share: a view that tells its page
// when it lays out, the bars' safe-area height.
#include "platform/uikit/UIView.h"
#include "usercentre/core/base/DNValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <string>

namespace DNPage {

inline constexpr const char* kStoryboard = "DNSuTabBarVC";

class LayoutView : public platform::UIView {
public:
    using UIView::UIView;
    std::function<void()> onLayout;
    void layoutSubviews() override {
        if (onLayout)
            onLayout();
    }
};

// Under a bottom safe area (a phone without a home button) the bars are taller.
bool hasBottomSafeArea();

} // namespace DNPage
