// A page of several canvases in the real nimbo-run's window: every canvas
// the page shows is composited in its box, in CSS's painting order, over the
// page's background, and the mouse reaches the topmost canvas that takes
// events. The page (stacked-canvases.html) sets its body's background from a
// sheet, stacks a transparent 2D canvas raised by z-index over an opaque one
// that comes later in the page, and puts a 2D canvas that lets the pointer
// through (pointer-events: none) over a WebGL canvas that draws straight
// into the screen (the first canvas to get a context) and clears half of
// itself to transparent. The window's pixels are those of Chromium's
// screenshot of the same page at 512 x 320, and Chromium's targets of the
// same presses.
#include "PageInWindow.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <X11/Xutil.h>

namespace {

struct Probe {
    const char* what;
    int x, y;
    std::uint32_t rgb; // Chromium's colour there
};

// Chromium's screenshot of the page (headless, --window-size=512,320),
// read at points inside each flat area.
const Probe kProbes[] = {
    {"the raised canvas's own pixels", 10, 10, 0x00FF00},
    {"the lower canvas through the raised one's transparent pixels", 75, 10, 0xFF0000},
    {"the lower canvas under the raised one's transparent half", 75, 40, 0xFF0000},
    {"the WebGL canvas's opaque half under the 2D canvas's transparent pixels", 220, 10, 0xFFFF00},
    {"the WebGL canvas's opaque half alone", 220, 40, 0xFFFF00},
    {"the 2D canvas over the WebGL canvas's transparent half", 275, 10, 0xFFFFFF},
    {"the body's background under both canvases' transparent pixels", 275, 40, 0x0000FF},
    {"the body's background around the canvases", 400, 200, 0x0000FF},
    {"the body's background left of the WebGL canvas", 150, 20, 0x0000FF},
};

// The window's colour at (x, y), 0xRRGGBB.
std::uint32_t pixelAt(Display* dpy, Window window, int x, int y) {
    XImage* image = XGetImage(dpy, window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return 0xFFFFFFFFu;
    const auto p = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
    XDestroyImage(image);
    return p;
}

// Each channel within `slack` levels (a translucent colour blended by
// another rasteriser may round the other way).
bool near(std::uint32_t got, std::uint32_t want, int slack) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int a = static_cast<int>((got >> shift) & 0xFF), b = static_cast<int>((want >> shift) & 0xFF);
        if (a - b > slack || b - a > slack)
            return false;
    }
    return true;
}

class StackedCanvasesInWindow : public nimbotest::PageInWindow {
protected:
    // Waits until the window shows Chromium's colour at every probe; what
    // differs at the last look otherwise.
    template <std::size_t N> std::string differences(const Probe (&probes)[N], int slack = 0) {
        std::string seen;
        const bool matches = run.waitUntil([&] {
            seen.clear();
            for (const Probe& p : probes) {
                const std::uint32_t got = pixelAt(dpy, window, p.x, p.y);
                if (!near(got, p.rgb, slack)) {
                    char line[200];
                    std::snprintf(line, sizeof line, "%s at %d,%d: %06X, Chromium %06X\n", p.what, p.x, p.y,
                                  got, p.rgb);
                    seen += line;
                }
            }
            return seen.empty();
        });
        return matches ? std::string() : seen;
    }
    // Opens the page `file` (beside this test) and waits for Chromium's
    // picture of it at the probes.
    template <std::size_t N> void expectPicture(const char* file, const Probe (&probes)[N], int slack = 0) {
        const std::string page = nimbotest::readFile(std::string(MOUSE_RECORDS_DIR) + "/" + file);
        ASSERT_FALSE(page.empty());
        ASSERT_NO_FATAL_FAILURE(open(page));
        EXPECT_EQ(differences(probes, slack), "");
    }
};

TEST_F(StackedCanvasesInWindow, ShowsEveryCanvasInPaintingOrderOverThePageBackground) {
    // Once the WebGL canvas has drawn a few frames, the window holds the
    // picture composed of all four canvases and the background.
    ASSERT_NO_FATAL_FAILURE(expectPicture("stacked-canvases.html", kProbes));

    // Presses land on the topmost canvas that takes events: the raised
    // canvas where its pixels are transparent too (boxes are hit, not
    // pixels), and the WebGL canvas under the one that lets the pointer
    // through. Chromium's targets of the same presses.
    const struct {
        int x, y;
        const char* target;
    } presses[] = {{10, 10, "b"}, {75, 40, "b"}, {260, 10, "d"}, {220, 40, "d"}};
    std::vector<std::string> want;
    for (const auto& press : presses) {
        act("move " + std::to_string(press.x) + " " + std::to_string(press.y));
        act("press 1");
        act("release 1");
        want.push_back(std::string("mousedown ") + press.target);
        ASSERT_TRUE(heard(want.size())) << run.out();
    }
    EXPECT_EQ(nimbotest::recorded(run), want);
}

// Chromium's screenshot of layers-at-rest.html (headless, 512 x 320), read
// inside each flat area once the page has reported "ready".
const Probe kAtRest[] = {
    {"the first WebGL canvas's opaque half", 20, 20, 0xFFFF00},
    {"the background through its transparent half", 75, 20, 0x808080},
    {"the second WebGL canvas's opaque half", 220, 20, 0x00FFFF},
    {"the background through the second's transparent half", 275, 20, 0x808080},
    {"the 2D canvas's last square", 140, 25, 0xFF00FF},
    {"the translucent strip over the first WebGL canvas", 20, 45, 0xFFFF80},
    {"the translucent strip over the second WebGL canvas", 220, 45, 0x80FFFF},
    {"the translucent strip over the background", 75, 45, 0xC0C0C0},
    {"where the moving bar was over the first canvas", 60, 30, 0x808080},
    {"where the moving bar was last", 300, 30, 0x808080},
};

// Two WebGL canvases draw in the first frame only (one straight into the
// screen, one into a buffer of its own) while a 2D canvas over them
// changes in the frames after: each layer shows its last picture in every
// frame composed, as a browser's compositor shows it, and the 2D canvas's
// changes show though neither WebGL canvas draws again.
TEST_F(StackedCanvasesInWindow, ALayerThatStopsDrawingKeepsShowingItsLastPicture) {
    expectPicture("layers-at-rest.html", kAtRest, 2);
}

// Chromium's screenshot of stacked-2d.html (headless, 512 x 320).
const Probe k2d[] = {
    {"the canvas's own translucent background under its transparent half", 20, 60, 0x902030},
    {"its opaque half", 70, 30, 0x00FF00},
    {"the raised canvas's translucent pixels over the opaque half", 120, 60, 0x80FF80},
    {"the raised canvas's translucent pixels over the body's background", 170, 60, 0x90A0B0},
    {"the same below the lower canvas", 120, 130, 0x90A0B0},
    {"the body's background", 400, 200, 0x204060},
    {"above the canvas moved off the left edge", 20, 10, 0x204060},
    {"the canvas drawn anew in every frame, as last drawn", 320, 20, 0xFFFF00},
    {"its transparent half", 370, 20, 0x204060},
};

// 2D canvases alone, their pictures drawn on the CPU, are composed in
// memory: the same picture as GL composes, a canvas off the window's edge,
// translucent pixels and backgrounds included.
TEST_F(StackedCanvasesInWindow, TwoDimensionalCanvasesComposeAsChromiumShowsThem) {
    expectPicture("stacked-2d.html", k2d, 2);
}

} // namespace
