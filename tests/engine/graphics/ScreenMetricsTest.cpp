// Screen metrics: the canvas-to-pixels mapping for tables of view size, pixel
// ratio, canvas size and style box, and the rotated-transform task.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/graphics/ScreenMetrics.h"
#include "engine/runtime/core/AsyncTaskSystem.h"
#include "engine/runtime/core/NativeContext.h"

using nimbo::ScreenMetrics;

namespace {

class ScreenMetricsTest : public ::testing::Test {
protected:
    void SetUp() override { ScreenMetrics::reset(nullptr); }
    void TearDown() override { ScreenMetrics::reset(nullptr); }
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
