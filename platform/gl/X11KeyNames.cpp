/*
 * Translates an X key event into the values a web page's keyboard events carry. The key code gives
 * the physical key and its side, the symbol gives the key's name, and the legacy code comes from
 * the symbol, the unshifted symbol or, last, the key's place. webKeyPressCode() then takes that
 * result and decides which character, if any, a key press reports. Nothing is kept between calls;
 * the tables are constant.
 */
#include "platform/gl/X11KeyNames.h"

#include <X11/keysym.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdint>
#include <cstring>
#include <iterator>

namespace platform {
namespace {

// Physical keys by evdev code (X key code - 8).
struct CodeName {
    unsigned evdev;
    const char* code;
};
// Names places, not letters: the key right of Tab is "KeyQ" even where the layout types "a" there.
// X key code 38 is evdev 30, so "KeyA". A code not listed, such as 84, sets no name.
constexpr CodeName kCodes[] = {
    {1, "Escape"},
    {2, "Digit1"},
    {3, "Digit2"},
    {4, "Digit3"},
    {5, "Digit4"},
    {6, "Digit5"},
    {7, "Digit6"},
    {8, "Digit7"},
    {9, "Digit8"},
    {10, "Digit9"},
    {11, "Digit0"},
    {12, "Minus"},
    {13, "Equal"},
    {14, "Backspace"},
    {15, "Tab"},
    {16, "KeyQ"},
    {17, "KeyW"},
    {18, "KeyE"},
    {19, "KeyR"},
    {20, "KeyT"},
    {21, "KeyY"},
    {22, "KeyU"},
    {23, "KeyI"},
    {24, "KeyO"},
    {25, "KeyP"},
    {26, "BracketLeft"},
    {27, "BracketRight"},
    {28, "Enter"},
    {29, "ControlLeft"},
    {30, "KeyA"},
    {31, "KeyS"},
    {32, "KeyD"},
    {33, "KeyF"},
    {34, "KeyG"},
    {35, "KeyH"},
    {36, "KeyJ"},
    {37, "KeyK"},
    {38, "KeyL"},
    {39, "Semicolon"},
    {40, "Quote"},
    {41, "Backquote"},
    {42, "ShiftLeft"},
    {43, "Backslash"},
    {44, "KeyZ"},
    {45, "KeyX"},
    {46, "KeyC"},
    {47, "KeyV"},
    {48, "KeyB"},
    {49, "KeyN"},
    {50, "KeyM"},
    {51, "Comma"},
    {52, "Period"},
    {53, "Slash"},
    {54, "ShiftRight"},
    {55, "NumpadMultiply"},
    {56, "AltLeft"},
    {57, "Space"},
    {58, "CapsLock"},
    {59, "F1"},
    {60, "F2"},
    {61, "F3"},
    {62, "F4"},
    {63, "F5"},
    {64, "F6"},
    {65, "F7"},
    {66, "F8"},
    {67, "F9"},
    {68, "F10"},
    {69, "NumLock"},
    {70, "ScrollLock"},
    {71, "Numpad7"},
    {72, "Numpad8"},
    {73, "Numpad9"},
    {74, "NumpadSubtract"},
    {75, "Numpad4"},
    {76, "Numpad5"},
    {77, "Numpad6"},
    {78, "NumpadAdd"},
    {79, "Numpad1"},
    {80, "Numpad2"},
    {81, "Numpad3"},
    {82, "Numpad0"},
    {83, "NumpadDecimal"},
    {86, "IntlBackslash"},
    {87, "F11"},
    {88, "F12"},
    {96, "NumpadEnter"},
    {97, "ControlRight"},
    {98, "NumpadDivide"},
    {99, "PrintScreen"},
    {100, "AltRight"},
    {102, "Home"},
    {103, "ArrowUp"},
    {104, "PageUp"},
    {105, "ArrowLeft"},
    {106, "ArrowRight"},
    {107, "End"},
    {108, "ArrowDown"},
    {109, "PageDown"},
    {110, "Insert"},
    {111, "Delete"},
    {117, "NumpadEqual"},
    {119, "Pause"},
    {125, "MetaLeft"},
    {126, "MetaRight"},
    {127, "ContextMenu"},
};

// Keys that type nothing, by keysym: their name and legacy code.
struct NamedKey {
    unsigned long symbol;
    const char* key;
    int keyCode;
};
// The keypad's symbols here are those sent without NumLock: Numpad7 is then "Home" with 36, while
// with NumLock it sends XK_KP_7 and is handled further down. webKeyPressCode() also searches this
// table for keys that type nothing, so a new entry silences that key's press.
constexpr NamedKey kNamed[] = {
    {XK_BackSpace, "Backspace", 8},
    {XK_Tab, "Tab", 9},
    {XK_ISO_Left_Tab, "Tab", 9},
    {XK_KP_Tab, "Tab", 9},
    {XK_Return, "Enter", 13},
    {XK_KP_Enter, "Enter", 13},
    {XK_KP_Begin, "Clear", 12},
    {XK_Clear, "Clear", 12},
    {XK_Shift_L, "Shift", 16},
    {XK_Shift_R, "Shift", 16},
    {XK_Control_L, "Control", 17},
    {XK_Control_R, "Control", 17},
    {XK_Alt_L, "Alt", 18},
    {XK_Alt_R, "Alt", 18},
    {XK_Pause, "Pause", 19},
    {XK_Caps_Lock, "CapsLock", 20},
    {XK_Escape, "Escape", 27},
    {XK_Page_Up, "PageUp", 33},
    {XK_KP_Page_Up, "PageUp", 33},
    {XK_Page_Down, "PageDown", 34},
    {XK_KP_Page_Down, "PageDown", 34},
    {XK_End, "End", 35},
    {XK_KP_End, "End", 35},
    {XK_Home, "Home", 36},
    {XK_KP_Home, "Home", 36},
    {XK_Left, "ArrowLeft", 37},
    {XK_KP_Left, "ArrowLeft", 37},
    {XK_Up, "ArrowUp", 38},
    {XK_KP_Up, "ArrowUp", 38},
    {XK_Right, "ArrowRight", 39},
    {XK_KP_Right, "ArrowRight", 39},
    {XK_Down, "ArrowDown", 40},
    {XK_KP_Down, "ArrowDown", 40},
    {XK_Print, "PrintScreen", 44},
    {XK_Insert, "Insert", 45},
    {XK_KP_Insert, "Insert", 45},
    {XK_Delete, "Delete", 46},
    {XK_KP_Delete, "Delete", 46},
    {XK_Super_L, "Meta", 91},
    {XK_Meta_L, "Meta", 91},
    {XK_Super_R, "Meta", 92},
    {XK_Meta_R, "Meta", 92},
    {XK_Menu, "ContextMenu", 93},
    {XK_Num_Lock, "NumLock", 144},
    {XK_Scroll_Lock, "ScrollLock", 145},
    {XK_ISO_Level3_Shift, "AltGraph", 225},
};

// Legacy codes of the keys that type, by the character of their first level
// (a US keyboard's punctuation has codes of its own).
int characterKeyCode(std::uint32_t c) {
    // Letters share the code of their capital: 'a' is 97 - 97 + 65 = 65.
    if (c >= 'a' && c <= 'z')
        return static_cast<int>(c - 'a' + 'A');
    if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ')
        return static_cast<int>(c);
    switch (c) {
    case ';':
        return 186;
    case '=':
        return 187;
    case ',':
        return 188;
    case '-':
        return 189;
    case '.':
        return 190;
    case '/':
        return 191;
    case '`':
        return 192;
    case '[':
        return 219;
    case '\\':
        return 220;
    case ']':
        return 221;
    case '\'':
        return 222;
    case '<':
        return 226;
    default:
        // Zero means no legacy code is known; webKeyValues() then tries the key's place.
        return 0;
    }
}

// The character a key of a US keyboard types at its first level, from its
// code: where the layout's own gives no legacy code (another alphabet), the
// key's place does, as browsers do.
std::uint32_t usCharacter(const std::string& code) {
    // The length test keeps longer names out. "KeyQ" gives 81 - 65 + 97 = 113, 'q'.
    if (code.size() == 4 && code.compare(0, 3, "Key") == 0)
        return static_cast<std::uint32_t>(code[3] - 'A' + 'a');
    if (code.size() == 6 && code.compare(0, 5, "Digit") == 0)
        return static_cast<std::uint32_t>(code[5]);
    static constexpr struct {
        const char* code;
        char c;
    } kPunctuation[] = {{"Semicolon", ';'},    {"Equal", '='},       {"Comma", ','},
                        {"Minus", '-'},        {"Period", '.'},      {"Slash", '/'},
                        {"Backquote", '`'},    {"BracketLeft", '['}, {"Backslash", '\\'},
                        {"BracketRight", ']'}, {"Quote", '\''},      {"IntlBackslash", '<'},
                        {"Space", ' '}};
    for (const auto& p : kPunctuation)
        if (code == p.code)
            return static_cast<std::uint32_t>(p.c);
    // Zero has no legacy code either, so a key such as an unnamed one ends with keyCode 0.
    return 0;
}

} // namespace

// `symbol` is what the key gives with the modifiers held, `baseSymbol` what it gives at its first
// level. Named keys and function keys return early; what remains is a key that types, or one
// without a name. On the keypad with NumLock, 7 gives 96 + 7 = 103 and the divide key 106 + 5 =
// 111.
WebKeyValues webKeyValues(unsigned keycode, unsigned long symbol, unsigned long baseSymbol) {
    WebKeyValues out;
    for (const auto& c : kCodes)
        if (c.evdev + 8 == keycode) {
            out.code = c.code;
            break;
        }
    // The location is 3 for the keypad, 1 for left and 2 for right. The length tests below keep
    // `size() - 4` and `size() - 5` from wrapping on short codes such as "F1". Arrows and brackets
    // end in the same words but are not twins of one key, so they are left out.
    const bool keypad = out.code.compare(0, 6, "Numpad") == 0;
    if (keypad)
        out.location = 3;
    else if (out.code.size() > 4 && out.code.compare(out.code.size() - 4, 4, "Left") == 0 &&
             out.code != "ArrowLeft" && out.code != "BracketLeft")
        out.location = 1;
    else if (out.code.size() > 5 && out.code.compare(out.code.size() - 5, 5, "Right") == 0 &&
             out.code != "ArrowRight" && out.code != "BracketRight")
        out.location = 2;

    for (const auto& n : kNamed)
        if (n.symbol == symbol) {
            out.key = n.key;
            out.keyCode = n.keyCode;
            return out;
        }
    if (symbol >= XK_F1 && symbol <= XK_F24) {
        // The symbols run without gaps: XK_F5 is 4 past XK_F1, giving "F5" and 112 + 4 = 116.
        out.key = "F" + std::to_string(symbol - XK_F1 + 1);
        out.keyCode = static_cast<int>(112 + (symbol - XK_F1));
        return out;
    }
    char text[8] = {};
    // The returned length counts the closing zero, so 1 or less means no text; "é" takes two bytes
    // and returns 3. Control characters and DEL are not names of keys and become "Unidentified".
    if (xkb_keysym_to_utf8(static_cast<xkb_keysym_t>(symbol), text, sizeof text) > 1 &&
        static_cast<unsigned char>(text[0]) >= 0x20 && text[0] != 0x7f)
        out.key = text;
    else
        out.key = "Unidentified";
    // Keypad keys have codes of their own; other keys take theirs from the
    // character of their first level, or from their place.
    if (symbol >= XK_KP_0 && symbol <= XK_KP_9)
        out.keyCode = static_cast<int>(96 + (symbol - XK_KP_0));
    else if (symbol >= XK_KP_Multiply && symbol <= XK_KP_Divide)
        out.keyCode = static_cast<int>(106 + (symbol - XK_KP_Multiply));
    else if (symbol == XK_KP_Equal)
        out.keyCode = 187;
    else {
        // Taken from the first level so that Shift does not change the code: Shift with ";" on a
        // US layout has key ":" but still 186.
        std::uint32_t base = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(baseSymbol));
        out.keyCode = characterKeyCode(base);
        // On a Russian layout the "KeyA" key types "ф", which has no legacy code; its place gives
        // 'a' and so 65.
        if (!out.keyCode)
            out.keyCode = characterKeyCode(usCharacter(out.code));
    }
    return out;
}

// Returns the character code of the key press, or 0 when there is none to report. `values` must
// come from webKeyValues() for the same `symbol`.
int webKeyPressCode(const WebKeyValues& values, unsigned long symbol, bool control, bool alt) {
    // A key held with Control or Alt counts as a command, not as typing.
    if (control || alt)
        return 0;
    // Enter and Delete are answered before the table search below, which lists both and would
    // return 0 for them.
    if (values.key == "Enter")
        return 13;
    if (values.key == "Delete")
        return 127;
    // Uses the shifted symbol, unlike keyCode: "a" gives 97 and "A" gives 65, though both have
    // keyCode 65.
    const std::uint32_t c = xkb_keysym_to_utf32(static_cast<xkb_keysym_t>(symbol));
    // A symbol without a character converts to 0 and is caught here too; a space, 0x20, passes.
    if (c < 0x20 || c == 0x7f || values.key == "Unidentified")
        return 0;
    // A key named as a whole (Tab, Escape) types nothing.
    for (const auto& n : kNamed)
        if (n.symbol == symbol)
            return 0;
    return static_cast<int>(c);
}

} // namespace platform
