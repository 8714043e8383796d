#pragma once
// What the host sets before it starts the game. Defaults are the ones a new
// NimboNativeIOS gives it.
#include <cstdint>
#include <string>

namespace nimbo {

struct NimboNativeConfig {
    bool showFPS = true;
    int fpsLogTime = 30;
    bool disableNativeRender = false;
    bool enableGLBatch = false;
    bool clearCache = false;
    std::uint64_t loadingTimeout = 0; // seconds
    bool transparentGameView = false;
    std::string preloadPath;
    bool useCutout = false;
};

} // namespace nimbo
