#pragma once
// Window properties of a real X display as a window manager reads them
// (_NET_CLIENT_LIST, _NET_WM_PID, WM_STATE, WM_PROTOCOLS...). Free of Xlib's
// headers, whose macros break the test framework's: a Display is Xlib's
// struct _XDisplay, and windows are its XIDs (unsigned long).
#include <vector>

struct _XDisplay;

namespace nimbotest {

// The 32-bit items (CARDINAL, WINDOW, ATOM) of the window's property
// `name`; empty when the window has no such property or not of 32 bits.
std::vector<unsigned long> windowCardinals(_XDisplay* dpy, unsigned long window, const char* name);

} // namespace nimbotest
