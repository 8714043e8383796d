#include "engine/graphics/image/Image.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/ImageMemory.h"
#include "engine/graphics/image/ImageSystem.h"
#include "engine/graphics/image/SvgImageDecoder.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/StringUtil.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "platform/foundation/Sandbox.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {

std::atomic<std::uint32_t> gLastId{0};
Image::PictureChangeHook gPictureChangeHook = nullptr;

// Runs `work` on a worker and `done` on the main thread in a later tick; both
// inline when there is no worker pool (no running context).
void runLoad(std::function<void()> work, std::function<void()> done) {
    if (!AsyncTaskPool::exists()) {
        work();
        done();
        return;
    }
    AsyncTaskPool::post(std::move(work), 0, [done = std::move(done)](std::uintptr_t) { done(); });
}

// A data: URL up to this long is read (its base64 and its picture's header,
// never its pixels) on the main thread as its source is set, a few
// microseconds' work; longer ones go to a worker.
constexpr std::size_t kReadAtOnceChars = 64 * 1024;

// Runs `work` now and `done` once the running script has ended, ahead of
// the tasks already queued (the answer of the page script the parser fetches
// next among them): as in Chromium, the load of a picture whose bytes are at
// hand, and of one its load handler starts, come before the page's next
// fetched script and so before DOMContentLoaded, and after it when the page
// has none left to fetch.
void runLoadNow(const std::function<void()>& work, std::function<void()> done) {
    work();
    if (!AsyncTaskPool::exists()) {
        done();
        return;
    }
    AsyncTaskPool::postAheadOfQueued(std::move(done));
}

// What a picture's header says, read before anything is decoded.
struct Header {
    int width = 0, height = 0, components = 0;
    bool sixteenBit = false;
};

// The header of a picture in memory; false, with the reason, when the
// decoders cannot read it or its decode alone is beyond the image memory
// bound (refused now, rather than allocated when it is drawn).
bool readHeader(const std::uint8_t* bytes, std::size_t length, Header& h, std::string& reason) {
    if (!ImageCodec::infoFromMemory(bytes, length, h.width, h.height, h.components, reason))
        return false;
    h.sixteenBit = ImageCodec::isSixteenBit(bytes, length);
    return ImageMemory::fitsAlone(h.width, h.height, h.sixteenBit, &reason);
}

// The same for a file; a relative path is an entry of the open packages.
bool readFileHeader(const std::string& path, Header& h, std::string& reason) {
    if (ImageCodec::infoFromFile(path.c_str(), h.width, h.height, h.components, reason)) {
        h.sixteenBit = ImageCodec::isSixteenBitFile(path.c_str());
        return ImageMemory::fitsAlone(h.width, h.height, h.sixteenBit, &reason);
    }
    ByteBuffer data = ImageFileSource::readFile(path);
    return !data.isEmpty() &&
           readHeader(data.getBytes(), static_cast<std::size_t>(data.getSize()), h, reason);
}

} // namespace

// What a worker found; applied to the image on the main thread, so that the
// image is never written by two threads.
struct Image::LoadResult {
    bool fromPath = false;
    bool ok = false;
    bool sixteenBit = false;
    int width = 0, height = 0, components = 0;
    ByteBuffer bytes;
    std::string path;
};

Image::Image() : id_(gLastId.fetch_add(1) + 1), runtime_(NativeContext::current()) {
    ImageSystem* system = ImageSystem::current();
    if (system) {
        system->add(this);
        registered_ = true;
    }
}

Image::~Image() {
    dropCanvasTexture();
    releasePixels();
}

void Image::dropCanvasTexture() {
    if (memoryEntry_) {
        ImageMemory::instance().remove(memoryEntry_);
        memoryEntry_ = 0;
    }
    if (canvasTexture_ > 0)
        GLStateCache::deleteTexture(static_cast<GLuint>(canvasTexture_));
    canvasTexture_ = -1;
    mipmaps_ = 0;
    std::vector<std::uint32_t>().swap(canvasPixels_);
    canvasPixelsState_ = 0;
}

void Image::setCanvasTexture(std::int32_t texture) {
    if (memoryEntry_) {
        ImageMemory::instance().remove(memoryEntry_);
        memoryEntry_ = 0;
    }
    canvasTexture_ = texture;
    // A texture made elsewhere keeps the levels it has, and its picture is
    // not this image's to keep.
    mipmaps_ = -1;
    std::vector<std::uint32_t>().swap(canvasPixels_);
    canvasPixelsState_ = -1;
}

namespace {

GLenum textureFormat(int components) {
    static const GLenum byComponents[5] = {GL_RGBA, GL_LUMINANCE, GL_LUMINANCE_ALPHA, GL_RGB, GL_RGBA};
    return byComponents[components > 4 || components < 0 ? 4 : components];
}

} // namespace

std::uint8_t* Image::decodeForTexture(int components, int* width, int* height) {
    int w = 0, h = 0;
    std::uint8_t* pixels = nullptr;
    if (sourceKind_ == SOURCE_PATH)
        pixels = decodeFile(path_.c_str(), &w, &h, GL_UNSIGNED_BYTE, components, true, false);
    else if (!bytes_.isEmpty())
        pixels = decodeMemory(bytes_.getBytes(), static_cast<std::size_t>(bytes_.getSize()), &w, &h,
                              GL_UNSIGNED_BYTE, components, true, false);
    if (!pixels) {
        Logger::log(LOG_ERROR, "Image: image %u could not be decoded", id_);
        return nullptr;
    }
    // A picture beyond the texture limit is drawn scaled down to it: GL
    // refuses the upload and would sample the empty texture as opaque black.
    GLint maxSize = GLContext::current() ? GLContext::current()->maxTextureSize() : 0;
    if (maxSize <= 0)
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    if (maxSize > 0 && (w > maxSize || h > maxSize)) {
        const int fitW = std::min(w, static_cast<int>(maxSize)),
                  fitH = std::min(h, static_cast<int>(maxSize));
        std::uint8_t* fitted = ImageCodec::resize(pixels, w, h, components, fitW, fitH);
        freePixels(pixels);
        if (!fitted) {
            Logger::log(LOG_ERROR, "Image: image %u (%dx%d) could not be scaled to the texture limit %d", id_,
                        w, h, static_cast<int>(maxSize));
            return nullptr;
        }
        pixels = fitted;
        w = fitW;
        h = fitH;
    }
    *width = w;
    *height = h;
    return pixels;
}

GLuint Image::drawTexture() {
    ImageMemory& memory = ImageMemory::instance();
    if (canvasTexture_ > 0) {
        memory.touch(memoryEntry_);
        return static_cast<GLuint>(canvasTexture_);
    }
    if (!loaded_)
        return 0;
    // The name is taken before any texture is dropped, so it differs from
    // every texture alive now: a caller that compares it with one it had
    // before (to draw both in one go) is not fooled by a name given out again.
    const GLuint tex = GLStateCache::genTexture();
    if (!tex)
        return 0;
    if (!makeRoom(ImageMemory::decodeBytes(width_, height_, sixteenBit_))) {
        Logger::log(LOG_ERROR,
                    "Image: image %u (%dx%d) is not drawn: the image memory limit of %zu MiB is held by "
                    "other pictures",
                    id_, width_, height_, ImageMemory::limit() >> 20);
        GLStateCache::deleteTexture(tex);
        return 0;
    }
    int w = 0, h = 0;
    const int components = components_ > 0 ? components_ : 4;
    std::uint8_t* pixels = decodeForTexture(components, &w, &h);
    if (!pixels) {
        GLStateCache::deleteTexture(tex);
        return 0;
    }
    // The decoded size is what the pixel buffer holds; a header that says
    // otherwise must not make GL read past it.
    const GLenum format = textureFormat(components);
    GLStateCache::bindTexture(GL_TEXTURE_2D, tex);
    platform::setTextureSampling(GL_LINEAR);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    freePixels(pixels);
    canvasTexture_ = static_cast<std::int32_t>(tex);
    textureWidth_ = w;
    textureHeight_ = h;
    mipmaps_ = 0;
    holdCanvasTexture(ImageMemory::textureBytes(w, h));
    return tex;
}

bool Image::makeRoom(std::size_t bytes) {
    ImageMemory& memory = ImageMemory::instance();
    if (memoryEntry_) {
        memory.remove(memoryEntry_);
        memoryEntry_ = 0;
    }
    const std::size_t heldBefore = memory.held();
    const bool room = memory.makeRoom(bytes);
    // The driver gives back a dropped texture's storage only once the draws
    // that use it have run.
    if (memory.held() < heldBefore)
        glFinish();
    return room;
}

void Image::holdCanvasTexture(std::size_t bytes) {
    textureBytesHeld_ = bytes;
    memoryEntry_ = ImageMemory::instance().add(bytes + canvasPixels_.size() * 4, [this] {
        // Made again from the picture when it is next drawn; the bound has
        // already let go of the entry.
        memoryEntry_ = 0;
        dropCanvasTexture();
    });
}

namespace {

// OpenGL ES 2 mipmaps only textures whose sides are powers of two, unless
// the driver says otherwise; ES 3 mipmaps any.
bool mipmapsAnySize() {
    static const bool any = [] {
        const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        return (version && std::string_view(version).substr(0, 11) == "OpenGL ES 3") ||
               GLContext::hasExtension(extensions, "GL_OES_texture_npot");
    }();
    return any;
}

bool powerOfTwo(int n) {
    return n > 0 && (n & (n - 1)) == 0;
}

// Halves the mipmap level held in `pixels` (w x h, n channels) in place:
// each side halved (rounded down, at least 1), each pixel the mean of the
// pixels under it along each axis: two, or on a side of odd length three
// weighted 1 2 1 (so no source pixel is skipped). Browsers build their levels
// so; GL's own generation samples odd sides bilinearly, which aliases 1-pixel
// detail. In place, because the bound reserves room for one decoded picture
// only, and a 4096 x 4096 picture's first level alone is 16 MB more: output
// pixel (x, y) lands at or before the first source pixel (2x, 2y) it reads,
// and every later output reads only further on, so nothing is overwritten
// before its last use.
void halveLevelInPlace(std::uint8_t* pixels, int w, int h, int n, int* outW, int* outH) {
    const int ow = std::max(1, w / 2), oh = std::max(1, h / 2);
    const int tapsX = w == 1 ? 1 : (w & 1) ? 3 : 2, tapsY = h == 1 ? 1 : (h & 1) ? 3 : 2;
    const auto weight = [](int taps, int k) { return taps == 3 && k == 1 ? 2 : 1; };
    const int total = (tapsX == 3 ? 4 : tapsX) * (tapsY == 3 ? 4 : tapsY);
    for (int y = 0; y < oh; y++)
        for (int x = 0; x < ow; x++) {
            int sums[4] = {0, 0, 0, 0};
            for (int j = 0; j < tapsY; j++)
                for (int i = 0; i < tapsX; i++) {
                    const std::uint8_t* src =
                        pixels + (static_cast<std::size_t>(2 * y + j) * w + (2 * x + i)) * n;
                    const int k = weight(tapsY, j) * weight(tapsX, i);
                    for (int c = 0; c < n; c++)
                        sums[c] += k * src[c];
                }
            std::uint8_t* out = pixels + (static_cast<std::size_t>(y) * ow + x) * n;
            for (int c = 0; c < n; c++)
                out[c] = static_cast<std::uint8_t>(sums[c] / total);
        }
    *outW = ow;
    *outH = oh;
}

} // namespace

bool Image::canvasMipmaps() {
    if (canvasTexture_ <= 0 || mipmaps_ < 0)
        return false;
    if (mipmaps_ > 0)
        return true;
    mipmaps_ = -1;
    if (!mipmapsAnySize() && !(powerOfTwo(textureWidth_) && powerOfTwo(textureHeight_)))
        return false;
    // The levels below the picture add a third to its texture, which the
    // bound holds from now on in place of the texture's own entry (given up
    // here so that making room cannot drop the texture being drawn). Room is
    // made for the whole chain and, besides it, the larger of what else
    // stands for a while: the picture decoded again to make the levels, or,
    // at the next draw, the driver's old storage and the levels as given,
    // from which it makes the chain.
    const std::size_t bytes = ImageMemory::textureBytes(textureWidth_, textureHeight_);
    const std::size_t chain = bytes + bytes / 3;
    const std::size_t need =
        chain + std::max(ImageMemory::decodeBytes(textureWidth_, textureHeight_, sixteenBit_), chain);
    // The driver gives a mipmapped texture's storage back to the system later
    // than the bound counts it gone: a picture whose chain needs over half
    // the bound took the process a third past it (four 4096 x 4096 pictures
    // under a 256 MB bound). Such a picture is drawn with plain filtering.
    if (need > ImageMemory::limit() / 2)
        return false;
    const bool room = makeRoom(need + canvasPixels_.size() * 4);
    holdCanvasTexture(room ? chain : bytes);
    if (!room)
        return false;
    const int components = components_ > 0 ? components_ : 4;
    int w = 0, h = 0;
    std::uint8_t* pixels = decodeForTexture(components, &w, &h);
    if (!pixels)
        return false;
    if (w != textureWidth_ || h != textureHeight_) {
        freePixels(pixels);
        return false;
    }
    const int n = components > 4 ? 4 : components;
    const GLenum format = textureFormat(components);
    GLStateCache::bindTexture(GL_TEXTURE_2D, static_cast<GLuint>(canvasTexture_));
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    for (GLint k = 1;; k++) {
        halveLevelInPlace(pixels, w, h, n, &w, &h);
        glTexImage2D(GL_TEXTURE_2D, k, static_cast<GLint>(format), w, h, 0, format, GL_UNSIGNED_BYTE, pixels);
        if (w == 1 && h == 1)
            break;
    }
    freePixels(pixels);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 4);
    mipmaps_ = 1;
    return true;
}

const std::uint32_t* Image::heldCanvasPixels(int* width, int* height) const {
    if (canvasTexture_ <= 0 || canvasPixels_.empty())
        return nullptr;
    *width = textureWidth_;
    *height = textureHeight_;
    return canvasPixels_.data();
}

const std::uint32_t* Image::canvasPixels(int* width, int* height) {
    if (canvasTexture_ <= 0 || canvasPixelsState_ < 0)
        return nullptr;
    if (canvasPixelsState_ > 0)
        return heldCanvasPixels(width, height);
    canvasPixelsState_ = -1;
    if (static_cast<std::int64_t>(textureWidth_) * textureHeight_ > kCanvasPixelsMax)
        return nullptr;
    // As for the levels: the entry is given up while room is made, so that
    // making it cannot drop the texture asked about. Beside the texture, the
    // decode's peak covers its output and the copy kept from it.
    const bool room =
        makeRoom(textureBytesHeld_ + ImageMemory::decodeBytes(textureWidth_, textureHeight_, sixteenBit_));
    std::uint8_t* pixels = nullptr;
    int w = 0, h = 0;
    const int components = components_ > 0 ? components_ : 4;
    if (room)
        pixels = decodeForTexture(components, &w, &h);
    if (pixels && w == textureWidth_ && h == textureHeight_) {
        try {
            canvasPixels_.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h));
            // What the texture gives the sampler: grey for one or two
            // channels, opaque without alpha.
            const int n = components > 4 ? 4 : components;
            const std::uint8_t* src = pixels;
            auto* out = reinterpret_cast<std::uint8_t*>(canvasPixels_.data());
            for (std::size_t i = 0; i < canvasPixels_.size(); i++, src += n, out += 4) {
                if (n == 4) {
                    std::copy_n(src, 4, out);
                } else if (n == 3) {
                    std::copy_n(src, 3, out);
                    out[3] = 255;
                } else {
                    out[0] = out[1] = out[2] = src[0];
                    out[3] = n == 2 ? src[1] : 255;
                }
            }
            canvasPixelsState_ = 1;
        } catch (const std::bad_alloc&) {
            std::vector<std::uint32_t>().swap(canvasPixels_);
        }
    }
    if (pixels)
        freePixels(pixels);
    holdCanvasTexture(textureBytesHeld_);
    return heldCanvasPixels(width, height);
}

void Image::setPictureChangeHook(PictureChangeHook hook) {
    gPictureChangeHook = hook;
}

void Image::pictureWillChange() {
    if (gPictureChangeHook)
        gPictureChangeHook(this);
}

std::uint32_t Image::peekNextId() {
    return gLastId.load() + 1;
}

void Image::releasePixels() {
    if (sourceKind_ != SOURCE_NONE)
        pictureWillChange();
    bytes_.clear();
    decodes_ = -1;
    vector_ = -1;
    width_ = height_ = components_ = 0;
    compressed_ = false;
    formatKey_ = 0;
    path_.clear();
    sourceKind_ = SOURCE_NONE;
    // Only the first release leaves the image system; a disposed image is not
    // looked for again by its destructor.
    if (registered_) {
        registered_ = false;
        if (NativeContext::current() == runtime_)
            ImageSystem::unregisterImage(this);
    }
}

bool Image::setInfo(const std::uint8_t* bytes, std::size_t length, int width, int height, int components) {
    if (components > 4 || !bytes_.isEmpty())
        return false;
    if (bytes && length)
        bytes_.copy(bytes, length);
    width_ = width;
    height_ = height;
    components_ = components;
    formatKey_ = ImageCodec::formatKeyForComponents(components);
    return true;
}

bool Image::loadInfoFromMemory(const std::uint8_t* bytes, std::size_t length) {
    Header h;
    std::string reason;
    if (!readHeader(bytes, length, h, reason)) {
        Logger::log(LOG_ERROR, "%s%s", "Could not load image ", reason.c_str());
        return false;
    }
    setInfo(bytes, length, h.width, h.height, h.components);
    sixteenBit_ = h.sixteenBit;
    sourceKind_ = SOURCE_MEMORY;
    return !bytes_.isEmpty();
}

const ByteBuffer& Image::sourceBytes(ByteBuffer& file) const {
    if (sourceKind_ != SOURCE_PATH)
        return bytes_;
    file = ImageFileSource::readFile(path_);
    return file;
}

bool Image::isVector() {
    if (!loaded_ || sourceKind_ == SOURCE_NONE)
        return false;
    if (vector_ < 0) {
        ByteBuffer file;
        const ByteBuffer& bytes = sourceBytes(file);
        vector_ = svgimage::isSvg(bytes.getBytes(), static_cast<std::size_t>(bytes.getSize())) ? 1 : 0;
    }
    return vector_ == 1;
}

bool Image::showVectorAt(const Image& source, int width, int height) {
    if (!source.loaded_)
        return false;
    ByteBuffer file;
    const ByteBuffer& bytes = source.sourceBytes(file);
    const auto length = static_cast<std::size_t>(bytes.getSize());
    if (bytes.isEmpty() || !svgimage::isSvg(bytes.getBytes(), length))
        return false;
    std::uint8_t* rgba = svgimage::render(bytes.getBytes(), length, width, height);
    if (!rgba)
        return false;
    std::size_t pngLength = 0;
    std::uint8_t* png = encodePNG(false, rgba, width, height, &pngLength);
    freePixels(rgba);
    if (!png)
        return false;
    pictureWillChange();
    dropCanvasTexture();
    bytes_.clear();
    decodes_ = -1;
    vector_ = -1;
    const bool ok = loadInfoFromMemory(png, pngLength);
    freePixels(png);
    loaded_ = ok;
    return ok;
}

bool Image::loadInfoFromFile(const std::string& path) {
    Header h;
    std::string reason;
    if (!readFileHeader(path, h, reason)) {
        Logger::log(LOG_ERROR, "%s%s", "Could not load image ", reason.c_str());
        return false;
    }
    setInfo(nullptr, 0, h.width, h.height, h.components);
    sixteenBit_ = h.sixteenBit;
    path_ = path;
    sourceKind_ = SOURCE_PATH;
    return true;
}

void Image::loadByBase64(const std::string& dataURL) {
    startLoad(dataURL, false);
}

void Image::loadByPath(const std::string& path) {
    startLoad(path, true);
}

void Image::startLoad(const std::string& text, bool fromPath) {
    // Draws still queued take the picture shown so far, while it can still
    // be made into a texture.
    pictureWillChange();
    loaded_ = false;
    const std::uint32_t generation = ++loadGeneration_;
    // The script object must outlive the load: one strong reference until
    // the event has fired.
    retain();
    if (StringUtil::isHttpUrl(text)) {
        Logger::log(LOG_WARNING, "Image: remote sources are not loaded here: %s", text.c_str());
        runLoad([] {},
                [this, generation] {
                    if (generation == loadGeneration_)
                        fireLoadEvent(false);
                    else
                        release();
                });
        return;
    }
    auto result = std::make_shared<LoadResult>();
    result->fromPath = fromPath;
    auto work = [result, text] {
        Header h;
        std::string reason;
        if (result->fromPath) {
            if (!ImageFileSource::exists(text)) {
                Logger::log(LOG_DEBUG, "------>>>>>>>>> %s", text.c_str());
                return;
            }
            if (!readFileHeader(text, h, reason)) {
                Logger::log(LOG_ERROR, "%s%s", "Could not load image ", reason.c_str());
                return;
            }
            result->path = text;
        } else {
            const std::string body = ImageCodec::parseDataURL(text);
            if (body.empty()) {
                Logger::log(LOG_ERROR, "%s%s", "Could not load image ", "no base64 data");
                return;
            }
            std::vector<std::uint8_t> bytes = Base64::decode(body);
            if (!readHeader(bytes.data(), bytes.size(), h, reason)) {
                Logger::log(LOG_ERROR, "%s%s", "Could not load image ", reason.c_str());
                return;
            }
            result->bytes.copy(bytes.data(), bytes.size());
        }
        result->width = h.width;
        result->height = h.height;
        result->components = h.components;
        result->sixteenBit = h.sixteenBit;
        result->ok = true;
    };
    auto done = [this, result, generation] {
        if (generation != loadGeneration_) {
            // A newer load owns the events; this one only gives back its reference.
            release();
            return;
        }
        applyLoad(*result);
        fireLoadEvent(result->fromPath ? !path_.empty() : !bytes_.isEmpty());
    };
    // The picture is applied only when its event fires: until then the
    // image is as incomplete, and as wide, as a browser's.
    if (!fromPath && text.size() <= kReadAtOnceChars)
        runLoadNow(work, std::move(done));
    else
        runLoad(std::move(work), std::move(done));
}

void Image::applyLoad(const LoadResult& result) {
    if (!result.ok)
        return;
    // Draws made while this load ran took the picture loaded before; the
    // canvas texture shows that picture.
    pictureWillChange();
    dropCanvasTexture();
    // The new picture replaces the old one, whatever source that had.
    bytes_.clear();
    decodes_ = -1;
    vector_ = -1;
    if (result.fromPath) {
        if (setInfo(nullptr, 0, result.width, result.height, result.components))
            sixteenBit_ = result.sixteenBit;
        path_ = result.path;
        sourceKind_ = SOURCE_PATH;
    } else {
        if (setInfo(result.bytes.getBytes(), static_cast<std::size_t>(result.bytes.getSize()), result.width,
                    result.height, result.components))
            sixteenBit_ = result.sixteenBit;
        path_.clear();
        sourceKind_ = SOURCE_MEMORY;
    }
}

bool Image::decodes() {
    if (!loaded_ || sourceKind_ == SOURCE_NONE)
        return false;
    if (decodes_ < 0) {
        int w = 0, h = 0;
        std::uint8_t* pixels = nullptr;
        if (canvasTexture_ > 0 || !canvasPixels_.empty())
            decodes_ = 1;
        else if (sourceKind_ == SOURCE_PATH)
            pixels = decodeFile(path_.c_str(), &w, &h, GL_UNSIGNED_BYTE, components_, false, false);
        else
            pixels = decodeMemory(bytes_.getBytes(), static_cast<std::size_t>(bytes_.getSize()), &w, &h,
                                  GL_UNSIGNED_BYTE, components_, false, false);
        if (decodes_ < 0)
            decodes_ = pixels ? 1 : 0;
        if (pixels)
            freePixels(pixels);
    }
    return decodes_ == 1;
}

void Image::fireLoadEvent(bool success) {
    if (success)
        loaded_ = true;
    if (jsObject())
        CoreObject::callMethod(this, NV_UNDEFINED, success ? "onload" : "onerror", 0, nullptr).destroy();
    release();
}

GLenum Image::getGLInternalFormat() const {
    const PixelFormatInfo* f = ImageCodec::pixelFormat(formatKey_);
    return f ? f->internalFormat : GL_INVALID_VALUE;
}

GLenum Image::getGLFormat() const {
    const PixelFormatInfo* f = ImageCodec::pixelFormat(formatKey_);
    return f ? f->format : GL_INVALID_VALUE;
}

GLenum Image::getGLType() const {
    const PixelFormatInfo* f = ImageCodec::pixelFormat(formatKey_);
    return f ? f->type : GL_INVALID_VALUE;
}

bool Image::saveToFile(const std::string& name, const std::string& dataURL) {
    const std::string body = ImageCodec::parseDataURL(dataURL);
    std::vector<std::uint8_t> bytes = Base64::decode(body);
    if (bytes.empty()) {
        Logger::log(LOG_ERROR, "Image::saveToFile: no picture in the data URL");
        return false;
    }
    std::string safeName = name;
    for (char& ch : safeName)
        if (ch == '/')
            ch = '_';
    return PhotoAlbum::save(safeName, bytes.data(), bytes.size());
}

// --- photo album ----------------------------------------------------------------------------

namespace {

bool saveToSandboxAlbum(const std::string& name, const std::uint8_t* bytes, std::size_t length) {
    std::error_code ec;
    const auto dir = platform::Sandbox::documents() / "PhotoAlbum";
    std::filesystem::create_directories(dir, ec);
    std::string fileName = name.empty() || name == "." || name == ".." ? std::string("image") : name;
    const auto path = dir / fileName;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        Logger::log(LOG_ERROR, "PhotoAlbum: cannot write %s", path.c_str());
        return false;
    }
    const bool ok = std::fwrite(bytes, 1, length, f) == length;
    return (std::fclose(f) == 0) && ok;
}

std::atomic<PhotoAlbum::Saver> gSaver{&saveToSandboxAlbum};

} // namespace

bool PhotoAlbum::save(const std::string& name, const std::uint8_t* bytes, std::size_t length) {
    return gSaver.load()(name, bytes, length);
}

void PhotoAlbum::setSaver(Saver saver) {
    gSaver = saver ? saver : &saveToSandboxAlbum;
}

} // namespace nimbo
