// What a web page is told of the keys of an X keyboard: Chromium 120's
// values on X11 (evdev key codes, a US layout unless said otherwise), for
// the keys the window test does not type.
#include "platform/gl/X11KeyNames.h"

#include <gtest/gtest.h>

#include <X11/keysym.h>

namespace {

TEST(WebKeyValues, KeysTellTheirValuesAsChromiumDoes) {
    const struct {
        unsigned keycode;
        unsigned long symbol, base;
        const char* key;
        const char* code;
        int keyCode, location, charCode;
    } rows[] = {
        {133, XK_Super_L, XK_Super_L, "Meta", "MetaLeft", 91, 1, 0},
        {108, XK_Alt_R, XK_Alt_R, "Alt", "AltRight", 18, 2, 0},
        {62, XK_Shift_R, XK_Shift_R, "Shift", "ShiftRight", 16, 2, 0},
        {105, XK_Control_R, XK_Control_R, "Control", "ControlRight", 17, 2, 0},
        // Keypad 1 with Num Lock on; the keypad's plus and Enter.
        {87, XK_KP_1, XK_KP_End, "1", "Numpad1", 97, 3, 49},
        {86, XK_KP_Add, XK_KP_Add, "+", "NumpadAdd", 107, 3, 43},
        {104, XK_KP_Enter, XK_KP_Enter, "Enter", "NumpadEnter", 13, 3, 13},
        {20, XK_minus, XK_minus, "-", "Minus", 189, 0, 45},
        {21, XK_equal, XK_equal, "=", "Equal", 187, 0, 61},
        {34, XK_bracketleft, XK_bracketleft, "[", "BracketLeft", 219, 0, 91},
        {47, XK_semicolon, XK_semicolon, ";", "Semicolon", 186, 0, 59},
        {48, XK_apostrophe, XK_apostrophe, "'", "Quote", 222, 0, 39},
        {49, XK_grave, XK_grave, "`", "Backquote", 192, 0, 96},
        {51, XK_backslash, XK_backslash, "\\", "Backslash", 220, 0, 92},
        {59, XK_comma, XK_comma, ",", "Comma", 188, 0, 44},
        {60, XK_period, XK_period, ".", "Period", 190, 0, 46},
        {61, XK_slash, XK_slash, "/", "Slash", 191, 0, 47},
        {65, XK_space, XK_space, " ", "Space", 32, 0, 32},
        // C with Caps Lock on.
        {54, XK_C, XK_c, "C", "KeyC", 67, 0, 67},
        {66, XK_Caps_Lock, XK_Caps_Lock, "CapsLock", "CapsLock", 20, 0, 0},
        {77, XK_Num_Lock, XK_Num_Lock, "NumLock", "NumLock", 144, 0, 0},
        {68, XK_F2, XK_F2, "F2", "F2", 113, 0, 0},
        {111, XK_Up, XK_Up, "ArrowUp", "ArrowUp", 38, 0, 0},
        {110, XK_Home, XK_Home, "Home", "Home", 36, 0, 0},
        {118, XK_Insert, XK_Insert, "Insert", "Insert", 45, 0, 0},
        {112, XK_Prior, XK_Prior, "PageUp", "PageUp", 33, 0, 0},
        {23, XK_Tab, XK_Tab, "Tab", "Tab", 9, 0, 0},
        {9, XK_Escape, XK_Escape, "Escape", "Escape", 27, 0, 0},
        {22, XK_BackSpace, XK_BackSpace, "Backspace", "Backspace", 8, 0, 0},
        // A Russian layout's A key types ф; its legacy code is its place's.
        {38, XK_Cyrillic_ef, XK_Cyrillic_ef, "\xd1\x84", "KeyA", 65, 0, 0x444},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.key);
        const platform::WebKeyValues v = platform::webKeyValues(r.keycode, r.symbol, r.base);
        EXPECT_EQ(v.key, r.key);
        EXPECT_EQ(v.code, r.code);
        EXPECT_EQ(v.keyCode, r.keyCode);
        EXPECT_EQ(v.location, r.location);
        EXPECT_EQ(platform::webKeyPressCode(v, r.symbol, false, false), r.charCode);
    }
    // Control or Alt held: no keypress.
    const platform::WebKeyValues a = platform::webKeyValues(38, XK_a, XK_a);
    EXPECT_EQ(platform::webKeyPressCode(a, XK_a, true, false), 0);
    EXPECT_EQ(platform::webKeyPressCode(a, XK_a, false, true), 0);
}

} // namespace
