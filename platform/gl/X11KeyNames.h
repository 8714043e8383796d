#pragma once
// What a web page is told of a key pressed in an X window, as browsers on
// X11 tell it: the key's value (the character it types with the modifiers
// held, or its name), the physical key's code, the legacy key code and where
// on the keyboard it lies. Pure functions of the key, no X connection.
#include <string>

namespace platform {

struct WebKeyValues {
    std::string key;  // "a", "A", "!", "Enter", "ArrowLeft", "Unidentified"
    std::string code; // "KeyA", "Digit1", "ShiftLeft", "Numpad1", "" when unknown
    int keyCode = 0;  // the legacy code of keydown and keyup (65 for the A key)
    int location = 0; // 0 standard, 1 left, 2 right, 3 keypad
};

// `keycode` is the X key code (the evdev code + 8, as X servers with evdev
// rules number keys), `symbol` the keysym the key gives with the modifiers
// held, `baseSymbol` the keysym of its first level (no modifiers).
WebKeyValues webKeyValues(unsigned keycode, unsigned long symbol, unsigned long baseSymbol);

// The character code of the keypress a key down gives, or 0 when it gives
// none: keys that type a character, Enter (13) and Delete (127) do, unless
// Control or Alt is held.
int webKeyPressCode(const WebKeyValues& values, unsigned long symbol, bool control, bool alt);

} // namespace platform
