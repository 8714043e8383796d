#include "engine/graphics/image/ImageCache.h"

#include <GLES2/gl2ext.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>

#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageMemory.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {

// Every cache alive now. A texture's destructor reaches them all through the
// WebGL hook, so a texture never outlives its place in a registry even when
// it was made under another runtime context.
std::vector<ImageCache*>& liveCaches() {
    static std::vector<ImageCache*> caches;
    return caches;
}

void textureCreatedHook(WebGLTexture* texture) {
    if (ImageCache* cache = texture ? ImageCache::of(texture->runtimeContext()) : nullptr)
        cache->addTexture(texture);
}

void textureDeletedHook(WebGLTexture* texture) {
    for (ImageCache* cache : liveCaches())
        cache->removeTexture(texture);
}

std::int64_t monotonicMicros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

// Bytes of one pixel of a tightly packed upload; 0 when not known.
int bytesPerPixel(GLenum format, GLenum type) {
    int components = 0;
    switch (ImageCodec::pixelLayout(format)) {
    case GL_ALPHA:
    case GL_LUMINANCE:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
        components = 2;
        break;
    case GL_RGB:
        components = 3;
        break;
    case GL_RGBA:
        components = 4;
        break;
    default:
        return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
        return components;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return 2;
    case GL_HALF_FLOAT_OES:
        return 2 * components;
    case GL_FLOAT:
        return 4 * components;
    default:
        return 0;
    }
}

GLenum bindingQuery(GLenum bindTarget) {
    return bindTarget == GL_TEXTURE_CUBE_MAP ? GL_TEXTURE_BINDING_CUBE_MAP : GL_TEXTURE_BINDING_2D;
}

// Runs the GL work of one texture on a given context with the texture bound
// on its target's binding point, then puts back that binding and the context
// that was current before.
class TextureScope {
public:
    TextureScope(GLContext* context, WebGLTexture* texture, GLenum target)
        : previous_(GLContext::current()), bindTarget_(GLStateCache::normalizeTextureTarget(target)) {
        if (context && context != previous_)
            GLContext::makeCurrent(context);
        if (GLStateCache* record = GLStateCache::current()) {
            const int slot =
                bindTarget_ == GL_TEXTURE_CUBE_MAP ? GLStateCache::SLOT_CUBE_MAP : GLStateCache::SLOT_2D;
            previousName_ = record->unit(record->activeUnit()).names[slot];
        } else {
            GLint name = 0;
            glGetIntegerv(bindingQuery(bindTarget_), &name);
            previousName_ = static_cast<GLuint>(name);
        }
        if (previousName_ != texture->name()) {
            GLStateCache::bindTexture(bindTarget_, texture->name());
            rebound_ = true;
        }
    }
    ~TextureScope() {
        if (rebound_)
            GLStateCache::bindTexture(bindTarget_, previousName_);
        if (GLContext::current() != previous_)
            GLContext::makeCurrent(previous_);
    }
    TextureScope(const TextureScope&) = delete;
    TextureScope& operator=(const TextureScope&) = delete;

private:
    GLContext* previous_;
    GLenum bindTarget_;
    GLuint previousName_ = 0;
    bool rebound_ = false;
};

// Decoded pixels, freed on every way out.
struct Pixels {
    std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    ~Pixels() { Image::freePixels(data); }
};

} // namespace

ImageCache::ImageCache() : ImageCache(NativeContext::current()) {}

ImageCache::ImageCache(NativeContext* runtime) : runtime_(runtime) {
    ImageMemory::applyOption();
    lastPassTime_ = now();
    liveCaches().push_back(this);
    WebGLClasses::onTextureCreated = &textureCreatedHook;
    WebGLClasses::onTextureDeleted = &textureDeletedHook;
}

ImageCache::~ImageCache() {
    for (const auto& [key, entry] : held_)
        ImageMemory::instance().remove(entry);
    auto& caches = liveCaches();
    caches.erase(std::remove(caches.begin(), caches.end(), this), caches.end());
    if (caches.empty()) {
        if (WebGLClasses::onTextureCreated == &textureCreatedHook)
            WebGLClasses::onTextureCreated = nullptr;
        if (WebGLClasses::onTextureDeleted == &textureDeletedHook)
            WebGLClasses::onTextureDeleted = nullptr;
    }
}

ImageCache* ImageCache::of(NativeContext* runtime) {
    return runtime ? dynamic_cast<ImageCache*>(runtime->imageCache.get()) : nullptr;
}

// --- registry ---------------------------------------------------------------------

void ImageCache::addTexture(WebGLTexture* texture, GLContext* owner) {
    if (!texture || owners_.count(texture))
        return;
    Owner entry;
    entry.context = owner ? owner : GLContext::current();
    if (entry.context)
        entry.alive = entry.context->eaglContext;
    owners_.emplace(texture, std::move(entry));
    registry_.push_back(texture);
}

void ImageCache::removeTexture(WebGLTexture* texture) {
    if (!texture)
        return;
    if (bound_ == texture)
        bound_ = nullptr;
    unholdAll(texture);
    if (owners_.erase(texture)) {
        auto r = std::find(registry_.begin(), registry_.end(), texture);
        if (r != registry_.end())
            registry_.erase(r);
    }
    // Also for a texture never registered: a draw may have queued it.
    if (!queue_.empty())
        dequeue(texture);
}

void ImageCache::dequeue(WebGLTexture* texture) {
    // Every entry, not just the first: a stale duplicate would outlive the
    // texture.
    queue_.erase(std::remove(queue_.begin(), queue_.end(), texture), queue_.end());
    texture->setQueued(false);
}

void ImageCache::hold(WebGLTexture* texture, GLenum target, GLint level, int width, int height) {
    unhold(texture, target, level);
    held_[{texture, target, level}] =
        ImageMemory::instance().add(ImageMemory::textureBytes(width, height), {});
}

void ImageCache::unhold(WebGLTexture* texture, GLenum target, GLint level) {
    auto it = held_.find({texture, target, level});
    if (it == held_.end())
        return;
    ImageMemory::instance().remove(it->second);
    held_.erase(it);
}

void ImageCache::unholdAll(WebGLTexture* texture) {
    auto it = held_.lower_bound({texture, 0, std::numeric_limits<GLint>::min()});
    while (it != held_.end() && std::get<0>(it->first) == texture) {
        ImageMemory::instance().remove(it->second);
        it = held_.erase(it);
    }
}

void ImageCache::onTextureContentReplaced(WebGLTexture* texture, GLenum target, GLint level) {
    if (texture)
        unhold(texture, target, level);
    if (!texture || !texture->hasSource() || target != GL_TEXTURE_2D || level != 0)
        return;
    // Reloading the file now would undo what was written.
    dequeue(texture);
    texture->setSourcePath(std::string());
    texture->setLost(false);
    texture->setPlaceholder(false);
}

void ImageCache::onTextureBound(WebGLTexture* texture) {
    bound_ = texture;
}

GLContext* ImageCache::screenContext() const {
    if (screenOverride_)
        return screenOverride_;
    return runtime_ ? dynamic_cast<GLContext*>(runtime_->glContext.get()) : nullptr;
}

GLContext* ImageCache::contextFor(WebGLTexture* texture) const {
    auto it = owners_.find(texture);
    if (it != owners_.end() && it->second.context) {
        // A live EAGL context is held by its GLContext alone; when it is held
        // and still the one that GLContext carries, the owner is alive.
        if (auto eagl = it->second.alive.lock(); eagl && it->second.context->eaglContext == eagl)
            return it->second.context;
    }
    if (GLContext* screen = screenContext())
        return screen;
    return GLContext::current();
}

// --- uploads ----------------------------------------------------------------------

void ImageCache::texImage2D(GLContext* context, GLenum target, GLint level, GLint internalFormat,
                            GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                            const void* pixels) {
    // The texture keeps the page's format; GL takes its storage and layout.
    internalFormat = static_cast<GLint>(ImageCodec::storageFormat(static_cast<GLenum>(internalFormat)));
    format = ImageCodec::pixelLayout(format);
    if (context)
        GLContext::makeCurrent(context);
    GLContext* current = GLContext::current();
    const GLint limit = current ? current->maxTextureSize() : 0;
    if (limit > 0 && (width > limit || height > limit))
        Logger::log(LOG_WARNING, "The size of textrue(%d,%d) exceeds the limitted size(%d) of this device.",
                    width, height, limit);

    GLint alignment = 4;
    if (GLStateCache* record = GLStateCache::current())
        alignment = record->unpackAlignment();
    else
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    // The decoders hand out tight rows: GL must not pad them, or it reads past
    // the end of the buffer (an RGBA row of 16-bit texels is only 2 x width).
    const long long rowBytes = static_cast<long long>(width) * bytesPerPixel(format, type);
    const bool tight = alignment == 1 || !pixels || (rowBytes > 0 && rowBytes % alignment == 0);
    if (tight) {
        glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
        return;
    }
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(target, level, internalFormat, width, height, border, format, type, pixels);
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, alignment);
}

void ImageCache::uploadPlaceholder(WebGLTexture* texture) {
    static const std::uint8_t zeros[16] = {};
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(ImageCodec::storageFormat(texture->internalFormat())),
                 1, 1, 0, ImageCodec::pixelLayout(texture->internalFormat()), texture->type(), zeros);
}

void ImageCache::uploadImage(GLenum target, GLint level, GLenum internalFormat, GLenum type, Image* image,
                             bool premultiply, bool flipY) {
    WebGLTexture* texture = bound_;
    if (!texture || !image || texture->name() == 0)
        return;
    // The upload starts the texture afresh, queued flag included: it must not
    // stay in the queue unflagged, where a later draw would add it twice.
    if (texture->isQueued())
        dequeue(texture);
    texture->setUploadInfo(target, level, internalFormat, type, flipY, premultiply, image->getWidth(),
                           image->getHeight());

    const int components = Image::componentsForFormat(internalFormat);
    const bool fromFile = image->getSourceKind() == Image::SOURCE_PATH;
    // Only a whole 2D texture can be given up and loaded again from one file;
    // any other upload also forgets a file an earlier upload came from.
    const bool reloadable = fromFile && target == GL_TEXTURE_2D && level == 0;
    texture->setSourcePath(reloadable ? image->getSourcePath() : std::string());

    unhold(texture, target, level);
    if (!ImageMemory::instance().makeRoom(
            ImageMemory::decodeBytes(image->getWidth(), image->getHeight(), image->isSixteenBit()))) {
        Logger::log(LOG_WARNING,
                    "ImageCache: image %u (%dx%d) finds no room under the image memory limit of %zu MiB; the "
                    "texture is left 1 x 1",
                    image->getId(), image->getWidth(), image->getHeight(), ImageMemory::limit() >> 20);
        TextureScope scope(contextFor(texture), texture, target);
        if (target == GL_TEXTURE_2D && level == 0) {
            uploadPlaceholder(texture);
            if (reloadable) {
                texture->setFrameStamp(kUseMark);
                texture->setPlaceholder(true);
            }
        }
        return;
    }
    Pixels pixels;
    if (fromFile) {
        pixels.data = Image::decodeFile(image->getSourcePath().c_str(), &pixels.width, &pixels.height, type,
                                        components, premultiply, flipY);
    } else if (image->getSourceKind() == Image::SOURCE_MEMORY && image->getData()) {
        pixels.data =
            Image::decodeMemory(image->getData(), static_cast<std::size_t>(image->getDataSize()),
                                &pixels.width, &pixels.height, type, components, premultiply, flipY);
    } else {
        return;
    }
    if (!pixels.data) {
        Logger::log(LOG_WARNING, "ImageCache: image %u could not be decoded; texture left unchanged",
                    image->getId());
        return;
    }

    // The decoded size, not the header's: the file may have changed since
    // the header was read, and the buffer is only as large as what decoded.
    if (pixels.width != image->getWidth() || pixels.height != image->getHeight())
        texture->setUploadInfo(target, level, internalFormat, type, flipY, premultiply, pixels.width,
                               pixels.height);
    TextureScope scope(contextFor(texture), texture, target);
    texImage2D(nullptr, target, level, static_cast<GLint>(internalFormat), pixels.width, pixels.height, 0,
               internalFormat, type, pixels.data);
    // Only running out of memory is answered here: any other flag may have
    // been raised by an earlier call and says nothing about this upload.
    if (glError() != GL_OUT_OF_MEMORY) {
        hold(texture, target, level, pixels.width, pixels.height);
        return;
    }
    if (reloadable) {
        uploadPlaceholder(texture);
        texture->setFrameStamp(kUseMark);
        texture->setLost(false);
        texture->setPlaceholder(true);
        return;
    }
    // Nothing to reload from: keep a defined 1 x 1 texel rather than the
    // picture of an earlier upload.
    Logger::log(LOG_WARNING, "ImageCache: out of memory uploading image %u (%dx%d)", image->getId(),
                pixels.width, pixels.height);
    if (target == GL_TEXTURE_2D && level == 0)
        uploadPlaceholder(texture);
}

void ImageCache::drawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset) {
    if (WebGLTexture* texture = bound_) {
        if (texture->isLost() || texture->isPlaceholder()) {
            texture->setLost(false);
            enqueue(texture);
        }
        texture->setFrameStamp(kUseMark);
    }
    GLStateCache::drawElements(mode, count, type, reinterpret_cast<const void*>(offset));
}

// --- memory pressure --------------------------------------------------------------

void ImageCache::setLowMemory(bool low) {
    if (low == lowMemory_)
        return;
    lowMemory_ = low;
    if (!low)
        return;
    collect();
    restorePending();
}

void ImageCache::enqueue(WebGLTexture* texture) {
    if (texture->isQueued())
        return;
    queue_.push_back(texture);
    texture->setQueued(true);
}

void ImageCache::collect() {
    for (WebGLTexture* texture : registry_) {
        if (!texture->hasSource())
            continue;
        if (!texture->isLost() && texture->texFrameStamp() != kUseMark) {
            texture->setLost(true);
            enqueue(texture);
        } else if (texture->isPlaceholder() && texture->texFrameStamp() == kUseMark && !texture->isQueued()) {
            enqueue(texture);
        }
    }
}

bool ImageCache::reload(WebGLTexture* texture) {
    unhold(texture, GL_TEXTURE_2D, texture->level());
    if (!ImageMemory::instance().makeRoom(
            ImageMemory::decodeBytes(texture->width(), texture->height(), false))) {
        Logger::log(LOG_WARNING, "restore  no room under the image memory limit for %s",
                    texture->sourcePath().c_str());
        texture->setLost(false);
        texture->setPlaceholder(true);
        return false;
    }
    Pixels pixels;
    pixels.data = Image::decodeFile(texture->sourcePath().c_str(), &pixels.width, &pixels.height,
                                    texture->type(), Image::componentsForFormat(texture->internalFormat()),
                                    texture->premultiplyAlpha(), texture->flipY());
    if (!pixels.data) {
        Logger::log(LOG_WARNING, "restore failed: %s can no longer be decoded",
                    texture->sourcePath().c_str());
        texture->setLost(true);
        texture->setPlaceholder(true);
        return false;
    }
    TextureScope scope(contextFor(texture), texture, GL_TEXTURE_2D);
    texImage2D(nullptr, GL_TEXTURE_2D, texture->level(), static_cast<GLint>(texture->internalFormat()),
               pixels.width, pixels.height, 0, texture->internalFormat(), texture->type(), pixels.data);
    if (glError() == GL_OUT_OF_MEMORY) {
        Logger::log(LOG_WARNING, "restore  still out of memory %s", texture->sourcePath().c_str());
        uploadPlaceholder(texture);
        texture->setLost(false);
        texture->setPlaceholder(true);
        return false;
    }
    texture->setPlaceholder(false);
    hold(texture, GL_TEXTURE_2D, texture->level(), pixels.width, pixels.height);
    return true;
}

void ImageCache::restorePending() {
    while (!queue_.empty()) {
        WebGLTexture* texture = queue_.front();
        const bool lost = texture->isLost();
        const bool placeholder = texture->isPlaceholder();
        if (lost == placeholder || texture->name() == 0) {
            texture->setQueued(false);
            queue_.pop_front();
            continue;
        }
        if (lost) {
            TextureScope scope(contextFor(texture), texture, GL_TEXTURE_2D);
            uploadPlaceholder(texture);
            unhold(texture, GL_TEXTURE_2D, texture->level());
            texture->setPlaceholder(true);
        } else {
            reload(texture);
        }
        texture->setQueued(false);
        queue_.pop_front();
        // Measured from the end of the previous pass: work left over from a
        // pass that ran long is spread over the following ones.
        if (now() - lastPassTime_ > kPassBudgetMicros)
            break;
    }
    lastPassTime_ = now();
}

// --- seams ------------------------------------------------------------------------

void ImageCache::setClock(Clock clock) {
    clock_ = std::move(clock);
    lastPassTime_ = now();
}

void ImageCache::setErrorQuery(ErrorQuery query) {
    errorQuery_ = std::move(query);
}

std::int64_t ImageCache::now() const {
    return clock_ ? clock_() : monotonicMicros();
}

GLenum ImageCache::glError() const {
    return errorQuery_ ? errorQuery_() : glGetError();
}

} // namespace nimbo
