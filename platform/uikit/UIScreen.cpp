/*
 * Makes the shared screen on first use and never destroys it.
 */
#include "platform/uikit/UIScreen.h"

namespace platform {

UIScreen& UIScreen::mainScreen() {
    static auto* screen = new UIScreen();
    return *screen;
}

} // namespace platform
