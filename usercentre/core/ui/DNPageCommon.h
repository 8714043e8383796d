#pragma once
// Small pieces the user centre's tab pages share: a view that tells its page
// when it lays out, the reading of reply fields, the bars' safe-area height.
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

inline std::string textOf(const nlohmann::json& dict, const char* key) {
    return DNText(DNMember(dict, key)).value_or("");
}

inline int intOf(const nlohmann::json& dict, const char* key) {
    return static_cast<int>(std::clamp<std::int64_t>(DNIntValue(DNMember(dict, key)), INT_MIN, INT_MAX));
}

// A list reply that carries a status other than success is a refusal, not
// a page.
inline bool refused(const nlohmann::json& reply) {
    const nlohmann::json& status = DNMember(reply, "a");
    return !status.is_null() && DNIntValue(status) != 1;
}

// Under a bottom safe area (a phone without a home button) the bars are taller.
bool hasBottomSafeArea();

} // namespace DNPage
