/*
 * Works out the rectangle the game may use from the screen bounds, the orientation and the first
 * window's insets. Each adapter keeps its own rectangle, while the screen size and cutout are
 * static and shared.
 */
#include "engine/host/views/ScreenAdapter.h"

#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIScreen.h"

namespace nimbo {

using platform::CGRect;

ScreenAdapter::ScreenAdapter() : safeRect_(platform::UIScreen::mainScreen().bounds()) {}

void ScreenAdapter::resetScreenFacts() {
    screenWidth_ = screenHeight_ = 0;
    cutout_ = false;
    cutoutHeight_ = 0;
}

bool ScreenAdapter::update(bool useNotch) {
    auto& app = platform::UIApplication::sharedApplication();
    const CGRect b = platform::UIScreen::mainScreen().bounds();
    const int o = app.statusBarOrientation();
    const bool portrait = o == platform::UIInterfaceOrientationPortrait ||
                          o == platform::UIInterfaceOrientationPortraitUpsideDown;
    // Filled only while still zero, and stored as portrait: landscape bounds of 844 by 390 give
    // width 390, height 844.
    if (screenWidth_ == 0) {
        screenWidth_ = portrait ? b.size.width : b.size.height;
        screenHeight_ = portrait ? b.size.height : b.size.width;
    }

    CGRect rect = b;
    auto windows = app.windows();
    if (!windows.empty()) {
        const platform::UIEdgeInsets in = windows.front()->safeAreaInsets();
        // A zero bottom inset leaves the full bounds, even if another inset is set.
        if (in.bottom > 0) {
            bool known = true;
            double inset = 0;
            CGRect reduced = b;
            if (portrait) {
                inset = in.top;
                reduced = CGRect(b.origin.x, b.origin.y + inset, b.size.width, b.size.height - inset);
            } else if (o == platform::UIInterfaceOrientationLandscapeRight) {
                // With a left inset of 44, bounds of 844 by 390 at x 0 become x 44, width 800, so
                // the right edge stays put.
                inset = in.left;
                reduced = CGRect(b.origin.x + inset, b.origin.y, b.size.width - inset, b.size.height);
            } else if (o == platform::UIInterfaceOrientationLandscapeLeft) {
                inset = in.right;
                reduced = CGRect(b.origin.x, b.origin.y, b.size.width - inset, b.size.height);
            } else {
                known = false;
            }
            if (known) {
                if (useNotch) {
                    // The rectangle stays whole here; the cutout facts last until
                    // resetScreenFacts().
                    cutout_ = true;
                    cutoutHeight_ = inset;
                } else {
                    rect = reduced;
                }
            }
        }
    }
    // The first call compares with the constructor's bounds, so unchanged bounds without insets
    // give false.
    if (rect == safeRect_)
        return false;
    safeRect_ = rect;
    return true;
}

CGRect ScreenAdapter::clip(const CGRect& r) const {
    bool met = false;
    CGRect common = CGRect::intersection(safeRect_, r, &met);
    return met ? common : r;
}

} // namespace nimbo
