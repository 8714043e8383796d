/*
 * Turns repeated samples of the window's hidden state into application state changes. A sample
 * that says shown takes effect at once; one that says hidden counts only when no shown sample has
 * come for kSettle. No timer runs here, so the step to the background waits for the first call
 * after that time.
 */
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/gl/EAGL.h"
#include "platform/uikit/UIApplication.h"

namespace platform {

bool UIWindowLifeCycle::isHidden(const EAGLLayer& layer) {
    return layer.isWindowHidden();
}

void UIWindowLifeCycle::follow(bool hidden, SteadyClock::time_point now) {
    auto& app = UIApplication::sharedApplication();
    if (!hidden) {
        hiddenSince_.reset();
        if (minimised_) {
            minimised_ = false;
            log(LogLevel::Info, "UIKit: the window is shown again; the application becomes active");
            app.setApplicationState(UIApplicationState::Active);
        }
        return;
    }
    if (!hiddenSince_)
        hiddenSince_ = now;
    // Hidden since 0 ms, a call at 150 ms returns here and one at 200 ms goes on.
    if (minimised_ || now - *hiddenSince_ < kSettle)
        return;
    minimised_ = true;
    log(LogLevel::Info, "UIKit: the window is minimised; the application enters the background");
    app.setApplicationState(UIApplicationState::Background);
}

void UIWindowLifeCycle::keyboardFocusChanged(bool focused) {
    log(LogLevel::Info, focused ? "UIKit: the window has the keyboard's focus"
                                : "UIKit: the window lost the keyboard's focus");
    NotificationCenter::defaultCenter().postText(kWindowKeyboardFocusDidChange, nullptr,
                                                 {{"focused", focused ? "1" : "0"}});
}

} // namespace platform
