// WebGL 2's textures: the formats of its tables for every upload, 3D and 2D
// array textures, immutable storage, sampler objects, the unpack settings
// and pixel unpack buffers, and the WebGL 1 rules WebGL 2 drops (sizes that
// are not powers of two, formats equal to the internal format).
//
// The page's unpack settings and its pixel unpack buffer reach GL only for
// the length of an upload that reads them: the engine's own uploads on the
// same GL context (pictures, canvases, the 2D batch) never see them.
#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/webgl/WebGL2Formats.h"
#include "engine/graphics/webgl/WebGL2RenderingContext.h"
#include "engine/graphics/webgl/WebGLExtension.h"

namespace nimbo {

namespace {

// The six cube face targets are consecutive values running from positive X to negative Z, so a
// range test covers them. GL_TEXTURE_CUBE_MAP itself lies outside the range: it names the whole
// cube for storage, parameters and mipmaps, while an upload names one face.
bool isCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Targets whose images have a depth. Both take the 3D calls and are looked up with boundTexture3D,
// but they part ways on depth: a 3D texture's depth halves from level to level, an array's layer
// count stays the same.
bool isVolumeTarget(GLenum target) {
    return target == GL_TEXTURE_3D || target == GL_TEXTURE_2D_ARRAY;
}

// Length of a full mipmap chain: each halving rounds down and adds one level until 1 is reached. A
// size of 8 gives 4 levels (8, 4, 2, 1) and a size of 5 gives 3 (5, 2, 1). Sizes of 1 and below
// give 1.
GLint levelsFor(GLint size) {
    GLint levels = 1;
    while (size > 1) {
        size >>= 1;
        ++levels;
    }
    return levels;
}

// The value starts at 0, so a name GL refuses reads as 0. Where the result is a size limit, 0 then
// refuses any size above it.
GLint glInteger(GLenum pname) {
    GLint value = 0;
    glGetIntegerv(pname, &value);
    return value;
}

// A pixel unpack buffer's size; GL has the page's buffer bound only while
// an upload reads it.
std::uint64_t unpackBufferSize(GLuint buffer) {
    // Leaves the target at no buffer, not at what was bound before. It therefore has to run before
    // an UnpackScope binds the same buffer, or the upload inside that scope would take its offset
    // for a memory address.
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer);
    GLint64 size = 0;
    glGetBufferParameteri64v(GL_PIXEL_UNPACK_BUFFER, GL_BUFFER_SIZE, &size);
    glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return static_cast<std::uint64_t>(std::max<GLint64>(size, 0));
}

// The page's unpack settings (and its pixel unpack buffer) on GL while it
// lives; GL's are 0 (and no buffer) again after.
class UnpackScope {
public:
    // Relies on GL's unpack settings being 0 and no unpack buffer being bound on entry, the state
    // the destructor leaves. The image height and skipped images go to GL only for a volume
    // upload; a 2D upload does not count them in its size either. A buffer name of 0 means the
    // pixels come from memory.
    UnpackScope(const WebGL2RenderingContext::PixelStore& store, bool volume, GLuint buffer)
        : buffer_(buffer) {
        set(GL_UNPACK_ROW_LENGTH, store.rowLength);
        set(GL_UNPACK_SKIP_PIXELS, store.skipPixels);
        set(GL_UNPACK_SKIP_ROWS, store.skipRows);
        // These two bring the settings to five at most, which is the size of names_. A further
        // setting here needs a larger array.
        if (volume) {
            set(GL_UNPACK_IMAGE_HEIGHT, store.imageHeight);
            set(GL_UNPACK_SKIP_IMAGES, store.skipImages);
        }
        // Once a buffer is bound, GL reads the pixel pointer of an upload as a byte offset into
        // that buffer.
        if (buffer_)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    }
    ~UnpackScope() {
        // Puts back just the settings the constructor changed, so an upload with default settings
        // costs no pixel store calls at either end.
        for (int i = 0; i < count_; ++i)
            glPixelStorei(names_[i], 0);
        if (buffer_)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    // A copy would reset the settings and unbind the buffer at its own end, while the first
    // scope's upload might still be to come.
    UnpackScope(const UnpackScope&) = delete;
    UnpackScope& operator=(const UnpackScope&) = delete;

private:
    // GL already holds 0 for each of these names outside a scope, so a 0 needs neither setting nor
    // undoing. Names that are set are noted in order for the destructor.
    void set(GLenum pname, GLint value) {
        if (value == 0)
            return;
        glPixelStorei(pname, value);
        names_[count_++] = pname;
    }
    GLenum names_[5] = {};
    int count_ = 0;
    GLuint buffer_;
};

// Buffers here come from malloc and calloc, so they must go back through free; unique_ptr's
// default deleter would use delete.
struct FreeBytes {
    void operator()(std::uint8_t* p) const { std::free(p); }
};

// The compressed formats a 3D texture takes: BPTC's, whose blocks GL ES
// takes in volumes, slice by slice. Those of ETC2, S3TC, RGTC and ASTC
// (without its sliced or HDR profiles) are for 2D images and arrays only.
bool volumeBlockFormat(GLenum format) {
    // The bounds are the first and last of four consecutive format values. Storage and compressed
    // uploads both ask this for a 3D target, and an array target skips the question.
    return format >= 0x8E8C && format <= 0x8E8F;
}

// Storage is made without data, and WebGL has it read as if zeros were
// uploaded: for a compressed format, levels of zero blocks. GL leaves the
// storage undefined, and a GL that keeps its own decoded copy of the blocks
// (Mesa's of ASTC) reads it as transparent black, where a zero ASTC block
// decodes to the error colour. Each level of each face is given its zero
// blocks, all layers or slices at once; false when there is no memory for
// them.
bool zeroCompressedStorage(GLenum target, GLsizei levels, GLenum format, GLsizei width, GLsizei height,
                           GLsizei depth) {
    // The size of level 0 is the largest of the chain, so one buffer of that size serves all the
    // smaller levels too.
    std::size_t largest = 0;
    // A format for which compressedImageSize gives no size has no blocks to write, and that counts
    // as success, so the storage calls can run this for whatever format they were given.
    if (!compressedImageSize(format, width, height, largest))
        return true;
    // On an array or volume a level's bytes are those of one image times its depth. For 2D and
    // cube targets the depth is left out of the count.
    const bool layered = target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_3D;
    const std::size_t layers = layered ? static_cast<std::size_t>(depth) : 1;
    // calloc gives the zeros. The pointer is passed to GL as memory, which holds because no unpack
    // buffer stays bound outside an UnpackScope.
    const std::unique_ptr<std::uint8_t, FreeBytes> zeros(
        static_cast<std::uint8_t*>(std::calloc(largest * layers, 1)));
    if (!zeros)
        return false;
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    // A cube's storage is made in one call on the cube target, but its blocks are written face by
    // face; other targets go round once with their own name.
    for (int face = 0; face < faces; ++face) {
        const GLenum levelTarget = target == GL_TEXTURE_CUBE_MAP
                                       ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face)
                                       : target;
        // Each face starts again from the full size, since the inner loop halves these as it goes.
        GLsizei w = width, h = height, d = layered ? depth : 1;
        for (GLint level = 0; level < levels; ++level) {
            std::size_t bytes = 0;
            // Sizes are worked out afresh for each level because blocks round up. With 16-byte
            // blocks of 4 by 4, an 8 by 8 texture takes 64 bytes, then 16 for 4 by 4, and still 16
            // for 2 by 2 and for 1 by 1.
            compressedImageSize(format, w, h, bytes);
            const auto size = static_cast<GLsizei>(bytes * static_cast<std::size_t>(d));
            if (layered)
                glCompressedTexSubImage3D(levelTarget, level, 0, 0, 0, w, h, d, format, size, zeros.get());
            else
                glCompressedTexSubImage2D(levelTarget, level, 0, 0, w, h, format, size, zeros.get());
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            // Volumes lose depth with each level, down to 1. An array keeps all its layers, so d
            // is left alone.
            if (target == GL_TEXTURE_3D)
                d = std::max(1, d / 2);
        }
    }
    return true;
}

} // namespace

// --- the checks -----------------------------------------------------------------------------

namespace {

// INVALID_VALUE for an internal format WebGL 2 does not have, INVALID_ENUM
// for a format or type it does not name, INVALID_OPERATION for a
// combination its tables do not give.
const char* formatRefused(GLenum internalFormat, GLenum format, GLenum type, const char*& reason) {
    // Gives the name of the error to record, or null when the combination is in the tables; reason
    // is written only on a refusal. The order of the tests decides which error the page sees when
    // more than one thing is wrong, starting with the internal format.
    const WebGL2Format* f = webgl2Format(internalFormat);
    if (!f) {
        reason = "invalid internal format";
        return "GL_INVALID_VALUE";
    }
    if (!webgl2ClientFormat(format)) {
        reason = "invalid format";
        return "GL_INVALID_ENUM";
    }
    if (!webgl2ClientType(type)) {
        reason = "invalid type";
        return "GL_INVALID_ENUM";
    }
    // By here all three names are known ones and only their pairing can fail. GL_RGBA8 with
    // GL_RED, for instance, names a real format and a real type but is refused as
    // INVALID_OPERATION, since the format must be the one listed for the internal format.
    if (f->format != format || !f->takes(type)) {
        reason = "the internal format takes no such format and type";
        return "GL_INVALID_OPERATION";
    }
    return nullptr;
}

} // namespace

// Checks a 2D or cube face level that is about to be defined, and gives the bound texture, or null
// once an error has been recorded. Nothing on the texture changes here: upload records the level
// after the GL call. A type of 0 stands for a copy from the framebuffer, which has no client
// format to check.
WebGLTexture* WebGL2RenderingContext::checkTexImage(const char* op, GLenum target, GLint level,
                                                    GLenum internalFormat, GLsizei width, GLsizei height,
                                                    GLint border, GLenum format, GLenum type) {
    if (target != GL_TEXTURE_2D && !isCubeFace(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return nullptr;
    }
    // A texture object whose name is 0 has nothing behind it on GL, so it is treated as no texture
    // at all.
    WebGLTexture* texture = boundTexture(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return nullptr;
    }
    if (type != 0) {
        const char* reason = nullptr;
        if (const char* refused = formatRefused(internalFormat, format, type, reason)) {
            error(op, refused, reason);
            return nullptr;
        }
    } else {
        // A copy: the framebuffer's format is GL's to match.
        const WebGL2Format* f = webgl2Format(internalFormat);
        // A copy reads colour, so depth formats are refused as an operation, while a format
        // missing from the table is an invalid enum.
        if (!f || f->has(WebGL2Format::kDepth)) {
            error(op, f ? "GL_INVALID_OPERATION" : "GL_INVALID_ENUM", "invalid internal format for a copy");
            return nullptr;
        }
    }
    if (!checkLevelSize(op, target, level, width, height, border))
        return nullptr;
    // Once storage is immutable, its levels can be filled through the sub-image calls but not
    // defined again.
    if (texture->immutable) {
        error(op, "GL_INVALID_OPERATION", "the texture's storage is immutable");
        return nullptr;
    }
    return texture;
}

// Checks a write into part of an existing level. The level's own recorded format, not one named by
// the page, decides which format and type fit, so it works only if each call that defines a level
// also records it with setLevel.
WebGLTexture* WebGL2RenderingContext::checkTexSubImage(const char* op, GLenum target, GLint level,
                                                       GLint xoffset, GLint yoffset, GLsizei width,
                                                       GLsizei height, GLenum format, GLenum type) {
    if (target != GL_TEXTURE_2D && !isCubeFace(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return nullptr;
    }
    if (type != 0 && (!webgl2ClientFormat(format) || !webgl2ClientType(type))) {
        error(op, "GL_INVALID_ENUM", "invalid format or type");
        return nullptr;
    }
    WebGLTexture* texture = nullptr;
    // subImageLevel checks the level and the box and hands back two things: the level's record as
    // its result and the bound texture through the last argument. A null record means the call
    // ends here.
    const WebGLTexture::Level* info =
        subImageLevel(op, target, level, xoffset, yoffset, width, height, false, texture);
    if (!info)
        return nullptr;
    if (type != 0) {
        const WebGL2Format* f = webgl2Format(info->internalFormat);
        if (f && (f->format != format || !f->takes(type))) {
            error(op, "GL_INVALID_OPERATION", "format or type does not fit the texture image's format");
            return nullptr;
        }
    }
    return texture;
}

// The 3D counterpart of both 2D checks, for whole levels and parts of them. A sub-image is
// measured against the recorded level and leaves early; a new level goes on to the format tables
// and the device's limits. copyTexSubImage3D comes through here too, as a sub-image with a type of
// 0.
WebGLTexture* WebGL2RenderingContext::checkTexImage3D(const Upload& u) {
    if (!isVolumeTarget(u.target)) {
        error(u.op, "GL_INVALID_ENUM", "invalid texture target");
        return nullptr;
    }
    // A copy (no type) takes the level's format.
    if (u.sub && u.type != 0 && (!webgl2ClientFormat(u.format) || !webgl2ClientType(u.type))) {
        error(u.op, "GL_INVALID_ENUM", "invalid format or type");
        return nullptr;
    }
    WebGLTexture* texture = boundTexture3D(u.target);
    if (!texture || texture->name() == 0) {
        error(u.op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return nullptr;
    }
    if (u.sub) {
        // Negative values are turned away first, so the sums below need only an upper bound.
        if (u.level < 0 || u.x < 0 || u.y < 0 || u.z < 0 || u.width < 0 || u.height < 0 || u.depth < 0) {
            error(u.op, "GL_INVALID_VALUE", "negative level, offset or size");
            return nullptr;
        }
        const WebGLTexture::Level* info = texture->levelOf(u.target, u.level);
        if (!info) {
            error(u.op, "GL_INVALID_OPERATION", "no texture image defined at that level");
            return nullptr;
        }
        // The sums are made in 64 bits. An x of 2147483647 with a width of 1 would wrap to a
        // negative number in 32 bits and pass; here it is 2147483648 and lies beyond any level.
        if (std::int64_t{u.x} + u.width > info->width || std::int64_t{u.y} + u.height > info->height ||
            std::int64_t{u.z} + u.depth > info->depth) {
            error(u.op, "GL_INVALID_VALUE", "box outside the texture image");
            return nullptr;
        }
        const WebGL2Format* f = webgl2Format(info->internalFormat);
        if (u.type != 0 && f && (f->format != u.format || !f->takes(u.type))) {
            error(u.op, "GL_INVALID_OPERATION", "format or type does not fit the texture image's format");
            return nullptr;
        }
        // The box lies inside a level that already exists, so the device limits, the border and
        // immutability below do not apply.
        return texture;
    }
    const char* reason = nullptr;
    if (const char* refused =
            formatRefused(static_cast<GLenum>(u.internalFormat), u.format, u.type, reason)) {
        error(u.op, refused, reason);
        return nullptr;
    }
    // The table lookup can be used without a null test because formatRefused has just turned away
    // internal formats that are not in it.
    if (u.target == GL_TEXTURE_3D &&
        webgl2Format(static_cast<GLenum>(u.internalFormat))->has(WebGL2Format::kDepth)) {
        error(u.op, "GL_INVALID_OPERATION", "a 3D texture takes no depth format");
        return nullptr;
    }
    const bool volume = u.target == GL_TEXTURE_3D;
    // A volume is held to one limit on all three sides. An array has the 2D limit for width and
    // height and a separate one for its layers.
    const GLint maxSize = volume ? glInteger(GL_MAX_3D_TEXTURE_SIZE) : maxTextureSize();
    const GLint maxDepth = volume ? maxSize : glInteger(GL_MAX_ARRAY_TEXTURE_LAYERS);
    // With a largest size of 2048 there are 12 levels, so 0 to 11 pass and 12 is refused. This
    // also keeps the shifts below within the width of the type.
    if (u.level < 0 || u.level >= levelsFor(maxSize)) {
        error(u.op, "GL_INVALID_VALUE", "level out of range");
        return nullptr;
    }
    // The limit shrinks with the level: at level 3 a largest size of 2048 allows 2048 >> 3, or
    // 256. The layers of an array are not shifted, since each level has all of them.
    if (u.width < 0 || u.height < 0 || u.depth < 0 || u.width > (maxSize >> u.level) ||
        u.height > (maxSize >> u.level) || u.depth > (volume ? maxDepth >> u.level : maxDepth)) {
        error(u.op, "GL_INVALID_VALUE", "width, height or depth out of range");
        return nullptr;
    }
    if (u.border != 0) {
        error(u.op, "GL_INVALID_VALUE", "border must be 0");
        return nullptr;
    }
    if (texture->immutable) {
        error(u.op, "GL_INVALID_OPERATION", "the texture's storage is immutable");
        return nullptr;
    }
    return texture;
}

bool WebGL2RenderingContext::unpackedBytes(const Upload& u, std::uint64_t& needed, std::uint64_t& rowStride,
                                           std::uint64_t& imageStride) {
    // Works out how far into the source an upload reads, following GL's rules for the unpack
    // settings, so that the caller can compare it with the array or buffer before GL reads
    // anything. False means an error was recorded. The row stride is also what the conversion for
    // FLIP_Y and PREMULTIPLY_ALPHA steps by.
    const std::uint64_t pixel = webgl2PixelBytes(u.format, u.type);
    const PixelStore& s = unpack_;
    // A row length (image height) of 0 is the width (height): skipped
    // pixels (rows) then run past it.
    if ((s.rowLength > 0 ? s.rowLength : u.width) < std::int64_t{u.width} + s.skipPixels) {
        error(u.op, "GL_INVALID_OPERATION", "UNPACK_ROW_LENGTH is less than the width and skipped pixels");
        return false;
    }
    // A 2D upload has no image height, so it may skip rows freely; they just add to the bytes
    // needed.
    if (u.three && (s.imageHeight > 0 ? s.imageHeight : u.height) < std::int64_t{u.height} + s.skipRows) {
        error(u.op, "GL_INVALID_OPERATION", "UNPACK_IMAGE_HEIGHT is less than the height and skipped rows");
        return false;
    }
    const GLStateCache* record = GLStateCache::current();
    // The alignment is the one unpack setting not held in unpack_: it stays with the state cache.
    // Without a record, GL's default of 4 is assumed.
    const std::uint64_t align = static_cast<std::uint64_t>(record ? record->unpackAlignment() : 4);
    const std::uint64_t rowPixels = static_cast<std::uint64_t>(s.rowLength > 0 ? s.rowLength : u.width);
    // Rounds a row up to the alignment. Three pixels of 3 bytes are 9 bytes, and at an alignment
    // of 4 that is (9 + 3) / 4 * 4 = 12.
    rowStride = (rowPixels * pixel + align - 1) / align * align;
    const std::uint64_t rows =
        static_cast<std::uint64_t>(u.three && s.imageHeight > 0 ? s.imageHeight : u.height);
    imageStride = rowStride * rows;
    // Set before the early exit, so an upload of no pixels asks for no bytes and passes with an
    // empty array.
    needed = 0;
    // Must come before the sum below: the counts are unsigned, and 0 - 1 would wrap to a huge
    // number.
    if (u.width == 0 || u.height == 0 || u.depth == 0)
        return true;
    // The last row counts for its pixels alone, without padding. Four by three pixels of 4 bytes
    // with a row length of 10, 2 pixels and 1 row skipped have a stride of 40, and need (1 + 3 -
    // 1) * 40 + (2 + 4) * 4 = 144 bytes.
    const std::uint64_t skipImages = u.three ? static_cast<std::uint64_t>(s.skipImages) : 0;
    // Every factor is below 2^31 and the pixel below 2^4: no product passes 2^64.
    needed = (skipImages + static_cast<std::uint64_t>(u.depth) - 1) * imageStride +
             (static_cast<std::uint64_t>(s.skipRows) + static_cast<std::uint64_t>(u.height) - 1) * rowStride +
             (static_cast<std::uint64_t>(s.skipPixels) + static_cast<std::uint64_t>(u.width)) * pixel;
    return true;
}

// --- uploads ----------------------------------------------------------------------------------

namespace {

using ClearTexSubImage = void (*)(GLuint, GLint, GLint, GLint, GLint, GLsizei, GLsizei, GLsizei, GLenum,
                                  GLenum, const void*);

// GL_EXT_clear_texture's clear of part of a level, when the GL has it; one
// driver serves the whole process.
ClearTexSubImage clearTexSubImage() {
    // Looked up once, at the first call, and kept for the life of the process. That first call
    // needs a current context, since glGetString answers for the current one; upload has made it
    // current by then.
    static const ClearTexSubImage clear = []() -> ClearTexSubImage {
        if (!GLContext::hasExtension(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)),
                                     "GL_EXT_clear_texture"))
            return nullptr;
        // May also come back null, and the caller treats that just like a missing extension: it
        // uploads zeros from memory instead.
        return reinterpret_cast<ClearTexSubImage>(eglGetProcAddress("glClearTexSubImageEXT"));
    }();
    return clear;
}

} // namespace

// The shared route of the eight texture upload calls. The target, format and box are checked
// first, then where the pixels come from, then how many bytes they take; after that the source
// pointer is prepared and GL is called once. A null view means the pixels are at offset in the
// bound unpack buffer. Errors return before that GL call, so a refused upload leaves both the
// texture and its recorded levels as they were.
void WebGL2RenderingContext::upload(const Upload& u, const WebGLArrayView* view, GLintptr offset) {
    makeCurrent();
    WebGLTexture* texture =
        u.three ? checkTexImage3D(u)
        : u.sub ? checkTexSubImage(u.op, u.target, u.level, u.x, u.y, u.width, u.height, u.format, u.type)
                : checkTexImage(u.op, u.target, u.level, static_cast<GLenum>(u.internalFormat), u.width,
                                u.height, u.border, u.format, u.type);
    if (!texture)
        return;
    const bool fromBuffer = view == nullptr;
    // A bound buffer object whose name is 0 counts as none.
    const bool bufferBound = unpackBuffer_ && unpackBuffer_->name() != 0;
    // The form of the call and the buffer binding must agree. An array passed as null still
    // arrives as a view, so it belongs to the memory form and is refused while an unpack buffer is
    // bound.
    if (fromBuffer != bufferBound) {
        error(u.op, "GL_INVALID_OPERATION",
              fromBuffer ? "no pixel unpack buffer is bound" : "a pixel unpack buffer is bound");
        return;
    }
    const bool converted = unpackFlipY || unpackPremultiplyAlpha;
    // A null array is a request for a level without data; an offset always stands for pixels.
    const bool withPixels = fromBuffer || !view->isNull();
    // Flipping and premultiplying are done here on the CPU, row by row, over one image. Pixels in
    // a GL buffer are out of reach for that, and volumes are not converted.
    if (withPixels && converted && (fromBuffer || u.three)) {
        error(u.op, "GL_INVALID_OPERATION",
              "FLIP_Y and PREMULTIPLY_ALPHA apply to 2D uploads from memory only");
        return;
    }
    // Defining a level without data is meaningful, but a sub-image has nothing to write.
    if (u.sub && !withPixels) {
        error(u.op, "GL_INVALID_VALUE", "no image data");
        return;
    }
    // The unpack settings bind only uploads that read pixels.
    std::uint64_t needed = 0, rowStride = 0, imageStride = 0;
    if (withPixels && !unpackedBytes(u, needed, rowStride, imageStride))
        return;
    const std::size_t pixel = webgl2PixelBytes(u.format, u.type);
    // Counts the tightly packed pixels, without row padding or skipped parts, and counts them for
    // a level without data too, since zeros may have to be allocated for it below. A size equal to
    // the limit passes.
    if (static_cast<std::uint64_t>(u.width) * static_cast<std::uint64_t>(u.height) *
            static_cast<std::uint64_t>(u.depth) * pixel >
        kMaxTextureUploadBytes) {
        error(u.op, "GL_OUT_OF_MEMORY", "texture level beyond the per-call limit of 256 MB");
        return;
    }
    const void* pixels = nullptr;
    std::unique_ptr<std::uint8_t, FreeBytes> gathered;
    if (fromBuffer) {
        if (offset < 0) {
            error(u.op, "GL_INVALID_VALUE", "negative offset");
            return;
        }
        // The size of a one-channel pixel is taken as the size of the type, and at least 1 so that
        // the remainder does not divide by zero. With a 4-byte type, an offset of 6 leaves 2 and
        // is refused.
        const std::size_t unit = std::max<std::size_t>(webgl2PixelBytes(GL_RED, u.type), 1);
        if (u.type != GL_FLOAT_32_UNSIGNED_INT_24_8_REV && static_cast<std::uint64_t>(offset) % unit != 0) {
            error(u.op, "GL_INVALID_OPERATION", "the offset is not a multiple of the type's size");
            return;
        }
        // Asks GL for the buffer's size, which unbinds the target again. The scope further down
        // binds the buffer anew for the upload itself.
        if (static_cast<std::uint64_t>(offset) + needed > unpackBufferSize(unpackBuffer_->name())) {
            error(u.op, "GL_INVALID_OPERATION", "the pixels run past the unpack buffer's end");
            return;
        }
        // Not an address: with the buffer bound, GL takes the pointer's value as a byte offset.
        pixels = reinterpret_cast<const void*>(offset);
    } else if (!view->isNull()) {
        // The element kind of the array has to match the type, so bytes are not reinterpreted as
        // floats or the other way round.
        if (webgl2ViewKind(u.type) != view->kind) {
            error(u.op, "GL_INVALID_OPERATION", "the array is not of the type's kind");
            return;
        }
        // A longer array is accepted and its tail ignored.
        if (view->byteLength < needed) {
            error(u.op, "GL_INVALID_OPERATION", "the array is too short for the pixels");
            return;
        }
        pixels = view->data;
        // An empty upload has nothing to convert, and skipping it avoids a malloc of 0 bytes,
        // which may give null and would be reported as out of memory.
        if (converted && needed > 0) {
            // Rows turned over and colours multiplied by alpha in a tight copy.
            const std::size_t row = static_cast<std::size_t>(u.width) * pixel;
            const auto rows = static_cast<std::size_t>(u.height);
            // Holds just the pixels that go up: row bytes without padding, times the rows. The
            // smart pointer keeps it alive until the GL call below has read it.
            gathered.reset(static_cast<std::uint8_t*>(std::malloc(row * rows)));
            if (!gathered) {
                error(u.op, "GL_OUT_OF_MEMORY", "no memory for the converted pixels");
                return;
            }
            // Reading starts behind the skipped rows and pixels and steps by the page's stride,
            // while writing is tight. With a stride of 40, 1 row and 2 pixels of 4 bytes skipped,
            // the first byte read is 40 + 8 = 48. The skips are used up here, so GL must not apply
            // them again.
            unpackRows(static_cast<const std::uint8_t*>(view->data) + unpack_.skipRows * rowStride +
                           unpack_.skipPixels * pixel,
                       rowStride, gathered.get(), row, row, rows, u.format, u.type);
            pixels = gathered.get();
        }
    }
    // A level made without pixels reads as zeros, as WebGL has it; GL would
    // leave whatever the memory held (a level given again at its size keeps
    // its old texels). GL clears it where it can (far cheaper for large
    // levels); otherwise it is given a zeroed buffer.
    // (Not a cube's face: GL clears none of a cube whose faces are not all given yet.)
    const bool face =
        u.target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && u.target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    // Asked for only when a whole level is defined without data. A null result, for whatever
    // reason, leads to the zeroed buffer below.
    const ClearTexSubImage clear = !withPixels && !u.sub && !face ? clearTexSubImage() : nullptr;
    if (!withPixels && !u.sub && !clear) {
        const std::size_t bytes = static_cast<std::size_t>(u.width) * static_cast<std::size_t>(u.height) *
                                  static_cast<std::size_t>(u.depth) * pixel;
        // A level with a side of 0 has no texels to fill, so it goes to GL with a null pointer.
        if (bytes > 0) {
            gathered.reset(static_cast<std::uint8_t*>(std::calloc(bytes, 1)));
            if (!gathered) {
                error(u.op, "GL_OUT_OF_MEMORY", "no memory for the level's zeros");
                return;
            }
            pixels = gathered.get();
        }
    }
    // A tight copy is read with GL's defaults; anything else with the page's settings.
    const GLStateCache* record = GLStateCache::current();
    // Noted before the change below, so the page's own alignment can be put back afterwards.
    const GLint alignment = record ? record->unpackAlignment() : 4;
    const PixelStore none;
    {
        // Buffers made here are tight and their skips already applied, so they get settings of 0;
        // using the page's would skip twice or run past the end. The braces end the scope straight
        // after the upload, before GL is asked for anything else.
        UnpackScope scope(gathered || !withPixels ? none : unpack_, u.three,
                          fromBuffer ? unpackBuffer_->name() : 0);
        // Tight rows have no padding: a row of 9 bytes read at an alignment of 4 would be taken as
        // 12, and the picture would shear. The change goes through the state cache so that its
        // record stays in step with GL.
        if (gathered && alignment != 1)
            GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
        if (u.three && u.sub)
            glTexSubImage3D(u.target, u.level, u.x, u.y, u.z, u.width, u.height, u.depth, u.format, u.type,
                            pixels);
        else if (u.three)
            glTexImage3D(u.target, u.level, u.internalFormat, u.width, u.height, u.depth, 0, u.format, u.type,
                         pixels);
        else if (u.sub)
            glTexSubImage2D(u.target, u.level, u.x, u.y, u.width, u.height, u.format, u.type, pixels);
        else
            glTexImage2D(u.target, u.level, u.internalFormat, u.width, u.height, 0, u.format, u.type, pixels);
        if (gathered && alignment != 1)
            GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
    }
    // Runs after the level has been defined, since there is no storage to clear before that. Null
    // data stands for zeros in this extension, in the format and type given.
    if (clear && u.width > 0 && u.height > 0 && u.depth > 0) {
        clear(texture->name(), u.level, 0, 0, 0, u.width, u.height, u.depth, u.format, u.type, nullptr);
    }
    // The record is what later sub-images, mipmaps and framebuffer checks go by. A sub-image
    // changes neither the size nor the format, so it leaves the record alone.
    if (!u.sub)
        texture->setLevel(u.target, u.level,
                          {static_cast<GLenum>(u.internalFormat), u.type, u.width, u.height, u.depth});
    // The image cache is told that the texels of the bound texture were replaced. Volume and array
    // uploads are left out, and without a cache for this runtime there is nobody to tell.
    if (ImageCache* cache = ImageCache::of(runtime_); cache && !u.three)
        cache->onTextureContentReplaced(cache->boundTexture(), u.target, u.level);
}

void WebGL2RenderingContext::texImage2DView(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                            GLsizei height, GLint border, GLenum format, GLenum type,
                                            const WebGLArrayView& view) {
    // The values follow the order of Upload's fields: the name for errors, target, level, internal
    // format, three offsets, three sizes, border, format, type, then the sub-image and 3D flags. A
    // depth of 1 keeps the size products right for a flat image.
    upload({"texImage2D", target, level, internalFormat, 0, 0, 0, width, height, 1, border, format, type,
            false, false},
           &view, 0);
}
void WebGL2RenderingContext::texImage2DOffset(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                              GLsizei height, GLint border, GLenum format, GLenum type,
                                              GLintptr offset) {
    // The null view is what tells upload to read from the unpack buffer at the offset; a view,
    // even one of a null array, would select memory.
    upload({"texImage2D", target, level, internalFormat, 0, 0, 0, width, height, 1, border, format, type,
            false, false},
           nullptr, offset);
}
void WebGL2RenderingContext::texSubImage2DView(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                               GLsizei width, GLsizei height, GLenum format, GLenum type,
                                               const WebGLArrayView& view) {
    // A sub-image names no internal format and has no border, so both are 0; the checks use the
    // format recorded for the level.
    upload({"texSubImage2D", target, level, 0, xoffset, yoffset, 0, width, height, 1, 0, format, type, true,
            false},
           &view, 0);
}
void WebGL2RenderingContext::texSubImage2DOffset(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                 GLsizei width, GLsizei height, GLenum format, GLenum type,
                                                 GLintptr offset) {
    // Same fields as the array form, with the pixels at the offset in the bound unpack buffer.
    upload({"texSubImage2D", target, level, 0, xoffset, yoffset, 0, width, height, 1, 0, format, type, true,
            false},
           nullptr, offset);
}
void WebGL2RenderingContext::texImage3DView(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                            GLsizei height, GLsizei depth, GLint border, GLenum format,
                                            GLenum type, const WebGLArrayView& view) {
    // The last flag sends this through checkTexImage3D and the 3D GL calls, and makes the image
    // height and skipped images count.
    upload({"texImage3D", target, level, internalFormat, 0, 0, 0, width, height, depth, border, format, type,
            false, true},
           &view, 0);
}
void WebGL2RenderingContext::texImage3DOffset(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                              GLsizei height, GLsizei depth, GLint border, GLenum format,
                                              GLenum type, GLintptr offset) {
    // The offset form for volumes and arrays. FLIP_Y or PREMULTIPLY_ALPHA being set refuses it, on
    // both counts: a buffer source and a 3D upload.
    upload({"texImage3D", target, level, internalFormat, 0, 0, 0, width, height, depth, border, format, type,
            false, true},
           nullptr, offset);
}
void WebGL2RenderingContext::texSubImage3DView(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                               GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                                               GLenum format, GLenum type, const WebGLArrayView& view) {
    // With both flags set, the box is measured against the recorded level in all three directions.
    upload({"texSubImage3D", target, level, 0, xoffset, yoffset, zoffset, width, height, depth, 0, format,
            type, true, true},
           &view, 0);
}
void WebGL2RenderingContext::texSubImage3DOffset(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                 GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,
                                                 GLenum format, GLenum type, GLintptr offset) {
    // Both flags and a null view: part of a volume or array level, read from the unpack buffer.
    upload({"texSubImage3D", target, level, 0, xoffset, yoffset, zoffset, width, height, depth, 0, format,
            type, true, true},
           nullptr, offset);
}

// Chooses the format under which a decoded picture goes up, or gives 0 after recording an error.
// GL_SRGB8_ALPHA8 with GL_RGBA and bytes gives kSRGBAlpha; GL_RGBA4 with GL_RGBA and a packed
// 4-4-4-4 type gives GL_RGBA, the format as passed. GL_R8 with GL_RED is a valid pair for arrays
// but has no twin, so it ends as INVALID_OPERATION.
GLenum WebGL2RenderingContext::pictureFormatOf(const char* op, GLint internalFormat, GLenum format,
                                               GLenum type) {
    // Pictures decode to 8-bit colour in WebGL 1's formats; each sized
    // format stored from those is uploaded through its unsized twin.
    struct Twin {
        GLenum internalFormat, format, picture;
    };
    // Each internal format listed must also be in the format table, because the loop below uses
    // its entry without a null test.
    static constexpr Twin kTwins[] = {
        {GL_RGBA8, GL_RGBA, GL_RGBA}, {GL_RGB8, GL_RGB, GL_RGB},    {GL_SRGB8_ALPHA8, GL_RGBA, kSRGBAlpha},
        {GL_SRGB8, GL_RGB, kSRGB},    {GL_RGBA4, GL_RGBA, GL_RGBA}, {GL_RGB5_A1, GL_RGBA, GL_RGBA},
        {GL_RGB565, GL_RGB, GL_RGB},
    };
    const auto in = static_cast<GLenum>(internalFormat);
    // WebGL 2's table for pictures: INVALID_VALUE for an internal format it
    // lacks (a texImage), INVALID_ENUM for a format or type.
    static constexpr GLenum kInternal[] = {
        GL_R8,     GL_R16F,           GL_R32F,         GL_R8UI,           GL_RG8,
        GL_RG16F,  GL_RG32F,          GL_RG8UI,        GL_RGB8,           GL_SRGB8,
        GL_RGB565, GL_R11F_G11F_B10F, GL_RGB9_E5,      GL_RGB16F,         GL_RGB32F,
        GL_RGB8UI, GL_RGBA8,          GL_SRGB8_ALPHA8, GL_RGB5_A1,        GL_RGB10_A2,
        GL_RGBA4,  GL_RGBA16F,        GL_RGBA32F,      GL_RGBA8UI,        GL_RGB,
        GL_RGBA,   GL_LUMINANCE,      GL_ALPHA,        GL_LUMINANCE_ALPHA};
    // Wider than what can be uploaded from a picture: a format on this list but without a twin is
    // refused further down with INVALID_OPERATION, not as an invalid enum.
    static constexpr GLenum kFormats[] = {
        GL_RED,          GL_RED_INTEGER, GL_RG,        GL_RG_INTEGER,     GL_RGB, GL_RGB_INTEGER, GL_RGBA,
        GL_RGBA_INTEGER, GL_ALPHA,       GL_LUMINANCE, GL_LUMINANCE_ALPHA};
    static constexpr GLenum kTypes[] = {GL_UNSIGNED_BYTE,
                                        GL_UNSIGNED_SHORT_5_6_5,
                                        GL_UNSIGNED_SHORT_4_4_4_4,
                                        GL_UNSIGNED_SHORT_5_5_5_1,
                                        GL_HALF_FLOAT,
                                        GL_FLOAT,
                                        GL_UNSIGNED_INT_2_10_10_10_REV,
                                        GL_UNSIGNED_INT_10F_11F_11F_REV};
    const auto listed = [](const auto& list, GLenum value) {
        return std::find(std::begin(list), std::end(list), value) != std::end(list);
    };
    // The operation's name matters here beyond error messages. One containing "Sub" writes into an
    // existing level, so the internal format is not the page's argument and a bad one is not
    // reported as an invalid value.
    if (!std::strstr(op, "Sub") && !listed(kInternal, in)) {
        error(op, "GL_INVALID_VALUE", "the internal format takes no picture");
        return 0;
    }
    if (!listed(kFormats, format) || !listed(kTypes, type)) {
        error(op, "GL_INVALID_ENUM", "the format or type takes no picture");
        return 0;
    }
    // The unsized formats, such as GL_RGBA or GL_LUMINANCE, are their own picture format, provided
    // the format repeats the internal format as WebGL 1 asks.
    if (webgl2Format(in) && !webgl2Format(in)->has(WebGL2Format::kSized) && in == format)
        return format;
    // The picture format replaces the client format only for byte data, which matters for the two
    // sRGB rows; a packed type keeps the format the page gave.
    for (const Twin& t : kTwins)
        if (t.internalFormat == in && t.format == format && webgl2Format(in)->takes(type))
            return type == GL_UNSIGNED_BYTE ? t.picture : format;
    // No match was found, so it remains to say why. A pair outside the tables gets its exact
    // error; a valid pair falls through to the general refusal for pictures.
    const char* reason = nullptr;
    if (const char* refused = formatRefused(in, format, type, reason)) {
        error(op, refused, reason);
        return 0;
    }
    error(op, "GL_INVALID_OPERATION", "pictures are uploaded in 8-bit colour formats only");
    return 0;
}

// Gives a picture as tight rows of 4 bytes a pixel, ready for conversion to another format. A
// canvas takes precedence over an image and always yields a result, blank if need be. An image
// fails when it is missing, not loaded or cannot be decoded, and the output is then empty.
bool WebGL2RenderingContext::pictureRGBA(Image* image, CanvasElement* canvas, std::vector<std::uint8_t>& rgba,
                                         int& width, int& height) {
    width = height = 0;
    rgba.clear();
    if (canvas) {
        RenderingContext* source = canvas->renderingContext();
        const bool read = source && source->readPicture(rgba, width, height);
        // Done whether the read worked or not, because it goes through the other canvas's
        // rendering context, and the caller goes on to use this one's GL.
        makeCurrent();
        if (read)
            return true;
        // A canvas never drawn to is transparent black at its size.
        width = static_cast<int>(std::min<std::uint32_t>(canvas->canvasWidth(), 1u << 14));
        // Both sides are capped at 16384, so the blank picture takes at most 16384 * 16384 * 4
        // bytes, which is 1 GiB.
        height = static_cast<int>(std::min<std::uint32_t>(canvas->canvasHeight(), 1u << 14));
        rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
        return true;
    }
    if (!image || !image->isLoaded())
        return false;
    std::uint8_t* pixels = nullptr;
    // The picture is decoded again from its file, or from the encoded bytes in memory when it has
    // no path, and asked for as 4 channels of 8 bits. An image with neither leaves the pointer
    // null.
    if (image->getSourceKind() == Image::SOURCE_PATH && !image->getSourcePath().empty())
        pixels = Image::decodeFile(image->getSourcePath().c_str(), &width, &height, GL_UNSIGNED_BYTE, 4,
                                   false, false);
    else if (image->getData() && image->getDataSize() > 0)
        pixels = Image::decodeMemory(image->getData(), static_cast<std::size_t>(image->getDataSize()), &width,
                                     &height, GL_UNSIGNED_BYTE, 4, false, false);
    if (!pixels)
        return false;
    rgba.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    // The pixels belong to the decoder's allocator and are released through it once the copy is
    // made.
    Image::freePixels(pixels);
    return true;
}

// --- immutable storage ------------------------------------------------------------------------

bool WebGL2RenderingContext::checkStorage(const char* op, GLenum target, GLsizei levels,
                                          GLenum internalFormat, GLsizei width, GLsizei height,
                                          GLsizei depth) {
    // Checks a texStorage call and, if it passes, also records the result: the texture becomes
    // immutable and each level of each face gets its size and format. The caller must have checked
    // the target already and must follow a true with the matching glTexStorage call. False means
    // an error was recorded and the texture is unchanged.
    const bool volume = isVolumeTarget(target);
    WebGLTexture* texture = volume ? boundTexture3D(target) : boundTexture(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return false;
    }
    const WebGL2Format* f = webgl2Format(internalFormat);
    const auto& compressed = enabledCompressedFormats();
    const bool isCompressed =
        std::find(compressed.begin(), compressed.end(), internalFormat) != compressed.end();
    // Storage needs an exact size for each texel, so unsized formats such as GL_RGBA are refused.
    // A compressed format counts once an extension has enabled it, whether or not the format table
    // knows it.
    if ((!f || !f->has(WebGL2Format::kSized)) && !isCompressed) {
        error(op, "GL_INVALID_ENUM", "not a sized internal format");
        return false;
    }
    if (levels < 1 || width < 1 || height < 1 || depth < 1) {
        error(op, "GL_INVALID_VALUE", "levels, width, height and depth must be at least 1");
        return false;
    }
    if (target == GL_TEXTURE_3D && f && f->has(WebGL2Format::kDepth)) {
        error(op, "GL_INVALID_OPERATION", "a 3D texture takes no depth format");
        return false;
    }
    if (target == GL_TEXTURE_3D && isCompressed && !volumeBlockFormat(internalFormat)) {
        error(op, "GL_INVALID_OPERATION", "a 3D texture takes no compressed format");
        return false;
    }
    // Each kind of target has its own size limit on the device. Depth is compared with the layer
    // limit for arrays and with the size limit for volumes; 2D and cube storage pass a depth of 1.
    const GLint maxSize = target == GL_TEXTURE_3D         ? glInteger(GL_MAX_3D_TEXTURE_SIZE)
                          : target == GL_TEXTURE_CUBE_MAP ? glInteger(GL_MAX_CUBE_MAP_TEXTURE_SIZE)
                                                          : maxTextureSize();
    const GLint maxDepth = target == GL_TEXTURE_2D_ARRAY ? glInteger(GL_MAX_ARRAY_TEXTURE_LAYERS) : maxSize;
    if (width > maxSize || height > maxSize || depth > maxDepth) {
        error(op, "GL_INVALID_VALUE", "size beyond the device's");
        return false;
    }
    if (target == GL_TEXTURE_CUBE_MAP && width != height) {
        error(op, "GL_INVALID_VALUE", "cube map faces must be square");
        return false;
    }
    // The longest side sets the number of levels, and depth counts only for a volume. A 16 by 16
    // array of 100 layers has 5 levels, while a 16 by 16 by 100 volume has 7.
    const GLsizei largest = std::max({width, height, target == GL_TEXTURE_3D ? depth : 1});
    if (levels > levelsFor(largest)) {
        error(op, "GL_INVALID_OPERATION", "more levels than the size has");
        return false;
    }
    if (texture->immutable) {
        error(op, "GL_INVALID_OPERATION", "the texture's storage is immutable");
        return false;
    }
    // The first type listed for the format gives the bytes of a texel. Without a table entry 1
    // byte is assumed, which is what a 16-byte block of 4 by 4 texels comes to.
    const GLsizei pixel =
        f ? static_cast<GLsizei>(std::max<std::size_t>(webgl2PixelBytes(f->format, f->types[0]), 1)) : 1;
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) *
            static_cast<std::uint64_t>(depth) * static_cast<std::uint64_t>(pixel) >
        kMaxTextureUploadBytes) {
        error(op, "GL_OUT_OF_MEMORY", "texture storage beyond the per-call limit of 256 MB");
        return false;
    }
    // Recorded here: GL is told next and takes what passed these checks.
    texture->immutable = true;
    // Kept for getTexParameter and for clamping the base and maximum level, which an immutable
    // texture holds to the levels it has.
    texture->immutableLevels = levels;
    const int faces = target == GL_TEXTURE_CUBE_MAP ? 6 : 1;
    for (int face = 0; face < faces; ++face) {
        const GLenum levelTarget = target == GL_TEXTURE_CUBE_MAP
                                       ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face)
                                       : target;
        // The sizes restart for each face. A 16 by 4 texture with 3 levels is recorded as 16 by 4,
        // 8 by 2 and 4 by 1.
        GLsizei w = width, h = height, d = depth;
        for (GLint level = 0; level < levels; ++level) {
            // Recorded as if each level had been uploaded, so that sub-images, mipmaps and
            // framebuffer checks find it. A format without a table entry is recorded with a type
            // of 0.
            texture->setLevel(levelTarget, level, {internalFormat, f ? f->types[0] : GLenum(0), w, h, d});
            w = std::max(1, w / 2);
            h = std::max(1, h / 2);
            if (target == GL_TEXTURE_3D)
                d = std::max(1, d / 2);
        }
    }
    return true;
}

void WebGL2RenderingContext::texStorage2D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                                          GLsizei height) {
    makeCurrent();
    // Has to come before checkStorage, which tests no target itself and would look up a binding
    // for whatever it is given. Cube storage is made on the cube target, not face by face.
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error("texStorage2D", "GL_INVALID_ENUM", "invalid texture target");
        return;
    }
    if (!checkStorage("texStorage2D", target, levels, internalFormat, width, height, 1))
        return;
    glTexStorage2D(target, levels, internalFormat, width, height);
    // Comes after glTexStorage2D, as the zero blocks are written into storage that must exist. For
    // uncompressed formats this does nothing and succeeds.
    if (!zeroCompressedStorage(target, levels, internalFormat, width, height, 1))
        error("texStorage2D", "GL_OUT_OF_MEMORY", "no memory for the levels' zero blocks");
}

void WebGL2RenderingContext::texStorage3D(GLenum target, GLsizei levels, GLenum internalFormat, GLsizei width,
                                          GLsizei height, GLsizei depth) {
    makeCurrent();
    // Limits the call to the two targets checkStorage looks up with boundTexture3D; a 2D or cube
    // target is refused before its binding is considered.
    if (!isVolumeTarget(target)) {
        error("texStorage3D", "GL_INVALID_ENUM", "invalid texture target");
        return;
    }
    if (!checkStorage("texStorage3D", target, levels, internalFormat, width, height, depth))
        return;
    glTexStorage3D(target, levels, internalFormat, width, height, depth);
    // The depth is passed on so that all layers or slices of a level are zeroed in one call.
    if (!zeroCompressedStorage(target, levels, internalFormat, width, height, depth))
        error("texStorage3D", "GL_OUT_OF_MEMORY", "no memory for the levels' zero blocks");
}

// --- copies and compressed volumes --------------------------------------------------------------

void WebGL2RenderingContext::copyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                               GLint zoffset, GLint x, GLint y, GLsizei width,
                                               GLsizei height) {
    makeCurrent();
    // Described as a sub-image one layer deep so that checkTexImage3D can check it: zoffset is the
    // layer or slice written. Format and type are 0 because the pixels come from the framebuffer,
    // which skips the client format checks.
    const Upload u{"copyTexSubImage3D",
                   target,
                   level,
                   0,
                   xoffset,
                   yoffset,
                   zoffset,
                   width,
                   height,
                   1,
                   0,
                   0,
                   0,
                   true,
                   true};
    WebGLTexture* texture = checkTexImage3D(u);
    // The level's record is used without a null test. That holds because checkTexImage3D refuses a
    // sub-image on a level that has none, and the texture is tested first in this condition.
    if (!texture ||
        !copyAllowed(u.op, texture, target, level, texture->levelOf(target, level)->internalFormat, zoffset))
        return;
    // The source rectangle and the destination offsets are settled here together, before GL sees
    // them; a false result ends the copy without a GL call or an error from this method.
    if (!clipCopy(x, y, width, height, xoffset, yoffset))
        return;
    // A named object, so that it lasts until the copy below has run; a temporary would end on this
    // line.
    const ReadsResolvedPicture resolved(*this, false);
    glCopyTexSubImage3D(target, level, xoffset, yoffset, zoffset, x, y, width, height);
}

// Turns either form of a compressed source into what the GL calls take. From memory, data is an
// address and buffer is 0; from the unpack buffer, data is a byte offset and buffer is the name to
// bind around the call. The outputs are written only on success.
bool WebGL2RenderingContext::compressedBytes(const char* op, const CompressedSource& source,
                                             const void*& data, std::size_t& length, GLuint& buffer) {
    const bool bufferBound = unpackBuffer_ && unpackBuffer_->name() != 0;
    const bool fromBuffer = source.view == nullptr;
    if (fromBuffer != bufferBound) {
        error(op, "GL_INVALID_OPERATION",
              fromBuffer ? "no pixel unpack buffer is bound" : "a pixel unpack buffer is bound");
        return false;
    }
    if (!fromBuffer) {
        data = source.view->data;
        length = source.view->byteLength;
        buffer = 0;
        return true;
    }
    // Tested before the casts to unsigned below, where a negative number would become a huge one.
    if (source.offset < 0 || source.imageSize < 0) {
        error(op, "GL_INVALID_VALUE", "negative offset or image size");
        return false;
    }
    // The driver is never asked to read past the buffer's end.
    if (static_cast<std::uint64_t>(source.offset) + static_cast<std::uint64_t>(source.imageSize) >
        unpackBufferSize(unpackBuffer_->name())) {
        error(op, "GL_INVALID_OPERATION", "the data runs past the unpack buffer's end");
        return false;
    }
    data = reinterpret_cast<const void*>(source.offset);
    length = static_cast<std::size_t>(source.imageSize);
    // Only the name is passed on. The size query has left the target unbound, so the caller binds
    // the buffer for the length of its own GL call.
    buffer = unpackBuffer_->name();
    return true;
}

void WebGL2RenderingContext::compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat,
                                                  GLsizei width, GLsizei height, GLint border,
                                                  const CompressedSource& source) {
    makeCurrent();
    const void* data = nullptr;
    std::size_t length = 0;
    GLuint buffer = 0;
    // Just the source differs from WebGL 1 here; the checks of format, size and level are left to
    // the base class, which takes the buffer name as an extra argument.
    if (compressedBytes("compressedTexImage2D", source, data, length, buffer))
        WebGLRenderingContext::compressedTexImage2D(target, level, internalFormat, width, height, border,
                                                    data, length, buffer);
}

void WebGL2RenderingContext::compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                     GLsizei width, GLsizei height, GLenum format,
                                                     const CompressedSource& source) {
    makeCurrent();
    const void* data = nullptr;
    std::size_t length = 0;
    GLuint buffer = 0;
    // As for whole levels, the base class does the rest, and a source that fails has already
    // recorded its error.
    if (compressedBytes("compressedTexSubImage2D", source, data, length, buffer))
        WebGLRenderingContext::compressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format,
                                                       data, length, buffer);
}

void WebGL2RenderingContext::compressedTexImage3D(GLenum target, GLint level, GLenum internalFormat,
                                                  GLsizei width, GLsizei height, GLsizei depth, GLint border,
                                                  const CompressedSource& source) {
    makeCurrent();
    // Defines a whole compressed level of a volume or array. It does not pass through
    // checkTexImage3D, whose format and type tables are for uncompressed data, so it makes its own
    // checks and then leaves the block sizes to GL.
    const char* op = "compressedTexImage3D";
    if (!isVolumeTarget(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return;
    }
    const auto& formats = enabledCompressedFormats();
    // The list is that of the formats enabled on this context, so one the driver supports is still
    // refused until the page has asked for its extension.
    if (std::find(formats.begin(), formats.end(), internalFormat) == formats.end()) {
        error(op, "GL_INVALID_ENUM", "compressed format not enabled by an extension");
        return;
    }
    // Arrays take any enabled format, since each layer is compressed as a 2D image. A volume takes
    // just those volumeBlockFormat admits.
    if (target == GL_TEXTURE_3D && !volumeBlockFormat(internalFormat)) {
        error(op, "GL_INVALID_OPERATION", "a 3D texture takes no compressed format");
        return;
    }
    WebGLTexture* texture = boundTexture3D(target);
    if (!texture || texture->name() == 0 || texture->immutable) {
        error(op, "GL_INVALID_OPERATION",
              texture ? "the texture's storage is immutable" : "no texture bound");
        return;
    }
    if (level < 0 || width < 0 || height < 0 || depth < 0 || border != 0) {
        error(op, "GL_INVALID_VALUE", "negative level or size, or a border");
        return;
    }
    const void* data = nullptr;
    std::size_t length = 0;
    GLuint buffer = 0;
    if (!compressedBytes(op, source, data, length, buffer))
        return;
    {
        // Default settings, so this scope changes no pixel store value and serves only to bind the
        // buffer and unbind it again. With a buffer of 0 it does nothing.
        const UnpackScope scope(PixelStore{}, false, buffer);
        // The length is a size_t but GL takes a signed 32-bit size, so it is held to INT32_MAX and
        // cannot turn negative.
        glCompressedTexImage3D(target, level, internalFormat, width, height, depth, 0,
                               static_cast<GLsizei>(std::min<std::size_t>(length, INT32_MAX)), data);
    }
    // The number of bytes against the level's size is judged by GL, not here, so the level is
    // recorded only when GL reports no error. Otherwise the page gets INVALID_VALUE and the old
    // record stays.
    if (glGetError() == GL_NO_ERROR)
        texture->setLevel(target, level, {internalFormat, 0, width, height, depth});
    else
        recordError(GL_INVALID_VALUE);
}

void WebGL2RenderingContext::compressedTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                     GLint zoffset, GLsizei width, GLsizei height,
                                                     GLsizei depth, GLenum format,
                                                     const CompressedSource& source) {
    makeCurrent();
    // Writes blocks into an existing level of a volume or array. The level's record supplies the
    // format to compare with, and nothing is recorded afterwards because size and format do not
    // change.
    const char* op = "compressedTexSubImage3D";
    // An uncompressed upload's format and type checks are not a compressed one's.
    if (!isVolumeTarget(target)) {
        error(op, "GL_INVALID_ENUM", "invalid texture target");
        return;
    }
    WebGLTexture* texture = boundTexture3D(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound");
        return;
    }
    if (level < 0 || xoffset < 0 || yoffset < 0 || zoffset < 0 || width < 0 || height < 0 || depth < 0) {
        error(op, "GL_INVALID_VALUE", "negative level, offset or size");
        return;
    }
    const WebGLTexture::Level* info = texture->levelOf(target, level);
    // Compressed blocks cannot be converted on the way, so the format must be exactly that of the
    // level. A level never defined fails the same way.
    if (!info || info->internalFormat != format) {
        error(op, "GL_INVALID_OPERATION", "the format is not the texture image's");
        return;
    }
    const void* data = nullptr;
    std::size_t length = 0;
    GLuint buffer = 0;
    if (!compressedBytes(op, source, data, length, buffer))
        return;
    // Lives to the end of the method, which is straight after the GL call, so the buffer is not
    // left bound.
    const UnpackScope scope(PixelStore{}, false, buffer);
    glCompressedTexSubImage3D(target, level, xoffset, yoffset, zoffset, width, height, depth, format,
                              static_cast<GLsizei>(std::min<std::size_t>(length, INT32_MAX)), data);
}

// --- mipmaps ------------------------------------------------------------------------------------

bool WebGL2RenderingContext::generateMipmapRules(GLenum target) {
    // Does the whole of generateMipmap: checks, GL call and records. Each path returns true,
    // errors included, which tells the caller that nothing is left for WebGL 1's rules, such as
    // the one on powers of two.
    const char* op = "generateMipmap";
    if (target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP && !isVolumeTarget(target)) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    WebGLTexture* texture = isVolumeTarget(target) ? boundTexture3D(target) : boundTexture(target);
    if (!texture || texture->name() == 0) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return true;
    }
    // Levels are recorded by face, so a cube's base level is read from its first face; for other
    // targets the target is the key.
    const GLenum first = target == GL_TEXTURE_CUBE_MAP ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X) : target;
    // Generated from TEXTURE_BASE_LEVEL up to TEXTURE_MAX_LEVEL; an immutable
    // texture clamps both to the levels it has, as GL does.
    GLint baseLevel = 0, maxLevel = 0;
    // These come from the recorded base and maximum level, which textureParameterRules keeps up to
    // date, so no query to GL is needed.
    texture->effectiveLevels(baseLevel, maxLevel);
    const WebGLTexture::Level* base = texture->levelOf(first, baseLevel);
    if (!base || base->width <= 0 || base->height <= 0 || base->depth <= 0) {
        error(op, "GL_INVALID_OPERATION", "the base level is not defined");
        return true;
    }
    // Unsized formats, or sized ones both colour-renderable and filterable.
    const WebGL2Format* f = webgl2Format(base->internalFormat);
    // Formats of 32-bit floats become filterable only when the page has enabled linear filtering
    // of float textures; the rest go by their table entry.
    const bool filterable =
        f &&
        (f->has(WebGL2Format::kFilterable) ||
         (f->has(WebGL2Format::kFloat32) && extensionEnabled(WebGLExtensionObject::kTextureFloatLinear)));
    // A format missing from the table, as a compressed one may be, is refused here too, since f is
    // null.
    if (!f || (f->has(WebGL2Format::kSized) && !(renderable(*f) && filterable))) {
        error(op, "GL_INVALID_OPERATION", "the base level's format takes no generated mipmaps");
        return true;
    }
    // The target is part of the loop's condition, so other textures skip it. The first face is the
    // base itself, and comparison starts from the second. That the faces are square is tested
    // along the way, on the base.
    for (GLenum face = first + 1; target == GL_TEXTURE_CUBE_MAP && face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
         ++face) {
        const WebGLTexture::Level* l = texture->levelOf(face, baseLevel);
        if (!l || l->width != base->width || l->height != base->height ||
            l->internalFormat != base->internalFormat || base->width != base->height) {
            error(op, "GL_INVALID_OPERATION", "the cube's faces are not alike squares");
            return true;
        }
    }
    glGenerateMipmap(target);
    // GL has made the levels, and the records must follow or later checks would find them missing.
    // 2D and cube textures have fillMipmaps for it; volumes and arrays are recorded by the loop
    // below.
    if (!isVolumeTarget(target)) {
        texture->fillMipmaps(baseLevel, maxLevel);
        return true;
    }
    // A copy, so that the halving below leaves the base level's record as it is while format and
    // type carry over to each level.
    WebGLTexture::Level l = *base;
    // Stops at the maximum level or when no side is left to halve. A base of 8 by 2 by 5 gives 4
    // by 1 by 2, 2 by 1 by 1 and 1 by 1 by 1 as a volume; as an array it gives 4 by 1, 2 by 1 and
    // 1 by 1, with 5 layers each.
    for (GLint level = baseLevel + 1;
         level <= maxLevel && (l.width > 1 || l.height > 1 || (target == GL_TEXTURE_3D && l.depth > 1));
         ++level) {
        l.width = std::max(1, l.width / 2);
        l.height = std::max(1, l.height / 2);
        if (target == GL_TEXTURE_3D)
            l.depth = std::max(1, l.depth / 2);
        texture->setLevel(target, level, l);
    }
    return true;
}

// --- samplers -----------------------------------------------------------------------------------

WebGLSampler* WebGL2RenderingContext::createSampler() {
    makeCurrent();
    GLuint name = 0;
    glGenSamplers(1, &name);
    auto* sampler = new WebGLSampler(name);
    // Ties the sampler to this context's objects, the way later calls can tell it from one made
    // elsewhere. No reference is kept here until bindSampler stores one.
    sampler->setContextId(objectsId());
    return sampler;
}

void WebGL2RenderingContext::deleteSampler(WebGLSampler* sampler) {
    makeCurrent();
    // Null and already deleted samplers are ignored without an error, so deleting twice does no
    // harm.
    if (!sampler || sampler->isDeleted())
        return;
    // The same sampler may be bound to several units, so the whole list is searched. Clearing the
    // entries also keeps adoptGLState from looking at it again.
    for (auto& bound : samplers_)
        if (bound.get() == sampler)
            bound = nullptr;
    // takeName hands the name over for deletion, and a 0 means there is nothing on GL to delete.
    // The deletion goes through the state cache, as the bindings do.
    if (const GLuint name = sampler->takeName())
        GLStateCache::deleteSampler(name);
}

bool WebGL2RenderingContext::isSampler(WebGLSampler* sampler) {
    makeCurrent();
    // The object's own state is asked first, so a null or deleted sampler never reaches GL. For
    // the rest glIsSampler has the last word.
    return sampler && !sampler->isDeleted() && sampler->name() != 0 && glIsSampler(sampler->name());
}

void WebGL2RenderingContext::bindSampler(GLuint unit, WebGLSampler* sampler) {
    makeCurrent();
    const GLStateCache* record = GLStateCache::current();
    // Comes before the list is resized below, so a wild unit number from the page cannot make it
    // grow beyond the number of texture units.
    if (!record || unit >= static_cast<GLuint>(record->textureUnitCount())) {
        error("bindSampler", "GL_INVALID_VALUE", "unit beyond the texture units");
        return;
    }
    if (!usable("bindSampler", sampler))
        return;
    // The list grows only as far as the highest unit used: binding to unit 5 first makes six
    // entries, the other five empty.
    if (samplers_.size() <= unit)
        samplers_.resize(unit + 1);
    // Stored as well as bound, because parameter2 answers SAMPLER_BINDING from this list and
    // adoptGLState binds from it again. A null sampler empties the unit, and the unit then samples
    // by the texture's own parameters.
    samplers_[unit] = sampler;
    GLStateCache::bindSampler(unit, sampler ? sampler->name() : 0);
}

namespace {

// The sampler parameters WebGL 2 names, and whether the value is one the
// name takes (INVALID_ENUM otherwise).
bool samplerName(GLenum pname) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC:
        return true;
    default:
        return false;
    }
}

// Accepts any value for a name it does not list, so samplerName or a like test has to vouch for
// the name as well. Texture parameters are checked with it too, since they share these names and
// values. A mipmap filter is fine for minification but refused for magnification.
bool samplerValue(GLenum pname, GLint v) {
    switch (pname) {
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
        return v == GL_REPEAT || v == GL_CLAMP_TO_EDGE || v == GL_MIRRORED_REPEAT;
    case GL_TEXTURE_MIN_FILTER:
        return v == GL_NEAREST || v == GL_LINEAR || v == GL_NEAREST_MIPMAP_NEAREST ||
               v == GL_LINEAR_MIPMAP_NEAREST || v == GL_NEAREST_MIPMAP_LINEAR || v == GL_LINEAR_MIPMAP_LINEAR;
    case GL_TEXTURE_MAG_FILTER:
        return v == GL_NEAREST || v == GL_LINEAR;
    case GL_TEXTURE_COMPARE_MODE:
        return v == GL_NONE || v == GL_COMPARE_REF_TO_TEXTURE;
    case GL_TEXTURE_COMPARE_FUNC:
        return v == GL_LEQUAL || v == GL_GEQUAL || v == GL_LESS || v == GL_GREATER || v == GL_EQUAL ||
               v == GL_NOTEQUAL || v == GL_ALWAYS || v == GL_NEVER;
    default:
        return true; // the levels of detail take any number
    }
}

} // namespace

// True means the name was dealt with, even when the value was refused, and the caller then stops.
// False means it is not the anisotropy or its extension is off; the caller goes on, and
// samplerName then refuses the name as an invalid enum.
bool WebGL2RenderingContext::samplerAnisotropy(WebGLSampler* sampler, GLenum pname, GLfloat value) {
    if (pname != kTextureMaxAnisotropy || !extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic))
        return false;
    // Written as a negation so that NaN fails too: NaN >= 1 is false, while a test for value < 1
    // would let it through.
    if (!(value >= 1))
        error("samplerParameter", "GL_INVALID_VALUE", "the anisotropy is below 1");
    else
        glSamplerParameterf(sampler->name(), pname, value);
    return true;
}

void WebGL2RenderingContext::samplerParameteri(WebGLSampler* sampler, GLenum pname, GLint param) {
    makeCurrent();
    if (!sampler || !usable("samplerParameter", sampler))
        return;
    // Goes before the test of the name, because samplerName does not know the anisotropy and would
    // refuse it.
    if (samplerAnisotropy(sampler, pname, static_cast<GLfloat>(param)))
        return;
    if (!samplerName(pname) || !samplerValue(pname, param)) {
        error("samplerParameter", "GL_INVALID_ENUM", "invalid parameter name or value");
        return;
    }
    glSamplerParameteri(sampler->name(), pname, param);
}

void WebGL2RenderingContext::samplerParameterf(WebGLSampler* sampler, GLenum pname, GLfloat param) {
    makeCurrent();
    if (!sampler || !usable("samplerParameter", sampler))
        return;
    if (samplerAnisotropy(sampler, pname, param))
        return;
    // Levels of detail are real numbers such as 0.5 and are passed on unchecked. The other names
    // take GL constants, which come through a float exactly, as they are far below 2^24, and are
    // compared as integers.
    const bool lod = pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD;
    if (!samplerName(pname) || (!lod && !samplerValue(pname, static_cast<GLint>(param)))) {
        error("samplerParameter", "GL_INVALID_ENUM", "invalid parameter name or value");
        return;
    }
    glSamplerParameterf(sampler->name(), pname, param);
}

WebGLValue WebGL2RenderingContext::getSamplerParameter(WebGLSampler* sampler, GLenum pname) {
    makeCurrent();
    if (!sampler || !usable("getSamplerParameter", sampler))
        return WebGLValue::null();
    // The anisotropy can be read only while its extension is on; otherwise the name is as unknown
    // as any other.
    const bool anisotropy =
        pname == kTextureMaxAnisotropy && extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic);
    if (!samplerName(pname) && !anisotropy) {
        error("getSamplerParameter", "GL_INVALID_ENUM", "invalid parameter name");
        return WebGLValue::null();
    }
    // These are read as floats, since an integer query would round a level of detail of 0.5. The
    // remaining names hold constants and are read as integers.
    if (pname == GL_TEXTURE_MIN_LOD || pname == GL_TEXTURE_MAX_LOD || anisotropy) {
        GLfloat value = 0;
        glGetSamplerParameterfv(sampler->name(), pname, &value);
        return WebGLValue::number(value);
    }
    GLint value = 0;
    glGetSamplerParameteriv(sampler->name(), pname, &value);
    return WebGLValue::number(value);
}

// --- texture parameters ----------------------------------------------------------------------

bool WebGL2RenderingContext::textureParameterRules(const char* op, GLenum target, GLenum pname, GLint param,
                                                   bool& allowed) {
    // Two answers are given. The result says whether WebGL 2's rules dealt with the call: false
    // leaves it to WebGL 1's. When it is true, allowed says whether the parameter passed and may
    // go to GL; it starts as false so that each error path can simply return.
    allowed = false;
    const bool volume = isVolumeTarget(target);
    const bool own = pname == GL_TEXTURE_WRAP_R || pname == GL_TEXTURE_MIN_LOD ||
                     pname == GL_TEXTURE_MAX_LOD || pname == GL_TEXTURE_BASE_LEVEL ||
                     pname == GL_TEXTURE_MAX_LEVEL || pname == GL_TEXTURE_COMPARE_MODE ||
                     pname == GL_TEXTURE_COMPARE_FUNC;
    // A volume or array target stays here whatever the name, since WebGL 1 does not know the
    // target. On 2D and cube targets only the names WebGL 2 adds are handled.
    if (!volume && !own)
        return false; // WebGL 1's names on WebGL 1's targets
    if (!volume && target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error(op, "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    const bool named = own || pname == GL_TEXTURE_MIN_FILTER || pname == GL_TEXTURE_MAG_FILTER ||
                       pname == GL_TEXTURE_WRAP_S || pname == GL_TEXTURE_WRAP_T;
    if (!named) {
        error(op, "GL_INVALID_ENUM", "invalid parameter name");
        return true;
    }
    const bool levels = pname == GL_TEXTURE_BASE_LEVEL || pname == GL_TEXTURE_MAX_LEVEL;
    // Levels are plain numbers, and samplerValue would accept any for them, negative ones
    // included, so they have their own test.
    if (levels && param < 0) {
        error(op, "GL_INVALID_VALUE", "negative level");
        return true;
    }
    if (!levels && !samplerValue(pname, param)) {
        error(op, "GL_INVALID_ENUM", "invalid parameter value");
        return true;
    }
    WebGLTexture* texture = volume ? boundTexture3D(target) : boundTexture(target);
    if (!texture) {
        error(op, "GL_INVALID_OPERATION", "no texture bound to the target");
        return true;
    }
    // These four are also kept on the texture object; the mipmap code, for one, reads the two
    // levels from there. The rest live on GL alone and are read back from it by texParameter2.
    if (pname == GL_TEXTURE_BASE_LEVEL)
        texture->baseLevel = param;
    else if (pname == GL_TEXTURE_MAX_LEVEL)
        texture->maxLevel = param;
    else if (pname == GL_TEXTURE_MIN_FILTER)
        texture->minFilter = static_cast<GLenum>(param);
    else if (pname == GL_TEXTURE_MAG_FILTER)
        texture->magFilter = static_cast<GLenum>(param);
    allowed = true;
    return true;
}

bool WebGL2RenderingContext::texParameter2(GLenum target, GLenum pname, WebGLValue& out) {
    const bool volume = isVolumeTarget(target);
    const bool own = pname == GL_TEXTURE_WRAP_R || pname == GL_TEXTURE_MIN_LOD ||
                     pname == GL_TEXTURE_MAX_LOD || pname == GL_TEXTURE_BASE_LEVEL ||
                     pname == GL_TEXTURE_MAX_LEVEL || pname == GL_TEXTURE_COMPARE_MODE ||
                     pname == GL_TEXTURE_COMPARE_FUNC || pname == GL_TEXTURE_IMMUTABLE_FORMAT ||
                     pname == GL_TEXTURE_IMMUTABLE_LEVELS;
    // Left before out is touched, so WebGL 1's own code can answer for its names.
    if (!volume && !own)
        return false;
    // Errors below return with this null in place, which is what the page then gets.
    out = WebGLValue::null();
    if (!volume && target != GL_TEXTURE_2D && target != GL_TEXTURE_CUBE_MAP) {
        error("getTexParameter", "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    WebGLTexture* texture = volume ? boundTexture3D(target) : boundTexture(target);
    if (!texture) {
        error("getTexParameter", "GL_INVALID_OPERATION", "no texture bound to the target");
        return true;
    }
    switch (pname) {
    // The texture's own record answers both questions on immutability, without a query to GL.
    case GL_TEXTURE_IMMUTABLE_FORMAT:
        out = WebGLValue::boolean(texture->immutable);
        return true;
    case GL_TEXTURE_IMMUTABLE_LEVELS:
        out = WebGLValue::number(texture->immutableLevels);
        return true;
    case GL_TEXTURE_MIN_LOD:
    case GL_TEXTURE_MAX_LOD: {
        GLfloat value = 0;
        glGetTexParameterfv(target, pname, &value);
        out = WebGLValue::number(value);
        return true;
    }
    // Reached just for volume and array targets: the anisotropy is not among the added names
    // above, so on 2D and cube targets this method has already returned false.
    case kTextureMaxAnisotropy: {
        if (!extensionEnabled(WebGLExtensionObject::kTextureFilterAnisotropic)) {
            error("getTexParameter", "GL_INVALID_ENUM", "invalid parameter name");
            return true;
        }
        GLfloat value = 1;
        glGetTexParameterfv(target, pname, &value);
        out = WebGLValue::number(value);
        return true;
    }
    case GL_TEXTURE_MAG_FILTER:
    case GL_TEXTURE_MIN_FILTER:
    case GL_TEXTURE_WRAP_S:
    case GL_TEXTURE_WRAP_T:
    case GL_TEXTURE_WRAP_R:
    case GL_TEXTURE_BASE_LEVEL:
    case GL_TEXTURE_MAX_LEVEL:
    case GL_TEXTURE_COMPARE_MODE:
    case GL_TEXTURE_COMPARE_FUNC: {
        // Constants and whole levels, so an integer query loses nothing. A name not listed by any
        // case is an invalid enum.
        GLint value = 0;
        glGetTexParameteriv(target, pname, &value);
        out = WebGLValue::number(value);
        return true;
    }
    default:
        error("getTexParameter", "GL_INVALID_ENUM", "invalid parameter name");
        return true;
    }
}

void WebGL2RenderingContext::bindLazily(GLenum target, bool on) {
    // Puts the page's pixel buffer on GL for a stretch of work and takes it off again; on and off
    // calls have to come in pairs. With no buffer recorded, or with another target, nothing is
    // done, as GL has none bound in the first place.
    const ObjectRef<WebGLBuffer>* buffer = target == GL_PIXEL_UNPACK_BUFFER ? &unpackBuffer_
                                           : target == GL_PIXEL_PACK_BUFFER ? &packBuffer_
                                                                            : nullptr;
    if (buffer && *buffer)
        glBindBuffer(target, on ? (*buffer)->name() : 0);
}

// --- state WebGL 2 adds to WebGL 1's calls ---------------------------------------------------

bool WebGL2RenderingContext::pixelStore(GLenum pname, GLint param) {
    // Notes the page's setting without telling GL; UnpackScope applies the unpack ones around an
    // upload. True means the name was one of these, even if the value was refused, and false
    // leaves the name to WebGL 1, which has the alignment among its own.
    GLint* slot = nullptr;
    switch (pname) {
    case GL_UNPACK_ROW_LENGTH:
        slot = &unpack_.rowLength;
        break;
    case GL_UNPACK_IMAGE_HEIGHT:
        slot = &unpack_.imageHeight;
        break;
    case GL_UNPACK_SKIP_PIXELS:
        slot = &unpack_.skipPixels;
        break;
    case GL_UNPACK_SKIP_ROWS:
        slot = &unpack_.skipRows;
        break;
    case GL_UNPACK_SKIP_IMAGES:
        slot = &unpack_.skipImages;
        break;
    case GL_PACK_ROW_LENGTH:
        slot = &pack_.rowLength;
        break;
    case GL_PACK_SKIP_PIXELS:
        slot = &pack_.skipPixels;
        break;
    case GL_PACK_SKIP_ROWS:
        slot = &pack_.skipRows;
        break;
    default:
        return false;
    }
    // A refused value leaves the earlier setting in force. The readers of these fields rely on
    // them not being negative, since they are cast to unsigned for the byte counts.
    if (param < 0)
        error("pixelStorei", "GL_INVALID_VALUE", "negative value");
    else
        *slot = param;
    return true;
}

bool WebGL2RenderingContext::bindBufferTarget(GLenum target, WebGLBuffer* buffer) {
    // True means the binding was dealt with here, error or not. Targets fall in two groups: the
    // pixel buffers have a slot and are only noted, the other four are noted in generic_ and bound
    // on GL at once.
    ObjectRef<WebGLBuffer>* slot = nullptr;
    switch (target) {
    case GL_ARRAY_BUFFER:
    case GL_ELEMENT_ARRAY_BUFFER:
        return false; // WebGL 1's own
    case GL_PIXEL_UNPACK_BUFFER:
        slot = &unpackBuffer_;
        break;
    case GL_PIXEL_PACK_BUFFER:
        slot = &packBuffer_;
        break;
    case GL_COPY_READ_BUFFER:
    case GL_COPY_WRITE_BUFFER:
    case GL_UNIFORM_BUFFER:
    case GL_TRANSFORM_FEEDBACK_BUFFER:
        break;
    default:
        error("bindBuffer", "GL_INVALID_ENUM", "invalid target");
        return true;
    }
    // Comes before either list is written, so a buffer refused for this target leaves the old
    // binding as it was.
    if (!bufferKindAllowed("bindBuffer", target, buffer))
        return true;
    // The numbering of generic_ is shared with parameter2, which works out the same index from the
    // binding names; the two must change together. For the pixel buffers the value goes unused.
    const std::size_t index = target == GL_COPY_READ_BUFFER    ? 0
                              : target == GL_COPY_WRITE_BUFFER ? 1
                              : target == GL_UNIFORM_BUFFER    ? 2
                                                               : 3;
    if (slot) {
        // Bound on GL only while an upload or read-back uses it.
        *slot = buffer;
        return true;
    }
    generic_[index] = buffer;
    glBindBuffer(target, buffer ? buffer->name() : 0);
    return true;
}

bool WebGL2RenderingContext::parameter2(GLenum pname, WebGLValue& out) {
    // A deleted buffer is bound nowhere any more.
    const auto live = [](WebGLBuffer* buffer) { return buffer && !buffer->isDeleted() ? buffer : nullptr; };
    // Answers from this context's own records where it has them. For the unpack and pack settings
    // and the pixel buffers that is the only right source, as GL shows 0 for them outside an
    // upload or read-back.
    switch (pname) {
    case GL_UNPACK_ROW_LENGTH:
        out = WebGLValue::number(unpack_.rowLength);
        return true;
    case GL_UNPACK_IMAGE_HEIGHT:
        out = WebGLValue::number(unpack_.imageHeight);
        return true;
    case GL_UNPACK_SKIP_PIXELS:
        out = WebGLValue::number(unpack_.skipPixels);
        return true;
    case GL_UNPACK_SKIP_ROWS:
        out = WebGLValue::number(unpack_.skipRows);
        return true;
    case GL_UNPACK_SKIP_IMAGES:
        out = WebGLValue::number(unpack_.skipImages);
        return true;
    case GL_PACK_ROW_LENGTH:
        out = WebGLValue::number(pack_.rowLength);
        return true;
    case GL_PACK_SKIP_PIXELS:
        out = WebGLValue::number(pack_.skipPixels);
        return true;
    case GL_PACK_SKIP_ROWS:
        out = WebGLValue::number(pack_.skipRows);
        return true;
    case GL_PIXEL_UNPACK_BUFFER_BINDING:
        out = WebGLValue::object(live(unpackBuffer_.get()));
        return true;
    case GL_PIXEL_PACK_BUFFER_BINDING:
        out = WebGLValue::object(live(packBuffer_.get()));
        return true;
    case GL_COPY_READ_BUFFER_BINDING:
    case GL_COPY_WRITE_BUFFER_BINDING:
    case GL_UNIFORM_BUFFER_BINDING:
    case GL_TRANSFORM_FEEDBACK_BUFFER_BINDING:
        // Uses the same order as bindBufferTarget: copy read, copy write, uniform, transform
        // feedback.
        out = WebGLValue::object(live(generic_[pname == GL_COPY_READ_BUFFER_BINDING    ? 0
                                               : pname == GL_COPY_WRITE_BUFFER_BINDING ? 1
                                               : pname == GL_UNIFORM_BUFFER_BINDING    ? 2
                                                                                       : 3]
                                          .get()));
        return true;
    case GL_TEXTURE_BINDING_3D:
    case GL_TEXTURE_BINDING_2D_ARRAY:
        out = WebGLValue::object(
            boundTexture3D(pname == GL_TEXTURE_BINDING_3D ? GL_TEXTURE_3D : GL_TEXTURE_2D_ARRAY));
        return true;
    case GL_READ_FRAMEBUFFER_BINDING:
        out = WebGLValue::object(readFramebuffer_.get());
        return true;
    case GL_READ_BUFFER:
        // Each framebuffer has its own read buffer, and the canvas's default one has its value on
        // the context, so the answer follows the current read framebuffer.
        out = WebGLValue::number(readFramebuffer_ ? readFramebuffer_->readBuffer : defaultReadBuffer_);
        return true;
    case GL_SAMPLER_BINDING: {
        const GLStateCache* record = GLStateCache::current();
        // The binding asked for is that of the active texture unit, which the state cache knows. A
        // unit beyond the end of the list has not had a sampler and gives null.
        const auto unit = static_cast<std::size_t>(record ? record->activeUnit() : 0);
        out = WebGLValue::object(unit < samplers_.size() ? samplers_[unit].get() : nullptr);
        return true;
    }
    default:
        return programParameter2(pname, out);
    }
}

void WebGL2RenderingContext::adoptGLState(GLStateCache* record) {
    // The base class takes over the record first; the calls below add WebGL 2's state on top,
    // through the state cache.
    WebGLRenderingContext::adoptGLState(record);
    adoptProgramState();
    // Only units with a live sampler are bound; the empty ones are passed over.
    for (std::size_t unit = 0; unit < samplers_.size(); ++unit)
        if (samplers_[unit] && samplers_[unit]->name())
            GLStateCache::bindSampler(static_cast<GLuint>(unit), samplers_[unit]->name());
    if (discardsPrimitives)
        GLStateCache::setRasterizerDiscard(true);
    // Needed only when reading and drawing use different framebuffers. A null read framebuffer
    // stands for the canvas's own, whose GL name comes from defaultFramebuffer.
    if (readFramebuffer_.get() != boundFramebuffer.get())
        GLStateCache::bindFramebuffer(GL_READ_FRAMEBUFFER,
                                      readFramebuffer_ ? readFramebuffer_->name() : defaultFramebuffer());
}

// --- framebuffers -----------------------------------------------------------------------------

GLenum WebGL2RenderingContext::framebufferStatus(bool askGL) {
    // Decides completeness from the records first and asks GL last, if at all. WebGL is stricter
    // than GL ES 3 on several points, so GL alone could call a framebuffer complete that must be
    // refused. With no framebuffer bound, the canvas's own is taken as complete.
    WebGLFramebuffer* fb = boundFramebuffer.get();
    if (!fb)
        return GL_FRAMEBUFFER_COMPLETE;
    // Depth and stencil from two images (two objects, or two levels or
    // layers of one) is a framebuffer WebGL does not take.
    WebGLObject* depth = fb->attached(GL_DEPTH_ATTACHMENT);
    // The same object is not enough: face, level and layer must agree as well, or depth and
    // stencil would come from two images of one texture.
    WebGLObject* stencil = fb->attached(GL_STENCIL_ATTACHMENT);
    if (depth && stencil &&
        (depth != stencil ||
         fb->attachedTexTarget(GL_DEPTH_ATTACHMENT) != fb->attachedTexTarget(GL_STENCIL_ATTACHMENT) ||
         fb->attachedLevel(GL_DEPTH_ATTACHMENT) != fb->attachedLevel(GL_STENCIL_ATTACHMENT) ||
         fb->attachedLayer(GL_DEPTH_ATTACHMENT) != fb->attachedLayer(GL_STENCIL_ATTACHMENT)))
        return GL_FRAMEBUFFER_UNSUPPORTED;
    // Collects the points in use, depth and stencil ones before the colours, for the tests that
    // follow.
    std::vector<GLenum> points;
    for (GLenum point : {GLenum(GL_DEPTH_ATTACHMENT), GLenum(GL_STENCIL_ATTACHMENT), kDepthStencilAttachment})
        if (fb->attached(point))
            points.push_back(point);
    // Marks where the colour points begin. With depth and two colours attached this is 1, and the
    // comparison of colour images then looks at entries 1 and 2 only, since depth and stencil may
    // well share one image.
    const std::size_t colours = points.size();
    for (GLenum point = GL_COLOR_ATTACHMENT0; point < GL_COLOR_ATTACHMENT0 + kColorPoints; ++point)
        if (fb->attached(point))
            points.push_back(point);
    if (points.empty())
        return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
    if (unrenderableColour(*fb))
        return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
    // One image at two colour points is a framebuffer WebGL does not take.
    for (std::size_t a = colours; a < points.size(); ++a)
        for (std::size_t b = a + 1; b < points.size(); ++b)
            if (fb->attached(points[a]) == fb->attached(points[b]) &&
                fb->attachedTexTarget(points[a]) == fb->attachedTexTarget(points[b]) &&
                fb->attachedLevel(points[a]) == fb->attachedLevel(points[b]) &&
                fb->attachedLayer(points[a]) == fb->attachedLayer(points[b]))
                return GL_FRAMEBUFFER_UNSUPPORTED;
    // Images of unlike sizes: WebGL takes none, where GL ES 3 draws into
    // their common part.
    GLsizei width = -1, height = -1;
    // The first image sets the size and each later one must match it, so 64 by 64 beside 64 by 32
    // is refused. The -1 says that no size is known yet.
    for (GLenum point : points) {
        const WebGLObject* object = fb->attached(point);
        GLsizei w = -1, h = -1;
        if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
            // A renderbuffer never given storage has no image to draw into.
            if (rb->internalFormat == 0)
                return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            w = rb->width;
            h = rb->height;
        } else if (const auto* t = dynamic_cast<const WebGLTexture*>(object)) {
            // Looked up by the face and level that were attached, since a smaller mipmap level has
            // its own size. A level that was never defined, or is gone, makes the attachment
            // incomplete.
            const WebGLTexture::Level* l = t->levelOf(fb->attachedTexTarget(point), fb->attachedLevel(point));
            if (!l)
                return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            w = l->width;
            h = l->height;
        }
        // An attachment that is neither a renderbuffer nor a texture has no size to compare and is
        // passed over.
        if (w < 0)
            continue;
        if (width >= 0 && (w != width || h != height))
            return GL_FRAMEBUFFER_INCOMPLETE_DIMENSIONS;
        width = w;
        height = h;
    }
    // Callers that need only WebGL's own rules can spare the query to GL; they get complete when
    // the records show no fault.
    return askGL ? glCheckFramebufferStatus(GL_FRAMEBUFFER) : GL_FRAMEBUFFER_COMPLETE;
}

} // namespace nimbo
