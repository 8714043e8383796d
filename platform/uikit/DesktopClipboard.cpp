/*
 * Plays both roles of the X11 selection protocol. While this process owns CLIPBOARD, the text
 * stays in memory here and is handed over in answer to each SelectionRequest; when another client
 * owns it, text() asks for a conversion and waits for the SelectionNotify. Both roles read events
 * through pump(), so other programs are still answered while a read is waiting. A repeating timer
 * calls pump() from the time the selection is taken until it is lost.
 */
#include "platform/uikit/DesktopClipboard.h"

#include "platform/foundation/Log.h"
#include "platform/foundation/RunLoop.h"
#include "platform/gl/X11Surface.h"

#include <poll.h>

// Last: Xlib's macros clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace platform {

struct DesktopClipboard::Impl {
    Display* dpy = nullptr;
    Window window = 0;
    Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
    std::string owned;
    bool owning = false;
    // Runs only while the selection is ours: then other programs' requests
    // need an answer.
    RunLoop::TimerId timer = 0;
    std::chrono::milliseconds answerLimit{500};

    void answer(const XSelectionRequestEvent& req) {
        XSelectionEvent reply{};
        reply.type = SelectionNotify;
        reply.requestor = req.requestor;
        reply.selection = req.selection;
        reply.target = req.target;
        reply.time = req.time;
        // None tells the requestor it was refused; it stays so for a target not offered here or a
        // selection that is not ours.
        reply.property = None;
        // Older clients may leave the property out, and by convention the target's atom then names
        // it.
        const Atom prop = req.property != None ? req.property : req.target;
        if (owning && req.selection == clipboard) {
            if (req.target == targets) {
                const Atom offered[] = {targets, utf8, XA_STRING};
                // Format 32 makes Xlib read an array of long, which is what Atom is, even where
                // long has 64 bits.
                XChangeProperty(dpy, req.requestor, prop, XA_ATOM, 32, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(offered), 3);
                reply.property = prop;
            } else if (req.target == utf8 || req.target == XA_STRING) {
                XChangeProperty(dpy, req.requestor, prop, req.target, 8, PropModeReplace,
                                reinterpret_cast<const unsigned char*>(owned.data()),
                                static_cast<int>(owned.size()));
                reply.property = prop;
            }
        }
        // Sent for refusals too, or the requestor would wait for an answer that never comes.
        XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
    }

    // Handles queued events; a SelectionNotify is handed back when asked for.
    bool pump(XEvent* notify) {
        while (XPending(dpy) > 0) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == SelectionRequest)
                answer(ev.xselectionrequest);
            else if (ev.type == SelectionClear)
                lose();
            else if (ev.type == SelectionNotify && notify) {
                *notify = ev;
                // Events behind this one stay queued for the next call.
                return true;
            }
        }
        XFlush(dpy);
        return false;
    }

    void serveWhileOwning() {
        if (timer)
            return;
        // Other programs wait up to about 20 ms for an answer when the main loop is otherwise
        // idle.
        timer = RunLoop::main().addTimer(Millis(20), true, [this] { pump(nullptr); });
    }

    // Another program took the selection: its text is no longer ours to give.
    void lose() {
        owning = false;
        owned.clear();
        if (timer) {
            RunLoop::main().cancelTimer(timer);
            timer = 0;
        }
    }
};

DesktopClipboard::DesktopClipboard(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

std::unique_ptr<DesktopClipboard> DesktopClipboard::open(const std::string& display) {
    auto* dpy = static_cast<Display*>(x11::openOwnDisplay(display.c_str()));
    if (!dpy)
        return nullptr;
    auto impl = std::make_unique<Impl>();
    impl->dpy = dpy;
    impl->window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    impl->clipboard = XInternAtom(dpy, "CLIPBOARD", False);
    impl->utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    impl->targets = XInternAtom(dpy, "TARGETS", False);
    impl->property = XInternAtom(dpy, "NIMBO_CLIPBOARD", False);
    return std::unique_ptr<DesktopClipboard>(new DesktopClipboard(std::move(impl)));
}

DesktopClipboard::~DesktopClipboard() {
    // Must come before the connection closes: the timer's callback uses this Impl and its display.
    impl_->lose();
    XDestroyWindow(impl_->dpy, impl_->window);
    x11::closeOwnDisplay(impl_->dpy);
}

bool DesktopClipboard::setText(const std::string& text) {
    Impl& d = *impl_;
    d.pump(nullptr);
    XSetSelectionOwner(d.dpy, d.clipboard, d.window, CurrentTime);
    // XSetSelectionOwner returns no verdict, so the owner is read back to learn whether the claim
    // took effect.
    if (XGetSelectionOwner(d.dpy, d.clipboard) != d.window) {
        XFlush(d.dpy);
        return false;
    }
    d.owned = text;
    d.owning = true;
    d.serveWhileOwning();
    XFlush(d.dpy);
    return true;
}

void DesktopClipboard::setAnswerLimit(std::chrono::milliseconds limit) {
    impl_->answerLimit = limit;
}

std::optional<std::string> DesktopClipboard::text() {
    Impl& d = *impl_;
    // Drops a queued late answer to an earlier read that timed out, which would otherwise pass for
    // the answer to this one, and lets a pending SelectionClear update the ownership.
    d.pump(nullptr);
    const Window owner = XGetSelectionOwner(d.dpy, d.clipboard);
    if (owner == None)
        return std::nullopt;
    if (owner == d.window && d.owning)
        return d.owned;
    XConvertSelection(d.dpy, d.clipboard, d.utf8, d.property, d.window, CurrentTime);
    XFlush(d.dpy);
    // The owner answers through the server; a program that does not answer
    // within the limit is taken as offering nothing.
    XEvent ev{};
    // Fixed once, so events that wake the loop do not prolong the wait: with a limit of 500 ms,
    // one at 200 ms leaves at most 300.
    const auto deadline = std::chrono::steady_clock::now() + d.answerLimit;
    while (!d.pump(&ev)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            log(LogLevel::Warning, "UIKit: the owner of the clipboard did not answer");
            return std::nullopt;
        }
        // pump() has just emptied the queue and flushed the output, so sleeping on the socket
        // misses no event already read.
        pollfd fd{ConnectionNumber(d.dpy), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(left.count()));
    }
    // The owner refused the conversion.
    if (ev.xselection.property == None)
        return std::nullopt;
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::optional<std::string> result;
    // The length is in 32-bit units, so 1 << 24 admits 64 MiB. True deletes the property once it
    // has been read to its end.
    if (XGetWindowProperty(d.dpy, d.window, d.property, 0, 1 << 24, True, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success &&
        data && format == 8 && (type == d.utf8 || type == XA_STRING))
        result = std::string(reinterpret_cast<const char*>(data), count);
    if (data)
        XFree(data);
    return result;
}

void DesktopClipboard::serve() {
    impl_->pump(nullptr);
}

} // namespace platform
