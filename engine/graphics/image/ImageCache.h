#pragma once
// The registry of WebGL textures made by a runtime context, with the image
// file each was loaded from. It uploads images into textures for WebGL and,
// when the device reports memory pressure, gives up the GPU storage of
// textures that can be loaded again from their file (leaving a 1 x 1
// placeholder) and reloads them once they are drawn again. An upload from a
// file that runs out of GPU memory also leaves the placeholder, to be
// reloaded later.
//
// Restore work runs in passes, only when the low-memory state turns on. A
// pass stops after a release or reload once more than 15 ms have gone by
// since the previous pass ended, leaving the rest queued for the next one.
//
// Every texture belongs to the GL context that was current when it was
// registered (its owner). Uploads and reloads run on that context, with the
// texture bound there, and the context current before is made current again
// afterwards; a texture whose owner has gone is served by the screen context,
// which shares its objects.
//
// Textures made from images count against the image memory bound
// (ImageMemory): an upload first makes room for its decode, dropping 2D canvas
// textures that were drawn less recently; the script's textures themselves
// are never dropped for it, and an upload that finds no room leaves the
// 1 x 1 placeholder, as one that runs out of GPU memory does.
//
// Main thread only. The registry, the queue and the bound record hold plain
// pointers: WebGL must call removeTexture before a registered texture goes
// away (deleteTexture, and the texture's destructor through
// WebGLClasses::onTextureDeleted, which every live cache installs).
#include <GLES2/gl2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "engine/runtime/core/ContextMembers.h"

namespace platform {
class EAGLContext;
}

namespace nimbo {

class GLContext;
class Image;
class NativeContext;
class WebGLTexture;

class ImageCache : public RuntimeImageCache {
public:
    // Microseconds on a monotonic scale.
    using Clock = std::function<std::int64_t()>;
    // What is asked after an upload for the GL error state (glGetError).
    using ErrorQuery = std::function<GLenum()>;

    static constexpr std::int32_t kUseMark = 1;
    static constexpr std::int64_t kPassBudgetMicros = 15000;

    // Empty; belongs to the runtime context current now (whose screen GL
    // context serves textures without a living owner). The last pass time is
    // now.
    ImageCache();
    explicit ImageCache(NativeContext* runtime);
    // Forgets the registry and the queue; the textures are untouched.
    ~ImageCache() override;
    ImageCache(const ImageCache&) = delete;
    ImageCache& operator=(const ImageCache&) = delete;

    // The runtime context's image cache, or null.
    static ImageCache* of(NativeContext* runtime);

    // --- what WebGL calls --------------------------------------------------------
    // Appends the texture to the registry, owned by `owner` (null: the GL
    // context current now). A texture already registered is left as it is.
    void addTexture(WebGLTexture* texture, GLContext* owner = nullptr);
    // Takes the texture out of the registry and the queue and forgets it as
    // the bound texture; safe for a texture that was never registered.
    void removeTexture(WebGLTexture* texture);
    // WebGL bindTexture (any target); null when unbinding.
    void onTextureBound(WebGLTexture* texture);
    WebGLTexture* boundTexture() const { return bound_; }
    // WebGL texImage2D from a loaded image into the bound texture (the
    // caller has checked the formats). Records the upload on the texture,
    // remembers a file source for reloading, decodes and uploads; an upload
    // from a file that runs out of GPU memory leaves the 1 x 1 placeholder.
    // Nothing when no texture is bound or the image is null.
    void uploadImage(GLenum target, GLint level, GLenum internalFormat, GLenum type, Image* image,
                     bool premultiply, bool flipY);
    // Any other write to a texture's level 0 of TEXTURE_2D (array, canvas or
    // sub-image uploads, copies): the texture no longer matches its file, so
    // it is no longer given up and reloaded.
    void onTextureContentReplaced(WebGLTexture* texture, GLenum target, GLint level);
    // WebGL drawElements: a lost or placeholder bound texture is queued for
    // reload, the bound texture is stamped as drawn, then the draw is issued
    // through the state record.
    void drawElements(GLenum mode, GLsizei count, GLenum type, GLintptr offset);

    // --- what the player calls once per frame --------------------------------------
    // Nothing when unchanged; turning on collects and runs a restore pass.
    void setLowMemory(bool low) override;
    bool isLowMemory() const { return lowMemory_; }

    // Marks undrawn reloadable textures for release and queues placeholders
    // that were drawn since.
    void collect();
    // One restore pass over the queue, within the time budget.
    void restorePending();

    // Makes `context` current (when given) and uploads, with the texture-size
    // warning; the unpack alignment is set to 1 for the call when the tight
    // rows of `pixels` would not match it.
    static void texImage2D(GLContext* context, GLenum target, GLint level, GLint internalFormat,
                           GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type,
                           const void* pixels);

    // --- inspection and seams ------------------------------------------------------
    const std::vector<WebGLTexture*>& registry() const { return registry_; }
    std::size_t queueLength() const { return queue_.size(); }
    bool isRegistered(WebGLTexture* texture) const { return owners_.count(texture) != 0; }
    // The context a texture's GL work runs on (its owner while that lives).
    GLContext* contextFor(WebGLTexture* texture) const;
    // Replaces the screen GL context taken from the runtime context.
    void setScreenContext(GLContext* screen) { screenOverride_ = screen; }
    GLContext* screenContext() const;
    // Null restores the monotonic clock; the last pass time is read again.
    void setClock(Clock clock);
    // Null restores glGetError.
    void setErrorQuery(ErrorQuery query);

private:
    struct Owner {
        GLContext* context = nullptr;
        // Expires with the owner's EAGL context, which the owner alone holds:
        // the only safe way to tell that the owner is gone.
        std::weak_ptr<platform::EAGLContext> alive;
    };
    // The placeholder and release upload: a 1 x 1 zero texel.
    void uploadPlaceholder(WebGLTexture* texture);
    // Reload from the file; false when the file no longer decodes.
    bool reload(WebGLTexture* texture);
    void enqueue(WebGLTexture* texture);
    void dequeue(WebGLTexture* texture);
    // Counts a texture level made from an image against the memory bound,
    // replacing what that level held before; forgets one level or all.
    void hold(WebGLTexture* texture, GLenum target, GLint level, int width, int height);
    void unhold(WebGLTexture* texture, GLenum target, GLint level);
    void unholdAll(WebGLTexture* texture);
    std::int64_t now() const;
    GLenum glError() const;

    NativeContext* runtime_ = nullptr;
    GLContext* screenOverride_ = nullptr;
    WebGLTexture* bound_ = nullptr;
    std::vector<WebGLTexture*> registry_;
    std::unordered_map<WebGLTexture*, Owner> owners_;
    std::deque<WebGLTexture*> queue_;
    std::map<std::tuple<WebGLTexture*, GLenum, GLint>, std::uint64_t> held_;
    bool lowMemory_ = false;
    std::int64_t lastPassTime_ = 0;
    Clock clock_;
    ErrorQuery errorQuery_;
};

} // namespace nimbo
