#pragma once
// The still canvas scenes of the framework pages (canvas-scenes/*.js) and
// Chromium's pictures of them: how far a picture of the engine's is off.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace canvasscenes {

constexpr int kWidth = 320, kHeight = 240;

// Chromium's RGBA picture of the scene `name` (kWidth x kHeight), empty when
// the file is missing or of another size.
inline std::vector<std::uint8_t> chromiumPicture(const std::string& name) {
    const std::string png =
        webgltest::readFile(std::string(NIMBO_CANVAS_SCENES_DIR) + "/chromium-" + name + ".png");
    int w = 0, h = 0;
    std::uint8_t* pixels = nimbo::ImageCodec::decodePNG(reinterpret_cast<const std::uint8_t*>(png.data()),
                                                        png.size(), &w, &h, 4);
    std::vector<std::uint8_t> out;
    if (pixels && w == kWidth && h == kHeight)
        out.assign(pixels, pixels + static_cast<std::size_t>(w) * h * 4);
    if (pixels)
        nimbo::ImageCodec::freePixels(pixels);
    return out;
}

// How a picture differs from Chromium's: the shares (per cent) of pixels
// with a colour channel more than 24 and more than 8 levels off, and the
// largest difference. Alpha counts where `withAlpha`.
struct Difference {
    double over24 = 0, over8 = 0;
    int worst = 0;
};
inline Difference difference(const std::uint8_t* got, const std::vector<std::uint8_t>& want, bool withAlpha) {
    int off = 0, off8 = 0, worst = 0;
    const int channels = withAlpha ? 4 : 3;
    for (int i = 0; i < kWidth * kHeight; i++) {
        int d = 0;
        for (int k = 0; k < channels; k++)
            d = std::max(
                d, std::abs(got[i * 4 + k] - static_cast<int>(want[static_cast<std::size_t>(i) * 4 + k])));
        off += d > 24;
        off8 += d > 8;
        worst = std::max(worst, d);
    }
    Difference out;
    out.over24 = 100.0 * off / (kWidth * kHeight);
    out.over8 = 100.0 * off8 / (kWidth * kHeight);
    out.worst = worst;
    return out;
}

// A page whose script draws a scene of kWidth x kHeight and answers its
// pixels with picture(), compared with Chromium's picture of the scene.
class ScenePage : public webgltest::WebGLPage {
protected:
    struct Probe {
        const char* what;
        int x, y;
    };
    // The picture the page's canvas holds is Chromium's but for at most
    // `maxOffShare` per cent of the pixels more than 24 levels off, and the
    // presented screen shows it: at each probe (inside a flat area of the
    // scene) Chromium's colour. Both pictures are saved for a person to
    // look at.
    void expectChromiumsPicture(const std::string& name, double maxOffShare, const Probe* probes,
                                std::size_t count) {
        std::vector<std::uint8_t> got;
        const std::string text = evalInEngine("Array.prototype.join.call(picture())");
        for (const char* p = text.c_str(); *p;) {
            char* end = nullptr;
            got.push_back(static_cast<std::uint8_t>(std::strtol(p, &end, 10)));
            p = *end == ',' ? end + 1 : end;
        }
        ASSERT_EQ(got.size(), static_cast<std::size_t>(kWidth * kHeight * 4)) << "the canvas's pixels";
        const std::vector<std::uint8_t> want = chromiumPicture(name);
        ASSERT_FALSE(want.empty()) << "chromium-" << name << ".png";

        webgltest::Picture canvas{kWidth, kHeight, got};
        const std::string shot = "/tmp/nimbo-" + name + ".png";
        if (savePng(canvas, shot))
            std::printf("the canvas's picture saved to %s\n", shot.c_str());
        const Difference d = difference(canvas.rgba.data(), want, true);
        std::printf(
            "%s: %.2f %% of the pixels off Chromium's by more than 24 levels (%.2f %% by more than 8, "
            "at most %d)\n",
            name.c_str(), d.over24, d.over8, d.worst);
        EXPECT_LE(d.over24, maxOffShare);

        const webgltest::Picture screen = presented();
        ASSERT_GT(screen.width, 0);
        const std::string screenShot = "/tmp/nimbo-" + name + "-screen.png";
        if (savePng(screen, screenShot))
            std::printf("the presented screen saved to %s\n", screenShot.c_str());
        for (std::size_t i = 0; i < count; i++) {
            const Probe& probe = probes[i];
            const std::uint8_t* c = &want[static_cast<std::size_t>(probe.y * kWidth + probe.x) * 4];
            EXPECT_TRUE(
                near(canvasPoint(screen, kHeight, probe.x + 0.5, probe.y + 0.5), {c[0], c[1], c[2]}, 3))
                << probe.what << " at " << probe.x << ", " << probe.y;
        }
    }
};

} // namespace canvasscenes
