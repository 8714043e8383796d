#pragma once
// A top-level X11 window shown on the whole screen, for a page's
// Fullscreen: asked of the window manager through EWMH
// (_NET_WM_STATE_FULLSCREEN), and followed in the window's _NET_WM_STATE,
// which the manager sets when it has done it, and clears when it ends it
// (on its own, or asked to). A fixed window's size hints, which keep it at
// its size, are lifted while it is asked to fill the screen and put back
// after. Reads its own connection. Main thread only.

namespace platform {

class X11Fullscreen {
public:
    X11Fullscreen() = default;
    ~X11Fullscreen();
    X11Fullscreen(const X11Fullscreen&) = delete;
    X11Fullscreen& operator=(const X11Fullscreen&) = delete;

    // Follows `window` (again after a new one).
    bool attach(unsigned long window);
    void detach();
    // Asks the manager to show the window on the whole screen (true) or
    // as before; false when no manager can be asked.
    bool request(bool on);
    // Whether the manager shows it on the whole screen now.
    bool fullscreen() const { return fullscreen_; }
    // Reads the window's changes; true when fullscreen() changed.
    bool pump();

private:
    bool readState();

    void* display_ = nullptr;
    unsigned long window_ = 0;
    // _NET_WM_STATE and _NET_WM_STATE_FULLSCREEN.
    unsigned long stateAtom_ = 0, fullAtom_ = 0;
    bool fullscreen_ = false;
    // The size hints to put back (width, height) once the screen is left.
    int keptWidth_ = 0, keptHeight_ = 0;
    bool hintsLifted_ = false;
};

} // namespace platform
