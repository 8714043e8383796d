// The screen canvas shows where its style box puts it, as a page lays it out:
// at its own size from the view's top-left corner without style (also once
// a style size is taken away again, and at its new size when it is resized
// while shown with no style size), and moved or scaled by a style size (or
// the style's text), a style left/top or a style transform. Both kinds (2D
// and WebGL) fill their canvas green; the presented drawable is read back
// inside and just outside the box the style gives, and the page reads the
// box's size as Chromium gives it (getBoundingClientRect, clientWidth and
// clientHeight of the same page, taken with chromium --headless).
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "WebGLPageFixture.h"
#include "engine/graphics/ScreenMetrics.h"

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

const char* kPage = R"JS(
var canvas = document.getElementById('stage');
var ctx = canvas.getContext(KIND);
STYLE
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
)JS";

class CanvasPlacement : public webgltest::WebGLPage,
                        public ::testing::WithParamInterface<std::tuple<const char*, Placement>> {};

TEST_P(CanvasPlacement, TheStyleBoxPlacesTheCanvas) {
    const std::string kind = std::string("'") + std::get<0>(GetParam()) + "'";
    const Placement& place = std::get<1>(GetParam());
    std::string script = kPage;
    for (std::size_t at; (at = script.find("KIND")) != std::string::npos;)
        script.replace(at, 4, kind);
    script.replace(script.find("STYLE"), 5, place.style);
    server.put("/place.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage("<html><body><canvas id=\"stage\" width=\"80\" height=\"60\"></canvas>"
                                      "<script src=\"place.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    EXPECT_EQ(evalInEngine("var r = canvas.getBoundingClientRect();"
                           "'rect ' + r.width + 'x' + r.height + ' client ' + canvas.clientWidth + 'x' + "
                           "canvas.clientHeight"),
              place.sizes);
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const double ratio = nimbo::ScreenMetrics::getDevicePixelRatio();
    auto at = [&](int x, int y) { return p.at(static_cast<int>(x * ratio), static_cast<int>(y * ratio)); };
    const webgltest::Colour green{0, 255, 0}, none{0, 0, 0};
    EXPECT_TRUE(near(at(place.x + 3, place.y + 3), green, 2)) << "inside, top-left corner";
    EXPECT_TRUE(near(at(place.x + place.w - 3, place.y + place.h - 3), green, 2))
        << "inside, bottom-right corner";
    EXPECT_TRUE(near(at(place.x + place.w + 3, place.y + place.h / 2), none, 2)) << "right of the box";
    EXPECT_TRUE(near(at(place.x + place.w / 2, place.y + place.h + 3), none, 2)) << "below the box";
    if (place.x > 0)
        EXPECT_TRUE(near(at(place.x - 3, place.y + 3), none, 2)) << "left of the box";
    if (place.y > 0)
        EXPECT_TRUE(near(at(place.x + 3, place.y - 3), none, 2)) << "above the box";
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasPlacement,
                         ::testing::Combine(::testing::Values("2d", "webgl"),
                                            ::testing::ValuesIn(kPlacements)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Placement>>& info) {
                             return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

} // namespace
