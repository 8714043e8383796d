#pragma once
// Pictures for the 2D canvas benchmarks: RGBA pixels made into an image that
// has loaded, as a page's image is once its file has arrived.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"

namespace nimbo::benchsupport {

// The picture of `w` x `h` RGBA pixels as a loaded image; null when it
// cannot be made.
inline Image* loadedImage(const std::vector<std::uint8_t>& rgba, int w, int h) {
    std::size_t length = 0;
    std::uint8_t* png = ImageCodec::encodePNG(false, rgba.data(), w, h, &length, 4);
    auto* image = new Image();
    const bool loaded = png && image->loadInfoFromMemory(png, length);
    std::free(png);
    if (!loaded)
        return nullptr;
    image->retain();
    image->fireLoadEvent(true);
    return image;
}

} // namespace nimbo::benchsupport
