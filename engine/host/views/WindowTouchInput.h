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
// back-end. While it runs it serves a page's requests to lock the pointer
// in the window, which ends with Escape (which the page does not hear)
// and with the window's focus lost, and to show the window on the whole
// screen, which Escape ends too. The window takes any size, and the
// screen, the views and the page follow it; the page's `screen` is the X
// screen, as a desktop browser's. Main thread only.
#include "engine/host/views/WindowRequests.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/X11Fullscreen.h"
#include "platform/gl/X11Pointer.h"
#include "platform/gl/X11PointerLock.h"
#include "platform/uikit/x11/UIWindowLifeCycle.h"

#include <chrono>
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
    void onKey(const platform::X11KeyEvent& key);
    void onFocus(bool focused);
    bool lockPointer();
    // Ends the lock; the page is told when it did not ask for it.
    void unlockPointer(bool tellPage);
    void onLockedMouse(const platform::X11MouseEvent& event, int dx, int dy);
    // Gives the screen, and with it the page, the window's size when the
    // player or the window manager changed it.
    void followWindowSize(NimboEAGLView& view);
    bool screenArea(WindowRequests::ScreenArea& area);
    // The window has the size that goes with the whole screen taken or
    // left (or the manager has had its time to give it).
    bool screenSized(NimboEAGLView& view);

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
    platform::X11PointerLock lock_;
    platform::X11Fullscreen fullscreen_;
    // The page's last mouse position: a locked pointer stays there.
    double lastX_ = 0, lastY_ = 0, lastScreenX_ = 0, lastScreenY_ = 0;
    // The Escape that ended a lock: its release is not the page's either.
    bool escapeTaken_ = false;
    // The window's size in pixels the screen was last given.
    int followedWidth_ = 0, followedHeight_ = 0;
    // The whole screen was taken or left, and the page is yet to hear it.
    bool screenPending_ = false;
    std::chrono::steady_clock::time_point screenChangedAt_;
    // The connection the page's questions about the screen go over.
    void* screenDisplay_ = nullptr;
};

} // namespace nimbo
