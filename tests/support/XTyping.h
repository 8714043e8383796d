#pragma once
// Keys and clicks as the desktop's tools and window managers make them,
// through XTest on a real X display. Free of Xlib's headers, whose macros
// break the test framework's: a Display is Xlib's struct _XDisplay.
#include <functional>
#include <string>

struct _XDisplay;

namespace nimbotest {

// The highest key code with no symbol on it (a key a tool may lend); 0
// when none is spare.
unsigned char spareKey(_XDisplay* dpy);

// Types `text` as xdotool types a character no key carries: the character
// is put on a spare key for the moment it is typed, and the key is given
// back once `read(sofar)` (the characters of `text` typed so far) says the
// application has read it, as the tool gives the application its delay
// between keys. Every client hears the keyboard's map change twice a
// character. False when no key is spare or `read` says false.
bool typeOnLentKey(_XDisplay* dpy, const std::string& text,
                   const std::function<bool(const std::string&)>& read);

// A click let through the way a window manager's click-to-focus lets it
// through: its button grab holds the pointer (not the keyboard) from the
// press until the manager has done its part, so the keys typed meanwhile
// reach the window before the click. The grab is on the root window, so
// it comes before any grab a running window manager has on its frames and
// windows, which then takes its turn.
class HeldClick {
public:
    explicit HeldClick(_XDisplay* dpy);
    ~HeldClick();
    HeldClick(const HeldClick&) = delete;
    HeldClick& operator=(const HeldClick&) = delete;
    // Whether the grab was taken (another client may hold the same one).
    bool holding() const { return holding_; }
    // Presses and releases button 1 at the root point (rx, ry), the press
    // `delay` ms from now on the server's clock; returns once the grab holds
    // the press.
    void click(int rx, int ry, unsigned long delay = 0);
    // Lets the held click through to the window under the pointer.
    void letThrough();

private:
    _XDisplay* dpy_;
    bool holding_ = false;
};

} // namespace nimbotest
