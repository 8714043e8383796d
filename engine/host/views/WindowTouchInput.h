#pragma once
// Lets a person play in the X11 window: the mouse over the game becomes the
// page's pointer, mouse, touch and wheel events (through the GL view), and
// over the host's views (the console button, views laid over the game)
// their touches (hit-tested in the view's window),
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
    void onMouse(const platform::X11MouseEvent& event);

    std::weak_ptr<NimboEAGLView> view_;
    platform::X11Pointer pointer_;
    platform::UIWindowLifeCycle lifeCycle_;
    platform::RunLoop::TimerId timer_ = 0;
    // The buttons (bit n-1 for X's button n) pressed on a host's view, whose
    // moves and release are that view's.
    unsigned hostPresses_ = 0;
    // The left button went down on the game: the page has it as its mouse,
    // not as a view's touch.
    bool gamePress_ = false;
};

} // namespace nimbo
