#pragma once
// A picture known by a process-wide id, loaded from a base64 data URL or from
// a file path. Loading reads only the header (size and channels) on a worker
// thread and keeps the source (the encoded bytes, or the path); the pixels are
// decoded again each time a texture is made from the image. The codecs
// themselves are in ImageCodec; the static forms here are the engine's names
// for them.
#include <GLES2/gl2.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/graphics/image/ImageCodec.h"
#include "engine/runtime/base/ByteBuffer.h"
#include "engine/runtime/script/ScriptObject.h"

namespace nimbo {

class NativeContext;

class Image : public ScriptObject {
public:
    enum SourceKind : std::int32_t { SOURCE_NONE = 0, SOURCE_PATH = 1, SOURCE_MEMORY = 2 };

    // Reference count 1, a new id, registered with the runtime's image system.
    Image();
    ~Image() override;

    // Asynchronous loads; "onload" or "onerror" fires on the main thread in a
    // later tick. An http(s) address is not loaded here and fires "onerror".
    void loadByBase64(const std::string& dataURL);
    void loadByPath(const std::string& path);
    // Sets loaded on success, calls the script's "onload" or "onerror", then
    // gives back the reference the load took.
    void fireLoadEvent(bool success);

    // Shows `source`'s SVG picture rendered anew at width x height (the size
    // browsers upload an SVG image to WebGL at: its element's), loaded at
    // once, without events. False, leaving this image as it was, when the
    // source shows no SVG picture or it cannot be rendered.
    bool showVectorAt(const Image& source, int width, int height);

    bool loadInfoFromMemory(const std::uint8_t* bytes, std::size_t length);
    bool loadInfoFromFile(const std::string& path);
    // Refused when components > 4 or encoded bytes are already held.
    bool setInfo(const std::uint8_t* bytes, std::size_t length, int width, int height, int components);
    // Drops the source and the header and leaves the image system; safe to
    // run more than once (dispose, then the destructor).
    void releasePixels();

    std::uint32_t getId() const { return id_; }
    int getWidth() const { return width_; }
    int getHeight() const { return height_; }
    int getComponents() const { return components_; }
    bool isCompressed() const { return compressed_; }
    bool isLoaded() const { return loaded_; }
    // Whether the loaded picture's pixels decode: a load reads only its
    // header, and a file whose header reads may still be broken further on.
    // Decoded once to find out; the answer holds until the next load.
    bool decodes();
    // Whether the loaded picture is an SVG one (told by its root element);
    // found out once, the answer holding until the next load.
    bool isVector();
    int getFormatKey() const { return formatKey_; }
    std::int32_t getSourceKind() const { return sourceKind_; }
    const std::uint8_t* getData() const { return bytes_.getBytes(); }
    std::uint64_t getDataSize() const { return bytes_.getSize(); }
    const std::string& getSourcePath() const { return path_; }
    // GL_INVALID_VALUE for an image without a format.
    GLenum getGLInternalFormat() const;
    GLenum getGLFormat() const;
    GLenum getGLType() const;

    // The 2D rasteriser's texture of this image (-1: none); deleted with it.
    std::int32_t canvasTexture() const { return canvasTexture_; }
    void setCanvasTexture(std::int32_t texture);
    // The canvas texture to draw with, made from the decoded picture when
    // there is none (0 while loading or when the picture does not decode).
    // Counted against the image memory bound: less recently drawn textures
    // are dropped to make room for the decode, and this one may be dropped
    // later, to be made again when it is next drawn. A picture beyond the
    // texture limit is scaled down to it.
    GLuint drawTexture();
    // Mipmaps of the canvas texture made by drawTexture, for its draws at
    // less than half size: made on the first such draw and kept (and counted
    // against the memory bound) with the texture. False when there are none:
    // no such texture, sides that are not powers of two where GL cannot
    // mipmap those, or no room under the bound.
    bool canvasMipmaps();
    // The canvas texture's picture kept in memory too, as premultiplied RGBA
    // rows (top first) of width x height, for frames composited on the CPU:
    // made on the first ask from the picture decoded again, counted against
    // the memory bound with the texture and dropped with it. Null when there
    // is no canvas texture made by drawTexture, the picture has more than
    // kCanvasPixelsMax pixels, there is no room or it does not decode.
    static constexpr std::int64_t kCanvasPixelsMax = 2048 * 2048;
    const std::uint32_t* canvasPixels(int* width, int* height);
    // The same, only when already made (nothing is decoded or dropped).
    const std::uint32_t* heldCanvasPixels(int* width, int* height) const;
    // True when the file holds 16-bit channels (a larger decode).
    bool isSixteenBit() const { return sixteenBit_; }

    // Runs before the picture an image shows is about to change (a new load
    // starts or lands, dispose), so that draws queued with the picture it
    // showed are done with that one: a draw takes the picture of its call.
    using PictureChangeHook = void (*)(Image* image);
    static void setPictureChangeHook(PictureChangeHook hook);

    // --- codecs under the engine's names ---------------------------------------------
    static int componentsForFormat(GLenum format) { return ImageCodec::componentsForFormat(format); }
    static std::uint8_t* decodeMemory(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                      GLenum glType, int components, bool premultiply, bool flip) {
        return ImageCodec::decodeMemory(bytes, length, width, height, glType, components, premultiply, flip);
    }
    static std::uint8_t* decodeFile(const char* path, int* width, int* height, GLenum glType, int components,
                                    bool premultiply, bool flip) {
        return ImageCodec::decodeFile(path, width, height, glType, components, premultiply, flip);
    }
    static std::uint8_t* decodePNG(const std::uint8_t* bytes, std::size_t length, int* width, int* height,
                                   int components) {
        return ImageCodec::decodePNG(bytes, length, width, height, components);
    }
    static void freePixels(void* pixels) { ImageCodec::freePixels(pixels); }
    static std::uint16_t* convertPixels(const std::uint8_t* pixels, int width, int height, int components,
                                        GLenum glType) {
        return ImageCodec::convertPixels(pixels, width, height, components, glType);
    }
    static void premultiplyAlpha(const std::uint8_t* source, std::uint8_t* destination, int width, int height,
                                 int rowAlignment) {
        ImageCodec::premultiplyAlpha(source, destination, width, height, rowAlignment);
    }
    static void flipRows(void* destination, const void* source, std::size_t rowBytes, std::size_t rowCount) {
        ImageCodec::flipRows(destination, source, rowBytes, rowCount);
    }
    static std::uint8_t* encodePNG(bool flip, const std::uint8_t* pixels, int width, int height,
                                   std::size_t* outLength, int components = 4) {
        return ImageCodec::encodePNG(flip, pixels, width, height, outLength, components);
    }
    static std::string toDataURL(const std::uint8_t* rgba, int width, int height, bool flip, int outWidth,
                                 int outHeight) {
        return ImageCodec::toDataURL(rgba, width, height, flip, outWidth, outHeight);
    }
    static std::string parseDataURL(std::string_view text) { return ImageCodec::parseDataURL(text); }
    static bool writeImageFile(const char* path, const std::uint8_t* pixels, int width, int height, bool flip,
                               int outWidth, int outHeight, int components, float quality, bool jpeg) {
        return ImageCodec::writeImageFile(path, pixels, width, height, flip, outWidth, outHeight, components,
                                          quality, jpeg);
    }
    // Saves the picture of a data URL to the photo album under `name`
    // ("/" becomes "_"). False (logged) when the URL holds no picture.
    static bool saveToFile(const std::string& name, const std::string& dataURL);

    // The next id (tests that count from a known start).
    static std::uint32_t peekNextId();

private:
    struct LoadResult;
    void startLoad(const std::string& text, bool fromPath);
    void applyLoad(const LoadResult& result);
    void dropCanvasTexture();
    // Room under the memory bound for `bytes` more. The image's own entry is
    // given up first (its holder registers it again), so that making room
    // cannot drop what is being added to.
    bool makeRoom(std::size_t bytes);
    // Registers `bytes` of canvas texture, and the kept picture's, with the
    // memory bound, which may drop them.
    void holdCanvasTexture(std::size_t bytes);
    // The picture decoded (premultiplied) for a texture, scaled down to the
    // texture limit when beyond it; null (logged) when it does not decode.
    std::uint8_t* decodeForTexture(int components, int* width, int* height);
    void pictureWillChange();
    // The encoded picture: the held bytes, or the file read into `file`.
    const ByteBuffer& sourceBytes(ByteBuffer& file) const;

    std::int32_t canvasTexture_ = -1;
    int width_ = 0;
    int height_ = 0;
    int components_ = 0;
    bool compressed_ = false;
    int formatKey_ = 0;
    ByteBuffer bytes_;
    std::string path_;
    std::int32_t sourceKind_ = SOURCE_NONE;
    std::uint32_t id_;
    bool loaded_ = false;
    std::int8_t decodes_ = -1; // not known yet
    std::int8_t vector_ = -1;  // not known yet
    bool registered_ = false;
    NativeContext* runtime_ = nullptr;
    std::uint32_t loadGeneration_ = 0;
    bool sixteenBit_ = false;
    // The canvas texture's entry in the image memory bound (0: none).
    std::uint64_t memoryEntry_ = 0;
    // The size of the canvas texture made by drawTexture, and whether its
    // mipmaps are made (1), not asked for yet (0) or not to be made (-1).
    int textureWidth_ = 0;
    int textureHeight_ = 0;
    std::int8_t mipmaps_ = 0;
    // The texture's bytes in its memory entry (the kept picture's besides).
    std::size_t textureBytesHeld_ = 0;
    // The picture kept for the CPU: made (1), not asked for yet (0) or not
    // to be made for this texture (-1).
    std::vector<std::uint32_t> canvasPixels_;
    std::int8_t canvasPixelsState_ = 0;
};

// Where saved pictures go. The default writes them into the sandbox's
// documents folder "PhotoAlbum"; a platform with a photo library replaces it.
class PhotoAlbum {
public:
    using Saver = bool (*)(const std::string& name, const std::uint8_t* bytes, std::size_t length);
    static bool save(const std::string& name, const std::uint8_t* bytes, std::size_t length);
    static void setSaver(Saver saver);
};

} // namespace nimbo
