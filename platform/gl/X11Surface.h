#pragma once
// Xlib helpers of the X11 back-end, kept apart so that Xlib's macros stay out
// of every other file. `display` is a Display*.
#include <cstdint>
#include <vector>

namespace platform::x11 {

// The connection of the windows. It is watched for the program's life: an
// X error on it is logged and the program goes on; its loss (the server
// ended, another client killed it) is logged and asks the program to end
// through its termination request, as SIGTERM does, instead of ending the
// process on the spot.
void* openDisplay();
// A further connection of the program's own (for a window's input, for the
// clipboard): its errors are logged as the windows' connection's are (a
// window it names may be gone: destroyed by another client, or a program
// that asked for the clipboard and quit), and its loss (the server ended)
// asks the program to end in the same way. `name` empty: $DISPLAY.
void* openOwnDisplay(const char* name = nullptr);
void closeOwnDisplay(void* display);
// The windows' connection was lost, or another client destroyed the window:
// nothing is shown any more, and the program was asked to end. The helpers
// below then do nothing.
bool windowLost();
// A window of the visual `visualId` (of the display's default screen), or
// of a 24-bit TrueColor one when 0. A fixed window asks window managers to
// keep it at its size (minimum and maximum size hints; resizeWindow moves
// them along); a resizable one takes any size they or the player give it.
// It names its program and process to them (WM_CLASS,
// WM_CLIENT_MACHINE, _NET_WM_PID) and takes their close request
// (WM_DELETE_WINDOW) instead of having its connection killed. It is shown
// by showWindow, once what it shows is made: a window on screen may be taken
// away at any time.
// The window's ground is black: the bars beside the picture in a window
// resized against its hints (or not followed yet) cost the server's fill,
// not a draw of ours.
unsigned long createWindow(void* display, unsigned long visualId, int width, int height, bool resizable);
// A child of `parent` with its visual, at the parent's top-left, shown with
// it: the picture's own window, which the picture's surface draws into, so
// that the surface has the picture's size whatever size the parent gets.
// It takes no input: pointer and keys go on to the parent.
unsigned long createChildWindow(void* display, unsigned long parent, int width, int height);
// Maps the window with its children and waits a few seconds at most until
// the server (or the window manager) shows it.
void showWindow(void* display, unsigned long window);
// Gives a fixed window another size (and its hints).
void resizeWindow(void* display, unsigned long window, int width, int height);
// Makes a fixed window resizable from its size now.
void letResize(void* display, unsigned long window, int width, int height);
// Whether the window's size hints keep it at one size.
bool sizeFixed(void* display, unsigned long window);
// Places a child window (no size hints, nothing waited for).
void placeChildWindow(void* display, unsigned long child, int x, int y, int width, int height);
void destroyWindow(void* display, unsigned long window);

// Keeps every other client's requests waiting, while it lives, once it has
// found `window` still there on a connection still open: the driver makes
// and first reads the surface of a window in several requests of its own,
// and a window destroyed (or a connection killed) between them is one it
// does not survive. Held: true when the window was there. Kept short; a
// window manager's work (mapping a window) waits for it too.
class WindowHold {
public:
    WindowHold(void* display, unsigned long window);
    ~WindowHold();
    WindowHold(const WindowHold&) = delete;
    WindowHold& operator=(const WindowHold&) = delete;
    bool held() const { return held_; }

private:
    void* display_;
    bool held_ = false;
};
// The connection's file descriptor, readable when the server has sent
// something.
int connectionNumber(void* display);
// The size of the screen the window is on.
void screenSize(void* display, int& width, int& height);
// The part of that screen the desktop's panels leave to windows (the
// window manager's work area of the current desktop), the whole screen
// when the manager names none.
void workArea(void* display, int& width, int& height);
// The first `maxItems` 32-bit items (ATOM, CARDINAL, WINDOW...) of the
// window's property `property` of type `type` (atoms); empty when it has
// none of that type and format.
std::vector<unsigned long> windowProperty32(void* display, unsigned long window, unsigned long property,
                                            unsigned long type, long maxItems);

// A picture shown scaled in a window by the X server: its pixels go over
// once at their own size (through shared memory), and the server's RENDER
// extension scales them, bilinear, as the GL presenter's copy would. An
// enlarged picture then costs the copy of the picture, not of the window's
// share of the screen drawn by the software rasteriser and sent over the
// connection. Two frames' memory take turns, so a frame is written while
// the server may still read the one before, without waiting for it.
class ScaledPicture {
public:
    ScaledPicture(void* display, unsigned long window);
    ~ScaledPicture();
    ScaledPicture(const ScaledPicture&) = delete;
    ScaledPicture& operator=(const ScaledPicture&) = delete;
    // The server offers RENDER and shared memory (not over a network).
    static bool offered(void* display);
    // Memory for the next frame's pixels, `width` x `height`, BGRA (the
    // server's 32-bit pixels), top row first; null when the server cannot
    // take them. Waits only when the server has not yet read what was
    // shown from it two frames ago.
    std::uint8_t* frame(int width, int height);
    // Shows the frame scaled to `width` x `height` from the window's
    // top-left; at its own size it goes straight to the window.
    void show(int width, int height);

private:
    struct Slot {
        void* image = nullptr;   // XImage*
        void* segment = nullptr; // XShmSegmentInfo*
        unsigned long pixmap = 0, source = 0;
        // The request that hands its memory to the server.
        unsigned long serial = 0;
        int shownWidth = 0, shownHeight = 0;
    };
    bool make(Slot& slot, void* visual, int depth, void* format);
    void release();
    void* display_;
    unsigned long window_;
    int width_ = 0, height_ = 0;
    Slot slots_[2];
    int current_ = 0;
    unsigned long gc_ = 0, target_ = 0;
    bool failed_ = false;
};

// What the window manager (or another client, where none runs) has made of
// a top-level window.
struct WindowState {
    int width = 0, height = 0;
    // Its top-left on the screen (the root window), and whether that is
    // known yet.
    int x = 0, y = 0;
    bool placed = false;
    // Mapped: unmapped when minimised (ICCCM) or taken off the screen.
    bool mapped = true;
    // WM_STATE says IconicState: the manager minimised it.
    bool iconic = false;
    // The server lost part of the shown picture (an exposure of the window
    // or of the picture's child): it must be shown again. The reader clears it.
    bool exposed = false;
};
// Drains pending events so the server does not queue them up, and follows
// the window's real size, which a window manager (or another client, where
// none runs) may still change, and whether it is shown. A close request
// (the title bar's close button) asks the program to end through its
// termination request, as SIGTERM does. `roundTrip`: first waits until
// the server has done everything asked of it so far (another client's
// resize of the window, say), so that its events are read too.
void pumpEvents(void* display, unsigned long window, WindowState& state, bool roundTrip = false);
// The window's pixels as RGBA8, top row first.
bool readWindow(void* display, unsigned long window, std::vector<std::uint8_t>& rgba, int& width,
                int& height);

} // namespace platform::x11
