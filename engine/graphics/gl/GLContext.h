#pragma once
// The engine's GL contexts over EAGL. A GLContext is one EAGL context (OpenGL
// ES 2) with its default framebuffer, its own shadow record of GL state, the
// viewport size of its surface and, on demand, a drawing buffer that shows an
// offscreen texture on that framebuffer.
//
// The screen context (GLContextIOS, no parent) draws into the engine view's
// drawable. Children live in the screen context's share group: textures,
// buffers and programs are visible to both, and a child's framebuffer gets its
// colour from whatever texture its user attaches. Exactly one GLContext is
// current; leaving a child finishes its GL work first. Main thread only.
#include <GLES2/gl2.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/graphics/gl/DrawingBuffer.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/gl/PageCompositor.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/script/ScriptObject.h"
#include "platform/gl/EAGL.h"

namespace nimbo {

class NativeContext;
class RenderingContext;
class CanvasRenderTarget;

class GLContext : public RuntimeGLContext {
public:
    // Attribute values the engine gives its own contexts.
    static constexpr std::int32_t kScreenAttributes = 13;
    static constexpr std::int32_t kShared2dAttributes = 9;

    // A new EAGL context (in the parent's share group when there is a parent),
    // made current. A context that could not be made (no GL, no framebuffer
    // name) logs ERROR and answers isValid() false.
    GLContext(GLContext* parent, std::int32_t attributes);
    ~GLContext() override;
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    // --- what the runtime calls ------------------------------------------------
    void makeCurrent() override { makeCurrent(this); }
    // Nothing to present on a plain context.
    bool present() override { return false; }
    // GLContextRef::rebind with this context.
    void rebind() override;
    bool isDrawn() const override { return drawn; }
    void setDrawn(bool d) override { drawn = d; }
    // A page composed with no canvas context on the screen (only its
    // background, or canvases without contexts yet) shows as one would.
    bool hasOwningContext() const override { return owningContext != nullptr || composesPage(); }
    // With an owner and screen content this frame: the drawing buffer (if
    // any) draws, and the frame's draw-call count moves to the last-frame
    // count.
    void presentDrawingBuffer() override;
    // After a presented frame: the owner starts its next frame (a WebGL
    // context clears its drawing buffer unless it preserves it); without an
    // owner that does so, the colour of the default framebuffer is cleared to
    // transparent black. This context is current afterwards.
    void clearForNextFrame();
    // Clears `buffers` of the default framebuffer (or of `framebuffer`, one
    // its owner draws in its place) to (0, 0, 0, alpha), depth 1 and stencil 0
    // with every write mask open and no scissor, then puts back the binding,
    // clear values, masks and scissor it found.
    void clearDefaultFramebuffer(GLbitfield buffers, GLuint framebuffer = 0, GLfloat alpha = 0);

    // --- contexts ------------------------------------------------------------------
    static void makeCurrent(GLContext* context);
    static GLContext* current() { return current_; }
    bool isValid() const { return valid_; }
    bool valid() const { return valid_; }
    // The root of the parent chain.
    GLContext* root();

    GLuint getDefaultFramebuffer() const { return defaultFramebuffer; }
    // The first renderbuffer; a root without one gets a stencil buffer of the
    // drawable's pixel size first.
    GLuint getDepthStencilRenderbuffer();
    // Stores the size (and marks the viewport dirty) when it differs.
    void setViewportSize(int width, int height);
    int viewportWidth() const { return viewportWidth_; }
    int viewportHeight() const { return viewportHeight_; }
    // Applies a dirty viewport, then gives the first renderbuffer STENCIL_INDEX8
    // storage of width x height attached to the bound framebuffer; with
    // `depth` (and packed depth-stencil) DEPTH24_STENCIL8 attached as depth
    // and stencil, as a WebGL drawing buffer with a depth buffer needs.
    // Storage of the size and kind it has already is not given again: every
    // bind of a 2D canvas fits the shared buffer, and a new storage costs a
    // software rasteriser a clear of all of it.
    void resizeDepthStencil(int width, int height, bool depth = false);
    // The first renderbuffer was given storage elsewhere.
    void forgetDepthStencilStorage() { depthStencilStorage_[0] = -1; }
    // Re-applies the owner's viewport and scissor: mapped to drawable pixels
    // on the screen's default framebuffer, unchanged elsewhere. Without force
    // only when the mapped/unmapped form or the canvas's place on the
    // drawable changed. Nothing without an owner.
    static void applyViewportAndScissor(GLContext* context, bool force);

    // The drawing buffer is made on the first call with this flip flag (later
    // flags are ignored); sets the screen content flag. A linearly filtered
    // texture may give its size (see DrawingBuffer::setLinearTextureSize).
    void setDrawingBufferTexture(GLuint texture, bool flip, int linearWidth = 0, int linearHeight = 0);

    // --- showing only what changed ----------------------------------------------------
    // The version of the picture the screen shows (a canvas's picture
    // version): composing the same again has nothing new to show.
    bool showsVersion(std::uint64_t version) const { return shownVersion_ == version; }
    void setShownVersion(std::uint64_t version) { shownVersion_ = version; }
    // Something asked for the picture to be shown again although it did not
    // change (the windows over it changed, the X server lost it); taking the
    // request clears it.
    void requestRedisplay() { redisplay_ = true; }
    bool takeRedisplayRequest() {
        const bool asked = redisplay_;
        redisplay_ = false;
        return asked;
    }
    // The drawable still holds what the last present showed (nothing has
    // cleared it or drawn on it since): a present alone shows it again,
    // with the windows over it as they are now.
    bool holdsShownPicture() const { return holdsShown_; }
    // The picture the last present showed from the drawable was kept aside
    // when the drawable was cleared for the next frame (a WebGL drawing
    // buffer that is not preserved): presentKeptPicture shows it again.
    bool keepsShownPicture() const { return keepsShown_; }
    virtual bool presentKeptPicture() { return false; }
    // A frame drawn in memory, shown as it is (no GL pass) at the next
    // present: premultiplied RGBA rows of the drawable's size, canvas row 0
    // last when `bottomUp`. Sets the screen content flag. `fallback` puts
    // the same picture in the drawing buffer, should the drawable's layer
    // refuse the pixels after all. Screen context only.
    virtual bool canShowPixels(int /*width*/, int /*height*/) { return false; }
    void showPixels(const std::uint8_t* rgba, int width, int height, bool bottomUp,
                    std::function<void()> fallback);
    // A texture of the shared group's (a 2D canvas's picture, its top row
    // first) of the drawable's size, shown in place of the drawable at the
    // next present: no pass into the drawable. `fallback` draws it into the
    // drawing buffer should the layer refuse it. Screen context only.
    void showTexture(GLuint texture, int width, int height, std::function<void()> fallback);
    // Whether the drawable's layer must be shown again (see
    // platform::EAGLContext::needsRedisplay).
    virtual bool needsRedisplay() { return false; }
    DrawingBuffer* drawingBuffer() const { return drawingBuffer_.get(); }
    // The screen canvas changed: what was shown is another canvas's picture.
    // Nothing owns the screen until the new canvas's context shows, and the
    // drawing buffer is made again for it (the other kind flips its rows the
    // other way). The current context stays current.
    void forgetShownCanvas();
    // The root's blit program, built on first use.
    BlitProgram* getBlitProgram();
    // The page's picture to show at the next presents instead of the drawing
    // buffer alone: its canvases composited over its background (see
    // PageCompositor). None (the default) shows the drawing buffer as it
    // always did.
    void setPageLayers(std::vector<CompositeLayer> layers, std::vector<CompositeGroup> groups,
                       std::uint32_t background) {
        pageLayers_ = std::move(layers);
        pageGroups_ = std::move(groups);
        pageBackground_ = background;
    }
    void clearPageLayers() {
        pageLayers_.clear();
        pageGroups_.clear();
        pageBackground_ = 0;
    }
    bool composesPage() const { return !pageLayers_.empty() || pageBackground_ != 0; }
    // The compositor of the page's picture, made on first use.
    PageCompositor& pageCompositor() {
        if (!compositor_)
            compositor_ = std::make_unique<PageCompositor>(this);
        return *compositor_;
    }

    // Whole-name search of a space-separated extension list.
    static bool hasExtension(const char* extensions, const char* name);

    // Whether the viewport and scissor last sent to GL were mapped to drawable
    // pixels; set by whoever sends them (WebGL viewport and scissor).
    bool viewportAppliedScaled() const { return viewportAppliedScaled_; }
    bool scissorAppliedScaled() const { return scissorAppliedScaled_; }
    void setViewportAppliedScaled(bool scaled) { viewportAppliedScaled_ = scaled; }
    void setScissorAppliedScaled(bool scaled) { scissorAppliedScaled_ = scaled; }
    // Where on the drawable the canvas sat (ScreenMetrics::pixelsToCanvas)
    // when applyViewportAndScissor last placed the viewport and scissor.
    const std::array<float, 4>& placedAt() const { return placedAt_; }
    RenderingContext* owner() const { return owningContext; }
    void setOwner(RenderingContext* owner) { owningContext = owner; }
    GLContext* getParent() const { return parent; }
    std::int32_t id() const { return id_; }
    std::int32_t attributes() const { return attributes_; }
    std::int32_t childCount() const { return childCount_; }
    std::int32_t maxTextureSize() const { return maxTextureSize_; }
    // The most samples a multisampled renderbuffer takes (0: none).
    std::int32_t maxSamples() const { return maxSamples_; }
    bool hasPackedDepthStencil() const { return packedDepthStencil_; }
    GLStateCache* stateCache() const { return state.get(); }

    // The next context id (tests that count from a known start).
    static std::int32_t peekNextId();

    // --- fields the runtime and the view use --------------------------------------
    GLuint defaultFramebuffer = 0;
    // Screen only: the renderbuffer backed by the view's drawable.
    GLuint colorRenderbuffer = 0;
    // The first renderbuffer: stencil-only on a child, the packed
    // depth-stencil buffer on the screen.
    GLuint depthStencilRenderbuffer = 0;
    // The screen's depth renderbuffer (the same name as the first).
    GLuint depthRenderbuffer = 0;
    std::shared_ptr<platform::EAGLContext> eaglContext;
    // Screen content drawn this frame.
    bool drawn = false;
    RenderingContext* owningContext = nullptr;
    GLContext* parent = nullptr;
    std::unique_ptr<GLStateCache> state;
    // Drawable size in pixels (screen: known once storage is attached).
    int width = 0, height = 0;

protected:
    void deleteOwnedNames();

    static inline GLContext* current_ = nullptr;

    std::int32_t id_ = 0;
    std::int32_t attributes_ = 0;
    std::int32_t childCount_ = 0;
    std::vector<GLContext*> children_;
    std::int32_t maxTextureSize_ = 0;
    std::int32_t maxSamples_ = 0;
    bool packedDepthStencil_ = false;
    bool ownsFirstRenderbuffer_ = false;
    bool ownsSecondRenderbuffer_ = false;
    bool viewportAppliedScaled_ = false;
    bool scissorAppliedScaled_ = false;
    std::array<float, 4> placedAt_{};
    int viewportWidth_ = 0, viewportHeight_ = 0;
    // Width, height and packed (1) or stencil-only (0) of the first
    // renderbuffer's storage as resizeDepthStencil gave it; width -1: unknown.
    int depthStencilStorage_[3] = {-1, 0, 0};
    bool viewportDirty_ = false;
    bool valid_ = false;
    std::unique_ptr<BlitProgram> blitProgram_;
    std::unique_ptr<DrawingBuffer> drawingBuffer_;
    std::unique_ptr<PageCompositor> compositor_;
    std::vector<CompositeLayer> pageLayers_;
    std::vector<CompositeGroup> pageGroups_;
    std::uint32_t pageBackground_ = 0;
    std::uint64_t shownVersion_ = ~std::uint64_t(0);
    bool redisplay_ = false;
    struct Pixels {
        const std::uint8_t* rgba = nullptr;
        int width = 0, height = 0;
        bool bottomUp = false;
        std::function<void()> fallback;
        // Shown from this texture instead (showTexture) when not 0.
        GLuint texture = 0;
    };
    // The frame to show from memory or from a texture at the next present,
    // and whether the last present showed one (the drawable then holds
    // nothing to clear).
    Pixels pixels_;
    bool shownFromPixels_ = false;
    bool holdsShown_ = false;
    bool keepsShown_ = false;

private:
    // Before the drawable is cleared: the picture it holds, which the
    // screen shows, is kept aside and the drawable gets another image.
    virtual bool keepShownPicture() { return false; }
};

// The screen context: a root GLContext whose default framebuffer has a colour
// renderbuffer backed by the view's drawable and a packed depth-stencil
// renderbuffer.
class GLContextIOS : public GLContext {
public:
    GLContextIOS();
    ~GLContextIOS() override;
    // A screen context, or null (logged) when GL is unavailable.
    static std::unique_ptr<GLContextIOS> create();

    // Gives the colour renderbuffer its storage from the layer's drawable and
    // the depth renderbuffer DEPTH24_STENCIL8 storage of the same size (the
    // view's layout). False on failure (logged).
    bool attachDrawable(platform::EAGLLayer* layer);
    // Discards depth, shows the colour renderbuffer (or the frame given to
    // showPixels); a failure is logged as a warning and answered false.
    bool present() override;
    bool canShowPixels(int width, int height) override;
    bool needsRedisplay() override;
    bool presentKeptPicture() override;
    // The points-to-pixels scale of the engine's view.
    static double getContentScaleFactor();

private:
    bool keepShownPicture() override;
    // `ask`'s answer with the drawable's renderbuffer bound.
    template <typename Ask> bool askDrawable(Ask ask);
};

// A held GL context whose recorded framebuffer, viewport and scissor can be
// sent to GL again (frame start).
class GLContextRef {
public:
    void set(GLContext* context) { context_ = context; }
    GLContext* get() const { return context_; }
    void rebind() const;

private:
    GLContext* context_ = nullptr;
};

// The one offscreen GL target every 2D canvas renders on: a child of the
// screen context with a 4 x 4 placeholder colour texture and a stencil buffer.
class Shared2dContext : public ScriptObject {
public:
    // Takes ownership of the child context.
    explicit Shared2dContext(std::unique_ptr<GLContext> context);
    ~Shared2dContext() override;
    // A new one on a child of the runtime context's screen context (one
    // reference for the caller), or null when that cannot be made.
    static Shared2dContext* create(NativeContext& runtime);

    GLContext* getGLContext() const { return context_.get(); }
    // Stores the render target only when it differs.
    void setRenderTarget(CanvasRenderTarget* target) {
        if (target != renderTarget_)
            renderTarget_ = target;
    }
    CanvasRenderTarget* renderTarget() const { return renderTarget_; }
    GLuint placeholderTexture() const { return placeholder_; }

private:
    std::unique_ptr<GLContext> context_;
    CanvasRenderTarget* renderTarget_ = nullptr;
    GLuint placeholder_ = 0;
};

} // namespace nimbo
