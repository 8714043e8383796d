#pragma once
// The EAGL stand-in over EGL: OpenGL ES 2 contexts with share groups, a
// per-thread current context, and drawable layers shown on an X window on
// X11, kept in a texture headless.
//
// A layer's storage is an image shared between the engine's context and a
// private presenting context: renderbufferStorage() backs the bound
// renderbuffer with it, presentRenderbuffer() copies it to where the layer
// is shown. The engine's GL state is never touched by either.
#include "platform/gl/GLDisplay.h"

#include <GLES2/gl2.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform {

enum : int { kEAGLRenderingAPIOpenGLES2 = 2 };
inline constexpr const char* kEAGLColorFormatRGBA8 = "EAGLColorFormatRGBA8";

class EAGLSharegroup;
class EAGLLayer;
struct EAGLLayerState;

class EAGLContext {
public:
    // A context of the given API version (only 2 is offered) in the given
    // share group, or in a new group. Null when EGL is unavailable or the API
    // is not offered (logged to stderr).
    static std::shared_ptr<EAGLContext> create(int api, std::shared_ptr<EAGLSharegroup> sharegroup = nullptr);
    ~EAGLContext();
    EAGLContext(const EAGLContext&) = delete;
    EAGLContext& operator=(const EAGLContext&) = delete;

    int API() const { return api_; }
    const std::shared_ptr<EAGLSharegroup>& sharegroup() const { return sharegroup_; }

    // The calling thread's current context, kept alive while current. Null
    // clears it. False (and the old context stays current) when EGL refuses.
    static bool setCurrentContext(const std::shared_ptr<EAGLContext>& context);
    static std::shared_ptr<EAGLContext> currentContext();
    // Whether `context` is the calling thread's current context (no
    // reference is taken: cheap enough for every GL call's check).
    static bool isCurrent(const EAGLContext* context);

    // Backs the renderbuffer bound to `target` (GL_RENDERBUFFER) with the
    // layer's drawable, sized from the layer's bounds and scale. This context
    // must be current. False on a missing binding, empty layer or EGL failure.
    bool renderbufferStorage(GLenum target, EAGLLayer* layer);
    // Shows the bound renderbuffer's drawable. This context must be current.
    bool presentRenderbuffer(GLenum target);
    // Whether the bound renderbuffer's layer can show a picture of
    // `width` x `height` from memory (presentPixels) now: it has the
    // drawable's size and the layer's target takes pixels without GL.
    bool canPresentPixels(GLenum target, int width, int height);
    // Whether the renderbuffer bound to `target` has a layer's drawable for
    // its storage yet (renderbufferStorage); the context must be current.
    bool hasDrawable(GLenum target);
    // Shows a picture from memory in place of the drawable, with the
    // overlay over it, and no GL pass: premultiplied RGBA8 rows of the
    // drawable's size, the top row first unless `bottomUp`. False (nothing
    // shown) when the layer cannot take it; the caller presents through GL.
    bool presentPixels(GLenum target, const std::uint8_t* rgba, int width, int height, bool bottomUp);
    // Shows a texture of this context's share group in place of the
    // drawable, with the overlay over it: RGBA of the drawable's size, its
    // first row the picture's top. No pass into the drawable; false
    // (nothing shown) when the layer cannot take it.
    bool presentTexture(GLenum target, GLuint texture, int width, int height);
    // The picture the last present showed from the drawable is kept aside,
    // to be shown again by presentKept, and the bound renderbuffer gets
    // another image of the drawable's size, which holds no picture (it is
    // for the next frame to clear and draw): as a swap chain's buffers take
    // turns, at no copy's cost. False (nothing changed) when the last
    // present did not show the drawable or no second image can be had.
    bool keepPresented(GLenum target);
    // Shows again the picture keepPresented kept, with the overlay over it
    // as it is now (the windows over the game that changed, a part of the
    // window the X server lost). False when nothing is kept.
    bool presentKept(GLenum target);
    // Whether the bound renderbuffer's layer must be shown again although
    // the engine drew nothing new: its overlay changed since the last
    // present, or the X server lost the window's picture (an exposure).
    // Asking clears the exposure.
    bool needsRedisplay(GLenum target);

    EGLContext eglContext() const { return context_; }

private:
    EAGLContext() = default;
    bool makeCurrentEGL() const;

    int api_ = 0;
    std::shared_ptr<EAGLSharegroup> sharegroup_;
    EGLContext context_ = EGL_NO_CONTEXT;
    EGLSurface pbuffer_ = EGL_NO_SURFACE; // only when surfaceless contexts are not offered
    std::map<GLuint, std::weak_ptr<EAGLLayerState>> drawables_;
};

class EAGLSharegroup {
public:
    std::size_t contextCount() const { return members_.size(); }

private:
    friend class EAGLContext;
    std::vector<EAGLContext*> members_;
};

// A picture composited over a layer's drawable at every present (the view
// layer's controls over the game): premultiplied RGBA8, top row first,
// stretched over the drawable. The pixels are uploaded again only when the
// version changes.
struct EAGLOverlayImage {
    const std::uint8_t* rgba = nullptr;
    int width = 0, height = 0;
    std::uint64_t version = 0;
    // The part of the image that may hold anything but transparency, in
    // its pixels: only there is it blended. A width of -1: all of it.
    int boundsX = 0, boundsY = 0, boundsWidth = -1, boundsHeight = -1;
    // The rows [changedTop, changedBottom) are all that differ from the
    // pixels of version `changedSince`; a bottom of -1: any row may.
    std::uint64_t changedSince = 0;
    int changedTop = 0, changedBottom = -1;
};
// Asked at each present; false (or an empty image) shows no overlay.
using EAGLOverlaySource = std::function<bool(EAGLOverlayImage&)>;

class EAGLLayer {
public:
    EAGLLayer();
    ~EAGLLayer();
    EAGLLayer(const EAGLLayer&) = delete;
    EAGLLayer& operator=(const EAGLLayer&) = delete;

    // Size in points and the points-to-pixels scale; the drawable gets the
    // whole part of size x scale on the next renderbufferStorage().
    void setBounds(double width, double height);
    void setContentsScale(double scale);
    double contentsScale() const { return scale_; }
    int pixelWidth() const;
    int pixelHeight() const;

    void setOpaque(bool opaque) { opaque_ = opaque; }
    bool isOpaque() const { return opaque_; }
    void setDrawableProperties(bool retainedBacking, const std::string& colorFormat) {
        retainedBacking_ = retainedBacking;
        colorFormat_ = colorFormat;
    }
    bool retainedBacking() const { return retainedBacking_; }
    const std::string& colorFormat() const { return colorFormat_; }

    // The frame shown by the last present: RGBA8, top row first. False
    // before the first present or when it cannot be read.
    bool readPresentedPixels(std::vector<std::uint8_t>& rgba, int& width, int& height);
    std::uint64_t presentCount() const;
    // Presents that showed a picture from memory, without GL.
    std::uint64_t pixelPresentCount() const;
    // Presents that showed an engine texture in place of the drawable.
    std::uint64_t texturePresentCount() const;
    // The X window showing the layer (0 on the headless back-end or before
    // the first storage).
    unsigned long x11Window() const;
    // Reads the X window's events (each present does too): its size, and
    // the window manager's close request, which asks the program to end. A
    // host calls it from its main loop, so a close is heard while nothing
    // is presented. `roundTrip`: what another client did to the window
    // until now is read too.
    void pumpWindowEvents(bool roundTrip = false);
    // The X window takes any size the player or the window manager gives
    // it (else it asks them to keep it at the drawable's): the host follows
    // its size (windowSize) and gives the layer that size; until then the
    // picture is shown scaled in it.
    void setWindowResizable(bool resizable);
    // The X window's size in pixels as its events last said; false
    // headless or before the window.
    bool windowSize(int& width, int& height) const;
    // Its top-left on the screen in pixels, as last known; false headless,
    // before the window or while the manager is placing it.
    bool windowPosition(int& x, int& y) const;
    // The connection pumpWindowEvents reads (-1 headless or before the
    // window): a host asleep waits for it to be readable.
    int windowEventsConnection() const;
    // The X window is off the screen: minimised by the window manager
    // (iconic), or unmapped. As the events last read say; false headless.
    bool isWindowHidden() const;
    // A point of the X window (pixels from its top-left) as a point of the
    // drawable, following where the last present put the picture; false
    // when it lies outside the picture.
    bool drawablePointFromWindow(double x, double y, double& px, double& py) const;

    void setOverlaySource(EAGLOverlaySource source);
    // Overlay uploads so far (each a changed version).
    std::uint64_t overlayUploads() const;
    // Overlay pixels blended over the game's frames so far, by every
    // present.
    std::uint64_t overlayBlendedPixels() const;

private:
    friend class EAGLContext;
    double width_ = 0, height_ = 0, scale_ = 1;
    bool opaque_ = true;
    bool resizable_ = false;
    bool retainedBacking_ = false;
    std::string colorFormat_ = kEAGLColorFormatRGBA8;
    std::shared_ptr<EAGLLayerState> state_;
    std::shared_ptr<EAGLOverlaySource> overlay_;
};

} // namespace platform
