/*
 * Answers what WebGL 2 allows for texture formats and client pixels, out of one constant table and
 * two switches over GL enums. A lookup walks the table and hands back a pointer to a static row,
 * so a caller neither frees nor copies it. Pixel sizes come from the client format's channel count
 * combined with the type, and the two client checks lean on the same switches, so adding a case to
 * a switch also widens what those checks accept. Nothing here is written after start-up, and the
 * functions may be called in whatever order.
 */
#include "engine/graphics/webgl/WebGL2Formats.h"

#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

namespace {

// One-letter names keep a row of the table on a line. The flags are ORed into an 8-bit field: R |
// F | S is 1 + 2 + 16 = 19. The eight flags use all of its bits, so a ninth would need a wider
// field.
constexpr std::uint8_t R = WebGL2Format::kRenderable, F = WebGL2Format::kFilterable,
                       I = WebGL2Format::kInteger, D = WebGL2Format::kDepth, S = WebGL2Format::kSized,
                       F32 = WebGL2Format::kFloat32, FR = WebGL2Format::kFloatRenderable,
                       HR = WebGL2Format::kHalfFloatRenderable;

// The unsized formats first (WebGL 1's), then the sized ones with the client
// formats and types they take, as WebGL 2's tables give them.
constexpr WebGL2Format kFormats[] = {
    {GL_RGBA, GL_RGBA, {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_4_4_4_4, GL_UNSIGNED_SHORT_5_5_5_1}, R | F},
    {GL_RGB, GL_RGB, {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5}, R | F},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, {GL_UNSIGNED_BYTE}, F},
    {GL_LUMINANCE, GL_LUMINANCE, {GL_UNSIGNED_BYTE}, F},
    {GL_ALPHA, GL_ALPHA, {GL_UNSIGNED_BYTE}, F},

    {GL_R8, GL_RED, {GL_UNSIGNED_BYTE}, R | F | S},
    {GL_R8_SNORM, GL_RED, {GL_BYTE}, F | S},
    {GL_R16F, GL_RED, {GL_HALF_FLOAT, GL_FLOAT}, F | S | FR | HR},
    {GL_R32F, GL_RED, {GL_FLOAT}, S | F32 | FR},
    {GL_R8UI, GL_RED_INTEGER, {GL_UNSIGNED_BYTE}, R | I | S},
    {GL_R8I, GL_RED_INTEGER, {GL_BYTE}, R | I | S},
    {GL_R16UI, GL_RED_INTEGER, {GL_UNSIGNED_SHORT}, R | I | S},
    {GL_R16I, GL_RED_INTEGER, {GL_SHORT}, R | I | S},
    {GL_R32UI, GL_RED_INTEGER, {GL_UNSIGNED_INT}, R | I | S},
    {GL_R32I, GL_RED_INTEGER, {GL_INT}, R | I | S},
    {GL_RG8, GL_RG, {GL_UNSIGNED_BYTE}, R | F | S},
    {GL_RG8_SNORM, GL_RG, {GL_BYTE}, F | S},
    {GL_RG16F, GL_RG, {GL_HALF_FLOAT, GL_FLOAT}, F | S | FR | HR},
    {GL_RG32F, GL_RG, {GL_FLOAT}, S | F32 | FR},
    {GL_RG8UI, GL_RG_INTEGER, {GL_UNSIGNED_BYTE}, R | I | S},
    {GL_RG8I, GL_RG_INTEGER, {GL_BYTE}, R | I | S},
    {GL_RG16UI, GL_RG_INTEGER, {GL_UNSIGNED_SHORT}, R | I | S},
    {GL_RG16I, GL_RG_INTEGER, {GL_SHORT}, R | I | S},
    {GL_RG32UI, GL_RG_INTEGER, {GL_UNSIGNED_INT}, R | I | S},
    {GL_RG32I, GL_RG_INTEGER, {GL_INT}, R | I | S},
    {GL_RGB8, GL_RGB, {GL_UNSIGNED_BYTE}, R | F | S},
    {GL_SRGB8, GL_RGB, {GL_UNSIGNED_BYTE}, F | S},
    {GL_RGB565, GL_RGB, {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_6_5}, R | F | S},
    {GL_RGB8_SNORM, GL_RGB, {GL_BYTE}, F | S},
    {GL_R11F_G11F_B10F, GL_RGB, {GL_UNSIGNED_INT_10F_11F_11F_REV, GL_HALF_FLOAT, GL_FLOAT}, F | S | FR},
    {GL_RGB9_E5, GL_RGB, {GL_UNSIGNED_INT_5_9_9_9_REV, GL_HALF_FLOAT, GL_FLOAT}, F | S},
    {GL_RGB16F, GL_RGB, {GL_HALF_FLOAT, GL_FLOAT}, F | S},
    {GL_RGB32F, GL_RGB, {GL_FLOAT}, S | F32},
    {GL_RGB8UI, GL_RGB_INTEGER, {GL_UNSIGNED_BYTE}, I | S},
    {GL_RGB8I, GL_RGB_INTEGER, {GL_BYTE}, I | S},
    {GL_RGB16UI, GL_RGB_INTEGER, {GL_UNSIGNED_SHORT}, I | S},
    {GL_RGB16I, GL_RGB_INTEGER, {GL_SHORT}, I | S},
    {GL_RGB32UI, GL_RGB_INTEGER, {GL_UNSIGNED_INT}, I | S},
    {GL_RGB32I, GL_RGB_INTEGER, {GL_INT}, I | S},
    {GL_RGBA8, GL_RGBA, {GL_UNSIGNED_BYTE}, R | F | S},
    {GL_SRGB8_ALPHA8, GL_RGBA, {GL_UNSIGNED_BYTE}, R | F | S},
    {GL_RGBA8_SNORM, GL_RGBA, {GL_BYTE}, F | S},
    {GL_RGB5_A1,
     GL_RGBA,
     {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_5_5_5_1, GL_UNSIGNED_INT_2_10_10_10_REV},
     R | F | S},
    {GL_RGBA4, GL_RGBA, {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT_4_4_4_4}, R | F | S},
    {GL_RGB10_A2, GL_RGBA, {GL_UNSIGNED_INT_2_10_10_10_REV}, R | F | S},
    {GL_RGBA16F, GL_RGBA, {GL_HALF_FLOAT, GL_FLOAT}, F | S | FR | HR},
    {GL_RGBA32F, GL_RGBA, {GL_FLOAT}, S | F32 | FR},
    {GL_RGBA8UI, GL_RGBA_INTEGER, {GL_UNSIGNED_BYTE}, R | I | S},
    {GL_RGBA8I, GL_RGBA_INTEGER, {GL_BYTE}, R | I | S},
    {GL_RGB10_A2UI, GL_RGBA_INTEGER, {GL_UNSIGNED_INT_2_10_10_10_REV}, R | I | S},
    {GL_RGBA16UI, GL_RGBA_INTEGER, {GL_UNSIGNED_SHORT}, R | I | S},
    {GL_RGBA16I, GL_RGBA_INTEGER, {GL_SHORT}, R | I | S},
    {GL_RGBA32I, GL_RGBA_INTEGER, {GL_INT}, R | I | S},
    {GL_RGBA32UI, GL_RGBA_INTEGER, {GL_UNSIGNED_INT}, R | I | S},
    {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, {GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}, R | D | S},
    {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, {GL_UNSIGNED_INT}, R | D | S},
    {GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, {GL_FLOAT}, R | D | S},
    {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, {GL_UNSIGNED_INT_24_8}, R | D | S},
    {GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, {GL_FLOAT_32_UNSIGNED_INT_24_8_REV}, R | D | S},
};

// The 0 for an unlisted format is what makes webgl2ClientFormat say no and webgl2PixelBytes give
// 0. For depth-stencil the 2 matters only as being nonzero, since its own types are packed.
int channels(GLenum format) {
    switch (format) {
    case GL_RED:
    case GL_RED_INTEGER:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT:
        return 1;
    case GL_RG:
    case GL_RG_INTEGER:
    case GL_LUMINANCE_ALPHA:
    case GL_DEPTH_STENCIL:
        return 2;
    case GL_RGB:
    case GL_RGB_INTEGER:
        return 3;
    case GL_RGBA:
    case GL_RGBA_INTEGER:
        return 4;
    default:
        return 0;
    }
}

} // namespace

// The first match wins, so an internal format must have a single row. GL_STENCIL_INDEX8 and
// GL_DEPTH_STENCIL have none: code that takes them as renderbuffer storage has to handle them
// apart from this lookup, and cope with null.
const WebGL2Format* webgl2Format(GLenum internalFormat) {
    for (const WebGL2Format& f : kFormats)
        if (f.internalFormat == internalFormat)
            return &f;
    return nullptr;
}

bool webgl2ClientFormat(GLenum format) {
    return channels(format) != 0;
}

// The type of a float depth beside a stencil word has no typed array to carry it, so its view kind
// is 0. It is named here by hand, or it would pass for an unknown type.
bool webgl2ClientType(GLenum type) {
    return webgl2ViewKind(type) != 0 || type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
}

// Plain types hold one channel each and are multiplied; packed types hold the whole pixel, and the
// channel count only tells whether the format is known. GL_RGBA with GL_HALF_FLOAT gives 4 * 2 =
// 8, GL_RGB with GL_UNSIGNED_SHORT_5_6_5 gives 2. Whether format and type belong together is not
// judged, so a caller must check the pair itself.
std::size_t webgl2PixelBytes(GLenum format, GLenum type) {
    const auto n = static_cast<std::size_t>(channels(format));
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return n;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        return n * 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return n * 4;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return n ? 2 : 0;
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
        return n ? 4 : 0;
    case GL_FLOAT_32_UNSIGNED_INT_24_8_REV:
        return n ? 8 : 0;
    default:
        return 0;
    }
}

// Packed types go by the size of the word they fill, and half floats travel as raw 16-bit words,
// hence the unsigned 16-bit kind for them.
std::uint32_t webgl2ViewKind(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return NV_UINT8;
    case GL_BYTE:
        return NV_INT8;
    case GL_UNSIGNED_SHORT:
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_HALF_FLOAT:
        return NV_UINT16;
    case GL_SHORT:
        return NV_INT16;
    case GL_UNSIGNED_INT:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
    case GL_UNSIGNED_INT_10F_11F_11F_REV:
    case GL_UNSIGNED_INT_5_9_9_9_REV:
    case GL_UNSIGNED_INT_24_8:
        return NV_UINT32;
    case GL_INT:
        return NV_INT32;
    case GL_FLOAT:
        return NV_FLOAT32;
    default:
        return 0;
    }
}

} // namespace nimbo
