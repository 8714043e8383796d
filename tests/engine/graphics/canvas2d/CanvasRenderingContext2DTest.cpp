// The native 2D context on the real shared 2D context (a child GL context of a
// headless screen context on Mesa llvmpipe): its state and keyword tables,
// state kept across frames, pixels of paths, gradients, clips and images
// against Cairo, image data written and read as browsers do, snapshots and
// exports, and bad input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/graphics/GLTestContext.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/raster/RasterTestSupport.h"
#include "engine/graphics/text/FontCache.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Base64.h"
#include "support/TempDir.h"

using namespace nimbo;

namespace {

constexpr int kW = 96, kH = 96;

class Canvas2DTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::GLDisplay::preferBackend(platform::GLBackendKind::Headless);
        ScreenMetrics::reset(nullptr);
        screen_ = GLContextIOS::create();
        ASSERT_TRUE(screen_);
        shared_ =
            new Shared2dContext(std::make_unique<GLContext>(screen_.get(), GLContext::kShared2dAttributes));
        ASSERT_TRUE(shared_->getGLContext() && shared_->getGLContext()->isValid());
        ctx_ = new CanvasRenderingContext2D(nullptr, shared_);
        ctx_->resize(kW, kH);
    }
    void TearDown() override {
        if (ctx_)
            ctx_->decRef();
        for (Image* image : images_)
            image->decRef();
        if (shared_)
            shared_->decRef();
        // The text layer's caches go with the GL contexts, as at a runtime stop.
        FontCache::clear();
        screen_.reset();
        GLContext::makeCurrent(nullptr);
        platform::EAGLContext::setCurrentContext(nullptr);
        ScreenMetrics::reset(nullptr);
    }

    // Unpremultiplied RGBA of the whole canvas, rows top first.
    std::vector<std::uint8_t> pixels(CanvasRenderingContext2D* c = nullptr) {
        c = c ? c : ctx_;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(c->width()) * c->height() * 4);
        EXPECT_TRUE(c->getImageData(0, 0, c->width(), c->height(), px.data(), px.size()));
        return px;
    }
    static std::vector<int> at(const std::vector<std::uint8_t>& px, int w, int x, int y) {
        const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * w + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
    static std::vector<std::uint8_t> premultiplied(std::vector<std::uint8_t> px) {
        for (std::size_t i = 0; i < px.size(); i += 4)
            for (int k = 0; k < 3; k++)
                px[i + k] = static_cast<std::uint8_t>((px[i + k] * px[i + 3] + 127) / 255);
        return px;
    }
    // A loaded image of four 10 x 10 quadrants: red, green / blue, white.
    Image* quadrantImage() {
        rastertest::CairoPicture pic(20, 20);
        const double colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
        for (int q = 0; q < 4; q++) {
            cairo_set_source_rgb(pic.cr(), colours[q][0], colours[q][1], colours[q][2]);
            cairo_rectangle(pic.cr(), (q % 2) * 10, (q / 2) * 10, 10, 10);
            cairo_fill(pic.cr());
        }
        std::vector<std::uint8_t> png;
        cairo_surface_write_to_png_stream(
            cairo_get_target(pic.cr()),
            [](void* out, const unsigned char* data, unsigned int length) {
                auto* v = static_cast<std::vector<std::uint8_t>*>(out);
                v->insert(v->end(), data, data + length);
                return CAIRO_STATUS_SUCCESS;
            },
            &png);
        auto* image = new Image();
        EXPECT_TRUE(image->loadInfoFromMemory(png.data(), png.size()));
        image->retain();
        image->fireLoadEvent(true);
        images_.push_back(image);
        return image;
    }

    std::unique_ptr<GLContextIOS> screen_;
    Shared2dContext* shared_ = nullptr;
    CanvasRenderingContext2D* ctx_ = nullptr;
    std::vector<Image*> images_;
};

void expectTransform(const CanvasRenderingContext2D& c, std::vector<float> want, const char* what) {
    for (int i = 0; i < 6; i++)
        EXPECT_NEAR(c.state().transform[i], want[static_cast<std::size_t>(i)], 1e-5f)
            << what << " [" << i << "]";
}

} // namespace

TEST_F(Canvas2DTest, ANewContextWithoutElementIsDefaultSized) {
    auto* c = new CanvasRenderingContext2D(nullptr, shared_);
    EXPECT_EQ(c->width(), 300);
    EXPECT_EQ(c->height(), 150);
    EXPECT_EQ(c->kind(), RenderingContext::KIND_2D);
    EXPECT_FALSE(c->frameOpen());
    c->decRef();
}

TEST_F(Canvas2DTest, TransformArithmeticAndTheSaveStack) {
    ctx_->scale(2, 3);
    ctx_->translate(1, 1);
    expectTransform(*ctx_, {2, 0, 0, 3, 2, 3}, "scale then translate");
    ctx_->setTransform(1, 0, 0, 1, 0, 0);
    ctx_->scale(2, 2);
    ctx_->transform(1, 0, 0, 1, 5, 5);
    expectTransform(*ctx_, {2, 0, 0, 2, 10, 10}, "transform after scale");
    ctx_->setTransform(1, 0, 0, 1, 0, 0);
    ctx_->rotate(static_cast<float>(M_PI / 2));
    expectTransform(*ctx_, {0, 1, -1, 0, 0, 0}, "quarter turn");

    // save keeps the whole state, as in a browser; restore on an empty stack
    // changes nothing.
    ctx_->setTransform(1, 0, 0, 1, 7, 8);
    ctx_->setFillStyle(0xFF0000FFu);
    ctx_->setGlobalAlpha(0.5f);
    ctx_->save();
    ctx_->translate(10, 10);
    ctx_->setFillStyle(0x00FF00FFu);
    ctx_->setGlobalAlpha(1);
    ctx_->restore();
    expectTransform(*ctx_, {1, 0, 0, 1, 7, 8}, "restored");
    EXPECT_EQ(ctx_->state().fillColor, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(ctx_->state().globalAlpha, 0.5f);
    ctx_->restore();
    expectTransform(*ctx_, {1, 0, 0, 1, 7, 8}, "restore on an empty stack");
    EXPECT_EQ(ctx_->saveDepth(), 0u);
}

TEST_F(Canvas2DTest, KeywordsAndLineCap) {
    struct Case {
        const char* keyword;
        int baseline; // after the keyword, starting from "bottom"
        int align;    // after the keyword, starting from "right"
    };
    const Case cases[] = {
        {"alphabetic", 0, 2}, {"top", 1, 2},    {"hanging", 2, 2}, {"middle", 3, 2},  {"ideographic", 4, 2},
        {"bottom", 5, 2},     {"left", 5, 0},   {"center", 5, 1},  {"right", 5, 2},   {"start", 5, 0},
        {"end", 5, 2},        {"Middle", 5, 2}, {"", 5, 2},        {"middle ", 5, 2},
    };
    for (const Case& c : cases) {
        ctx_->setTextBaseline("bottom");
        ctx_->setTextAlign("right");
        // Unknown keywords keep the value in force.
        EXPECT_EQ(ctx_->setTextBaseline(c.keyword), c.baseline) << c.keyword;
        EXPECT_EQ(ctx_->setTextAlign(c.keyword), c.align) << c.keyword;
    }
    const int caps[][2] = {{0, 0}, {1, 1}, {2, 2}, {7, 0}, {-1, 0}};
    for (const auto& c : caps) {
        ctx_->setLineCap(c[0]);
        EXPECT_EQ(ctx_->state().lineCap, c[1]) << c[0];
        EXPECT_EQ(ctx_->rasteriser().context()->state().lineCap, c[1]) << c[0];
    }
}

TEST_F(Canvas2DTest, PathCallsHoldTheMoveToUntilASegmentNeedsIt) {
    ctx_->beginPath();
    ctx_->moveTo(10, 10);
    EXPECT_TRUE(ctx_->rasteriser().context()->commands().empty());
    ctx_->rect(0, 0, 5, 5);
    const std::size_t afterRect = ctx_->rasteriser().context()->commands().size();
    ctx_->lineTo(20, 20);
    const auto& cmds = ctx_->rasteriser().context()->commands();
    ASSERT_GE(cmds.size(), afterRect + 6);
    EXPECT_EQ(cmds[afterRect], static_cast<float>(VectorContext::CMD_MOVETO));
    EXPECT_EQ(cmds[afterRect + 1], 10.0f);
    EXPECT_EQ(cmds[afterRect + 3], static_cast<float>(VectorContext::CMD_LINETO));
}

// The per-tick flush ends the frame; the next frame must draw with the
// paints, line width and cap the script set before it, as a browser does.
TEST_F(Canvas2DTest, StateSurvivesTheFlush) {
    ctx_->setFillStyle(0xFF0000FFu);
    ctx_->setStrokeStyle(0x0000FFFFu);
    ctx_->setLineWidth(6);
    ctx_->translate(10, 0);
    ctx_->fillRect(0, 0, 10, 10);
    ctx_->flush();
    EXPECT_FALSE(ctx_->frameOpen());

    ctx_->fillRect(0, 20, 10, 10); // translated: x 10..20
    ctx_->beginPath();
    ctx_->moveTo(0, 50);
    ctx_->lineTo(40, 50);
    ctx_->stroke();
    ctx_->save();
    ctx_->setFillStyle(0x00FF00FFu);
    ctx_->flush();
    ctx_->restore(); // the save belongs to the earlier frame
    ctx_->fillRect(30, 20, 10, 10);
    const auto px = pixels();
    EXPECT_EQ(at(px, kW, 15, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, kW, 15, 25), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, kW, 45, 25), (std::vector<int>{255, 0, 0, 255}));
    // 6 wide around y = 50: rows 47..52 blue.
    EXPECT_EQ(at(px, kW, 30, 48), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(at(px, kW, 30, 52), (std::vector<int>{0, 0, 255, 255}));
    EXPECT_EQ(at(px, kW, 30, 55)[3], 0);
}

TEST_F(Canvas2DTest, BoundsTestSkipsDrawsOutsideTheTarget) {
    ctx_->fillRect(-20, 0, 10, 10);
    ctx_->translate(-200, 0);
    ctx_->fillRect(150, 0, 10, 10); // still left of x = 0
    ctx_->clearRect(0, 0, 0, 10);
    EXPECT_FALSE(ctx_->frameOpen());
    ctx_->fillRect(195, 0, 10, 10);
    EXPECT_TRUE(ctx_->frameOpen());
}

// A clipped gradient with alpha and a composite, through the 2D API, against
// the same scene drawn by Cairo.
TEST_F(Canvas2DTest, GradientsClipsAndAlphaMatchCairo) {
    auto pack = [](std::vector<float> header, std::vector<std::pair<float, std::uint32_t>> stops) {
        std::vector<std::uint8_t> out(header.size() * 4 + stops.size() * 8);
        std::memcpy(out.data(), header.data(), header.size() * 4);
        for (std::size_t i = 0; i < stops.size(); i++) {
            std::memcpy(&out[header.size() * 4 + i * 8], &stops[i].first, 4);
            std::memcpy(&out[header.size() * 4 + i * 8 + 4], &stops[i].second, 4);
        }
        return out;
    };
    const auto linear = pack({8, 0, 88, 0}, {{0, 0xFF0000FFu}, {1, 0x0000FFFFu}});
    ctx_->setFillStyle(0x202020FFu);
    ctx_->fillRect(0, 0, kW, kH);
    ctx_->save();
    ctx_->beginPath();
    ctx_->arc(48, 48, 36, 0, static_cast<float>(2 * M_PI), false);
    ctx_->clip();
    ctx_->setFillGradient(0, linear.data(), linear.size());
    ctx_->fillRect(0, 0, kW, kH);
    ctx_->restore();
    ctx_->setGlobalAlpha(0.5f);
    ctx_->setFillStyle(0xFFFF00FFu);
    ctx_->fillRect(20, 60, 56, 20);
    const auto got = premultiplied(pixels());

    rastertest::CairoPicture pic(kW, kH);
    cairo_t* cr = pic.cr();
    cairo_set_source_rgb(cr, 32 / 255.0, 32 / 255.0, 32 / 255.0);
    cairo_paint(cr);
    cairo_save(cr);
    cairo_arc(cr, 48, 48, 36, 0, 2 * M_PI);
    cairo_clip(cr);
    cairo_pattern_t* g = cairo_pattern_create_linear(8, 0, 88, 0);
    cairo_pattern_add_color_stop_rgb(g, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(g, 1, 0, 0, 1);
    cairo_set_source(cr, g);
    cairo_paint(cr);
    cairo_pattern_destroy(g);
    cairo_restore(cr);
    cairo_set_source_rgba(cr, 1, 1, 0, 0.5);
    cairo_rectangle(cr, 20, 60, 56, 20);
    cairo_fill(cr);
    rastertest::writePng("/tmp/canvas2d-gradient-clip.png", got, kW, kH, 3);
    // Gradient ramps are sampled from a 1024-texel texture: 6 per channel.
    // The stencil clip has hard edges where Cairo's are anti-aliased, so an
    // edge pixel may differ by up to half a step of the dark background.
    rastertest::expectMatches(got, pic.rgba(), kW, kH, "canvas2d-gradient-clip", 6, 128);
}

TEST_F(Canvas2DTest, DrawImageCropsAndScales) {
    Image* image = quadrantImage();
    ctx_->drawImageAt(image, 0, 0);                           // 1:1 at the corner
    ctx_->drawImageScaled(image, 40, 0, 40, 40);              // twice the size
    ctx_->drawImage(image, 10, 0, 10, 10, 0, 50, 40, 40);     // the green quadrant, 4x
    ctx_->drawImage(image, 20, 20, -10, -10, 50, 50, 20, 20); // negative source: the white quadrant
    const auto px = pixels();
    rastertest::writePng("/tmp/canvas2d-drawimage.png", premultiplied(px), kW, kH, 3);
    struct Probe {
        int x, y;
        std::vector<int> rgba;
    };
    const Probe probes[] = {
        {5, 5, {255, 0, 0, 255}},       {15, 5, {0, 255, 0, 255}},      {5, 15, {0, 0, 255, 255}},
        {15, 15, {255, 255, 255, 255}}, {50, 10, {255, 0, 0, 255}},     {70, 10, {0, 255, 0, 255}},
        {50, 30, {0, 0, 255, 255}},     {70, 30, {255, 255, 255, 255}}, {5, 55, {0, 255, 0, 255}},
        {35, 85, {0, 255, 0, 255}},     {60, 60, {255, 255, 255, 255}}, {25, 25, {0, 0, 0, 0}},
    };
    for (const Probe& p : probes)
        EXPECT_EQ(at(px, kW, p.x, p.y), p.rgba) << p.x << "," << p.y;
}

// An image on whole pixels keeps its texels to the edge; half a pixel off,
// neighbouring texels are blended.
TEST_F(Canvas2DTest, ImagesOnWholePixelsKeepTheirTexelsOthersAreFiltered) {
    Image* image = quadrantImage();
    ctx_->drawImageAt(image, 0, 0);
    ctx_->drawImageAt(image, 40.5f, 0);
    const auto px = pixels();
    EXPECT_EQ(at(px, kW, 9, 9), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, kW, 10, 9), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(at(px, kW, 10, 10), (std::vector<int>{255, 255, 255, 255}));
    const std::vector<int> mixed = at(px, kW, 50, 5);
    EXPECT_NEAR(mixed[0], 128, 2);
    EXPECT_NEAR(mixed[1], 128, 2);
}

// Consecutive images of one texture go out in one draw: a later one still
// covers an earlier one, and a change of global alpha still counts.
TEST_F(Canvas2DTest, ImagesOfOneTextureDrawInOrderWithTheirAlpha) {
    Image* image = quadrantImage();
    ctx_->drawImage(image, 0, 0, 10, 10, 0, 0, 40, 40);    // red
    ctx_->drawImage(image, 10, 0, 10, 10, 20, 20, 40, 40); // green over it
    ctx_->drawImage(image, 0, 0, 10, 10, 50, 50, 20, 20);  // red over the green
    ctx_->setGlobalAlpha(0.5f);
    ctx_->drawImage(image, 0, 10, 10, 10, 40, 40, 20, 20); // half blue over green and red
    const auto px = pixels();
    rastertest::writePng("/tmp/canvas2d-image-run.png", premultiplied(px), kW, kH, 3);
    const auto near = [](std::vector<int> got, std::vector<int> want) {
        for (std::size_t k = 0; k < 4; k++)
            if (std::abs(got[k] - want[k]) > 2)
                return false;
        return true;
    };
    EXPECT_EQ(at(px, kW, 10, 10), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, kW, 30, 25), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(at(px, kW, 55, 65), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_TRUE(near(at(px, kW, 45, 45), {0, 128, 128, 255}));
    EXPECT_TRUE(near(at(px, kW, 55, 55), {128, 0, 128, 255}));
}

TEST_F(Canvas2DTest, DrawImageOfNothingDrawsNothing) {
    gfxtest::LogCapture log;
    ctx_->drawImageAt(nullptr, 0, 0);
    EXPECT_TRUE(log.contains("nativeDrawImage: image is null"));
    auto* broken = new Image(); // never loaded: no size
    images_.push_back(broken);
    ctx_->drawImageAt(broken, 0, 0);
    ctx_->drawImage(broken, 0, 0, 10, 10, 0, 0, 10, 10);
    Image* image = quadrantImage();
    ctx_->drawImage(image, 0, 0, 0.5f, 10, 0, 0, 10, 10); // below one source pixel
    ctx_->drawImageScaled(image, 0, 0, 0, 10);
    EXPECT_FALSE(ctx_->frameOpen());
}

// putImageData writes the pixels as they are: no transform, alpha,
// composite or clip, as in a browser; the dirty rectangle picks a part.
TEST_F(Canvas2DTest, PutImageDataIgnoresTransformAlphaAndComposite) {
    std::vector<std::uint8_t> data(8 * 8 * 4);
    for (int i = 0; i < 64; i++) {
        data[i * 4] = 200;
        data[i * 4 + 1] = static_cast<std::uint8_t>(i * 4);
        data[i * 4 + 2] = 10;
        data[i * 4 + 3] = i < 32 ? 255 : 128;
    }
    ctx_->setFillStyle(0x0000FFFFu);
    ctx_->fillRect(0, 0, kW, kH);
    ctx_->scale(3, 3);
    ctx_->setGlobalAlpha(0.25f);
    ctx_->setGlobalCompositeOperation(7); // destination-out
    ctx_->beginPath();
    ctx_->rect(0, 0, 1, 1);
    ctx_->clip();
    ctx_->putImageData(data.data(), data.size(), 8, 8, 10, 20, 0, 0, 8, 8);
    ctx_->putImageData(data.data(), data.size(), 8, 8, 40, 40, 2, 4, 3, 2); // dirty part only
    const auto px = pixels();
    rastertest::writePng("/tmp/canvas2d-putimagedata.png", premultiplied(px), kW, kH, 3);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 8; x++) {
            const std::uint8_t* want = &data[static_cast<std::size_t>(y * 8 + x) * 4];
            const auto got = at(px, kW, 10 + x, 20 + y);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(got[static_cast<std::size_t>(k)], want[k], 2) << x << "," << y << " " << k;
        }
    EXPECT_EQ(at(px, kW, 18, 20), (std::vector<int>{0, 0, 255, 255})); // right of the data
    // Alpha 128 goes through premultiplied storage: within 2.
    EXPECT_NEAR(at(px, kW, 42, 44)[1], data[(4 * 8 + 2) * 4 + 1], 2);
    EXPECT_EQ(at(px, kW, 41, 44), (std::vector<int>{0, 0, 255, 255})); // left of the dirty part
    EXPECT_EQ(at(px, kW, 45, 44), (std::vector<int>{0, 0, 255, 255})); // right of it

    // Too few bytes: nothing at all.
    ctx_->setTransform(1, 0, 0, 1, 0, 0);
    ctx_->putImageData(data.data(), data.size() - 1, 8, 8, 70, 70, 0, 0, 8, 8);
    EXPECT_EQ(at(pixels(), kW, 72, 72), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(Canvas2DTest, GetImageDataRefusesBadRectanglesAndShortBuffers) {
    ctx_->setFillStyle(0x00FF00FFu);
    ctx_->fillRect(0, 0, kW, kH);
    gfxtest::LogCapture log;
    std::vector<std::uint8_t> buffer(16 * 16 * 4, 7);
    struct Case {
        int x, y, w, h;
        std::size_t length;
    };
    const Case refused[] = {
        {0, 0, -4, 4, buffer.size()},
        {0, 0, 4, 0, buffer.size()},
        {0, 0, 17, 16, buffer.size()},
        {0, 0, 16, 16, buffer.size() - 1},
        {0, 0, 0x7fffffff, 0x7fffffff, buffer.size()},
    };
    for (const Case& c : refused) {
        EXPECT_FALSE(ctx_->getImageData(c.x, c.y, c.w, c.h, buffer.data(), c.length)) << c.w << "x" << c.h;
        EXPECT_EQ(buffer.front(), 7);
        EXPECT_EQ(buffer.back(), 7);
    }
    EXPECT_TRUE(log.contains("getImageData"));
    // Partly outside: the outside reads as transparent black.
    ASSERT_TRUE(ctx_->getImageData(kW - 8, -8, 16, 16, buffer.data(), buffer.size()));
    EXPECT_EQ(at(buffer, 16, 2, 12), (std::vector<int>{0, 255, 0, 255}));
    EXPECT_EQ(at(buffer, 2, 2, 2), (std::vector<int>{0, 0, 0, 0}));
    EXPECT_EQ(at(buffer, 16, 12, 12), (std::vector<int>{0, 0, 0, 0}));
    ASSERT_TRUE(ctx_->getImageData(-100000, -100000, 16, 16, buffer.data(), buffer.size()));
    EXPECT_EQ(at(buffer, 16, 8, 8), (std::vector<int>{0, 0, 0, 0}));
}

TEST_F(Canvas2DTest, SnapshotIsReusedUntilTheNextDraw) {
    ctx_->setFillStyle(0xFF0000FFu);
    ctx_->fillRect(0, 0, 10, 10);
    WebGLTexture* a = ctx_->getSnapshotTexture();
    WebGLTexture* b = ctx_->getSnapshotTexture();
    ASSERT_TRUE(a);
    EXPECT_EQ(a, b);
    ctx_->fillRect(0, 0, 5, 5);
    WebGLTexture* c = ctx_->getSnapshotTexture();
    EXPECT_NE(c, a);
    a->decRef();
    b->decRef();
    c->decRef();
}

TEST_F(Canvas2DTest, DataURLAndTempFileHoldThePicture) {
    nimbotest::TempDir dir;
    TempImageFiles::setMaker([&](const std::string& ext) {
        const std::string disk = (dir.path() / ("shot" + ext)).string();
        return TempImageFiles::Path{disk, "temp://shot" + ext};
    });
    ctx_->setFillStyle(0x11223380u);
    ctx_->fillRect(0, 0, kW, kH / 2);
    const std::string url = ctx_->toDataURL();
    const std::string prefix = "data:image/png;base64,";
    ASSERT_EQ(url.compare(0, prefix.size(), prefix), 0);
    const std::string body = url.substr(prefix.size());
    auto bytes = Base64::decode(body.data(), body.size());
    int w = 0, h = 0;
    std::uint8_t* png =
        ImageCodec::decodeMemory(bytes.data(), bytes.size(), &w, &h, GL_UNSIGNED_BYTE, 4, false, false);
    ASSERT_TRUE(png);
    EXPECT_EQ(w, kW);
    EXPECT_EQ(h, kH);
    const std::vector<std::uint8_t> decoded(png, png + static_cast<std::size_t>(w) * h * 4);
    ImageCodec::freePixels(png);
    const auto top = at(decoded, kW, 10, 10);
    EXPECT_NEAR(top[0], 0x11, 2);
    EXPECT_NEAR(top[1], 0x22, 2);
    EXPECT_NEAR(top[2], 0x33, 2);
    EXPECT_EQ(top[3], 0x80);
    EXPECT_EQ(at(decoded, kW, 10, kH - 10)[3], 0);

    EXPECT_EQ(ctx_->toTempFilePathSync(0, 0, 32, 16, 64, 32, false, 1), "temp://shot.png");
    png = ImageCodec::decodeFile((dir.path() / "shot.png").string().c_str(), &w, &h, GL_UNSIGNED_BYTE, 4,
                                 false, false);
    ASSERT_TRUE(png);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 32);
    ImageCodec::freePixels(png);
    EXPECT_EQ(ctx_->toTempFilePathSync(0, 0, -1, 16, 0, 0, false, 1), "");
    TempImageFiles::setMaker({});
}

TEST_F(Canvas2DTest, TakeTextureHandsOverThePicture) {
    ctx_->setFillStyle(0xFF0000FFu);
    ctx_->fillRect(0, 0, kW, kH);
    WebGLTexture* taken = ctx_->takeTexture(nullptr);
    ASSERT_TRUE(taken);
    EXPECT_NE(taken->name(), ctx_->getTexture());
    EXPECT_EQ(at(pixels(), kW, 5, 5)[3], 0); // a new, clear texture
    taken->decRef();
}

// The picture copied into another texture (as WebGL uploads a canvas), top
// row first, whatever the destination held before.
TEST_F(Canvas2DTest, CopyToTextureHandsOverThePictureTopRowFirst) {
    ctx_->setFillStyle(0xFF0000FFu);
    ctx_->fillRect(0, 0, kW, kH / 2);
    ctx_->setFillStyle(0x0000FFFFu);
    ctx_->fillRect(0, kH / 2, kW, kH / 2);
    GLContext::makeCurrent(shared_->getGLContext());
    const GLuint texture = GLStateCache::genTexture();
    ctx_->copyToTexture(texture, GL_TEXTURE_2D, 0, GL_RGB);
    // Read the destination back through a framebuffer of its own.
    GLContext::makeCurrent(shared_->getGLContext());
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GLenum(GL_FRAMEBUFFER_COMPLETE));
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kW) * kH * 4);
    glReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    EXPECT_EQ(at(px, kW, 10, 5), (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ(at(px, kW, 10, kH - 5), (std::vector<int>{0, 0, 255, 255}));
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    GLStateCache::deleteTexture(texture);
    // The canvas itself draws on afterwards.
    ctx_->fillRect(0, 0, 4, 4);
    EXPECT_EQ(at(pixels(), kW, 2, 2), (std::vector<int>{0, 0, 255, 255}));
}

// Text through the text layer lands where align and baseline put it, in the
// fill or stroke colour, and follows the transform.
TEST_F(Canvas2DTest, TextFollowsAlignBaselineColourAndTransform) {
    ctx_->setFontPath("DejaVu Sans");
    ctx_->setFontInfo(20, false, false);
    // The box of the pixels whose alpha is over half, or all -1 when none.
    auto inkBox = [&](const std::vector<std::uint8_t>& px) {
        int box[4] = {kW, kH, -1, -1};
        for (int y = 0; y < kH; y++)
            for (int x = 0; x < kW; x++)
                if (px[(static_cast<std::size_t>(y) * kW + x) * 4 + 3] > 128) {
                    box[0] = std::min(box[0], x);
                    box[1] = std::min(box[1], y);
                    box[2] = std::max(box[2], x);
                    box[3] = std::max(box[3], y);
                }
        return std::vector<int>(box, box + 4);
    };
    auto draw = [&](const char* align, const char* baseline, bool stroke = false) {
        ctx_->clearRect(0, 0, kW, kH);
        ctx_->setTextAlign(align);
        ctx_->setTextBaseline(baseline);
        if (stroke)
            ctx_->strokeText("HH", 48, 48);
        else
            ctx_->fillText("HH", 48, 48);
        return pixels();
    };
    ctx_->setFillStyle(0x00FF00FFu);
    ctx_->setStrokeStyle(0xFF00FFFFu);
    const float width = ctx_->measureTextWidth("HH");
    EXPECT_GT(width, 20);
    EXPECT_LT(width, 40);

    const auto left = inkBox(draw("left", "alphabetic"));
    ASSERT_GE(left[2], 0) << "no text drawn";
    EXPECT_NEAR(left[0], 48, 3);
    EXPECT_NEAR(left[3], 47, 2) << "H sits on the baseline";
    const auto right = inkBox(draw("right", "alphabetic"));
    EXPECT_NEAR(right[2], 47, 3);
    const auto center = inkBox(draw("center", "alphabetic"));
    EXPECT_NEAR((center[0] + center[2]) / 2.0, 48, 3);
    const auto top = inkBox(draw("left", "top"));
    EXPECT_GE(top[1], 48);
    EXPECT_LE(top[1], 56);
    const auto bottom = inkBox(draw("left", "bottom"));
    EXPECT_LT(bottom[3], 48);
    // An unknown keyword keeps "bottom".
    EXPECT_EQ(inkBox(draw("left", "Bottom")), bottom);

    const auto filled = draw("left", "alphabetic");
    const std::vector<int> stem = at(filled, kW, left[0] + 1, (left[1] + left[3]) / 2);
    EXPECT_EQ(std::vector<int>(stem.begin(), stem.begin() + 3), (std::vector<int>{0, 255, 0}));
    EXPECT_GE(stem[3], 250);
    const auto stroked = draw("left", "alphabetic", true);
    bool magenta = false;
    for (std::size_t i = 0; i < stroked.size(); i += 4)
        magenta = magenta ||
                  (stroked[i] == 255 && stroked[i + 1] == 0 && stroked[i + 2] == 255 && stroked[i + 3] > 200);
    EXPECT_TRUE(magenta) << "stroked text in the stroke colour";
    rastertest::writePng("/tmp/canvas2d-text.png", premultiplied(stroked), kW, kH, 3);

    // Scaled twice about the origin: the text doubles and moves with it.
    ctx_->setTransform(2, 0, 0, 2, 0, 0);
    ctx_->clearRect(0, 0, kW, kH);
    ctx_->setTextBaseline("alphabetic");
    ctx_->fillText("HH", 10, 30);
    const auto scaled = inkBox(pixels());
    EXPECT_NEAR(scaled[0], 20 + 2 * (left[0] - 48), 3); // the side bearing doubles too
    EXPECT_NEAR(scaled[3], 59, 3);
    EXPECT_NEAR(scaled[2] - scaled[0], 2 * (left[2] - left[0]), 4);
}

// Strings in different colours are drawn together, as games draw score
// lists; each keeps its own colour, and one under another global alpha
// keeps that alpha.
TEST_F(Canvas2DTest, TextInManyColoursKeepsEachColourAndAlpha) {
    ctx_->setFontPath("DejaVu Sans");
    ctx_->setFontInfo(20, false, false);
    ctx_->setTextBaseline("top");
    const std::uint32_t colours[4] = {0xFF0000FFu, 0x00FF00FFu, 0x0000FFFFu, 0xFFFF00FFu};
    ctx_->clearRect(0, 0, kW, kH);
    for (int i = 0; i < 4; i++) {
        ctx_->setFillStyle(colours[i]);
        ctx_->fillText("H", 4.0f + 22.0f * static_cast<float>(i), 4);
    }
    ctx_->setGlobalAlpha(0.5f);
    ctx_->setFillStyle(0xFFFFFFFFu);
    ctx_->fillText("H", 4, 50);
    ctx_->setGlobalAlpha(1.0f);
    const auto px = pixels();
    // The most opaque pixel of a region.
    auto inkOf = [&](int x0, int y0, int x1, int y1) {
        std::vector<int> best{0, 0, 0, -1};
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++)
                if (const auto p = at(px, kW, x, y); p[3] > best[3])
                    best = p;
        return best;
    };
    for (int i = 0; i < 4; i++) {
        const auto ink = inkOf(4 + 22 * i, 4, 4 + 22 * i + 20, 30);
        ASSERT_GE(ink[3], 250) << "string " << i << " not drawn";
        EXPECT_EQ(
            std::vector<int>(ink.begin(), ink.begin() + 3),
            (std::vector<int>{static_cast<int>(colours[i] >> 24), static_cast<int>(colours[i] >> 16 & 255),
                              static_cast<int>(colours[i] >> 8 & 255)}))
            << "string " << i;
    }
    const auto faint = inkOf(4, 50, 30, 80);
    EXPECT_NEAR(faint[3], 128, 3) << "the string under global alpha 0.5";
}

// Saves beyond the rasteriser's depth are refused, so that every restore
// pops the rasteriser state that belongs to it.
TEST_F(Canvas2DTest, SaveDepthStaysWithinTheRasterisersStack) {
    ctx_->setFillStyle(0xFF0000FFu);
    for (std::size_t i = 0; i < CanvasRenderingContext2D::kMaxSaveDepth + 5; i++)
        ctx_->save();
    EXPECT_EQ(ctx_->saveDepth(), CanvasRenderingContext2D::kMaxSaveDepth);
    ctx_->setFillStyle(0x0000FFFFu);
    for (std::size_t i = 0; i < CanvasRenderingContext2D::kMaxSaveDepth + 5; i++)
        ctx_->restore();
    ctx_->fillRect(0, 0, 4, 4);
    EXPECT_EQ(at(pixels(), kW, 2, 2), (std::vector<int>{255, 0, 0, 255}));
}

// A frame that clears the canvas and draws rectangles is filled on the CPU
// and copied into the canvas's texture; what is read back, frame after
// frame, is what was drawn, and a frame with a path goes to GL again.
TEST_F(Canvas2DTest, FramesOfRectanglesAreFilledOnTheCpuAndReadBack) {
    const auto& backend = *GLVectorBackend::fromTable(ctx_->rasteriser().context()->backend());
    for (int frame = 0; frame < 2; frame++) {
        ctx_->setFillStyle(0x203040FFu);
        ctx_->fillRect(0, 0, kW, kH);
        for (int i = 0; i < 20; i++) {
            ctx_->setFillStyle(i % 2 ? 0xFF0000FFu : 0x00FF0080u);
            ctx_->fillRect(4.5f + static_cast<float>(i * 4 + frame * 2), 10.25f, 10, 60);
        }
        ctx_->flush();
        EXPECT_EQ(backend.cpuFlushes(), frame + 1);
        const auto px = pixels();
        // Inside the last rectangle (red, x 80.5 to 90.5 moved by 2 a
        // frame); three quarters of its top row over the ground; the
        // first (half-transparent green) over the ground; the ground.
        auto near = [&](int x, int y, std::vector<int> want) {
            const auto got = at(px, kW, x, y);
            for (int k = 0; k < 4; k++)
                EXPECT_NEAR(got[k], want[k], 2) << "(" << x << ", " << y << ") frame " << frame;
        };
        near(88 + 2 * frame, 40, {255, 0, 0, 255});
        near(89 + 2 * frame, 10, {199, 12, 16, 255});
        near(6 + 2 * frame, 40, {16, 152, 32, 255});
        near(40, 80, {0x20, 0x30, 0x40, 255});
    }
    ctx_->fillRect(0, 0, kW, kH);
    ctx_->beginPath();
    ctx_->rect(10, 10, 20, 20);
    ctx_->fill();
    ctx_->flush();
    EXPECT_EQ(backend.cpuFlushes(), 2);
}
