#include "engine/graphics/raster/DrawCommands.h"

#include <algorithm>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Logger.h"
#include "platform/gl/TextureSampling.h"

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
    if (image_->canvasTexture() > 0)
        return static_cast<GLuint>(image_->canvasTexture());
    if (!image_->isLoaded())
        return 0;

    int w = 0, h = 0;
    const int components = image_->getComponents() > 0 ? image_->getComponents() : 4;
    std::uint8_t* pixels = nullptr;
    if (image_->getSourceKind() == Image::SOURCE_PATH)
        pixels = Image::decodeFile(image_->getSourcePath().c_str(), &w, &h, GL_UNSIGNED_BYTE, components,
                                   true, false);
    else if (image_->getData())
        pixels = Image::decodeMemory(image_->getData(), static_cast<std::size_t>(image_->getDataSize()), &w,
                                     &h, GL_UNSIGNED_BYTE, components, true, false);
    if (!pixels) {
        Logger::log(LOG_ERROR, "ImageDrawCommand: image %u could not be decoded", image_->getId());
        return 0;
    }
    // The decoded size is what the pixel buffer holds; a header that says
    // otherwise must not make GL read past it.
    static const GLenum byComponents[5] = {GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    const GLenum format = byComponents[components > 4 ? 4 : components];
    const GLenum internalFormat = format;
    GLuint tex = GLStateCache::genTexture();
    if (tex) {
        GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
        platform::setTextureSampling(GL_LINEAR);
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), w, h, 0, format, GL_UNSIGNED_BYTE,
                     pixels);
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
        image_->setCanvasTexture(static_cast<std::int32_t>(tex));
    }
    Image::freePixels(pixels);
    return tex;
}

} // namespace nimbo
