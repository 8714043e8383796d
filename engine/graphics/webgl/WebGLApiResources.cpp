// The WebGL operations that fill buffers and textures (from typed arrays,
// images, other canvases and compressed data), set up framebuffers and
// renderbuffers, and read pixels back. Every size check counts the bytes GL
// really touches: rows padded to the unpack or pack alignment.
#include <GLES3/gl3.h>

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/RenderingContext.h"
#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCache.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/webgl/WebGLExtension.h"
#include "engine/graphics/webgl/WebGLRenderingContext.h"
#include "engine/runtime/base/Logger.h"

namespace nimbo {

namespace {

// GL ES 2 knows only the drawing usages; the desktop READ and COPY names
// must not reach a desktop driver.
bool usageRefused(WebGLRenderingContext& gl, GLenum usage) {
    // These three pass in both versions of WebGL. Whatever is left is refused for WebGL 1, and for
    // WebGL 2 unless it is one of the six READ and COPY usages.
    if (usage == GL_STREAM_DRAW || usage == GL_STATIC_DRAW || usage == GL_DYNAMIC_DRAW)
        return false;
    // WebGL 2 reads buffers back and copies between them.
    if (gl.version() >= 2 &&
        (usage == GL_STREAM_READ || usage == GL_STREAM_COPY || usage == GL_STATIC_READ ||
         usage == GL_STATIC_COPY || usage == GL_DYNAMIC_READ || usage == GL_DYNAMIC_COPY))
        return false;
    // A true result means the error has been raised already, so the callers only have to return.
    gl.error("bufferData", "GL_INVALID_ENUM", "invalid usage");
    return true;
}

// A texture that was loaded from a file and is then written by other means no
// longer matches that file: reloading it after memory pressure would undo the
// game's own pixels.
void forgetFileSource(NativeContext* runtime, GLenum target, GLint level) {
    // The texture is whichever one the cache holds as bound, not one handed in. Callers therefore
    // run this right after their upload, while the texture they wrote is still the bound one. With
    // no cache for the runtime there is no file record to drop.
    if (ImageCache* cache = ImageCache::of(runtime))
        cache->onTextureContentReplaced(cache->boundTexture(), target, level);
}

// The converted pixels in this file come from std::malloc, so they have to go back through
// std::free. The default deleter of unique_ptr would call delete on them, which is undefined
// behaviour.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using PixelBuffer = std::unique_ptr<std::uint8_t, FreeDeleter>;

// Pixels from Image::decodeFile and Image::decodeMemory are given back to Image, not to std::free.
// Keeping this deleter apart from FreeDeleter makes the type of the pointer say which of the two
// releases the block.
struct PixelsFreer {
    void operator()(std::uint8_t* p) const { Image::freePixels(p); }
};

// Channels of an upload or read-back format; 0 for anything else.
int channelsOf(GLenum format) {
    // The switch runs on the layout ImageCodec gives for the format, not on the format itself, so
    // formats that share a layout count the same number of channels.
    switch (ImageCodec::pixelLayout(format)) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    default:
        return 0;
    }
}

// Bytes per pixel of an upload from an array; 0 when format or type is not one
// an array upload takes.
std::size_t uploadPixelSize(GLenum format, GLenum type) {
    // The size is channels times bytes per channel: GL_RGB with GL_UNSIGNED_BYTE gives 3, GL_RGBA
    // with GL_FLOAT gives 4 * 4 = 16, GL_LUMINANCE_ALPHA with GL_HALF_FLOAT_OES gives 2 * 2 = 4.
    const int channels = channelsOf(format);
    if (channels == 0)
        return 0;
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return static_cast<std::size_t>(channels);
    case GL_FLOAT:
        return static_cast<std::size_t>(channels) * 4;
    case GL_HALF_FLOAT_OES:
        return static_cast<std::size_t>(channels) * 2;
    // A packed type holds the whole pixel in one 16-bit value, so the number of channels does not
    // count. Whether format and type go together is not judged here.
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        return 2;
    default:
        return 0;
    }
}

// The bytes GL reads or writes for a width x height rectangle: every row but
// the last padded to `alignment`. False when the count does not fit.
bool rectangleBytes(GLsizei width, GLsizei height, std::size_t pixel, GLint alignment, std::size_t& rowStride,
                    std::size_t& total) {
    // The casts would turn a negative side into a huge one, so callers have to refuse negative
    // sizes first. Example: 3 x 2 pixels of 3 bytes at alignment 4 have rows of 9 bytes and a
    // stride of 12, so the total is 12 * 1 + 9 = 21, not 24.
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // An alignment of 0 or less counts as 1, which also keeps the rounding below from dividing by
    // zero.
    const std::uint64_t align = alignment > 0 ? static_cast<std::uint64_t>(alignment) : 1;
    const std::uint64_t row = w * pixel; // below 2^35: no overflow
    const std::uint64_t stride = (row + align - 1) / align * align;
    rowStride = static_cast<std::size_t>(stride);
    // An empty rectangle needs no bytes, so even an empty array is long enough for it. Returning
    // here also keeps h - 1 below from wrapping round when h is 0. The stride has been set by
    // then, and callers may use it.
    if (w == 0 || h == 0) {
        total = 0;
        return true;
    }
    // This asks whether stride * (h - 1) + row would pass 64 bits, turned into a division so that
    // the test itself cannot overflow. The test for a zero stride guards that division.
    if (stride != 0 && (h - 1) > (std::numeric_limits<std::uint64_t>::max() - row) / stride)
        return false;
    const std::uint64_t bytes = stride * (h - 1) + row;
    // Matters where size_t has 32 bits: a total of 4 GB or more would be cut short by the cast and
    // then pass a length check it should fail.
    if (bytes > std::numeric_limits<std::size_t>::max())
        return false;
    total = static_cast<std::size_t>(bytes);
    return true;
}

// The alignment comes from the state record, which spares a query to the driver. Without a record
// the answer is 4, the value GL starts with.
GLint unpackAlignment() {
    const GLStateCache* record = GLStateCache::current();
    return record ? record->unpackAlignment() : 4;
}

// The same as unpackAlignment for the way back: read-back rows are padded to the pack alignment,
// which the script sets apart from the unpack one. GL starts this one at 4 too.
GLint packAlignment() {
    const GLStateCache* record = GLStateCache::current();
    return record ? record->packAlignment() : 4;
}

} // namespace

// Gives the exact size of one level, with partly covered blocks counted as whole ones. It returns
// false for a format it does not know and then leaves `bytes` as it was. Width and height must not
// be negative, since they are cast to unsigned; checkCompressed refuses such sizes before it calls
// this.
bool compressedImageSize(GLenum format, GLsizei width, GLsizei height, std::size_t& bytes) {
    const auto w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // ASTC: 16 bytes a block, the block's size by the format (plain, then sRGB).
    if ((format >= 0x93B0 && format <= 0x93BD) || (format >= 0x93D0 && format <= 0x93DD)) {
        static constexpr std::uint8_t kBlocks[14][2] = {{4, 4},  {5, 4},   {5, 5},   {6, 5},  {6, 6},
                                                        {8, 5},  {8, 6},   {8, 8},   {10, 5}, {10, 6},
                                                        {10, 8}, {10, 10}, {12, 10}, {12, 12}};
        // Both ASTC ranges start at a multiple of 16, so the low four bits are the index into the
        // table: 0x93B4 and 0x93D4 both give entry 4, blocks of 6 x 6. A 10 x 10 image then has
        // (15 / 6) * (15 / 6) = 2 * 2 blocks, 64 bytes.
        const auto* block = kBlocks[format & 0xF];
        bytes =
            static_cast<std::size_t>(((w + block[0] - 1) / block[0]) * ((h + block[1] - 1) / block[1]) * 16);
        return true;
    }
    // The formats below, but for PVRTC, have blocks of 4 x 4, rounded up on each side. A 5 x 5
    // level is 2 * 2 = 4 blocks, so 32 bytes at 8 bytes a block and 64 at 16; a 1 x 1 level still
    // takes one whole block.
    const std::uint64_t blocks = ((w + 3) / 4) * ((h + 3) / 4);
    std::uint64_t n = 0;
    switch (format) {
    case GL_ETC1_RGB8_OES:
    case GL_COMPRESSED_RGB_S3TC_DXT1_EXT:
    case GL_COMPRESSED_RGBA_S3TC_DXT1_EXT:
        n = blocks * 8;
        break;
    case 0x8DBB: // COMPRESSED_RED_RGTC1_EXT
    case 0x8DBC: // COMPRESSED_SIGNED_RED_RGTC1_EXT
        n = blocks * 8;
        break;
    case 0x8DBD: // COMPRESSED_RED_GREEN_RGTC2_EXT
    case 0x8DBE: // COMPRESSED_SIGNED_RED_GREEN_RGTC2_EXT
    case 0x8E8C: // COMPRESSED_RGBA_BPTC_UNORM_EXT
    case 0x8E8D: // COMPRESSED_SRGB_ALPHA_BPTC_UNORM_EXT
    case 0x8E8E: // COMPRESSED_RGB_BPTC_SIGNED_FLOAT_EXT
    case 0x8E8F: // COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT_EXT
    case 0x83F2: // COMPRESSED_RGBA_S3TC_DXT3_EXT
    case 0x83F3: // COMPRESSED_RGBA_S3TC_DXT5_EXT
    case 0x8C4E: // COMPRESSED_SRGB_ALPHA_S3TC_DXT3_EXT
    case 0x8C4F: // COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT
    case GL_COMPRESSED_RG11_EAC:
    case GL_COMPRESSED_SIGNED_RG11_EAC:
    case GL_COMPRESSED_RGBA8_ETC2_EAC:
    case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
        n = blocks * 16;
        break;
    case 0x8C4C: // COMPRESSED_SRGB_S3TC_DXT1_EXT
    case 0x8C4D: // COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT
    case GL_COMPRESSED_R11_EAC:
    case GL_COMPRESSED_SIGNED_R11_EAC:
    case GL_COMPRESSED_RGB8_ETC2:
    case GL_COMPRESSED_SRGB8_ETC2:
    case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
    case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
        n = blocks * 8;
        break;
    case GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG:
    case GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG:
        // PVRTC data has a least size: at 4 bits a pixel no side counts below 8. A 4 x 4 level
        // thus takes 8 * 8 * 4 / 8 = 32 bytes, the same as an 8 x 8 one.
        n = (std::max<std::uint64_t>(w, 8) * std::max<std::uint64_t>(h, 8) * 4 + 7) / 8;
        break;
    case GL_COMPRESSED_RGB_PVRTC_2BPPV1_IMG:
    case GL_COMPRESSED_RGBA_PVRTC_2BPPV1_IMG:
        // At 2 bits a pixel the blocks are twice as wide, so the least size is 16 x 8: 16 * 8 * 2
        // / 8 = 32 bytes.
        n = (std::max<std::uint64_t>(w, 16) * std::max<std::uint64_t>(h, 8) * 2 + 7) / 8;
        break;
    default:
        return false;
    }
    bytes = static_cast<std::size_t>(n);
    return true;
}

namespace {

// The S3TC formats (plain and sRGB), RGTC and BPTC: WebGL takes their level
// 0 only in whole blocks, and parts of their levels only in whole blocks.
bool wholeBlockFormat(GLenum format) {
    // ETC2 and EAC are left out on purpose of this list's use: compressedTexImage2D does not hold
    // their base level to whole blocks, while compressedTexSubImage2D adds their range itself
    // before it asks blocksAligned.
    return (format >= 0x83F0 && format <= 0x83F3) || (format >= 0x8C4C && format <= 0x8C4F) ||
           (format >= 0x8DBB && format <= 0x8DBE) || (format >= 0x8E8C && format <= 0x8E8F);
}

// A part replaced in a level of 4 x 4 blocks starts on a block and covers
// whole blocks, but where it reaches the level's edge.
bool blocksAligned(const WebGLTexture::Level* level, GLint xoffset, GLint yoffset, GLsizei width,
                   GLsizei height) {
    // The offsets have no exception at the edge, the sizes do. In a level 10 wide, a part at x 8
    // of width 2 passes since 8 + 2 reaches the edge; the same width at x 4 does not, since it
    // would cut through a block.
    if (xoffset % 4 != 0 || yoffset % 4 != 0)
        return false;
    // Without a record of the level its edge is unknown. Only the offsets have been tested then,
    // and the size is left for GL to judge.
    if (!level)
        return true;
    return (width % 4 == 0 || xoffset + width == level->width) &&
           (height % 4 == 0 || yoffset + height == level->height);
}

// The page's pixel unpack buffer on GL for one compressed upload from it;
// GL has none bound otherwise.
class BoundUnpackBuffer {
public:
    // With buffer 0 neither the constructor nor the destructor touches GL, and the upload's data
    // is an ordinary pointer. With a buffer bound, GL takes that same argument as an offset into
    // the buffer.
    explicit BoundUnpackBuffer(GLuint buffer) : buffer_(buffer) {
        if (buffer_)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, buffer_);
    }
    // The binding has to go back to 0 as soon as the upload is done. The other uploads in this
    // file hand GL plain pointers, and with a buffer still bound GL would read those addresses as
    // offsets.
    ~BoundUnpackBuffer() {
        if (buffer_)
            glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    }
    // A copy would unbind the buffer when the first of the two objects ended, while the other one
    // still counted on it.
    BoundUnpackBuffer(const BoundUnpackBuffer&) = delete;
    BoundUnpackBuffer& operator=(const BoundUnpackBuffer&) = delete;

private:
    GLuint buffer_;
};

// `fromBuffer`: data is an offset into the pixel unpack buffer (0 is one).
bool checkCompressed(WebGLRenderingContext& gl, const char* operation, GLenum format, GLsizei width,
                     GLsizei height, const void* data, std::size_t byteLength, bool fromBuffer) {
    // This comes first because compressedImageSize casts both sides to unsigned and would work out
    // a meaningless size for a negative one.
    if (width < 0 || height < 0) {
        gl.error(operation, "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    std::size_t needed = 0;
    if (!compressedImageSize(format, width, height, needed)) {
        gl.error(operation, "GL_INVALID_ENUM", "invalid format");
        return false;
    }
    // The length must be exact, not just long enough: an 8 x 8 level of a format with 16 bytes a
    // block takes 64 bytes, and 65 are refused like 63. A null pointer is an error only for data
    // from memory, since from a buffer it means offset 0.
    if ((!data && !fromBuffer) || byteLength != needed) {
        gl.error(operation, "GL_INVALID_VALUE", "data size does not match the format");
        return false;
    }
    // GL takes the length as a GLsizei. This test is what lets both callers cast byteLength
    // without losing bits.
    if (byteLength > static_cast<std::size_t>(std::numeric_limits<GLsizei>::max())) {
        gl.error(operation, "GL_INVALID_VALUE", "data too large");
        return false;
    }
    return true;
}

// The checks an array upload makes; the padded row stride on success.
bool checkArrayUpload(WebGLRenderingContext& gl, const char* operation, GLsizei width, GLsizei height,
                      GLenum format, GLenum type, const WebGLArrayView& view, std::size_t& pixel,
                      std::size_t& stride) {
    // Negative sizes have to go before rectangleBytes, which casts them to unsigned. `pixel` and
    // `stride` are of use to the caller only when the result is true.
    if (width < 0 || height < 0) {
        gl.error(operation, "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    pixel = uploadPixelSize(format, type);
    if (pixel == 0) {
        gl.error(operation, "GL_INVALID_VALUE", "format or type invalid");
        return false;
    }
    // Float texels come from the array of their type.
    if ((type == GL_FLOAT && view.kind != NV_FLOAT32) ||
        (type == GL_HALF_FLOAT_OES && view.kind != NV_UINT16)) {
        gl.error(operation, "GL_INVALID_OPERATION", "the array is not of the type's kind");
        return false;
    }
    // The script's unpack alignment decides how much is needed. Three GL_UNSIGNED_SHORT_5_6_5
    // pixels make a row of 6 bytes with a stride of 8 at alignment 4, so two rows need 8 + 6 = 14
    // bytes, and a view of 12 is refused although it holds all six pixels.
    std::size_t needed = 0;
    if (!rectangleBytes(width, height, pixel, unpackAlignment(), stride, needed) ||
        view.byteLength < needed) {
        gl.error(operation, "GL_INVALID_OPERATION", "buffer size not big enough");
        return false;
    }
    return true;
}

} // namespace

// --- buffers ------------------------------------------------------------------------------------

// WebGL refuses sizes beyond the device's limit for the level; beyond that,
// one call may not ask for more than a budget of memory: the driver would
// allocate (and clear) it all on the main thread.
bool WebGLRenderingContext::textureSizeAllowed(const char* operation, GLint level, GLsizei width,
                                               GLsizei height, GLenum format, GLenum type) {
    // Each level may be half as large as the one before, but no less than 1: with a device limit
    // of 4096, level 3 may be 512 wide and level 12 only 1. The test on the level keeps the shift
    // within the bits of an int; a level outside 0 to 30 gets a limit of 1.
    const std::int64_t limit =
        level >= 0 && level < 31 ? std::max<std::int64_t>(maxTextureSize_ >> level, 1) : 1;
    // A maxTextureSize_ of 0 switches this test off, so only the memory budget below holds.
    if (maxTextureSize_ > 0 && (width > limit || height > limit)) {
        error(operation, "GL_INVALID_VALUE", "width or height beyond the device's texture size");
        return false;
    }
    // The budget counts the script's format and type, without row padding. A size of 8192 x 8192
    // in RGBA floats is 8192 * 8192 * 16 bytes, or 1 GB, and is refused even on a device that
    // takes textures that large.
    std::size_t pixel = uploadPixelSize(format, type);
    if (pixel == 0)
        pixel = 16; // the largest texel GL ES has; GL judges the format itself
    // The product is made in 64 bits, since two large sides would already overflow an int. A level
    // of exactly the budget still passes.
    if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * pixel >
        kMaxTextureUploadBytes) {
        error(operation, "GL_OUT_OF_MEMORY", "texture level beyond the per-call limit of 256 MB");
        return false;
    }
    return true;
}

// Reserves storage without data. The size comes as a double, so it has to be shown to fit before
// it is cast: converting a double that is out of range to an integer is undefined behaviour.
void WebGLRenderingContext::bufferData(GLenum target, double size, GLenum usage) {
    makeCurrent();
    if (usageRefused(*this, usage))
        return;
    // Written as !(size >= 0) so that NaN is caught too, as every comparison with NaN is false.
    // Infinity fails the second half and so is reported as an invalid value, not as too much
    // memory.
    if (!(size >= 0) || size > static_cast<double>(std::numeric_limits<GLsizeiptr>::max())) {
        error("bufferData", "GL_INVALID_VALUE", "size is negative or not a number");
        return;
    }
    if (size > static_cast<double>(kMaxBufferBytes)) {
        error("bufferData", "GL_OUT_OF_MEMORY", "size beyond the per-buffer limit of 256 MB");
        return;
    }
    // Made only after all the refusals, so a refused call does not get as far as the binding, and
    // kept until the end of the function so that it covers the GL call.
    LazyBinding lazy(*this, target);
    // The cast drops a fraction: a size of 10.7 reserves 10 bytes.
    glBufferData(target, static_cast<GLsizeiptr>(size), nullptr, usage);
}

void WebGLRenderingContext::bufferData(GLenum target, const void* data, std::size_t byteLength,
                                       GLenum usage) {
    makeCurrent();
    // Null data ends the call quietly, before the usage is looked at, so a call with both faults
    // raises no error. An empty array with a valid pointer goes on and sets a store of 0 bytes.
    if (!data || usageRefused(*this, usage))
        return;
    if (byteLength > kMaxBufferBytes) {
        error("bufferData", "GL_OUT_OF_MEMORY", "size beyond the per-buffer limit of 256 MB");
        return;
    }
    LazyBinding lazy(*this, target);
    glBufferData(target, static_cast<GLsizeiptr>(byteLength), data, usage);
}

// The plain way to GL: unlike the two bufferData methods it checks neither the usage nor the
// memory budget and makes no LazyBinding. The caller has to pass a usage GL knows and have the
// right buffer bound. Null data is allowed and reserves storage alone.
void WebGLRenderingContext::bufferDataRaw(GLenum target, GLsizeiptr size, const void* data, GLenum usage) {
    makeCurrent();
    if (size < 0) {
        error("bufferData", "GL_INVALID_VALUE", "negative size");
        return;
    }
    glBufferData(target, size, data, usage);
}

void WebGLRenderingContext::bufferSubData(GLenum target, GLintptr offset, const void* data,
                                          std::size_t byteLength) {
    makeCurrent();
    // Tested before the data, so a negative offset is reported even when there is nothing to copy.
    // Whether offset plus length stays inside the buffer is left for GL to judge.
    if (offset < 0) {
        error("bufferSubData", "GL_INVALID_VALUE", "negative offset");
        return;
    }
    if (!data)
        return;
    LazyBinding lazy(*this, target);
    glBufferSubData(target, offset, static_cast<GLsizeiptr>(byteLength), data);
}

// --- textures from memory ---------------------------------------------------------------------

void WebGLRenderingContext::texImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width,
                                       GLsizei height, GLint border, GLenum format, GLenum type,
                                       const void* pixels) {
    // The shared last step of the uploads from arrays and of the empty canvas level. It neither
    // records the level nor calls forgetFileSource; callers do both afterwards. A size beyond the
    // device's limit is only logged here and still goes to the driver, so refusing it is the
    // caller's part.
    makeCurrent();
    if (maxTextureSize_ > 0 && (width > maxTextureSize_ || height > maxTextureSize_))
        Logger::log(LOG_WARNING, "The size of textrue(%d,%d) exceeds the limitted size(%d) of this device.",
                    width, height, maxTextureSize_);
    // Two names are translated on the way to GL: the internal format by driverInternalFormat,
    // which also looks at the type, and the format by pixelLayout. The level records keep the
    // script's own names, so they may differ from what GL was given.
    glTexImage2D(target, level, driverInternalFormat(internalFormat, type), width, height, border,
                 ImageCodec::pixelLayout(format), type, pixels);
}

// Copies each row first and then multiplies the copy, taking the values from the source again. The
// two blocks must not overlap, and `out` must hold outStride * rows bytes. The flip and the
// multiplication follow the context's unpack settings; with both off this is a plain copy of rows.
void WebGLRenderingContext::unpackRows(const std::uint8_t* in, std::size_t inStride, std::uint8_t* out,
                                       std::size_t outStride, std::size_t row, std::size_t rows,
                                       GLenum format, GLenum type) const {
    // Picked once for the whole image so that the loop over rows need not look at format and type.
    // None stays in force for layouts without alpha, where there is nothing to multiply by. The
    // two 16-bit types carry their own alpha, so for them the format is not asked.
    enum { None, Bytes4, LumAlpha, Short4444, Short5551 } premultiply = None;
    if (unpackPremultiplyAlpha) {
        format = ImageCodec::pixelLayout(format);
        if (format == GL_RGBA && type == GL_UNSIGNED_BYTE)
            premultiply = Bytes4;
        else if (format == GL_LUMINANCE_ALPHA && type == GL_UNSIGNED_BYTE)
            premultiply = LumAlpha;
        else if (type == GL_UNSIGNED_SHORT_4_4_4_4)
            premultiply = Short4444;
        else if (type == GL_UNSIGNED_SHORT_5_5_5_1)
            premultiply = Short5551;
    }
    // Only `row` bytes of each source row are read: the last row of the view
    // need not carry its padding.
    for (std::size_t y = 0; y < rows; ++y, in += inStride) {
        // When flipped, source row 0 lands in the last place: of 3 rows, 0, 1 and 2 go to 2, 1 and
        // 0. Bytes between `row` and outStride are left unwritten, as GL skips them as padding.
        std::uint8_t* to = out + (unpackFlipY ? rows - 1 - y : y) * outStride;
        std::memcpy(to, in, row);
        switch (premultiply) {
        case None:
            break;
        case Bytes4:
            // (a + 1) / 256 stands in for a / 255 without a slow division: alpha 255 leaves the
            // colour as it is, alpha 0 gives 0, and 200 at alpha 127 becomes 200 * 128 / 256 =
            // 100. The alpha byte itself came over with the memcpy.
            for (std::size_t x = 0; x + 3 < row; x += 4) {
                const unsigned a = in[x + 3];
                for (int c = 0; c < 3; ++c)
                    to[x + c] = static_cast<std::uint8_t>(in[x + c] * (a + 1) / 256);
            }
            break;
        case LumAlpha:
            // Pairs of luminance and alpha: only the first byte of each pair is scaled, by the
            // same rule as for four channels.
            for (std::size_t x = 0; x + 1 < row; x += 2)
                to[x] = static_cast<std::uint8_t>(in[x] * (in[x + 1] + 1u) / 256);
            break;
        case Short4444:
        case Short5551:
            for (std::size_t x = 0; x + 1 < row; x += 2) {
                std::uint16_t v;
                // Read by memcpy because `in` is a byte pointer: the address need not be even, and
                // reading it through a 16-bit pointer would break the aliasing rules.
                std::memcpy(&v, in + x, 2);
                if (premultiply == Short4444) {
                    // Alpha is the lowest of the four nibbles. Adding 7 before dividing by 15
                    // rounds to the nearest value: 0xF0A7 has alpha 7, so 15 becomes 112 / 15 = 7,
                    // 0 stays 0, 10 becomes 77 / 15 = 5, and the result is 0x7057.
                    const unsigned a = v & 15u;
                    unsigned r = (v >> 12) & 15u, g = (v >> 8) & 15u, b = (v >> 4) & 15u;
                    r = (r * a + 7) / 15;
                    g = (g * a + 7) / 15;
                    b = (b * a + 7) / 15;
                    v = static_cast<std::uint16_t>(r << 12 | g << 8 | b << 4 | a);
                } else if ((v & 1u) == 0) {
                    // With one bit of alpha, multiplying either keeps the colour or removes it:
                    // 0xFFFE becomes 0, and a pixel whose lowest bit is set stays as it is.
                    v = 0;
                }
                std::memcpy(to + x, &v, 2);
            }
            break;
        }
    }
}

// The pixels of an array upload as GL is to take them: the view's own bytes,
// or a copy turned over or multiplied by alpha (see unpackRows). Null
// (logged) when the copy cannot be made.
namespace {

// The result points either into the view or into `buffer`, which belongs to the caller. The caller
// must therefore keep `buffer` alive until GL has read the pixels.
const void* unpackArray(WebGLRenderingContext& gl, const char* operation, const WebGLArrayView& view,
                        GLsizei width, GLsizei height, GLenum format, GLenum type, std::size_t pixel,
                        std::size_t stride, PixelBuffer& buffer) {
    const auto* source = static_cast<const std::uint8_t*>(view.data);
    const std::size_t row = static_cast<std::size_t>(width) * pixel;
    const auto rows = static_cast<std::size_t>(height);
    // An empty rectangle goes out here too: malloc may return null for 0 bytes, and that would be
    // reported as running out of memory.
    if ((!gl.unpackPremultiplyAlpha && !gl.unpackFlipY) || rows == 0 || row == 0)
        return source;
    // The copy keeps the source's stride, so GL can read it with the alignment already set. It has
    // room for a full stride in every row, the last included, because a flip puts a different row
    // there.
    buffer.reset(static_cast<std::uint8_t*>(std::malloc(stride * rows)));
    if (!buffer) {
        gl.error(operation, "GL_OUT_OF_MEMORY", "no memory for the converted pixels");
        return nullptr;
    }
    gl.unpackRows(source, stride, buffer.get(), stride, row, rows, format, type);
    return buffer.get();
}

} // namespace

void WebGLRenderingContext::texImage2DFromArray(GLenum target, GLint level, GLint internalFormat,
                                                GLsizei width, GLsizei height, GLint border, GLenum format,
                                                GLenum type, const WebGLArrayView& view) {
    makeCurrent();
    if (!view.isNull() && depthPixelsRefused("texImage2D", format))
        return;
    WebGLTexture* texture = checkTexImage("texImage2D", target, level, static_cast<GLenum>(internalFormat),
                                          width, height, border, format, type);
    if (!texture)
        return;
    // A null view asks for storage without pixels. There is no array to check, but the size still
    // counts against the device's limit and the memory budget, as the driver allocates the level
    // all the same.
    if (view.isNull()) {
        if (!textureSizeAllowed("texImage2D", level, width, height, format, type))
            return;
        texImage2D(target, level, internalFormat, width, height, border, format, type, nullptr);
        // Recorded after the upload, so that the later checks on sub-images, copies and
        // framebuffers know the level's size and format.
        texture->setLevel(target, level, {format, type, width, height});
        forgetFileSource(runtime_, target, level);
        return;
    }
    // The array is checked before the size, so an array that is too short is reported as such even
    // when the level would also be over the budget.
    std::size_t pixel = 0, stride = 0;
    if (!checkArrayUpload(*this, "texImage2D", width, height, format, type, view, pixel, stride))
        return;
    if (!textureSizeAllowed("texImage2D", level, width, height, format, type))
        return;

    // Declared in the method's own scope because `pixels` may point into it until texImage2D has
    // returned.
    PixelBuffer buffer;
    const void* pixels =
        unpackArray(*this, "texImage2D", view, width, height, format, type, pixel, stride, buffer);
    if (!pixels)
        return;
    texImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    texture->setLevel(target, level, {format, type, width, height});
    forgetFileSource(runtime_, target, level);
}

void WebGLRenderingContext::texSubImage2DFromArray(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                   GLsizei width, GLsizei height, GLenum format, GLenum type,
                                                   const WebGLArrayView& view) {
    makeCurrent();
    // GL would read the pixels from address 0: there is no buffer object to
    // take them from.
    if (view.isNull()) {
        error("texSubImage2D", "GL_INVALID_VALUE", "no image data");
        return;
    }
    // The level's record is neither changed here nor after the upload: replacing a part leaves
    // size and format as they were. No memory budget is asked either, since GL allocates no new
    // level.
    if (!checkTexSubImage("texSubImage2D", target, level, xoffset, yoffset, width, height, format, type))
        return;
    std::size_t pixel = 0, stride = 0;
    if (!checkArrayUpload(*this, "texSubImage2D", width, height, format, type, view, pixel, stride))
        return;
    PixelBuffer buffer;
    const void* pixels =
        unpackArray(*this, "texSubImage2D", view, width, height, format, type, pixel, stride, buffer);
    if (!pixels)
        return;
    // Uses the alignment in force, the same one checkArrayUpload measured the array with. Nothing
    // may change the alignment between the two.
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, ImageCodec::pixelLayout(format), type,
                    pixels);
    forgetFileSource(runtime_, target, level);
}

// --- textures from images ------------------------------------------------------------------------

void WebGLRenderingContext::texImage2DFromImage(GLenum target, GLint level, GLint internalFormat,
                                                GLenum format, GLenum type, Image* image) {
    makeCurrent();
    if (depthPixelsRefused("texImage2D", format))
        return;
    // WebGL 2 decodes pictures in the WebGL 1 format that gives its sized one.
    const GLenum pictureFormat =
        version() >= 2 ? pictureFormatOf("texImage2D", internalFormat, format, type) : format;
    // A 0 from pictureFormatOf ends the call before the texture is touched. For WebGL 1 the
    // script's format is used as it stands.
    if (pictureFormat == 0)
        return;
    if (!image || !image->isLoaded()) {
        // A texture exists at once and is filled when the image has loaded.
        WebGLTexture* texture = checkTexImage("texImage2D", target, level,
                                              static_cast<GLenum>(internalFormat), 1, 1, 0, format, type);
        if (!texture)
            return;
        const std::uint32_t zero[4] = {0, 0, 0, 0}; // the largest texel
        glTexImage2D(target, level, driverInternalFormat(internalFormat, type), 1, 1, 0,
                     ImageCodec::pixelLayout(format), type, zero);
        // The record says 1 x 1, the size GL really holds for now, and not the size the image will
        // have.
        texture->setLevel(target, level, {static_cast<GLenum>(internalFormat), type, 1, 1});
        return;
    }
    if (version() < 2 && static_cast<GLenum>(internalFormat) != format) {
        error("texImage2D", "GL_INVALID_ENUM", "format must be the same as internalformat");
        return;
    }
    // Bytes go with each format, and float types count when their extension is on. The packed
    // types go with one format each: 5_6_5 with GL_RGB, the other two with GL_RGBA. The answer is
    // used only for WebGL 1.
    const bool typeMatches =
        type == GL_UNSIGNED_BYTE || floatTypeEnabled(type) ||
        (type == GL_UNSIGNED_SHORT_5_6_5 && format == GL_RGB) ||
        ((type == GL_UNSIGNED_SHORT_4_4_4_4 || type == GL_UNSIGNED_SHORT_5_5_5_1) && format == GL_RGBA);
    if (version() < 2 && !typeMatches) {
        error("texImage2D", "GL_INVALID_ENUM", "type must be matched with format");
        return;
    }
    // The level takes its size from the image, which is why this check has to wait until the image
    // is loaded.
    WebGLTexture* texture = checkTexImage("texImage2D", target, level, static_cast<GLenum>(internalFormat),
                                          image->getWidth(), image->getHeight(), 0, format, type);
    if (!texture)
        return;
    ImageCache* cache = ImageCache::of(runtime_);
    // Without a cache nothing is uploaded and the texture keeps what it had. This is logged and
    // not raised as a GL error, as the script did nothing wrong.
    if (!cache) {
        Logger::log(LOG_ERROR, "WebGL.texImage2D: no image cache to upload image %u", image->getId());
        return;
    }
    cache->uploadImage(target, level, version() >= 2 ? pictureFormat : static_cast<GLenum>(internalFormat),
                       type, image, unpackPremultiplyAlpha, unpackFlipY);
    // forgetFileSource is not called on this path: the level's pixels do come from the image, so
    // reloading them from it restores what the script asked for.
    texture->setLevel(target, level,
                      {static_cast<GLenum>(internalFormat), type, image->getWidth(), image->getHeight()});
}

// Decodes the picture anew for each call, from its file or from its encoded bytes, and uploads it
// into part of a level. The decoder is given the flip and premultiply settings, so the pixels need
// no pass through unpackRows.
void WebGLRenderingContext::texSubImage2DFromImage(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                   GLenum format, GLenum type, Image* image) {
    makeCurrent();
    if (depthPixelsRefused("texImage2D", format))
        return;
    if (!image) {
        error("texSubImage2D", "GL_INVALID_VALUE", "no image data");
        return;
    }
    GLenum pictureFormat = format;
    // In WebGL 2 the format to decode to depends on the internal format of the level being
    // written, so that is looked up first. A level without a record is passed on as 0.
    if (version() >= 2) {
        const WebGLTexture* bound = boundTexture(target);
        const WebGLTexture::Level* info = bound ? bound->levelOf(target, level) : nullptr;
        pictureFormat = pictureFormatOf("texSubImage2D", info ? static_cast<GLint>(info->internalFormat) : 0,
                                        format, type);
        if (pictureFormat == 0)
            return;
    }
    const int components = Image::componentsForFormat(pictureFormat);
    const bool premultiply = unpackPremultiplyAlpha;
    int width = 0, height = 0;
    std::unique_ptr<std::uint8_t, PixelsFreer> pixels;
    // A path comes before data in memory. An image with neither, or one that fails to decode, ends
    // the call without a GL error and leaves the texture as it was.
    if (image->getSourceKind() == Image::SOURCE_PATH && !image->getSourcePath().empty()) {
        pixels.reset(Image::decodeFile(image->getSourcePath().c_str(), &width, &height, type, components,
                                       premultiply, unpackFlipY));
    } else if (image->getData() && image->getDataSize() > 0) {
        pixels.reset(Image::decodeMemory(image->getData(), static_cast<std::size_t>(image->getDataSize()),
                                         &width, &height, type, components, premultiply, unpackFlipY));
    } else {
        return;
    }
    if (!pixels)
        return;
    // This check can only come after decoding, as the picture's width and height are not known
    // before.
    if (!checkTexSubImage("texSubImage2D", target, level, xoffset, yoffset, width, height, format, type))
        return;
    // The decoded rows are uploaded as lying close together, with no padding. Three RGB pixels are
    // 9 bytes, but at alignment 4 GL would step 12 bytes a row, shear the picture and read past
    // its end. The script's alignment is put back afterwards, since its next upload counts on it.
    const GLint previous = unpackAlignment();
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, ImageCodec::pixelLayout(format), type,
                    pixels.get());
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, previous);
    forgetFileSource(runtime_, target, level);
}

// --- textures from other canvases ---------------------------------------------------------------

namespace {

// A canvas picture the source context hands out as RGBA, made into the
// upload's format and type with the unpack settings applied, as an image's
// pixels are. Null when the source gives no picture: it then copies on the GPU.
PixelBuffer canvasPixels(WebGLRenderingContext& gl, RenderingContext& source, GLenum format, GLenum type,
                         GLsizei& width, GLsizei& height) {
    format = ImageCodec::pixelLayout(format);
    std::vector<std::uint8_t> rgba;
    int w = 0, h = 0;
    // Reading from the source may leave another context current, so makeCurrent follows at once,
    // before any way out of this function. Without it the caller's next GL calls could go to the
    // wrong context.
    const bool read = source.readPicture(rgba, w, h);
    gl.makeCurrent();
    const int components = ImageCodec::componentsForFormat(format);
    if (!read || components == 0)
        return nullptr;
    // prepareRGBA is handed a block of its own from malloc, as the vector's memory cannot be given
    // away; what it returns is released with free. Running out of memory returns null like a
    // source without a picture, and the caller then copies on the GPU.
    auto* copy = static_cast<std::uint8_t*>(std::malloc(rgba.size()));
    if (!copy)
        return nullptr;
    std::memcpy(copy, rgba.data(), rgba.size());
    PixelBuffer pixels(
        ImageCodec::prepareRGBA(copy, w, h, type, format, gl.unpackPremultiplyAlpha, gl.unpackFlipY));
    if (pixels) {
        // The caller's sizes change only on success. On failure they still hold the canvas's size,
        // which the fallback goes on to use.
        width = w;
        height = h;
    }
    return pixels;
}

// `alignment` has to be the one in force now, because it is also what gets restored. Already at 1,
// the state is left alone. The upload runs inside this call, so the callback may safely capture
// the caller's locals by reference.
void uploadTightRows(GLint alignment, const std::function<void()>& upload) {
    if (alignment != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    upload();
    if (alignment != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

} // namespace

void WebGLRenderingContext::texImage2D_canvas(GLenum target, GLint level, GLint internalFormat, GLenum format,
                                              GLenum type, CanvasElement* canvas) {
    makeCurrent();
    if (depthPixelsRefused("texImage2D", format))
        return;
    GLsizei width = 1, height = 1;
    // A side of 0, or no canvas at all, counts as 1, so the level is not empty: a canvas of 0 x 50
    // gives a level of 1 x 50. The cut to INT32_MAX comes before the cast, since a larger unsigned
    // value would turn negative.
    if (canvas) {
        width = canvas->canvasWidth()
                    ? static_cast<GLsizei>(std::min<std::uint32_t>(canvas->canvasWidth(), INT32_MAX))
                    : 1;
        height = canvas->canvasHeight()
                     ? static_cast<GLsizei>(std::min<std::uint32_t>(canvas->canvasHeight(), INT32_MAX))
                     : 1;
    }
    WebGLTexture* bound = checkTexImage("texImage2D", target, level, static_cast<GLenum>(internalFormat),
                                        width, height, 0, format, type);
    if (!bound || pictureFormatOf("texImage2D", internalFormat, format, type) == 0)
        return;
    RenderingContext* source = canvas ? canvas->renderingContext() : nullptr;
    if (source) {
        // On success width and height have become the picture's, and both the upload and the
        // level's record use them. That is why they are not const and why the check above ran with
        // the canvas's size first.
        if (PixelBuffer pixels = canvasPixels(*this, *source, format, type, width, height)) {
            uploadTightRows(unpackAlignment(), [&] {
                glTexImage2D(target, level, driverInternalFormat(internalFormat, type), width, height, 0,
                             ImageCodec::pixelLayout(format), type, pixels.get());
            });
            bound->setLevel(target, level, {static_cast<GLenum>(internalFormat), type, width, height});
            forgetFileSource(runtime_, target, level);
            return;
        }
        // The source gave no picture, so it copies into the texture on the GPU. It needs the GL
        // name of the texture, which is found through the active unit in the state record; without
        // a record unit 0 is assumed.
        const GLStateCache* record = GLStateCache::current();
        const GLuint texture =
            GLStateCache::getBoundTexture(record ? static_cast<GLenum>(record->activeUnit()) : 0, target);
        source->copyToTexture(texture, target, level, static_cast<GLenum>(internalFormat));
        bound->setLevel(target, level, {static_cast<GLenum>(internalFormat), type, width, height});
        forgetFileSource(runtime_, target, level);
        return;
    }
    // No canvas, or one without a context: the level gets its size and its record, but there are
    // no pixels to hand over.
    texImage2D(target, level, internalFormat, width, height, 0, format, type, nullptr);
    bound->setLevel(target, level, {static_cast<GLenum>(internalFormat), type, width, height});
    forgetFileSource(runtime_, target, level);
}

void WebGLRenderingContext::texSubImage2D_canvas(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                 GLenum format, GLenum type, CanvasElement* canvas) {
    makeCurrent();
    // Without a canvas there is no part to replace, so the call ends quietly. Sides of 0 are also
    // kept here, unlike in texImage2D_canvas, where they count as 1.
    if (!canvas)
        return;
    const auto width = static_cast<GLsizei>(std::min<std::uint32_t>(canvas->canvasWidth(), INT32_MAX));
    const auto height = static_cast<GLsizei>(std::min<std::uint32_t>(canvas->canvasHeight(), INT32_MAX));
    if (!checkTexSubImage("texSubImage2D", target, level, xoffset, yoffset, width, height, format, type))
        return;
    // The same two ways as in texImage2D_canvas: the picture through memory if the source gives
    // one, else a copy on the GPU. The level's record stays as it is on both.
    if (RenderingContext* source = canvas->renderingContext()) {
        GLsizei pictureWidth = width, pictureHeight = height;
        if (PixelBuffer pixels = canvasPixels(*this, *source, format, type, pictureWidth, pictureHeight)) {
            uploadTightRows(unpackAlignment(), [&] {
                glTexSubImage2D(target, level, xoffset, yoffset, pictureWidth, pictureHeight,
                                ImageCodec::pixelLayout(format), type, pixels.get());
            });
            forgetFileSource(runtime_, target, level);
            return;
        }
        const GLStateCache* record = GLStateCache::current();
        const GLuint texture =
            GLStateCache::getBoundTexture(record ? static_cast<GLenum>(record->activeUnit()) : 0, target);
        source->copySubToTexture(texture, target, level, xoffset, yoffset);
        forgetFileSource(runtime_, target, level);
        return;
    }
    // A canvas that was never drawn to is transparent black.
    const std::size_t pixel = uploadPixelSize(format, type);
    // Nothing to write, a format that cannot be measured, or more zeros than one call may
    // allocate: each ends the call without an error.
    if (pixel == 0 || width == 0 || height == 0 ||
        static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * pixel >
            kMaxTextureUploadBytes)
        return;
    // Zero bytes mean 0 in each of the upload types, floats and half floats included, so one plain
    // byte vector serves them all.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
                                    pixel);
    // The vector holds no row padding. Two rows of 3 GL_ALPHA bytes are 6 bytes, but at alignment
    // 4 GL would read 4 + 3 = 7 and run past the end.
    const GLint previous = unpackAlignment();
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(target, level, xoffset, yoffset, width, height, ImageCodec::pixelLayout(format), type,
                    zeros.data());
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, previous);
    forgetFileSource(runtime_, target, level);
}

// --- compressed and copied textures ------------------------------------------------------------

void WebGLRenderingContext::compressedTexImage2D(GLenum target, GLint level, GLenum internalFormat,
                                                 GLsizei width, GLsizei height, GLint border,
                                                 const void* data, std::size_t byteLength,
                                                 GLuint unpackBuffer) {
    makeCurrent();
    if (!checkCompressed(*this, "compressedTexImage2D", internalFormat, width, height, data, byteLength,
                         unpackBuffer != 0))
        return;
    // The base level a level implies must be whole blocks.
    const int shift = std::clamp(level, 0, 31);
    // The side is scaled back up to what level 0 would have. A width of 2 at level 1 implies 4 and
    // passes; 3 at level 1 implies 6 and is refused; from level 2 on, the shift makes each size a
    // multiple of 4. The clamp only keeps the shift valid for odd levels; judging the level itself
    // is left to GL.
    if (wholeBlockFormat(internalFormat) && ((static_cast<std::uint64_t>(width) << shift) % 4 != 0 ||
                                             (static_cast<std::uint64_t>(height) << shift) % 4 != 0)) {
        error("compressedTexImage2D", "GL_INVALID_OPERATION",
              "the base level of this format's data is whole 4 x 4 blocks");
        return;
    }
    // WebGL 1 has levels above 0 in sizes of powers of two only, compressed
    // or not (a side of 0 is an empty level, which it takes).
    if (version() < 2 && level > 0 &&
        ((width != 0 && !powerOfTwo(width)) || (height != 0 && !powerOfTwo(height)))) {
        error("compressedTexImage2D", "GL_INVALID_VALUE",
              "level above 0 of a size that is not a power of two");
        return;
    }
    // Bound only after the checks, so a refused call leaves GL's binding alone. It stays bound
    // until the method returns, which covers the upload below.
    const BoundUnpackBuffer bound(unpackBuffer);
    glCompressedTexImage2D(target, level, internalFormat, width, height, border,
                           static_cast<GLsizei>(byteLength), data);
    // The type is recorded as 0, since compressed data has no type per pixel. The format is kept
    // because compressedTexSubImage2D compares against it.
    if (WebGLTexture* texture = boundTexture(target))
        texture->setLevel(target, level, {internalFormat, 0, width, height});
    forgetFileSource(runtime_, target, level);
}

void WebGLRenderingContext::compressedTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                                    GLsizei width, GLsizei height, GLenum format,
                                                    const void* data, std::size_t byteLength,
                                                    GLuint unpackBuffer) {
    makeCurrent();
    // ETC1 blocks cannot be replaced in part.
    if (format == GL_ETC1_RGB8_OES) {
        error("compressedTexSubImage2D", "GL_INVALID_OPERATION", "ETC1 textures take no sub-image");
        return;
    }
    // Data of another format is refused as such, whatever its length.
    const WebGLTexture* texture = boundTexture(target);
    const WebGLTexture::Level* image = texture ? texture->levelOf(target, level) : nullptr;
    // Only a level with a record can be compared. Without one the call goes on, and GL decides.
    if (image && image->internalFormat != format) {
        error("compressedTexSubImage2D", "GL_INVALID_OPERATION", "the format is not the texture image's");
        return;
    }
    if (!checkCompressed(*this, "compressedTexSubImage2D", format, width, height, data, byteLength,
                         unpackBuffer != 0))
        return;
    // ETC2 and EAC join the whole-block formats here; their enums follow one another, so a range
    // covers them. ASTC and PVRTC parts are not tested for alignment and go to GL as they are.
    if ((wholeBlockFormat(format) ||
         (format >= GL_COMPRESSED_R11_EAC && format <= GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC)) &&
        !blocksAligned(image, xoffset, yoffset, width, height)) {
        error("compressedTexSubImage2D", "GL_INVALID_OPERATION", "the part is not whole 4 x 4 blocks");
        return;
    }
    const BoundUnpackBuffer bound(unpackBuffer);
    glCompressedTexSubImage2D(target, level, xoffset, yoffset, width, height, format,
                              static_cast<GLsizei>(byteLength), data);
    forgetFileSource(runtime_, target, level);
}

namespace {

// The part of a copy's source rectangle that lies on the framebuffer, and
// where that part lands in the destination (both in the script's units).
struct CopyPart {
    // An empty part has width and height 0, and the source position then means nothing.
    GLint x = 0, y = 0, width = 0, height = 0; // source
    // How far the left and bottom edges were cut. The destination has to move by as much, so that
    // the remaining pixels land where they would have without the cut.
    GLint dx = 0, dy = 0;                      // offset into the destination
    // True when nothing was cut off. copyTexImage2D takes its direct path only then.
    bool whole = true;
};

// A rectangle of canvas units as the drawable's pixels where the screen shows it.
void mapToScreen(GLint& x, GLint& y, GLsizei& width, GLsizei& height) {
    // Works in place: all four values are replaced, so a caller that still needs the canvas units
    // has to read them first.
    const ScreenMetrics::Rect r = ScreenMetrics::mapToPixels(x, y, width, height);
    x = r.x;
    y = r.y;
    width = r.width;
    height = r.height;
}

CopyPart copyPart(GLint x, GLint y, GLsizei width, GLsizei height, GLsizei fbWidth, GLsizei fbHeight) {
    CopyPart p;
    // A size of 0 is how framebufferSize says that it does not know one. The rectangle then passes
    // uncut, and `whole` stays true.
    if (fbWidth <= 0 || fbHeight <= 0) {
        p.x = x;
        p.y = y;
        p.width = width;
        p.height = height;
        return p;
    }
    // The edges are worked out in 64 bits because x + width can pass the int range. Example on a
    // framebuffer of 100 x 100: x -10 and width 50 give x0 = 0 and x1 = 40, so the part is 40
    // wide, starts at 0, and dx is 10.
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{x} + width, fbWidth);
    const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{y} + height, fbHeight);
    // Set before the way out for empty parts, so a rectangle wholly outside reports false, while
    // one of width 0 lying inside still counts as whole.
    p.whole = x0 == x && y0 == y && x1 == std::int64_t{x} + width && y1 == std::int64_t{y} + height;
    if (x1 <= x0 || y1 <= y0) {
        p.width = p.height = 0;
        return p;
    }
    p.x = static_cast<GLint>(x0);
    p.y = static_cast<GLint>(y0);
    p.width = static_cast<GLint>(x1 - x0);
    p.height = static_cast<GLint>(y1 - y0);
    p.dx = static_cast<GLint>(x0 - x);
    p.dy = static_cast<GLint>(y0 - y);
    return p;
}

} // namespace

void WebGLRenderingContext::framebufferSize(GLsizei& width, GLsizei& height) const {
    // Both stay 0 wherever the size cannot be told, and copyPart takes that as "do not clip".
    width = height = 0;
    // Without a canvas (the display-list renderer) the whole drawable is its own.
    if (!boundFramebuffer && !canvas())
        return;
    if (!boundFramebuffer) {
        width = static_cast<GLsizei>(std::min<std::uint32_t>(width_, INT32_MAX));
        height = static_cast<GLsizei>(std::min<std::uint32_t>(height_, INT32_MAX));
        return;
    }
    // The first colour point that has an attachment (all have one size).
    GLenum point = GL_COLOR_ATTACHMENT0;
    // Stops at the last colour point even if that is empty too, so `point` stays a valid one.
    // `object` is then null, both casts below give null, and the size stays 0.
    while (point + 1 < GL_COLOR_ATTACHMENT0 + kColorPoints && !boundFramebuffer->attached(point))
        ++point;
    WebGLObject* object = boundFramebuffer->attached(point);
    if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
        width = rb->width;
        height = rb->height;
    } else if (const auto* texture = dynamic_cast<const WebGLTexture*>(object)) {
        // A texture's size is that of the level attached, not of level 0, and it is known only if
        // that level has been recorded.
        if (const WebGLTexture::Level* l = texture->levelOf(boundFramebuffer->attachedTexTarget(point),
                                                            boundFramebuffer->attachedLevel(point))) {
            width = l->width;
            height = l->height;
        }
    }
}

// Pixels outside the framebuffer are not read: a copied level holds zeros
// there, a copied sub-rectangle keeps what it had.
void WebGLRenderingContext::copyTexImage2D(GLenum target, GLint level, GLenum internalFormat, GLint x,
                                           GLint y, GLsizei width, GLsizei height, GLint border) {
    makeCurrent();
    WebGLTexture* texture =
        checkTexImage("copyTexImage2D", target, level, internalFormat, width, height, border, 0, 0);
    if (!texture || !copyAllowed("copyTexImage2D", texture, target, level, internalFormat))
        return;
    // A float colour buffer copies into a level of its own type: GL ES 3
    // copies no float into a normalized level, and a browser's copy keeps the
    // values as they are.
    const GLenum type = framebufferColorType();
    // This must come before the copying: the second path below ends in copyTexSubImage2D, which
    // checks against this record and reads the internal format from it. The size is kept in the
    // script's units, even when the pixels on the screen are more or fewer.
    texture->setLevel(target, level, {internalFormat, type, width, height});
    GLsizei fbWidth = 0, fbHeight = 0;
    framebufferSize(fbWidth, fbHeight);
    const CopyPart part = copyPart(x, y, width, height, fbWidth, fbHeight);
    const bool screen = drawsToScreenDefault();
    // GL can make the level in one step only if the rectangle lies wholly on the framebuffer and
    // the colours are bytes. In other cases a level of zeros is made first and the readable part
    // is copied into it.
    if (part.whole && type == GL_UNSIGNED_BYTE) {
        if (screen)
            mapToScreen(x, y, width, height);
        const ReadsResolvedPicture resolved(*this, false);
        glCopyTexImage2D(target, level, internalFormat, x, y, width, height, border);
        forgetFileSource(runtime_, target, level);
        return;
    }
    // On the screen the copied pixels are the drawable's, so the level of zeros needs the mapped
    // size too, or the mapped copy would not fit it.
    GLsizei w = width, h = height;
    if (screen) {
        const ScreenMetrics::Rect r = ScreenMetrics::mapToPixels(0, 0, width, height);
        w = r.width;
        h = r.height;
    }
    const std::size_t pixel = uploadPixelSize(internalFormat, type);
    if (pixel == 0 ||
        static_cast<std::uint64_t>(w) * static_cast<std::uint64_t>(h) * pixel > kMaxTextureUploadBytes)
        return;
    // These zeros are what remains wherever the source rectangle hangs over the framebuffer's
    // edge. The rows have no padding, hence the alignment of 1 around the upload.
    std::vector<std::uint8_t> zeros(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * pixel);
    const GLint previous = unpackAlignment();
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, level, driverInternalFormat(static_cast<GLint>(internalFormat), type), w, h, 0,
                 internalFormat, type, zeros.data());
    if (previous != 1)
        GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, previous);
    // Takes the rectangle in the script's units, still unmapped on this path. Cutting it and
    // mapping it to the screen are done in clipCopy, and doing either here as well would apply it
    // twice.
    copyTexSubImage2D(target, level, 0, 0, x, y, width, height);
    forgetFileSource(runtime_, target, level);
}

bool WebGLRenderingContext::clipCopy(GLint& x, GLint& y, GLsizei& width, GLsizei& height, GLint& xoffset,
                                     GLint& yoffset) const {
    GLsizei fbWidth = 0, fbHeight = 0;
    framebufferSize(fbWidth, fbHeight);
    const CopyPart part = copyPart(x, y, width, height, fbWidth, fbHeight);
    // Nothing of the source lies on the framebuffer. The arguments have not been changed at this
    // point.
    if (part.width <= 0 || part.height <= 0)
        return false;
    x = part.x;
    y = part.y;
    width = part.width;
    height = part.height;
    // The destination moves with the cut: a copy from x -10 to xoffset 5 starts at source 0 and
    // lands at 15.
    xoffset += part.dx;
    yoffset += part.dy;
    // The cut is made in canvas units before anything is mapped. The offsets go through as the
    // width and height of a rectangle at 0, 0, because they are distances within the texture and
    // not places on the screen.
    if (drawsToScreenDefault()) {
        const ScreenMetrics::Rect offset = ScreenMetrics::mapToPixels(0, 0, xoffset, yoffset);
        mapToScreen(x, y, width, height);
        xoffset = offset.width;
        yoffset = offset.height;
    }
    return true;
}

void WebGLRenderingContext::copyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset,
                                              GLint x, GLint y, GLsizei width, GLsizei height) {
    makeCurrent();
    WebGLTexture* texture =
        checkTexSubImage("copyTexSubImage2D", target, level, xoffset, yoffset, width, height, 0, 0);
    // The level is used without a test for null, so checkTexSubImage has to return a texture only
    // when this level has a record.
    if (!texture || !copyAllowed("copyTexSubImage2D", texture, target, level,
                                 texture->levelOf(target, level)->internalFormat))
        return;
    // A rectangle wholly outside the framebuffer is no error: nothing is copied, and the texture
    // keeps its pixels.
    if (!clipCopy(x, y, width, height, xoffset, yoffset))
        return;
    const ReadsResolvedPicture resolved(*this, false);
    glCopyTexSubImage2D(target, level, xoffset, yoffset, x, y, width, height);
    forgetFileSource(runtime_, target, level);
}

// --- framebuffers and renderbuffers ---------------------------------------------------------------

GLenum WebGLRenderingContext::checkFramebufferStatus(GLenum target) {
    makeCurrent();
    const FramebufferTarget scoped(*this, target);
    // From here on the target is the one the scoped object gives, so the comparison below is not
    // with what the script passed. 0 is the answer for a call with an error, as it is none of GL's
    // status values.
    target = scoped.target();
    if (target != GL_FRAMEBUFFER) {
        error("checkFramebufferStatus", "GL_INVALID_ENUM", "invalid target");
        return 0;
    }
    return framebufferStatus(true);
}

bool WebGLRenderingContext::isColorAttachment(GLenum attachment) {
    // Point 0 is answered without asking for the extension. The end is exclusive: with 4 points,
    // GL_COLOR_ATTACHMENT0 to GL_COLOR_ATTACHMENT0 + 3 pass.
    return attachment == GL_COLOR_ATTACHMENT0 ||
           (attachment > GL_COLOR_ATTACHMENT0 &&
            attachment < GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(colorAttachmentPoints()));
}

GLint WebGLRenderingContext::colorAttachmentPoints() {
    return extensionEnabled(WebGLExtensionObject::kDrawBuffers) ? maxColorAttachments() : 1;
}

namespace {

bool isDepthStencilPoint(GLenum attachment) {
    return attachment == GL_DEPTH_ATTACHMENT || attachment == GL_STENCIL_ATTACHMENT ||
           attachment == WebGLRenderingContext::kDepthStencilAttachment;
}

} // namespace

// Attachments go only to a framebuffer object the script bound: the default
// framebuffer is the screen's (or the canvas's colour texture), which an
// attachment would take away from it.
void WebGLRenderingContext::framebufferRenderbuffer(GLenum target, GLenum attachment,
                                                    GLenum renderbufferTarget,
                                                    WebGLRenderbuffer* renderbuffer) {
    makeCurrent();
    const FramebufferTarget scoped(*this, target);
    target = scoped.target();
    if (target != GL_FRAMEBUFFER || (!isColorAttachment(attachment) && !isDepthStencilPoint(attachment)) ||
        renderbufferTarget != GL_RENDERBUFFER) {
        error("framebufferRenderbuffer", "GL_INVALID_ENUM",
              "invalid target, attachment or renderbuffer target");
        return;
    }
    // The order of the refusals decides which error the script sees: bad enums first, then the
    // missing framebuffer, then the renderbuffer.
    if (!boundFramebuffer) {
        error("framebufferRenderbuffer", "GL_INVALID_OPERATION", "no framebuffer object is bound");
        return;
    }
    // In GL a generated name becomes a renderbuffer only when it is first bound; until then there
    // is no object to attach.
    if (renderbuffer && renderbuffer->name() != 0 && !renderbuffer->everBound) {
        error("framebufferRenderbuffer", "GL_INVALID_OPERATION", "the renderbuffer was never bound");
        return;
    }
    // Null detaches what is attached there.
    recordAttachment(*boundFramebuffer, attachment, renderbuffer);
    if (isColorAttachment(attachment) || version() < 2) {
        // The attachment has been recorded by now, and for WebGL 1's depth and stencil points that
        // order matters: attachDepthStencil takes no arguments and works from the record alone.
        if (isColorAttachment(attachment))
            framebufferRenderbufferName(target, attachment, renderbufferTarget,
                                        renderbuffer ? renderbuffer->name() : 0);
        else
            attachDepthStencil();
        return;
    }
    // GL ES 3 has WebGL 2's points. The depth-stencil one goes to GL as its
    // two: Mesa refuses an image of another format there, which WebGL takes
    // (the framebuffer is then incomplete).
    for (const GLenum point : glDepthStencilPoints(attachment))
        framebufferRenderbufferName(target, point, renderbufferTarget,
                                    renderbuffer ? renderbuffer->name() : 0);
}

// New storage holds whatever the driver left there; WebGL's starts cleared
// (colour 0, depth 1, stencil 0), as a page may read or depth-test it first.
void WebGLRenderingContext::clearRenderbuffer(GLuint renderbuffer, GLenum storage) {
    // Works through a framebuffer of its own, with the renderbuffer at the point that fits its
    // storage. The script's clear values, masks, scissor test and bindings are all back in place
    // when it returns.
    GLbitfield bits = 0;
    GLuint fb = 0;
    glGenFramebuffers(1, &fb);
    if (!fb)
        return;
    // Bound directly in GL and not through the state record, so the record still holds the
    // script's framebuffer. That is what the end of this method binds again.
    glBindFramebuffer(GL_FRAMEBUFFER, fb);
    switch (storage) {
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24_OES:
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        bits = GL_DEPTH_BUFFER_BIT;
        break;
    case GL_STENCIL_INDEX8:
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        bits = GL_STENCIL_BUFFER_BIT;
        break;
    // One renderbuffer at both points, since GL ES 2 has no joint one. Both bits then clear it in
    // a single call.
    case GL_DEPTH24_STENCIL8_OES:
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
        bits = GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        break;
    default:
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
        bits = GL_COLOR_BUFFER_BIT;
        break;
    }
    // If the driver cannot draw to this storage, the clear is left out, but the binding is still
    // restored below.
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
        GLboolean colorMask[4], depthMask = GL_TRUE;
        GLfloat clearColor[4], clearDepth = 1;
        // The stencil masks start at -1, all bits set, which is also GL's initial value.
        GLint clearStencil = 0, stencilFront = -1, stencilBack = -1;
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &clearDepth);
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &clearStencil);
        glGetIntegerv(GL_STENCIL_WRITEMASK, &stencilFront);
        glGetIntegerv(GL_STENCIL_BACK_WRITEMASK, &stencilBack);
        // glClear obeys the scissor rectangle and the write masks. Left as the script set them,
        // they could leave part of the new storage uncleared.
        if (scissor)
            glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFFFFFFFFu);
        glClearColor(0, 0, 0, 0);
        glClearDepthf(1);
        glClearStencil(0);
        glClear(bits);
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glDepthMask(depthMask);
        // Front and back are restored apart: the script may have given them different masks, and
        // glStencilMask above overwrote both.
        glStencilMaskSeparate(GL_FRONT, static_cast<GLuint>(stencilFront));
        glStencilMaskSeparate(GL_BACK, static_cast<GLuint>(stencilBack));
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
        glClearDepthf(clearDepth);
        glClearStencil(clearStencil);
    }
    const GLStateCache* record = GLStateCache::current();
    // On GL ES 3 this sets the read framebuffer as well as the draw one. The read framebuffer
    // therefore has to be put back after it, not before.
    glBindFramebuffer(GL_FRAMEBUFFER, record ? record->framebuffer() : defaultFramebuffer_);
    // WebGL 2's read framebuffer may be another than the draw one.
    if (record && record->readFramebuffer() != record->framebuffer())
        glBindFramebuffer(GL_READ_FRAMEBUFFER, record->readFramebuffer());
    // Deleted only once it is no longer bound: deleting a bound framebuffer makes GL fall back to
    // framebuffer 0, which need not be the one the script had.
    glDeleteFramebuffers(1, &fb);
}

// GL ES 2 has no depth-stencil attachment point, and one point's attachment
// replaces another's there: GL's depth and stencil points are set again from
// the three WebGL keeps apart (the depth-stencil one goes to both).
void WebGLRenderingContext::attachDepthStencil() {
    // GL ES 3 has WebGL 2's points: what the page attaches goes straight to GL.
    if (!boundFramebuffer || version() >= 2)
        return;
    const GLStateCache* record = GLStateCache::current();
    const GLuint bound = record ? record->framebuffer() : 0;
    // The record may show the default framebuffer as bound even though the script has one of its
    // own. Attaching then would change the screen's framebuffer, so nothing is done.
    if (bound == 0 || bound == defaultFramebuffer_)
        return;
    // A renderbuffer or a depth texture: what the WebGL point holds goes to
    // the GL point (the depth-stencil point's to both).
    const auto attachAt = [&](GLenum glPoint) {
        // The depth-stencil point wins over the single one. With A at depth and B at
        // depth-stencil, both GL points get B; once B is detached, running this again brings A
        // back at depth and leaves stencil empty.
        WebGLObject* object = boundFramebuffer->attached(kDepthStencilAttachment);
        GLenum from = kDepthStencilAttachment;
        if (!object || object->name() == 0) {
            object = boundFramebuffer->attached(glPoint);
            from = glPoint;
        }
        if (auto* texture = dynamic_cast<WebGLTexture*>(object)) {
            // The other kind of attachment is cleared first. `from` is the point the object is
            // recorded under, which may be the depth-stencil one, so the texture target is looked
            // up there and not under glPoint.
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, glPoint, GL_RENDERBUFFER, 0);
            glFramebufferTexture2D(GL_FRAMEBUFFER, glPoint, boundFramebuffer->attachedTexTarget(from),
                                   texture->name(), 0);
            return;
        }
        // With no object the name is 0, which detaches. In this way the call also clears a point
        // whose attachment the script has taken away.
        glFramebufferTexture2D(GL_FRAMEBUFFER, glPoint, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, glPoint, GL_RENDERBUFFER, object ? object->name() : 0);
    };
    attachAt(GL_DEPTH_ATTACHMENT);
    attachAt(GL_STENCIL_ATTACHMENT);
}

void WebGLRenderingContext::framebufferRenderbufferName(GLenum target, GLenum attachment, GLenum,
                                                        GLuint renderbuffer) {
    makeCurrent();
    const GLStateCache* record = GLStateCache::current();
    const GLuint bound = record ? record->framebuffer() : 0;
    // Ends quietly, as framebufferRenderbuffer has raised the error for the script already. This
    // second test looks at what is bound in GL and not at the script's object.
    if (bound == 0 || bound == defaultFramebuffer_)
        return;
    glFramebufferRenderbuffer(target, attachment, GL_RENDERBUFFER, renderbuffer);
}

void WebGLRenderingContext::framebufferTexture2D(GLenum target, GLenum attachment, GLenum texTarget,
                                                 WebGLTexture* texture, GLint level) {
    makeCurrent();
    const FramebufferTarget scoped(*this, target);
    target = scoped.target();
    if (target != GL_FRAMEBUFFER || (!isColorAttachment(attachment) && !isDepthStencilPoint(attachment)) ||
        (texTarget != GL_TEXTURE_2D &&
         (texTarget < GL_TEXTURE_CUBE_MAP_POSITIVE_X || texTarget > GL_TEXTURE_CUBE_MAP_NEGATIVE_Z))) {
        error("framebufferTexture2D", "GL_INVALID_ENUM", "invalid target, attachment or texture target");
        return;
    }
    // Levels above 0 with OES_fbo_render_mipmap, up to the last a texture of
    // the device's largest size has.
    GLint maxSize = maxTextureSize_;
    // Cube maps have a size limit of their own, so the last level a face can have is worked out
    // from that.
    if (texTarget != GL_TEXTURE_2D)
        glGetIntegerv(GL_MAX_CUBE_MAP_TEXTURE_SIZE, &maxSize);
    // Without the extension only level 0 is left. With it, a largest size of 4096 allows up to
    // level 12, as 4096 >> 12 is 1, and refuses 13. Levels above 30 are refused before the shift,
    // which would otherwise be undefined from 32 on.
    const bool mipmaps = extensionEnabled(WebGLExtensionObject::kFboRenderMipmap);
    // WebGL 2 takes any level for a detachment.
    if (level != 0 && (texture || version() < 2) &&
        (!mipmaps || level < 0 || level > 30 || (maxSize >> level) == 0)) {
        error("framebufferTexture2D", "GL_INVALID_VALUE", mipmaps ? "level out of range" : "level must be 0");
        return;
    }
    const GLStateCache* record = GLStateCache::current();
    const GLuint bound = record ? record->framebuffer() : 0;
    // Both views have to agree: the script must have bound an object, and GL must have something
    // other than 0 or the default framebuffer bound.
    if (!boundFramebuffer || bound == 0 || bound == defaultFramebuffer_) {
        error("framebufferTexture2D", "GL_INVALID_OPERATION", "no framebuffer object is bound");
        return;
    }
    // GL reads the name 0 as a request to detach. Going on would remove what is attached instead
    // of attaching this texture.
    if (texture && texture->name() == 0)
        return;
    // A bindTarget of 0 means that no target has been set yet, and such a texture passes. A cube
    // face as texTarget is compared as GL_TEXTURE_CUBE_MAP, since that is what the texture as a
    // whole is bound to.
    if (texture && texture->bindTarget != 0 &&
        texture->bindTarget !=
            (texTarget == GL_TEXTURE_2D ? GLenum(GL_TEXTURE_2D) : GLenum(GL_TEXTURE_CUBE_MAP))) {
        error("framebufferTexture2D", "GL_INVALID_OPERATION", "texture target does not match the texture");
        return;
    }
    // Null detaches what is attached there.
    recordAttachment(*boundFramebuffer, attachment, texture, texTarget, level);
    // Three ways on from the record: colour points go straight to GL, WebGL 1's depth and stencil
    // points are rebuilt from the record, and WebGL 2's go to each GL point in turn. A detachment
    // passes name 0 and level 0.
    if (isColorAttachment(attachment))
        glFramebufferTexture2D(target, attachment, texTarget, texture ? texture->name() : 0,
                               texture ? level : 0);
    else if (version() < 2)
        attachDepthStencil();
    else
        for (const GLenum point : glDepthStencilPoints(attachment))
            glFramebufferTexture2D(target, point, texTarget, texture ? texture->name() : 0,
                                   texture ? level : 0);
}

std::vector<GLenum> WebGLRenderingContext::glDepthStencilPoints(GLenum attachment) {
    // The joint point becomes GL's two, so callers can loop without telling the cases apart.
    if (attachment == kDepthStencilAttachment)
        return {GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT};
    return {attachment};
}

void WebGLRenderingContext::recordAttachment(WebGLFramebuffer& fb, GLenum attachment, WebGLObject* object,
                                             GLenum texTarget, GLint level, GLint layer) {
    // WebGL 1 keeps the depth-stencil point as a third entry beside depth and stencil, which lets
    // attachDepthStencil fall back to the single ones. In WebGL 2 the joint point is only a short
    // form for both, so it overwrites the two entries and has none of its own.
    if (attachment != kDepthStencilAttachment || version() < 2) {
        fb.attach(attachment, object, texTarget, level, layer);
        return;
    }
    fb.attach(GL_DEPTH_ATTACHMENT, object, texTarget, level, layer);
    fb.attach(GL_STENCIL_ATTACHMENT, object, texTarget, level, layer);
}

WebGLValue WebGLRenderingContext::getFramebufferAttachmentParameter(GLenum target, GLenum attachment,
                                                                    GLenum pname) {
    makeCurrent();
    // The other method gets the first look; when it returns true its answer is final and the rules
    // below do not apply.
    if (WebGLValue answer; framebufferAttachmentParameter2(target, attachment, pname, answer))
        return answer;
    const FramebufferTarget scoped(*this, target);
    target = scoped.target();
    const char* op = "getFramebufferAttachmentParameter";
    if (target != GL_FRAMEBUFFER || (!isColorAttachment(attachment) && !isDepthStencilPoint(attachment))) {
        error(op, "GL_INVALID_ENUM", "invalid target or attachment");
        return WebGLValue::null();
    }
    if (!boundFramebuffer) {
        error(op, "GL_INVALID_OPERATION", "no framebuffer object is bound");
        return WebGLValue::null();
    }
    // An object deleted while attached to a framebuffer that was not bound
    // then stays attached to it, as in GL.
    WebGLObject* object = boundFramebuffer->attached(attachment);
    const bool isTexture = dynamic_cast<WebGLTexture*>(object) != nullptr;
    // A case that can answer returns; one that finds nothing to answer breaks out and meets the
    // GL_INVALID_ENUM at the end.
    switch (pname) {
    // The one question that also has an answer for an empty point: GL_NONE. Asking for the name of
    // an empty point is an error.
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE:
        return WebGLValue::number(!object ? GL_NONE : isTexture ? GL_TEXTURE : GL_RENDERBUFFER);
    case GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME:
        if (object)
            return WebGLValue::object(object);
        break;
    case kFramebufferAttachmentComponentType:
        if (!extensionEnabled(WebGLExtensionObject::kColorBufferHalfFloat) &&
            !extensionEnabled(WebGLExtensionObject::kColorBufferFloat))
            break;
        if (!object)
            break;
        if (attachment == kDepthStencilAttachment) {
            error(op, "GL_INVALID_OPERATION", "no one component type for depth and stencil");
            return WebGLValue::null();
        }
        // Depth or stencil alone is reported as normalized without a look at the object. Only
        // colour points can hold floats here, and each colour type other than bytes is reported as
        // GL_FLOAT.
        if (!isColorAttachment(attachment))
            return WebGLValue::number(GL_UNSIGNED_NORMALIZED);
        return WebGLValue::number(colorTypeOf(object, boundFramebuffer->attachedTexTarget(attachment),
                                              boundFramebuffer->attachedLevel(attachment)) == GL_UNSIGNED_BYTE
                                      ? GL_UNSIGNED_NORMALIZED
                                      : GL_FLOAT);
    case kFramebufferAttachmentColorEncoding: {
        if (!extensionEnabled(WebGLExtensionObject::kSRGB) || !object)
            break;
        GLenum stored = 0;
        if (const auto* rb = dynamic_cast<const WebGLRenderbuffer*>(object)) {
            stored = rb->internalFormat;
        } else if (const WebGLTexture::Level* level = static_cast<const WebGLTexture*>(object)->levelOf(
                       boundFramebuffer->attachedTexTarget(attachment),
                       boundFramebuffer->attachedLevel(attachment))) {
            stored = level->internalFormat;
        }
        return WebGLValue::number(stored == kSRGB8Alpha8 || isSRGBFormat(stored) ? kSRGB : GL_LINEAR);
    }
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL:
    case GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE:
        // The depth-stencil point is left out because GL ES 2 has no such point to ask about.
        if (isTexture && attachment != kDepthStencilAttachment) {
            GLint value = 0;
            glGetFramebufferAttachmentParameteriv(target, attachment, pname, &value);
            return WebGLValue::number(value);
        }
        break;
    default:
        break;
    }
    error(op, "GL_INVALID_ENUM", "invalid parameter name for what is attached");
    return WebGLValue::null();
}

void WebGLRenderingContext::renderbufferStorage(GLenum target, GLenum internalFormat, GLsizei width,
                                                GLsizei height) {
    makeCurrent();
    // A true result means that the call has been dealt with there, done or refused, so nothing
    // more happens here.
    if (renderbufferStorageRules(target, internalFormat, width, height))
        return;
    if (target != GL_RENDERBUFFER) {
        error("renderbufferStorage", "GL_INVALID_ENUM", "invalid target");
        return;
    }
    GLenum storage = internalFormat;
    // Formats that break out go to GL as they are, but for the depth-stencil one, whose storage is
    // replaced. The extension formats pass only with their extension on, though the driver might
    // take them anyway.
    switch (internalFormat) {
    case GL_RGBA4:
    case GL_RGB5_A1:
    case GL_DEPTH_COMPONENT16:
    case GL_DEPTH_COMPONENT24_OES:
    case GL_STENCIL_INDEX8:
    case GL_RGB565:
        break;
    case GL_RGBA16F_EXT:
    case GL_RGB16F_EXT:
        if (extensionEnabled(WebGLExtensionObject::kColorBufferHalfFloat))
            break;
        error("renderbufferStorage", "GL_INVALID_ENUM", "invalid internalformat");
        return;
    case GL_RGBA32F_EXT:
        if (extensionEnabled(WebGLExtensionObject::kColorBufferFloat))
            break;
        error("renderbufferStorage", "GL_INVALID_ENUM", "invalid internalformat");
        return;
    case kSRGB8Alpha8:
        if (extensionEnabled(WebGLExtensionObject::kSRGB))
            break;
        error("renderbufferStorage", "GL_INVALID_ENUM", "invalid internalformat");
        return;
    // WebGL names this format without sizes, while GL wants a sized one, so the storage differs
    // from the name. Without packed depth-stencil in the driver the case falls through and is
    // refused like an unknown format.
    case GL_DEPTH_STENCIL_OES:
        if (glContext_ && glContext_->hasPackedDepthStencil()) {
            storage = GL_DEPTH24_STENCIL8_OES;
            break;
        }
        [[fallthrough]];
    default:
        error("renderbufferStorage", "GL_INVALID_ENUM", "invalid internalformat");
        return;
    }
    // A limit that comes back as 0 is not applied; negative sizes are refused in any case.
    GLint maxSize = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxSize);
    if (width < 0 || height < 0 || (maxSize > 0 && (width > maxSize || height > maxSize))) {
        error("renderbufferStorage", "GL_INVALID_VALUE", "width or height out of range");
        return;
    }
    if (!boundRenderbuffer || boundRenderbuffer->name() == 0) {
        error("renderbufferStorage", "GL_INVALID_OPERATION", "no renderbuffer bound");
        return;
    }
    glRenderbufferStorage(GL_RENDERBUFFER, storage, width, height);
    // Cleared with `storage`, not with the script's format, because clearRenderbuffer chooses the
    // attachment point by the sized name.
    clearRenderbuffer(boundRenderbuffer->name(), storage);
    // The script's own name is kept, not the sized one GL got, so questions about the renderbuffer
    // are answered in the terms it was made with. Width and height are what framebufferSize later
    // reads for copies.
    boundRenderbuffer->internalFormat = internalFormat;
    boundRenderbuffer->width = width;
    boundRenderbuffer->height = height;
    boundRenderbuffer->samples = 0;
}

// --- read-back --------------------------------------------------------------------------------------

bool WebGLRenderingContext::readPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                       GLenum type, const WebGLArrayView& view) {
    // Returns false only with an error raised. A true result does not mean that pixels were
    // written: the rectangle may be empty or lie outside the framebuffer.
    makeCurrent();
    if (view.isNull()) {
        error("readPixels", "GL_INVALID_VALUE", "no destination ArrayBufferView");
        return false;
    }
    const int channels = format == GL_ALPHA ? 1 : format == GL_RGB ? 3 : format == GL_RGBA ? 4 : 0;
    if (channels == 0) {
        error("readPixels", "GL_INVALID_ENUM", "invalid format");
        return false;
    }
    // Each case below settles together which array the type needs, how many bytes a pixel takes,
    // and which messages go with a refusal.
    std::uint32_t kind = NV_UINT8;
    std::size_t pixel = 0;
    const char* wrongKind = nullptr;
    const char* tooShort = "buffer size not big enough";
    switch (type) {
    case GL_UNSIGNED_BYTE:
        kind = NV_UINT8;
        pixel = static_cast<std::size_t>(channels);
        wrongKind = "need Uint8Array for type";
        tooShort = "buffer size not enough";
        break;
    case GL_FLOAT:
        kind = NV_FLOAT32;
        pixel = static_cast<std::size_t>(channels) * 4;
        wrongKind = "need Float32Array for type";
        break;
    // Three types share one size of 2 bytes, whatever the number of channels, because the pixel is
    // packed into one value.
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
    case GL_UNSIGNED_SHORT_5_6_5:
        kind = NV_UINT16;
        pixel = 2;
        wrongKind = "need Uint16Array for type";
        break;
    case GL_HALF_FLOAT_OES:
        kind = NV_UINT16;
        pixel = static_cast<std::size_t>(channels) * 2;
        wrongKind = "need Uint16Array for type";
        break;
    default:
        error("readPixels", "GL_INVALID_ENUM", "invalid type");
        return false;
    }
    // RGBA bytes (and floats from a float framebuffer) always; any other
    // pair only as the framebuffer's own read format and type.
    if (format != GL_RGBA || (type != GL_UNSIGNED_BYTE && type != GL_FLOAT)) {
        // The pair is compared with what the framebuffer reports, format and type both. GL_RGB
        // with GL_UNSIGNED_SHORT_5_6_5, say, passes only where the framebuffer names exactly that.
        GLenum readFormat = 0, readType = 0;
        if (!readFormatAndType("readPixels", readFormat, readType))
            return false;
        if (readFormat != format || readType != type) {
            error("readPixels", "GL_INVALID_OPERATION", "format and type are not a readable pair");
            return false;
        }
    }
    if (view.kind != kind) {
        error("readPixels", "GL_INVALID_OPERATION", wrongKind);
        return false;
    }
    if (!framebufferUsable("readPixels"))
        return false;
    if (width < 0 || height < 0) {
        error("readPixels", "GL_INVALID_VALUE", "negative width or height");
        return false;
    }
    // GL writes rows padded to the pack alignment, so the array has to be measured the same way.
    // Two rows of 5 GL_ALPHA bytes at alignment 4 need 8 + 5 = 13 bytes.
    std::size_t stride = 0, needed = 0;
    if (!rectangleBytes(width, height, pixel, packAlignment(), stride, needed) || view.byteLength < needed) {
        error("readPixels", "GL_INVALID_OPERATION", tooShort);
        return false;
    }
    glFlush();
    const ReadsResolvedPicture resolved(*this, false);
    // On the screen the canvas sits where the page placed it, scaled.
    const bool placed = view.data && format == GL_RGBA && type == GL_UNSIGNED_BYTE &&
                        drawsToScreenDefault() && canvas() && canvas()->isScreenCanvas() &&
                        readScreenPixels(x, y, width, height, static_cast<std::uint8_t*>(view.data), stride);
    // The plain read runs when the canvas is not on the screen, and also when readScreenPixels
    // returned false.
    if (view.data && !placed)
        readPixelsClipped(x, y, width, height, format, type, view.data, pixel, stride);
    // A drawing buffer asked for without alpha has none: it reads back opaque.
    // Only pixels of the drawing buffer are touched: the rest keep what the
    // page had in its array.
    if (view.data && !hasAlpha() && !boundFramebuffer && format == GL_RGBA && type == GL_UNSIGNED_BYTE) {
        auto* bytes = static_cast<std::uint8_t*>(view.data);
        for (GLsizei row = 0; row < height; ++row) {
            // Added in 64 bits, since y + row can pass the int range for a rectangle near its end.
            const std::int64_t sy = static_cast<std::int64_t>(y) + row;
            if (sy < 0 || sy >= static_cast<std::int64_t>(height_))
                continue;
            for (GLsizei column = 0; column < width; ++column) {
                const std::int64_t sx = static_cast<std::int64_t>(x) + column;
                // The 3 picks the alpha byte of an RGBA pixel, and `stride` is the padded row
                // length the pixels were written with.
                if (sx >= 0 && sx < static_cast<std::int64_t>(width_))
                    bytes[static_cast<std::size_t>(row) * stride + static_cast<std::size_t>(column) * 4 + 3] =
                        255;
            }
        }
    }
    return true;
}

// GL drivers add x + width (and y + height) in 32 bits: a rectangle near the
// int range overflows there and the copy lands far outside the array. The
// rectangle is clipped here in 64 bits to what any framebuffer can hold;
// pixels outside it are left as they are in the array, as browsers do.
void WebGLRenderingContext::readPixelsClipped(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                                              GLenum type, void* destination, std::size_t pixel,
                                              std::size_t stride) {
    // A GL ES 3 driver reads half floats by its own enum (the one it reports
    // as its read type), not the extension's.
    if (type == GL_HALF_FLOAT_OES) {
        // The two half-float enums have different values. The switch is made only if the driver
        // reports the GL ES 3 one; a driver that knows the extension's keeps it. The size of a
        // pixel is the same either way, so `pixel` and `stride` still hold.
        GLint readType = 0;
        glGetIntegerv(GL_IMPLEMENTATION_COLOR_READ_TYPE, &readType);
        if (static_cast<GLenum>(readType) == GL_HALF_FLOAT)
            type = GL_HALF_FLOAT;
    }
    GLint maxRenderbuffer = 0;
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &maxRenderbuffer);
    // The largest of the device's limits, so that no framebuffer is cut short. The 1 keeps the
    // bound positive should all the queries give 0.
    const std::int64_t bound = std::max<std::int64_t>(
        {maxRenderbuffer, maxTextureSize_, maxViewportDims_[0], maxViewportDims_[1], 1});
    const std::int64_t x0 = std::max<std::int64_t>(x, 0), y0 = std::max<std::int64_t>(y, 0);
    const std::int64_t x1 = std::min<std::int64_t>(static_cast<std::int64_t>(x) + width, bound);
    const std::int64_t y1 = std::min<std::int64_t>(static_cast<std::int64_t>(y) + height, bound);
    if (x0 >= x1 || y0 >= y1)
        return;
    // Nothing was cut, so GL writes straight into the array. Its rows have the same padding
    // `stride` was worked out with.
    if (x0 == x && y0 == y && x1 == static_cast<std::int64_t>(x) + width &&
        y1 == static_cast<std::int64_t>(y) + height) {
        GLStateCache::readPixels(x, y, width, height, format, type, destination);
        return;
    }
    const auto w = static_cast<GLsizei>(x1 - x0), h = static_cast<GLsizei>(y1 - y0);
    std::size_t partStride = 0, partBytes = 0;
    // The clipped rectangle has shorter rows than the one asked for, so it gets a stride of its
    // own. Reading it straight into the array would put the rows in the wrong places.
    if (!rectangleBytes(w, h, pixel, packAlignment(), partStride, partBytes))
        return;
    std::vector<std::uint8_t> part(partBytes);
    GLStateCache::readPixels(static_cast<GLint>(x0), static_cast<GLint>(y0), w, h, format, type, part.data());
    auto* out = static_cast<std::uint8_t*>(destination);
    // The pixels go where the uncut read would have put them. With x -2 and width 6, x0 is 0 and w
    // is 4, so each row is written from pixel 2 to pixel 5, and pixels 0 and 1 stay as they were.
    // Only w * pixel bytes are copied, so padding is not overwritten.
    for (GLsizei row = 0; row < h; ++row) {
        std::uint8_t* to =
            out + static_cast<std::size_t>(y0 - y + row) * stride + static_cast<std::size_t>(x0 - x) * pixel;
        std::memcpy(to, part.data() + static_cast<std::size_t>(row) * partStride,
                    static_cast<std::size_t>(w) * pixel);
    }
}

} // namespace nimbo
