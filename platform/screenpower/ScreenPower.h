#pragma once
// The power and brightness of the screen a game's window is on, for a
// desktop with an X display. Keeping the screen awake suspends the screen
// saver and the power-management timers (the X server also lifts the
// suspension when our connection closes, so a crash cannot leave the screen
// awake for ever). The brightness is written to a backlight device where one
// is writable, and otherwise scales the gamma ramp of the CRTC that shows
// the window. Everything changed is put back by restore() and on
// destruction. Main thread only.
#include <memory>
#include <string>

namespace platform {

class ScreenPower {
public:
    // Null when the display cannot be opened.
    static std::unique_ptr<ScreenPower> open(const std::string& display);
    ~ScreenPower();
    ScreenPower(const ScreenPower&) = delete;
    ScreenPower& operator=(const ScreenPower&) = delete;

    void setKeepAwake(bool on);
    bool keepsAwake() const;
    // `level` 0..1 of the full brightness; `window` is the X window whose
    // output is dimmed (0: the primary output). False when nothing could be
    // dimmed.
    bool setBrightness(double level, unsigned long window);
    // Puts back the saver, the ramps and the backlight as they were.
    void restore();

    // Where backlight devices are looked for ("/sys/class/backlight").
    static void setBacklightRoot(const std::string& path);

private:
    struct Impl;
    explicit ScreenPower(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
