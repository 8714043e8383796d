#pragma once
// WebGL 2's texture formats: each internal format a page may give with the
// client format and types it takes pixels in, and what the format is
// (colour-renderable, filterable, integer, depth). One table answers the
// uploads, texStorage, generateMipmap and the pixel sizes.
#include <GLES3/gl3.h>

#include <cstddef>
#include <cstdint>

namespace nimbo {

struct WebGL2Format {
    enum Flags : std::uint8_t {
        kRenderable = 1, // colour-renderable (or a depth format's attachment)
        kFilterable = 2, // texture-filterable without an extension
        kInteger = 4,    // signed or unsigned integer texels
        kDepth = 8,      // a depth or depth-stencil format
        kSized = 16,     // a sized internal format (texStorage takes it)
        kFloat32 = 32,   // 32-bit float texels (filterable with OES_texture_float_linear)
        // Colour-renderable once the page enables EXT_color_buffer_float, and
        // the 16-bit ones with EXT_color_buffer_half_float as well.
        kFloatRenderable = 64,
        kHalfFloatRenderable = 128,
    };
    GLenum internalFormat;
    GLenum format;
    GLenum types[3]; // 0 ends the list
    std::uint8_t flags;

    bool takes(GLenum type) const {
        for (GLenum t : types)
            if (t == type)
                return t != 0;
        return false;
    }
    bool has(Flags f) const { return (flags & f) != 0; }
};

// The row of an internal format; null when WebGL 2 has no such format.
const WebGL2Format* webgl2Format(GLenum internalFormat);
// A client format / type WebGL 2 names at all (INVALID_ENUM otherwise).
bool webgl2ClientFormat(GLenum format);
bool webgl2ClientType(GLenum type);
// Bytes of one pixel of client data in this format and type (0 when unknown).
std::size_t webgl2PixelBytes(GLenum format, GLenum type);
// The typed-array kind (NativeValue's NV_*) a view must be of for the type;
// 0 when no view may carry it.
std::uint32_t webgl2ViewKind(GLenum type);

} // namespace nimbo
