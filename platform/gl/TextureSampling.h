#pragma once
// The filtering and clamping a texture is given when it is made. OpenGL ES
// starts a texture with mipmapped minification and repeat wrapping, which
// leaves a texture without mipmaps or with sides that are not powers of two
// incomplete (it samples black), so every new texture sets all four.
#include <GLES2/gl2.h>

namespace platform {

// For the texture bound to GL_TEXTURE_2D.
inline void setTextureSampling(GLint minFilter, GLint magFilter, GLint wrapS = GL_CLAMP_TO_EDGE,
                               GLint wrapT = GL_CLAMP_TO_EDGE) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapT);
}

// One filter both ways, edges clamped.
inline void setTextureSampling(GLint filter) {
    setTextureSampling(filter, filter);
}

} // namespace platform
