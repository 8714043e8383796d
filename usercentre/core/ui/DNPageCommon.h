#pragma once
// Small pieces the user centre's tab pages share: a view that tells its page
// when it lays out, the bars' safe-area height, the storyboard's scenes.
#include "platform/uikit/UIStoryboard.h"
#include "platform/uikit/UIView.h"
#include "usercentre/core/base/DNValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <mutex>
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

// A new page of the user centre's storyboard scene `identifier`, whose
// scene is registered at its first use.
template <typename Page> std::shared_ptr<Page> fromStoryboard(const std::string& identifier) {
    static std::once_flag once;
    std::call_once(once, [&identifier] {
        platform::UIStoryboard::registerScene(kStoryboard, identifier,
                                              [] { return std::make_shared<Page>(); });
    });
    auto board = platform::UIStoryboard::storyboardWithName(kStoryboard);
    auto page =
        board ? std::dynamic_pointer_cast<Page>(board->instantiateViewControllerWithIdentifier(identifier))
              : nullptr;
    return page ? page : std::make_shared<Page>();
}

} // namespace DNPage
