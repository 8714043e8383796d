#pragma once
// The pointer locked in an X11 window, for a page's Pointer Lock: the
// pointer is grabbed into the window on a connection of its own and hidden,
// and kept at the window's centre (warped back after every move), so its
// moves are told as movement without bound; buttons are told as they come.
// The grab takes the pointer's events from every other connection until
// unlock(), which lets it go and puts the pointer back where it was.
// Main thread only.
#include "platform/gl/X11Pointer.h"

#include <functional>

namespace platform {

class X11PointerLock {
public:
    // A move (kind Motion, with dx, dy in window pixels) or a button (Press
    // or Release); the positions are the window's centre.
    using Handler = std::function<void(const X11MouseEvent& event, int dx, int dy)>;

    X11PointerLock() = default;
    ~X11PointerLock();
    X11PointerLock(const X11PointerLock&) = delete;
    X11PointerLock& operator=(const X11PointerLock&) = delete;

    // Grabs the pointer into `window`; false when the server refuses (the
    // window is not shown, another client holds a grab).
    bool lock(unsigned long window, Handler handler);
    void unlock();
    bool locked() const { return display_ != nullptr; }
    // Reads the grab's pending events and tells the handler.
    void pump();

private:
    void warpToCentre();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    unsigned long cursor_ = 0;
    Handler handler_;
    int centreX_ = 0, centreY_ = 0;
    // Where the pointer was (on the screen) when locked.
    int homeX_ = 0, homeY_ = 0;
    // The last position told, and the serial of the last warp: moves the
    // server made before it are measured from the position before it.
    int lastX_ = 0, lastY_ = 0;
    unsigned long warpSerial_ = 0;
    bool warpPending_ = false;
};

} // namespace platform
