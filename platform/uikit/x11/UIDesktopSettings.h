#pragma once
// What the desktop has set for clicks: the double-click time and distance
// its settings manager publishes (XSETTINGS "Net/DoubleClickTime" and
// "Net/DoubleClickDistance", as GTK and Qt read them), with GTK's defaults
// where no manager runs or it sets neither.
#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace platform {

struct UIDoubleClick {
    // Longest time between two presses of one double-click, in ms.
    unsigned long time = 400;
    // Farthest the second press may lie from the first, in pixels (on
    // each axis).
    int distance = 5;
};

// Reads the settings on `display` (a Display*; null gives the defaults).
UIDoubleClick desktopDoubleClick(void* display);

// The integer settings of an XSETTINGS property's bytes, by name; nullopt
// when the bytes are no settings list.
std::optional<std::map<std::string, int>> parseXSettingsIntegers(const unsigned char* data, std::size_t size);

} // namespace platform
