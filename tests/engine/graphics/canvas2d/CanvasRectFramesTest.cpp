// Frames of plain rectangles, the kind the GL back-end fills on the CPU: with
// rectangles from far past the canvas, one whose far edge comes from single
// precision and empty ones among them the frame still takes the CPU fill, and
// the CPU fill and GL draw the same picture, each rectangle covering exactly
// its share of every pixel it touches.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"

using namespace nimbo;
using canvas2dtest::kSize;

namespace {

struct Rect {
    float x, y, w, h;
    std::uint32_t colour; // opaque 0xRRGGBBFF
};

// A ground, then rectangles reaching far past the canvas (they must be cut
// to it on the way to GL), one from -1e8 whose right edge is
// -1e8 + 100000021 in single precision (24), one from -1e9 ending at 64,
// small ones off the pixel grid, and empty ones, which must draw nothing.
const Rect kFrame[] = {
    {0, 0, kSize, kSize, 0x203040FF},
    {-1e30f, 10.5f, 2e30f, 9, 0xFF0000FF},
    {30.25f, -1e12f, 6, 2e12f, 0x00FF00FF},
    {-1e8f, 40.5f, 1e8f + 21, 8, 0x0000FFFF},
    {-1e9f, 52.25f, 1e9f + 40, 4.5f, 0xFFFF00FF},
    {5.5f, 25.75f, 20, 10.5f, 0xFF00FFFF},
    {44, 22, 9.5f, 0, 0xFFFFFFFF},
    {12.5f, 30, 0, 30, 0xFFFFFFFF},
};

float clamp01(double v) {
    return static_cast<float>(std::min(1.0, std::max(0.0, v)));
}

// The frame's picture by the rules of the canvas: each rectangle covers the
// share of a pixel's area it overlaps and is blended over what is there.
std::vector<std::uint8_t> expectedPicture() {
    std::vector<float> rgb(static_cast<std::size_t>(kSize) * kSize * 3, 0.0f);
    for (const Rect& r : kFrame) {
        // Edges as the context works them out: in single precision.
        const float x0 = r.x, y0 = r.y, x1 = r.x + r.w, y1 = r.y + r.h;
        const float c[3] = {static_cast<float>(r.colour >> 24 & 255) / 255.0f,
                            static_cast<float>(r.colour >> 16 & 255) / 255.0f,
                            static_cast<float>(r.colour >> 8 & 255) / 255.0f};
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                const float cover = clamp01(std::min<double>(x + 1, x1) - std::max<double>(x, x0)) *
                                    clamp01(std::min<double>(y + 1, y1) - std::max<double>(y, y0));
                float* p = &rgb[(static_cast<std::size_t>(y) * kSize + x) * 3];
                for (int k = 0; k < 3; k++)
                    p[k] = p[k] * (1 - cover) + c[k] * cover;
            }
    }
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kSize) * kSize * 4, 255);
    for (std::size_t i = 0; i < rgb.size() / 3; i++)
        for (int k = 0; k < 3; k++)
            px[i * 4 + k] = static_cast<std::uint8_t>(std::lround(rgb[i * 3 + k] * 255.0f));
    return px;
}

void drawFrame(CanvasRenderingContext2D* c) {
    for (const Rect& r : kFrame) {
        c->setFillStyle(r.colour);
        c->fillRect(r.x, r.y, r.w, r.h);
    }
}

// Pixels more than `tolerance` off in any channel, and the first of them.
int pixelsOff(const std::vector<std::uint8_t>& got, const std::vector<std::uint8_t>& want, int tolerance,
              std::string& first) {
    int off = 0;
    for (std::size_t i = 0; i < want.size(); i += 4) {
        bool bad = false;
        for (int k = 0; k < 4; k++)
            bad = bad || std::abs(got[i + k] - want[i + k]) > tolerance;
        if (bad && off++ == 0)
            first = "(" + std::to_string(i / 4 % kSize) + ", " + std::to_string(i / 4 / kSize) + ") got " +
                    std::to_string(got[i]) + "," + std::to_string(got[i + 1]) + "," +
                    std::to_string(got[i + 2]) + "," + std::to_string(got[i + 3]) + " want " +
                    std::to_string(want[i]) + "," + std::to_string(want[i + 1]) + "," +
                    std::to_string(want[i + 2]);
    }
    return off;
}

class RectFramesTest : public canvas2dtest::SharedCanvasTest {};

} // namespace

TEST_F(RectFramesTest, FarAndEmptyRectanglesKeepTheCpuFillAndDrawAsGlDoes) {
    CanvasRenderingContext2D* c = make();
    const auto& backend = *GLVectorBackend::fromTable(c->rasteriser().context()->backend());
    const std::vector<std::uint8_t> want = expectedPicture();

    drawFrame(c);
    c->flush();
    EXPECT_EQ(backend.cpuFlushes(), 1) << "a frame of rectangles is filled on the CPU";
    std::string first;
    EXPECT_EQ(pixelsOff(pixels(c), want, 1, first), 0) << "CPU fill, first at " << first;

    // The same frame with a stroke after it (of no visible colour) goes to GL.
    drawFrame(c);
    c->setStrokeStyle(0x00000000u);
    c->beginPath();
    c->moveTo(1, 1);
    c->lineTo(2, 2);
    c->stroke();
    c->flush();
    EXPECT_EQ(backend.cpuFlushes(), 1) << "a frame with a path is drawn by GL";
    EXPECT_EQ(pixelsOff(pixels(c), want, 1, first), 0) << "GL, first at " << first;
    c->decRef();
}

// A reset at the canvas's own size (a page's `canvas.width = canvas.width`)
// clears in the frame that follows it, as clearRect does: the frame of the
// clear and the rectangles is still filled on the CPU, and the picture is
// clearRect's, translucent rectangles and all.
TEST_F(RectFramesTest, ResetAtTheSameSizeClearsAsClearRectDoes) {
    CanvasRenderingContext2D* reset = make();
    CanvasRenderingContext2D* cleared = make();
    const auto& backend = *GLVectorBackend::fromTable(reset->rasteriser().context()->backend());
    // Enough of the canvas that the CPU fills them however many threads GL has.
    const Rect rects[] = {{2.5f, 3.25f, 40, 30.5f, 0xFF000080},
                          {10, 8, 40.75f, 30, 0x00C0FFFF},
                          {-4.5f, 40.5f, 50, 9, 0x20A040C0}};
    int cpuBefore = 0;
    for (CanvasRenderingContext2D* c : {reset, cleared}) {
        c->setFillStyle(0xFFFF00FFu);
        c->fillRect(0, 0, kSize, kSize);
        c->flush();
        cpuBefore = c == reset ? backend.cpuFlushes() : cpuBefore;
        if (c == reset)
            c->reset();
        else
            c->clearRect(0, 0, kSize, kSize);
        for (const Rect& r : rects) {
            c->setFillStyle(r.colour);
            c->fillRect(r.x, r.y, r.w, r.h);
        }
        c->flush();
    }
    EXPECT_EQ(backend.cpuFlushes(), cpuBefore + 1) << "the frame after the reset is filled on the CPU";
    const std::vector<std::uint8_t> want = pixels(cleared);
    std::string first;
    EXPECT_EQ(pixelsOff(pixels(reset), want, 0, first), 0) << "first at " << first;
    EXPECT_EQ(want[(static_cast<std::size_t>(60) * kSize + 60) * 4 + 3], 0)
        << "cleared where nothing is drawn";
    reset->decRef();
    cleared->decRef();
}

// Frames that start from a clear of the whole canvas in the ways pages start
// them stay on the CPU: a clearRect with a gradient left as the fill style
// (the clear paints transparent black whatever the style), and the frame
// after a size set, which resets the context before it resizes it. The
// picture is the one a plain clearRect gives at that size.
TEST_F(RectFramesTest, FramesStartedByAClearInAnyWayAreFilledOnTheCpu) {
    // A linear gradient from x 0 to 64, red to blue: x0, y0, x1, y1, then
    // (offset, 0xRRGGBBAA) pairs.
    std::vector<std::uint8_t> gradient(4 * 4 + 2 * 8);
    const float ends[4] = {0, 0, kSize, 0};
    const std::pair<float, std::uint32_t> stops[2] = {{0, 0xFF0000FFu}, {1, 0x0000FFFFu}};
    std::memcpy(gradient.data(), ends, sizeof ends);
    for (int i = 0; i < 2; i++) {
        std::memcpy(&gradient[16 + i * 8], &stops[i].first, 4);
        std::memcpy(&gradient[16 + i * 8 + 4], &stops[i].second, 4);
    }
    struct Start {
        const char* what;
        int side; // the canvas's side in the frame
        void (*start)(CanvasRenderingContext2D* c, const std::vector<std::uint8_t>& gradient);
    };
    const Start starts[] = {
        {"clearRect", kSize,
         [](CanvasRenderingContext2D* c, const std::vector<std::uint8_t>&) {
             c->clearRect(0, 0, kSize, kSize);
         }},
        {"clearRect with a gradient fill style", kSize,
         [](CanvasRenderingContext2D* c, const std::vector<std::uint8_t>& g) {
             c->setFillGradient(0, g.data(), g.size());
             c->clearRect(0, 0, kSize, kSize);
         }},
        {"a size set to a larger size", kSize + 16,
         [](CanvasRenderingContext2D* c, const std::vector<std::uint8_t>&) {
             c->reset();
             c->resize(kSize + 16, kSize + 16);
         }},
        {"a size set to a smaller size", kSize - 16,
         [](CanvasRenderingContext2D* c, const std::vector<std::uint8_t>&) {
             c->reset();
             c->resize(kSize - 16, kSize - 16);
         }},
    };
    const Rect rects[] = {{2.5f, 3.25f, 40, 30.5f, 0xFF000080},
                          {10, 8, 40.75f, 30, 0x00C0FFFF},
                          {-4.5f, 40.5f, 50, 9, 0x20A040C0}};
    for (const Start& s : starts) {
        CanvasRenderingContext2D* c = make();
        CanvasRenderingContext2D* plain = make();
        plain->resize(s.side, s.side);
        const auto& backend = *GLVectorBackend::fromTable(c->rasteriser().context()->backend());
        c->setFillStyle(0xFFFF00FFu);
        c->fillRect(0, 0, kSize, kSize);
        c->flush();
        const int before = backend.cpuFlushes();
        s.start(c, gradient);
        plain->clearRect(0, 0, s.side, s.side);
        for (CanvasRenderingContext2D* d : {c, plain})
            for (const Rect& r : rects) {
                d->setFillStyle(r.colour);
                d->fillRect(r.x, r.y, r.w, r.h);
            }
        c->flush();
        plain->flush();
        EXPECT_EQ(backend.cpuFlushes(), before + 1) << s.what;
        ASSERT_EQ(c->width(), s.side) << s.what;
        std::string first;
        EXPECT_EQ(pixelsOff(pixels(c), pixels(plain), 0, first), 0) << s.what << ": first at " << first;
        c->decRef();
        plain->decRef();
    }
}
