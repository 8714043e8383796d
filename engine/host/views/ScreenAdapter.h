#pragma once
// The safe rectangle of the screen, where the engine lays the game out: the
// main screen's bounds less the inset of a notch (or the whole screen when
// the host asks to draw under it). Also records, once per process, the
// screen's portrait size and the cutout that the system information reports.
// Main thread only.
#include "platform/uikit/UIGeometry.h"

namespace nimbo {

class ScreenAdapter {
public:
    // Safe rectangle = the main screen's bounds.
    ScreenAdapter();

    // Recomputes the safe rectangle for the current orientation and the
    // application's first window's safe-area insets; true when it changed.
    bool update(bool useNotch);
    // The part of `r` inside the safe rectangle; `r` itself when they do not meet.
    platform::CGRect clip(const platform::CGRect& r) const;
    platform::CGRect safeRect() const { return safeRect_; }

    static bool hasCutout() { return cutout_; }
    static double getCutoutWidth() { return 0; }
    static double getCutoutHeight() { return cutoutHeight_; }
    static double getScreenWidth() { return screenWidth_; }
    static double getScreenHeight() { return screenHeight_; }
    // Forgets the process-wide facts (tests that change the screen).
    static void resetScreenFacts();

private:
    platform::CGRect safeRect_;

    static inline double screenWidth_ = 0, screenHeight_ = 0;
    static inline bool cutout_ = false;
    static inline double cutoutHeight_ = 0;
};

} // namespace nimbo
