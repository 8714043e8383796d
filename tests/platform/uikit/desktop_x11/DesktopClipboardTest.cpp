// The desktop's clipboard on a private Xvfb server: text the application
// copies can be pasted by another X program, and text another program copies
// is what the application pastes. The other program is played by a second connection on a
// thread of its own, as a separate process would be.
#include "platform/uikit/DesktopClipboard.h"
#include "platform/foundation/RunLoop.h"

#include <gtest/gtest.h>

#include "support/HangLimit.h"
#include "support/RequiredTool.h"
#include "support/Xvfb.h"

#include <atomic>
#include <string>
#include <thread>

// Last: Xlib's macros would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace platform;

namespace {

// Another program on the display: copies a text and serves it, or pastes.
struct OtherProgram {
    explicit OtherProgram(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {
        window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
        clipboard = XInternAtom(dpy, "CLIPBOARD", False);
        utf8 = XInternAtom(dpy, "UTF8_STRING", False);
        prop = XInternAtom(dpy, "PASTED", False);
    }
    ~OtherProgram() {
        stop = true;
        if (server.joinable())
            server.join();
        XCloseDisplay(dpy);
    }
    void copy(const std::string& text) {
        // The server ignores a take-over stamped no later than the last one
        // within its millisecond clock: ask until it has taken effect.
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            XSetSelectionOwner(dpy, clipboard, window, CurrentTime);
            if (XGetSelectionOwner(dpy, clipboard) == window)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        XFlush(dpy);
        server = std::thread([this, text] {
            while (!stop) {
                while (XPending(dpy)) {
                    XEvent ev;
                    XNextEvent(dpy, &ev);
                    if (ev.type != SelectionRequest)
                        continue;
                    const auto& req = ev.xselectionrequest;
                    XChangeProperty(dpy, req.requestor, req.property, utf8, 8, PropModeReplace,
                                    reinterpret_cast<const unsigned char*>(text.data()),
                                    static_cast<int>(text.size()));
                    XSelectionEvent reply{};
                    reply.type = SelectionNotify;
                    reply.requestor = req.requestor;
                    reply.selection = req.selection;
                    reply.target = req.target;
                    reply.property = req.property;
                    reply.time = req.time;
                    XSendEvent(dpy, req.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
                    XFlush(dpy);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        });
    }
    // Asks for the text while the main run loop lets the game's side answer.
    std::string paste() {
        XConvertSelection(dpy, clipboard, utf8, prop, window, CurrentTime);
        XFlush(dpy);
        const auto start = std::chrono::steady_clock::now();
        while (!nimbotest::hangLimitPassed(start)) {
            platform::RunLoop::main().runOnce(platform::Millis(2));
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
                if (ev.type != SelectionNotify)
                    continue;
                if (ev.xselection.property == None)
                    return "<refused>";
                Atom type;
                int format;
                unsigned long n, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(dpy, window, prop, 0, 1 << 20, True, AnyPropertyType, &type, &format, &n,
                                   &after, &data);
                std::string s(reinterpret_cast<const char*>(data), n);
                XFree(data);
                return s;
            }
        }
        return "<no answer>";
    }
    Display* dpy;
    Window window;
    Atom clipboard, utf8, prop;
    std::thread server;
    std::atomic<bool> stop{false};
};

TEST(DesktopClipboard, CopiesGoBothWaysBetweenTheApplicationAndOtherPrograms) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    platform::RunLoop::main().bindToCurrentThread();
    auto game = DesktopClipboard::open(server.display());
    ASSERT_NE(game, nullptr);
    // The other program here answers whenever a loaded machine lets it.
    game->setAnswerLimit(nimbotest::kHangLimit);
    EXPECT_EQ(game->text(), std::nullopt);

    const std::string copied = "from the application \xE4\xB8\xAD";
    ASSERT_TRUE(game->setText(copied));
    EXPECT_EQ(game->text(), copied);
    {
        OtherProgram other(server.display());
        EXPECT_EQ(other.paste(), copied);
        other.copy("from the desktop");
        EXPECT_EQ(game->text(), "from the desktop");
    }
    EXPECT_EQ(DesktopClipboard::open(":9999"), nullptr);
}

// A program that asks for the text and quits before the answer: writing to
// its window fails, which costs that answer and nothing more.
TEST(DesktopClipboard, ARequestorThatQuitBeforeTheAnswerIsNoFault) {
    nimbotest::XvfbServer server;
    NIMBO_REQUIRE_TOOL(server.start(), "Xvfb");
    platform::RunLoop::main().bindToCurrentThread();
    auto game = DesktopClipboard::open(server.display());
    ASSERT_NE(game, nullptr);
    ASSERT_TRUE(game->setText("copied"));
    {
        OtherProgram gone(server.display());
        XConvertSelection(gone.dpy, gone.clipboard, gone.utf8, gone.prop, gone.window, CurrentTime);
        XDestroyWindow(gone.dpy, gone.window);
        XSync(gone.dpy, False);
    }
    // The request is answered here or while the next program pastes.
    game->serve();
    EXPECT_EQ(game->text(), "copied");
    OtherProgram other(server.display());
    EXPECT_EQ(other.paste(), "copied");
}

} // namespace
