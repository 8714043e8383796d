#pragma once
// The general pasteboard. On a desktop (DISPLAY names an X display) it is the
// desktop's clipboard, so what the application copies can be pasted in other
// programs and what they copy can be pasted here; without a display the
// process keeps the text itself. Main thread only.
#include <memory>
#include <string>

namespace platform {

class DesktopClipboard;

class UIPasteboard {
public:
    static UIPasteboard& generalPasteboard();
    // The clipboard's text; "" when it holds none.
    std::string string();
    // Puts the text on the clipboard. False when the desktop's clipboard
    // cannot be reached or refused it: then nothing was copied.
    bool setString(const std::string& text);
    bool hasStrings() { return !string().empty(); }
    // Counts the copies made here.
    int changeCount() const { return changeCount_; }

private:
    // The desktop's clipboard when there is a display ("" from `display`
    // when none is named); null when it cannot be opened.
    DesktopClipboard* desktop(bool& wanted);

    std::string local_;
    int changeCount_ = 0;
    std::string openedFor_;
    std::shared_ptr<DesktopClipboard> desktop_;
};

} // namespace platform
