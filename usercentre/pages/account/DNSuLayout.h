#pragma once
// Offsets of the user-centre pages: pages lie under the navigation bar and
// the tab bar, which are taller on screens with a bottom safe area.
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIViewController.h"
#include "platform/uikit/UIWindow.h"

namespace DNSuLayout {

inline bool hasBottomInset() {
    auto* key = platform::UIApplication::sharedApplication().keyWindow();
    return key && key->safeAreaInsets().bottom > 0;
}
// Height of the status and navigation bars.
inline double navTop() {
    return hasBottomInset() ? 88 : 64;
}
inline double tabBarHeight() {
    return hasBottomInset() ? 83 : 49;
}

// Where a page presents from: its outermost container, which covers the
// screen, as the platform presents a child's controllers.
inline platform::UIViewController* presenterFor(platform::UIViewController* page) {
    while (page && page->parentViewController())
        page = page->parentViewController();
    return page;
}

} // namespace DNSuLayout
