// Fullscreen in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): refused without a user's press, as Chromium refuses it; asked in
// a click handler, the window manager shows the window on the whole screen
// (EWMH), the page is laid out in it as in any window of that size (its
// resize, its canvas filling the screen), the promise is resolved and then
// fullscreenchange fires at its element; Escape, which the page does not
// hear, and document.exitFullscreen() give the window back its size.
// Chromium resolves the promise (the page's new size already in place)
// just before the resize event; here the resize comes first.
#include "PageInWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <X11/Xutil.h>

namespace {

using nimbotest::recorded;

const char* kFullPage = R"(
var g = stage.getContext('2d');
g.fillStyle = '#ff0000';
g.fillRect(0, 0, 256, 160);
window.addEventListener('resize', function () { send('event', 'resize ' + innerWidth + 'x' + innerHeight); });
document.addEventListener('fullscreenchange', function (e) {
  send('event', 'change ' + (document.fullscreenElement === stage) + ' ' + (e.target === stage) + ' ' +
       document.fullscreen);
});
document.addEventListener('fullscreenerror', function () { send('event', 'error'); });
stage.addEventListener('click', function () {
  stage.requestFullscreen().then(function (v) { send('event', 'full ' + v); },
                                 function (e) { send('event', 'rejected ' + e.name); });
});
window.addEventListener('keydown', function (e) {
  send('event', 'keydown ' + e.key);
  if (e.key === 'x') document.exitFullscreen().then(function () { send('event', 'exited'); });
});
stage.requestFullscreen().then(null, function (e) { send('event', 'early ' + e.name + ': ' + e.message); });
)";

class FullscreenInWindow : public nimbotest::PageInWindow {
protected:
    bool sized(int width, int height) {
        return run.waitUntil([&] {
            XWindowAttributes a;
            return XGetWindowAttributes(dpy, window, &a) && a.width == width && a.height == height;
        });
    }
    // The screen's pixel, as 0xRRGGBB.
    unsigned long pixel(int x, int y) {
        XImage* image = XGetImage(dpy, DefaultRootWindow(dpy), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image)
            return 0xffffffff;
        const unsigned long p = XGetPixel(image, 0, 0) & 0xffffff;
        XDestroyImage(image);
        return p;
    }
    void click() {
        act("press 1");
        act("release 1");
    }
};

TEST_F(FullscreenInWindow, ClickEscapeAndExit) {
    ASSERT_NO_FATAL_FAILURE(open(nimbotest::stagePage(kFullPage)));
    if (IsSkipped())
        return;
    ASSERT_TRUE(heard(2));
    act("move 100 100");
    click();
    ASSERT_TRUE(heard(5)) << run.err();
    // 800x600 screen: the red canvas, which the page's sheet sizes to the
    // whole page, fills the screen, as in Chromium.
    ASSERT_TRUE(sized(800, 600));
    ASSERT_TRUE(run.waitUntil([&] { return pixel(400, 20) == 0xff0000; }));
    for (const auto& [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {400, 560}, {410, 200}})
        EXPECT_EQ(pixel(x, y), 0xff0000u) << x << "," << y;

    act("key down Escape");
    act("key up Escape");
    ASSERT_TRUE(heard(7));
    ASSERT_TRUE(sized(512, 320));

    click();
    ASSERT_TRUE(heard(10));
    ASSERT_TRUE(sized(800, 600));
    act("key down x");
    act("key up x");
    ASSERT_TRUE(heard(14));
    ASSERT_TRUE(sized(512, 320));
    EXPECT_EQ(recorded(run),
              (std::vector<std::string>{"early TypeError: Permissions check failed", "error",
                                        "resize 800x600", "full undefined", "change true true true",
                                        "resize 512x320", "change false true false", "resize 800x600",
                                        "full undefined", "change true true true", "keydown x",
                                        "resize 512x320", "exited", "change false true false"}));
    run.terminate();
}

} // namespace
