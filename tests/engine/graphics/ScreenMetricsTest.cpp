// Screen metrics: the canvas-to-pixels mapping for tables of view size, pixel
// ratio, canvas size and style box, and the rotated-transform task.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <utility>
#include <vector>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "engine/runtime/core/NativeContext.h"

using nimbo::ScreenMetrics;

namespace {

class ScreenMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenMetrics::reset(nullptr); }
    void TearDown() override { ScreenMetrics::reset(nullptr); }

    struct View {
        double width, height, scale;
    };
    using Declarations = std::vector<std::pair<const char*, const char*>>;
    // A canvas of the given size laid out afresh in the view from the
    // declarations, in order.
    static void layOut(View view, int canvasWidth, int canvasHeight, const Declarations& declarations) {
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(view.width, view.height, view.scale);
        ScreenMetrics::setCanvasWidth(canvasWidth);
        ScreenMetrics::setCanvasHeight(canvasHeight);
        for (const auto& [name, text] : declarations)
            ScreenMetrics::setCanvasStyleText(name, text);
    }
};

} // namespace

TEST_F(ScreenMetricsTest, MappingTable) {
    struct Case {
        const char* name;
        double frameW, frameH, scale;
        int canvasW, canvasH;
        int styleW, styleH; // 0: not set
        int left, top;
        float scaleX, scaleY, offsetX, offsetY;
    } cases[] = {
        // 640 canvas pixels styled 320 points wide on a 2x screen: one canvas
        // pixel per drawable pixel.
        {"retina, styled to the view", 320, 480, 2, 640, 960, 320, 480, 0, 0, 1, 1, 0, 0},
        {"unstyled canvas takes its own size", 320, 480, 2, 320, 480, 0, 0, 0, 0, 2, 2, 0, 0},
        {"letterboxed and centred", 400, 300, 2, 200, 150, 300, 225, 50, 37, 3, 3, 100, 74},
        {"non-uniform stretch", 100, 100, 1, 50, 20, 100, 100, 0, 0, 2, 5, 0, 0},
        {"fractional scale", 375, 667, 3, 750, 1334, 375, 667, 10, 0, 1.5f, 1.5f, 30, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScreenMetrics::reset(nullptr);
        ScreenMetrics::setViewGeometry(c.frameW, c.frameH, c.scale);
        if (c.styleW)
            ScreenMetrics::setCanvasStyleWidth(c.styleW);
        if (c.styleH)
            ScreenMetrics::setCanvasStyleHeight(c.styleH);
        ScreenMetrics::setCanvasWidth(c.canvasW);
        ScreenMetrics::setCanvasHeight(c.canvasH);
        ScreenMetrics::setCanvasStyleLeft(c.left);
        ScreenMetrics::setCanvasStyleTop(c.top);
        EXPECT_EQ(ScreenMetrics::getPixelWidth(), int(c.frameW * c.scale));
        EXPECT_EQ(ScreenMetrics::getWindowInnerWidth(), int(c.frameW));
        EXPECT_FLOAT_EQ(ScreenMetrics::getDevicePixelRatio(), float(c.scale));
        EXPECT_NEAR(ScreenMetrics::getScaleX(), c.scaleX, 1e-5);
        EXPECT_NEAR(ScreenMetrics::getScaleY(), c.scaleY, 1e-5);
        EXPECT_NEAR(ScreenMetrics::getOffsetX(), c.offsetX, 1e-3);
        EXPECT_NEAR(ScreenMetrics::getOffsetY(), c.offsetY, 1e-3);
    }
}

TEST_F(ScreenMetricsTest, StyleAndTransformRules) {
    // Canvas 1 x 1 with style 0 x 0 maps to scale 0 once the view is known;
    // the first canvas width then fills the unset style width.
    ScreenMetrics::setViewGeometry(100, 50, 2);
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleX(), 0);
    ScreenMetrics::setCanvasWidth(100);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 100);
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleX(), 2);

    ScreenMetrics::setCanvasStyleWidth(-300);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 300);

    // A stored transform sizes the style box, and later canvas sizes go
    // through it instead of keeping the old style width.
    ScreenMetrics::setCanvasHeight(50);
    ScreenMetrics::setCanvasStyleTransform(0.5f, 0, 0, 2, 4, 6);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 50);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleHeight(), 100);
    EXPECT_NEAR(ScreenMetrics::getOffsetX(), 8, 1e-4); // tx 4 points on a 2x screen
    EXPECT_NEAR(ScreenMetrics::getOffsetY(), 12, 1e-4);
    ScreenMetrics::setCanvasWidth(60);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 30);

    // The display-list scale factors do not touch the mapping.
    const float sx = ScreenMetrics::getScaleX();
    ScreenMetrics::setCanvasScaleFactor(3);
    ScreenMetrics::setCanvasScaleX(4);
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleX(), sx);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasScaleX(), 4);

    // An explicit canvas width of 0 gives scale 1 on both axes.
    ScreenMetrics::setCanvasWidth(0);
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleX(), 1);
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleY(), 1);
}

// The page's declarations laid out against the view: a 200 x 100 canvas in
// a 400 x 300 view at 2 pixels per point, then the view resized to 300 x 400.
TEST_F(ScreenMetricsTest, DeclarationsAreLaidOutAgainstTheView) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> declarations;
        float x, y, w, h;     // the box in the 400 x 300 view
        float rx, ry, rw, rh; // once the view is 300 x 400
    } cases[] = {
        {"nothing: the canvas's own size", {}, 0, 0, 200, 100, 0, 0, 200, 100},
        {"percent of the view",
         {{"width", "100%"}, {"height", "50%"}, {"position", "absolute"}},
         0,
         0,
         400,
         150,
         0,
         0,
         300,
         200},
        {"width only keeps the shape", {{"width", "50vw"}}, 0, 0, 200, 100, 0, 0, 150, 75},
        {"height only keeps the shape", {{"height", "50vh"}}, 0, 0, 300, 150, 0, 0, 400, 200},
        {"in-flow percentage height is none", {{"height", "100%"}}, 0, 0, 200, 100, 0, 0, 200, 100},
        {"vmin and vmax", {{"width", "50vmin"}, {"height", "25vmax"}}, 0, 0, 150, 100, 0, 0, 150, 100},
        {"negative margins centre",
         {{"position", "fixed"},
          {"left", "50%"},
          {"top", "50%"},
          {"marginLeft", "-100px"},
          {"marginTop", "-50px"}},
         100,
         100,
         200,
         100,
         50,
         150,
         200,
         100},
        {"translate by its own box",
         {{"position", "absolute"}, {"left", "50%"}, {"top", "50%"}, {"transform", "translate(-50%, -50%)"}},
         100,
         100,
         200,
         100,
         50,
         150,
         200,
         100},
        {"translateX and translateY in pixels",
         {{"transform", "translateY(7px) translateX(-3px)"}},
         -3,
         7,
         200,
         100,
         -3,
         7,
         200,
         100},
        {"right and bottom of a positioned canvas",
         {{"position", "absolute"}, {"right", "10px"}, {"bottom", "10%"}, {"marginRight", "5%"}},
         170,
         170,
         200,
         100,
         75,
         260,
         200,
         100},
        {"right and bottom of a canvas in flow are not read",
         {{"right", "10px"}, {"bottom", "10px"}},
         0,
         0,
         200,
         100,
         0,
         0,
         200,
         100},
        {"percent margins are of the width",
         {{"marginLeft", "10%"}, {"marginTop", "10%"}},
         40,
         40,
         200,
         100,
         30,
         30,
         200,
         100},
        {"a unit not laid out is its whole number of pixels",
         {{"width", "30.7em"}, {"left", "4.5pt"}},
         4,
         0,
         30,
         15,
         4,
         0,
         30,
         15},
        {"auto and taken away are none",
         {{"width", "50%"}, {"width", "auto"}, {"left", "9px"}, {"left", ""}},
         0,
         0,
         200,
         100,
         0,
         0,
         200,
         100},
        {"none takes the translation away",
         {{"transform", "translate(5px, 6px)"}, {"transform", "none"}},
         0,
         0,
         200,
         100,
         0,
         0,
         200,
         100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        layOut({400, 300, 2}, 200, 100, c.declarations);
        const auto expectBox = [](float x, float y, float w, float h) {
            EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), x);
            EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxTop(), y);
            EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), w);
            EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleHeight(), h);
            // The picture goes where the box is: 2 drawable pixels a point.
            const auto r = ScreenMetrics::canvasBox();
            EXPECT_EQ(r.x, static_cast<int>(2 * x));
            EXPECT_EQ(r.width, static_cast<int>(2 * w));
            EXPECT_EQ(r.height, static_cast<int>(2 * h));
            EXPECT_EQ(r.y, ScreenMetrics::getPixelHeight() - static_cast<int>(2 * y) - r.height);
        };
        {
            SCOPED_TRACE("400 x 300");
            expectBox(c.x, c.y, c.w, c.h);
        }
        ScreenMetrics::setViewGeometry(300, 400, 2);
        {
            SCOPED_TRACE("resized to 300 x 400");
            expectBox(c.rx, c.ry, c.rw, c.rh);
        }
    }
}

// A stored matrix and translations are one transform: the one written last
// holds. A matrix scales the box; translations leave it at its size.
TEST_F(ScreenMetricsTest, MatrixAndTranslationsReplaceEachOther) {
    ScreenMetrics::setViewGeometry(400, 300, 1);
    ScreenMetrics::setCanvasWidth(200);
    ScreenMetrics::setCanvasHeight(100);
    ScreenMetrics::setCanvasStyleText("width", "100%");
    ScreenMetrics::setCanvasStyleText("transform", "translate(10px, 20px)");
    ScreenMetrics::setCanvasStyleTransform(0.5f, 0, 0, 0.5f, 4, 6);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), 4);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 100);
    ScreenMetrics::setCanvasStyleText("transform", "translate(10px, 20px)");
    EXPECT_FALSE(ScreenMetrics::hasTransform());
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), 10);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxTop(), 20);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), 400);
    // A transform that is not only translations is not read here.
    ScreenMetrics::setCanvasStyleText("transform", "translate(1px, 1px) scale(2)");
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), 10);
}

// Where the canvas's container starts moves its box, fractions kept, under
// its own place and translation; anything but pixels is no move.
TEST_F(ScreenMetricsTest, TheContainersStartMovesTheBox) {
    ScreenMetrics::setViewGeometry(400, 300, 1);
    ScreenMetrics::setCanvasWidth(200);
    ScreenMetrics::setCanvasHeight(100);
    ScreenMetrics::setCanvasStyleText("left", "10px");
    ScreenMetrics::setCanvasStyleText("transform", "translate(0px, 5px)");
    ScreenMetrics::setCanvasStyleText("containerLeft", "20.5px");
    ScreenMetrics::setCanvasStyleText("containerTop", "-30px");
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), 30.5f);
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxTop(), -25);
    EXPECT_FLOAT_EQ(ScreenMetrics::getOffsetX(), 30.5f);
    ScreenMetrics::setCanvasStyleText("containerLeft", "50%");
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), 10);
    ScreenMetrics::clearCanvasStyle();
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxTop(), 0);
}

TEST_F(ScreenMetricsTest, LengthsAreReadWithTheirUnits) {
    using L = ScreenMetrics::Length;
    struct Case {
        const char* text;
        float value;
        L::Unit unit;
    } cases[] = {
        {"100%", 100, L::PERCENT},
        {" -128px ", -128, L::PX},
        {"100vw", 100, L::VW},
        {"5VH", 5, L::VH},
        {"50vmin", 50, L::VMIN},
        {"2.5vmax", 2.5f, L::VMAX},
        {"0", 0, L::PX},
        {"+.5px", 0.5f, L::PX},
        {"12", 12, L::PX},
        {"10.7em", 10, L::PX},
        {"auto", 0, L::NONE},
        {"", 0, L::NONE},
        {"calc(100% - 1px)", 0, L::NONE},
        // CSS numbers take exponents; one beyond single precision is the
        // largest float; words that read as numbers elsewhere are none.
        {"1e3px", 1000, L::PX},
        {"1E-40PX", 1e-40f, L::PX},
        {"2.5e+1%", 25, L::PERCENT},
        {"-3e38vmin", -3e38f, L::VMIN},
        {"1e39px", std::numeric_limits<float>::max(), L::PX},
        {"inf", 0, L::NONE},
        {"nanpx", 0, L::NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const L l = L::parse(c.text);
        EXPECT_EQ(l.unit, c.unit);
        EXPECT_FLOAT_EQ(l.value, c.value);
    }
}

// Lengths far past the window are held at Chromium's layout limit, so the
// box stays finite, and the box mapped to the drawable (at 3 pixels a
// point) stays where a place plus a size fits in an int.
TEST_F(ScreenMetricsTest, HugeLengthsStayWithinTheLayoutLimit) {
    struct Case {
        std::vector<std::pair<const char*, const char*>> declarations;
        float x, y, w, h;
    } cases[] = {
        {{{"width", "1e38px"}}, 0, 0, 33554428, 20971518},
        {{{"width", "1e38%"}}, 0, 0, 33554432, 20971520},
        {{{"height", "3e38vmin"}}, 0, 0, 33554432, 33554428},
        {{{"transform", "translate(1e38%, -1e38%)"}},
         3.4028232737618185e+32f,
         -3.4028232737618185e+32f,
         256,
         160},
        {{{"transform", "translate(1e38px, -1e38px)"}}, 33554428, -33554430, 256, 160},
        {{{"position", "absolute"}, {"left", "1e38px"}, {"top", "-1e38px"}}, 33554428, -33554430, 256, 160},
        {{{"position", "absolute"}, {"marginLeft", "-1e38%"}, {"marginTop", "1e38vw"}},
         -33554432,
         33554428,
         256,
         160},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declarations.front().second);
        layOut({512, 320, 3}, 256, 160, c.declarations);
        EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxLeft(), c.x);
        EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasBoxTop(), c.y);
        EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), c.w);
        EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleHeight(), c.h);
        for (float v : {ScreenMetrics::getScaleX(), ScreenMetrics::getScaleY(), ScreenMetrics::getOffsetX(),
                        ScreenMetrics::getOffsetY()})
            EXPECT_TRUE(std::isfinite(v));
        const auto r = ScreenMetrics::canvasBox();
        const long long limit = std::numeric_limits<int>::max();
        EXPECT_LT(std::llabs(static_cast<long long>(r.x) + r.width), limit);
        EXPECT_LT(std::llabs(static_cast<long long>(r.y) + r.height), limit);
        EXPECT_TRUE(ScreenMetrics::hasSizedBox());
    }
}

// Style changes before the view has a frame divide by nothing.
TEST_F(ScreenMetricsTest, ZeroViewSizeIsGuarded) {
    ScreenMetrics::setCanvasWidth(640);
    ScreenMetrics::setCanvasHeight(480);
    ScreenMetrics::setCanvasStyleLeft(10);
    ScreenMetrics::setCanvasStyleWidth(320);
    for (float v : {ScreenMetrics::getScaleX(), ScreenMetrics::getScaleY(), ScreenMetrics::getOffsetX(),
                    ScreenMetrics::getOffsetY()})
        EXPECT_TRUE(std::isfinite(v));
    EXPECT_FLOAT_EQ(ScreenMetrics::getScaleX(), 1);
    EXPECT_FLOAT_EQ(ScreenMetrics::getOffsetX(), 0);
    ScreenMetrics::setViewGeometry(0, 0, 0); // no frame, no scale
    EXPECT_TRUE(std::isfinite(ScreenMetrics::getScaleX()));
    EXPECT_FLOAT_EQ(ScreenMetrics::getDevicePixelRatio(), 1);
    const auto r = ScreenMetrics::mapToPixels(1, 2, 3, 4);
    EXPECT_EQ(r.x, 1);
    EXPECT_EQ(r.width, 3);
}

namespace {

class OrientationContext : public nimbo::NativeContext {
public:
    void applyOrientation() override { ++calls; }
    int calls = 0;
};

} // namespace

TEST_F(ScreenMetricsTest, RotatedTransformReframesOnTheMainThread) {
    OrientationContext runtime;
    ScreenMetrics::reset(&runtime);
    nimbo::AsyncTaskSystem tasks(&runtime);
    ASSERT_TRUE(tasks.init());
    ScreenMetrics::setViewGeometry(100, 200, 1);
    ScreenMetrics::setCanvasWidth(100);
    const float before = ScreenMetrics::getCanvasStyleWidth();
    ScreenMetrics::setCanvasStyleTransform(0, 1, -1, 0, 0, 0);
    EXPECT_FALSE(ScreenMetrics::hasTransform());
    EXPECT_FLOAT_EQ(ScreenMetrics::getCanvasStyleWidth(), before);
    EXPECT_EQ(runtime.calls, 0); // not during the script's call
    nimbo::AsyncTaskPool::runMainThreadTasks();
    EXPECT_EQ(runtime.calls, 1);
}
