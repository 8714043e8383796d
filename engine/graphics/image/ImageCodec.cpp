/*
 * Turns encoded pictures into 8-bit pixel buffers or packed WebGL texels, and pixels back into
 * PNG, JPEG or WebP bytes, data URLs and files. A decode picks its library from the first bytes,
 * asks for the channels the caller wants, and then runs one shared chain of premultiply, channel
 * reduction, flip and type conversion, whose order matters because each step relies on the layout
 * left by the one before. Encoders pull rows through a callback, so flipping on the way out is
 * mostly a matter of which row is asked for. Pixel and encoded buffers are malloc'ed blocks that
 * pass from step to step; a step that fails frees its input and returns null. The libpng and
 * libjpeg parts report errors by longjmp, which decides how their locals are declared and freed.
 * The only state shared between calls is the pair of file access functions.
 */
#include "engine/graphics/image/ImageCodec.h"

#include <GLES2/gl2ext.h>
#include <jpeglib.h>
#include <png.h>
#include <stb_image_resize.h>
#include <stb_image_write.h>
#include <webp/decode.h>
#include <webp/encode.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "engine/graphics/image/StbImageDecoder.h"
#include "engine/graphics/image/SvgImageDecoder.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Logger.h"
#include "engine/services/files/FileSystem.h"
#include "platform/foundation/TerminationRequest.h"

namespace nimbo {

// --- file source ----------------------------------------------------------------

namespace {

// The engine's file system: absolute paths on disk, relative ones in the open
// packages or the application bundle.
bool diskExists(const std::string& path) {
    return FileSystem::exists(path);
}

ByteBuffer diskRead(const std::string& path) {
    return FileSystem::readFile(path, true);
}

// Atomic so that a decode on one thread can load a pointer while another thread replaces it. They
// start at the disk functions and set() never stores null, so the callers below call through them
// without a check.
std::atomic<ImageFileSource::ExistsFn> gExists{&diskExists};
std::atomic<ImageFileSource::ReadFn> gRead{&diskRead};

} // namespace

bool ImageFileSource::exists(const std::string& path) {
    return gExists.load()(path);
}
ByteBuffer ImageFileSource::readFile(const std::string& path) {
    return gRead.load()(path);
}
void ImageFileSource::set(ExistsFn exists, ReadFn read) {
    // Null puts the default back for that one function alone, so a caller may replace just the
    // reading and keep the disk's existence test.
    gExists = exists ? exists : &diskExists;
    gRead = read ? read : &diskRead;
}

// --- formats ------------------------------------------------------------------------

namespace {

// The order is part of the contract: pixelFormat(key) reads row key - 1, and
// formatKeyForComponents returns keys that count on these positions. The fourth value is the bits
// of one pixel, for example 4 channels of 8 bits for the 32 of RGBA.
const PixelFormatInfo kFormats[4] = {
    {GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, 32, false, true},
    {GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, 24, false, false},
    {GL_LUMINANCE, GL_LUMINANCE, GL_UNSIGNED_BYTE, 8, false, false},
    {GL_LUMINANCE_ALPHA, GL_LUMINANCE_ALPHA, GL_UNSIGNED_BYTE, 16, false, true},
};

// Pixel sizes stop at half of what size_t can hold; pixelBytes refuses anything larger.
constexpr std::size_t kMaxPixelBytes = std::numeric_limits<std::size_t>::max() / 2;

// The gate for sizes before an allocation: it refuses zero and negative dimensions and writes out
// only on success. A picture of 100000 x 100000 with 4 channels comes to 40,000,000,000 bytes,
// which an int product could not hold.
bool pixelBytes(int width, int height, int components, std::size_t& out) {
    if (width <= 0 || height <= 0 || components <= 0)
        return false;
    // Two dimensions near 2^31 times 4 channels reach about 2^64, which can wrap a 64-bit product
    // into a small, believable size. The 128-bit product is exact, so the comparison below sees
    // the true value.
    const unsigned __int128 n = static_cast<unsigned __int128>(width) * static_cast<unsigned>(height) *
                                static_cast<unsigned>(components);
    if (n > kMaxPixelBytes)
        return false;
    out = static_cast<std::size_t>(n);
    return true;
}

} // namespace

// Keys run from 1 to 4, so 0, the answer of formatKeyForComponents for an unsupported count, gives
// null here.
const PixelFormatInfo* ImageCodec::pixelFormat(int key) {
    if (key < 1 || key > 4)
        return nullptr;
    return &kFormats[key - 1];
}

// Gives the key of the kFormats row with that many channels: 3 components give key 2, which is row
// 1, GL_RGB. The keys do not follow the channel counts, so the switch and the table must change
// together.
int ImageCodec::formatKeyForComponents(int components) {
    switch (components) {
    case 1:
        return 3;
    case 2:
        return 4;
    case 3:
        return 2;
    case 4:
        return 1;
    default:
        return 0;
    }
}

namespace {
constexpr GLenum kSRGB = 0x8C40, kSRGB8 = 0x8C41, kSRGBAlpha = 0x8C42, kSRGB8Alpha8 = 0x8C43;
} // namespace

// An sRGB format describes how the texture stores colour, while the pixels handed to GL are still
// laid out as plain RGB or RGBA. This gives the layout of the pixels and storageFormat the sized
// format of the texture; other formats pass through both unchanged.
GLenum ImageCodec::pixelLayout(GLenum format) {
    return format == kSRGB ? GLenum(GL_RGB) : format == kSRGBAlpha ? GLenum(GL_RGBA) : format;
}

GLenum ImageCodec::storageFormat(GLenum format) {
    return format == kSRGB ? kSRGB8 : format == kSRGBAlpha ? kSRGB8Alpha8 : format;
}

// Goes through pixelLayout first, so the sRGB formats count as 3 and 4 channels. The 0 for an
// unknown format makes postProcess skip its channel reduction, because it reduces only for a
// positive count.
int ImageCodec::componentsForFormat(GLenum format) {
    switch (pixelLayout(format)) {
    case GL_ALPHA:
        return 1;
    case GL_RGB:
        return 3;
    case GL_RGBA:
        return 4;
    case GL_LUMINANCE:
        return 1;
    case GL_LUMINANCE_ALPHA:
        return 2;
    default:
        Logger::log(LOG_WARNING, "Image: unhandled format %x", format);
        return 0;
    }
}

// --- header -----------------------------------------------------------------------------

namespace {

bool isBmp(const std::uint8_t* head, std::size_t length) {
    return length >= 2 && head[0] == 'B' && head[1] == 'M';
}

// A BMP stored top-down gives its height negative; the decoder turns it the
// right way up, so the picture is as high as the magnitude. Any other size
// that is not positive has no picture.
bool checkSize(bool bmp, int& width, int& height, std::string& reason) {
    // Negating the lowest int overflows, so that one height stays negative and is refused by the
    // test below. A BMP height of -480 becomes 480.
    if (bmp && height < 0 && height != std::numeric_limits<int>::min())
        height = -height;
    if (width <= 0 || height <= 0) {
        reason = "bad image size";
        return false;
    }
    return true;
}

// stb_image reads no WebP: libwebp reads its header and its pixels.
bool isWebP(const std::uint8_t* head, std::size_t length) {
    // Bytes 4 to 7 hold the RIFF chunk's size, which differs from file to file, so only the two
    // tags around it are compared. The test needs 12 bytes, which is why infoFromFile reads a head
    // of that length.
    return length >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WEBP", 4) == 0;
}

// A WebP's size and its channels: four with alpha, else three.
bool webpInfo(const std::uint8_t* bytes, std::size_t length, int& width, int& height, int& components,
              std::string& reason) {
    // Filled from the header alone, without decoding pixels, so decodeWebP can call this first to
    // learn the size of its buffer.
    WebPBitstreamFeatures features;
    if (WebPGetFeatures(bytes, length, &features) != VP8_STATUS_OK) {
        reason = "corrupt WebP";
        return false;
    }
    width = features.width;
    height = features.height;
    components = features.has_alpha ? 4 : 3;
    return checkSize(false, width, height, reason);
}

// Whether a file's first bytes may start XML text (an SVG picture): a byte
// order mark, white space or '<'. TGA has no signature, so a text start is
// only a hint; the whole file tells.
bool mayBeText(const std::uint8_t* head, std::size_t length) {
    // Skips a UTF-8 byte order mark of three bytes, so the character tested is the first one of
    // the text. A file holding nothing but the mark has no such character and is refused by the
    // next test.
    const std::size_t at = length >= 3 && std::memcmp(head, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    if (at >= length)
        return false;
    const std::uint8_t c = head[at];
    return c == '<' || c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

} // namespace

// Asks the decoders in the same order as decodeBytes: WebP, then SVG, then stb_image. Keep the two
// in step, or the size reported here may come from another decoder than the pixels do. On failure
// reason is set and the sizes are not to be used.
bool ImageCodec::infoFromMemory(const std::uint8_t* bytes, std::size_t length, int& width, int& height,
                                int& components, std::string& reason) {
    // stb_image counts lengths as int, so a longer buffer is refused here before a narrowing could
    // change its length.
    if (!bytes || length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max())) {
        reason = "no data";
        return false;
    }
    if (isWebP(bytes, length))
        return webpInfo(bytes, length, width, height, components, reason);
    // An SVG is rendered to RGBA, so it reports 4 channels, the same number decodeSvg gives when
    // none is asked for.
    if (svgimage::isSvg(bytes, length)) {
        components = 4;
        return svgimage::info(bytes, length, &width, &height, reason);
    }
    if (!stbimage::info(bytes, length, &width, &height, &components)) {
        const char* r = stbimage::failureReason();
        reason = r ? r : "unknown image type";
        return false;
    }
    return checkSize(isBmp(bytes, length), width, height, reason);
}

// Reads only the header where it can: most pictures go to stb_image on the open stream, and just
// WebP and text-like files are read whole. The outcome matches infoFromMemory, including the BMP
// height rule. Every return after the fopen has to close the stream.
bool ImageCodec::infoFromFile(const char* path, int& width, int& height, int& components,
                              std::string& reason) {
    if (!path) {
        reason = "no path";
        return false;
    }
    FILE* f = std::fopen(path, "rb");
    if (!f) {
        reason = "can't fopen";
        return false;
    }
    // Zero-filled and used together with got, since a file may be shorter than 12 bytes; the tests
    // on the head check got before they look at it.
    std::uint8_t head[12] = {};
    const std::size_t got = std::fread(head, 1, sizeof head, f);
    // The text test is only a hint. When the whole file turns out not to be SVG, control falls
    // through to stb_image below, so a picture without a signature that happens to start with a
    // white space byte is still recognised.
    if (isWebP(head, got) || mayBeText(head, got)) {
        const ByteBuffer data = ImageFileSource::readFile(path);
        const auto* bytes = data.getBytes();
        const auto length = static_cast<std::size_t>(data.getSize());
        if (isWebP(head, got)) {
            std::fclose(f);
            return webpInfo(bytes, length, width, height, components, reason);
        }
        if (svgimage::isSvg(bytes, length)) {
            std::fclose(f);
            components = 4;
            return svgimage::info(bytes, length, &width, &height, reason);
        }
    }
    // The head was taken from this stream, so it has to go back to the start before stb_image
    // looks for a signature there.
    std::rewind(f);
    const int ok = stbimage::infoFromFile(f, &width, &height, &components);
    if (!ok) {
        const char* r = stbimage::failureReason();
        reason = r ? r : "unknown image type";
    }
    // Closed only after the failure text has been copied into reason; the head kept in memory
    // still serves the BMP test in the return.
    std::fclose(f);
    return ok != 0 && checkSize(isBmp(head, got), width, height, reason);
}

bool ImageCodec::isSixteenBit(const std::uint8_t* bytes, std::size_t length) {
    return bytes && length > 0 && length <= static_cast<std::size_t>(std::numeric_limits<int>::max()) &&
           stbimage::is16Bit(bytes, length);
}

bool ImageCodec::isSixteenBitFile(const char* path) {
    FILE* f = path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    const bool sixteen = stbimage::is16BitFile(f);
    std::fclose(f);
    return sixteen;
}

// --- decoding ------------------------------------------------------------------------------

namespace {

// Premultiply, flip, convert, in this order. Takes over `pixels`. Fewer
// components than decoded (`wanted` below `components`) are taken after the
// premultiply: colours multiplied by an alpha that is then dropped.
// `format`, when given, is a WebGL upload's: its channels are taken as
// browsers take them from a picture (red, alpha) instead of a grey.
std::uint8_t* postProcess(std::uint8_t* pixels, int width, int height, int& components, GLenum glType,
                          bool premultiply, bool flip, int wanted, GLenum format = 0) {
    if (!pixels)
        return nullptr;
    // Works on RGBA only. decodeMemory and decodeFile therefore decode to 4 channels whenever
    // premultiply is set with a channel count, and it has to come before the reduction below,
    // which may drop the alpha it multiplies by.
    if (premultiply && components == 4)
        ImageCodec::premultiplyAlpha(pixels, pixels, width, height, 1);
    // Packs the pixels in place. Output pixel i starts at i * wanted, never beyond its input at i
    // * 4, and the four input bytes are copied to locals before anything is written, so walking
    // forwards never destroys unread input. The block keeps its old size with unused bytes at the
    // end.
    if (wanted > 0 && wanted < components && components == 4) {
        const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
        for (std::size_t i = 0; i < count; ++i) {
            const std::uint8_t* in = pixels + i * 4;
            std::uint8_t* out = pixels + i * static_cast<std::size_t>(wanted);
            const std::uint8_t r = in[0], g = in[1], b = in[2], a = in[3];
            // The one channel: the grey stb_image makes of a colour, or what
            // a WebGL upload of the format takes.
            const auto grey = format == 0 ? static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8)
                              : format == GL_ALPHA ? a
                                                   : r;
            if (wanted == 3) {
                out[0] = r;
                out[1] = g;
                out[2] = b;
            } else if (wanted == 2) {
                out[0] = grey;
                out[1] = a;
            } else {
                out[0] = grey;
            }
        }
        components = wanted;
    }
    // The row length uses the reduced channel count and one byte per channel, so the flip has to
    // come after the packing and before the conversions, which change the size of a pixel.
    if (flip)
        ImageCodec::flipRows(pixels, pixels,
                             static_cast<std::size_t>(components) * static_cast<std::size_t>(width),
                             static_cast<std::size_t>(height));
    // The float types allocate a new, wider block, and the 8-bit one is freed whether or not that
    // worked. The caller therefore holds either the result or null, never the old pointer.
    if (glType == GL_FLOAT || glType == GL_HALF_FLOAT_OES) {
        void* wide = ImageCodec::widenPixels(pixels, width, height, components, glType);
        std::free(pixels);
        return static_cast<std::uint8_t*>(wide);
    }
    // The packed types give 16 bits per pixel whatever the channel count, returned through a byte
    // pointer. A type that convertPixels does not know, or a channel count that does not fit the
    // type, ends in null with the input already freed.
    if (glType != GL_UNSIGNED_BYTE) {
        std::uint16_t* converted = ImageCodec::convertPixels(pixels, width, height, components, glType);
        std::free(pixels);
        return reinterpret_cast<std::uint8_t*>(converted);
    }
    return pixels;
}

// Palette PNGs go to libpng first: stb_image reads an index past the palette
// from a table the file never filled, where libpng gives opaque black.
bool isPalettePng(const std::uint8_t* head, std::size_t length) {
    // After the 8 signature bytes come the first chunk's length (8 to 11) and its name (12 to 15).
    // IHDR then holds width, height and bit depth, which puts the colour type at byte 25 and
    // explains the minimum of 26 bytes.
    return length >= 26 && png_sig_cmp(head, 0, 8) == 0 && std::memcmp(head + 12, "IHDR", 4) == 0 &&
           head[25] == PNG_COLOR_TYPE_PALETTE;
}

// A decoder's `decoded` channels as the `wanted` ones, its size given
// back; takes over `pixels`, null when they cannot be converted.
std::uint8_t* handOver(std::uint8_t* pixels, int w, int h, int decoded, int wanted, int* width, int* height) {
    // When the counts agree the block is passed on without a copy. Width and height are written
    // only on success, so a failed conversion leaves the caller's values alone.
    if (wanted != decoded) {
        std::uint8_t* converted = ImageCodec::convertChannels(pixels, w, h, decoded, wanted);
        std::free(pixels);
        if (!converted)
            return nullptr;
        pixels = converted;
    }
    *width = w;
    *height = h;
    return pixels;
}

// A WebP (lossy, lossless, with or without alpha; an animation's first
// frame is not read) as `components` channels, 0 for its own.
std::uint8_t* decodeWebP(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                         int components, int& got) {
    int w = 0, h = 0, own = 0;
    std::string reason;
    if (!webpInfo(bytes, length, w, h, own, reason))
        return nullptr;
    // libwebp is asked for RGB or RGBA only. Three channels are decoded when 3 are wanted, or when
    // the file's own count is wanted and it has no alpha; everything else starts from RGBA. A
    // request for 1 channel, for instance, decodes 4 and lets handOver make the grey.
    const int decoded = components == 3 || (components == 0 && own == 3) ? 3 : 4;
    const std::size_t stride = static_cast<std::size_t>(w) * static_cast<std::size_t>(decoded);
    auto* pixels = static_cast<std::uint8_t*>(std::malloc(stride * static_cast<std::size_t>(h)));
    if (!pixels)
        return nullptr;
    const std::size_t size = stride * static_cast<std::size_t>(h);
    const int pitch = static_cast<int>(stride);
    if (!(decoded == 3 ? WebPDecodeRGBInto(bytes, length, pixels, size, pitch)
                       : WebPDecodeRGBAInto(bytes, length, pixels, size, pitch))) {
        std::free(pixels);
        return nullptr;
    }
    // A request for 0 channels means the file's own count. For such a request decoded equals own,
    // so handOver returns the block as it is.
    got = components ? components : own;
    return handOver(pixels, w, h, decoded, got, width, height);
}

// An SVG picture rendered at its natural size as `components` channels (0
// for its own, RGBA).
std::uint8_t* decodeSvg(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                        int components, int& got) {
    int w = 0, h = 0;
    // Rendered as RGBA at first; fewer channels are made by handOver afterwards.
    std::uint8_t* pixels = svgimage::load(bytes, length, &w, &h);
    if (!pixels)
        return nullptr;
    got = components ? components : 4;
    return handOver(pixels, w, h, 4, got, width, height);
}

// Chooses the decoder for bytes in memory and sets got to the channels delivered. WebP and SVG are
// tested first and have no fallback. A palette PNG tries libpng and then stb_image, other data
// tries stb_image and then libpng, so each of the two gets one attempt at most. Width and height
// change only when a decode succeeded.
std::uint8_t* decodeBytes(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                          int components, int& got) {
    if (!bytes || length == 0 || length > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return nullptr;
    if (isWebP(bytes, length))
        return decodeWebP(bytes, length, width, height, components, got);
    if (svgimage::isSvg(bytes, length))
        return decodeSvg(bytes, length, width, height, components, got);
    int w = 0, h = 0, fileComponents = 0;
    std::uint8_t* pixels = nullptr;
    const bool palette = isPalettePng(bytes, length);
    if (palette)
        pixels = ImageCodec::decodePNG(bytes, length, &w, &h, components, &got);
    // Also reached when libpng refused a palette PNG, which gives stb_image the second try.
    if (!pixels) {
        pixels = stbimage::load(bytes, length, &w, &h, &fileComponents, components);
        if (pixels)
            got = components ? components : fileComponents;
    }
    // A palette PNG has already been through libpng, so only the others try it here; data that is
    // not PNG fails its signature check at once.
    if (!pixels && !palette)
        pixels = ImageCodec::decodePNG(bytes, length, &w, &h, components, &got);
    if (pixels) {
        *width = w;
        *height = h;
    }
    return pixels;
}

} // namespace

std::uint8_t* ImageCodec::decodeMemory(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                       GLenum glType, int components, bool premultiply, bool flip,
                                       int* outComponents) {
    if (!width || !height || components < 0 || components > 4)
        return nullptr;
    int got = 0;
    // Asking for 3 channels with premultiply decodes 4, multiplies the colours by the alpha, and
    // lets postProcess drop it. Decoding 3 straight away would lose the alpha before it was used.
    // With 0 the file's own channels are kept, so an RGB file has nothing to multiply.
    const int decoded = premultiply && components > 0 ? 4 : components;
    std::uint8_t* pixels = decodeBytes(bytes, length, width, height, decoded, got);
    if (!pixels)
        return nullptr;
    pixels = postProcess(pixels, *width, *height, got, glType, premultiply, flip, components);
    if (outComponents)
        *outComponents = got;
    return pixels;
}

std::uint8_t* ImageCodec::decodeFile(const char* path, int* width, int* height, GLenum glType, int components,
                                     bool premultiply, bool flip, int* outComponents) {
    if (!path || !width || !height || components < 0 || components > 4)
        return nullptr;
    int got = 0;
    // Keeps the caller's count for postProcess, because components is raised to 4 below when an
    // alpha is needed for the premultiply.
    const int wanted = components;
    if (premultiply && components > 0)
        components = 4;
    // Decoded from the whole file in memory, never from the open stream: the
    // decoder fills a truncated file's missing pixels differently from a
    // stream than from memory, and the picture must not depend on the road.
    // Relative paths live in the open packages.
    ByteBuffer data = ImageFileSource::readFile(path);
    // A missing file and an empty one end the same way here, as null.
    if (data.isEmpty())
        return nullptr;
    std::uint8_t* pixels = decodeBytes(data.getBytes(), static_cast<std::size_t>(data.getSize()), width,
                                       height, components, got);
    if (!pixels)
        return nullptr;
    pixels = postProcess(pixels, *width, *height, got, glType, premultiply, flip, wanted);
    if (outComponents)
        *outComponents = got;
    return pixels;
}

// Releases the blocks the decoders and encoders hand out. They all come from malloc, so new and
// delete must not be mixed in.
void ImageCodec::freePixels(void* pixels) {
    std::free(pixels);
}

// Divides the colours of RGBA pixels by their alpha, in place, rounding to the nearest value. A
// colour of 100 at alpha 127 gives (25500 + 63) / 127 = 201. premultiplyAlpha rounds down, so a
// round trip need not return the exact byte.
void ImageCodec::unpremultiplyAlpha(std::uint8_t* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::uint8_t* px = pixels + i * 4;
        const unsigned a = px[3];
        // Alpha 0 would divide by zero and holds no colour to recover; alpha 255 would give the
        // same bytes back.
        if (a == 0 || a == 255)
            continue;
        // The clamp matters when a colour is larger than its alpha: 200 at alpha 100 works out as
        // 510, which would wrap in a byte.
        for (int k = 0; k < 3; k++)
            px[k] = static_cast<std::uint8_t>(std::min(255u, (px[k] * 255u + a / 2) / a));
    }
}

// Takes over the malloc'ed RGBA block and returns it, or a new block in its place; on null the
// input is gone as well. Passing the format on makes the reduction pick channels as an upload
// does: a pixel of 10, 20, 30, 40 gives 10 for GL_LUMINANCE, 40 for GL_ALPHA, and 10, 40 for
// GL_LUMINANCE_ALPHA.
std::uint8_t* ImageCodec::prepareRGBA(std::uint8_t* rgba, int width, int height, GLenum glType, GLenum format,
                                      bool premultiply, bool flip) {
    int got = 4;
    return postProcess(rgba, width, height, got, glType, premultiply, flip, componentsForFormat(format),
                       format);
}

// --- libpng -------------------------------------------------------------------------------------

namespace {

// The cursor libpng reads through. offset never passes length, which lets pngReadData subtract the
// two without wrapping.
struct PngMemoryReader {
    const std::uint8_t* bytes;
    std::size_t length;
    std::size_t offset;
};

// libpng requires that its error function does not return. The jump lands at the setjmp of
// whichever function created the png struct, so png_error can be used below as a way out that also
// cleans up.
void pngUserError(png_structp png, png_const_charp message) {
    Logger::log(LOG_ERROR, "libpng_user_error_fn : %s.", message ? message : "");
    png_longjmp(png, 1);
}

// Returns normally, so libpng carries on after a warning and the picture is still decoded or
// written.
void pngUserWarning(png_structp, png_const_charp message) {
    Logger::log(LOG_ERROR, "libpng_user_warning_fn : %s.", message ? message : "");
}

void pngReadData(png_structp png, png_bytep out, png_size_t count) {
    auto* r = static_cast<PngMemoryReader*>(png_get_io_ptr(png));
    // The count is compared with what is left, rather than added to the offset, so a huge count
    // cannot wrap around and pass.
    if (!r || count > r->length - r->offset) {
        // Short data ends the decode: libpng would otherwise go on with
        // bytes that were never read.
        Logger::log(LOG_ERROR, "libpng_user_read_data past buffer");
        png_longjmp(png, 1);
    }
    std::memcpy(out, r->bytes + r->offset, count);
    r->offset += count;
}

// A growing malloc'ed block: size bytes are written, capacity are allocated, and size never
// exceeds capacity. The finished block is handed to the caller of encodePNGRows as it is.
struct PngWriteBuffer {
    std::uint8_t* data;
    std::size_t size;
    std::size_t capacity;
};

void pngWriteData(png_structp png, png_bytep chunk, png_size_t count) {
    auto* b = static_cast<PngWriteBuffer*>(png_get_io_ptr(png));
    if (count > b->capacity - b->size) {
        // Doubling the larger of the old capacity and the chunk always makes enough room. With
        // 16384 allocated, 16000 used and a chunk of 8192, the block grows to 32768 and 24192 are
        // used.
        std::size_t capacity = 2 * (b->capacity > count ? b->capacity : count);
        auto* grown = static_cast<std::uint8_t*>(std::realloc(b->data, capacity));
        // A failed realloc leaves the old block valid and b->data still points to it, so the error
        // path of encodePNGRows can free it.
        if (!grown) {
            // A dropped chunk would leave a corrupt file that looks complete.
            png_error(png, "out of memory");
        }
        b->data = grown;
        b->capacity = capacity;
    }
    std::memcpy(b->data + b->size, chunk, count);
    b->size += count;
}

// Nothing to flush in a memory buffer, but the function must exist: given null, libpng may fall
// back to its own flush, which treats the io pointer as a FILE.
void pngFlush(png_structp) {}

} // namespace

// Decodes a PNG to 8-bit channels: libpng's transforms even out the many PNG layouts first, and
// convertChannels then makes the count asked for, 0 keeping the picture's own. From the setjmp on,
// a libpng error jumps back there, frees both blocks and returns null. Width, height and the
// channel count are written only on success.
std::uint8_t* ImageCodec::decodePNG(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                    int components, int* outComponents) {
    if (!bytes || length < 8 || png_sig_cmp(bytes, 0, 8) != 0)
        return nullptr;
    if (components < 0 || components > 4)
        return nullptr;

    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, pngUserError, pngUserWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return nullptr;
    }
    PngMemoryReader reader{bytes, length, 0};
    // Everything freed on the error path lives outside the C++ object model.
    std::uint8_t* volatile rows = nullptr;
    png_bytep* volatile rowPointers = nullptr;
    // Set before the first call that reads data, since any later libpng call may jump back here.
    // rows and rowPointers change after this point and are read after a jump, so they must be
    // volatile; while still null, freeing them does nothing.
    if (setjmp(png_jmpbuf(png))) {
        std::free(rows);
        std::free(rowPointers);
        png_destroy_read_struct(&png, &info, nullptr);
        return nullptr;
    }
    // libpng keeps the address of reader, a local that stays alive until the read struct is
    // destroyed in this same function.
    png_set_read_fn(png, &reader, pngReadData);
    png_read_info(png, info);

    const png_uint_32 w = png_get_image_width(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const int colorType = png_get_color_type(png, info);
    const int bitDepth = png_get_bit_depth(png, info);
    // The transforms have to be requested between png_read_info and png_read_update_info. Together
    // they bring each layout to 8 bits per channel: 16-bit samples lose their low byte, and small
    // greys are scaled to the full range, so a 1-bit white becomes 255.
    png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8)
        png_set_expand_gray_1_2_4_to_8(png);
    // A palette gives its colours, not its indices: callers read channels.
    if (colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    // Transparency kept in a separate chunk becomes a real alpha channel. A palette picture with
    // such a chunk ends with 4 channels, one without it with 3.
    if (png_get_valid(png, info, PNG_INFO_tRNS))
        png_set_tRNS_to_alpha(png);
    // Lets png_read_image make the several passes of an interlaced picture; it too must precede
    // the update below.
    png_set_interlace_handling(png);
    // Applies the requested transforms to info. The channel count and row size read next describe
    // the output rows, not the rows in the file.
    png_read_update_info(png, info);

    const int channels = png_get_channels(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::size_t total = 0;
    // Confirms that the rows are tightly packed at one byte per channel, as the row pointers and
    // convertChannels assume, and that both sizes fit an int. The earlier reads of w and h are
    // unsigned, so a large value must be caught here before the casts.
    if (w == 0 || h == 0 || w > 0x7FFFFFFF || h > 0x7FFFFFFF || channels < 1 || channels > 4 ||
        rowBytes != static_cast<std::size_t>(w) * static_cast<std::size_t>(channels) ||
        !pixelBytes(static_cast<int>(w), static_cast<int>(h), channels, total)) {
        // Not a plain return: through pngUserError it jumps to the cleanup above, which also
        // destroys the png structs.
        png_error(png, "unsupported image layout");
    }
    rows = static_cast<std::uint8_t*>(std::malloc(total));
    rowPointers = static_cast<png_bytep*>(std::malloc(sizeof(png_bytep) * h));
    if (!rows || !rowPointers)
        png_error(png, "out of memory");
    // All rows point into one block, so the finished picture is contiguous although libpng is
    // given an array of rows.
    for (png_uint_32 y = 0; y < h; ++y)
        rowPointers[y] = rows + rowBytes * y;
    png_read_image(png, rowPointers);
    // Reads the rest of the file after the pixels. An error there also jumps to the cleanup, so
    // the picture is given up even though its rows were complete.
    png_read_end(png, nullptr);

    // No libpng call that can jump follows, so from here on the blocks are freed by hand.
    std::free(rowPointers);
    png_destroy_read_struct(&png, &info, nullptr);

    std::uint8_t* result = rows;
    int got = channels;
    if (components != 0 && components != channels) {
        result = convertChannels(rows, static_cast<int>(w), static_cast<int>(h), channels, components);
        std::free(rows);
        if (!result)
            return nullptr;
        got = components;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    if (outComponents)
        *outComponents = got;
    return result;
}

// --- pixel operations -------------------------------------------------------------------------------

std::uint8_t* ImageCodec::convertChannels(const std::uint8_t* pixels, int width, int height, int from,
                                          int to) {
    // Each pixel is widened to RGBA and narrowed again, so one pair of switches covers all 16
    // combinations. Grey spreads to the three colours, a missing alpha becomes 255, and an alpha
    // that is not wanted is dropped without touching the colours. The source block stays the
    // caller's.
    if (!pixels || from < 1 || from > 4 || to < 1 || to > 4)
        return nullptr;
    std::size_t outBytes = 0;
    if (!pixelBytes(width, height, to, outBytes))
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(std::malloc(outBytes));
    if (!out)
        return nullptr;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = pixels + i * static_cast<std::size_t>(from);
        std::uint8_t r, g, b, a = 255;
        switch (from) {
        case 1:
            r = g = b = s[0];
            break;
        case 2:
            r = g = b = s[0];
            a = s[1];
            break;
        case 3:
            r = s[0];
            g = s[1];
            b = s[2];
            break;
        default:
            r = s[0];
            g = s[1];
            b = s[2];
            a = s[3];
            break;
        }
        std::uint8_t* d = out + i * static_cast<std::size_t>(to);
        // The weights add up to 256, so a grey keeps its value: 255 * 256 >> 8 is 255 again. Pure
        // red gives 255 * 77 >> 8 = 76.
        const auto grey = static_cast<std::uint8_t>((r * 77 + g * 150 + b * 29) >> 8);
        switch (to) {
        case 1:
            d[0] = grey;
            break;
        case 2:
            d[0] = grey;
            d[1] = a;
            break;
        case 3:
            d[0] = r;
            d[1] = g;
            d[2] = b;
            break;
        default:
            d[0] = r;
            d[1] = g;
            d[2] = b;
            d[3] = a;
            break;
        }
    }
    return out;
}

// Packs 8-bit channels into one 16-bit word per pixel, with red in the highest bits. The channel
// count has to match the type exactly: 4 for the two types with alpha, 3 for 5_6_5. The result is
// a new block and the input remains the caller's.
std::uint16_t* ImageCodec::convertPixels(const std::uint8_t* pixels, int width, int height, int components,
                                         GLenum glType) {
    int needed = 0;
    const char* name = nullptr;
    switch (glType) {
    case GL_UNSIGNED_SHORT_4_4_4_4:
        needed = 4;
        name = "GL_UNSIGNED_SHORT_4_4_4_4";
        break;
    case GL_UNSIGNED_SHORT_5_5_5_1:
        needed = 4;
        name = "GL_UNSIGNED_SHORT_5_5_5_1";
        break;
    case GL_UNSIGNED_SHORT_5_6_5:
        needed = 3;
        name = "GL_UNSIGNED_SHORT_5_6_5";
        break;
    default:
        return nullptr;
    }
    if (components != needed) {
        Logger::log(LOG_ERROR, "convert_pixels failed: %s with %d components", name, components);
        return nullptr;
    }
    std::size_t count = 0;
    if (!pixels || !pixelBytes(width, height, 2, count))
        return nullptr;
    // pixelBytes checked the size of the output, two bytes a pixel; halving it gives the number of
    // pixels for the loop.
    count /= 2;
    auto* out = static_cast<std::uint16_t*>(std::malloc(count * sizeof(std::uint16_t)));
    if (!out)
        return nullptr;
    const std::uint8_t* p = pixels;
    for (std::size_t i = 0; i < count; ++i, p += needed) {
        const unsigned r = p[0], g = p[1], b = p[2];
        switch (glType) {
        case GL_UNSIGNED_SHORT_4_4_4_4:
            // The top four bits of each channel are kept. Red 255, green 128, blue 0, alpha 255
            // pack to 0xF80F.
            out[i] = static_cast<std::uint16_t>((r >> 4) << 12 | (g >> 4) << 8 | (b >> 4) << 4 | (p[3] >> 4));
            break;
        case GL_UNSIGNED_SHORT_5_5_5_1:
            // One bit is left for alpha, and any value above zero sets it. Red 255, green 128,
            // blue 0 with alpha 1 pack to 0xFC01.
            out[i] = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 |
                                                (p[3] != 0 ? 1 : 0));
            break;
        default:
            // Green keeps six bits and the others five. Red 255, green 128, blue 0 pack to 0xFC00.
            out[i] = static_cast<std::uint16_t>((r >> 3) << 11 | (g >> 2) << 5 | (b >> 3));
            break;
        }
    }
    return out;
}

// Converts a float to a 16-bit half, rounding to nearest and ties to the even value. 1.0 has float
// exponent 127, which becomes 15 and gives 0x3C00; 128 / 255 gives 0x3804.
std::uint16_t ImageCodec::toHalf(float value) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const std::uint32_t sign = (bits >> 16) & 0x8000u;
    // Takes off the float's exponent bias of 127 and adds the half's of 15. The result is signed
    // because small values go below zero and are handled apart.
    const int exponent = static_cast<int>((bits >> 23) & 0xFF) - 127 + 15;
    std::uint32_t mantissa = bits & 0x7FFFFFu;
    // Beyond the largest half exponent the result is infinity with the sign kept.
    if (exponent >= 31)
        return static_cast<std::uint16_t>(sign | 0x7C00u);
    if (exponent <= 0) {
        // Below 2^-25 even rounding up cannot reach the smallest half, so only the signed zero is
        // left. Byte 0 from widenPixels takes this way.
        if (exponent < -10)
            return static_cast<std::uint16_t>(sign);
        // A subnormal half has no implied leading 1, so the float's own must be written into the
        // mantissa before the shift. For 2^-15 the exponent is 0 and the shift 14, and 0x800000 >>
        // 14 gives 0x200, or 512 steps of 2^-24.
        mantissa |= 0x800000u;
        const int shift = 14 - exponent;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1);
        const std::uint32_t halfway = 1u << (shift - 1);
        if (rest > halfway || (rest == halfway && (half & 1)))
            ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(exponent) << 10) | (mantissa >> 13);
    // The 13 bits cut off decide the rounding: above 0x1000 goes up, and exactly 0x1000 goes up
    // only when the kept value is odd.
    const std::uint32_t rest = mantissa & 0x1FFFu;
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1)))
        ++half; // a carry into the exponent is still the right value
    return static_cast<std::uint16_t>(sign | half);
}

// Makes one float or half per channel, scaled from 0..255 to 0..1, so 255 becomes exactly 1.0.
// Only GL_FLOAT selects 4 bytes; any other type gets halves, so callers must test the type first,
// as postProcess does.
void* ImageCodec::widenPixels(const std::uint8_t* pixels, int width, int height, int components,
                              GLenum glType) {
    const std::size_t size = glType == GL_FLOAT ? 4 : 2;
    std::size_t count = 0;
    if (!pixels || components < 1 || components > 4 || !pixelBytes(width, height, components, count))
        return nullptr;
    void* out = std::malloc(count * size);
    if (!out)
        return nullptr;
    for (std::size_t i = 0; i < count; ++i) {
        const float v = static_cast<float>(pixels[i]) / 255.0f;
        if (size == 4)
            static_cast<float*>(out)[i] = v;
        else
            static_cast<std::uint16_t*>(out)[i] = toHalf(v);
    }
    return out;
}

// Multiplies the colours of RGBA pixels by their alpha. Source and destination may be the same
// block, since each pixel is read no later than it is written.
void ImageCodec::premultiplyAlpha(const std::uint8_t* source, std::uint8_t* destination, int width,
                                  int height, int rowAlignment) {
    if (!source || !destination || width <= 0 || height <= 0)
        return;
    const std::size_t align = rowAlignment > 0 ? static_cast<std::size_t>(rowAlignment) : 1;
    // Rounds the row length up to the alignment: 3 pixels are 12 bytes, which become 16 at an
    // alignment of 8. Both buffers must use that stride; postProcess passes 1 for tight rows.
    const std::size_t rowBytes = (static_cast<std::size_t>(width) * 4 + align - 1) / align * align;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* s = source + rowBytes * static_cast<std::size_t>(y);
        std::uint8_t* d = destination + rowBytes * static_cast<std::size_t>(y);
        for (int x = 0; x < width; ++x, s += 4, d += 4) {
            // Adding 1 lets a shift stand in for a division by 255 and keeps both ends exact:
            // alpha 255 multiplies by 256 and changes nothing, alpha 0 gives 0. A colour of 200 at
            // alpha 127 becomes 200 * 128 >> 8 = 100.
            const unsigned a = s[3] + 1u;
            d[0] = static_cast<std::uint8_t>((s[0] * a) >> 8);
            d[1] = static_cast<std::uint8_t>((s[1] * a) >> 8);
            d[2] = static_cast<std::uint8_t>((s[2] * a) >> 8);
            d[3] = s[3];
        }
    }
}

void ImageCodec::flipRows(void* destination, const void* source, std::size_t rowBytes, std::size_t rowCount) {
    if (!destination || !source || rowBytes == 0 || rowCount == 0)
        return;
    auto* dst = static_cast<std::uint8_t*>(destination);
    const auto* src = static_cast<const std::uint8_t*>(source);
    // Separate buffers are copied row by row. They must not overlap in part, because only an
    // identical pointer leads to the swapping loop below.
    if (dst != src) {
        for (std::size_t i = 0; i < rowCount; ++i)
            std::memcpy(dst + (rowCount - 1 - i) * rowBytes, src + i * rowBytes, rowBytes);
        return;
    }
    // Room for a row of 2048 RGBA pixels, so only wider rows need an allocation for the swap.
    std::uint8_t stackRow[8192];
    std::uint8_t* tmp =
        rowBytes <= sizeof stackRow ? stackRow : static_cast<std::uint8_t*>(std::malloc(rowBytes));
    if (!tmp)
        return;
    // Swaps from both ends towards the middle. Of 5 rows, 0 and 4 change places, then 1 and 3, and
    // row 2 stays. The early return for no rows keeps rowCount - 1 from wrapping.
    for (std::size_t top = 0, bottom = rowCount - 1; top < bottom; ++top, --bottom) {
        std::memcpy(tmp, dst + top * rowBytes, rowBytes);
        std::memcpy(dst + top * rowBytes, dst + bottom * rowBytes, rowBytes);
        std::memcpy(dst + bottom * rowBytes, tmp, rowBytes);
    }
    if (tmp != stackRow)
        std::free(tmp);
}

std::uint8_t* ImageCodec::resize(const std::uint8_t* pixels, int width, int height, int components,
                                 int outWidth, int outHeight) {
    std::size_t bytes = 0;
    if (!pixels || width <= 0 || height <= 0 || !pixelBytes(outWidth, outHeight, components, bytes))
        return nullptr;
    auto* out = static_cast<std::uint8_t*>(std::malloc(bytes));
    if (!out)
        return nullptr;
    // A stride of 0 tells stb that rows are tightly packed, on both sides. The result is a new
    // block of the new size, and the input is left to the caller.
    if (!stbir_resize_uint8(pixels, width, height, 0, out, outWidth, outHeight, 0, components)) {
        std::free(out);
        return nullptr;
    }
    return out;
}

// --- encoding -----------------------------------------------------------------------------------------

std::uint8_t* ImageCodec::encodePNG(bool flip, const std::uint8_t* pixels, int width, int height,
                                    std::size_t* outLength, int components) {
    if (outLength)
        *outLength = 0;
    // Tested here because the row callback computes an address from pixels, and an address built
    // on null would look like a real row to encodePNGRows.
    if (!pixels)
        return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(components);
    // Flipping needs no copy, as the callback counts rows from the bottom: of 3 rows, the first
    // one written is row 2.
    return encodePNGRows(
        width, height, components,
        [&](int i) { return pixels + rowBytes * static_cast<std::size_t>(flip ? height - 1 - i : i); },
        outLength);
}

// Writes an 8-bit PNG one row at a time, so the caller needs no complete picture in memory. A null
// row abandons the encoding. The result is malloc'ed and belongs to the caller; outLength is 0
// unless the encoding succeeds.
std::uint8_t* ImageCodec::encodePNGRows(int width, int height, int components, const RowSource& rowAt,
                                        std::size_t* outLength) {
    if (outLength)
        *outLength = 0;
    std::size_t total = 0;
    if (!rowAt || components < 1 || components > 4 || !pixelBytes(width, height, components, total))
        return nullptr;
    // Indexed by the component count; entry 0 only fills the place, as a count of 0 was refused
    // above.
    static constexpr int kColorTypes[5] = {0, PNG_COLOR_TYPE_GRAY, PNG_COLOR_TYPE_GRAY_ALPHA,
                                           PNG_COLOR_TYPE_RGB, PNG_COLOR_TYPE_RGB_ALPHA};

    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngUserError, pngUserWarning);
    if (!png)
        return nullptr;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return nullptr;
    }
    // Starts with the size of the picture at 4 bytes a pixel, which compressed data seldom
    // exceeds, so pngWriteData rarely has to grow it. A 10 x 10 picture would give 400 and gets
    // the minimum of 16384.
    const std::size_t start = std::max<std::size_t>(static_cast<std::size_t>(width) * 4 * height, 16384);
    PngWriteBuffer buffer{static_cast<std::uint8_t*>(std::malloc(start)), 0, start};
    if (!buffer.data) {
        png_destroy_write_struct(&png, &info);
        return nullptr;
    }
    // The error path reads the buffer through this pointer, so it sees the block as pngWriteData
    // last left it, after any realloc.
    PngWriteBuffer* volatile out = &buffer;
    if (setjmp(png_jmpbuf(png))) {
        std::free(out->data);
        png_destroy_write_struct(&png, &info);
        return nullptr;
    }
    png_set_write_fn(png, out, pngWriteData, pngFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 kColorTypes[components], PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // The termination test runs at rows 63, 127 and so on, so a picture of fewer than 64 rows is
    // finished in any case. An abandoned encoding leaves like a callback that returned null.
    for (int i = 0; i < height; ++i) {
        // A picture of hundreds of megapixels takes many seconds: a request
        // to end the process abandons it.
        const std::uint8_t* row = i % 64 == 63 && platform::terminationRequested() ? nullptr : rowAt(i);
        if (!row) {
            std::free(out->data);
            png_destroy_write_struct(&png, &info);
            return nullptr;
        }
        // The cast only fits libpng's parameter type; the row is read, not changed.
        png_write_row(png, const_cast<png_bytep>(row));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    if (outLength)
        *outLength = out->size;
    return out->data;
}

std::string ImageCodec::toDataURL(const std::uint8_t* rgba, int width, int height, bool flip, int outWidth,
                                  int outHeight, const PictureFormat& format) {
    // A target size below 1 means the picture's own size, for each dimension by itself.
    if (outWidth < 1)
        outWidth = width;
    if (outHeight < 1)
        outHeight = height;
    if (!rgba)
        return {};
    const std::uint8_t* source = rgba;
    std::uint8_t* resized = nullptr;
    if (outWidth != width || outHeight != height) {
        resized = resize(rgba, width, height, 4, outWidth, outHeight);
        if (!resized) {
            Logger::log(LOG_ERROR, "Image::toDataURL: resizing %dx%d to %dx%d failed", width, height,
                        outWidth, outHeight);
            return {};
        }
        source = resized;
    }
    const std::size_t rowBytes = static_cast<std::size_t>(outWidth) * 4;
    // Resizing came first, so the flip counts in rows of the output height. source may point into
    // resized, which is therefore freed only once the encoding is done.
    std::string url = toDataURLRows(
        outWidth, outHeight,
        [&](int i) { return source + rowBytes * static_cast<std::size_t>(flip ? outHeight - 1 - i : i); },
        format);
    std::free(resized);
    return url;
}

// The type is compared without regard to ASCII case. A type that is neither JPEG nor WebP leaves
// the default kind in place.
PictureFormat PictureFormat::of(std::string_view mimeType, double quality) {
    std::string type(mimeType);
    for (char& ch : type)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
    PictureFormat format;
    if (type == "image/jpeg")
        format.kind = JPEG;
    else if (type == "image/webp")
        format.kind = WEBP;
    // A NaN fails both comparisons, so it counts as not given, like 1.5 or -1. The default is then
    // 0.8 for WebP and 0.92 for the rest.
    const bool given = quality >= 0.0 && quality <= 1.0;
    format.quality = static_cast<float>(given ? quality : format.kind == WEBP ? 0.8 : 0.92);
    return format;
}

// Names the format really written: toDataURLRows also treats every kind other than JPEG and WebP
// as PNG, so the label fits the bytes.
const char* PictureFormat::mimeType() const {
    return kind == JPEG ? "image/jpeg" : kind == WEBP ? "image/webp" : "image/png";
}

namespace {

// manager has to stay the first member: libjpeg knows only its address, and jpegFailed casts that
// back to the whole struct to reach the jump buffer.
struct JpegFailure {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg's own error_exit ends the process. Jumping back to encodeJPEGRows turns a failed
// encoding into a null result.
[[noreturn]] void jpegFailed(j_common_ptr info) {
    std::longjmp(reinterpret_cast<JpegFailure*>(info->err)->jump, 1);
}

} // namespace

// Encodes RGBA rows as JPEG, which has no alpha, by laying them over black. quality runs from 0 to
// 1. A null row or a request to end the process frees everything and returns null; outLength is
// written only on success.
std::uint8_t* ImageCodec::encodeJPEGRows(int width, int height, const RowSource& rowAt, float quality,
                                         std::size_t* outLength) {
    if (width <= 0 || height <= 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        return nullptr;
    jpeg_compress_struct info{};
    JpegFailure failure{};
    info.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = jpegFailed;
    unsigned char* out = nullptr;
    unsigned long length = 0;
    // Set before the jump can come back, read after it: volatile.
    std::uint8_t* volatile row = nullptr;
    // Placed before jpeg_create_compress, which can itself report an error. The struct was zeroed
    // at its declaration, so destroying it is valid even if creation never finished.
    if (setjmp(failure.jump)) {
        jpeg_destroy_compress(&info);
        std::free(out);
        std::free(row);
        return nullptr;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &length);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    // Rounded rather than cut, so a product just under a whole number, as float arithmetic can
    // give, does not lose a step.
    jpeg_set_quality(&info, static_cast<int>(std::lround(quality * 100.0f)), TRUE);
    row = static_cast<std::uint8_t*>(std::malloc(static_cast<std::size_t>(width) * 3));
    if (!row) {
        jpeg_destroy_compress(&info);
        return nullptr;
    }
    jpeg_start_compress(&info, TRUE);
    for (int y = 0; y < height; y++) {
        const std::uint8_t* rgba = rowAt(y);
        if (!rgba || platform::terminationRequested()) {
            jpeg_destroy_compress(&info);
            std::free(out);
            std::free(row);
            return nullptr;
        }
        for (int x = 0; x < width; x++) {
            const unsigned a = rgba[x * 4 + 3];
            // Multiplies by alpha with rounding: 200 at alpha 128 gives (25600 + 127) / 255 = 100,
            // and a fully transparent pixel turns black. The callback's rows must hold colours
            // that are not yet multiplied.
            for (int k = 0; k < 3; k++)
                row[x * 3 + k] = static_cast<std::uint8_t>((rgba[x * 4 + k] * a + 127) / 255);
        }
        JSAMPROW rows[1] = {row};
        jpeg_write_scanlines(&info, rows, 1);
    }
    // Only now are out and length complete, so both are read after this call.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    std::free(row);
    // jpeg_mem_dest's buffer is malloc'ed: it is handed out as it is.
    *outLength = length;
    return out;
}

// Collects all rows first, because libwebp's simple encoders take one contiguous picture. quality
// runs from 0 to 1, and a null row ends the work with nothing written.
std::uint8_t* ImageCodec::encodeWebPRows(int width, int height, const RowSource& rowAt, float quality,
                                         std::size_t* outLength) {
    if (width <= 0 || height <= 0 || width > WEBP_MAX_DIMENSION || height > WEBP_MAX_DIMENSION)
        return nullptr;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> pixels;
    // A large picture may not fit in memory; catching the exception turns that into the null the
    // other encoders return.
    try {
        pixels.resize(rowBytes * static_cast<std::size_t>(height));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    for (int y = 0; y < height; y++) {
        const std::uint8_t* rgba = rowAt(y);
        if (!rgba)
            return nullptr;
        std::memcpy(pixels.data() + rowBytes * static_cast<std::size_t>(y), rgba, rowBytes);
    }
    std::uint8_t* encoded = nullptr;
    // Quality 1 selects the lossless encoder; anything below is lossy on libwebp's scale of 0 to
    // 100, so 0.8 is passed as 80.
    const std::size_t length =
        quality >= 1.0f
            ? WebPEncodeLosslessRGBA(pixels.data(), width, height, static_cast<int>(rowBytes), &encoded)
            : WebPEncodeRGBA(pixels.data(), width, height, static_cast<int>(rowBytes), quality * 100.0f,
                             &encoded);
    if (length == 0 || !encoded)
        return nullptr;
    // Handed out as a malloc'ed block like the other encoders' results.
    auto* out = static_cast<std::uint8_t*>(std::malloc(length));
    if (out)
        std::memcpy(out, encoded, length);
    // libwebp's block must go back through its own function, while callers use std::free; hence
    // the copy above.
    WebPFree(encoded);
    *outLength = length;
    return out;
}

// Runs the encoder for the format, always on RGBA rows, and puts the base64 of its bytes behind
// the header. An empty string means the encoding failed or was abandoned.
std::string ImageCodec::toDataURLRows(int width, int height, const RowSource& rowAt,
                                      const PictureFormat& format) {
    std::size_t length = 0;
    std::uint8_t* bytes =
        format.kind == PictureFormat::JPEG   ? encodeJPEGRows(width, height, rowAt, format.quality, &length)
        : format.kind == PictureFormat::WEBP ? encodeWebPRows(width, height, rowAt, format.quality, &length)
                                             : encodePNGRows(width, height, 4, rowAt, &length);
    if (!bytes) {
        // Abandoned for the process's end is no failure worth a line.
        if (!platform::terminationRequested())
            Logger::log(LOG_ERROR, "Image::toDataURL: %s encoding of %dx%d failed", format.mimeType(), width,
                        height);
        return {};
    }
    std::string url = std::string("data:") + format.mimeType() + ";base64,";
    url += Base64::encode(bytes, length);
    std::free(bytes);
    return url;
}

// Gives two kinds of answer: for a data URL its body, still in base64, and otherwise the text
// before a '?', so a.png?v=2 gives a.png. Text with neither gives an empty string, so the caller
// has to keep the original.
std::string ImageCodec::parseDataURL(std::string_view text) {
    const std::size_t found = text.find("data:image");
    if (found != std::string_view::npos) {
        // The search starts behind the 10 characters of data:image. In data:image/png;base64,AAAA
        // the slash is at 10, the semicolon at 14, and the body starts 8 characters later at 22.
        const std::size_t slash = text.find('/', found + 10);
        if (slash == std::string_view::npos)
            return {};
        const std::size_t semicolon = text.find(';', slash);
        // Without ";base64," there is no body to take.
        if (semicolon == std::string_view::npos || semicolon + 8 > text.size())
            return {};
        return std::string(text.substr(semicolon + 8));
    }
    const std::size_t query = text.find('?');
    if (query != std::string_view::npos)
        return std::string(text.substr(0, query));
    return {};
}

namespace {

// stb's write callback returns nothing, so a short write can only be noticed afterwards, through
// ferror in writeImageFile.
void writeToFile(void* context, void* data, int size) {
    auto* f = static_cast<FILE*>(context);
    if (size > 0 &&
        std::fwrite(data, 1, static_cast<std::size_t>(size), f) != static_cast<std::size_t>(size)) {
        // Remembered by the stream's error flag, checked after the write.
    }
}

} // namespace

// Resizes, then flips, then writes the file. For JPEG, quality is on stb's scale of 1 to 100,
// unlike the 0 to 1 of PictureFormat; PNG ignores it. The pixels stay the caller's, since resizing
// and flipping work on copies.
bool ImageCodec::writeImageFile(const char* path, const std::uint8_t* pixels, int width, int height,
                                bool flip, int outWidth, int outHeight, int components, float quality,
                                bool jpeg) {
    const char* shownPath = path ? path : "(null)";
    if (!path || !pixels || components < 1 || components > 4 || width <= 0 || height <= 0 || outWidth <= 0 ||
        outHeight <= 0) {
        Logger::log(LOG_ERROR,
                    "Image::writeImageFile: nothing to write to %s (%dx%d -> %dx%d, %d components)",
                    shownPath, width, height, outWidth, outHeight, components);
        return false;
    }
    const std::uint8_t* source = pixels;
    std::uint8_t* scratch = nullptr;
    if (outWidth != width || outHeight != height) {
        scratch = resize(pixels, width, height, components, outWidth, outHeight);
        if (!scratch) {
            Logger::log(LOG_ERROR, "Image::writeImageFile: resizing for %s failed", shownPath);
            return false;
        }
        source = scratch;
    }

    bool ok = false;
    if (jpeg) {
        // Flip by copy: stb's own flip switch is process-wide.
        std::uint8_t* flipped = nullptr;
        if (flip) {
            const std::size_t rowBytes =
                static_cast<std::size_t>(outWidth) * static_cast<std::size_t>(components);
            // Sized for the output picture, as the flip follows the resize. If the allocation
            // fails the write below is skipped and ok stays false.
            flipped = static_cast<std::uint8_t*>(std::malloc(rowBytes * static_cast<std::size_t>(outHeight)));
            if (flipped) {
                flipRows(flipped, source, rowBytes, static_cast<std::size_t>(outHeight));
                source = flipped;
            }
        }
        if (!flip || flipped) {
            if (FILE* f = std::fopen(path, "wb")) {
                ok = stbi_write_jpg_to_func(writeToFile, f, outWidth, outHeight, components, source,
                                            static_cast<int>(quality)) != 0;
                // The error flag has to be read before the stream is closed.
                ok = (std::ferror(f) == 0) && ok;
                // Closing writes out what is still buffered, so a full disk may show only here;
                // its result counts even when each write seemed to work.
                ok = (std::fclose(f) == 0) && ok;
            }
        }
        std::free(flipped);
    } else {
        std::size_t length = 0;
        // encodePNG flips through its row order, so this branch needs no flipped copy.
        std::uint8_t* png = encodePNG(flip, source, outWidth, outHeight, &length, components);
        if (png) {
            if (FILE* f = std::fopen(path, "wb")) {
                ok = std::fwrite(png, 1, length, f) == length;
                ok = (std::fclose(f) == 0) && ok;
            }
            std::free(png);
        }
    }
    std::free(scratch);
    if (!ok) {
        Logger::log(LOG_ERROR, "Image::writeImageFile: could not write %s file %s", jpeg ? "JPEG" : "PNG",
                    shownPath);
        // Takes away a partly written file, so that a later reader does not find a broken picture
        // under this path.
        std::remove(path);
    }
    return ok;
}

} // namespace nimbo
