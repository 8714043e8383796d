#pragma once
// The main screen at a given size and pixel ratio for one test (as the
// window Chromium's answers were taken in), given back as it was after.
#include "platform/uikit/UIScreen.h"

namespace nimbotest {

class ScopedScreen {
public:
    ScopedScreen(double width, double height, double scale)
        : bounds_(platform::UIScreen::mainScreen().bounds()),
          scale_(platform::UIScreen::mainScreen().scale()) {
        platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, width, height));
        platform::UIScreen::mainScreen().setScale(scale);
    }
    ~ScopedScreen() {
        platform::UIScreen::mainScreen().setBounds(bounds_);
        platform::UIScreen::mainScreen().setScale(scale_);
    }
    ScopedScreen(const ScopedScreen&) = delete;
    ScopedScreen& operator=(const ScopedScreen&) = delete;

private:
    platform::CGRect bounds_;
    double scale_;
};

} // namespace nimbotest
