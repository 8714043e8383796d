#pragma once
// The picture the 2D page tests draw: a square PNG of four quadrants, red,
// green / blue, white.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/host/webgl/WebGLPageFixture.h"

namespace canvas2dtest {

// The PNG's bytes, `side` pixels square (even); empty when it cannot be made.
inline std::string quadrantPng(int side, const std::string& name) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
    const std::uint8_t colours[4][3] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
    const int half = side / 2;
    for (int y = 0; y < side; y++)
        for (int x = 0; x < side; x++) {
            const auto* c = colours[(y / half) * 2 + x / half];
            std::uint8_t* p = &px[static_cast<std::size_t>(y * side + x) * 4];
            std::copy(c, c + 3, p);
            p[3] = 255;
        }
    const std::string path = ::testing::TempDir() + name + ".png";
    if (!nimbo::ImageCodec::writeImageFile(path.c_str(), px.data(), side, side, false, side, side, 4, 1.0f,
                                           false))
        return {};
    return webgltest::readFile(path);
}

} // namespace canvas2dtest
