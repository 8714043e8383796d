// The screen canvas shows where its style box puts it, as a page lays it out:
// at its own size from the view's top-left corner without style (also once
// a style size is taken away again, and at its new size when it is resized
// while shown with no style size), and moved or scaled by a style size (or
// the style's text), a style left/top or a style transform. Both kinds (2D
// and WebGL) fill their canvas green; the presented drawable is read back
// inside and just outside the box the style gives, and the page reads the
// box's size as Chromium gives it (getBoundingClientRect, clientWidth and
// clientHeight of the same page, taken with chromium --headless).
//
// The screen canvas styled in lengths relative to the window (%, vw, vh,
// vmin, vmax), with negative margins, a translation (px or % of its own
// box), a height of 100% or auto that keeps its shape, and LittleJS's
// centring: its box (getBoundingClientRect, clientWidth, clientHeight) is
// Chromium's for the same page, in a 512 x 320 window and again once the
// window is 640 x 400, and the presented picture shows the canvas in that box.
//
// Chromium's answers: chromium --headless --hide-scrollbars with a window
// sized for a 512 x 320 (and a 640 x 400) viewport, `html, body { margin: 0 }`,
// the canvas alone in the body, the same style written by the same script.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <tuple>

#include "WebGLPageFixture.h"
#include "engine/graphics/ScreenMetrics.h"
#include "support/host/ScopedScreen.h"

namespace {

struct Placement {
    const char* name;
    const char* style; // script run on the canvas before drawing
    int x, y, w, h;    // the box it gives, in points from the view's top-left
    const char* sizes; // Chromium's: "rect WxH client WxH"
};

const Placement kPlacements[] = {
    {"NoStyle", "", 0, 0, 80, 60, "rect 80x60 client 80x60"},
    {"StyleSize", "canvas.style.width = '160px'; canvas.style.height = '120px';", 0, 0, 160, 120,
     "rect 160x120 client 160x120"},
    {"StyleLeftTop", "canvas.style.left = '40px'; canvas.style.top = '100px';", 40, 100, 80, 60,
     "rect 80x60 client 80x60"},
    {"StyleTransform", "canvas.style.transform = 'matrix(2, 0, 0, 2, 20, 30)';", 20, 30, 160, 120,
     "rect 160x120 client 80x60"},
    // A style size and place taken away again: the canvas's own size where
    // the view starts (nothing was shown before).
    {"StyleTakenAway",
     "canvas.style.setProperty('width', '160px'); canvas.style.height = '120px'; canvas.style.left = '40px';"
     "canvas.style.removeProperty('width'); canvas.style.height = ''; canvas.style.left = '';",
     0, 0, 80, 60, "rect 80x60 client 80x60"},
    {"StyleText", "canvas.style.cssText = 'width: 160px; height: 120px; top: 100px';", 0, 100, 160, 120,
     "rect 160x120 client 160x120"},
    // Resized while shown (as Emscripten's SDL_SetVideoMode does): with no
    // style size the box follows the canvas's size, side by side; a style
    // size holds, and once taken away the box follows the size again.
    {"SizeSetWhileShown", "canvas.width = 128; canvas.height = 96;", 0, 0, 128, 96,
     "rect 128x96 client 128x96"},
    {"WidthSetWhileShown", "canvas.width = 128;", 0, 0, 128, 60, "rect 128x60 client 128x60"},
    {"StyleSizeHoldsOnResize",
     "canvas.style.width = '160px'; canvas.style.height = '120px'; canvas.width = 128; canvas.height = 96;",
     0, 0, 160, 120, "rect 160x120 client 160x120"},
    {"StyleTakenAwayAfterResize",
     "canvas.style.width = '160px'; canvas.style.height = '120px'; canvas.width = 128;"
     "canvas.style.removeProperty('width'); canvas.style.height = ''; canvas.height = 96;",
     0, 0, 128, 96, "rect 128x96 client 128x96"},
};

struct Box {
    int x, y, w, h;
};

struct Layout {
    const char* name;
    int width, height;  // the canvas's own size
    const char* before; // script run on the canvas before it is shown
    const char* after;  // script run once it is the screen canvas
    Box small, large;   // Chromium's box in 512 x 320, then in 640 x 400
};

const Layout kLayouts[] = {
    {"Percent",
     256,
     160,
     "",
     "canvas.style.width = '100%'; canvas.style.height = '100%';",
     {0, 0, 512, 320},
     {0, 0, 640, 400}},
    {"ViewportUnits",
     256,
     160,
     "",
     "canvas.style.width = '100vw'; canvas.style.height = '100vh';",
     {0, 0, 512, 320},
     {0, 0, 640, 400}},
    {"NegativeMargins",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.marginLeft = '-128px'; canvas.style.marginTop = '-80px';",
     {128, 80, 256, 160},
     {192, 120, 256, 160}},
    {"MarginShorthand",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.margin = '-80px 0 0 -128px';",
     {128, 80, 256, 160},
     {192, 120, 256, 160}},
    {"TranslateHalf",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.transform = 'translate(-50%, -50%)';",
     {128, 80, 256, 160},
     {192, 120, 256, 160}},
    // LittleJS 1.20: its style written before the canvas is shown, then the
    // width taken away and the height set to 100%.
    {"LittleJs",
     512,
     320,
     "canvas.style.cssText = 'position:absolute;top:50%;left:50%;transform:translate(-50%,-50%)';",
     "canvas.style.width = ''; canvas.style.height = '100%';",
     {0, 0, 512, 320},
     {0, 0, 640, 400}},
    {"TranslateXAndY",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%';"
     "canvas.style.transform = 'translateX(-25%) translateY(10px)';",
     {192, 10, 256, 160},
     {256, 10, 256, 160}},
    {"Vmin", 256, 160, "", "canvas.style.width = '50vmin';", {0, 0, 160, 100}, {0, 0, 200, 125}},
    {"Vmax", 256, 160, "", "canvas.style.width = '25vmax';", {0, 0, 128, 80}, {0, 0, 160, 100}},
    {"RightAndBottom",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.right = '25%'; canvas.style.bottom = '25%';"
     "canvas.style.width = '128px';",
     {256, 160, 128, 80},
     {352, 220, 128, 80}},
    // Percentages of margins are of the window's width, on both axes.
    {"PercentMargins",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.left = '0'; canvas.style.top = '0';"
     "canvas.style.marginLeft = '25%'; canvas.style.marginTop = '25%';",
     {128, 128, 256, 160},
     {160, 160, 256, 160}},
    // In the page's flow a percentage height is of the body's, which has
    // none: the canvas keeps its own size (not 100 pixels).
    {"PercentHeightInFlow",
     256,
     160,
     "",
     "canvas.style.height = '100%';",
     {0, 0, 256, 160},
     {0, 0, 256, 160}},
    {"PercentHeightPositioned",
     256,
     160,
     "",
     "canvas.style.position = 'absolute'; canvas.style.height = '100%';",
     {0, 0, 512, 320},
     {0, 0, 640, 400}},
    {"HalfWidthHeightAuto",
     256,
     160,
     "",
     "canvas.style.width = '50%'; canvas.style.height = 'auto';",
     {0, 0, 256, 160},
     {0, 0, 320, 200}},
};

// The page: the canvas (id "stage") styled by BEFORE, made the screen
// canvas by asking for a KIND context, styled by AFTER, then filled green
// at every frame.
const char* kPage = R"JS(
var canvas = document.getElementById('stage');
BEFORE
var ctx = canvas.getContext(KIND);
AFTER
var drawn = 0;
function draw() {
    if (KIND === '2d') {
        ctx.fillStyle = '#00ff00';
        ctx.fillRect(0, 0, canvas.width, canvas.height);
    } else {
        ctx.clearColor(0, 1, 0, 1);
        ctx.clear(ctx.COLOR_BUFFER_BIT);
    }
    drawn++;
    requestAnimationFrame(draw);
}
requestAnimationFrame(draw);
function box() {
    var r = canvas.getBoundingClientRect();
    return [r.x, r.y, r.width, r.height].join(',') + ' client ' + canvas.clientWidth + 'x' + canvas.clientHeight;
}
)JS";

void replaceAll(std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
        s.replace(at, from.size(), to);
}

std::string pageScript(const char* kind, const char* before, const char* after) {
    std::string script = kPage;
    replaceAll(script, "KIND", std::string("'") + kind + "'");
    replaceAll(script, "BEFORE", before);
    replaceAll(script, "AFTER", after);
    return script;
}

class PlacedCanvasPage : public webgltest::WebGLPage {
protected:
    // The canvas's green 3 points inside each corner of the box (x, y, w, h in
    // points), and the screen's black 3 points outside it where the view has
    // room.
    static void expectGreenIn(const webgltest::Picture& p, double ratio, int x, int y, int w, int h) {
        auto at = [&](int px, int py) {
            return p.at(static_cast<int>(px * ratio), static_cast<int>(py * ratio));
        };
        auto inside = [&](int px, int py) { return px * ratio < p.width && py * ratio < p.height; };
        const webgltest::Colour green{0, 255, 0}, none{0, 0, 0};
        EXPECT_TRUE(near(at(x + 3, y + 3), green, 2)) << "inside, top-left corner";
        EXPECT_TRUE(near(at(x + w - 3, y + h - 3), green, 2)) << "inside, bottom-right corner";
        if (inside(x + w + 3, y + h / 2))
            EXPECT_TRUE(near(at(x + w + 3, y + h / 2), none, 2)) << "right of the box";
        if (inside(x + w / 2, y + h + 3))
            EXPECT_TRUE(near(at(x + w / 2, y + h + 3), none, 2)) << "below the box";
        if (x > 0)
            EXPECT_TRUE(near(at(x - 3, y + 3), none, 2)) << "left of the box";
        if (y > 0)
            EXPECT_TRUE(near(at(x + 3, y - 3), none, 2)) << "above the box";
    }
};

class CanvasPlacement : public PlacedCanvasPage,
                        public ::testing::WithParamInterface<std::tuple<const char*, Placement>> {};

TEST_P(CanvasPlacement, TheStyleBoxPlacesTheCanvas) {
    const Placement& place = std::get<1>(GetParam());
    server.put("/place.js", pageScript(std::get<0>(GetParam()), "", place.style), 200,
               "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"stage\" width=\"80\" height=\"60\"></canvas>"
                                      "<script src=\"place.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    EXPECT_EQ(evalInEngine("var r = canvas.getBoundingClientRect();"
                           "'rect ' + r.width + 'x' + r.height + ' client ' + canvas.clientWidth + 'x' + "
                           "canvas.clientHeight"),
              place.sizes);
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    expectGreenIn(p, nimbo::ScreenMetrics::getDevicePixelRatio(), place.x, place.y, place.w, place.h);
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasPlacement,
                         ::testing::Combine(::testing::Values("2d", "webgl"),
                                            ::testing::ValuesIn(kPlacements)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Placement>>& info) {
                             return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

std::string text(const Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," +
           std::to_string(b.h) + " client " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

// The window 512 x 320 at one pixel per point, as Chromium's was.
class CanvasRelativeLengths : public PlacedCanvasPage,
                              public ::testing::WithParamInterface<std::tuple<const char*, Layout>> {
protected:
    // The box as the page reads it, and the canvas's green in it in the
    // picture presented next (saved for a person to look at).
    void expectShownIn(const Box& b, const std::string& shotName) {
        EXPECT_EQ(evalInEngine("box()"), text(b));
        const int seen = std::stoi(evalInEngine("drawn"));
        ASSERT_TRUE(runUntil("drawn >= " + std::to_string(seen + 2))) << scriptErrors();
        const webgltest::Picture p = presented();
        ASSERT_GT(p.width, 0);
        const std::string shot = "/tmp/nimbo-relative-lengths-" + shotName + ".png";
        if (savePng(p, shot))
            std::printf("the presented screen saved to %s\n", shot.c_str());
        expectGreenIn(p, 1, b.x, b.y, b.w, b.h);
    }

private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

TEST_P(CanvasRelativeLengths, TheBoxIsChromiumsAndFollowsTheWindow) {
    const Layout& layout = std::get<1>(GetParam());
    const std::string name = std::get<0>(GetParam()) + std::string(layout.name);
    server.put("/layout.js", pageScript(std::get<0>(GetParam()), layout.before, layout.after), 200,
               "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body>"
                  "<canvas id=\"stage\" width=\"" +
                  std::to_string(layout.width) + "\" height=\"" + std::to_string(layout.height) +
                  "\"></canvas><script src=\"layout.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    ASSERT_EQ(nimbo::ScreenMetrics::getWindowInnerWidth(), 512);
    {
        SCOPED_TRACE("512 x 320");
        expectShownIn(layout.small, name + "-512x320");
    }
    auto view = nimbo::NimboNativePlayer_ios::getInstance()->eaglView();
    ASSERT_TRUE(view);
    view->setFrame(platform::CGRect(0, 0, 640, 400));
    ASSERT_TRUE(runUntil("innerWidth === 640 && innerHeight === 400")) << scriptErrors();
    {
        SCOPED_TRACE("resized to 640 x 400");
        expectShownIn(layout.large, name + "-640x400");
    }
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasRelativeLengths,
                         ::testing::Combine(::testing::Values("2d", "webgl"), ::testing::ValuesIn(kLayouts)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Layout>>& info) {
                             return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

} // namespace
