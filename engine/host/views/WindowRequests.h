#pragma once
// What a web page may ask of the window it is shown in (nimbo_native's
// windowControl): locking the pointer in it, showing it on the whole
// screen, the screen it is on. The window's input fills the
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
    // The screen the window is on, in the page's points: its size, the
    // part the desktop's panels leave to windows and the window's top-left
    // on it. False where the page's screen is its window (a phone's).
    struct ScreenArea {
        double width = 0, height = 0, availWidth = 0, availHeight = 0, windowX = 0, windowY = 0;
    };
    std::function<bool(ScreenArea&)> screenArea;

    static WindowRequests& shared();
};

// Registers windowControl for the pages started from now on.
void installWindowRequests();

} // namespace nimbo
