/*
 * Routes text copies and pastes either to the desktop's clipboard or to a string kept in the
 * process, choosing anew on each call. Reading and writing both go through desktop(), whose flag
 * tells "no display" (use local_) from "display named but not reachable" (null with the flag set).
 */
#include "platform/uikit/UIPasteboard.h"

#include "platform/foundation/Log.h"
#include "platform/uikit/DesktopClipboard.h"

#include <cstdlib>

namespace platform {

UIPasteboard& UIPasteboard::generalPasteboard() {
    // Never deleted, so no destructor runs at process exit.
    static auto* board = new UIPasteboard();
    return *board;
}

DesktopClipboard* UIPasteboard::desktop(bool& wanted) {
    const char* name = std::getenv("DISPLAY");
    wanted = name && *name;
    if (!wanted) {
        desktop_.reset();
        openedFor_.clear();
        return nullptr;
    }
    // Opened again when the display changed or could not be opened before
    // (said once per display).
    if (!desktop_ || openedFor_ != name) {
        desktop_ = DesktopClipboard::open(name);
        if (!desktop_ && openedFor_ != name)
            logFormat(LogLevel::Warning, "UIKit: the clipboard of display %s cannot be opened", name);
        // Recorded after a failure too, so later calls try again without repeating the warning.
        openedFor_ = name;
    }
    return desktop_.get();
}

std::string UIPasteboard::string() {
    bool wanted = false;
    if (DesktopClipboard* clipboard = desktop(wanted))
        return clipboard->text().value_or(std::string());
    return wanted ? std::string() : local_;
}

bool UIPasteboard::setString(const std::string& text) {
    bool wanted = false;
    DesktopClipboard* clipboard = desktop(wanted);
    if (wanted && !(clipboard && clipboard->setText(text))) {
        log(LogLevel::Warning, "UIKit: the desktop's clipboard did not take the copy");
        return false;
    }
    // Kept after a desktop copy as well, so string() still has it if DISPLAY goes away.
    local_ = text;
    ++changeCount_;
    return true;
}

} // namespace platform
