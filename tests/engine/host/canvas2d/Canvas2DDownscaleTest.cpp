// Pictures of fine detail (1-pixel lines) drawn smaller with drawImage,
// against headless Chromium's CPU canvas on the same calls
// (downscale/chromium-downscaled.png, made by downscale/make-reference.py).
// With smoothing on, a browser averages the detail a draw at less than half
// size passes over (mipmaps); one bilinear sample per pixel skipped most of
// it, which games that draw large art small show as shimmer. With smoothing
// off the nearest texel is still taken.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/canvas2d/PixelCases.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace {

// The pictures' pixels, also written by make-reference.py: white, red
// columns every third pixel, blue rows every fourth, black diagonals.
std::string linesPng(int width, int height) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            std::uint8_t c[3] = {255, 255, 255};
            if (x % 3 == 0)
                c[0] = 200, c[1] = 0, c[2] = 0;
            if (y % 4 == 1)
                c[0] = 0, c[1] = 0, c[2] = 160;
            if ((x + y) % 7 == 0)
                c[0] = c[1] = c[2] = 0;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width + x) * 4];
            std::copy_n(c, 3, p);
            p[3] = 255;
        }
    std::size_t length = 0;
    std::uint8_t* png = nimbo::ImageCodec::encodePNG(false, px.data(), width, height, &length, 4);
    std::string bytes(reinterpret_cast<const char*>(png), length);
    std::free(png);
    return bytes;
}

// The draws, as make-reference.py's page makes them, on a 300 x 230 canvas;
// `picture` turns to its pixels (joined by ',') once both images loaded.
const char* kHelpers = R"JS(
var picture = null;
(function () {
    var img = new Image(), npot = new Image(), left = 2;
    function draw() {
        if (--left > 0) return;
        var c = document.createElement('canvas');
        c.width = 300;
        c.height = 230;
        var x = c.getContext('2d');
        x.drawImage(img, 4, 4, 128, 128);
        x.drawImage(img, 140, 4, 76.8, 76.8);
        x.drawImage(img, 230, 4, 25.6, 25.6);
        x.drawImage(npot, 100, 140, 75, 51);
        x.drawImage(npot, 190, 140, 25, 17);
        x.imageSmoothingEnabled = false;
        x.drawImage(img, 4, 140, 76, 76);
        picture = Array.prototype.join.call(x.getImageData(0, 0, 300, 230).data);
    }
    img.onload = npot.onload = draw;
    img.src = 'lines.png';
    npot.src = 'lines-npot.png';
})();
var ready = true;
)JS";

constexpr int kWidth = 300, kHeight = 230;

struct Region {
    const char* what;
    int x, y, w, h;
    int maxOff;   // pixels with a channel more than 8 levels from Chromium's
    int maxWorst; // levels the farthest channel may be off
};

} // namespace

class Canvas2DDownscale : public canvas2dtest::ScriptCanvasPage {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(ScriptCanvasPage::SetUp());
        server.put("/lines.png", linesPng(256, 256), 200, "image/png");
        server.put("/lines-npot.png", linesPng(250, 170), 200, "image/png");
        ASSERT_NO_FATAL_FAILURE(startScriptCanvasPage(kHelpers));
    }
};

TEST_F(Canvas2DDownscale, SmallerPicturesAreAveragedAsInABrowser) {
    ASSERT_TRUE(runUntil("picture !== null")) << scriptErrors();
    const std::vector<int> got = canvas2dtest::numbers(evalInEngine("picture"));
    ASSERT_EQ(got.size(), static_cast<std::size_t>(kWidth * kHeight * 4));

    const std::string reference =
        webgltest::readFile(std::string(NIMBO_CANVAS2D_DOWNSCALE_DIR) + "/chromium-downscaled.png");
    int w = 0, h = 0;
    std::uint8_t* want = nimbo::ImageCodec::decodePNG(reinterpret_cast<const std::uint8_t*>(reference.data()),
                                                      reference.size(), &w, &h, 4);
    ASSERT_TRUE(want);
    ASSERT_EQ(w, kWidth);
    ASSERT_EQ(h, kHeight);

    webgltest::Picture engine{kWidth, kHeight, std::vector<std::uint8_t>(got.begin(), got.end())};
    const std::string shot = "/tmp/nimbo-canvas2d-downscaled.png";
    if (savePng(engine, shot))
        std::printf("engine's picture saved to %s\n", shot.c_str());

    // The edges of a draw off the pixel grid are left out: browsers and the
    // engine cover them a little differently whatever the sampling.
    // Sampled bilinearly from the picture itself, every smoothed draw at
    // 0.3x or less was off by more than 8 levels in nearly every pixel, by
    // up to 185. Chromium's levels are a little softer than the engine's at
    // 0.3x (up to 24 levels off at the sharpest lines). Without smoothing
    // the pixels off are ties: the engine takes the texel before (in GL as
    // on the CPU, and as Chromium does at 1.5x), Chromium's float mapping
    // at this scale takes one or the other (some 60 pixels here).
    const Region regions[] = {
        {"0.5x, smoothing on", 5, 5, 126, 126, 0, 2},
        {"0.3x, smoothing on", 141, 5, 75, 75, 900, 32},
        {"0.1x, smoothing on", 231, 5, 24, 24, 0, 8},
        {"250 x 170 at 0.3x, smoothing on", 101, 141, 73, 49, 450, 32},
        {"250 x 170 at 0.1x, smoothing on", 191, 141, 23, 15, 120, 32},
        {"0.3x, smoothing off", 5, 141, 74, 74, 70, 255},
    };
    for (const Region& r : regions) {
        int off = 0, off2 = 0, worst = 0;
        for (int y = r.y; y < r.y + r.h; y++)
            for (int x = r.x; x < r.x + r.w; x++) {
                const std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 4;
                int d = 0;
                for (int k = 0; k < 4; k++)
                    d = std::max(d, std::abs(got[i + k] - static_cast<int>(want[i + k])));
                off += d > 8;
                off2 += d > 2;
                worst = std::max(worst, d);
            }
        std::printf("%s: %d of %d pixels off by more than 8 levels (%d by more than 2, at most %d)\n", r.what,
                    off, r.w * r.h, off2, worst);
        EXPECT_LE(off, r.maxOff) << r.what;
        EXPECT_LE(worst, r.maxWorst) << r.what;
    }
    nimbo::ImageCodec::freePixels(want);
    EXPECT_EQ(scriptErrors(), "");
}
