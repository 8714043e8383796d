// Pointer Lock in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): refused without a user's press, as Chromium refuses it; taken in
// a mousedown handler, it grabs the pointer (no other client can), the
// page's moves carry movement without bound while the pointer stays where
// it was locked, and presses still come; Escape ends it without the page
// hearing the key, the pointer back where it was, and so does the window
// losing the focus. Its events, as the mouse's, are trusted.
#include "PageInWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbotest::recorded;

const char* kLockPage = R"(
var moved = 0;
document.addEventListener('pointerlockchange', function (e) {
  send('event', 'change ' + (document.pointerLockElement === stage) + ' ' + e.bubbles + ' ' + e.isTrusted);
});
document.addEventListener('pointerlockerror', function (e) { send('event', 'error ' + e.isTrusted); });
stage.addEventListener('mousedown', function (e) {
  send('event', 'mousedown ' + e.button + ' ' + e.clientX + ' ' + e.clientY + ' ' + !!document.pointerLockElement +
       ' ' + e.isTrusted);
  if (!document.pointerLockElement)
    stage.requestPointerLock().then(function (v) { send('event', 'locked ' + v); },
                                    function (e) { send('event', 'rejected ' + e.name); });
  else
    unadjusted();
});
function unadjusted() {
  stage.requestPointerLock({unadjustedMovement: true}).then(function () { send('event', 'unadjusted'); },
      function (e) { send('event', 'unadjusted ' + e.name + ' ' + !!document.pointerLockElement); });
}
stage.addEventListener('mousemove', function (e) {
  if (!document.pointerLockElement) return;
  moved += e.movementX;
  send('report', 'moved ' + moved + ' ' + e.movementY + ' ' + e.clientX + ' ' + e.clientY);
});
window.addEventListener('keydown', function (e) {
  send('event', 'keydown ' + e.key);
  if (e.key === 'a') unadjusted();
});
stage.requestPointerLock().then(null, function (e) { send('event', 'early ' + e.name + ': ' + e.message); });
)";

class PointerLockInWindow : public nimbotest::PageInWindow {
protected:
    bool reported(const std::string& text) {
        return run.waitUntil([&] {
            for (const auto& line : run.outLines())
                if (line == "host <- report(" + text + ")")
                    return true;
            return false;
        });
    }
    // Another client's grab of the pointer: refused while the page holds it.
    bool othersCanGrab() {
        const int result = XGrabPointer(dpy, DefaultRootWindow(dpy), False, ButtonPressMask, GrabModeAsync,
                                        GrabModeAsync, None, None, CurrentTime);
        if (result == GrabSuccess)
            XUngrabPointer(dpy, CurrentTime);
        XSync(dpy, False);
        return result == GrabSuccess;
    }
};

TEST_F(PointerLockInWindow, LockedMovesEscapeAndFocusLoss) {
    ASSERT_NO_FATAL_FAILURE(open(nimbotest::stagePage(kLockPage)));
    if (IsSkipped())
        return;
    // Chromium: the promise is rejected, then pointerlockerror fires; a lock
    // given resolves the promise before pointerlockchange fires. Chromium
    // on X11 has no unadjusted movement: asked for while locked, the
    // request is refused and the lock stays, with no pointerlockerror.
    ASSERT_TRUE(heard(2));
    EXPECT_EQ(recorded(run), (std::vector<std::string>{
                                 "early NotAllowedError: A user gesture is required to request Pointer Lock.",
                                 "error true"}));

    act("move 100 100");
    act("press 1");
    act("release 1");
    ASSERT_TRUE(heard(5)) << run.err();
    EXPECT_FALSE(othersCanGrab());

    // Twenty moves of 40 pixels right and 3 down: far past the window's
    // 512 pixels, the page stays at (100, 100).
    for (int i = 1; i <= 20; ++i) {
        XTestFakeRelativeMotionEvent(dpy, 40, 3, CurrentTime);
        XSync(dpy, False);
        ASSERT_TRUE(reported("moved " + std::to_string(40 * i) + " 3 100 100")) << "move " << i;
    }
    act("press 3");
    act("release 3");
    ASSERT_TRUE(heard(7));

    // Escape ends the lock; the page does not hear it, but hears the next key.
    act("key down Escape");
    act("key up Escape");
    act("key down a");
    act("key up a");
    ASSERT_TRUE(heard(11));
    EXPECT_TRUE(othersCanGrab());
    Window root = 0, child = 0;
    int rx = 0, ry = 0, wx = 0, wy = 0;
    unsigned state = 0;
    XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &state);
    EXPECT_EQ(rx, ox + 100);
    EXPECT_EQ(ry, oy + 100);

    // Locked again with a press, then the focus goes to another window.
    act("press 1");
    act("release 1");
    ASSERT_TRUE(heard(14));
    XSetInputFocus(dpy, DefaultRootWindow(dpy), RevertToPointerRoot, CurrentTime);
    XSync(dpy, False);
    ASSERT_TRUE(heard(15));
    EXPECT_TRUE(othersCanGrab());
    EXPECT_EQ(
        recorded(run),
        (std::vector<std::string>{
            "early NotAllowedError: A user gesture is required to request Pointer Lock.", "error true",
            "mousedown 0 100 100 false true", "locked undefined", "change true false true",
            "mousedown 2 100 100 true true", "unadjusted NotSupportedError true", "change false false true",
            "keydown a", "unadjusted NotSupportedError false", "error true", "mousedown 0 100 100 false true",
            "locked undefined", "change true false true", "change false false true"}));
    run.terminate();
}

} // namespace
