#pragma once
// Helpers the strategy tab's pages share: a view that tells its page
// when it lays out, the reading of reply fields, the SDK's web page.
#include "platform/uikit/UIView.h"
#include "platform/uikit/UIViewController.h"
#include "usercentre/core/base/DNValue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <climits>
#include <functional>
#include <memory>
#include <string>

namespace DNStrategy {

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

inline std::string textOf(const nlohmann::json& dict, const char* key) {
    return DNText(DNMember(dict, key)).value_or("");
}

inline int intOf(const nlohmann::json& dict, const char* key) {
    return static_cast<int>(std::clamp<std::int64_t>(DNIntValue(DNMember(dict, key)), INT_MIN, INT_MAX));
}

// A reply that carries a status other than success is a refusal, not a page.
inline bool refused(const nlohmann::json& reply) {
    const nlohmann::json& status = DNMember(reply, "a");
    return !status.is_null() && DNIntValue(status) != 1;
}

bool hasBottomSafeArea();

// The SDK's web page from the storyboard, titled `name`, pushed on `from`'s
// navigation controller; its back button comes back once the page's own
// history is used up.
void pushWebPage(platform::UIViewController* from, const std::string& name, const std::string& url);

} // namespace DNStrategy
