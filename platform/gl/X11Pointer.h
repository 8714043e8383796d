#pragma once
// Pointer input of an X11 window, for the window back-end: mouse button 1
// (and, while it is held, the pointer's motion) becomes one finger. The
// events are read on a connection of our own, so the presenting connection
// and its event handling stay as they are. Main thread only.
#include <cstdint>
#include <functional>

namespace platform {

struct X11PointerEvent {
    enum Kind { Down, Move, Up, Cancel } kind;
    std::uint64_t pointerId;  // the button number
    int x, y;                 // window pixels
};

class X11Pointer {
public:
    using Handler = std::function<void(const X11PointerEvent&)>;

    X11Pointer() = default;
    ~X11Pointer();
    X11Pointer(const X11Pointer&) = delete;
    X11Pointer& operator=(const X11Pointer&) = delete;

    // Starts reading button and motion events of the window (an X Window id,
    // e.g. EAGLLayer::x11Window()). False when no display can be opened or
    // the window is 0. A second attach moves to the new window.
    bool attach(unsigned long window, Handler handler);
    void detach();
    bool isAttached() const { return display_ != nullptr; }
    unsigned long window() const { return window_; }

    // Reads every pending event and hands the pointer events to the handler.
    // False when not attached.
    bool pump();

private:
    void* display_ = nullptr;
    unsigned long window_ = 0;
    bool buttonDown_ = false;
    Handler handler_;
};

} // namespace platform
