// Sprites of one picture drawn in a row, with the global alpha and the
// sampling (nearest texel on the pixel grid, filtered off it) changing from
// one to the next: the GL back-end draws them in a few draws, quads that do
// not overlap out of their order, and the picture must be the one that
// drawing each quad on its own, in order, gives. A frame of them from a
// clear of the canvas is drawn on the CPU, to GL's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "SharedCanvasFixture.h"
#include "engine/graphics/GraphicsTestSupport.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/VectorContext.h"

using namespace nimbo;
using canvas2dtest::kSize;

namespace {

// A 16 x 16 atlas of four 8 x 8 frames, each a disc whose rim runs through
// every alpha (premultiplied blending then depends on the order of draws).
Image* atlasImage() {
    constexpr int side = 16;
    std::vector<std::uint8_t> px(side * side * 4);
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * side + x) * 4];
            const int frame = (y / 8) * 2 + x / 8;
            const float dx = x % 8 - 3.5f, dy = y % 8 - 3.5f;
            const float a = std::fmin(1.0f, std::fmax(0.0f, 4.2f - std::sqrt(dx * dx + dy * dy)));
            p[0] = static_cast<std::uint8_t>(60 * frame + 30);
            p[1] = static_cast<std::uint8_t>(255 - 50 * frame);
            p[2] = static_cast<std::uint8_t>(x * 16);
            p[3] = static_cast<std::uint8_t>(a * 255);
        }
    Image* image = gfxtest::loadedImage(px, side, side);
    EXPECT_TRUE(image);
    return image;
}

struct Sprite {
    float sx, sy;     // frame in the atlas
    float x, y, w, h; // destination
    float alpha;
    bool smoothing;
    float angle; // a rotation about the sprite's corner, radians
};

// Sprites crowded on the canvas: most overlap others, and their kinds (alpha,
// on or off the pixel grid, smoothing, scaled, rotated) change at every step.
std::vector<Sprite> crowd(int n) {
    std::vector<Sprite> out;
    std::uint32_t seed = 7;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < n; i++) {
        Sprite s{static_cast<float>(next(2) * 8),
                 static_cast<float>(next(2) * 8),
                 static_cast<float>(next(kSize)) - 4,
                 static_cast<float>(next(kSize)) - 4,
                 8,
                 8,
                 i % 8 == 5 ? 0.5f : 1.0f,
                 i % 9 != 4,
                 0};
        if (i % 4 == 1) {
            s.x += 0.25f + static_cast<float>(i % 3) * 0.25f;
            s.y += 0.5f;
        }
        if (i % 11 == 3)
            s.w = s.h = 20; // scaled up, filtered
        if (i % 13 == 6)
            s.angle = 0.4f;
        out.push_back(s);
    }
    return out;
}

void draw(CanvasRenderingContext2D* c, Image* atlas, const Sprite& s) {
    c->setGlobalAlpha(s.alpha);
    c->setImageSmoothing(s.smoothing);
    if (s.angle != 0) {
        c->save();
        c->translate(s.x, s.y);
        c->rotate(s.angle);
        c->drawImage(atlas, s.sx, s.sy, 8, 8, 0, 0, s.w, s.h);
        c->restore();
    } else {
        c->drawImage(atlas, s.sx, s.sy, 8, 8, s.x, s.y, s.w, s.h);
    }
}

class CanvasImageRuns : public canvas2dtest::SharedCanvasTest {};

} // namespace

TEST_F(CanvasImageRuns, ManyKindsInARowDrawTheQuadsInOrder) {
    Image* atlas = image_ = atlasImage(); // released by the fixture
    for (int n : {2, 40, 300}) {
        SCOPED_TRACE("sprites: " + std::to_string(n));
        const std::vector<Sprite> sprites = crowd(n);
        CanvasRenderingContext2D* batched = make();
        CanvasRenderingContext2D* oneByOne = make();
        for (CanvasRenderingContext2D* c : {batched, oneByOne}) {
            c->setFillStyle(0x304050FFu);
            c->fillRect(0, 0, kSize, kSize / 2);
            c->flush();
        }
        GLStateCache::resetDrawCalls();
        for (const Sprite& s : sprites)
            draw(batched, atlas, s);
        batched->flush();
        const std::uint32_t batchedDraws = GLStateCache::frameDrawCalls();
        // Each quad in a frame of its own: a draw for each, in order.
        for (const Sprite& s : sprites) {
            draw(oneByOne, atlas, s);
            oneByOne->flush();
        }
        const std::vector<std::uint8_t> want = pixels(oneByOne), got = pixels(batched);
        int off = 0;
        std::string first;
        for (std::size_t i = 0; i < want.size(); i++)
            if (got[i] != want[i] && off++ == 0)
                first = "pixel (" + std::to_string(i / 4 % kSize) + ", " + std::to_string(i / 4 / kSize) +
                        ") channel " + std::to_string(i % 4) + ": " + std::to_string(got[i]) + " want " +
                        std::to_string(want[i]);
        EXPECT_EQ(off, 0) << first;
        if (n == 300) {
            EXPECT_LT(batchedDraws, 150u) << "the sprites are drawn in fewer draws than changes of kind";
        }
        batched->decRef();
        oneByOne->decRef();
    }
}

// A frame that starts from a clear of the canvas and draws only rectangles,
// upright sprites and text is drawn on the CPU; its picture is the one GL
// draws for the same sprites and text (every channel within 3, nearly all
// within 1): on and off the pixel grid, faded, enlarged with and without
// smoothing, turned over.
TEST_F(CanvasImageRuns, ASpriteFrameFromAClearIsDrawnOnTheCpuAsGLDrawsIt) {
    Image* atlas = image_ = atlasImage(); // released by the fixture
    std::vector<Sprite> sprites;
    std::uint32_t seed = 11;
    const auto next = [&seed](int range) {
        seed = seed * 1103515245u + 12345u;
        return static_cast<float>((seed >> 8) % static_cast<std::uint32_t>(range));
    };
    for (int i = 0; i < 200; i++) {
        Sprite s{next(2) * 8,
                 next(2) * 8,
                 next(kSize) - 4,
                 next(kSize) - 4,
                 8,
                 8,
                 i % 8 == 5 ? 0.5f : 1.0f,
                 true,
                 0};
        if (i % 4 == 1) {
            s.x += 0.25f + static_cast<float>(i % 3) * 0.25f;
            s.y += 0.5f;
        } else if (i % 9 == 4) {
            s.w = s.h = 16; // nearest texels, twice the size
            s.smoothing = false;
        } else if (i % 11 == 3) {
            s.w = s.h = 10.4f;
        } else if (i % 13 == 6) {
            s.x += s.w;
            s.w = -s.w; // turned over
        }
        sprites.push_back(s);
    }
    CanvasRenderingContext2D* cpu = make();
    CanvasRenderingContext2D* gl = make();
    const auto& backend = *GLVectorBackend::fromTable(cpu->rasteriser().context()->backend());
    for (CanvasRenderingContext2D* c : {cpu, gl}) {
        c->clearRect(0, 0, kSize, kSize);
        c->setFillStyle(0x304050FFu);
        c->fillRect(0, 0, kSize, kSize / 2);
    }
    gl->flush();
    const int before = backend.cpuFlushes();
    // The score and a label, as a game draws them over its sprites: on and
    // off the pixel grid, one faded.
    const auto texts = [](CanvasRenderingContext2D* c) {
        c->setGlobalAlpha(1);
        c->setFontInfo(13, true, false);
        c->setFontPath("DejaVu Sans");
        c->setFillStyle(0xFFE040FFu);
        c->fillText("Score 1234", 2, 14);
        c->setFillStyle(0x20F0F0FFu);
        c->fillText("Lv 7", 30.4f, 40.6f);
        c->setGlobalAlpha(0.5f);
        c->fillText("x3", 40, 58);
    };
    for (const Sprite& s : sprites)
        draw(cpu, atlas, s);
    texts(cpu);
    cpu->flush();
    EXPECT_EQ(backend.cpuFlushes(), before + 1);
    // After the first, each frame draws over the last, which only GL does.
    for (const Sprite& s : sprites) {
        draw(gl, atlas, s);
        gl->flush();
    }
    texts(gl);
    gl->flush();
    // Compared as stored, premultiplied: read back straight, a level of a
    // faint pixel's colour becomes many.
    const auto premultiplied = [](std::vector<std::uint8_t> px) {
        for (std::size_t i = 0; i < px.size(); i += 4)
            for (std::size_t k = 0; k < 3; k++)
                px[i + k] = static_cast<std::uint8_t>((px[i + k] * px[i + 3] + 127) / 255);
        return px;
    };
    const std::vector<std::uint8_t> want = premultiplied(pixels(gl)), got = premultiplied(pixels(cpu));
    int worst = 0, off = 0;
    for (std::size_t i = 0; i < want.size(); i++) {
        const int d = std::abs(got[i] - want[i]);
        worst = std::max(worst, d);
        off += d > 1;
    }
    EXPECT_LE(worst, 3);
    EXPECT_LE(off, static_cast<int>(want.size() / 100)) << "channels off by more than 1";
    cpu->decRef();
    gl->decRef();
}
