#pragma once
// Window properties of a real X display as a window manager reads them
// (_NET_CLIENT_LIST, _NET_WM_PID, WM_STATE, WM_PROTOCOLS...), and a window's
// pixels as the X server shows them. Free of Xlib's
// headers, whose macros break the test framework's: a Display is Xlib's
// struct _XDisplay, and windows are its XIDs (unsigned long).
#include <vector>

struct _XDisplay;

namespace nimbotest {

// The 32-bit items (CARDINAL, WINDOW, ATOM) of the window's property
// `name`; empty when the window has no such property or not of 32 bits.
std::vector<unsigned long> windowCardinals(_XDisplay* dpy, unsigned long window, const char* name);

// The window's pixels as 0xRRGGBB, rows of `width`, of its part from its
// top-left that fits the screen; empty while it is not shown. A window a
// window manager has just unmapped is refused (BadMatch): no pixels then,
// and the error is kept from Xlib's handler, which would end the test.
std::vector<unsigned long> windowPixels(_XDisplay* dpy, unsigned long window, int& width, int& height);

// Asks the window manager, as a taskbar or a pager does, for `type`
// (_NET_ACTIVE_WINDOW, WM_CHANGE_STATE...) on the window, with the
// message's first two items.
void askWindowManager(_XDisplay* dpy, unsigned long window, const char* type, long l0, long l1 = 0);

} // namespace nimbotest
