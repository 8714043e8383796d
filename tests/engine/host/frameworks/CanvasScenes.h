#pragma once
// The still canvas scenes of the framework pages (canvas-scenes/*.js) and
// Chromium's pictures of them: how far a picture of the engine's is off.
#include <algorithm>
#include <cstdint>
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

} // namespace canvasscenes
