#pragma once
// Xlib helpers of the X11 back-end, kept apart so that Xlib's macros stay out
// of every other file. `display` is a Display*.
#include <cstdint>
#include <vector>

namespace platform::x11 {

void* openDisplay();
// Visual id of the display's default screen matching `visualId`, or a
// 24-bit TrueColor one when 0.
unsigned long createWindow(void* display, unsigned long visualId, int width, int height);
void resizeWindow(void* display, unsigned long window, int width, int height);
void destroyWindow(void* display, unsigned long window);
// The window asks window managers to keep it at its size (minimum and
// maximum size hints); resizeWindow moves the hints along.
// Drains pending events so the server does not queue them up, and follows
// the window's real size, which a window manager (or another client, where
// none runs) may still change.
void pumpEvents(void* display, unsigned long window, int& width, int& height);
// The window's pixels as RGBA8, top row first.
bool readWindow(void* display, unsigned long window, std::vector<std::uint8_t>& rgba, int& width,
                int& height);

} // namespace platform::x11
