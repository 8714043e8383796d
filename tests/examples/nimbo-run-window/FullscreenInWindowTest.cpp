// Fullscreen in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): refused without a user's press, as Chromium refuses it; asked in
// a click handler, the window manager shows the window on the whole screen
// (EWMH) with the picture laid out in it as in any larger window, and the
// page hears fullscreenchange at its element; Escape, which the page does
// not hear, and document.exitFullscreen() give the window back its size.
#include "PageInWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <X11/Xutil.h>

namespace {

using nimbotest::recorded;

const char* kFullPage = R"(
var g = stage.getContext('2d');
g.fillStyle = '#ff0000';
g.fillRect(0, 0, 256, 160);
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
    ASSERT_TRUE(heard(4)) << run.err();
    // 800x600 screen: the 512x320 picture at 1.5625 times, 800x500, with
    // bars of 50 pixels above and below; the red canvas, which the page's
    // sheet sizes to the whole page, fills the picture, as the canvas fills
    // the screen in Chromium.
    ASSERT_TRUE(sized(800, 600));
    ASSERT_TRUE(run.waitUntil([&] { return pixel(390, 290) == 0xff0000; }));
    EXPECT_EQ(pixel(410, 200), 0xff0000u);
    EXPECT_EQ(pixel(780, 540), 0xff0000u);
    EXPECT_EQ(pixel(100, 60), 0xff0000u);
    EXPECT_EQ(pixel(400, 20), 0x000000u);
    EXPECT_EQ(pixel(400, 560), 0x000000u);

    act("key down Escape");
    act("key up Escape");
    ASSERT_TRUE(heard(5));
    ASSERT_TRUE(sized(512, 320));

    click();
    ASSERT_TRUE(heard(7));
    ASSERT_TRUE(sized(800, 600));
    act("key down x");
    act("key up x");
    ASSERT_TRUE(heard(10));
    ASSERT_TRUE(sized(512, 320));
    EXPECT_EQ(recorded(run),
              (std::vector<std::string>{"early TypeError: Permissions check failed", "error",
                                        "change true true true", "full undefined", "change false true false",
                                        "change true true true", "full undefined", "keydown x",
                                        "change false true false", "exited"}));
    run.terminate();
}

} // namespace
