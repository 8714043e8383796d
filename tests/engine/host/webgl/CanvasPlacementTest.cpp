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
// Lengths past what a page lays out: numbers with exponents, and widths,
// heights, places and translations of 1e38 in pixels, percentages and window
// units. Chromium keeps them within its layout limit (33,554,432 points) and
// its boxes finite; the engine answers its boxes (getBoundingClientRect,
// clientWidth, getComputedStyle) and shows the part of the canvas in the
// window. And a canvas of the markup with a width alone keeps its own shape
// before the page makes its context (a replaced element), as an Emscripten
// game reads it (emscripten_get_element_css_size) before making its context.
// That style, written by a page that keeps no reference to its canvas,
// outlives a collection, and so do the canvas's expandos and listeners.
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
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/script/ScriptObject.h"
#include "support/TestPaths.h"
#include "support/host/ScopedScreen.h"

#include <algorithm>
#include <chrono>
#include <utility>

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
    {"StyleTransformExponents", "canvas.style.transform = 'matrix(2, 0, 0, 2E0, 2e+1, 3e1)';", 20, 30, 160,
     120, "rect 160x120 client 80x60"},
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

// A canvas of 256 x 160 styled once it is the screen canvas, in a 512 x 320
// window; `shown` is the part of the box inside the window (w 0: none).
struct Limit {
    const char* name;
    const char* after;
    const char* reads; // Chromium's "x,y,w,h client WxH computed W H"
    Box shown;
};

const Limit kLimits[] = {
    {"Exponent",
     "canvas.style.width = '1e3px';",
     "0,0,1000,625 client 1000x625 computed 1000px 625px",
     {0, 0, 512, 320}},
    {"ExponentsBothSides",
     "canvas.style.width = '1E3PX'; canvas.style.height = '2.5e2px';",
     "0,0,1000,250 client 1000x250 computed 1000px 250px",
     {0, 0, 512, 250}},
    {"TinyExponent",
     "canvas.style.width = '1e-40px'; canvas.style.height = '100px';",
     "0,0,0,100 client 0x100 computed 0px 100px",
     {0, 0, 0, 0}},
    {"HugePixels",
     "canvas.style.width = '1e38px';",
     "0,0,33554428,20971518 client 33554428x20971518 computed 3.35544e+07px 2.09715e+07px",
     {0, 0, 512, 320}},
    {"BeyondFloat",
     "canvas.style.width = '1e39px';",
     "0,0,33554428,20971518 client 33554428x20971518 computed 3.35544e+07px 2.09715e+07px",
     {0, 0, 512, 320}},
    {"HugePercent",
     "canvas.style.width = '1e38%';",
     "0,0,33554432,20971520 client 33554432x20971520 computed 3.35544e+07px 2.09715e+07px",
     {0, 0, 512, 320}},
    {"HugeVmin",
     "canvas.style.height = '3e38vmin';",
     "0,0,33554432,33554428 client 33554432x33554428 computed 3.35544e+07px 3.35544e+07px",
     {0, 0, 512, 320}},
    {"HugeTranslatePercent",
     "canvas.style.transform = 'translate(1e38%, -1e38%)';",
     "3.4028232737618185e+32,-3.4028232737618185e+32,0,0 client 256x160 computed 256px 160px",
     {0, 0, 0, 0}},
    {"HugeTranslatePixels",
     "canvas.style.transform = 'translate(1e38px, -1e38px)';",
     "33554428,-33554430,256,160 client 256x160 computed 256px 160px",
     {0, 0, 0, 0}},
    {"HugePlace",
     "canvas.style.position = 'absolute'; canvas.style.left = '1e38px'; canvas.style.top = '-1e38px';",
     "33554428,-33554430,256,160 client 256x160 computed 256px 160px",
     {0, 0, 0, 0}},
    {"HugeMargin",
     "canvas.style.position = 'absolute'; canvas.style.marginLeft = '-1e38%';",
     "-33554432,0,256,160 client 256x160 computed 256px 160px",
     {0, 0, 0, 0}},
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
function computed() {
    var c = getComputedStyle(canvas);
    return box() + ' computed ' + c.width + ' ' + c.height;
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
        auto inside = [&](int px, int py) {
            return px >= 0 && py >= 0 && px * ratio < p.width && py * ratio < p.height;
        };
        const webgltest::Colour green{0, 255, 0}, none{0, 0, 0};
        // A box larger than the window is checked where the window shows it.
        const int viewW = static_cast<int>(p.width / ratio), viewH = static_cast<int>(p.height / ratio);
        const int right = std::min(x + w, viewW), bottom = std::min(y + h, viewH);
        EXPECT_TRUE(near(at(x + 3, y + 3), green, 2)) << "inside, top-left corner";
        EXPECT_TRUE(near(at(right - 3, bottom - 3), green, 2)) << "inside, bottom-right corner";
        if (inside(x + w + 3, y + h / 2))
            EXPECT_TRUE(near(at(x + w + 3, y + h / 2), none, 2)) << "right of the box";
        if (inside(x + w / 2, y + h + 3))
            EXPECT_TRUE(near(at(x + w / 2, y + h + 3), none, 2)) << "below the box";
        if (x > 0)
            EXPECT_TRUE(near(at(x - 3, y + 3), none, 2)) << "left of the box";
        if (y > 0)
            EXPECT_TRUE(near(at(x + 3, y - 3), none, 2)) << "above the box";
    }
    // No part of the canvas in the window: its corners and centre are the
    // screen's black.
    static void expectNothingShown(const webgltest::Picture& p) {
        const webgltest::Colour none{0, 0, 0};
        for (const auto& [x, y] :
             {std::pair{2, 2}, std::pair{p.width - 3, 2}, std::pair{2, p.height - 3},
              std::pair{p.width - 3, p.height - 3}, std::pair{p.width / 2, p.height / 2}})
            EXPECT_TRUE(near(p.at(x, y), none, 2)) << "at " << x << "," << y;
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

// The window 512 x 320 at one pixel per point, as Chromium's was.
class CanvasLengthLimits : public PlacedCanvasPage,
                           public ::testing::WithParamInterface<std::tuple<const char*, Limit>> {
private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

TEST_P(CanvasLengthLimits, TheBoxIsChromiumsAndFinite) {
    const Limit& limit = std::get<1>(GetParam());
    server.put("/limit.js", pageScript(std::get<0>(GetParam()), "", limit.after), 200,
               "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head>"
                  "<body><canvas id=\"stage\" width=\"256\" height=\"160\"></canvas>"
                  "<script src=\"limit.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    EXPECT_EQ(evalInEngine("computed()"), limit.reads);
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    const std::string shot =
        "/tmp/nimbo-length-limits-" + std::string(std::get<0>(GetParam())) + limit.name + ".png";
    if (savePng(p, shot))
        std::printf("the presented screen saved to %s\n", shot.c_str());
    if (limit.shown.w > 0)
        expectGreenIn(p, 1, limit.shown.x, limit.shown.y, limit.shown.w, limit.shown.h);
    else
        expectNothingShown(p);
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasLengthLimits,
                         ::testing::Combine(::testing::Values("2d", "webgl"), ::testing::ValuesIn(kLimits)),
                         [](const ::testing::TestParamInfo<std::tuple<const char*, Limit>>& info) {
                             return std::string(std::get<0>(info.param)) + std::get<1>(info.param).name;
                         });

// The markup's canvas styled 100% wide (with an expando and a listener) by a
// page that keeps no reference to it: a collection before the page looks it
// up again loses none of it, and the canvas is laid out by that style, as
// in a browser, where the element keeps its state while it is in the page
// (one taken out of the page is collected as before).
class CanvasStateWithoutReference : public PlacedCanvasPage,
                                    public ::testing::WithParamInterface<const char*> {
protected:
    // Every script object nothing holds collected now, wrappers just
    // handed to script included.
    void collect() {
        auto player = nimbo::NimboNativePlayer_ios::getInstance();
        player->enterEAGLContext();
        nimbo::ScriptObject::releasePins();
        nimbo::ScriptEngine::collectGarbageNow(nimbo::NativeContext::current()->scriptEngine->context());
        player->exitEAGLContext();
        platform::RunLoop::main().runOnce(std::chrono::milliseconds(2));
    }

private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

TEST_P(CanvasStateWithoutReference, SurvivesACollection) {
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body>"
        "<canvas id=\"stage\" width=\"640\" height=\"480\"></canvas><script>(function () {"
        "document.getElementById('stage').style.width = '100%';"
        "document.getElementById('stage').mark = 'kept';"
        "document.getElementById('stage').addEventListener('ping', function () { window.heard = 'heard'; });"
        "var gone = document.createElement('div'); document.body.appendChild(gone); gone.mark = 'x';"
        "document.body.removeChild(gone); window.removed = new WeakRef(gone);"
        "window.probe = new WeakRef({});"
        "})();</script></body></html>"));
    collect();
    // The collection ran: an object nothing holds is gone.
    ASSERT_EQ(evalInEngine("String(probe.deref())"), "undefined");
    // An element taken out of the page that nothing holds goes with its state.
    EXPECT_EQ(evalInEngine("String(removed.deref())"), "undefined");
    EXPECT_EQ(evalInEngine("var c = document.getElementById('stage'); c.dispatchEvent(new Event('ping'));"
                           "[c.style.width, c.style.cssText, c.mark, window.heard].join('|')"),
              "100%|width: 100%;|kept|heard");
    evalInEngine(pageScript(GetParam(), "", ""));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    // Chromium's for the same page.
    EXPECT_EQ(evalInEngine("computed()"), "0,0,512,384 client 512x384 computed 512px 384px");
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    expectGreenIn(p, 1, 0, 0, 512, 384);
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasStateWithoutReference, ::testing::Values("2d", "webgl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// A 640 x 480 canvas of the markup styled 100% wide, in a 512 x 320 window:
// 512 x 384 before the page makes its context and after, as the page reads
// it (BEFORE reads it before, the test after) and as a compiled game reads
// it through Emscripten's emscripten_get_element_css_size.
class CanvasShapeBeforeContext : public PlacedCanvasPage, public ::testing::WithParamInterface<const char*> {
private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

TEST_P(CanvasShapeBeforeContext, AWidthAloneKeepsTheCanvasShape) {
    server.put("/shape.js",
               pageScript(GetParam(), "canvas.style.width = '100%'; var before = computed();", ""), 200,
               "application/javascript");
    ASSERT_NO_FATAL_FAILURE(
        startPage("<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head>"
                  "<body><canvas id=\"stage\" width=\"640\" height=\"480\"></canvas>"
                  "<script src=\"shape.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("drawn >= 2")) << scriptErrors();
    const char* chromium = "0,0,512,384 client 512x384 computed 512px 384px";
    EXPECT_EQ(evalInEngine("before"), chromium);
    EXPECT_EQ(evalInEngine("computed()"), chromium);
    const webgltest::Picture p = presented();
    ASSERT_GT(p.width, 0);
    expectGreenIn(p, 1, 0, 0, 512, 384);
    EXPECT_EQ(scriptErrors(), "");
}

INSTANTIATE_TEST_SUITE_P(BothKinds, CanvasShapeBeforeContext, ::testing::Values("2d", "webgl"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param);
                         });

// An Emscripten program (css-size/src/css_size.c) reads its canvas's CSS
// size, makes its WebGL context and reads it again; Chromium printed the
// same lines for the same page. The page holds its canvas in Module, as
// Emscripten's own page does.
class CompiledGameCssSize : public PlacedCanvasPage {
private:
    nimbotest::ScopedScreen screen_{512, 320, 1};
};

TEST_F(CompiledGameCssSize, IsTheCanvasShapeBeforeItsContext) {
    server.put("/css_size.js", webgltest::readFile(NIMBO_CSS_SIZE_GAME), 200, "application/javascript");
    ASSERT_NO_FATAL_FAILURE(startPage(
        "<!DOCTYPE html><html><head><style>html, body { margin: 0 }</style></head><body>"
        "<canvas id=\"canvas\" width=\"640\" height=\"480\"></canvas><script>var printed = [];"
        "var Module = { canvas: document.getElementById('canvas'), print: function (t) { printed.push(t); } "
        "};"
        "Module.canvas.style.width = '100%';</script>"
        "<script src=\"css_size.js\"></script></body></html>"));
    ASSERT_TRUE(runUntil("printed.length >= 3")) << scriptErrors();
    EXPECT_EQ(evalInEngine("printed.join(' | ')"),
              "css size before context: 512x384 (0) | context made | css size after context: 512x384 (0)");
    EXPECT_EQ(scriptErrors(), "");
}

} // namespace
