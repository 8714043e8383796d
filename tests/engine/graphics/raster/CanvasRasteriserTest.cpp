// The canvas wrapper's conversions of packed colours, composite numbers, line
// caps and packed gradient stop arrays, on a real rasteriser and GL back-end.
#include <cstring>

#include "RasterTestSupport.h"
#include "engine/graphics/raster/CanvasRasteriser.h"

using namespace nimbo;
using namespace rastertest;

namespace {

class CanvasRasteriserTest : public RasterTest {
protected:
    void SetUp() override {
        RasterTest::SetUp();
        ASSERT_TRUE(canvas_.create(0, target_.fbo, target_.stencil));
        canvas_.beginFrame(target_.w, target_.h);
    }
    void TearDown() override {
        canvas_.destroy();
        RasterTest::TearDown();
    }
    const VectorState& state() const { return canvas_.context()->state(); }
    GLVectorBackend& canvasBackend() { return *GLVectorBackend::fromTable(canvas_.context()->backend()); }

    CanvasRasteriser canvas_;
};

void putFloat(std::vector<std::uint8_t>& b, float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, 4);
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}
void putUint(std::vector<std::uint8_t>& b, std::uint32_t u) {
    for (int i = 0; i < 4; i++)
        b.push_back(static_cast<std::uint8_t>(u >> (8 * i)));
}

} // namespace

TEST_F(CanvasRasteriserTest, PackedValues) {
    canvas_.setFillColor(0xFF000080u);
    const VectorColor c = state().fill.innerColor;
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 0.0f);
    EXPECT_NEAR(c.a, 0.502f, 1e-3);
    canvas_.setStrokeColor(0x00FF00FFu);
    EXPECT_EQ(state().stroke.innerColor, (VectorColor{0, 1, 0, 1}));

    const struct {
        int in, out;
    } caps[] = {{0, CAP_BUTT}, {1, CAP_ROUND}, {2, CAP_SQUARE}, {7, CAP_BUTT}, {-1, CAP_BUTT}};
    for (const auto& c : caps) {
        canvas_.setLineCap(c.in);
        EXPECT_EQ(state().lineCap, c.out) << c.in;
    }
    canvas_.setCompositeOperation(11);
    EXPECT_EQ(state().composite, VectorContext::compositeFor(COMPOSITE_XOR));
    // 0 is outside the canvas numbering: drawn as source-over, not as copy.
    canvas_.setCompositeOperation(0);
    EXPECT_EQ(state().composite, VectorContext::compositeFor(COMPOSITE_SOURCE_OVER));

    canvas_.setLineWidth(4);
    EXPECT_EQ(canvas_.lineWidth(), 4);
    canvas_.setTransform(2, 0, 0, 2, 5, 5);
    canvas_.setTransform(1, 0, 0, 1, 3, 4);
    EXPECT_EQ(canvas_.context()->currentTransform()[4], 3);
    canvas_.arc(1, 0, 0, 10, 0, 1);
    // Anticlockwise from 0 to 1 radian goes the long way round: 5.28
    // radians in three curves.
    EXPECT_EQ(canvas_.context()->commands().size(), 3u + 3 * 7);
}

TEST_F(CanvasRasteriserTest, PackedGradients) {
    // Linear (0, 10) to (20, 50); radial: the circle of radius 50 round
    // (0, 10), from its centre.
    auto header = [](int kind) {
        std::vector<std::uint8_t> b;
        const float linear[4] = {0, 10, 20, 50}, radial[6] = {0, 10, 0, 0, 10, 50};
        for (int i = 0; i < (kind == 0 ? 4 : 6); i++)
            putFloat(b, kind == 0 ? linear[i] : radial[i]);
        return b;
    };
    // Just the header: no stops, a transparent ramp.
    auto bytes = header(0);
    canvas_.setFillGradient(0, bytes.data(), bytes.size());
    const int empty = state().fill.image;
    ASSERT_GT(empty, 0);
    EXPECT_EQ(state().fill.gradientKind, 0);

    // Forty stops are converted completely: the last one colours the end.
    bytes = header(1);
    for (int i = 0; i < 40; i++) {
        putFloat(bytes, i / 39.0f);
        putUint(bytes, i == 39 ? 0x0000FFFFu : 0xFF0000FFu);
    }
    bytes.push_back(1); // a trailing partial stop is ignored
    canvas_.setStrokeGradient(1, bytes.data(), bytes.size());
    EXPECT_EQ(state().stroke.gradientKind, 1);
    EXPECT_EQ(state().stroke.xform[0], 50.0f); // outer radius
    EXPECT_NE(state().stroke.image, empty);
    // Two circles apart are drawn as two circles.
    std::vector<std::uint8_t> apart;
    for (float v : {0.0f, 10.0f, 5.0f, 30.0f, 10.0f, 50.0f})
        putFloat(apart, v);
    canvas_.setFillGradient(1, apart.data(), apart.size());
    EXPECT_EQ(state().fill.gradientKind, 2);
    EXPECT_EQ(state().fill.radius, 5.0f);
    EXPECT_EQ(state().fill.feather, 45.0f);
    EXPECT_EQ(state().fill.extent[0], 30.0f);
    canvas_.setFillGradient(0, bytes.data(), 16);

    // Draw with both and read the ramp's ends back through the picture.
    canvas_.beginPath();
    canvas_.rect(0, 0, 96, 96);
    canvas_.fill();
    canvas_.setLineWidth(6);
    canvas_.beginPath();
    canvas_.moveTo(0, 48);
    canvas_.lineTo(96, 48);
    canvas_.stroke();
    canvas_.endFrame(0);
    const auto px = target_.read();
    auto at = [&](int x, int y, int k) { return int(px[(static_cast<std::size_t>(y) * 96 + x) * 4 + k]); };
    EXPECT_EQ(at(5, 10, 3), 0); // the empty gradient draws nothing
    // Centre (0, 10), radius 50: 38 pixels out it is still the red of the
    // first 39 stops; beyond the radius it is the last texel, which holds
    // the colour 1023/1024 of the way along (nearly the last stop's blue).
    EXPECT_EQ(at(0, 48, 0), 255);
    EXPECT_GE(at(95, 48, 2), 240);
    EXPECT_LE(at(95, 48, 0), 15);

    // A header that is too short is refused.
    canvas_.beginFrame(96, 96);
    const int before = state().fill.image;
    canvas_.setFillGradient(0, bytes.data(), 8);
    EXPECT_EQ(state().fill.image, before);
}
