#pragma once
// The desktop window as the phone's life cycle: a window the window manager
// minimises (iconic) or that is taken off the screen (unmapped) sends the
// application to the background, through the inactive state; shown again,
// it comes back through the inactive state to the active one, one
// notification per step (UIApplication::setApplicationState). The focus
// moving to another window leaves the life cycle as it is (a visible game
// keeps running); it is only told, for the page's sake. Main thread only.
#include "platform/foundation/RunLoop.h"

#include <optional>

namespace platform {

class EAGLLayer;

// The application's X window took or lost the keyboard's focus (another
// window was activated); userInfo "focused" is 1 or 0. Posted by the
// window's key reader, sender null.
inline constexpr const char* kWindowKeyboardFocusDidChange = "NimboWindowKeyboardFocusDidChangeNotification";

class UIWindowLifeCycle {
public:
    // How long the window must stay off the screen before the application
    // leaves the active state: a window manager that takes on a window
    // already shown unmaps and maps it again at once (the reparenting into
    // its frame), which is no minimise.
    static constexpr Millis kSettle{200};

    // Reads the layer's window state (its events read by the layer's pump).
    void follow(const EAGLLayer& layer) { follow(isHidden(layer), SteadyClock::now()); }
    // The same with the window's state and the time given.
    void follow(bool hidden, SteadyClock::time_point now);
    bool isMinimised() const { return minimised_; }
    // Posts kWindowKeyboardFocusDidChange: the focus handler of the window's
    // X11Pointer.
    static void keyboardFocusChanged(bool focused);

private:
    static bool isHidden(const EAGLLayer& layer);

    std::optional<SteadyClock::time_point> hiddenSince_;
    bool minimised_ = false;
};

} // namespace platform
