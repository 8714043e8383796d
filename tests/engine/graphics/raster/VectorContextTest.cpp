// The rasteriser's state, paths, flattening and tessellation, read on the CPU
// from its path cache and from what its GL back-end recorded before a flush.
#include <algorithm>
#include <cmath>
#include <limits>

#include "RasterTestSupport.h"
#include "engine/graphics/GraphicsTestSupport.h"

using namespace nimbo;
using namespace rastertest;

namespace {

constexpr float kPi = 3.14159265358979323846f;

class VectorContextTest : public RasterTest {
protected:
    VectorContext& vg() {
        if (!vg_) {
            makeContext();
            begin();
        }
        return *vg_;
    }
    const std::vector<GLVectorBackend::BackendCall>& calls() { return backend().calls(); }
    int countCalls(int kind) {
        int n = 0;
        for (const auto& c : calls())
            n += c.kind == kind;
        return n;
    }
    std::vector<PathPoint> points(int path = 0) {
        const PathCache& c = vg().cache();
        const VectorPath& p = c.paths[static_cast<std::size_t>(path)];
        return {c.points.begin() + p.first, c.points.begin() + p.first + p.count};
    }
    // Extent of the recorded vertices of the last call.
    void lastCallExtent(float& minX, float& minY, float& maxX, float& maxY) {
        minX = minY = 1e9f;
        maxX = maxY = -1e9f;
        const auto& call = calls().back();
        for (int i = 0; i < call.pathCount; i++) {
            const auto& r = backend().pathRanges()[static_cast<std::size_t>(call.pathOffset + i)];
            for (int k = 0; k < r.stripCount; k++) {
                const VectorVertex& v = backend().vertices()[static_cast<std::size_t>(r.stripOffset + k)];
                minX = std::min(minX, v.x);
                minY = std::min(minY, v.y);
                maxX = std::max(maxX, v.x);
                maxY = std::max(maxY, v.y);
            }
        }
    }
};

} // namespace

TEST_F(VectorContextTest, PathCommandsAreStoredTransformed) {
    VectorContext& v = vg();
    v.translate(10, 20);
    v.scale(2, 2);
    v.moveTo(1, 1);
    v.lineTo(3, 1);
    v.quadTo(4, 4, 5, 1);
    const auto expectCommands = [&](const std::vector<float>& want) {
        ASSERT_EQ(v.commands().size(), want.size());
        for (std::size_t i = 0; i < want.size(); i++)
            EXPECT_NEAR(v.commands()[i], want[i], 1e-4f) << "float " << i;
    };
    expectCommands({0, 12, 22, 1, 16, 22, 2,
                    // control points of the quadratic, 2/3 of the way to (4, 4)
                    10 + 2 * (3 + 2.0f / 3.0f), 20 + 2 * 3, 10 + 2 * (5 - 2.0f / 3.0f), 20 + 2 * 3, 20, 22});
    // A quadratic after the transform changed starts where the last point
    // was placed, (20, 22); its control and end are placed by the new
    // transform, at (14, 22) and (16, 20).
    v.translate(1, 0);
    v.quadTo(1, 1, 2, 0);
    expectCommands({0,
                    12,
                    22,
                    1,
                    16,
                    22,
                    2,
                    10 + 2 * (3 + 2.0f / 3.0f),
                    20 + 2 * 3,
                    10 + 2 * (5 - 2.0f / 3.0f),
                    20 + 2 * 3,
                    20,
                    22,
                    2,
                    20 + 2.0f / 3.0f * (14 - 20),
                    22,
                    16 + 2.0f / 3.0f * (14 - 16),
                    20 + 2.0f / 3.0f * (22 - 20),
                    16,
                    20});
    v.beginPath();
    EXPECT_TRUE(v.commands().empty());
    EXPECT_TRUE(v.cache().paths.empty());
}

TEST_F(VectorContextTest, FlatteningEdgeCases) {
    VectorContext& v = vg();
    // A line with no open subpath starts one where it ends; the next line
    // draws from there.
    v.lineTo(10, 10);
    v.lineTo(30, 10);
    v.stroke();
    ASSERT_EQ(v.cache().paths.size(), 1u);
    ASSERT_EQ(points().size(), 2u);
    EXPECT_EQ(points()[0].x, 10);
    EXPECT_EQ(points()[1].x, 30);

    // A curve with no point yet adds nothing.
    v.beginPath();
    v.bezierTo(1, 1, 2, 2, 3, 3);
    v.fill();
    EXPECT_TRUE(v.cache().points.empty());

    // A last point within 0.01 of the first closes the path, one point fewer.
    v.beginPath();
    v.moveTo(10, 10);
    v.lineTo(50, 10);
    v.lineTo(50, 50);
    v.lineTo(10.005f, 10.005f);
    v.fill();
    EXPECT_EQ(points().size(), 3u);
    EXPECT_EQ(v.cache().paths[0].closed, 1);
}

TEST_F(VectorContextTest, APathGrowsAfterItWasDrawnAndSurvivesTheFrame) {
    VectorContext& v = vg();
    v.moveTo(10, 10);
    v.lineTo(50, 10);
    v.fill();
    v.lineTo(50, 50);
    // Filling puts this outline in the solid orientation (reversed)...
    v.fill();
    EXPECT_EQ(points().size(), 3u);
    end();
    begin();
    // ...yet the path grows from its real end, (50, 50), in the next frame.
    v.lineTo(10, 50);
    v.stroke();
    const auto pts = points();
    ASSERT_EQ(pts.size(), 4u);
    const bool forward = pts[0].x == 10 && pts[0].y == 10;
    const PathPoint& c = pts[forward ? 2 : 1];
    const PathPoint& d = pts[forward ? 3 : 0];
    EXPECT_TRUE(c.x == 50 && c.y == 50);
    EXPECT_TRUE(d.x == 10 && d.y == 50);
    // A path closed by landing on its first point reopens when it grows.
    v.beginPath();
    v.moveTo(10, 10);
    v.lineTo(50, 10);
    v.lineTo(10, 10);
    v.stroke();
    EXPECT_EQ(points().size(), 2u);
    v.lineTo(10, 60);
    v.stroke();
    EXPECT_EQ(points().size(), 4u);
    EXPECT_EQ(v.cache().paths[0].closed, 0);
}

TEST_F(VectorContextTest, FullArcsAreFourBeziersInEitherDirection) {
    for (int dir : {DIRECTION_CW, DIRECTION_CCW}) {
        for (float sweep : {2 * kPi, 7.0f}) {
            VectorContext& v = vg();
            v.beginPath();
            v.arc(48, 48, 30, 0, dir == DIRECTION_CW ? sweep : -sweep, dir);
            ASSERT_EQ(v.commands().size(), 3u + 4 * 7) << dir << " " << sweep;
            EXPECT_EQ(v.commands()[0], VectorContext::CMD_MOVETO);
            // The circle's flattening keeps every point within the
            // tessellation tolerance of the radius.
            v.fill();
            for (const PathPoint& p : points())
                EXPECT_NEAR(std::hypot(p.x - 48, p.y - 48), 30, 0.25f);
            EXPECT_NEAR(v.commands()[1], 78, 1e-3);
        }
    }
}

TEST_F(VectorContextTest, FillGeometryAndFringe) {
    VectorContext& v = vg();
    // Off the pixel grid across (on it, the rectangle goes as fillRect's).
    v.rect(10.25f, 20, 40, 30);
    v.fill();
    const VectorPath& path = v.cache().paths[0];
    EXPECT_EQ(path.convex, 1);
    for (const PathPoint& p : points())
        EXPECT_TRUE(p.flags & POINT_LEFT);
    // Fill vertices sit half a fringe inside the outline, the fringe runs
    // from there (u 0.5) to half a fringe outside (u 1).
    ASSERT_EQ(path.fillCount, 4);
    for (int i = 0; i < path.fillCount; i++) {
        const VectorVertex& fv = path.fill[i];
        EXPECT_TRUE(fv.x == 10.75f || fv.x == 49.75f) << fv.x;
        EXPECT_TRUE(fv.y == 20.5f || fv.y == 49.5f) << fv.y;
        EXPECT_EQ(fv.u, 0.5f);
    }
    ASSERT_EQ(path.strokeCount, 10);
    for (int i = 0; i < path.strokeCount; i++) {
        const VectorVertex& sv = path.stroke[i];
        if (sv.u == 1.0f) {
            EXPECT_TRUE(sv.x == 9.75f || sv.x == 50.75f) << sv.x;
        } else {
            EXPECT_EQ(sv.u, 0.5f);
            EXPECT_TRUE(sv.x == 10.75f || sv.x == 49.75f) << sv.x;
        }
    }
    EXPECT_EQ(calls().back().kind, GLVectorBackend::CALL_CONVEX_FILL);

    // A self-intersecting star turns the same way at every point and is still
    // not convex.
    v.beginPath();
    for (int k = 0; k < 5; k++) {
        const float a = -kPi / 2 + k * 4 * kPi / 5;
        if (k == 0)
            v.moveTo(48 + 40 * std::cos(a), 48 + 40 * std::sin(a));
        else
            v.lineTo(48 + 40 * std::cos(a), 48 + 40 * std::sin(a));
    }
    v.fill();
    EXPECT_EQ(v.cache().paths[0].convex, 0);
    EXPECT_EQ(calls().back().kind, GLVectorBackend::CALL_FILL);
}

TEST_F(VectorContextTest, StrokeWidthsCapsAndClamps) {
    struct Case {
        float width;
        int cap;
        float scale;
        float halfExtentY; // half the stroke plus half a fringe
        float startX;      // leftmost vertex of a line starting at x = 20
        float alpha;       // stroke paint alpha handed to the back-end
    };
    const Case cases[] = {
        {10, CAP_BUTT, 1, 5.5f, 19.5f, 1},
        {10, CAP_SQUARE, 1, 5.5f, 14.5f, 1},
        {10, CAP_ROUND, 1, 5.5f, 14.5f, 1},
        // Thinner than a pixel: one pixel wide, alpha by the coverage squared.
        {0.5f, CAP_BUTT, 1, 1.0f, 19.5f, 0.25f},
        // Browsers draw any width; here a stroke is at most 200 pixels wide.
        {1000, CAP_BUTT, 1, 100.5f, 19.5f, 1},
        {150, CAP_BUTT, 2, 100.5f, 19.5f, 1},
    };
    for (const Case& c : cases) {
        makeContext();
        begin();
        VectorContext& v = *vg_;
        v.scale(c.scale, c.scale);
        v.moveTo(20 / c.scale, 48 / c.scale);
        v.lineTo(70 / c.scale, 48 / c.scale);
        v.setStrokeWidth(c.width);
        v.setLineCap(c.cap);
        v.stroke();
        float minX, minY, maxX, maxY;
        lastCallExtent(minX, minY, maxX, maxY);
        EXPECT_NEAR(maxY - 48, c.halfExtentY, 1e-3) << c.width << " cap " << c.cap;
        EXPECT_NEAR(48 - minY, c.halfExtentY, 1e-3) << c.width << " cap " << c.cap;
        // (a round cap's fan need not have a vertex exactly at its tip)
        EXPECT_NEAR(minX, c.startX, 0.3) << c.width << " cap " << c.cap;
        EXPECT_FLOAT_EQ(calls().back().strokeWidth, std::clamp(c.width * c.scale, 1.0f, 200.0f));
        const float* block = backend().uniformBlock(calls().back().uniformOffset);
        EXPECT_NEAR(block[27], c.alpha, 1e-4) << c.width; // inner colour alpha
    }
}

TEST_F(VectorContextTest, FillRectLeavesTheCurrentPathAlone) {
    VectorContext& v = vg();
    v.moveTo(10, 10);
    v.lineTo(50, 50);
    const std::vector<float> before = v.commands();
    v.fillRect(0, 0, 20, 20);
    v.lineTo(90, 10);
    v.stroke();
    EXPECT_EQ(v.commands().size(), before.size() + 3);
    EXPECT_EQ(points().size(), 3u);
}

// A rectangle on whole pixels along the axes needs no fringe; one along the
// axes off the grid (half pixels, scaled) goes as one quad half a pixel
// larger all round, whose vertices carry their distances to its edges; a
// turned one keeps its outline and fringe.
TEST_F(VectorContextTest, RectanglesGoWithoutAFringeUnlessTurned) {
    enum Kind { PLAIN, QUAD, FRINGE };
    struct Case {
        const char* name;
        float x, y, w, h, turn, scale;
        Kind kind;
        float box[4]; // the quad's left, top, right, bottom
    } cases[] = {
        {"whole pixels", 4, 6, 20, 10, 0, 1, PLAIN, {}},
        {"whole pixels, scaled by 2", 2, 3, 10, 5, 0, 2, PLAIN, {}},
        {"half pixels", 4.5f, 6, 20, 10, 0, 1, QUAD, {4, 5.5f, 25, 16.5f}},
        {"scaled off the grid", 4, 6, 20, 10, 0, 1.25f, QUAD, {4.5f, 7, 30.5f, 20.5f}},
        {"negative size", 24.5f, 16, -20, -10, 0, 1, QUAD, {4, 5.5f, 25, 16.5f}},
        {"turned", 4, 6, 20, 10, 0.3f, 1, FRINGE, {}},
        {"turned a quarter", 4, 6, 20, 10, kPi / 2, 1, FRINGE, {}}, // sin and cos are not exact
    };
    for (const Case& c : cases) {
        VectorContext& v = vg();
        v.save();
        v.scale(c.scale, c.scale);
        v.rotate(c.turn);
        v.fillRect(c.x, c.y, c.w, c.h);
        v.restore();
        const auto& call = calls().back();
        const auto& r =
            backend().pathRanges()[static_cast<std::size_t>(call.pathOffset + call.pathCount - 1)];
        EXPECT_EQ(r.stripCount > 0, c.kind == FRINGE) << c.name;
        EXPECT_EQ(r.rect, c.kind == QUAD) << c.name;
        EXPECT_EQ(r.fillCount, 4) << c.name;
        if (c.kind != QUAD)
            continue;
        const auto& verts = backend().vertices();
        float box[4] = {1e9f, 1e9f, -1e9f, -1e9f};
        for (int k = 0; k < 4; k++) {
            const VectorVertex& p = verts[static_cast<std::size_t>(r.fillOffset + k)];
            box[0] = std::min(box[0], p.x);
            box[1] = std::min(box[1], p.y);
            box[2] = std::max(box[2], p.x);
            box[3] = std::max(box[3], p.y);
        }
        for (int k = 0; k < 4; k++)
            EXPECT_FLOAT_EQ(box[k], c.box[k]) << c.name;
    }
    // The same rectangles as paths (rect, then fill): on whole pixels they
    // go as fillRect's, without a fringe; elsewhere as outlines with theirs.
    for (const Case& c : cases) {
        VectorContext& v = vg();
        v.save();
        v.scale(c.scale, c.scale);
        v.rotate(c.turn);
        v.beginPath();
        v.rect(c.x, c.y, c.w, c.h);
        v.fill();
        v.restore();
        const auto& call = calls().back();
        const auto& r =
            backend().pathRanges()[static_cast<std::size_t>(call.pathOffset + call.pathCount - 1)];
        EXPECT_EQ(r.stripCount > 0, c.kind != PLAIN) << c.name << ", as a path";
        EXPECT_FALSE(r.rect) << c.name << ", as a path";
        EXPECT_EQ(r.fillCount, 4) << c.name << ", as a path";
    }
}

TEST_F(VectorContextTest, StateStackHoldsThirtyTwoStates) {
    VectorContext& v = vg();
    v.setStrokeWidth(3);
    for (int i = 0; i < 40; i++)
        v.save();
    EXPECT_EQ(v.stateCount(), VectorContext::kMaxStates);
    v.setStrokeWidth(9);
    for (int i = 0; i < 40; i++)
        v.restore();
    EXPECT_EQ(v.stateCount(), 1);
    EXPECT_EQ(v.strokeWidth(), 3);
    // A new frame starts from the reset values.
    end();
    begin();
    EXPECT_EQ(v.strokeWidth(), 1);
    EXPECT_EQ(v.state().fill, VectorPaint::color({1, 1, 1, 1}));
    EXPECT_EQ(v.state().lineJoin, JOIN_MITER);
    EXPECT_EQ(v.state().miterLimit, 10);
}

TEST_F(VectorContextTest, ClipsArePoppedWithTheirState) {
    VectorContext& v = vg();
    v.rect(0, 0, 10, 10);
    // clip; save; restore: the saved state made no clip, so nothing pops.
    v.clip();
    v.save();
    v.restore();
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_CLIP_POP), 0);
    // Two clips in one state are both popped with it.
    v.save();
    v.clip();
    v.clip();
    v.restore();
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_CLIP_PUSH), 3);
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_CLIP_POP), 2);
    // The bottom state cannot be restored, so its clip stays.
    v.restore();
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_CLIP_POP), 2);
    end();
    EXPECT_EQ(backend().clipDepth(), 1u);
}

TEST_F(VectorContextTest, CompositeOperationTable) {
    struct Case {
        int op;
        int src, dst;
    };
    const Case cases[] = {
        {COMPOSITE_SOURCE_OVER, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA},
        {COMPOSITE_SOURCE_IN, BLEND_DST_ALPHA, BLEND_ZERO},
        {COMPOSITE_SOURCE_OUT, BLEND_ONE_MINUS_DST_ALPHA, BLEND_ZERO},
        {COMPOSITE_SOURCE_ATOP, BLEND_DST_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA},
        {COMPOSITE_DESTINATION_OVER, BLEND_ONE_MINUS_DST_ALPHA, BLEND_ONE},
        {COMPOSITE_DESTINATION_IN, BLEND_ZERO, BLEND_SRC_ALPHA},
        {COMPOSITE_DESTINATION_OUT, BLEND_ZERO, BLEND_ONE_MINUS_SRC_ALPHA},
        {COMPOSITE_DESTINATION_ATOP, BLEND_ONE_MINUS_DST_ALPHA, BLEND_SRC_ALPHA},
        {COMPOSITE_LIGHTER, BLEND_ONE, BLEND_ONE},
        {COMPOSITE_COPY, BLEND_ONE, BLEND_ZERO},
        {COMPOSITE_XOR, BLEND_ONE_MINUS_DST_ALPHA, BLEND_ONE_MINUS_SRC_ALPHA},
        // Unknown numbers draw as source-over rather than wiping the picture.
        {-1, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA},
        {COMPOSITE_COUNT, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA},
    };
    for (const Case& c : cases) {
        const CompositeState s = VectorContext::compositeFor(c.op);
        EXPECT_EQ(s, (CompositeState{c.src, c.dst, c.src, c.dst})) << c.op;
    }
    // The blend modes set colour and alpha apart; multiply's first pass
    // keeps the destination's alpha for the backend's second.
    EXPECT_EQ(VectorContext::compositeFor(COMPOSITE_SCREEN),
              (CompositeState{BLEND_ONE, BLEND_ONE_MINUS_SRC_COLOR, BLEND_ONE, BLEND_ONE_MINUS_SRC_ALPHA}));
    EXPECT_EQ(VectorContext::compositeFor(COMPOSITE_MULTIPLY),
              (CompositeState{BLEND_DST_COLOR, BLEND_ONE_MINUS_SRC_ALPHA, BLEND_ZERO, BLEND_ONE}));
    GLenum gl[4];
    GLVectorBackend::blendFor({BLEND_DST_ALPHA, BLEND_ZERO, 3, BLEND_ZERO}, gl);
    EXPECT_EQ(gl[0], GLenum(GL_ONE));
    EXPECT_EQ(gl[1], GLenum(GL_ONE_MINUS_SRC_ALPHA));
}

TEST_F(VectorContextTest, GradientRamps) {
    const VectorColor red{1, 0, 0, 1}, blue{0, 0, 1, 1};
    auto texel = [](const std::vector<std::uint8_t>& r, int i, int k) {
        return int(r[static_cast<std::size_t>(i) * 4 + k]);
    };

    const VectorStop one[] = {{0.3f, red}};
    auto ramp = VectorContext::buildRamp(one, 1);
    for (int i : {0, 511, 1023})
        EXPECT_EQ(texel(ramp, i, 0), 255) << i;

    const VectorStop hard[] = {{0.5f, red}, {0.5f, blue}};
    ramp = VectorContext::buildRamp(hard, 2);
    EXPECT_EQ(texel(ramp, 511, 0), 255);
    EXPECT_EQ(texel(ramp, 512, 2), 255);
    EXPECT_EQ(texel(ramp, 512, 0), 0);

    const VectorStop two[] = {{0, red}, {1, blue}};
    ramp = VectorContext::buildRamp(two, 2);
    EXPECT_EQ(texel(ramp, 0, 0), 255);
    EXPECT_NEAR(texel(ramp, 512, 2), 127, 1);

    // The end texels are the end colours themselves, which every position
    // beyond an end takes, however close the next stop lies (at their
    // centres these stops' mixes were half and half).
    const VectorColor green{0, 1, 0, 1};
    const VectorStop close[] = {{0, green}, {0.0005f, red}, {0.9996f, red}, {1, blue}};
    ramp = VectorContext::buildRamp(close, 4);
    EXPECT_EQ(texel(ramp, 0, 0), 0);
    EXPECT_EQ(texel(ramp, 0, 1), 255);
    EXPECT_EQ(texel(ramp, 1023, 0), 0);
    EXPECT_EQ(texel(ramp, 1023, 2), 255);

    // No stops: a transparent ramp; a non-finite offset is skipped.
    ramp = VectorContext::buildRamp(nullptr, 0);
    EXPECT_EQ(*std::max_element(ramp.begin(), ramp.end()), 0);
    const VectorStop bad[] = {{std::numeric_limits<float>::quiet_NaN(), red}, {0.0f, blue}};
    ramp = VectorContext::buildRamp(bad, 2);
    EXPECT_EQ(texel(ramp, 700, 2), 255);
    EXPECT_EQ(texel(ramp, 700, 0), 0);

    // A replaced ramp lives until the flush that draws with it.
    VectorContext& v = vg();
    const int first = v.linearGradient(two, 2, 0, 0, 10, 0).image;
    const int second = v.radialGradient(two, 2, 5, 5, 0, 5, 5, 10).image;
    EXPECT_NE(first, second);
    EXPECT_NE(backend().findTexture(first), nullptr);
    end();
    EXPECT_EQ(backend().findTexture(first), nullptr);
    EXPECT_NE(backend().findTexture(second), nullptr);
}

TEST_F(VectorContextTest, CallMerging) {
    VectorContext& v = vg();
    // Convex fills of plain colours merge whatever the colour: one indexed
    // draw.
    v.setFillColor({1, 0, 0, 1});
    v.fillRect(0, 0, 10, 10);
    v.setFillColor({0, 0, 1, 0.5f});
    v.fillRect(20, 0, 10, 10);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].pathCount, 2);
    // Non-convex fills never merge (their windings would add up).
    for (int i = 0; i < 2; i++) {
        v.beginPath();
        v.moveTo(0, 0);
        v.lineTo(40, 0);
        v.lineTo(20, 10);
        v.lineTo(40, 20);
        v.lineTo(0, 20);
        v.fill();
    }
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_FILL), 2);
    // Opaque strokes of one width merge; another width does not; a
    // translucent stroke never does.
    auto strokeLine = [&](float width, float alpha) {
        v.beginPath();
        v.moveTo(0, 50);
        v.lineTo(90, 50);
        v.setStrokeColor({0, 0, 0, alpha});
        v.setStrokeWidth(width);
        v.stroke();
    };
    strokeLine(4, 1);
    strokeLine(4, 1);
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_STROKE), 1);
    strokeLine(6, 1);
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_STROKE), 2);
    strokeLine(6, 0.5f);
    strokeLine(6, 0.5f);
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_STROKE), 4);
    // Another composite operation never merges.
    v.setCompositeOperation(COMPOSITE_COPY);
    v.fillRect(0, 0, 10, 10);
    v.fillRect(20, 0, 10, 10);
    EXPECT_EQ(countCalls(GLVectorBackend::CALL_CONVEX_FILL), 3);
}

TEST_F(VectorContextTest, BadInputIsRefusedOrClampedWithoutHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    VectorContext& v = vg();
    {
        gfxtest::LogCapture log;
        v.moveTo(nan, 0);
        v.lineTo(inf, 5);
        v.rect(0, 0, nan, 4);
        v.arc(0, 0, inf, 0, 1, DIRECTION_CW);
        v.arc(0, 0, 5, 0, nan, DIRECTION_CW);
        EXPECT_TRUE(v.commands().empty());
        v.scale(inf, 1);
        v.translate(1e38f, 0);
        v.scale(1e30f, 1);
        v.moveTo(1e30f, 5); // overflows in the transform
        EXPECT_TRUE(v.commands().empty());
        EXPECT_TRUE(log.contains("refused"));
        v.resetTransform();
        v.setStrokeWidth(nan);
        v.setGlobalAlpha(nan);
        v.fillRect(nan, 0, 1, 1);
        v.fill();
        v.stroke();
        EXPECT_EQ(v.strokeWidth(), 1);
        EXPECT_EQ(v.state().alpha, 1);
        const VectorStop s[] = {{0, {1, 0, 0, 1}}};
        EXPECT_EQ(v.linearGradient(s, 1, nan, 0, 1, 0).image, 0);
    }
    // A million points fill and stroke in bounded time and memory (kept in a
    // small square, so that the software rasteriser has little to cover).
    v.beginPath();
    v.moveTo(0, 0);
    for (int i = 0; i < 1000000; i++)
        v.lineTo(static_cast<float>(i % 4), static_cast<float>((i * 3) % 5));
    v.fill();
    v.stroke();
    EXPECT_GT(v.cache().points.size(), 1000u);
    end();
    // A zero-size frame flushes nothing and harms nothing.
    v.beginFrame(0, 0, 1);
    v.fillRect(0, 0, 10, 10);
    v.endFrame(0);
    // A hundred gradient stops are fine.
    std::vector<VectorStop> many(100);
    for (int i = 0; i < 100; i++)
        many[static_cast<std::size_t>(i)] = {i / 99.0f, {i / 99.0f, 0, 0, 1}};
    begin();
    EXPECT_NE(v.linearGradient(many.data(), 100, 0, 0, 1, 0).image, 0);
    end();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(VectorContextTest, BackendTextures) {
    makeContext();
    GLVectorBackend& b = backend();
    std::vector<std::uint8_t> px(100 * 100 * 4, 7);
    int id = 0;
    {
        gfxtest::LogCapture log;
        id = b.createTexture(TEXTURE_RGBA, 100, 100, IMAGE_REPEAT_X | IMAGE_GENERATE_MIPMAPS, px.data());
        EXPECT_TRUE(
            log.contains("WARNING:Repeat X/Y is not supported for non power-of-two textures (100 x 100)"));
        EXPECT_TRUE(
            log.contains("WARNING:Mip-maps is not support for non power-of-two textures (100 x 100)"));
    }
    ASSERT_GT(id, 0);
    EXPECT_EQ(b.findTexture(id)->flags, 0);
    int w = 0, h = 0;
    EXPECT_TRUE(b.getTextureSize(id, &w, &h));
    EXPECT_EQ(w, 100);
    EXPECT_TRUE(b.updateTexture(id, 0, 10, 100, 5, px.data()));
    EXPECT_FALSE(b.updateTexture(id, 0, 98, 100, 5, px.data())); // past the last row
    EXPECT_TRUE(b.deleteTexture(id));
    EXPECT_FALSE(b.deleteTexture(id));
    EXPECT_FALSE(b.getTextureSize(id, &w, &h));
    // Ids are never reused.
    EXPECT_GT(b.createTexture(TEXTURE_ALPHA, 4, 4, 0, nullptr), id);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
