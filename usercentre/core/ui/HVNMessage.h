#pragma once
// Where the SDK shows itself (HVNWindowManager) and its toast (HVNMessage):
// an opaque black rounded box with white text two thirds down the view, or,
// when a control of the view lies there, at the nearest place that leaves
// every control (and spinner) uncovered; it fades out over 2 s after 0.3 s,
// or after longer for a long text, so that it can be read. Toasts do not
// queue; each call adds its own box.
#include "platform/uikit/UIWindow.h"

#include <optional>
#include <string>

class HVNWindowManager {
public:
    // The key window when it is a visible, opaque, full-screen window; else
    // the front-most such window; else the key window.
    static platform::UIWindow* topWindow();
};

class HVNMessage {
public:
    // Accessibility id of the toast's box.
    static constexpr const char* kToastId = "hvn_toast";

    static void showMessage(const std::optional<std::string>& message);
    // No text shows nothing; the empty text still shows a box.
    static void showMessage(const std::optional<std::string>& message, platform::UIView* superView);
    // A form's refusal that names one of its fields: the toast over
    // `superView`, and the keys moved to that field (its caret shows), as a
    // desktop form focuses the field it refuses. Null `field`: the toast
    // alone, the keys left where they are.
    static void refuseField(platform::UIView* field, const std::string& message, platform::UIView* superView);
    // Width of the text on one line in the system font of `fontSize` (13
    // when not above 0); the empty text is measured as "无".
    static double getWidthWithText(const std::optional<std::string>& text, double height, double fontSize);
};

// Asks the system to open `url` outside the application (the desktop's
// default browser, the box app). When nothing can open it, the player is
// told so in a toast over `over` (the top window when null) instead of the
// tap doing nothing; where the desktop's opener answers later, the toast
// comes then (over the top window when `over` has gone). Returns whether the
// address was handed to a handler.
bool HVNOpenOutside(const std::string& url, platform::UIView* over = nullptr);
