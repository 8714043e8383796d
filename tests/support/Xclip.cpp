/*
 * Runs xclip as a child process to read or own the clipboard of a given display. Both directions
 * find the program through the PATH and turn the main run loop while they wait. Copying also opens
 * its own X connection, only to watch the selection's owner change.
 */
#include "support/Xclip.h"

#include "platform/foundation/RunLoop.h"
#include "support/Files.h"
#include "support/LifeWatch.h"

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

// Last: Xlib's macros would break the headers above.
#include <X11/Xlib.h>

namespace nimbotest {

namespace {
// xclip as the PATH finds it.
std::string xclipPath() {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin";
    for (std::size_t start = 0; start <= dirs.size();) {
        // The last entry has no colon, so npos is cut to the length. For "/a:/b" the ranges are
        // 0-2 and 3-5, then start is 6 and the loop ends.
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::string candidate = dirs.substr(start, end - start) + "/xclip";
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "xclip";
}
} // namespace

std::string xclipPaste(const std::string& display) {
    ChildProcess xclip;
    if (!xclip.start({xclipPath(), "-o", "-selection", "clipboard"}, {"DISPLAY=" + display}))
        return "<xclip did not start>";
    // The callback never reports success; it is there to turn the run loop.
    xclip.waitUntil([] {
        platform::RunLoop::main().runOnce();
        return false;
    });
    return xclip.out();
}

bool XclipCopy::start(const std::string& display, const std::string& text) {
    Display* dpy = XOpenDisplay(display.c_str());
    if (!dpy)
        return false;
    const Atom clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    // The owner is noted before xclip starts. Read later, it could already be xclip's window, and
    // the loop below would wait for a change that had happened.
    const Window before = XGetSelectionOwner(dpy, clipboard);
    putFile(dir_ / "copied", text);
    bool ok =
        xclip_.start({xclipPath(), "-quiet", "-i", "-selection", "clipboard", (dir_ / "copied").string()},
                     {"DISPLAY=" + display});
    // Until xclip has taken the selection (from whoever had it), for as
    // long as it is getting somewhere.
    LifeWatch life(xclip_.pid());
    while (ok && XGetSelectionOwner(dpy, clipboard) == before) {
        ok = life.goesOn();
        platform::RunLoop::main().runOnce(platform::Millis(5));
    }
    XCloseDisplay(dpy);
    return ok;
}

} // namespace nimbotest
