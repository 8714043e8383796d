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

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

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
                const std::uint32_t got = nimbotest::pixelAt(dpy, window, p.x, p.y);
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
    // Presses and releases a key, which moves the page to its next state,
    // and waits for its `count`th record (the state reached).
    void nextState(std::size_t count) {
        act("key down a");
        act("key up a");
        ASSERT_TRUE(heard(count)) << run.out();
    }
    // Opens the page `file` (beside this test) and waits for Chromium's
    // picture of it at the probes.
    // `search` stands for the page's location.search.
    template <std::size_t N>
    void expectPicture(const char* file, const Probe (&probes)[N], int slack = 0, const char* search = "") {
        std::string page = nimbotest::readFile(std::string(MOUSE_RECORDS_DIR) + "/" + file);
        ASSERT_FALSE(page.empty());
        for (std::size_t at; (at = page.find("location.search")) != std::string::npos;)
            page.replace(at, 15, std::string("'") + search + "'");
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

// Chromium's screenshots of opacity-stacking.html (headless, 512 x 320),
// the same with and without its WebGL canvas but where that shows.
const Probe kFaded[] = {
    {"a canvas faded by its opacity", 50, 50, 0x8F2030},
    {"a faded canvas's picture over its own background, faded as one", 130, 50, 0x109F30},
    {"its background where its picture is transparent", 190, 50, 0x1020AF},
    {"the lower canvas of a faded group", 240, 50, 0x8F2030},
    {"the upper canvas of the group over the lower, faded as one picture", 300, 50, 0x109F30},
    {"the upper canvas of the group alone", 350, 50, 0x109F30},
    {"the page's background where the WebGL canvas is left out", 450, 50, 0x204060},
    {"z-index 100 inside a context of z-index 1", 25, 130, 0xFF0000},
    {"z-index 2 over z-index 100 of a lower context", 75, 170, 0x00FF00},
    {"z-index 5 inside a transformed parent", 175, 130, 0xFF0000},
    {"z-index 1 over the transformed parent's context", 225, 170, 0x00FF00},
    {"negative z-index", 325, 130, 0xFF0000},
    {"a positioned canvas before it in the page, over it", 375, 170, 0x00FF00},
    {"the page's background", 480, 300, 0x204060},
};

// Opacity and nested stacking contexts as Chromium composes them: with a
// faded WebGL canvas that draws straight into the screen (composed by GL,
// faded groups in framebuffers of their own), then, once a key takes that
// canvas out of the page, 2D canvases alone (composed in memory). Two
// levels of slack: 50 % of a colour rounds either way.
TEST_F(StackedCanvasesInWindow, FadedAndNestedStackingContextsComposeAsChromiumShowsThem) {
    Probe withGL[std::size(kFaded)];
    std::copy(std::begin(kFaded), std::end(kFaded), withGL);
    withGL[6] = {"a faded WebGL canvas drawing straight into the screen", 450, 50, 0x8F9F30};
    ASSERT_NO_FATAL_FAILURE(expectPicture("opacity-stacking.html", withGL, 2, "?gl"));
    ASSERT_NO_FATAL_FAILURE(nextState(1));
    EXPECT_EQ(differences(kFaded, 2), "");
}

// Chromium's screenshot of background-only.html (headless, 512 x 320).
const Probe kBackgroundOnly[] = {
    {"the body's background", 20, 20, 0x22AA66},
    {"the background of a canvas with no context yet", 150, 80, 0xCC3333},
    {"the body's background beside it", 200, 110, 0x22AA66},
    {"the body's background far off", 480, 300, 0x22AA66},
};

// The page's background shows before any canvas draws: around and under a
// canvas whose context is not made yet, and, once a key takes the canvas
// out, in a page with no canvas.
TEST_F(StackedCanvasesInWindow, ThePageBackgroundShowsWithNoCanvasDrawnAndWithNoCanvas) {
    ASSERT_NO_FATAL_FAILURE(expectPicture("background-only.html", kBackgroundOnly));
    ASSERT_NO_FATAL_FAILURE(nextState(1));
    Probe bare[std::size(kBackgroundOnly)];
    std::copy(std::begin(kBackgroundOnly), std::end(kBackgroundOnly), bare);
    bare[1] = {"the body's background where the canvas was", 150, 80, 0x22AA66};
    EXPECT_EQ(differences(bare), "");
}

// Chromium's screenshot of translated-canvases.html (headless, 512 x 320).
const Probe kTranslated[] = {
    {"the screen canvas in a relatively placed, translated parent, translated", 100, 40, 0xFF0000},
    {"its far corner", 152, 67, 0xFF0000},
    {"where its own translation alone puts it", 52, 25, 0x204060},
    {"a relatively positioned canvas", 250, 70, 0x00FF00},
    {"a canvas placed absolutely in a translated parent", 210, 260, 0x0000FF},
    {"a canvas in the flow of a translated parent", 70, 200, 0xFFFF00},
    {"a canvas in a relatively positioned parent", 400, 144, 0xFF00FF},
    {"a canvas in the flow of a parent placed absolutely", 450, 270, 0x00FFFF},
    {"where the flow puts the translated canvas", 10, 10, 0x204060},
    {"where the flow puts the relatively positioned one", 10, 60, 0x204060},
    {"where the flow puts the translated parent's canvas", 5, 100, 0x204060},
    {"where the flow would put the canvas without its parent's place", 10, 170, 0x204060},
};

// Canvases moved by translations and relative offsets, their own and
// their parents', where they are not placed absolutely, the screen canvas
// (placed by the engine) too, and one in the flow of a parent placed
// absolutely.
TEST_F(StackedCanvasesInWindow, CanvasesMovedWhereTheyAreNotPlacedAbsolutelyShowWhereChromiumShowsThem) {
    ASSERT_NO_FATAL_FAILURE(expectPicture("translated-canvases.html", kTranslated));
    // Chromium's boxes of the same canvases.
    const std::string boxes = "event(boxes c1 55,30 c2 200,50 c3 160,240 c4 20,180 c5 350,124 c6 400,250)";
    bool found = false;
    for (const auto& line : run.outLines())
        found = found || line == "host <- " + boxes;
    EXPECT_TRUE(found) << run.out();
}

// Chromium's screenshots of element-backgrounds.html (headless, 512 x 320),
// as it is and with its root faded ("?root").
const Probe kElementBackgrounds[] = {
    {"a bar in the flow with no canvas", 100, 10, 0x808000},
    {"the canvas in the centred wrapper", 170, 50, 0xFF0000},
    {"the wrapper's background beside the canvas", 250, 50, 0xC08040},
    {"the canvas in the wrapper placed absolutely", 320, 120, 0x0000FF},
    {"the translucent wrapper beside it", 360, 120, 0x10A030},
    {"the translucent wrapper under the canvas's line", 340, 161, 0x10A030},
    {"a canvas under a faded box", 80, 160, 0xFF00FF},
    {"the box faded by a percentage over the canvas", 100, 200, 0xFF80FF},
    {"the faded box over the body's background", 180, 200, 0x90A0B0},
    {"a block moved by its relative offset and translation", 60, 90, 0x00FFFF},
    {"the body's background", 10, 100, 0x204060},
    {"the body's background far off", 480, 300, 0x204060},
};
const Probe kRootFaded[] = {
    {"a bar in the flow with no canvas", 100, 10, 0xC0C080},
    {"the canvas in the centred wrapper", 170, 50, 0xFF8080},
    {"the wrapper's background beside the canvas", 250, 50, 0xE0C0A0},
    {"the canvas in the wrapper placed absolutely", 320, 120, 0x8080FF},
    {"the translucent wrapper beside it", 360, 120, 0x88D098},
    {"a canvas under a faded box", 80, 160, 0xFF80FF},
    {"the box faded by a percentage over the canvas", 100, 200, 0xFFC0FF},
    {"the faded box over the body's background", 180, 200, 0xC8D0D8},
    {"a block moved by its relative offset and translation", 60, 90, 0x80FFFF},
    {"the body's background", 10, 100, 0x90A0B0},
};

// The backgrounds of elements other than the root and the body, where the
// engine lays those elements out: in the flow and placed absolutely, with
// and without a canvas in them, translucent, faded by a percentage; then,
// once a key fades the root element by half, the whole page faded over
// white as Chromium shows it.
TEST_F(StackedCanvasesInWindow, ElementsBackgroundsAndAFadedRootShowAsChromiumShowsThem) {
    ASSERT_NO_FATAL_FAILURE(expectPicture("element-backgrounds.html", kElementBackgrounds, 2));
    ASSERT_NO_FATAL_FAILURE(nextState(2));
    EXPECT_EQ(differences(kRootFaded, 2), "");
    EXPECT_EQ(nimbotest::recorded(run), (std::vector<std::string>{"opacity 0.5", "faded"}));
}

} // namespace
