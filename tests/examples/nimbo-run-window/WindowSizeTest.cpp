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

} // namespace
