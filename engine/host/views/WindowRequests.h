#pragma once
// What a web page may ask of the window it is shown in (nimbo_native's
// windowControl): locking the pointer in it, showing it on the whole
// screen. The window's input fills the
// requests in while it runs; without a window they fail. Main thread only.
#include <functional>

namespace nimbo {

struct WindowRequests {
    // Locks the pointer in the window: false when it cannot.
    std::function<bool()> lockPointer;
    std::function<void()> unlockPointer;
    // Asks for the whole screen (true) or the window as before: false when
    // it cannot be asked. The page hears when it was done.
    std::function<bool(bool)> setFullscreen;

    static WindowRequests& shared();
};

// Registers windowControl for the pages started from now on.
void installWindowRequests();

} // namespace nimbo
