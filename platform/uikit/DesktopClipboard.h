#pragma once
// The desktop's clipboard, the X11 CLIPBOARD selection, under the general
// pasteboard: a copy made here can be pasted in other programs and the other
// way round. It keeps a connection and a hidden window of its own to own the
// selection, and serves other programs' requests from the main run loop
// while it owns it. Main thread only.
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class DesktopClipboard {
public:
    // The clipboard of the X display `display` (":N"), or null when it
    // cannot be opened.
    static std::unique_ptr<DesktopClipboard> open(const std::string& display);
    ~DesktopClipboard();
    DesktopClipboard(const DesktopClipboard&) = delete;
    DesktopClipboard& operator=(const DesktopClipboard&) = delete;

    // Takes the selection with this text; false when the server refused.
    bool setText(const std::string& text);
    // The selection's text; none when nobody owns it, the owner offers no
    // text or does not answer in time.
    std::optional<std::string> text();
    // How long text() waits for another program's answer: half a second
    // unless changed.
    void setAnswerLimit(std::chrono::milliseconds limit);
    // Answers pending requests of other programs (the run loop does it too).
    void serve();

private:
    struct Impl;
    explicit DesktopClipboard(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
