// What the rasteriser draws, on Mesa llvmpipe through headless EGL, compared
// with the same scenes drawn by Cairo. Away from edges every channel must be
// within kTolerance (4 of 255) of Cairo's; edge pixels (next to a jump in
// Cairo's picture) only within kEdgeTolerance, since the anti-aliasing of the
// two differs by design.
#include <algorithm>
#include <cmath>
#include <functional>

#include "RasterTestSupport.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageMemory.h"
#include "engine/graphics/raster/DrawCommands.h"

using namespace nimbo;
using namespace rastertest;

namespace {

constexpr float kPi = 3.14159265358979323846f;
constexpr int kSize = 96;

void starPoints(float* xy) {
    for (int k = 0; k < 5; k++) {
        const float a = -kPi / 2 + k * 4 * kPi / 5;
        xy[2 * k] = 48 + 40 * std::cos(a);
        xy[2 * k + 1] = 48 + 40 * std::sin(a);
    }
}

int channel(const std::vector<std::uint8_t>& px, int w, int x, int y, int k) {
    return px[(static_cast<std::size_t>(y) * w + x) * 4 + k];
}

// How far two pictures of the same size differ: the largest channel
// difference, where it is, and how many channels differ by more than 1.
struct Difference {
    int worst = 0, x = 0, y = 0, overOne = 0;
};

Difference difference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    Difference d;
    for (std::size_t i = 0; i < a.size() && i < b.size(); i++) {
        const int off = std::abs(a[i] - b[i]);
        d.overOne += off > 1;
        if (off > d.worst) {
            d.worst = off;
            d.x = static_cast<int>(i / 4 % kSize);
            d.y = static_cast<int>(i / 4 / kSize);
        }
    }
    return d;
}

class RasterPixelTest : public RasterTest {
protected:
    // The frame `record` makes, drawn by GL and by a back-end that may draw
    // it on the CPU, flushed with `flip`: GL's picture, then the other's.
    // Each back-end's count of frames drawn on the CPU must be `cpuFrames`
    // (0 for GL's).
    std::vector<std::uint8_t> glAndCpu(int flip, const std::function<void(VectorContext&)>& record,
                                       int cpuFrames, std::vector<std::uint8_t>& cpuPicture) {
        const int gl = GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES;
        std::vector<std::uint8_t> pictures[2];
        for (int cpu : {0, 1}) {
            VectorContext& vg = makeContext(gl | (cpu ? GLVectorBackend::FLAG_CPU_FRAMES : 0));
            target_.clear();
            begin();
            record(vg);
            GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
            GLStateCache::viewport(0, 0, target_.w, target_.h);
            vg.endFrame(flip);
            EXPECT_EQ(backend().cpuFlushes(), cpu ? cpuFrames : 0) << "flip " << flip;
            // A frame drawn on the CPU stays in memory until the texture is
            // needed: there it is the same picture.
            const std::uint8_t* kept = nullptr;
            int kw = 0, kh = 0;
            bool bottomUp = false;
            const bool inMemory = backend().cpuPicture(kept, kw, kh, bottomUp);
            EXPECT_EQ(inMemory, cpu && cpuFrames > 0) << "flip " << flip;
            backend().syncTexture();
            pictures[cpu] = target_.read();
            if (inMemory)
                EXPECT_TRUE(std::equal(pictures[cpu].begin(), pictures[cpu].end(), kept)) << "flip " << flip;
        }
        cpuPicture = std::move(pictures[1]);
        return std::move(pictures[0]);
    }
};

} // namespace

TEST_F(RasterPixelTest, StarWithEachFillRule) {
    for (int rule : {FILL_NONZERO, FILL_EVENODD}) {
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        float xy[10];
        starPoints(xy);
        vg.beginPath();
        vg.moveTo(xy[0], xy[1]);
        for (int k = 1; k < 5; k++)
            vg.lineTo(xy[2 * k], xy[2 * k + 1]);
        vg.closePath();
        vg.setFillColor({0.1f, 0.6f, 0.2f, 1});
        vg.fill(rule);
        end();
        const auto got = target_.read();

        CairoPicture ref(kSize, kSize);
        cairo_t* cr = ref.cr();
        cairo_move_to(cr, xy[0], xy[1]);
        for (int k = 1; k < 5; k++)
            cairo_line_to(cr, xy[2 * k], xy[2 * k + 1]);
        cairo_close_path(cr);
        cairo_set_source_rgba(cr, 0.1, 0.6, 0.2, 1);
        cairo_set_fill_rule(cr, rule == FILL_EVENODD ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
        cairo_fill(cr);
        const auto want = ref.rgba();
        // An even-odd outline is stencilled as it is and its fringe only
        // fades outwards, so pixels just inside an edge are solid where Cairo
        // gives partial coverage: a looser edge check for that rule.
        expectMatches(got, want, kSize, kSize, rule == FILL_EVENODD ? "star-evenodd" : "star-nonzero",
                      kTolerance, rule == FILL_EVENODD ? 160 : kEdgeTolerance);
        // The centre is filled under non-zero only.
        EXPECT_EQ(channel(got, kSize, 48, 48, 3), rule == FILL_EVENODD ? 0 : 255);
        if (rule == FILL_EVENODD)
            writePng("/tmp/raster-star-evenodd.png", got, kSize, kSize, 4);
    }
}

TEST_F(RasterPixelTest, ThickStrokesWithEachCapAndJoin) {
    struct Case {
        const char* name;
        int cap, join;
        std::vector<float> points;
        cairo_line_cap_t cairoCap;
        cairo_line_join_t cairoJoin;
    };
    // A sharp bend whose miter would be 12.7 widths long: past the limit of
    // 10 it is drawn bevelled, as in browsers and Cairo.
    const std::vector<float> bend = {15, 80, 48, 20, 81, 80};
    const std::vector<float> spike = {10, 30, 86, 48, 10, 66};
    const std::vector<float> needle = {10, 42, 86, 48, 10, 54};
    const std::vector<float> line = {20, 48, 76, 48};
    const Case cases[] = {
        {"cap-butt", CAP_BUTT, JOIN_MITER, line, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"cap-round", CAP_ROUND, JOIN_MITER, line, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_MITER},
        {"cap-square", CAP_SQUARE, JOIN_MITER, line, CAIRO_LINE_CAP_SQUARE, CAIRO_LINE_JOIN_MITER},
        {"join-miter", CAP_BUTT, JOIN_MITER, bend, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"join-miter-spike", CAP_BUTT, JOIN_MITER, spike, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"join-miter-limit", CAP_BUTT, JOIN_MITER, needle, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_MITER},
        {"join-bevel", CAP_BUTT, JOIN_BEVEL, bend, CAIRO_LINE_CAP_BUTT, CAIRO_LINE_JOIN_BEVEL},
        {"join-round", CAP_ROUND, JOIN_ROUND, bend, CAIRO_LINE_CAP_ROUND, CAIRO_LINE_JOIN_ROUND},
    };
    for (const Case& c : cases) {
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        vg.beginPath();
        vg.moveTo(c.points[0], c.points[1]);
        for (std::size_t i = 2; i < c.points.size(); i += 2)
            vg.lineTo(c.points[i], c.points[i + 1]);
        vg.setStrokeColor({0.8f, 0.2f, 0.1f, 1});
        vg.setStrokeWidth(12);
        vg.setLineCap(c.cap);
        vg.setLineJoin(c.join);
        vg.stroke();
        end();
        const auto got = target_.read();

        CairoPicture ref(kSize, kSize);
        cairo_t* cr = ref.cr();
        cairo_move_to(cr, c.points[0], c.points[1]);
        for (std::size_t i = 2; i < c.points.size(); i += 2)
            cairo_line_to(cr, c.points[i], c.points[i + 1]);
        cairo_set_source_rgba(cr, 0.8, 0.2, 0.1, 1);
        cairo_set_line_width(cr, 12);
        cairo_set_line_cap(cr, c.cairoCap);
        cairo_set_line_join(cr, c.cairoJoin);
        cairo_set_miter_limit(cr, 10);
        cairo_stroke(cr);
        expectMatches(got, ref.rgba(), kSize, kSize, c.name);
        if (std::string(c.name) == "join-round")
            writePng("/tmp/raster-join-round.png", got, kSize, kSize, 4);
    }
}

TEST_F(RasterPixelTest, SemiTransparentStrokeBlendsOnceWhereItCrossesItself) {
    VectorContext& vg = makeContext();
    begin();
    vg.beginPath();
    vg.moveTo(10, 10);
    vg.lineTo(86, 86);
    vg.lineTo(86, 10);
    vg.lineTo(10, 86);
    vg.setStrokeColor({0, 0, 1, 0.5f});
    vg.setStrokeWidth(10);
    vg.stroke();
    end();
    CairoPicture ref(kSize, kSize);
    cairo_t* cr = ref.cr();
    cairo_move_to(cr, 10, 10);
    cairo_line_to(cr, 86, 86);
    cairo_line_to(cr, 86, 10);
    cairo_line_to(cr, 10, 86);
    cairo_set_source_rgba(cr, 0, 0, 1, 0.5);
    cairo_set_line_width(cr, 10);
    cairo_stroke(cr);
    expectMatches(target_.read(), ref.rgba(), kSize, kSize, "self-crossing-stroke");
}

TEST_F(RasterPixelTest, LinearAndRadialGradients) {
    const VectorStop stops[] = {{0, {1, 0, 0, 1}}, {0.5f, {0, 1, 0, 1}}, {1, {0, 0, 1, 1}}};
    for (bool radial : {false, true}) {
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        // The inner circle of a radial gradient is not used (radius 0 at the
        // centre here, where browsers and Cairo agree with it).
        VectorPaint paint = radial ? vg.radialGradient(stops, 3, 48, 48, 0, 48, 48, 40)
                                   : vg.linearGradient(stops, 3, 10, 0, 86, 0);
        vg.setFillPaint(paint);
        vg.beginPath();
        vg.rect(4, 4, 88, 88);
        vg.fill();
        end();
        const auto got = target_.read();

        CairoPicture ref(kSize, kSize);
        cairo_t* cr = ref.cr();
        cairo_pattern_t* pat = radial ? cairo_pattern_create_radial(48, 48, 0, 48, 48, 40)
                                      : cairo_pattern_create_linear(10, 0, 86, 0);
        cairo_pattern_add_color_stop_rgba(pat, 0, 1, 0, 0, 1);
        cairo_pattern_add_color_stop_rgba(pat, 0.5, 0, 1, 0, 1);
        cairo_pattern_add_color_stop_rgba(pat, 1, 0, 0, 1, 1);
        cairo_pattern_set_extend(pat, CAIRO_EXTEND_PAD);
        cairo_set_source(cr, pat);
        cairo_rectangle(cr, 4, 4, 88, 88);
        cairo_fill(cr);
        cairo_pattern_destroy(pat);
        expectMatches(got, ref.rgba(), kSize, kSize, radial ? "gradient-radial" : "gradient-linear", 6);
        if (radial)
            writePng("/tmp/raster-gradient-radial.png", got, kSize, kSize, 4);
    }
}

TEST_F(RasterPixelTest, TwoGradientsInOneFrameKeepTheirRamps) {
    VectorContext& vg = makeContext();
    begin();
    const VectorStop red[] = {{0, {1, 0, 0, 1}}, {1, {1, 0, 0, 1}}};
    const VectorStop blue[] = {{0, {0, 0, 1, 1}}, {1, {0, 0, 1, 1}}};
    vg.setFillPaint(vg.linearGradient(red, 2, 0, 0, 96, 0));
    vg.beginPath();
    vg.rect(0, 0, 48, 96);
    vg.fill();
    // The second gradient replaces the first ramp while the first fill is
    // still queued.
    vg.setFillPaint(vg.linearGradient(blue, 2, 0, 0, 96, 0));
    vg.beginPath();
    vg.rect(48, 0, 48, 96);
    vg.fill();
    end();
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 20, 48, 0), 255);
    EXPECT_EQ(channel(px, kSize, 20, 48, 2), 0);
    EXPECT_EQ(channel(px, kSize, 70, 48, 2), 255);
    EXPECT_EQ(channel(px, kSize, 70, 48, 0), 0);
}

TEST_F(RasterPixelTest, NestedClipsIntersectAndPairWithTheirStates) {
    VectorContext& vg = makeContext();
    begin();
    vg.save();
    vg.beginPath();
    vg.rect(16, 16, 56, 56);
    vg.clip();
    // A save and restore that made no clip of its own pops nothing.
    vg.save();
    vg.restore();
    vg.beginPath();
    vg.arc(64, 64, 28, 0, 2 * kPi, DIRECTION_CW);
    vg.clip();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    // Both clips go with the state they were made in.
    vg.restore();
    vg.setFillColor({0, 0, 1, 1});
    vg.fillRect(0, 0, 10, 96);
    end();
    const auto got = target_.read();

    CairoPicture ref(kSize, kSize);
    cairo_t* cr = ref.cr();
    cairo_save(cr);
    cairo_rectangle(cr, 16, 16, 56, 56);
    cairo_clip(cr);
    cairo_arc(cr, 64, 64, 28, 0, 2 * kPi);
    cairo_clip(cr);
    cairo_set_source_rgba(cr, 1, 0, 0, 1);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 0, 0, 1, 1);
    cairo_rectangle(cr, 0, 0, 10, 96);
    cairo_fill(cr);
    // Clip edges are not anti-aliased (the clip is a stencil bit: a pixel is
    // inside when its centre is), while Cairo's are.
    expectMatches(got, ref.rgba(), kSize, kSize, "nested-clips", kTolerance, 160);
    writePng("/tmp/raster-nested-clips.png", got, kSize, kSize, 4);
}

TEST_F(RasterPixelTest, AClipOutlivesTheFrameWhileItsStateLives) {
    VectorContext& vg = makeContext();
    begin();
    vg.beginPath();
    vg.rect(0, 0, 48, 96);
    vg.clip();
    end();
    begin();
    vg.setFillColor({0, 1, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    end();
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 20, 50, 1), 255);
    EXPECT_EQ(channel(px, kSize, 70, 50, 3), 0);
    EXPECT_EQ(backend().clipDepth(), 1u);
}

TEST_F(RasterPixelTest, AnEmptyClipHidesEverything) {
    VectorContext& vg = makeContext();
    begin();
    vg.save();
    vg.beginPath();
    vg.clip();
    vg.setFillColor({1, 1, 1, 1});
    vg.fillRect(0, 0, 96, 96);
    vg.restore();
    end();
    const auto px = target_.read();
    for (int y = 0; y < kSize; y += 8)
        for (int x = 0; x < kSize; x += 8)
            ASSERT_EQ(channel(px, kSize, x, y, 3), 0) << x << "," << y;
}

// Each composite operation of a 75 % red circle over an opaque blue square.
// Source-in, source-out, destination-in, destination-atop and copy apply to
// the whole canvas, as in browsers: outside the circle they clear. On the
// circle's rim the fringe is blended with the operation itself rather than
// mixed by coverage, so rim pixels are not checked for those operations.
TEST_F(RasterPixelTest, EachCompositeOperationOverAFixedBackdrop) {
    const cairo_operator_t ops[COMPOSITE_COUNT] = {
        CAIRO_OPERATOR_OVER,      CAIRO_OPERATOR_IN,      CAIRO_OPERATOR_OUT,      CAIRO_OPERATOR_ATOP,
        CAIRO_OPERATOR_DEST_OVER, CAIRO_OPERATOR_DEST_IN, CAIRO_OPERATOR_DEST_OUT, CAIRO_OPERATOR_DEST_ATOP,
        CAIRO_OPERATOR_ADD,       CAIRO_OPERATOR_SOURCE,  CAIRO_OPERATOR_XOR,
    };
    for (int op = 0; op < COMPOSITE_COUNT; op++) {
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        vg.setFillColor({0, 0, 1, 1});
        vg.fillRect(8, 8, 48, 48);
        vg.setCompositeOperation(op);
        vg.setFillColor({1, 0, 0, 0.75f});
        vg.beginPath();
        vg.arc(56, 56, 28, 0, 2 * kPi, DIRECTION_CW);
        vg.fill();
        end();
        const auto got = target_.read();

        CairoPicture ref(kSize, kSize);
        cairo_t* cr = ref.cr();
        cairo_set_source_rgba(cr, 0, 0, 1, 1);
        cairo_rectangle(cr, 8, 8, 48, 48);
        cairo_fill(cr);
        // The canvas composites the source over the whole surface: the
        // operators that drop the destination where the source is empty
        // (Cairo's unbounded ones, and copy) clear outside the circle.
        if (op == COMPOSITE_COPY) {
            cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
            cairo_paint(cr);
        }
        cairo_arc(cr, 56, 56, 28, 0, 2 * kPi);
        cairo_set_operator(cr, op == COMPOSITE_COPY ? CAIRO_OPERATOR_OVER : ops[op]);
        cairo_set_source_rgba(cr, 1, 0, 0, 0.75);
        cairo_fill(cr);
        const auto want = ref.rgba();
        const Comparison c = compare(got, want, kSize, kSize);
        EXPECT_GT(c.compared, kSize * kSize / 2) << "operation " << op;
        EXPECT_LE(c.worst, kTolerance)
            << "operation " << op << " at (" << c.worstX << ", " << c.worstY << ")";
        if (op == COMPOSITE_SOURCE_OVER || op == COMPOSITE_LIGHTER || op == COMPOSITE_DESTINATION_OVER) {
            EXPECT_LE(c.edgeWorst, kEdgeTolerance) << "operation " << op;
        }
        if (op == COMPOSITE_XOR)
            writePng("/tmp/raster-composite-xor.png", got, kSize, kSize, 4);
        if (testing::Test::HasFailure()) {
            writePng("/tmp/raster-composite-" + std::to_string(op) + "-got.png", got, kSize, kSize);
            writePng("/tmp/raster-composite-" + std::to_string(op) + "-want.png", want, kSize, kSize);
            break;
        }
    }
}

TEST_F(RasterPixelTest, ClearRectCopiesTransparentBlackWhateverTheOperation) {
    VectorContext& vg = makeContext();
    begin();
    vg.setFillColor({0, 1, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    vg.setCompositeOperation(COMPOSITE_LIGHTER);
    vg.setGlobalAlpha(0.5f);
    vg.clearRect(20, 20, 40, 40);
    // Off the pixel grid on the left and right only: x 70.5 to 80.25, y 10 to 30.
    vg.clearRect(70.5f, 10, 9.75f, 20);
    end();
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 40, 40, 3), 0);
    EXPECT_EQ(channel(px, kSize, 40, 40, 1), 0);
    EXPECT_EQ(channel(px, kSize, 80, 80, 1), 255);
    // The rows and columns next to the cleared one, which it does not
    // reach, keep their colour.
    EXPECT_EQ(channel(px, kSize, 75, 20, 3), 0);
    EXPECT_EQ(channel(px, kSize, 75, 9, 1), 255);
    EXPECT_EQ(channel(px, kSize, 75, 30, 1), 255);
    EXPECT_EQ(channel(px, kSize, 69, 20, 1), 255);
    EXPECT_EQ(channel(px, kSize, 81, 20, 1), 255);
}

TEST_F(RasterPixelTest, ImageCommandsDrawTheirTextureAndReleaseIt) {
    VectorContext& vg = makeContext();
    // A put-image-data style texture: 2 x 2, premultiplied, owned by the command.
    const std::uint8_t texels[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    GLuint tex = GLStateCache::genTexture();
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    begin();
    const float quad[16] = {16, 16, 0, 0, 80, 16, 1, 0, 16, 80, 0, 1, 80, 80, 1, 1};
    vg.drawImage(std::make_unique<ImageDrawCommand>(static_cast<GLint>(tex), nullptr, nullptr, quad));
    // A command with nothing to show (no texture yet) is skipped, not drawn black.
    const float cover[16] = {0, 0, 0, 0, 96, 0, 1, 0, 0, 96, 0, 1, 96, 96, 1, 1};
    vg.drawImage(std::make_unique<ImageDrawCommand>(0, nullptr, nullptr, cover));
    end();
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 30, 30, 0), 255); // top left red
    EXPECT_EQ(channel(px, kSize, 70, 30, 1), 255); // top right green
    EXPECT_EQ(channel(px, kSize, 30, 70, 2), 255); // bottom left blue
    EXPECT_EQ(channel(px, kSize, 5, 5, 3), 0);
    EXPECT_EQ(glIsTexture(tex), GL_FALSE);
}

TEST_F(RasterPixelTest, AnIncompleteFramebufferIsNotDrawnTo) {
    VectorContext& vg = makeContext();
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    GLuint empty = 0;
    glGenFramebuffers(1, &empty);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, empty);
    gfxtest::LogCapture log;
    vg.endFrame(0);
    EXPECT_TRUE(log.contains("framebuffer not complete"));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    glDeleteFramebuffers(1, &empty);
    // The next frame draws normally.
    begin();
    vg.setFillColor({0, 0, 1, 1});
    vg.fillRect(0, 0, 96, 96);
    end();
    EXPECT_EQ(channel(target_.read(), kSize, 48, 48, 2), 255);
}

TEST_F(RasterPixelTest, AFlippedFlushDrawsUpsideDown) {
    VectorContext& vg = makeContext();
    for (int flip : {0, 1}) {
        target_.clear();
        begin();
        vg.setFillColor({1, 0, 0, 1});
        vg.fillRect(0, 0, 96, 24);
        vg.beginPath();
        vg.moveTo(10, 30);
        vg.lineTo(40, 30);
        vg.lineTo(10, 60);
        vg.fill();
        GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
        vg.endFrame(flip);
        const auto px = target_.read();
        // Culling must not eat the flipped triangles: both shapes arrive.
        EXPECT_EQ(channel(px, kSize, 48, flip ? 84 : 12, 0), 255) << flip;
        EXPECT_EQ(channel(px, kSize, 48, flip ? 12 : 84, 3), 0) << flip;
        EXPECT_EQ(channel(px, kSize, 14, flip ? 96 - 1 - 34 : 34, 3), 255) << flip;
    }
}

TEST_F(RasterPixelTest, AnImageIsDrawnOnceItHasLoaded) {
    // A 4 x 4 opaque green PNG written by Cairo.
    std::vector<std::uint8_t> png;
    {
        CairoPicture pic(4, 4);
        cairo_set_source_rgba(pic.cr(), 0, 1, 0, 1);
        cairo_paint(pic.cr());
        cairo_surface_write_to_png_stream(
            cairo_get_target(pic.cr()),
            [](void* out, const unsigned char* data, unsigned int length) {
                auto* v = static_cast<std::vector<std::uint8_t>*>(out);
                v->insert(v->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
    }
    auto* image = new Image();
    ASSERT_TRUE(image->loadInfoFromMemory(png.data(), png.size()));
    VectorContext& vg = makeContext();
    const float quad[16] = {16, 16, 0, 0, 80, 16, 1, 0, 16, 80, 0, 1, 80, 80, 1, 1};
    auto draw = [&] {
        image->addRef(); // the command's reference
        begin();
        vg.drawImage(std::make_unique<ImageDrawCommand>(-1, image, nullptr, quad));
        end();
    };
    // Still loading: nothing is drawn and no texture is made.
    draw();
    EXPECT_EQ(channel(target_.read(), kSize, 48, 48, 3), 0);
    EXPECT_EQ(image->canvasTexture(), -1);
    EXPECT_EQ(image->refCount(), 1);
    image->retain(); // the reference a load holds until its event
    image->fireLoadEvent(true);
    draw();
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 48, 48, 1), 255);
    EXPECT_EQ(channel(px, kSize, 48, 48, 0), 0);
    EXPECT_GT(image->canvasTexture(), 0);
    const GLuint tex = static_cast<GLuint>(image->canvasTexture());
    image->decRef();
    EXPECT_EQ(glIsTexture(tex), GL_FALSE);
}

// Many overlapping filled and outlined shapes, in order: catches calls merged
// or drawn out of order.
TEST_F(RasterPixelTest, ABusySceneMatchesCairo) {
    VectorContext& vg = makeContext();
    CairoPicture ref(kSize, kSize);
    cairo_t* cr = ref.cr();
    begin();
    for (int i = 0; i < 24; i++) {
        const float x = static_cast<float>((i * 37) % 80 + 8), y = static_cast<float>((i * 53) % 80 + 8);
        const float s = static_cast<float>(8 + (i * 7) % 14);
        const float r = (i % 3) / 2.0f, g = ((i + 1) % 4) / 3.0f, b = ((i + 2) % 5) / 4.0f;
        const float a = i % 2 ? 1.0f : 0.6f;
        vg.beginPath();
        cairo_new_path(cr);
        if (i % 3 == 0) {
            vg.rect(x - s, y - s / 2, 2 * s, s);
            cairo_rectangle(cr, x - s, y - s / 2, 2 * s, s);
        } else if (i % 3 == 1) {
            vg.arc(x, y, s, 0, 2 * kPi, DIRECTION_CW);
            cairo_arc(cr, x, y, s, 0, 2 * kPi);
        } else {
            vg.moveTo(x, y - s);
            vg.lineTo(x + s, y + s);
            vg.lineTo(x - s, y + s);
            vg.closePath();
            cairo_move_to(cr, x, y - s);
            cairo_line_to(cr, x + s, y + s);
            cairo_line_to(cr, x - s, y + s);
            cairo_close_path(cr);
        }
        vg.setFillColor({r, g, b, a});
        vg.fill();
        vg.setStrokeColor({b, r, g, 1});
        vg.setStrokeWidth(3);
        vg.stroke();
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, b, r, g, 1);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
    end();
    const auto got = target_.read();
    const Comparison c = compare(got, ref.rgba(), kSize, kSize);
    writePng("/tmp/raster-busy.png", got, kSize, kSize, 4);
    writePng("/tmp/raster-busy-cairo.png", ref.rgba(), kSize, kSize, 4);
    EXPECT_GT(c.compared, kSize * kSize / 4);
    EXPECT_LE(c.worst, kTolerance) << "at (" << c.worstX << ", " << c.worstY << ")";
    EXPECT_LE(c.edgeWorst, kEdgeTolerance);
}

// Overlapping rectangles of many colours, some translucent, at fractional
// places and some turned: merged into few draws, each must still cover the
// ones before it, fringe included.
TEST_F(RasterPixelTest, ManyColouredRectanglesMatchCairoInOrder) {
    VectorContext& vg = makeContext();
    CairoPicture ref(kSize, kSize);
    cairo_t* cr = ref.cr();
    begin();
    for (int i = 0; i < 60; i++) {
        const float x = static_cast<float>((i * 37) % 80) + 0.3f * (i % 4);
        const float y = static_cast<float>((i * 53) % 80) + 0.25f * (i % 3);
        const float w = static_cast<float>(6 + (i * 7) % 20), h = static_cast<float>(5 + (i * 11) % 17);
        const float r = (i % 5) / 4.0f, g = ((i + 2) % 3) / 2.0f, b = ((i + 1) % 7) / 6.0f;
        const float a = i % 4 == 3 ? 0.5f : 1.0f;
        const float turn = i % 6 == 5 ? 0.4f : 0.0f;
        vg.save();
        vg.translate(x, y);
        vg.rotate(turn);
        vg.setFillColor({r, g, b, a});
        vg.fillRect(0, 0, w, h);
        vg.restore();
        cairo_save(cr);
        cairo_translate(cr, x, y);
        cairo_rotate(cr, turn);
        cairo_set_source_rgba(cr, r, g, b, a);
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_fill(cr);
        cairo_restore(cr);
    }
    EXPECT_EQ(backend().calls().size(), 1u);
    end();
    const auto got = target_.read();
    writePng("/tmp/raster-rects.png", got, kSize, kSize, 4);
    writePng("/tmp/raster-rects-cairo.png", ref.rgba(), kSize, kSize, 4);
    // Up to three translucent layers meet near fractional edges, where
    // Cairo's coverage and ours round apart by a couple of levels each.
    expectMatches(got, ref.rgba(), kSize, kSize, "rectangles", 8);
}

// Rectangles off the pixel grid stay anti-aliased: each pixel along an edge
// is covered by its share of the rectangle, also where the rectangle is
// narrower than a pixel or translucent, all in one call.
TEST_F(RasterPixelTest, RectangleEdgesOffThePixelGridCoverTheirShareOfEachPixel) {
    VectorContext& vg = makeContext();
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(10.25f, 10.5f, 20, 10); // x 10.25 to 30.25, y 10.5 to 20.5
    vg.setFillColor({0, 0, 1, 1});
    vg.fillRect(50.25f, 10.5f, 0.5f, 10); // half a pixel wide
    vg.setFillColor({0, 1, 0, 0.5f});
    vg.fillRect(60.75f, 30.5f, 10, 10); // x 60.75 to 70.75
    EXPECT_EQ(backend().calls().size(), 1u);
    end();
    const auto px = target_.read();
    struct Case {
        int x, y;
        int channel, value;
    } cases[] = {
        {20, 15, 0, 255}, {20, 15, 3, 255}, // inside
        {10, 15, 0, 191}, {10, 15, 3, 191}, // three quarters of the left column
        {30, 15, 3, 64},                    // a quarter of the right column
        {20, 10, 3, 128}, {20, 20, 3, 128}, // half of the top and bottom rows
        {10, 10, 3, 96},  {30, 20, 3, 32},  // corners: the products
        {9, 15, 3, 0},    {31, 15, 3, 0},   {20, 9, 3, 0},    {20, 21, 3, 0},
        {50, 15, 2, 128}, {50, 15, 3, 128},                                     // half of one column
        {49, 15, 3, 0},   {51, 15, 3, 0},   {65, 35, 1, 128}, {65, 35, 3, 128}, // translucent inside
        {60, 35, 3, 32},  {70, 35, 3, 96},  {65, 30, 3, 64},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(channel(px, kSize, c.x, c.y, c.channel), c.value, 2)
            << "(" << c.x << ", " << c.y << ") channel " << c.channel;
}

// Opaque rectangles on whole pixels replace what they cover (drawn without
// blending); the pixels around them keep what was there.
TEST_F(RasterPixelTest, OpaqueRectanglesOnWholePixelsReplaceWhatTheyCover) {
    VectorContext& vg = makeContext();
    begin();
    vg.setFillColor({0, 0, 1, 0.5f});
    vg.fillRect(0, 0, 96, 96);
    end();
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(10, 10, 20, 20);
    vg.setFillColor({0, 1, 0, 1});
    vg.fillRect(20, 20, 20, 20);
    ASSERT_EQ(backend().calls().size(), 1u);
    EXPECT_TRUE(backend().calls()[0].opaque);
    end();
    // After the frame the blend is on again for whoever draws next.
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    const auto px = target_.read();
    const auto rgba = [&](int x, int y) {
        return std::vector<int>{channel(px, kSize, x, y, 0), channel(px, kSize, x, y, 1),
                                channel(px, kSize, x, y, 2), channel(px, kSize, x, y, 3)};
    };
    EXPECT_EQ(rgba(10, 10), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(rgba(25, 25), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(rgba(39, 39), (std::vector<int>{0, 255, 0, 255}));
    const auto outside = rgba(9, 10);
    EXPECT_EQ(outside[0], 0);
    EXPECT_NEAR(outside[2], 128, 1);
    EXPECT_NEAR(outside[3], 128, 1);
}

// A rectangle over the whole canvas that leaves only its own colour is a
// clear of the colour buffer; one that lets the backdrop show through, or
// meets a clip, is drawn. Over a backdrop of opaque green, left half only.
TEST_F(RasterPixelTest, ARectangleOverTheWholeCanvasClearsOnlyWhereThatIsTheSame) {
    struct Case {
        const char* what;
        int op;
        VectorColor colour;
        bool clip;
        bool clears;
        int left[4], right[4]; // at (20, 48) and (70, 48)
    } cases[] = {
        {"opaque, source-over",
         COMPOSITE_SOURCE_OVER,
         {1, 0, 0, 1},
         false,
         true,
         {255, 0, 0, 255},
         {255, 0, 0, 255}},
        {"translucent, source-over",
         COMPOSITE_SOURCE_OVER,
         {1, 0, 0, 0.5f},
         false,
         false,
         {128, 127, 0, 255},
         {128, 0, 0, 128}},
        {"translucent, copy",
         COMPOSITE_COPY,
         {1, 0, 0, 0.5f},
         false,
         true,
         {128, 0, 0, 128},
         {128, 0, 0, 128}},
        {"opaque, destination-over",
         COMPOSITE_DESTINATION_OVER,
         {1, 0, 0, 1},
         false,
         false,
         {0, 255, 0, 255},
         {255, 0, 0, 255}},
        {"opaque, source-over, in a clip",
         COMPOSITE_SOURCE_OVER,
         {1, 0, 0, 1},
         true,
         false,
         {255, 0, 0, 255},
         {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        vg.setFillColor({0, 1, 0, 1});
        vg.fillRect(0, 0, 48, 96);
        end();
        // A WebGL page's clear colour on the same context stays its own.
        GLStateCache::clearColor(0.25f, 0.5f, 0.75f, 1.0f);
        begin();
        vg.save();
        if (c.clip) {
            vg.beginPath();
            vg.rect(0, 0, 48, 96);
            vg.clip();
        }
        vg.setCompositeOperation(c.op);
        vg.setFillColor(c.colour);
        // Larger than the canvas, through a transform.
        vg.translate(-10, -10);
        vg.fillRect(0, 0, 200, 200);
        vg.restore();
        const auto& calls = backend().calls();
        const bool cleared = std::any_of(calls.begin(), calls.end(), [](const auto& call) {
            return call.kind == GLVectorBackend::CALL_CLEAR;
        });
        EXPECT_EQ(cleared, c.clears);
        end();
        GLfloat colour[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, colour);
        EXPECT_EQ(std::vector<GLfloat>(colour, colour + 4), (std::vector<GLfloat>{0.25f, 0.5f, 0.75f, 1.0f}));
        const auto px = target_.read();
        for (int k = 0; k < 4; k++) {
            EXPECT_NEAR(channel(px, kSize, 20, 48, k), c.left[k], 1) << "left, channel " << k;
            EXPECT_NEAR(channel(px, kSize, 70, 48, k), c.right[k], 1) << "right, channel " << k;
        }
    }
    // Drawn into part of a larger target (a screen's, letterboxed), the
    // clear keeps to the viewport as a drawn rectangle would.
    VectorContext& vg = makeContext();
    target_.clear();
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, target_.fbo);
    GLStateCache::viewport(0, 0, 48, 96);
    vg_->endFrame(0);
    const auto px = target_.read();
    EXPECT_EQ(channel(px, kSize, 20, 48, 0), 255);
    EXPECT_EQ(channel(px, kSize, 70, 48, 3), 0);
}

// A rectangle on whole pixels reached through a mirroring or turning
// transform is drawn all the same (the flush culls one facing).
TEST_F(RasterPixelTest, RectanglesOnWholePixelsThroughAnyTurnOrMirrorAreDrawn) {
    struct Case {
        const char* what;
        float m[6];
    } cases[] = {
        {"upright", {1, 0, 0, 1, 0, 0}},
        {"mirrored left to right", {-1, 0, 0, 1, 96, 0}},
        {"mirrored top to bottom", {1, 0, 0, -1, 0, 96}},
        {"a quarter turn", {0, 1, -1, 0, 96, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VectorContext& vg = makeContext();
        target_.clear();
        begin();
        vg.transform(c.m[0], c.m[1], c.m[2], c.m[3], c.m[4], c.m[5]);
        vg.setFillColor({1, 0, 0, 1});
        vg.fillRect(10, 20, 24, 16);
        end();
        const auto px = target_.read();
        // The device box of the rectangle's corners (10, 20) and (34, 36).
        const auto at = [&](float x, float y) {
            return std::pair<float, float>(c.m[0] * x + c.m[2] * y + c.m[4],
                                           c.m[1] * x + c.m[3] * y + c.m[5]);
        };
        const auto [ax, ay] = at(10, 20);
        const auto [bx, by] = at(34, 36);
        const int left = static_cast<int>(std::min(ax, bx)), top = static_cast<int>(std::min(ay, by));
        const int right = static_cast<int>(std::max(ax, bx)), bottom = static_cast<int>(std::max(ay, by));
        int inside = 0, outside = 0;
        for (int y = 0; y < kSize; y++)
            for (int x = 0; x < kSize; x++) {
                const bool red = channel(px, kSize, x, y, 3) == 255 && channel(px, kSize, x, y, 0) == 255;
                const bool in = x >= left && x < right && y >= top && y < bottom;
                inside += red && in;
                outside += !in && channel(px, kSize, x, y, 3) != 0;
            }
        EXPECT_EQ(inside, (right - left) * (bottom - top));
        EXPECT_EQ((right - left) * (bottom - top), 24 * 16);
        EXPECT_EQ(outside, 0);
    }
}

// Opaque strokes of one width and many colours, crossing each other: one
// draw, each still over the ones before it, edges as Cairo's.
TEST_F(RasterPixelTest, ManyColouredStrokesMatchCairoInOrder) {
    VectorContext& vg = makeContext();
    CairoPicture ref(kSize, kSize);
    cairo_t* cr = ref.cr();
    begin();
    vg.setStrokeWidth(3);
    cairo_set_line_width(cr, 3);
    for (int i = 0; i < 24; i++) {
        const float x = static_cast<float>((i * 37) % 70) + 8, y = static_cast<float>((i * 53) % 70) + 8;
        const float r = (i % 5) / 4.0f, g = ((i + 2) % 3) / 2.0f, b = ((i + 1) % 7) / 6.0f;
        vg.setStrokeColor({r, g, b, 1});
        vg.beginPath();
        cairo_new_path(cr);
        if (i % 2) {
            vg.arc(x, y, 6 + i % 5, 0, 5, DIRECTION_CW);
            cairo_arc(cr, x, y, 6 + i % 5, 0, 5);
        } else {
            vg.moveTo(x, y);
            vg.lineTo(x + 20, y + 7);
            cairo_move_to(cr, x, y);
            cairo_line_to(cr, x + 20, y + 7);
        }
        vg.stroke();
        cairo_set_source_rgba(cr, r, g, b, 1);
        cairo_stroke(cr);
    }
    EXPECT_EQ(backend().calls().size(), 1u);
    end();
    const auto got = target_.read();
    writePng("/tmp/raster-strokes.png", got, kSize, kSize, 4);
    writePng("/tmp/raster-strokes-cairo.png", ref.rgba(), kSize, kSize, 4);
    expectMatches(got, ref.rgba(), kSize, kSize, "strokes", kTolerance, kEdgeTolerance);
}

namespace {

// A block of "text" that is one white quad: the smallest real text command,
// drawing with the back-end's program as the text renderer does.
class QuadText : public TextDrawCommand {
public:
    QuadText(float x0, float y0, float x1, float y1, int* deleted) : deleted_(deleted) {
        const float v[16] = {x0, y0, 0, 0, x1, y0, 1, 0, x0, y1, 0, 1, x1, y1, 1, 1};
        std::copy_n(v, 16, v_);
    }
    ~QuadText() override { ++*deleted_; }
    void draw() override {
        static const std::uint8_t white[4] = {255, 255, 255, 255};
        GLuint tex = GLStateCache::genTexture();
        GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, white);
        GLStateCache::disable(GL_CULL_FACE);
        GLStateCache::vertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, v_);
        GLStateCache::vertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, v_ + 2);
        GLStateCache::drawArrays(GL_TRIANGLE_STRIP, 0, 4);
        GLStateCache::enable(GL_CULL_FACE);
        GLStateCache::deleteTexture(tex);
    }

private:
    float v_[16];
    int* deleted_;
};

} // namespace

TEST_F(RasterPixelTest, TextCommandsDrawInOrderInsideTheClipWithTheFillAlpha) {
    VectorContext& vg = makeContext();
    int deleted = 0;
    begin();
    vg.setFillColor({1, 0, 0, 1});
    vg.fillRect(0, 0, 96, 96);
    vg.save();
    vg.beginPath();
    vg.rect(0, 0, 48, 96);
    vg.clip();
    vg.setGlobalAlpha(0.5f);
    vg.drawText(std::make_unique<QuadText>(0, 0, 96, 48, &deleted));
    vg.restore();
    // Drawn after the text: covers it.
    vg.setFillColor({0, 0, 1, 1});
    vg.fillRect(0, 40, 96, 56);
    end();
    EXPECT_EQ(deleted, 1);
    const auto px = target_.read();
    // Half-transparent white over red, inside the clip only.
    EXPECT_EQ(channel(px, kSize, 20, 20, 0), 255);
    EXPECT_NEAR(channel(px, kSize, 20, 20, 1), 128, 1);
    EXPECT_EQ(channel(px, kSize, 70, 20, 1), 0);
    EXPECT_EQ(channel(px, kSize, 20, 44, 2), 255);
    // A command still queued when the rasteriser goes is deleted with it.
    begin();
    vg.drawText(std::make_unique<QuadText>(0, 0, 1, 1, &deleted));
    vg_.reset();
    EXPECT_EQ(deleted, 2);
}

namespace {

// A text picture of one opaque colour named by an id, as the text layer
// gives its pictures: counts how often its pixels were asked for.
class NamedPicture : public TextDrawCommand {
public:
    NamedPicture(std::uint64_t id, int x, int y, int side, std::uint32_t rgba, int* asked)
        : id_(id), x_(x), y_(y), side_(side), rgba_(rgba), asked_(asked) {}
    void draw() override {}
    Picture picture(PictureData& out) override {
        out.id = id_;
        out.width = out.height = side_;
        const float x0 = static_cast<float>(x_), y0 = static_cast<float>(y_);
        const float x1 = x0 + static_cast<float>(side_), y1 = y0 + static_cast<float>(side_);
        const float corners[8] = {x0, y1, x0, y0, x1, y1, x1, y0};
        std::copy_n(corners, 8, out.corners);
        if (out.wantPixels) {
            ++*asked_;
            pixels_.assign(static_cast<std::size_t>(side_) * side_ * 4, 0);
            for (std::size_t i = 0; i < pixels_.size(); i += 4)
                for (int k = 0; k < 4; k++)
                    pixels_[i + k] = static_cast<std::uint8_t>(rgba_ >> (24 - 8 * k));
            out.pixels = pixels_.data();
        }
        return PICTURE_READY;
    }

private:
    std::uint64_t id_;
    int x_, y_, side_;
    std::uint32_t rgba_;
    int* asked_;
    std::vector<std::uint8_t> pixels_;
};

} // namespace

// Text pictures stay in the back-end's atlas across frames: a picture drawn
// again is only placed, not asked for its pixels; a frame of more pictures
// than the atlas holds starts it over and still draws every one in order.
TEST_F(RasterPixelTest, TextPicturesAreKeptAcrossFramesByTheirId) {
    VectorContext& vg = makeContext();
    int asked = 0;
    const auto frame = [&](std::vector<std::unique_ptr<NamedPicture>> pictures) {
        begin();
        vg.setFillColor({1, 1, 1, 1});
        for (auto& p : pictures)
            vg.drawText(std::move(p));
        end();
        return target_.read();
    };
    std::vector<std::unique_ptr<NamedPicture>> first;
    first.push_back(std::make_unique<NamedPicture>(1, 10, 10, 20, 0xFF0000FFu, &asked));
    first.push_back(std::make_unique<NamedPicture>(2, 40, 10, 20, 0x00FF00FFu, &asked));
    auto px = frame(std::move(first));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(channel(px, kSize, 20, 20, 0), 255);
    EXPECT_EQ(channel(px, kSize, 50, 20, 1), 255);

    // The same pictures elsewhere: placed from the atlas.
    target_.clear();
    std::vector<std::unique_ptr<NamedPicture>> again;
    again.push_back(std::make_unique<NamedPicture>(2, 10, 50, 20, 0x00FF00FFu, &asked));
    again.push_back(std::make_unique<NamedPicture>(1, 50, 50, 20, 0xFF0000FFu, &asked));
    px = frame(std::move(again));
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(channel(px, kSize, 20, 60, 1), 255);
    EXPECT_EQ(channel(px, kSize, 20, 60, 0), 0);
    EXPECT_EQ(channel(px, kSize, 60, 60, 0), 255);
    EXPECT_EQ(channel(px, kSize, 20, 20, 3), 0);

    // Four times what the atlas holds, each picture over the one before.
    target_.clear();
    std::vector<std::unique_ptr<NamedPicture>> many;
    const int count = 4 * (1024 / 62) * (1024 / 62);
    for (int i = 0; i < count; i++)
        many.push_back(std::make_unique<NamedPicture>(100 + static_cast<std::uint64_t>(i), 20, 20, 60,
                                                      i % 2 ? 0x0000FFFFu : 0xFFFF00FFu, &asked));
    px = frame(std::move(many));
    // Each once, and again the one that found the atlas full.
    EXPECT_GE(asked, 2 + count);
    EXPECT_LE(asked, 2 + count + 4);
    // The last (odd: blue) is on top.
    EXPECT_EQ(channel(px, kSize, 50, 50, 2), 255);
    EXPECT_EQ(channel(px, kSize, 50, 50, 0), 0);

    // Atlas textures are reused from frame to frame: new pictures placed
    // where a reused texture held others show their own pixels.
    for (int round = 0; round < 3; round++) {
        target_.clear();
        std::vector<std::unique_ptr<NamedPicture>> more;
        const std::uint64_t base = 100000 + static_cast<std::uint64_t>(round) * 10000;
        const int fill = (1024 / 62) * (1024 / 62) + round * 40;
        for (int i = 0; i < fill; i++)
            more.push_back(std::make_unique<NamedPicture>(base + static_cast<std::uint64_t>(i), 20, 20, 60,
                                                          0xFFFF00FFu, &asked));
        const std::uint32_t colours[3] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu};
        for (int k = 0; k < 3; k++)
            more.push_back(std::make_unique<NamedPicture>(base + 9000 + static_cast<std::uint64_t>(k),
                                                          4 + 30 * k, 4, 20, colours[(k + round) % 3],
                                                          &asked));
        px = frame(std::move(more));
        for (int k = 0; k < 3; k++) {
            const std::uint32_t want = colours[(k + round) % 3];
            for (int c = 0; c < 3; c++)
                EXPECT_EQ(channel(px, kSize, 14 + 30 * k, 8, c),
                          static_cast<int>(want >> (24 - 8 * c) & 0xFF))
                    << "round " << round << " picture " << k << " channel " << c;
        }
    }
}

namespace {

// A frame that starts from a clear of the whole canvas and then draws only
// rectangles of plain colour; `variant` picks which (2: the rectangles
// alone).
void rectangleFrame(VectorContext& vg, int variant) {
    if (variant == 1) {
        vg.clearRect(0, 0, kSize, kSize);
    } else if (variant == 0) {
        vg.setFillColor({0.125f, 0.25f, 0.5f, 1});
        vg.fillRect(0, 0, kSize, kSize);
    }
    for (int i = 0; i < 120; i++) {
        const float x = static_cast<float>((i * 37) % 100) - 6 + 0.13f * (i % 8);
        const float y = static_cast<float>((i * 53) % 100) - 6 + 0.29f * (i % 4);
        float w = static_cast<float>(1 + (i * 7) % 23), h = static_cast<float>(1 + (i * 11) % 19);
        if (i % 9 == 4)
            w = 0.4f; // narrower than a pixel
        if (i % 10 == 7)
            h = -h; // drawn upwards from y
        const float a = variant == 1 && i % 3 == 0 ? 0.45f : 1.0f;
        vg.setFillColor({(i % 5) / 4.0f * a, ((i + 2) % 3) / 2.0f * a, ((i + 1) % 7) / 6.0f * a, a});
        if (i % 4 == 0)
            vg.fillRect(std::floor(x), std::floor(y), std::floor(w) + 1, std::floor(std::abs(h)) + 1);
        else
            vg.fillRect(x, y, w, h);
    }
}

} // namespace

// A frame that paints its ground in opaque bands across the whole width (a
// game's sky and earth) keeps nothing of the picture before it: it is drawn
// on the CPU like a frame that starts with a clear, as GL draws it; bands
// that leave a row uncovered, or a translucent one, leave it to GL.
TEST_F(RasterPixelTest, AFrameThatPaintsItsGroundInBandsIsDrawnOnTheCpu) {
    struct Case {
        const char* what;
        int gap;
        float alpha;
        int cpuFrames;
    };
    const Case cases[] = {
        {"bands covering every row", 0, 1, 1},
        {"a row left between two bands", 1, 1, 0},
        {"a translucent band", 0, 0.5f, 0},
    };
    for (const Case& c : cases)
        for (int flip : {0, 1}) {
            SCOPED_TRACE(testing::Message() << c.what << ", flip " << flip);
            std::vector<std::uint8_t> cpu;
            const std::vector<std::uint8_t> gl = glAndCpu(
                flip,
                [&c](VectorContext& vg) {
                    // Drawn out of order: the rows count, not the order.
                    const float tops[] = {60, 0, 30};
                    for (int k = 0; k < 3; k++) {
                        const float top = tops[k] + (k == 2 ? static_cast<float>(c.gap) : 0.0f);
                        vg.setFillColor({0.2f * static_cast<float>(k), 0.5f, 0.25f, k == 1 ? c.alpha : 1.0f});
                        vg.fillRect(0, top, kSize, k == 0 ? kSize - 60 : 30);
                    }
                    rectangleFrame(vg, 2);
                },
                c.cpuFrames, cpu);
            const Difference d = difference(gl, cpu);
            EXPECT_LE(d.worst, 1) << "at (" << d.x << ", " << d.y << ")";
        }
}

// Frames of a clear and rectangles are filled on the CPU and copied into the
// target: the picture is the one GL draws (every channel within 1), for
// opaque and translucent colours, whole and fractional edges, rectangles
// thinner than a pixel or drawn upwards, past the canvas's sides, in both
// row orders.
TEST_F(RasterPixelTest, RectangleFramesFilledOnTheCpuAreTheOnesGLDraws) {
    for (int variant : {0, 1})
        for (int flip : {0, 1}) {
            std::vector<std::uint8_t> cpu;
            const std::vector<std::uint8_t> gl = glAndCpu(
                flip, [variant](VectorContext& vg) { rectangleFrame(vg, variant); }, 1, cpu);
            const Difference d = difference(gl, cpu);
            EXPECT_LE(d.worst, 1) << "variant " << variant << " flip " << flip << " at (" << d.x << ", "
                                  << d.y << ")";
            if (variant == 1 && flip == 0)
                writePng("/tmp/raster-cpu-rects.png", cpu, kSize, kSize, 4);
        }
}

// A canvas whose frames could go either way times both on the machine it
// runs on: after so many frames on the CPU one goes to GL, and both ways
// then have been timed. Which way the frames after it take is the machine's
// speed; whichever it is, each frame is the same picture (every channel
// within 1): a CPU frame after GL's starts from its own clear, a GL frame
// after the CPU's from the picture the CPU left.
TEST_F(RasterPixelTest, FramesThatEitherWayCouldDrawAreTimedBothWays) {
    VectorContext& vg = makeContext(GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_STENCIL_STROKES |
                                    GLVectorBackend::FLAG_CPU_FRAMES);
    std::vector<std::uint8_t> want[2];
    // The frames GL drew before both ways were timed.
    int glFramesUntimed = 0;
    for (int i = 0; i < FrameWayChoice::kRetryEvery + 2; i++) {
        const bool untimed = !backend().frameWays().known(FrameWayChoice::WAY_GL);
        const int before = backend().cpuFlushes();
        begin();
        rectangleFrame(vg, i % 2);
        end();
        const bool onCpu = backend().cpuFlushes() > before;
        glFramesUntimed += untimed && !onCpu;
        backend().syncTexture();
        std::vector<std::uint8_t> px = target_.read();
        if (i < 2) {
            want[i] = std::move(px);
            continue;
        }
        const Difference d = difference(want[i % 2], px);
        EXPECT_LE(d.worst, 1) << "frame " << i << (onCpu ? " (CPU)" : " (GL)") << " at (" << d.x << ", "
                              << d.y << ")";
    }
    EXPECT_EQ(glFramesUntimed, 1);
    EXPECT_TRUE(backend().frameWays().known(FrameWayChoice::WAY_CPU));
    EXPECT_TRUE(backend().frameWays().known(FrameWayChoice::WAY_GL));
}

// Frames the CPU cannot fill from nothing, or that would not gain by it, are
// drawn by GL as before; outlines of plain colour (a turned rectangle, a
// triangle) are the CPU's as their triangles, with GL's picture within a
// step. Each draws a red rectangle, after a clear of the canvas or not,
// then something more.
TEST_F(RasterPixelTest, OtherFramesAreLeftToGL) {
    struct Case {
        const char* what;
        bool clearFirst;
        float side;
        std::function<void(VectorContext&)> more;
        int cpuFrames = 0;
    } cases[] = {
        {"no clear first", false, 90, [](VectorContext&) {}},
        {"a clip in force", true, 90,
         [](VectorContext& vg) {
             vg.beginPath();
             vg.rect(10, 10, 50, 50);
             vg.clip();
             vg.fillRect(5.5f, 0.5f, 80, 80);
         }},
        {"a turned rectangle", true, 90,
         [](VectorContext& vg) {
             vg.rotate(0.3f);
             vg.fillRect(20, 0, 30, 30);
         },
         1},
        {"a path", true, 90,
         [](VectorContext& vg) {
             vg.beginPath();
             vg.moveTo(10, 10);
             vg.lineTo(60, 20);
             vg.lineTo(30, 70);
             vg.fill();
         },
         1},
        {"a translucent circle: its fan's triangles share sides, each pixel blended once", true, 90,
         [](VectorContext& vg) {
             vg.beginPath();
             vg.arc(40.3f, 37.6f, 22, 0, 6.2831853f, DIRECTION_CW);
             vg.fill();
         },
         1},
        {"a part of the canvas cleared", true, 90,
         [](VectorContext& vg) { vg.clearRect(20.5f, 20, 30, 30); }},
        {"too few pixels to pay for the copy", true, 8, [](VectorContext&) {}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> cpu;
        const std::vector<std::uint8_t> gl = glAndCpu(
            0,
            [&c](VectorContext& vg) {
                if (c.clearFirst)
                    vg.clearRect(0, 0, kSize, kSize);
                vg.setFillColor({1, 0, 0, 1});
                vg.fillRect(0.5f, 0.5f, c.side, c.side);
                vg.setFillColor({0, 0, 1, 0.5f});
                c.more(vg);
            },
            c.cpuFrames, cpu);
        if (c.cpuFrames == 0) {
            EXPECT_EQ(gl, cpu) << c.what;
            continue;
        }
        const Difference d = difference(gl, cpu);
        EXPECT_LE(d.worst, 1) << c.what << " at (" << d.x << ", " << d.y << ")";
    }
}

namespace {

// A 24 x 20 picture (sides not powers of two) of 1-pixel detail whose alpha
// runs through every level, as a loaded image.
Image* detailedPicture() {
    constexpr int w = 24, h = 20;
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
            p[0] = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
            p[1] = static_cast<std::uint8_t>((x + y) % 2 ? 240 : 20);
            p[2] = static_cast<std::uint8_t>(y * 12);
            p[3] = static_cast<std::uint8_t>(x < 4 ? 255 : (x * 53 + y * 29) % 256);
        }
    Image* image = gfxtest::loadedImage(px, w, h);
    EXPECT_TRUE(image);
    return image;
}

// A picture's part (sx, sy, sw, sh in texels) on the canvas box from (x0,
// y0) to (x1, y1), which may run backwards (the picture turned over).
struct PictureDraw {
    float sx, sy, sw, sh;
    float x0, y0, x1, y1;
    float alpha = 1;
    bool smooth = true;
};

// Its quad: corners bottom left, top left, bottom right, top right as the
// 2D context gives them, or in the other order the back-end takes.
std::unique_ptr<ImageDrawCommand> pictureCommand(Image* image, const PictureDraw& d, bool contextOrder) {
    const float s0 = d.sx / 24, s1 = (d.sx + d.sw) / 24, t0 = d.sy / 20, t1 = (d.sy + d.sh) / 20;
    const float bl[4] = {d.x0, d.y1, s0, t1}, tl[4] = {d.x0, d.y0, s0, t0}, br[4] = {d.x1, d.y1, s1, t1},
                tr[4] = {d.x1, d.y0, s1, t0};
    float v[16];
    const float* order[4] = {bl, tl, br, tr};
    const float* other[4] = {tl, tr, bl, br};
    for (int k = 0; k < 4; k++)
        std::copy_n((contextOrder ? order : other)[k], 4, v + 4 * k);
    image->addRef(); // the command's
    auto command = std::make_unique<ImageDrawCommand>(-1, image, nullptr, v);
    command->setSmooth(d.smooth);
    return command;
}

} // namespace

// Frames of a clear, rectangles and upright pictures are drawn on the CPU:
// the picture is the one GL draws (every channel within 3, and nearly all
// within 1) for pictures on
// and off the pixel grid (centres exactly on a side), faded, scaled up and
// down to half size with and without smoothing, turned over, past the
// canvas's sides and sampled past their part's edge, in both row orders.
TEST_F(RasterPixelTest, PictureFramesDrawnOnTheCpuAreTheOnesGLDraws) {
    Image* image = detailedPicture();
    const std::vector<PictureDraw> draws = {
        {0, 0, 24, 20, 4, 4, 28, 24},
        {8, 4, 8, 8, 30, 2, 38, 10, 0.5f},
        {0, 0, 24, 20, 40.25f, 3.5f, 64.25f, 23.5f},
        {4, 2, 12, 12, 60.5f, 10, 72.5f, 22, 0.3f},
        {0, 0, 24, 20, 70.75f, 0.6f, 94.75f, 20.6f, 1, false},
        {2, 2, 10, 8, 2, 30, 28, 50.8f, 1, false},     // scaled up 2.6 x, nearest
        {2, 2, 10, 8, 30.3f, 28.6f, 47.3f, 42.2f},     // scaled up 1.7 x
        {0, 0, 24, 20, 50.2f, 30.1f, 63.4f, 41.3f},    // scaled down 0.55 x
        {0, 0, 24, 20, 90, 40, 66, 60},                // turned over across
        {3, 1, 18, 16, 4, 80.5f, 22, 64.5f, 0.75f},    // turned over down
        {0, 0, 24, 20, -10.5f, 55.25f, 13.5f, 75.25f}, // past the left side
        {0, 0, 24, 20, 84.5f, 85, 108.5f, 105},        // past the right and bottom
        {0, 0, 24, 20, 30, 60, 54, 80, 0.6f},          // over the others
    };
    for (int flip : {0, 1}) {
        std::vector<std::uint8_t> cpu;
        const std::vector<std::uint8_t> gl = glAndCpu(
            flip,
            [&](VectorContext& vg) {
                vg.clearRect(0, 0, kSize, kSize);
                vg.setFillColor({0.1f, 0.3f, 0.2f, 1});
                vg.fillRect(0, 48, kSize, 48);
                for (std::size_t i = 0; i < draws.size(); i++) {
                    vg.setGlobalAlpha(draws[i].alpha);
                    vg.drawImage(pictureCommand(image, draws[i], i % 2 == 0));
                }
            },
            1, cpu);
        // The software GL weighs texels in 256ths, the CPU's compositor in
        // 128ths, and rounds the texel times the alpha its own way: a level
        // or two where neighbouring texels differ much.
        const Difference d = difference(gl, cpu);
        EXPECT_LE(d.worst, 3) << "flip " << flip << " at (" << d.x << ", " << d.y << ")";
        EXPECT_LE(d.overOne, static_cast<int>(gl.size() / 100))
            << "flip " << flip << ": channels off by more than 1";
        if (flip == 0) {
            writePng("/tmp/raster-cpu-pictures-gl.png", gl, kSize, kSize, 4);
            writePng("/tmp/raster-cpu-pictures.png", cpu, kSize, kSize, 4);
        }
    }

    // A turned picture, one drawn below half size with smoothing (from its
    // mipmaps), or one shrunk to a sliver of a pixel (beyond the CPU's
    // compositor's fixed point), keeps the frame with GL.
    const PictureDraw small = {0, 0, 24, 20, 10, 10, 21, 19};
    const PictureDraw sliver = {0, 0, 24, 20, 10.495f, 10, 10.505f, 30, 1, false};
    // (k -1: the same frame with an upright picture, drawn on the CPU.)
    for (int k : {-1, 0, 1, 2}) {
        VectorContext& vg = makeContext(GLVectorBackend::FLAG_ANTIALIAS | GLVectorBackend::FLAG_CPU_FRAMES);
        begin();
        vg.clearRect(0, 0, kSize, kSize);
        vg.fillRect(0, 0, kSize, kSize - 6);
        const PictureDraw& d = k <= 0 ? draws[0] : k == 1 ? small : sliver;
        std::unique_ptr<ImageDrawCommand> command = pictureCommand(image, d, true);
        if (k == 0) {
            float v[16];
            std::copy_n(command->vertices(), 16, v);
            for (int c = 0; c < 4; c++) {
                const float x = v[c * 4], y = v[c * 4 + 1];
                v[c * 4] = 40 + (x - 40) * std::cos(0.3f) - (y - 40) * std::sin(0.3f);
                v[c * 4 + 1] = 40 + (x - 40) * std::sin(0.3f) + (y - 40) * std::cos(0.3f);
            }
            image->addRef();
            command = std::make_unique<ImageDrawCommand>(-1, image, nullptr, v);
        }
        vg.drawImage(std::move(command));
        end();
        static const char* const kWhat[] = {"upright", "turned", "below half size", "a sliver"};
        EXPECT_EQ(backend().cpuFlushes(), k < 0 ? 1 : 0) << kWhat[k + 1];
    }
    image->decRef();
}

// Under a tight image memory bound, making one picture's copy for the CPU
// can drop another's texture and copy that the same frame draws: the frame
// must still show both (drawn by GL, which makes each again as it draws it),
// never one of them missing.
TEST_F(RasterPixelTest, APictureDroppedForAnotherIsStillDrawnInTheFrame) {
    // A 24 x 20 picture: a texture and its copy 1,920 bytes each, a decode
    // 4,320. One picture with its copy and the other's decode do not fit.
    ImageMemory::setLimit(7000);
    Image* a = detailedPicture();
    Image* b = detailedPicture();
    std::vector<std::uint8_t> cpu;
    const std::vector<std::uint8_t> gl = glAndCpu(
        0,
        [&](VectorContext& vg) {
            vg.clearRect(0, 0, kSize, kSize);
            vg.setFillColor({0.1f, 0.3f, 0.2f, 1});
            vg.fillRect(0, 0, kSize, kSize - 6);
            vg.drawImage(pictureCommand(a, {0, 0, 24, 20, 10, 10, 34, 30}, true));
            vg.drawImage(pictureCommand(b, {0, 0, 24, 20, 50, 50, 74, 70}, true));
        },
        0, cpu);
    ImageMemory::setLimit(0);
    const Difference d = difference(gl, cpu);
    EXPECT_EQ(d.worst, 0) << "at (" << d.x << ", " << d.y << ")";
    a->decRef();
    b->decRef();
}
