#pragma once
// The engine's image codecs: header reading and decoding with stb_image (and
// libpng for PNGs stb_image refuses), premultiplication, row flips, 16-bit GL
// pixel conversion, PNG encoding with libpng, JPEG with libjpeg-turbo and
// WebP with libwebp for data URLs and blobs, and PNG/JPEG files. SVG
// pictures (told by their root element) are rendered with librsvg at their
// natural size, as RGBA.
//
// Pixel buffers handed out here are plain malloc'ed blocks of
// width x height x components bytes, rows top to bottom as the file stores
// them; release them with freePixels(). Every function is thread-safe; header
// reading runs on worker threads, the rest normally on the main thread.
#include <GLES2/gl2.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "engine/runtime/base/ByteBuffer.h"

namespace nimbo {

// The picture format a page asks a canvas for (toDataURL, toBlob): PNG
// unless the type names JPEG or WebP, whatever its case, as browsers fall
// back; the quality (0..1) of the lossy ones, a browser's default when it is
// no number in that range. WebP at quality 1 is lossless, as in Chromium.
struct PictureFormat {
    enum Kind { PNG, JPEG, WEBP };
    Kind kind = PNG;
    float quality = 0;

    static PictureFormat of(std::string_view mimeType, double quality);
    const char* mimeType() const;
};

// GL formats of an image, by format key (1 RGBA, 2 RGB, 3 LUMINANCE,
// 4 LUMINANCE_ALPHA).
struct PixelFormatInfo {
    GLenum internalFormat;
    GLenum format;
    GLenum type;
    int bitsPerPixel;
    bool compressed;
    bool hasAlpha;
};

// Where image files come from: the engine's file system (relative paths are
// found in the open packages). Replaceable for tools that run without it.
class ImageFileSource {
public:
    using ExistsFn = bool (*)(const std::string& path);
    using ReadFn = ByteBuffer (*)(const std::string& path);
    static bool exists(const std::string& path);
    static ByteBuffer readFile(const std::string& path);
    // Null restores the file-system default.
    static void set(ExistsFn exists, ReadFn read);
};

class ImageCodec {
public:
    // Null for keys outside 1..4.
    static const PixelFormatInfo* pixelFormat(int key);
    // 1 -> 3, 2 -> 4, 3 -> 2, 4 -> 1; anything else 0.
    static int formatKeyForComponents(int components);
    // ALPHA 1, RGB 3, RGBA 4, LUMINANCE 1, LUMINANCE_ALPHA 2; any other value
    // logs WARNING "Image: unhandled format %x" and gives 0 (the file's own).
    static int componentsForFormat(GLenum format);
    // EXT_sRGB's unsized formats hold RGB or RGBA bytes read as sRGB: the
    // layout of their pixels (RGB, RGBA; any other format is its own), and
    // the sized format GL ES 3 stores them in (any other format is its own).
    static GLenum pixelLayout(GLenum format);
    static GLenum storageFormat(GLenum format);

    // Header only. On failure `reason` holds the decoder's reason.
    static bool infoFromMemory(const std::uint8_t* bytes, std::size_t length, int& width, int& height,
                               int& components, std::string& reason);
    static bool infoFromFile(const char* path, int& width, int& height, int& components, std::string& reason);
    // True for pictures of 16-bit channels, whose decode takes twice the memory.
    static bool isSixteenBit(const std::uint8_t* bytes, std::size_t length);
    static bool isSixteenBitFile(const char* path);

    // Decodes to `components` channels (0 = the file's own; the count given
    // back through outComponents), then premultiplies (4 channels only),
    // flips, and converts to `glType` when it is not UNSIGNED_BYTE (the
    // result then holds 16-bit values). Null on failure.
    static std::uint8_t* decodeMemory(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                      GLenum glType, int components, bool premultiply, bool flip,
                                      int* outComponents = nullptr);
    static std::uint8_t* decodeFile(const char* path, int* width, int* height, GLenum glType, int components,
                                    bool premultiply, bool flip, int* outComponents = nullptr);
    // libpng decoder used when stb_image fails: always delivers `components`
    // channels (0 = the file's own after palette and transparency expansion).
    static std::uint8_t* decodePNG(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                   int components, int* outComponents = nullptr);
    static void freePixels(void* pixels);
    // What decoding does after the decoder, for RGBA pixels that come from
    // elsewhere (a canvas picture): premultiplies, takes the channels of the
    // WebGL upload format `format` as browsers take them from a picture (the
    // red for LUMINANCE, the alpha for ALPHA), flips and converts to
    // `glType`. Takes over the malloc'ed `rgba`; null on failure.
    static std::uint8_t* prepareRGBA(std::uint8_t* rgba, int width, int height, GLenum glType, GLenum format,
                                     bool premultiply, bool flip);

    // width x height 16-bit values in host order; null (and an ERROR for a
    // wrong component count) when the type cannot be made.
    static std::uint16_t* convertPixels(const std::uint8_t* pixels, int width, int height, int components,
                                        GLenum glType);
    // Every channel byte as a float (GL_FLOAT) or half float
    // (GL_HALF_FLOAT_OES) of value / 255, as the float texture extensions
    // take images; malloc'ed, null when the size does not fit.
    static void* widenPixels(const std::uint8_t* pixels, int width, int height, int components,
                             GLenum glType);
    // The half float nearest to a finite float (rounded to even).
    static std::uint16_t toHalf(float value);
    // RGBA rows of width x 4 bytes rounded up to `rowAlignment`.
    static void premultiplyAlpha(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                                 int rowAlignment);
    // `count` RGBA pixels in place: colours divided by their alpha (rounded,
    // at most 255); fully transparent and opaque pixels stay as they are.
    static void unpremultiplyAlpha(std::uint8_t* pixels, std::size_t count);
    // Row i of source becomes row count-1-i of destination; in place when both
    // are the same buffer.
    static void flipRows(void* destination, const void* source, std::size_t rowBytes, std::size_t rowCount);
    // Converts between channel layouts (1 grey, 2 grey+alpha, 3 RGB, 4 RGBA);
    // a new malloc'ed block, null on bad counts.
    static std::uint8_t* convertChannels(const std::uint8_t* pixels, int width, int height, int from, int to);
    // stb_image_resize into a new malloc'ed block, null on failure.
    static std::uint8_t* resize(const std::uint8_t* pixels, int width, int height, int components,
                                int outWidth, int outHeight);

    // PNG of the pixels (`components` channels, rows written bottom-up when
    // flip is set) in a malloc'ed block; null on failure.
    static std::uint8_t* encodePNG(bool flip, const std::uint8_t* pixels, int width, int height,
                                   std::size_t* outLength, int components = 4);
    // Row i of a picture (0 at the top), asked for once each, in order, so
    // that a picture can be read a band at a time; null fails the encoding.
    using RowSource = std::function<const std::uint8_t*(int row)>;
    // The same from rows. A request to end the process abandons it (null):
    // a picture of hundreds of megapixels takes many seconds.
    static std::uint8_t* encodePNGRows(int width, int height, int components, const RowSource& rowAt,
                                       std::size_t* outLength);
    // "data:image/png;base64," + the PNG of the RGBA pixels (or the JPEG or
    // WebP the format names), resized first when the output size differs (a
    // side below 1 keeps the source side). Empty when the picture cannot be
    // encoded.
    static std::string toDataURL(const std::uint8_t* rgba, int width, int height, bool flip, int outWidth,
                                 int outHeight, const PictureFormat& format = {});
    // The same of RGBA rows, at their size.
    static std::string toDataURLRows(int width, int height, const RowSource& rowAt,
                                     const PictureFormat& format = {});
    // JPEG of RGBA rows (their colour over black where they are not opaque,
    // as browsers flatten them) at quality 0..1; a malloc'ed block, null on
    // failure.
    static std::uint8_t* encodeJPEGRows(int width, int height, const RowSource& rowAt, float quality,
                                        std::size_t* outLength);
    // WebP of RGBA rows, alpha kept; lossless at quality 1. A malloc'ed
    // block, null on failure.
    static std::uint8_t* encodeWebPRows(int width, int height, const RowSource& rowAt, float quality,
                                        std::size_t* outLength);
    // The base64 body of a data URL; the part before "?" of a path with a
    // query; else empty.
    static std::string parseDataURL(std::string_view text);
    // PNG or JPEG file of the pixels (resized when the output size differs).
    // False, with an ERROR naming the path, when nothing was written.
    static bool writeImageFile(const char* path, const std::uint8_t* pixels, int width, int height, bool flip,
                               int outWidth, int outHeight, int components, float quality, bool jpeg);
};

} // namespace nimbo
