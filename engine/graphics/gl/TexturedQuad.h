#pragma once
// Drawing the bound quad (a triangle strip of four vertices) with the
// linearly filtered texture bound on unit 0.
#include <GLES2/gl2.h>

#include "engine/graphics/gl/GLStateCache.h"

namespace nimbo {

// Shown texel for pixel (`texelForPixel`), every pixel centre falls on a
// texel centre, where filtering gives that texel: sampled from the nearest
// texel the picture is the same, and a software rasteriser copies it at
// about twice the speed. The filtering is linear again afterwards.
inline void drawTexturedQuad(bool texelForPixel) {
    if (texelForPixel) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    GLStateCache::drawArrays(GL_TRIANGLE_STRIP, 0, 4);
    if (texelForPixel) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }
}

} // namespace nimbo
