// The graphics node: the box around fills, strokes, shapes and arcs, path
// commands of arcs and rounded rectangles, clear, bad input, and the paths
// replayed into a real 2D canvas context and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/display/DisplayList.h"
#include "engine/display/GraphicsNode.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "platform/gl/GLDisplay.h"

using namespace nimbo;

namespace {

constexpr float kPi = 3.14159265f;

void expectBox(const GraphicsNode& g, float x, float y, float w, float h) {
    EXPECT_FLOAT_EQ(g.box.x, x);
    EXPECT_FLOAT_EQ(g.box.y, y);
    EXPECT_FLOAT_EQ(g.box.width, w);
    EXPECT_FLOAT_EQ(g.box.height, h);
}

TEST(GraphicsNodeTest, BoxFollowsStrokeWidthAndShapes) {
    struct {
        std::int32_t thickness;
        float x, y, w, h;
    } strokes[] = {{1, 0, 0, 11, 11}, {3, -1, -1, 13, 13}, {4, -2, -2, 14, 14}, {0, 0, 0, 10, 10}};
    for (auto s : strokes) {
        GraphicsNode g;
        g.lineStyle(s.thickness, 0xFF0000, 1);
        g.drawRect(0, 0, 10, 10);
        expectBox(g, s.x, s.y, s.w, s.h);
        EXPECT_EQ(g.changed, 1);
    }

    GraphicsNode g;
    g.moveTo(5, 5);
    expectBox(g, 0, 0, 0, 0);
    g.lineTo(10, 10);
    expectBox(g, 5, 5, 5, 5);

    GraphicsNode circle;
    circle.drawCircle(50, 50, 10);
    expectBox(circle, 39, 39, 23, 23);

    // Far coordinates are kept as given.
    GraphicsNode far;
    far.moveTo(5000, 6000);
    far.lineTo(7000, 6500);
    expectBox(far, 5000, 6000, 2000, 500);
    GraphicsNode low;
    low.drawRect(-9000, -9000, 10, 10);
    expectBox(low, -9000, -9000, 10, 10);
}

TEST(GraphicsNodeTest, PathsFillsAndStrokes) {
    GraphicsNode g;
    g.lineStyle(2, 0x00FF00, 1);
    g.beginFill(0x123456, 0.5f);
    ASSERT_EQ(g.paths.size(), 2u);
    EXPECT_EQ(g.paths[0]->kind, GraphicsPath::SOLID_FILL) << "the fill goes under the outline";
    EXPECT_EQ(g.paths[0]->color, 0x1234567Fu);
    EXPECT_EQ(GraphicsNode::packColor(0x1FFFFFF, 1), 0xFFFFFFFFu);
    EXPECT_EQ(GraphicsNode::packColor(0xFF, std::numeric_limits<float>::quiet_NaN()), 0xFF00u);
    g.drawRect(1, 2, 3, 4);
    // move + 4 lines on each path (after the initial move).
    EXPECT_EQ(g.paths[0]->commands.size(), 3u + 15u);
    EXPECT_EQ(g.paths[1]->commands.size(), 3u + 15u);
    g.endFill();
    g.lineStyle(0, 0, 1);
    g.lineTo(50, 50); // no current path: only the box grows
    EXPECT_EQ(g.paths[0]->commands.size(), 18u);
    EXPECT_FLOAT_EQ(g.box.width, 50);

    // Clear forgets the paths and the box, so the texture can shrink.
    g.clear();
    EXPECT_TRUE(g.paths.empty());
    g.drawRect(0, 0, 4, 4);
    expectBox(g, 0, 0, 4, 4);

    // Gradient blocks need their stops.
    const std::uint32_t block[8] = {0, 0, 0, 0, 0, 0, 0, 0xFF0000FF};
    g.beginGradientFill(0, 1, block, 7);
    EXPECT_TRUE(g.paths.empty());
    g.beginGradientFill(0, 1, block, 8);
    ASSERT_EQ(g.paths.size(), 1u);
    EXPECT_EQ(g.paths[0]->gradient.size(), 8u);
    g.beginGradientFill(0, -3, block, 8);
    EXPECT_EQ(g.paths.size(), 1u);
}

TEST(GraphicsNodeTest, ArcsAndRoundRects) {
    GraphicsPath quarter(GraphicsPath::SOLID_FILL);
    quarter.arc(0, 0, 10, 10, 0, kPi / 2, false);
    const auto& c = quarter.commands;
    ASSERT_EQ(c.size(), 3u + 7u);
    EXPECT_EQ(c[0], GraphicsPath::MOVE);
    EXPECT_FLOAT_EQ(c[1], 10);
    EXPECT_EQ(c[3], GraphicsPath::CUBIC);
    EXPECT_NEAR(c[8], 0, 1e-4f);
    EXPECT_NEAR(c[9], 10, 1e-4f);
    float k = 4.0f / 3.0f * std::tan(kPi / 8);
    EXPECT_NEAR(c[5], 10 * k, 1e-4f);

    // A full turn from an angle off the quarter marks closes: five segments.
    GraphicsPath full(GraphicsPath::STROKE);
    full.arc(0, 0, 10, 10, 0.3f, 0.3f + 2 * kPi, false);
    std::size_t cubics = (full.commands.size() - 3) / 7;
    EXPECT_EQ(cubics, 5u);
    EXPECT_NEAR(full.commands.back(), 10 * std::sin(0.3f), 1e-3f);
    EXPECT_NEAR(full.commands[full.commands.size() - 2], 10 * std::cos(0.3f), 1e-3f);
    GraphicsPath wild(GraphicsPath::STROKE);
    wild.arc(0, 0, 10, 10, 0, 1e30f, false);
    EXPECT_LE(wild.commands.size(), 3u + 7u * 8u);
    wild.arc(0, 0, std::numeric_limits<float>::quiet_NaN(), 10, 0, 1, false);

    GraphicsNode semi;
    semi.drawArc(0, 0, 10, -kPi, 0, false);
    EXPECT_FLOAT_EQ(semi.box.y, -10) << "the quadrant at -pi / 2 counts";
    EXPECT_FLOAT_EQ(semi.box.x, -10);

    // A round rect whose radii reach the half sizes is an ellipse.
    GraphicsPath ellipse(GraphicsPath::SOLID_FILL);
    ellipse.roundRect(0, 0, 20, 10, 20, 10);
    EXPECT_EQ(ellipse.commands[3], GraphicsPath::CUBIC);
    // eh of 0 and -1 both follow ew, in the path and in the pen.
    for (float eh : {0.0f, -1.0f}) {
        GraphicsNode rr;
        rr.beginFill(0, 1);
        rr.drawRoundRect(0, 0, 40, 40, 10, eh);
        EXPECT_FLOAT_EQ(rr.penY, 35) << eh;
        EXPECT_FLOAT_EQ(rr.paths[0]->commands[2], 35) << eh; // move to (r, b - ry)
    }
}

class GraphicsReplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        screen_ = GLContextIOS::create();
        ASSERT_TRUE(screen_);
        shared_ =
            new Shared2dContext(std::make_unique<GLContext>(screen_.get(), GLContext::kShared2dAttributes));
        ctx_ = new CanvasRenderingContext2D(nullptr, shared_);
    }
    void TearDown() override {
        if (ctx_)
            ctx_->decRef();
        if (shared_)
            shared_->decRef();
        screen_.reset();
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
        ScreenMetrics::reset(nullptr);
    }
    std::vector<int> at(int x, int y) {
        std::uint8_t p[4] = {};
        EXPECT_TRUE(ctx_->getImageData(x, y, 1, 1, p, 4));
        return {p[0], p[1], p[2], p[3]};
    }

    std::unique_ptr<GLContextIOS> screen_;
    Shared2dContext* shared_ = nullptr;
    CanvasRenderingContext2D* ctx_ = nullptr;
};

TEST_F(GraphicsReplayTest, PathsPaintIntoA2DCanvasSizedToTheBox) {
    GraphicsNode g;
    g.lineStyle(4, 0x0000FF, 1);
    g.beginFill(0xFF0000, 1);
    g.drawRect(10, 20, 40, 30);
    g.endFill();
    g.beginFill(0x00FF00, 1);
    g.drawCircle(70, 35, 8);
    ASSERT_GT(g.box.width, 0);
    ctx_->resize(static_cast<std::uint32_t>(g.box.width), static_cast<std::uint32_t>(g.box.height));
    ctx_->setTransform(1, 0, 0, 1, -g.box.x, -g.box.y);
    g.replay(*ctx_);
    float ox = g.box.x, oy = g.box.y;
    auto px = [&](float x, float y) { return at(static_cast<int>(x - ox), static_cast<int>(y - oy)); };
    // Tolerance: exact colours away from the edges.
    EXPECT_EQ(px(30, 35), (std::vector<int>{255, 0, 0, 255})) << "fill inside the rectangle";
    EXPECT_EQ(px(10, 35), (std::vector<int>{0, 0, 255, 255})) << "outline over the fill's edge";
    EXPECT_EQ(px(70, 35), (std::vector<int>{0, 255, 0, 255})) << "circle";
    EXPECT_EQ(px(60, 22)[3], 0) << "outside every shape";
}

TEST_F(GraphicsReplayTest, LinearGradientRunsAlongItsMatrix) {
    GraphicsNode g;
    // Stops: 0 red, 1 blue; the matrix maps (-1, 0)..(1, 0) onto x 0..20.
    // The shape covers the left half only: the matrix moves the paint, not
    // the path.
    float m[6] = {10, 0, 0, 10, 10, 0};
    std::uint32_t block[10];
    std::memcpy(block, m, sizeof m);
    float zero = 0, one = 1;
    std::memcpy(&block[6], &zero, 4);
    block[7] = 0xFF0000FFu;
    std::memcpy(&block[8], &one, 4);
    block[9] = 0x0000FFFFu;
    g.beginGradientFill(0, 2, block, 10);
    g.drawRect(0, 0, 20, 10);
    ctx_->resize(40, 10);
    g.replay(*ctx_);
    auto left = at(0, 5), right = at(19, 5), mid = at(10, 5);
    // Tolerance 20 per channel for the interpolation over a pixel.
    EXPECT_GT(left[0], 255 - 20);
    EXPECT_LT(left[2], 20);
    EXPECT_GT(right[2], 255 - 20);
    EXPECT_LT(right[0], 20);
    EXPECT_NEAR(mid[0], 128, 20);
    EXPECT_NEAR(mid[2], 128, 20);
    EXPECT_EQ(at(30, 5)[3], 0) << "outside the rectangle";
}

} // namespace
