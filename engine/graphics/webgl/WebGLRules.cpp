// What WebGL 1 asks beyond GL ES 2 of textures and framebuffers, checked here
// because the driver underneath may be more lenient (a GL ES 3 driver takes
// sizes that are not powers of two with mipmaps, sized formats, unequal
// attachment sizes) or judge differently (depth and stencil attachments).
#include <GLES3/gl3.h>

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <vector>

#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/webgl/WebGL2Formats.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"

namespace nimbo {

namespace {

// The six face targets are consecutive GL values, so a range test covers them. GL_TEXTURE_CUBE_MAP
// itself lies outside the range and gives false; boundTexture therefore tests for it separately.
bool isCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// The five base formats WebGL 1 knows. checkTexImage applies this to the internal format and the
// pixel format alike, since WebGL 1 requires the two to be equal.
bool isUnsizedFormat(GLenum format) {
    switch (format) {
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_LUMINANCE_ALPHA:
    case GL_RGB:
    case GL_RGBA:
        return true;
    default:
        return false;
    }
}

// The format is first reduced to its pixel layout, so a format that is not one of the three named
// here can still count as having alpha. copyAllowed asks this of both the destination format and
// the framebuffer's.
bool formatHasAlpha(GLenum format) {
    format = ImageCodec::pixelLayout(format);
    return format == GL_ALPHA || format == GL_LUMINANCE_ALPHA || format == GL_RGBA;
}

} // namespace

// The formats a colour renderbuffer or texture attachment reads as.
GLenum colorFormatOf(const WebGLObject* object, GLenum texTarget, GLint texLevel) {
    // A null object fails both casts and ends at the final return of 0, so callers may pass
    // whatever a framebuffer point holds without checking it first.
    if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
        switch (rb->internalFormat) {
        case GL_RGBA4:
        case GL_RGB5_A1:
        case GL_RGBA16F_EXT:
        case GL_RGBA32F_EXT:
        case WebGLRenderingContext::kSRGB8Alpha8:
            return GL_RGBA;
        case GL_RGB565:
        case GL_RGB16F_EXT:
            return GL_RGB;
        // 0 means the storage cannot be read as colour, a depth renderbuffer for instance.
        // framebufferStatus turns that into an incomplete attachment and copyAllowed into a
        // refused copy.
        default:
            return 0;
        }
    }
    if (const auto* texture = dynamic_cast<const WebGLTexture*>(object)) {
        const WebGLTexture::Level* level = texture->levelOf(texTarget, texLevel);
        if (!level)
            return 0;
        // A sized format (WebGL 2) reads as its table's format.
        if (const WebGL2Format* f = webgl2Format(level->internalFormat); f && f->has(WebGL2Format::kSized))
            return f->format;
        return ImageCodec::pixelLayout(level->internalFormat);
    }
    return 0;
}

namespace {

// The component sizes of a sized float format: FLOAT (32 bits), HALF_FLOAT
// (16) or the format itself for one of mixed sizes; 0 for any other format.
GLenum floatSizes(GLenum internalFormat) {
    // The depth test is needed because a depth format may take GL_FLOAT pixels too, and it must
    // not pass for a colour float format.
    const WebGL2Format* f = webgl2Format(internalFormat);
    if (!f || !f->has(WebGL2Format::kSized) || !f->takes(GL_FLOAT) || f->has(WebGL2Format::kDepth))
        return 0;
    if (f->has(WebGL2Format::kFloat32))
        return GL_FLOAT;
    // The first type the table lists decides: a format that lists GL_HALF_FLOAT first has 16-bit
    // components. One that lists something else first answers with itself, so in copyAllowed it
    // matches no format but its own.
    return f->takes(GL_HALF_FLOAT) && f->types[0] == GL_HALF_FLOAT ? GLenum(GL_HALF_FLOAT) : internalFormat;
}

} // namespace

// Gives the format as it was stored, with no reduction to a pixel layout, because the format
// tables are looked up by that value. The result is 0 for a null object, for an object that is
// neither renderbuffer nor texture, and for a texture level that was never defined.
GLenum internalFormatOf(const WebGLObject* object, GLenum texTarget, GLint texLevel) {
    if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object))
        return rb->internalFormat;
    if (const auto* texture = dynamic_cast<const WebGLTexture*>(object))
        if (const WebGLTexture::Level* level = texture->levelOf(texTarget, texLevel))
            return level->internalFormat;
    return 0;
}

// Says in which type the colour of an attachment is held: GL_FLOAT, GL_HALF_FLOAT_OES or
// GL_UNSIGNED_BYTE. The format table is asked first, then the type the level was given; whatever
// neither of them marks as float counts as bytes, a null object included.
GLenum colorTypeOf(const WebGLObject* object, GLenum texTarget, GLint texLevel) {
    // Sized float formats (WebGL 2's, and the float renderbuffers of WebGL
    // 1's extensions) by their table, whatever type their pixels were given
    // in: 32-bit floats, or fewer bits.
    const WebGL2Format* f = webgl2Format(internalFormatOf(object, texTarget, texLevel));
    // Unlike floatSizes, this has no answer of its own for mixed component sizes: a sized float
    // format without 32-bit components reports GL_HALF_FLOAT_OES.
    if (f && f->has(WebGL2Format::kSized) && f->takes(GL_FLOAT) && !f->has(WebGL2Format::kDepth))
        return f->has(WebGL2Format::kFloat32) ? GLenum(GL_FLOAT) : GLenum(GL_HALF_FLOAT_OES);
    const auto* texture = dynamic_cast<const WebGLTexture*>(object);
    const WebGLTexture::Level* level = texture ? texture->levelOf(texTarget, texLevel) : nullptr;
    // This serves the unsized formats of WebGL 1, where GL_RGBA says nothing of the component size
    // and only the type passed with the pixels tells floats from bytes.
    if (level && (level->type == GL_FLOAT || level->type == GL_HALF_FLOAT_OES))
        return level->type;
    return GL_UNSIGNED_BYTE;
}

// Finds the texture object in the engine's own record of bindings instead of asking GL, which
// knows only names. Cube faces share the cube map's slot, since a face is addressed through the
// cube map bound to the unit. The result is null without a current record, for other targets, or
// when nothing is bound.
WebGLTexture* WebGLRenderingContext::boundTexture(GLenum target) const {
    const GLStateCache* record = GLStateCache::current();
    if (!record)
        return nullptr;
    const int slot = target == GL_TEXTURE_2D                                 ? GLStateCache::SLOT_2D
                     : (target == GL_TEXTURE_CUBE_MAP || isCubeFace(target)) ? GLStateCache::SLOT_CUBE_MAP
                                                                             : -1;
    // The active unit may lie past the units the record keeps, so it is checked before it serves
    // as an index.
    if (slot < 0 || record->activeUnit() >= record->textureUnitCount())
        return nullptr;
    return record->unit(record->activeUnit()).objects[slot];
}

// The counterpart of boundTexture for the two targets with depth or layers. Anything other than
// GL_TEXTURE_3D is taken for a 2D array, so the caller must have checked the target already.
WebGLTexture* WebGLRenderingContext::boundTexture3D(GLenum target) const {
    const GLStateCache* record = GLStateCache::current();
    if (!record || record->activeUnit() >= record->textureUnitCount())
        return nullptr;
    const int slot = target == GL_TEXTURE_3D ? GLStateCache::SLOT_3D : GLStateCache::SLOT_2D_ARRAY;
    return record->unit(record->activeUnit()).objects[slot];
}

// Checks shared by uploads and copies that define a level. It reports the error itself, so a
// caller that gets false only has to return. The target must be GL_TEXTURE_2D or a cube face;
// everything that is not 2D is held to the cube map rules.
bool WebGLRenderingContext::checkLevelSize(const char* op, GLenum target, GLint level, GLsizei width,
                                           GLsizei height, GLint border) {
    GLint maxSize = maxTextureSize_;
    if (target != GL_TEXTURE_2D)
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxSize);
    // Finds the base-2 logarithm of the largest size, which is the last level a full mipmap chain
    // can have. For 4096 the loop stops at 12, because 4096 >> 12 is 1.
    GLint maxLevel = 0;
    while (maxSize > 1 && (maxSize >> maxLevel) > 1)
        ++maxLevel;
    // The level must be tested before the size, as the next check shifts by it and a negative or
    // huge shift is undefined.
    if (level < 0 || level > maxLevel) {
        error(op, "GL_INVALID_VALUE", "level out of range");
        return false;
    }
    // The limit halves with each level: with a largest size of 4096, level 3 takes at most 512. A
    // width or height of 0 passes, since GL allows empty images.
    if (width < 0 || height < 0 || width > (maxSize >> level) || height > (maxSize >> level)) {
        error(op, "GL_INVALID_VALUE", "width or height out of range");
        return false;
    }
    if (target != GL_TEXTURE_2D && width != height) {
        error(op, "GL_INVALID_VALUE", "cube map faces must be square");
        return false;
    }
    if (border != 0) {
        error(op, "GL_INVALID_VALUE", "border must be 0");
        return false;
    }
    return true;
}

// Judges a call that defines a texture level and returns the bound texture, or null once an error
// has been reported. A type of 0 marks a copy from the framebuffer, which has no pixel format or
// type to check. When several things are wrong, the order of the checks decides which error the
// page sees.
WebGLTexture* WebGLRenderingContext::checkTexImage(const char* op, GLenum target, GLint level,
                                                   GLenum internalFormat, GLsizei width, GLsizei height,
                                                   GLint border, GLenum format, GLenum type) {
    if (target != GL_TEXTURE_2D && !isCubeFace(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return nullptr;
    }
    WebGLTexture* texture = boundTexture(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return nullptr;
    }
    // Formats from extensions are let in only while the page has the extension enabled; until then
    // they are unknown enums, as the specifications want, even if the driver would take them.
    const bool depthTextures = extensionEnabled(WebGLExtensionObject::kDepthTexture);
    // sRGB levels take pixels (bytes) but no copies.
    const bool srgb = type != 0 && srgbFormatEnabled(internalFormat);
    // A compressed format the page enabled is a format WebGL knows, taken
    // from compressed data only.
    if (type != 0 && std::find(compressedFormats_.begin(), compressedFormats_.end(), internalFormat) !=
                         compressedFormats_.end()) {
        error(op, "GL_INVALID_OPERATION", "a compressed format takes no pixels");
        return nullptr;
    }
    // For a copy srgb is false, so an sRGB internal format ends here as an invalid enum. A depth
    // format gets past this line only with the depth texture extension enabled, which the branch
    // below relies on.
    if (!isUnsizedFormat(internalFormat) && !(depthTextures && isDepthFormat(internalFormat)) && !srgb) {
        error(op, "GL_INVALID_ENUM", "invalid internal format");
        return nullptr;
    }
    if (isDepthFormat(internalFormat)) {
        // Storage for drawing depth into, of level 0 of a 2D texture only,
        // never copied into.
        if (target != GL_TEXTURE_2D || level != 0 || type == 0) {
            error(op, "GL_INVALID_OPERATION", "a depth texture is level 0 of a 2D texture, not copied into");
            return nullptr;
        }
        // From here the call is known to carry pixels, because a type of 0 has just been refused;
        // format and type can be compared without another test.
        if (format != internalFormat) {
            error(op, "GL_INVALID_OPERATION", "format differs from the internal format");
            return nullptr;
        }
        // Plain depth takes 16-bit or 32-bit integers. The other depth format packs depth and
        // stencil into one value and takes just the packed type.
        const bool typeFits = internalFormat == GL_DEPTH_COMPONENT
                                  ? type == GL_UNSIGNED_SHORT || type == GL_UNSIGNED_INT
                                  : type == kUnsignedInt248;
        if (!typeFits) {
            error(op, "GL_INVALID_OPERATION", "type does not match the depth format");
            return nullptr;
        }
    } else if (type != 0) {
        if (!isUnsizedFormat(format) && !srgbFormatEnabled(format)) {
            // With the extension enabled a depth format is a known value in the wrong place, hence
            // GL_INVALID_OPERATION; without it the value is not known at all, hence
            // GL_INVALID_ENUM.
            error(op, isDepthFormat(format) && depthTextures ? "GL_INVALID_OPERATION" : "GL_INVALID_ENUM",
                  "invalid format");
            return nullptr;
        }
        const bool floats = floatTypeEnabled(type);
        if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT_5_6_5 &&
            type != GL_UNSIGNED_SHORT_4_4_4_4 && type != GL_UNSIGNED_SHORT_5_5_5_1 && !floats) {
            error(op, "GL_INVALID_ENUM", "invalid type");
            return nullptr;
        }
        // WebGL 1 converts nothing between formats, so GL_RGB pixels for a GL_RGBA texture are
        // refused. This comes after the enum checks, so that an unknown format or type is reported
        // as such and not as a mismatch.
        if (format != internalFormat) {
            error(op, "GL_INVALID_OPERATION", "format differs from the internal format");
            return nullptr;
        }
        if (srgb && type != GL_UNSIGNED_BYTE) {
            error(op, "GL_INVALID_OPERATION", "sRGB pixels are bytes");
            return nullptr;
        }
        // Packed types fix the number of channels: 5_6_5 holds three and goes with GL_RGB, while
        // 4_4_4_4 and 5_5_5_1 hold four and go with GL_RGBA.
        if ((type == GL_UNSIGNED_SHORT_5_6_5 && format != GL_RGB) ||
            ((type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) && format != GL_RGBA)) {
            error(op, "GL_INVALID_OPERATION", "type does not match the format");
            return nullptr;
        }
    }
    if (!checkLevelSize(op, target, level, width, height, border))
        return nullptr;
    // WebGL 1 allows sizes that are not powers of two at level 0 only. A 100 by 64 image passes as
    // level 0 and is refused as level 1.
    if (level > 0 && (!powerOfTwo(width) || !powerOfTwo(height))) {
        error(op, "GL_INVALID_VALUE", "level above 0 of a size that is not a power of two");
        return nullptr;
    }
    return texture;
}

// Finds the level that a partial update writes to and makes sure the rectangle fits inside it. The
// texture parameter is set as soon as the binding is looked up, so after a null result it may be
// null or may point to a texture; callers should go by the returned level.
const WebGLTexture::Level* WebGLRenderingContext::subImageLevel(const char* op, GLenum target, GLint level,
                                                                GLint xoffset, GLint yoffset, GLsizei width,
                                                                GLsizei height, bool cubeLimit,
                                                                WebGLTexture*& texture) {
    texture = boundTexture(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return nullptr;
    }
    // Negative values are refused first, because the level is used below for a lookup and a shift,
    // and the bounds test further down looks at the far edges only.
    if (level < 0 || xoffset < 0 || yoffset < 0 || width < 0 || height < 0) {
        error(op, "GL_INVALID_VALUE", "negative level, offset or size");
        return nullptr;
    }
    const WebGLTexture::Level* info = texture->levelOf(target, level);
    if (!info) {
        GLint maxSize = maxTextureSize_;
        // The cube map limit affects nothing but the choice of error for a missing level; without
        // cubeLimit the 2D limit is used for faces too.
        if (cubeLimit && target != GL_TEXTURE_2D)
            glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxSize);
        // A level no texture could have is a bad value; one that could exist but was not defined
        // is a bad operation. With a largest size of 4096, level 12 still leaves 1 and gives
        // GL_INVALID_OPERATION, while level 13 leaves 0 and gives GL_INVALID_VALUE. The test
        // against 30 comes first to keep the shift within the width of an int.
        const bool beyond = level > 30 || (maxSize >> level) == 0;
        error(op, beyond ? "GL_INVALID_VALUE" : "GL_INVALID_OPERATION",
              "no texture image defined at that level");
        return nullptr;
    }
    // The sums are made in 64 bits, since an offset of 2147483647 plus a width of 1 would overflow
    // an int. A rectangle may touch the edge: offset 192 and width 64 fit an image 256 wide.
    if (static_cast<std::int64_t>(xoffset) + width > info->width ||
        static_cast<std::int64_t>(yoffset) + height > info->height) {
        error(op, "GL_INVALID_VALUE", "rectangle outside the texture image");
        return nullptr;
    }
    return info;
}

// The counterpart of checkTexImage for updating part of a level that exists. Here too a type of 0
// means a copy, which skips the checks of format and type. It returns the bound texture, or null
// after reporting an error.
WebGLTexture* WebGLRenderingContext::checkTexSubImage(const char* op, GLenum target, GLint level,
                                                      GLint xoffset, GLint yoffset, GLsizei width,
                                                      GLsizei height, GLenum format, GLenum type) {
    if (target != GL_TEXTURE_2D && !isCubeFace(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return nullptr;
    }
    if (type != 0) {
        // This must come before the general format test, which would call the depth format an
        // invalid enum although the extension has made it a known one.
        if (isDepthFormat(format) && extensionEnabled(WebGLExtensionObject::kDepthTexture)) {
            error(op, "GL_INVALID_OPERATION", "a depth texture takes no pixels");
            return nullptr;
        }
        if (!isUnsizedFormat(format) && !srgbFormatEnabled(format)) {
            error(op, "GL_INVALID_ENUM", "invalid format");
            return nullptr;
        }
        if (type != GL_UNSIGNED_BYTE && type != GL_UNSIGNED_SHORT_5_6_5 &&
            type != GL_UNSIGNED_SHORT_4_4_4_4 && type != GL_UNSIGNED_SHORT_5_5_5_1 &&
            !floatTypeEnabled(type)) {
            error(op, "GL_INVALID_ENUM", "invalid type");
            return nullptr;
        }
    }
    WebGLTexture* texture = nullptr;
    const WebGLTexture::Level* info =
        subImageLevel(op, target, level, xoffset, yoffset, width, height, true, texture);
    if (!info)
        return nullptr;
    // Catches what the test on the format argument cannot: copies, which pass no format, and
    // colour pixels aimed at a level that holds depth.
    if (isDepthFormat(info->internalFormat)) {
        error(op, "GL_INVALID_OPERATION", "a depth texture takes no pixels");
        return nullptr;
    }
    // An update must use the very format and type the level was defined with. A level made from
    // GL_RGBA bytes refuses GL_RGBA pixels of type 4_4_4_4, though both have four channels.
    if (type != 0 && (format != info->internalFormat || type != info->type)) {
        error(op, "GL_INVALID_OPERATION", "format or type differs from the texture image's");
        return nullptr;
    }
    return texture;
}

// Judges the bound framebuffer by WebGL's rules, and asks the driver only if those are met and
// askGL is set. The drawing buffer, with no framebuffer object bound, always counts as complete.
// The checks run from the single attachment to the whole set, and the first one to fail gives the
// status.
GLenum WebGLRenderingContext::framebufferStatus(bool askGL) {
    WebGLFramebuffer* fb = boundFramebuffer.get();
    if (!fb)
        return GL_FRAMEBUFFER_COMPLETE;
    struct Point {
        GLenum point;
        GLenum wanted; // the renderbuffer format the point takes, 0: colour
    };
    // These three entries must stay first and stay three: the search for duplicate colour images
    // below starts at index 3. They are listed whether or not something is attached, and the main
    // loop skips the empty ones.
    std::vector<Point> points = {{GL_DEPTH_ATTACHMENT, GL_DEPTH_COMPONENT16},
                                 {GL_STENCIL_ATTACHMENT, GL_STENCIL_INDEX8},
                                 {kDepthStencilAttachment, GL_DEPTH_STENCIL_OES}};
    for (GLenum point = GL_COLOR_ATTACHMENT0; point < GL_COLOR_ATTACHMENT0 + kColorPoints; ++point)
        if (fb->attached(point))
            points.push_back({point, 0});
    // One image at two colour points is a framebuffer WebGL does not take.
    for (std::size_t a = 3; a < points.size(); ++a)
        for (std::size_t b = a + 1; b < points.size(); ++b)
            if (fb->attached(points[a].point) == fb->attached(points[b].point) &&
                fb->attachedTexTarget(points[a].point) == fb->attachedTexTarget(points[b].point) &&
                fb->attachedLevel(points[a].point) == fb->attachedLevel(points[b].point))
                return GL_FRAMEBUFFER_UNSUPPORTED;
    int attachments = 0, depthStencilPoints = 0;
    GLsizei width = -1, height = -1;
    bool unequal = false;
    for (const Point& p : points) {
        // A deleted object attached to a framebuffer not bound at the time
        // stays attached, and its storage with it.
        WebGLObject* object = fb->attached(p.point);
        if (!object)
            continue;
        ++attachments;
        if (p.wanted)
            ++depthStencilPoints;
        GLsizei w = 0, h = 0;
        if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
            // Depth and stencil points want one exact renderbuffer format each; a colour point
            // takes any format for which colorFormatOf has an answer.
            if (p.wanted ? rb->internalFormat != p.wanted : colorFormatOf(rb, 0) == 0)
                return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            w = rb->width;
            h = rb->height;
        } else if (const auto* texture = dynamic_cast<const WebGLTexture*>(object)) {
            const WebGLTexture::Level* level =
                texture->levelOf(fb->attachedTexTarget(p.point), fb->attachedLevel(p.point));
            // A depth texture goes where its format says; a stencil point takes none.
            const GLenum wanted = p.wanted == 0                      ? 0
                                  : p.point == GL_DEPTH_ATTACHMENT   ? GLenum(GL_DEPTH_COMPONENT)
                                  : p.point == GL_STENCIL_ATTACHMENT ? GLenum(GL_NONE)
                                                                     : kDepthStencilFormat;
            // GL ES 3 renders into SRGB8_ALPHA8, not into SRGB8.
            if (!level ||
                (wanted == 0 ? level->internalFormat != GL_RGBA && level->internalFormat != GL_RGB &&
                                   level->internalFormat != kSRGBAlpha
                             : level->internalFormat != wanted))
                return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            w = level->width;
            h = level->height;
        }
        // An empty image cannot be drawn into. An object that is neither renderbuffer nor texture
        // also ends here, as its size was left at 0.
        if (w <= 0 || h <= 0)
            return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        // Comparing with the attachment before is enough, because one difference anywhere sets the
        // flag for good. The loop goes on instead of returning, so that a faulty attachment found
        // later is reported ahead of unequal sizes. The starting value of -1 keeps the first
        // attachment from being compared.
        if (width >= 0 && (w != width || h != height))
            unequal = true;
        width = w;
        height = h;
    }
    if (attachments == 0)
        return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
    if (unequal)
        return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS;
    // WebGL 1 allows one of the depth, stencil and combined points to be in use at a time. A depth
    // renderbuffer together with a separate stencil renderbuffer counts 2 and is refused here,
    // even where the driver would accept it.
    if (depthStencilPoints > 1)
        return GL_FRAMEBUFFER_UNSUPPORTED;
    return askGL ? glCheckFramebufferStatus(GL_FRAMEBUFFER) : GL_FRAMEBUFFER_COMPLETE;
}

// Knowing the format is not enough: until the page enables the extension, an sRGB format is
// treated like any unknown value.
bool WebGLRenderingContext::srgbFormatEnabled(GLenum format) const {
    return isSRGBFormat(format) && extensionEnabled(WebGLExtensionObject::kSRGB);
}

// Returns true when it has reported an error and the caller must stop. False means only that this
// rule does not apply; a depth format without the extension is left for other checks to judge.
bool WebGLRenderingContext::depthPixelsRefused(const char* op, GLenum format) {
    if (!isDepthFormat(format) || !extensionEnabled(WebGLExtensionObject::kDepthTexture))
        return false;
    error(op, "GL_INVALID_OPERATION", "a depth texture takes no pixels");
    return true;
}

// Gate for operations on the bound framebuffer; on false the error has been reported. It checks
// WebGL's own rules and does not query the driver, so true does not promise that GL finds the
// framebuffer complete.
bool WebGLRenderingContext::framebufferUsable(const char* op) {
    if (!boundFramebuffer || framebufferStatus(false) == GL_FRAMEBUFFER_COMPLETE)
        return true;
    error(op, "GL_INVALID_FRAMEBUFFER_OPERATION", "the framebuffer is incomplete");
    return false;
}

// Looks at the first colour point alone, the one reads and copies take their pixels from. The
// drawing buffer and an empty point count as bytes.
GLenum WebGLRenderingContext::framebufferColorType() const {
    if (!boundFramebuffer)
        return GL_UNSIGNED_BYTE;
    WebGLObject* object = boundFramebuffer->attached(GL_COLOR_ATTACHMENT0);
    return object ? colorTypeOf(object, boundFramebuffer->attachedTexTarget(GL_COLOR_ATTACHMENT0),
                                boundFramebuffer->attachedLevel(GL_COLOR_ATTACHMENT0))
                  : GL_UNSIGNED_BYTE;
}

// For the drawing buffer the answer depends on whether the context was made with alpha. A result
// of 0 means there is no colour to read: nothing attached, an object without a GL name, or storage
// of no colour format.
GLenum WebGLRenderingContext::framebufferColorFormat() const {
    if (!boundFramebuffer)
        return hasAlpha() ? GL_RGBA : GL_RGB;
    WebGLObject* object = boundFramebuffer->attached(GL_COLOR_ATTACHMENT0);
    if (!object || object->name() == 0)
        return 0;
    return colorFormatOf(object, boundFramebuffer->attachedTexTarget(GL_COLOR_ATTACHMENT0),
                         boundFramebuffer->attachedLevel(GL_COLOR_ATTACHMENT0));
}

// Reports a copy that would read and write the same image. Texture, target, level and layer must
// all match, so copying from level 0 into level 1 of one texture, or from one cube face to
// another, is not feedback. The drawing buffer is no texture and never matches.
bool WebGLRenderingContext::copyFeedback(const char* op, WebGLTexture* texture, GLenum target, GLint level,
                                         GLint layer) {
    if (!boundFramebuffer || !texture)
        return false;
    if (boundFramebuffer->attached(GL_COLOR_ATTACHMENT0) != texture ||
        boundFramebuffer->attachedTexTarget(GL_COLOR_ATTACHMENT0) != target ||
        boundFramebuffer->attachedLevel(GL_COLOR_ATTACHMENT0) != level ||
        boundFramebuffer->attachedLayer(GL_COLOR_ATTACHMENT0) != layer)
        return false;
    error(op, "GL_INVALID_OPERATION", "the texture level is the framebuffer's colour attachment");
    return true;
}

// Decides whether the framebuffer's colour may be copied into a texture of the given format,
// reporting the error if not. Completeness is checked first, because the later steps read the
// format of an attachment that an incomplete framebuffer may lack.
bool WebGLRenderingContext::copyAllowed(const char* op, WebGLTexture* texture, GLenum target, GLint level,
                                        GLenum internalFormat, GLint layer) {
    if (!framebufferUsable(op))
        return false;
    const GLenum source = framebufferColorFormat();
    // A sized format (WebGL 2) has no channel the framebuffer lacks either.
    const WebGL2Format* sized = webgl2Format(internalFormat);
    // Bytes per pixel at one byte a channel serve as a channel count: GL_RGBA with 4 asks for more
    // than a GL_RGB source with 3 can give.
    const bool fewer =
        sized && sized->has(WebGL2Format::kSized) &&
        webgl2PixelBytes(sized->format, GL_UNSIGNED_BYTE) > webgl2PixelBytes(source, GL_UNSIGNED_BYTE);
    // Channels may be dropped but not invented. An RGBA framebuffer can be copied to GL_RGB or
    // GL_LUMINANCE, while an RGB one cannot fill GL_ALPHA or GL_RGBA.
    if (source == 0 || (formatHasAlpha(internalFormat) && !formatHasAlpha(source)) || fewer) {
        error(op, "GL_INVALID_OPERATION", "the framebuffer's colour lacks channels the format needs");
        return false;
    }
    // Sized floats copy into a float format of their own component sizes
    // only, as GL ES 3 has it (WebGL 1 copies its float buffers into its
    // unsized formats); the engine copies floats itself, so GL does not
    // check this.
    if (boundFramebuffer) {
        const GLenum from =
            floatSizes(internalFormatOf(boundFramebuffer->attached(GL_COLOR_ATTACHMENT0),
                                        boundFramebuffer->attachedTexTarget(GL_COLOR_ATTACHMENT0),
                                        boundFramebuffer->attachedLevel(GL_COLOR_ATTACHMENT0)));
        const GLenum to = floatSizes(internalFormat);
        // From a GL_RGBA16F framebuffer, from is GL_HALF_FLOAT. A GL_RGBA32F destination gives
        // GL_FLOAT and is refused in either version; unsized GL_RGBA gives 0, which passes in
        // WebGL 1 and is refused in WebGL 2.
        if (from != 0 && from != to && (to != 0 || version() >= 2)) {
            error(op, "GL_INVALID_OPERATION", "the float format's component sizes are not the framebuffer's");
            return false;
        }
    }
    return !copyFeedback(op, texture, target, level, layer);
}

namespace {

// The levels of `t` a draw samples by GL ES 3's rules (from the base level,
// up to q when the filter takes mipmaps); false when the texture is
// incomplete, which samples no level.
bool sampledLevels(const WebGLTexture& t, GLenum minFilter, GLint& first, GLint& last) {
    GLint base = 0, max = 0;
    t.effectiveLevels(base, max);
    // Levels are stored by face, so a cube map needs a face target for the lookup; the positive X
    // face is the one examined.
    const GLenum target =
        t.bindTarget == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : t.bindTarget;
    const WebGLTexture::Level* b = t.levelOf(target, base);
    if (base > max || !b || b->width <= 0 || b->height <= 0)
        return false;
    first = last = base;
    // Without a mipmap filter just the base level is sampled, and missing higher levels do not
    // make the texture incomplete.
    if (minFilter == GL_NEAREST || minFilter == GL_LINEAR)
        return true;
    // Depth shrinks from level to level in a 3D texture only. The layers of an array do not, so
    // they must not lengthen the chain.
    GLsizei size = std::max({b->width, b->height, t.bindTarget == GL_TEXTURE_3D ? b->depth : 1});
    GLint p = base;
    // Counts halvings down to 1. A base level 0 of 256 by 64 takes eight, so the chain ends at
    // level 8, or earlier if the texture's maximum level is lower.
    while (size > 1) {
        size /= 2;
        ++p;
    }
    last = std::min(p, max);
    for (GLint level = base + 1; level <= last; ++level) {
        const WebGLTexture::Level* l = t.levelOf(target, level);
        if (!l || l->width <= 0)
            return false;
    }
    return true;
}

// Maps a sampler uniform's type to the binding slot it reads from. Float, integer and shadow
// samplers of one shape share a slot, as a unit has one binding per target. For uniforms that are
// not samplers, -1 tells drawFeedback to skip them.
int samplerSlot(GLenum type) {
    switch (type) {
    case GL_SAMPLER_2D:
    case GL_SAMPLER_2D_SHADOW:
    case GL_INT_SAMPLER_2D:
    case GL_UNSIGNED_INT_SAMPLER_2D:
        return GLStateCache::SLOT_2D;
    case GL_SAMPLER_CUBE:
    case GL_SAMPLER_CUBE_SHADOW:
    case GL_INT_SAMPLER_CUBE:
    case GL_UNSIGNED_INT_SAMPLER_CUBE:
        return GLStateCache::SLOT_CUBE_MAP;
    case GL_SAMPLER_3D:
    case GL_INT_SAMPLER_3D:
    case GL_UNSIGNED_INT_SAMPLER_3D:
        return GLStateCache::SLOT_3D;
    case GL_SAMPLER_2D_ARRAY:
    case GL_SAMPLER_2D_ARRAY_SHADOW:
    case GL_INT_SAMPLER_2D_ARRAY:
    case GL_UNSIGNED_INT_SAMPLER_2D_ARRAY:
        return GLStateCache::SLOT_2D_ARRAY;
    default:
        return -1;
    }
}

} // namespace

// Returns true when a draw must be dropped because it would sample a texture it also writes to.
// The attached textures are collected first, then the recorded bindings are searched for them, and
// only on a hit are the program's uniforms queried.
bool WebGLRenderingContext::drawFeedback(const char* op) {
    if (drawRefused2(op))
        return true;
    if (!boundFramebuffer || !currentProgram)
        return false;
    // Every colour point counts (WEBGL_draw_buffers adds points past the
    // first); in WebGL 2 the depth and stencil images too, whatever the
    // depth and stencil tests and masks.
    struct Image {
        const WebGLTexture* texture;
        GLint level;
    };
    std::vector<Image> images;
    const auto add = [&](GLenum point) {
        // Renderbuffers drop out through the cast: a shader cannot sample them, so they cannot
        // form a loop.
        const auto* texture = dynamic_cast<const WebGLTexture*>(boundFramebuffer->attached(point));
        if (texture && texture->name() != 0)
            images.push_back({texture, boundFramebuffer->attachedLevel(point)});
    };
    for (GLenum point = GL_COLOR_ATTACHMENT0; point < GL_COLOR_ATTACHMENT0 + kColorPoints; ++point)
        add(point);
    if (version() >= 2)
        for (GLenum point :
             {GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_STENCIL_ATTACHMENT), kDepthStencilAttachment})
            add(point);
    if (images.empty())
        return false;
    const auto isAttached = [&](const WebGLTexture* t) {
        return t && std::any_of(images.begin(), images.end(), [t](const Image& i) { return i.texture == t; });
    };
    // WebGL 2: a loop only where a level drawn into is one sampled.
    const auto loops = [&](const WebGLTexture* t, int unit) {
        if (!isAttached(t))
            return false;
        // WebGL 1 goes by the texture as a whole: sampling it while any of its levels is attached
        // is refused.
        if (version() < 2)
            return true;
        GLint minFilter = static_cast<GLint>(t->minFilter);
        // A sampler object bound to the unit overrides the texture's own filter, and the filter
        // decides whether levels above the base are read.
        if (const GLuint sampler = unitSampler(unit))
            glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &minFilter);
        GLint first = 0, last = -1;
        if (!sampledLevels(*t, static_cast<GLenum>(minFilter), first, last))
            return false;
        // With base and maximum level both 0, drawing into level 1 is no loop, since first and
        // last are 0. With a maximum of 1 and a mipmap filter the same draw is refused.
        return std::any_of(images.begin(), images.end(), [&](const Image& i) {
            return i.texture == t && i.level >= first && i.level <= last;
        });
    };
    const GLStateCache* record = GLStateCache::current();
    if (!record)
        return false;
    // Only a unit the program samples counts: a texture merely left bound on
    // another unit makes no loop.
    bool boundSomewhere = false;
    // This look through the record spares the common draw the uniform queries below, which call
    // into GL for each uniform and would be repeated with every draw.
    for (int i = 0; i < record->unitsUsed() && i < record->textureUnitCount(); ++i)
        for (WebGLTexture* t : record->unit(i).objects)
            boundSomewhere = boundSomewhere || isAttached(t);
    if (!boundSomewhere)
        return false;
    const GLuint program = currentProgram->name();
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint u = 0; u < count; ++u) {
        std::string name;
        GLint size = 0;
        GLenum type = 0;
        if (!GLStateCache::getActiveUniform(program, static_cast<GLuint>(u), name, size, type))
            continue;
        const int slot = samplerSlot(type);
        if (slot < 0)
            continue;
        // GL names an array uniform by its first element. From "maps[0]" of size 2 the base "maps"
        // is taken, and the loop asks for "maps[0]" and "maps[1]", since each element can point to
        // a different unit.
        const std::string base = name.size() > 3 && name.compare(name.size() - 3, 3, "[0]") == 0
                                     ? name.substr(0, name.size() - 3)
                                     : name;
        for (GLint e = 0; e < size; ++e) {
            const std::string element = size > 1 ? base + "[" + std::to_string(e) + "]" : name;
            const GLint location = glGetUniformLocation(program, element.c_str());
            if (location < 0)
                continue;
            GLint unit = 0;
            glGetUniformiv(program, location, &unit);
            // The unit is the integer stored in the uniform, so it is checked against the record's
            // range before it is used as an index.
            if (unit >= 0 && unit < record->textureUnitCount() &&
                loops(record->unit(unit).objects[slot], unit)) {
                error(op, "GL_INVALID_OPERATION",
                      "a sampled texture is attached to the framebuffer drawn into");
                return true;
            }
        }
    }
    return false;
}

// Binds a black texture in place of each one WebGL would sample as black but the driver would not,
// for as long as this object lives; the destructor puts the bindings back. Construct it just
// before the draw, and change no texture bindings until it is gone, or the destructor will
// overwrite them.
WebGLRenderingContext::BlackForUnsamplable::BlackForUnsamplable(WebGLRenderingContext& gl) {
    const GLStateCache* record = GLStateCache::current();
    if (!record)
        return;
    const bool floatFiltering = gl.extensionEnabled(WebGLExtensionObject::kTextureFloatLinear);
    // GL ES 3 samples an incomplete texture as opaque black itself, by WebGL
    // 2's rules (sizes that are not powers of two are complete there). Only
    // 32-bit floats filtered without OES_texture_float_linear are left: the
    // driver filters them all the same.
    const bool two = gl.version() >= 2;
    if (two && floatFiltering)
        return;
    const bool halfFiltering = gl.extensionEnabled(WebGLExtensionObject::kTextureHalfFloatLinear);
    // True for a 32-bit float texture read through a linear filter. It is used for WebGL 2 only,
    // and only when the extension that would allow such filtering is off.
    const auto unfilterable = [&](const WebGLTexture& texture, int unit) {
        if (!texture.float32Base())
            return false;
        // A sampler object on the unit filters in place of the texture.
        GLint minFilter = static_cast<GLint>(texture.minFilter),
              magFilter = static_cast<GLint>(texture.magFilter);
        if (const GLuint sampler = gl.unitSampler(unit)) {
            glGetSamplerParameteriv(sampler, GL_TEXTURE_MIN_FILTER, &minFilter);
            glGetSamplerParameteriv(sampler, GL_TEXTURE_MAG_FILTER, &magFilter);
        }
        return WebGLTexture::filtersLinearly(static_cast<GLenum>(minFilter), static_cast<GLenum>(magFilter));
    };
    // Indexed by slot, so the order must follow the slot constants of GLStateCache.
    static constexpr GLenum kTargets[GLStateCache::SLOT_COUNT] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP,
                                                                  GL_TEXTURE_3D, GL_TEXTURE_2D_ARRAY};
    // WebGL 1 has no 3D or array textures, so its loop ends before SLOT_3D and visits the 2D and
    // cube map slots.
    const int slots = two ? GLStateCache::SLOT_COUNT : GLStateCache::SLOT_3D;
    for (int i = 0; i < record->unitsUsed() && i < record->textureUnitCount(); ++i) {
        const GLStateCache::TextureUnit& unit = record->unit(i);
        for (int slot = 0; slot < slots; ++slot) {
            // Engine code binds plain names: the object then is no longer what is bound.
            const WebGLTexture* texture = unit.objects[slot];
            if (!texture || texture->name() == 0 || texture->name() != unit.names[slot] ||
                (two ? !unfilterable(*texture, i) : texture->samplable(floatFiltering, halfFiltering)))
                continue;
            const GLenum target = kTargets[slot];
            // A reference into the context: the black texture for a slot is made on first need and
            // reused by later draws.
            GLuint& black = gl.blackTextures_[slot];
            const auto unitEnum = static_cast<GLenum>(GL_TEXTURE0 + i);
            glActiveTexture(unitEnum);
            if (!black) {
                static const std::uint8_t opaque[4] = {0, 0, 0, 255};
                glGenTextures(1, &black);
                glBindTexture(target, black);
                // The unpack alignment is state the page can set and query, so it is read here and
                // put back after the upload.
                GLint unpack = 4;
                glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpack);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                if (target == GL_TEXTURE_2D) {
                    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, opaque);
                } else if (target == GL_TEXTURE_CUBE_MAP) {
                    // A cube map is complete only with all six faces defined alike, so each one
                    // gets the black pixel.
                    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
                         ++face)
                        glTexImage2D(face, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, opaque);
                } else {
                    glTexImage3D(target, 0, GL_RGBA, 1, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, opaque);
                }
                glPixelStorei(GL_UNPACK_ALIGNMENT, unpack);
                glTexParameteri(target, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
                glTexParameteri(target, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            }
            glBindTexture(target, black);
            // Keeps the name that was bound, for the destructor to bind again on this unit and
            // target.
            replaced_.push_back(Replaced{unitEnum, target, unit.names[slot]});
        }
    }
    // The loop has moved the active unit. The record still holds the page's choice, because these
    // direct GL calls do not go through it, and GL is brought back in line with it.
    if (!replaced_.empty())
        glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + record->activeUnit()));
}

// Undoes the constructor's replacements. Each binding belongs to a unit, so that unit is made
// active before its old name is bound. With nothing replaced, no GL call is made.
WebGLRenderingContext::BlackForUnsamplable::~BlackForUnsamplable() {
    if (replaced_.empty())
        return;
    for (const Replaced& r : replaced_) {
        glActiveTexture(r.unit);
        glBindTexture(r.target, r.name);
    }
    // The active unit is restored last, since the loop above changes it. Without a current record
    // unit 0 is chosen, which is GL's initial state.
    const GLStateCache* record = GLStateCache::current();
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + (record ? record->activeUnit() : 0)));
}

} // namespace nimbo
