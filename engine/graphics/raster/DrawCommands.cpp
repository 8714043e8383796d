#include "engine/graphics/raster/DrawCommands.h"

#include <algorithm>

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

} // namespace nimbo
