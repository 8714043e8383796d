#include "engine/graphics/raster/DrawCommands.h"

#include <algorithm>
#include <cmath>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/webgl/WebGLObjects.h"

namespace nimbo {

ImageDrawCommand::ImageDrawCommand(GLint textureName, Image* image, WebGLTexture* texture,
                                   const float vertices[16])
    : textureName_(textureName), image_(image), texture_(texture) {
    if (vertices)
        std::copy_n(vertices, 16, vertices_);
}

ImageDrawCommand::~ImageDrawCommand() {
    // A put-image-data texture belongs to the command alone.
    if (!image_ && textureName_ != -1 && textureName_ != 0)
        GLStateCache::deleteTexture(static_cast<GLuint>(textureName_));
    if (texture_)
        texture_->decRef();
    if (image_)
        image_->decRef();
}

GLuint ImageDrawCommand::resolveTexture() {
    if (textureName_ != -1)
        return static_cast<GLuint>(textureName_);
    if (texture_)
        return texture_->name();
    if (!image_)
        return 0;
    // Made from the picture by the image, within the image memory bound.
    return image_->drawTexture();
}

const std::uint32_t* ImageDrawCommand::pixels(int* width, int* height, bool make) const {
    if (textureName_ != -1 || texture_ || !image_)
        return nullptr;
    return make ? image_->canvasPixels(width, height) : image_->heldCanvasPixels(width, height);
}

void ImageDrawCommand::glVertices(float out[16]) const {
    std::copy_n(vertices_, 16, out);
    if (smooth_ || textureName_ != -1 || texture_ || !image_ || image_->getWidth() <= 0 ||
        image_->getHeight() <= 0)
        return;
    // Back by a sliver of a texel: well beyond the rounding of GL's
    // interpolation, well within what sets any other sample apart.
    constexpr float kTie = 1.0f / 256.0f;
    const float ds = kTie / static_cast<float>(image_->getWidth());
    const float dt = kTie / static_cast<float>(image_->getHeight());
    for (int corner = 0; corner < 4; corner++) {
        out[corner * 4 + 2] -= ds;
        out[corner * 4 + 3] -= dt;
    }
}

GLint ImageDrawCommand::minFilter() const {
    if (!smooth_)
        return GL_NEAREST;
    if (textureName_ != -1 || texture_ || !image_ || image_->getWidth() <= 0 || image_->getHeight() <= 0)
        return GL_LINEAR;
    // Target pixels per picture pixel along the picture's rows and columns
    // (vertex 0 is the bottom left, 1 the top left, 2 the bottom right).
    const float* v = vertices_;
    const float across = std::fabs(v[10] - v[2]) * static_cast<float>(image_->getWidth());
    const float down = std::fabs(v[3] - v[7]) * static_cast<float>(image_->getHeight());
    if (!(across > 0.0f) || !(down > 0.0f))
        return GL_LINEAR;
    const float scale =
        std::min(std::hypot(v[8] - v[0], v[9] - v[1]) / across, std::hypot(v[0] - v[4], v[1] - v[5]) / down);
    // From half size up the finest level alone is sampled anyway (the
    // image programs bias the level by half of one, as browsers pick it).
    if (!(scale < 0.5f))
        return GL_LINEAR;
    return image_->canvasMipmaps() ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR;
}

void ImageDrawCommand::setFilter(GLint minFilter) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, minFilter == GL_NEAREST ? GL_NEAREST : GL_LINEAR);
}

} // namespace nimbo
