#pragma once
// The device's screen: bounds in points and the points-to-pixels scale.
// The defaults describe a portrait phone screen; the host may change them
// before it builds its views.
#include "platform/uikit/UIGeometry.h"

namespace platform {

class UIScreen {
public:
    static UIScreen& mainScreen();

    CGRect bounds() const { return bounds_; }
    double scale() const { return scale_; }
    double nativeScale() const { return nativeScale_; }

    void setBounds(const CGRect& bounds) { bounds_ = bounds; }
    // Sets scale and native scale together.
    void setScale(double scale) { scale_ = nativeScale_ = scale > 0 ? scale : 1.0; }
    // The backlight level, 0 to 1 (kept; a desktop display is not dimmed).
    double brightness() const { return brightness_; }
    void setBrightness(double b) { brightness_ = b < 0 ? 0 : b > 1 ? 1 : b; }

private:
    CGRect bounds_{0, 0, 375, 667};
    double scale_ = 2.0;
    double nativeScale_ = 2.0;
    double brightness_ = 0.5;
};

} // namespace platform
