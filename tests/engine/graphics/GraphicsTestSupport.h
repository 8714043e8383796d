#pragma once
// Helpers shared by the graphics tests: a log capture and small picture makers.
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/Logger.h"

namespace gfxtest {

// Collects every console line while alive ("LEVEL:text"); lowers the minimum
// level to DEBUG and puts it back afterwards.
class LogCapture {
public:
    LogCapture() : oldLevel_(nimbo::Logger::getMinLevel()) {
        nimbo::Logger::setMinLevel(nimbo::LOG_DEBUG);
        nimbo::Logger::setConsoleHook([this](const char* level, const char* text) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(std::string(level) + ":" + text);
        });
    }
    ~LogCapture() {
        nimbo::Logger::setConsoleHook({});
        nimbo::Logger::setMinLevel(oldLevel_);
    }
    bool contains(const std::string& fragment) const {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& l : lines_)
            if (l.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    std::vector<std::string> lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }

private:
    int oldLevel_;
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A w x h picture with `c` channels whose values depend on position and channel.
inline std::vector<std::uint8_t> pattern(int w, int h, int c) {
    std::vector<std::uint8_t> px(static_cast<size_t>(w) * h * c);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int k = 0; k < c; ++k)
                px[(static_cast<size_t>(y) * w + x) * c + k] =
                    static_cast<std::uint8_t>(x * 37 + y * 71 + k * 53 + 11);
    return px;
}

// Largest per-channel difference of two equally long buffers.
inline int maxDiff(const std::uint8_t* a, const std::uint8_t* b, size_t n) {
    int m = 0;
    for (size_t i = 0; i < n; ++i) {
        int d = a[i] > b[i] ? a[i] - b[i] : b[i] - a[i];
        if (d > m)
            m = d;
    }
    return m;
}

// An image loaded from straight RGBA pixels (w x h) by way of a PNG, as a
// page's picture arrives: one reference, its load event fired; null when it
// does not load.
inline nimbo::Image* loadedImage(const std::vector<std::uint8_t>& rgba, int w, int h) {
    std::size_t length = 0;
    std::uint8_t* png = nimbo::ImageCodec::encodePNG(false, rgba.data(), w, h, &length, 4);
    auto* image = new nimbo::Image();
    const bool loaded = png && image->loadInfoFromMemory(png, length);
    std::free(png);
    if (!loaded) {
        image->decRef();
        return nullptr;
    }
    image->retain();
    image->fireLoadEvent(true);
    return image;
}

} // namespace gfxtest
