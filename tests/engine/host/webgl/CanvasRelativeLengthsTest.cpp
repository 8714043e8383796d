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
#include "platform/uikit/UIScreen.h"

namespace {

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
    {"Percent", 256, 160, "", "canvas.style.width = '100%'; canvas.style.height = '100%';", {0, 0, 512, 320},
     {0, 0, 640, 400}},
    {"ViewportUnits", 256, 160, "", "canvas.style.width = '100vw'; canvas.style.height = '100vh';",
     {0, 0, 512, 320}, {0, 0, 640, 400}},
    {"NegativeMargins", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.marginLeft = '-128px'; canvas.style.marginTop = '-80px';",
     {128, 80, 256, 160}, {192, 120, 256, 160}},
    {"MarginShorthand", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.margin = '-80px 0 0 -128px';",
     {128, 80, 256, 160}, {192, 120, 256, 160}},
    {"TranslateHalf", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%'; canvas.style.top = '50%';"
     "canvas.style.transform = 'translate(-50%, -50%)';",
     {128, 80, 256, 160}, {192, 120, 256, 160}},
    // LittleJS 1.20: its style written before the canvas is shown, then the
    // width taken away and the height set to 100%.
    {"LittleJs", 512, 320,
     "canvas.style.cssText = 'position:absolute;top:50%;left:50%;transform:translate(-50%,-50%)';",
     "canvas.style.width = ''; canvas.style.height = '100%';", {0, 0, 512, 320}, {0, 0, 640, 400}},
    {"TranslateXAndY", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '50%';"
     "canvas.style.transform = 'translateX(-25%) translateY(10px)';",
     {192, 10, 256, 160}, {256, 10, 256, 160}},
    {"Vmin", 256, 160, "", "canvas.style.width = '50vmin';", {0, 0, 160, 100}, {0, 0, 200, 125}},
    {"Vmax", 256, 160, "", "canvas.style.width = '25vmax';", {0, 0, 128, 80}, {0, 0, 160, 100}},
    {"RightAndBottom", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.right = '25%'; canvas.style.bottom = '25%';"
     "canvas.style.width = '128px';",
     {256, 160, 128, 80}, {352, 220, 128, 80}},
    // Percentages of margins are of the window's width, on both axes.
    {"PercentMargins", 256, 160, "",
     "canvas.style.position = 'absolute'; canvas.style.left = '0'; canvas.style.top = '0';"
     "canvas.style.marginLeft = '25%'; canvas.style.marginTop = '25%';",
     {128, 128, 256, 160}, {160, 160, 256, 160}},
    // In the page's flow a percentage height is of the body's, which has
    // none: the canvas keeps its own size (not 100 pixels).
    {"PercentHeightInFlow", 256, 160, "", "canvas.style.height = '100%';", {0, 0, 256, 160}, {0, 0, 256, 160}},
    {"PercentHeightPositioned", 256, 160, "", "canvas.style.position = 'absolute'; canvas.style.height = '100%';",
     {0, 0, 512, 320}, {0, 0, 640, 400}},
    {"HalfWidthHeightAuto", 256, 160, "", "canvas.style.width = '50%'; canvas.style.height = 'auto';",
     {0, 0, 256, 160}, {0, 0, 320, 200}},
};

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

std::string text(const Box& b) {
    return std::to_string(b.x) + "," + std::to_string(b.y) + "," + std::to_string(b.w) + "," +
           std::to_string(b.h) + " client " + std::to_string(b.w) + "x" + std::to_string(b.h);
}

// The window 512 x 320 at one pixel per point, as Chromium's was.
class CanvasRelativeLengths : public webgltest::WebGLPage,
                              public ::testing::WithParamInterface<std::tuple<const char*, Layout>> {
protected:
    void SetUp() override {
        savedBounds_ = platform::UIScreen::mainScreen().bounds();
        savedScale_ = platform::UIScreen::mainScreen().scale();
        platform::UIScreen::mainScreen().setBounds(platform::CGRect(0, 0, 512, 320));
        platform::UIScreen::mainScreen().setScale(1);
        ASSERT_NO_FATAL_FAILURE(WebGLPage::SetUp());
    }
    void TearDown() override {
        WebGLPage::TearDown();
        platform::UIScreen::mainScreen().setBounds(savedBounds_);
        platform::UIScreen::mainScreen().setScale(savedScale_);
    }
    // The box as the page reads it, and the canvas's green inside it and
    // the screen's black just outside it in the presented picture.
    void expectShownIn(const Box& b, const std::string& shotName) {
        EXPECT_EQ(evalInEngine("box()"), text(b));
        const int seen = std::stoi(evalInEngine("drawn"));
        ASSERT_TRUE(runUntil("drawn >= " + std::to_string(seen + 2))) << scriptErrors();
        const webgltest::Picture p = presented();
        ASSERT_GT(p.width, 0);
        const std::string shot = "/tmp/nimbo-relative-lengths-" + shotName + ".png";
        if (savePng(p, shot))
            std::printf("the presented screen saved to %s\n", shot.c_str());
        auto at = [&](int x, int y) { return p.at(x, y); };
        const webgltest::Colour green{0, 255, 0}, none{0, 0, 0};
        EXPECT_TRUE(near(at(b.x + 3, b.y + 3), green, 2)) << "inside, top-left corner";
        EXPECT_TRUE(near(at(b.x + b.w - 3, b.y + b.h - 3), green, 2)) << "inside, bottom-right corner";
        if (b.x + b.w + 3 < p.width)
            EXPECT_TRUE(near(at(b.x + b.w + 3, b.y + b.h / 2), none, 2)) << "right of the box";
        if (b.y + b.h + 3 < p.height)
            EXPECT_TRUE(near(at(b.x + b.w / 2, b.y + b.h + 3), none, 2)) << "below the box";
        if (b.x > 0)
            EXPECT_TRUE(near(at(b.x - 3, b.y + 3), none, 2)) << "left of the box";
        if (b.y > 0)
            EXPECT_TRUE(near(at(b.x + 3, b.y - 3), none, 2)) << "above the box";
    }

private:
    platform::CGRect savedBounds_;
    double savedScale_ = 1;
};

TEST_P(CanvasRelativeLengths, TheBoxIsChromiumsAndFollowsTheWindow) {
    const Layout& layout = std::get<1>(GetParam());
    std::string script = kPage;
    replaceAll(script, "KIND", std::string("'") + std::get<0>(GetParam()) + "'");
    replaceAll(script, "BEFORE", layout.before);
    replaceAll(script, "AFTER", layout.after);
    server.put("/layout.js", script, 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body>"
                  "<canvas id=\"stage\" width=\"" +
                  std::to_string(layout.width) + "\" height=\"" + std::to_string(layout.height) +
                  "\"></canvas><script src=\"layout.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    ASSERT_EQ(nimbo::ScreenMetrics::getWindowInnerWidth(), 512);
    {
        SCOPED_TRACE("512 x 320");
        expectShownIn(layout.small, std::get<0>(GetParam()) + std::string(layout.name) + "-512x320");
    }
    auto view = nimbo::NimboNativePlayer_ios::getInstance()->eaglView();
    ASSERT_TRUE(view);
    view->setFrame(platform::CGRect(0, 0, 640, 400));
    ASSERT_TRUE(runUntil("innerWidth === 640 && innerHeight === 400")) << scriptErrors();
    {
        SCOPED_TRACE("resized to 640 x 400");
        expectShownIn(layout.large, std::get<0>(GetParam()) + std::string(layout.name) + "-640x400");
    }
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasRelativeLengths,
                         ::testing::Combine(::testing::Values("2d", "webgl"), ::testing::ValuesIn(kLayouts)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Layout>>& info) {
                             return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

} // namespace
