#pragma once
// Lets a person play in the X11 window: mouse input of the window that shows
// the GL view's layer becomes touches of the view layer (hit-tested in the
// view's window, so the console button and the host's views get theirs too),
// its keys reach the text field that edits or else the game's page, the
// window's close button ends the program, and minimising the window
// sends the application to the background until it is shown again.
// It follows the layer's window once the first frame has made it, and reads
// the window's events from the main run loop. Nothing on the headless
// back-end. Main thread only.
#include "platform/foundation/RunLoop.h"
#include "platform/gl/X11Pointer.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <memory>

namespace nimbo {

class NimboEAGLView;

class WindowTouchInput {
public:
    explicit WindowTouchInput(std::shared_ptr<NimboEAGLView> view);
    ~WindowTouchInput();
    WindowTouchInput(const WindowTouchInput&) = delete;
    WindowTouchInput& operator=(const WindowTouchInput&) = delete;

    // Reads the pending events now (the timer does it every few ms).
    void pump();
    bool isAttached() const { return pointer_.isAttached(); }

private:
    void onEvent(const platform::X11PointerEvent& event);

    std::weak_ptr<NimboEAGLView> view_;
    platform::X11Pointer pointer_;
    platform::UIWindowLifeCycle lifeCycle_;
    platform::RunLoop::TimerId timer_ = 0;
};

} // namespace nimbo
