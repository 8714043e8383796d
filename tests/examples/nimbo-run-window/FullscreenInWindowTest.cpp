// Fullscreen in nimbo-run's window (a private Xvfb with openbox, driven by
// XTest): refused without a user's press, as Chromium refuses it; asked in
// a click handler, the window manager shows the window on the whole screen
// (EWMH), the page is laid out in it as in any window of that size (its
// resize, its canvas filling the screen), the promise is resolved and then
// fullscreenchange fires at its element; Escape, which the page does not
// hear, and document.exitFullscreen() give the window back its size. As in
// desktop Chromium on the same display, the promise's callbacks run with
// the page's new size already in place, then the resize event, then
// fullscreenchange; these events are trusted, the page's screen is the
// X screen throughout (800x600, all of it left to windows by openbox), the
// window's place on it is its screenX/screenY, and the media queries and
// navigator describe a mouse that points finely and hovers, no touch screen.
// Chromium's application window draws its title bar inside: its page is 56
// pixels less high.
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
function screenSize() {
  return screen.width + 'x' + screen.height + '/' + screen.availWidth + 'x' + screen.availHeight;
}
window.addEventListener('resize', function (e) {
  send('event', 'resize ' + innerWidth + 'x' + innerHeight + ' ' + e.isTrusted + ' ' + screenSize());
});
document.addEventListener('fullscreenchange', function (e) {
  send('event', 'change ' + (document.fullscreenElement === stage) + ' ' + (e.target === stage) + ' ' +
       document.fullscreen + ' ' + e.isTrusted);
});
document.addEventListener('fullscreenerror', function () { send('event', 'error'); });
stage.addEventListener('click', function () {
  send('event', 'place ' + screenX + ',' + screenY + ' ' + screenLeft + ',' + screenTop);
  stage.requestFullscreen().then(function (v) { send('event', 'full ' + v + ' ' + innerWidth + 'x' + innerHeight); },
                                 function (e) { send('event', 'rejected ' + e.name); });
});
window.addEventListener('keydown', function (e) {
  send('event', 'keydown ' + e.key + ' ' + e.isTrusted);
  if (e.key === 'x') document.exitFullscreen().then(function () { send('event', 'exited ' + innerWidth); });
});
stage.requestFullscreen().then(null, function (e) { send('event', 'early ' + e.name + ': ' + e.message); });
send('event', 'screen ' + screenSize() + ' ' + screen.colorDepth + ' ' + navigator.maxTouchPoints + ' ' +
     matchMedia('(pointer: fine) and (hover: hover) and (any-pointer: fine) and (any-hover)').matches + ' ' +
     matchMedia('(pointer: coarse), (hover: none)').matches);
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
    ASSERT_TRUE(heard(3));
    act("move 100 100");
    click();
    ASSERT_TRUE(heard(7)) << run.err();
    // 800x600 screen: the red canvas, which the page's sheet sizes to the
    // whole page, fills the screen, as in Chromium.
    ASSERT_TRUE(sized(800, 600));
    ASSERT_TRUE(run.waitUntil([&] { return pixel(400, 20) == 0xff0000; }));
    for (const auto& [x, y] : {std::pair{0, 0}, {799, 0}, {0, 599}, {799, 599}, {400, 560}, {410, 200}})
        EXPECT_EQ(pixel(x, y), 0xff0000u) << x << "," << y;

    act("key down Escape");
    act("key up Escape");
    ASSERT_TRUE(heard(9));
    ASSERT_TRUE(sized(512, 320));

    click();
    ASSERT_TRUE(heard(13));
    ASSERT_TRUE(sized(800, 600));
    act("key down x");
    act("key up x");
    ASSERT_TRUE(heard(17));
    ASSERT_TRUE(sized(512, 320));
    // Chromium's records, but for its title bar's 56 rows ("full undefined
    // 800x544", "resize 800x544 true 800x600/800x600"...); its window's
    // place is its client window's top-left on the screen, as here.
    const std::string place = "place " + std::to_string(ox) + "," + std::to_string(oy) + " " +
                              std::to_string(ox) + "," + std::to_string(oy);
    EXPECT_EQ(recorded(run),
              (std::vector<std::string>{
                  "screen 800x600/800x600 24 0 true false", "early TypeError: Permissions check failed",
                  "error", place, "full undefined 800x600", "resize 800x600 true 800x600/800x600",
                  "change true true true true", "resize 512x320 true 800x600/800x600",
                  "change false true false true", place, "full undefined 800x600",
                  "resize 800x600 true 800x600/800x600", "change true true true true", "keydown x true",
                  "exited 512", "resize 512x320 true 800x600/800x600", "change false true false true"}));
    run.terminate();
}

} // namespace
