// A window the player or the window manager gives another size, in
// nimbo-run under openbox on a private Xvfb, as in desktop Chromium: the
// page hears one resize at each new size, innerWidth and innerHeight are
// the window's, a canvas its style sizes to the page follows the new box,
// and the picture fills the window (no bars), drawn anew though the page
// draws nothing more. Chromium's answers for the same page and sizes
// (desktop Chromium in a window on the same display) are written in:
// Chromium's own application window draws its title bar inside its X
// window, 56 pixels that its page does not get; here the title bar is the
// manager's, around the window.
#include "PageInWindow.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using nimbotest::recorded;

// A 256 x 160 canvas the sheet sizes to the page, drawn red once.
const char* kSizedPage = R"(
var g = stage.getContext('2d');
g.fillStyle = '#ff0000';
g.fillRect(0, 0, 256, 160);
window.addEventListener('resize', function (e) {
  send('event', 'resize ' + innerWidth + 'x' + innerHeight + ' canvas ' + stage.clientWidth + 'x' +
       stage.clientHeight + ' ' + e.bubbles + ' ' + e.cancelable + ' ' + (e.target === window));
});
)";

// Observers of the page's body (as high as the window) and of its canvas's
// device pixels: each entry as the page hears it.
const char* kObservedPage = R"(
document.body.style.height = '100vh';
function sizes(e) {
  return e.target.tagName + ' ' + e.contentRect.width + 'x' + e.contentRect.height + ' border ' +
      e.borderBoxSize[0].inlineSize + 'x' + e.borderBoxSize[0].blockSize + ' device ' +
      e.devicePixelContentBoxSize[0].inlineSize + 'x' + e.devicePixelContentBoxSize[0].blockSize;
}
function hear(entries) { entries.forEach(function (e) { send('event', sizes(e)); }); }
new ResizeObserver(hear).observe(document.body);
new ResizeObserver(hear).observe(stage, {box: 'device-pixel-content-box'});
)";

class WindowSize : public nimbotest::PageInWindow {
protected:
    // The share of the window's pixels that are `rgb`, once it has the
    // size `width` x `height` on the server.
    double share(int width, int height, unsigned long rgb) {
        int w = 0, h = 0;
        const std::vector<unsigned long> px = nimbotest::windowPixels(dpy, window, w, h);
        if (w != width || h != height || px.empty())
            return 0;
        std::size_t n = 0;
        for (unsigned long p : px)
            n += p == rgb;
        return static_cast<double>(n) / static_cast<double>(px.size());
    }
    // Asks for the size as a tool does (xdotool windowsize): through the
    // window manager, which gives it.
    void resize(int width, int height) {
        XResizeWindow(dpy, window, static_cast<unsigned>(width), static_cast<unsigned>(height));
        XSync(dpy, False);
    }
};

TEST_F(WindowSize, ThePageFollowsTheWindowAndItsPictureFillsIt) {
    ASSERT_NO_FATAL_FAILURE(open(nimbotest::stagePage(kSizedPage)));
    if (IsSkipped())
        return;
    ASSERT_TRUE(run.waitUntil([&] { return share(512, 320, 0xff0000) == 1.0; }));
    struct Step {
        int width, height;
    };
    const Step steps[] = {{600, 400}, {300, 200}, {512, 320}};
    std::size_t count = 0;
    for (const Step& s : steps) {
        resize(s.width, s.height);
        ASSERT_TRUE(heard(++count)) << run.err();
        // Red to the window's edges: the canvas's picture scaled to its box,
        // the whole window.
        EXPECT_TRUE(run.waitUntil([&] { return share(s.width, s.height, 0xff0000) == 1.0; }))
            << s.width << "x" << s.height << ": " << share(s.width, s.height, 0xff0000) << " red";
    }
    // Chromium's records but for its 56 rows of title bar: "resize 600x344
    // canvas 600x344 false false true", and so on.
    EXPECT_EQ(recorded(run), (std::vector<std::string>{"resize 600x400 canvas 600x400 false false true",
                                                       "resize 300x200 canvas 300x200 false false true",
                                                       "resize 512x320 canvas 512x320 false false true"}));
    run.terminate();
}

// ResizeObserver hears the window's new sizes: at load and after each
// resize one round of entries for the body and one for the canvas, each
// the whole window: the records of desktop Chromium 156 in a window on the
// same display, given the same page sizes (its window 56 rows higher for
// its title bar).
TEST_F(WindowSize, ResizeObserverEntriesFollowTheWindow) {
    ASSERT_NO_FATAL_FAILURE(open(nimbotest::stagePage(kObservedPage)));
    if (IsSkipped())
        return;
    ASSERT_TRUE(heard(2)) << run.err();
    EXPECT_EQ(recorded(run), (std::vector<std::string>{"BODY 512x320 border 512x320 device 512x320",
                                                       "CANVAS 512x320 border 512x320 device 512x320"}));
    resize(600, 400);
    ASSERT_TRUE(heard(4)) << run.err();
    resize(300, 200);
    ASSERT_TRUE(heard(6)) << run.err();
    EXPECT_EQ(recorded(run), (std::vector<std::string>{"BODY 512x320 border 512x320 device 512x320",
                                                       "CANVAS 512x320 border 512x320 device 512x320",
                                                       "BODY 600x400 border 600x400 device 600x400",
                                                       "CANVAS 600x400 border 600x400 device 600x400",
                                                       "BODY 300x200 border 300x200 device 300x200",
                                                       "CANVAS 300x200 border 300x200 device 300x200"}));
    run.terminate();
}

} // namespace
