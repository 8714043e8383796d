#pragma once
// Shared helpers of the view-layer tests: a shown window with a root
// controller, and pixel reading from a renderer.
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIWindow.h"

#include <cstdint>
#include <memory>

namespace uikittest {

struct ShownWindow {
    std::shared_ptr<platform::UIWindow> window;
    std::shared_ptr<platform::UIViewController> root;

    explicit ShownWindow(platform::CGRect frame = platform::CGRect(0, 0, 320, 480),
                         std::shared_ptr<platform::UIViewController> controller = nullptr) {
        window = std::make_shared<platform::UIWindow>(frame);
        root = controller ? controller : std::make_shared<platform::UIViewController>();
        window->setRootViewController(root);
        window->makeKeyAndVisible();
        platform::UIView::runPendingLayout();
    }
    ~ShownWindow() {
        window->setHidden(true);
        platform::UIApplication::sharedApplication().unregisterWindow(window.get());
    }
    platform::UIView& view() { return *root->view(); }
};

struct Pixel {
    int r, g, b, a;
};

inline Pixel pixelAt(const platform::UIRenderer& r, int x, int y) {
    const auto& p = r.rgba();
    const std::size_t i = (static_cast<std::size_t>(y) * r.pixelWidth() + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

// Pixels in the rectangle that are not fully transparent.
inline int inkIn(const platform::UIRenderer& r, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (pixelAt(r, x, y).a > 0)
                ++n;
    return n;
}

} // namespace uikittest
