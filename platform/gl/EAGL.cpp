#include "platform/gl/EAGL.h"

#include "platform/foundation/Log.h"
#include "platform/gl/TextureSampling.h"
#include "platform/gl/X11Surface.h"

#include <GLES2/gl2ext.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

namespace platform {

namespace {

thread_local std::shared_ptr<EAGLContext> tCurrent;

// Whether the driver draws the work of every context in one queue, in
// submission order: then work flushed in one context is done before work
// flushed later in another reads its results. Asked once, of the current
// context's renderer.
bool inOrderRasteriser() {
    static const bool inOrder = [] {
        const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        return renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe"));
    }();
    return inOrder;
}

// The presenting context reads what the current one drew: that drawing must
// be done first. A rasteriser that runs all contexts' work in one queue, in
// the order it was submitted (Mesa's software rasterisers), orders that by
// itself: the frame is only flushed, and the main thread goes on while it is
// drawn and shown. Elsewhere the frame is finished here. Says whether it was
// only queued.
bool readyForPresenter() {
    const bool queued = inOrderRasteriser();
    if (queued)
        glFlush();
    else
        glFinish();
    return queued;
}

// The EGL binding of the calling thread, put back after a detour through the
// presenting context.
struct SavedCurrent {
    EGLDisplay display;
    EGLContext context = eglGetCurrentContext();
    EGLSurface draw = eglGetCurrentSurface(EGL_DRAW);
    EGLSurface read = eglGetCurrentSurface(EGL_READ);
    explicit SavedCurrent(EGLDisplay d) : display(d) {}
    ~SavedCurrent() {
        if (context == EGL_NO_CONTEXT)
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        else
            eglMakeCurrent(display, draw, read, context);
    }
};

// uFlip -1 draws the picture upside down: read back, its top row comes
// first, as the X server takes an image.
const char* kVertex = "attribute vec2 aPos;\n"
                      "uniform float uFlip;\n"
                      "varying vec2 vUV;\n"
                      "void main() { vUV = aPos * 0.5 + 0.5; gl_Position = vec4(aPos.x, aPos.y * uFlip, 0.0, "
                      "1.0); }\n";
const char* kFragment = "precision mediump float;\n"
                        "varying vec2 vUV;\n"
                        "uniform sampler2D uTex;\n"
                        "void main() { gl_FragColor = texture2D(uTex, vUV); }\n";

// The overlay's rows run top first, so its texture is read upside down.
const char* kOverlayVertex = "attribute vec2 aPos;\n"
                             "uniform float uFlip;\n"
                             "varying vec2 vUV;\n"
                             "void main() { vUV = vec2(aPos.x * 0.5 + 0.5, 0.5 - aPos.y * 0.5); gl_Position "
                             "= vec4(aPos.x, aPos.y * uFlip, 0.0, 1.0); }\n";

GLuint compile(GLenum type, const char* source) {
    GLuint shader = glCreateShader(type);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        log(LogLevel::Error, "EAGL: presenter shader failed to compile");
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Rows of premultiplied RGBA into `dst`, top row first, with red and blue
// swapped for the X server's 32-bit pixels when `toBGRA`. Four pixels a step
// in the vector unit: this copy is the whole cost of showing a frame.
void copyRows(const std::uint8_t* src, int w, int h, bool bottomUp, bool toBGRA, std::uint8_t* dst) {
    using Pixels = std::uint32_t __attribute__((vector_size(16)));
    const auto swapRedBlue = [](auto v) {
        return (v & 0xFF00FF00u) | ((v >> 16) & 0xFFu) | ((v & 0xFFu) << 16);
    };
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* s = src + row * static_cast<std::size_t>(bottomUp ? h - 1 - y : y);
        std::uint8_t* d = dst + row * static_cast<std::size_t>(y);
        if (!toBGRA) {
            std::memcpy(d, s, row);
            continue;
        }
        int x = 0;
        for (; x + 4 <= w; x += 4) {
            Pixels v;
            std::memcpy(&v, s + x * 4, sizeof v);
            v = swapRedBlue(v);
            std::memcpy(d + x * 4, &v, sizeof v);
        }
        for (; x < w; ++x) {
            std::uint32_t v;
            std::memcpy(&v, s + x * 4, sizeof v);
            v = swapRedBlue(v);
            std::memcpy(d + x * 4, &v, sizeof v);
        }
    }
}

// The part of an overlay that holds anything, clipped to it; empty when
// nothing.
struct OverlayBounds {
    int x = 0, y = 0, w = 0, h = 0;
};
OverlayBounds boundsOf(const EAGLOverlayImage& img) {
    if (img.boundsWidth < 0)
        return {0, 0, img.width, img.height};
    const int x0 = std::clamp(img.boundsX, 0, img.width), y0 = std::clamp(img.boundsY, 0, img.height);
    const int x1 = std::clamp(img.boundsX + std::max(0, img.boundsWidth), 0, img.width);
    const int y1 = std::clamp(img.boundsY + std::max(0, img.boundsHeight), 0, img.height);
    return {x0, y0, x1 - x0, y1 - y0};
}

// A private context that copies layer images to their surfaces. It shares
// nothing with the engine's contexts except the images, so presenting
// never disturbs the engine's GL state.
struct Presenter {
    GLDisplay* display = nullptr;
    EGLContext context = EGL_NO_CONTEXT;
    EGLSurface pbuffer = EGL_NO_SURFACE;
    GLuint program = 0;
    GLint aPos = -1;
    GLint uTex = -1;
    GLuint overlayProgram = 0;
    GLint overlayPos = -1;
    GLint flip = -1, overlayFlip = -1;
    // Pixels read back in the X server's order (GL_EXT_read_format_bgra).
    bool readsBGRA = false;
    bool ready = false;
    // The picture is drawn upside down (setFlipped).
    bool flipped = false;

    static Presenter* get(GLDisplay* d) {
        static Presenter* presenter = nullptr;
        if (!presenter) {
            presenter = new Presenter(); // lives as long as the display
            presenter->init(d);
        }
        return presenter->ready ? presenter : nullptr;
    }

    void init(GLDisplay* d) {
        display = d;
        const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
        EGLConfig cfg = d->noConfigContexts() ? EGL_NO_CONFIG_KHR : d->surfaceConfig();
        context = eglCreateContext(d->egl(), cfg, EGL_NO_CONTEXT, attrs);
        if (context == EGL_NO_CONTEXT) {
            logFormat(LogLevel::Error, "EAGL: presenter context failed (0x%X)", eglGetError());
            return;
        }
        if (!d->surfacelessContexts()) {
            const EGLint pb[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
            pbuffer = eglCreatePbufferSurface(d->egl(), d->surfaceConfig(), pb);
        }
        SavedCurrent saved(d->egl());
        if (!makeCurrent(EGL_NO_SURFACE))
            return;
        GLuint vs = compile(GL_VERTEX_SHADER, kVertex);
        GLuint fs = compile(GL_FRAGMENT_SHADER, kFragment);
        if (!vs || !fs)
            return;
        program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, fs);
        glLinkProgram(program);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            log(LogLevel::Error, "EAGL: presenter program failed to link");
            return;
        }
        aPos = glGetAttribLocation(program, "aPos");
        uTex = glGetUniformLocation(program, "uTex");
        overlayProgram = link(kOverlayVertex, kFragment);
        if (overlayProgram) {
            overlayPos = glGetAttribLocation(overlayProgram, "aPos");
            overlayFlip = glGetUniformLocation(overlayProgram, "uFlip");
            glUseProgram(overlayProgram);
            glUniform1i(glGetUniformLocation(overlayProgram, "uTex"), 0);
        }
        flip = glGetUniformLocation(program, "uFlip");
        setFlipped(false);
        glUseProgram(program);
        glUniform1i(uTex, 0);
        const auto* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        readsBGRA = extensions && std::strstr(extensions, "GL_EXT_read_format_bgra") &&
                    std::strstr(extensions, "GL_EXT_texture_format_BGRA8888");
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_SCISSOR_TEST);
        ready = true;
    }

    static GLuint link(const char* vsText, const char* fsText) {
        GLuint vs = compile(GL_VERTEX_SHADER, vsText);
        GLuint fs = compile(GL_FRAGMENT_SHADER, fsText);
        if (!vs || !fs)
            return 0;
        GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok) {
            glDeleteProgram(p);
            return 0;
        }
        return p;
    }

    // Leaves the copy's program in use.
    void setFlipped(bool upsideDown) {
        flipped = upsideDown;
        const GLfloat f = flipped ? -1.0f : 1.0f;
        if (overlayProgram) {
            glUseProgram(overlayProgram);
            glUniform1f(overlayFlip, f);
        }
        glUseProgram(program);
        glUniform1f(flip, f);
    }

    bool makeCurrent(EGLSurface surface) {
        if (surface == EGL_NO_SURFACE)
            surface = pbuffer;
        if (!eglMakeCurrent(display->egl(), surface, surface, context)) {
            logFormat(LogLevel::Error, "EAGL: presenter make-current failed (0x%X)", eglGetError());
            return false;
        }
        return true;
    }
};

} // namespace

// The drawable behind one layer: the image the engine renders into (a
// texture of the presenting context) and where it is shown: an X window's
// surface, or headless a texture of the presenting context that keeps the
// frame last presented (a pbuffer would do, but Mesa finishes all drawing
// whenever a context drawing to one is flushed).
struct EAGLLayerState {
    GLDisplay* display = nullptr;
    int width = 0, height = 0;
    // The X window's real size (the drawable's, unless something resized
    // the window against its size hints, or the host has yet to follow a
    // resizable window's new size) and whether it is shown.
    x11::WindowState windowState;
    // The window takes any size; the host gives the drawable its size.
    bool resizable = false;
    EGLSurface surface = EGL_NO_SURFACE;
    GLuint shownTexture = 0;
    GLuint shownFramebuffer = 0;
    // The top-level window, and its child that shows the picture: the
    // surface is the child's, as large as the picture is shown, so a huge
    // window costs no huge surface, and the bars around the picture are the
    // top-level's black ground, which the server fills.
    unsigned long window = 0;
    unsigned long pictureWindow = 0;
    bool shown = false;
    int screenWidth = 0, screenHeight = 0;
    // Where the child lies now.
    int placedX = 0, placedY = 0, placedW = 0, placedH = 0;
    GLuint texture = 0;
    EGLImageKHR image = EGL_NO_IMAGE_KHR;
    // The drawable's second image (keepPresented), made on first use: the
    // two take turns, and while `kept` this one holds the picture the last
    // present showed, which the engine no longer draws on.
    GLuint spareTexture = 0;
    EGLImageKHR spareImage = EGL_NO_IMAGE_KHR;
    bool kept = false;
    // The last present showed the drawable (not a frame from memory, not an
    // engine texture): its image holds what is on the screen.
    bool shownDrawable = false;
    // What the present under way draws instead of the drawable: the kept
    // picture (presentKept), else 0.
    GLuint keptSource = 0;
    // The engine's texture shown in place of the drawable by the present
    // under way (presentTexture), else 0.
    GLuint source = 0;
    std::uint64_t presents = 0;
    std::shared_ptr<EAGLOverlaySource> overlay;
    GLuint overlayTexture = 0;
    std::uint64_t overlayVersion = 0;
    std::uint64_t overlayUploads = 0;
    std::uint64_t overlayBlended = 0;
    int overlayWidth = 0, overlayHeight = 0;
    // In a window resized against its hints, the picture goes to the X
    // server at its own size and the server scales it (shownFramebuffer
    // holds it upside down for the read-back); false once the server or GL
    // cannot, and GL scales it into the surface instead.
    std::unique_ptr<x11::ScaledPicture> scaledPicture;
    bool serverScales = true;
    // Frames shown from memory (presentMemory): headless, the last one is
    // kept here (RGBA, top row first) and read back from here.
    std::vector<std::uint8_t> memoryFrame;
    bool lastFromMemory = false;
    std::uint64_t memoryPresents = 0;
    std::uint64_t texturePresents = 0;
    // The X server could not take pixels from our memory: GL shows frames.
    bool memoryRefused = false;
    // The overlay the last present showed, to tell when it changed.
    bool shownOverlay = false;
    std::uint64_t shownOverlayVersion = 0;

    explicit EAGLLayerState(GLDisplay* d) : display(d) {}
    ~EAGLLayerState() { release(true); }

    void release(bool destroyWindow) {
        Presenter* presenter = Presenter::get(display);
        for (EGLImageKHR* i : {&image, &spareImage}) {
            if (*i != EGL_NO_IMAGE_KHR)
                display->destroyImage(display->egl(), *i);
            *i = EGL_NO_IMAGE_KHR;
        }
        if ((texture || spareTexture || overlayTexture || shownTexture || shownFramebuffer) && presenter) {
            SavedCurrent saved(display->egl());
            if (presenter->makeCurrent(EGL_NO_SURFACE)) {
                if (texture)
                    glDeleteTextures(1, &texture);
                if (spareTexture)
                    glDeleteTextures(1, &spareTexture);
                if (overlayTexture)
                    glDeleteTextures(1, &overlayTexture);
                if (shownTexture)
                    glDeleteTextures(1, &shownTexture);
                if (shownFramebuffer)
                    glDeleteFramebuffers(1, &shownFramebuffer);
            }
        }
        scaledPicture.reset();
        memoryFrame.clear();
        memoryFrame.shrink_to_fit();
        lastFromMemory = false;
        kept = shownDrawable = false;
        texture = spareTexture = 0;
        shownTexture = 0;
        shownFramebuffer = 0;
        overlayTexture = 0;
        overlayVersion = 0;
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(display->egl(), surface);
        surface = EGL_NO_SURFACE;
        if (destroyWindow && window) {
            x11::destroyWindow(display->x11Display(), window);
            window = 0;
            pictureWindow = 0;
            shown = false;
        }
    }

    bool ensure(int w, int h) {
        if (image != EGL_NO_IMAGE_KHR && w == width && h == height)
            return true;
        Presenter* presenter = Presenter::get(display);
        if (!presenter)
            return false;
        // A window given another size keeps showing the picture it showed
        // (a game at rest draws nothing new for it): its texture outlives
        // the drawable, and goes into the new one.
        GLuint carried = 0;
        const bool carriedKept = kept;
        const int carriedWidth = width, carriedHeight = height;
        if (resizable && window && (kept || shownDrawable)) {
            GLuint& shownTexture = kept ? spareTexture : texture;
            carried = std::exchange(shownTexture, 0u);
        }
        release(false);
        width = w;
        height = h;
        const x11::WindowState sized = windowState;
        windowState.width = w;
        windowState.height = h;
        presents = 0;
        const EGLDisplay dpy = display->egl();
        const bool x11 = display->kind() == GLBackendKind::X11;
        // Until the surface is made and current, no other client may take
        // the window away: the driver does not survive reading a window
        // that went between its requests.
        std::optional<x11::WindowHold> hold;
        if (x11) {
            void* xdpy = display->x11Display();
            if (window && resizable) {
                // The drawable follows the window, which keeps the size it
                // has: the player's, or the manager's, maybe newer than this.
                windowState = sized;
            } else if (window) {
                x11::resizeWindow(xdpy, window, w, h);
            } else {
                window = x11::createWindow(xdpy, display->x11VisualId(), w, h, resizable);
                if (window) {
                    pictureWindow = x11::createChildWindow(xdpy, window, w, h);
                    x11::screenSize(xdpy, screenWidth, screenHeight);
                }
            }
            if (!window || !pictureWindow)
                return false;
            hold.emplace(xdpy, pictureWindow);
            if (!hold->held())
                return false;
            placedX = placedY = 0;
            placedW = placedH = 0;
            placePicture();
            surface = eglCreateWindowSurface(dpy, display->surfaceConfig(),
                                             static_cast<EGLNativeWindowType>(pictureWindow), nullptr);
            if (surface == EGL_NO_SURFACE) {
                logFormat(LogLevel::Error, "EAGL: drawable surface %dx%d failed (0x%X)", w, h, eglGetError());
                return false;
            }
        }
        SavedCurrent saved(dpy);
        if (!presenter->makeCurrent(surface))
            return false;
        if (x11)
            eglSwapInterval(dpy, 0);
        if (!x11 && !makeShownFramebuffer(GL_RGBA)) {
            logFormat(LogLevel::Error, "EAGL: drawable %dx%d failed", w, h);
            glDeleteTextures(carried ? 1 : 0, &carried);
            return false;
        }
        const bool made = makeDrawableImage(presenter, texture, image);
        if (made && carried) {
            // Kept aside, it is kept aside again; else the drawable holds it.
            if (!carriedKept)
                shownDrawable = carryPicture(carried, carriedWidth, carriedHeight, texture);
            else if (makeDrawableImage(presenter, spareTexture, spareImage))
                kept = carryPicture(carried, carriedWidth, carriedHeight, spareTexture);
        }
        glDeleteTextures(carried ? 1 : 0, &carried);
        return made;
    }

    // Copies a picture of `fromWidth` x `fromHeight` into `to`, a texture of
    // the drawable's size, at its top-left (as a page's canvas stays at its
    // place in a window of another size), the rest black as the window's
    // ground. Rows run from the bottom. The presenting context is current.
    bool carryPicture(GLuint from, int fromWidth, int fromHeight, GLuint to) {
        GLuint framebuffer = 0;
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to, 0);
        bool ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glViewport(0, 0, width, height);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, from, 0);
            ok = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        }
        if (ok) {
            const int w = std::min(fromWidth, width), h = std::min(fromHeight, height);
            glBindTexture(GL_TEXTURE_2D, to);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, height - h, 0, fromHeight - h, w, h);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        // The engine's context reads the texture next.
        glFinish();
        return ok;
    }

    // A texture of the presenting context's of the drawable's size and the
    // EGL image the engine's renderbuffer takes as its storage. The
    // presenting context is current.
    bool makeDrawableImage(Presenter* presenter, GLuint& name, EGLImageKHR& made) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        platform::setTextureSampling(GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glFinish();
        const EGLint imageAttrs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
        made = display->createImage(display->egl(), presenter->context, EGL_GL_TEXTURE_2D_KHR,
                                    reinterpret_cast<EGLClientBuffer>(static_cast<std::uintptr_t>(name)),
                                    imageAttrs);
        if (made == EGL_NO_IMAGE_KHR) {
            logFormat(LogLevel::Error, "EAGL: drawable image failed (0x%X)", eglGetError());
            glDeleteTextures(1, &name);
            name = 0;
            return false;
        }
        return true;
    }

    // The image the last present showed becomes the kept one and the
    // spare the drawable (the caller gives it to the engine's
    // renderbuffer).
    bool keepPresented() {
        if (!shownDrawable || image == EGL_NO_IMAGE_KHR)
            return false;
        if (spareImage == EGL_NO_IMAGE_KHR) {
            Presenter* presenter = Presenter::get(display);
            if (!presenter)
                return false;
            SavedCurrent saved(display->egl());
            if (!presenter->makeCurrent(EGL_NO_SURFACE) ||
                !makeDrawableImage(presenter, spareTexture, spareImage))
                return false;
        }
        std::swap(texture, spareTexture);
        std::swap(image, spareImage);
        kept = true;
        shownDrawable = false;
        return true;
    }

    // Undoes keepPresented when the engine's renderbuffer refused the spare.
    void unkeep() {
        std::swap(texture, spareTexture);
        std::swap(image, spareImage);
        kept = false;
        shownDrawable = true;
    }

    bool presentKept(bool queued) {
        if (!kept || !spareTexture)
            return false;
        keptSource = spareTexture;
        const bool ok = present(queued);
        keptSource = 0;
        return ok;
    }

    // After a present: what the screen shows now, and what may be shown again.
    void noteShown(bool fromDrawable) {
        if (keptSource)
            return;
        kept = false;
        shownDrawable = fromDrawable;
    }

    // A texture of the drawable's size in `format` as shownFramebuffer's
    // colour. The presenting context is current.
    bool makeShownFramebuffer(GLenum format) {
        glGenTextures(1, &shownTexture);
        glBindTexture(GL_TEXTURE_2D, shownTexture);
        platform::setTextureSampling(GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), width, height, 0, format, GL_UNSIGNED_BYTE,
                     nullptr);
        glGenFramebuffers(1, &shownFramebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, shownFramebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, shownTexture, 0);
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        if (status == GL_FRAMEBUFFER_COMPLETE)
            return true;
        logFormat(LogLevel::Warning, "EAGL: framebuffer %dx%d incomplete (0x%X)", width, height, status);
        glDeleteFramebuffers(1, &shownFramebuffer);
        glDeleteTextures(1, &shownTexture);
        shownFramebuffer = shownTexture = 0;
        return false;
    }

    // Shows the window once its surface is made (the window manager maps
    // it, which waits while the window is held).
    void showOnce() {
        if (!window || shown || display->kind() != GLBackendKind::X11)
            return;
        x11::showWindow(display->x11Display(), window);
        shown = true;
    }

    // Where the picture lies in the window, in window pixels from the
    // top-left: all of it when the window has the drawable's size; in a
    // window resized anyway, as large as fits with its shape kept in the
    // window's part on the screen, centred there, with black bars around
    // it. It grows no larger than fits on the screen (nor than its own size
    // on a screen smaller than it): what lies beyond the screen is never
    // seen, and a window may be made far larger.
    struct Placement {
        int x = 0, y = 0, w = 0, h = 0;
    };
    Placement placement() const {
        const int ww = windowState.width > 0 ? windowState.width : width,
                  wh = windowState.height > 0 ? windowState.height : height;
        if ((ww == width && wh == height) || width <= 0 || height <= 0)
            return {0, 0, width, height};
        // The part of the window on the screen, where the picture is seen:
        // a window larger than the screen, or partly beyond its edges,
        // shows it there and not in its middle, which may be off the screen.
        Placement area{0, 0, ww, wh};
        const bool onScreen = screenWidth > 0 && screenHeight > 0 && windowState.placed;
        if (onScreen) {
            const int x0 = std::max(0, -windowState.x), y0 = std::max(0, -windowState.y);
            const int x1 = std::min(ww, screenWidth - windowState.x),
                      y1 = std::min(wh, screenHeight - windowState.y);
            if (x1 > x0 && y1 > y0)
                area = {x0, y0, x1 - x0, y1 - y0};
        }
        double scale = std::min(static_cast<double>(area.w) / width, static_cast<double>(area.h) / height);
        if (screenWidth > 0 && screenHeight > 0)
            scale = std::min(scale, std::max(1.0, std::min(static_cast<double>(screenWidth) / width,
                                                           static_cast<double>(screenHeight) / height)));
        Placement p;
        p.w = std::max(1, static_cast<int>(std::lround(width * scale)));
        p.h = std::max(1, static_cast<int>(std::lround(height * scale)));
        p.x = area.x + (area.w - p.w) / 2;
        p.y = area.y + (area.h - p.h) / 2;
        return p;
    }

    // Moves the picture's window to where the picture lies now.
    void placePicture() {
        if (!pictureWindow)
            return;
        const Placement p = placement();
        if (p.x == placedX && p.y == placedY && p.w == placedW && p.h == placedH)
            return;
        x11::placeChildWindow(display->x11Display(), pictureWindow, p.x, p.y, p.w, p.h);
        placedX = p.x;
        placedY = p.y;
        placedW = p.w;
        placedH = p.h;
    }

    // `queued`: the engine's drawing is only flushed, not finished; the
    // rasteriser runs it before anything submitted later, from any context.
    bool present(bool queued) {
        Presenter* presenter = Presenter::get(display);
        const bool x11 = display->kind() == GLBackendKind::X11;
        if (!presenter || (x11 ? surface == EGL_NO_SURFACE || x11::windowLost() : !shownFramebuffer))
            return false;
        SavedCurrent saved(display->egl());
        // The surface is the picture's window (headless: the drawable),
        // which the picture fills.
        const Placement p =
            x11 ? Placement{placedX, placedY, placedW, placedH} : Placement{0, 0, width, height};
        const bool scaled = p.w != width || p.h != height;
        // Once made (ensure), the window's surface is made current only
        // here, to be drawn into and swapped at once. The driver takes the
        // window's size of the moment as its buffer's when the surface is
        // made current after a swap, and keeps it until the next swap: a
        // surface made current in a larger window and not swapped there
        // (the picture went to the server, scaled) would get the next
        // picture, drawn at the window's own size once it has it back, at
        // the foot of that larger buffer, shown too low with rows of other
        // memory above it.
        if (x11 && scaled && serverScales) {
            // The picture goes to the server without the window's surface.
            if (presenter->makeCurrent(EGL_NO_SURFACE) && drawForServer(presenter)) {
                pumpEventsBeforeShowing();
                if (x11::windowLost())
                    return false;
                scaledPicture->show(placedW, placedH);
                lastFromMemory = false;
                noteShown(!source);
                ++presents;
                return true;
            }
        }
        if (!presenter->makeCurrent(surface))
            return false;
        if (!x11)
            glBindFramebuffer(GL_FRAMEBUFFER, shownFramebuffer);
        drawPicture(presenter, p.w, p.h, scaled ? GL_LINEAR : GL_NEAREST);
        lastFromMemory = false;
        bool ok = true;
        if (x11) {
            // A connection that another client killed is found out before
            // the swap: the driver's software swap on a broken connection
            // goes on for tens of seconds (its request size reads as 0).
            pumpEventsBeforeShowing();
            ok = !x11::windowLost() && eglSwapBuffers(display->egl(), surface);
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            // Queued, the copy runs behind the engine's frame and ahead of
            // its next one; a read-back waits for it.
            if (queued)
                glFlush();
            else
                glFinish();
        }
        if (ok)
            ++presents;
        noteShown(ok && !source);
        return ok;
    }

    // A texture of the engine's shown in place of the drawable. An EGL
    // image of it is made for this present alone: the engine uses a
    // deleted texture's name again for another, which an image kept from
    // before would not follow.
    bool presentTexture(EGLContext owner, GLuint name, int w, int h, bool queued) {
        Presenter* presenter = Presenter::get(display);
        if (!presenter || !name || w != width || h != height || !display->imageTargetTexture)
            return false;
        const EGLint attrs[] = {EGL_GL_TEXTURE_LEVEL_KHR, 0, EGL_NONE};
        EGLImageKHR image =
            display->createImage(display->egl(), owner, EGL_GL_TEXTURE_2D_KHR,
                                 reinterpret_cast<EGLClientBuffer>(static_cast<std::uintptr_t>(name)), attrs);
        if (image == EGL_NO_IMAGE_KHR)
            return false;
        bool ok = false;
        {
            SavedCurrent saved(display->egl());
            // Not the window's surface: present() makes it current where it
            // draws into it (see there).
            if (presenter->makeCurrent(EGL_NO_SURFACE)) {
                GLuint shown = 0;
                glGenTextures(1, &shown);
                glBindTexture(GL_TEXTURE_2D, shown);
                display->imageTargetTexture(GL_TEXTURE_2D, image);
                source = shown;
                ok = glGetError() == GL_NO_ERROR && present(queued);
                source = 0;
                texturePresents += ok;
                glDeleteTextures(1, &shown);
            }
        }
        display->destroyImage(display->egl(), image);
        return ok;
    }

    // The overlay to show now, if any (the source draws what changed).
    bool fetchOverlay(EAGLOverlayImage& img) {
        return overlay && *overlay && (*overlay)(img) && img.rgba && img.width > 0 && img.height > 0;
    }

    void noteOverlayShown(bool has, const EAGLOverlayImage& img) {
        shownOverlay = has;
        shownOverlayVersion = has ? img.version : 0;
    }

    bool canPresentMemory(int w, int h) const {
        if (w != width || h != height || w <= 0 || h <= 0)
            return false;
        if (display->kind() != GLBackendKind::X11)
            return true;
        return surface != EGL_NO_SURFACE && !memoryRefused && !x11::windowLost() &&
               x11::ScaledPicture::offered(display->x11Display());
    }

    // A frame from memory: copied once into what is shown (the X server's
    // shared memory, or headless the kept frame), the overlay blended over
    // it where it lies; no GL pass.
    bool presentMemory(const std::uint8_t* rgba, int w, int h, bool bottomUp) {
        if (!rgba || !canPresentMemory(w, h))
            return false;
        EAGLOverlayImage img;
        const bool hasOverlay = fetchOverlay(img);
        // An overlay of another size is stretched over the frame, which
        // GL's copy does.
        if (hasOverlay && (img.width != width || img.height != height))
            return false;
        const bool x11 = display->kind() == GLBackendKind::X11;
        std::uint8_t* out = nullptr;
        if (x11) {
            pumpEventsBeforeShowing();
            if (x11::windowLost())
                return false;
            if (!scaledPicture)
                scaledPicture = std::make_unique<x11::ScaledPicture>(display->x11Display(), pictureWindow);
            out = scaledPicture->frame(width, height);
            if (!out) {
                memoryRefused = true;
                return false;
            }
        } else {
            memoryFrame.resize(static_cast<std::size_t>(width) * height * 4);
            out = memoryFrame.data();
        }
        copyRows(rgba, width, height, bottomUp, x11, out);
        if (hasOverlay) {
            const OverlayBounds b = boundsOf(img);
            if (b.w > 0 && b.h > 0) {
                pixman_image_t* src = pixman_image_create_bits(
                    PIXMAN_a8b8g8r8, img.width, img.height,
                    reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(img.rgba)), img.width * 4);
                pixman_image_t* dst =
                    pixman_image_create_bits(x11 ? PIXMAN_a8r8g8b8 : PIXMAN_a8b8g8r8, width, height,
                                             reinterpret_cast<std::uint32_t*>(out), width * 4);
                if (src && dst) {
                    pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, b.x, b.y, 0, 0, b.x, b.y, b.w,
                                             b.h);
                    overlayBlended += static_cast<std::uint64_t>(b.w) * b.h;
                }
                if (src)
                    pixman_image_unref(src);
                if (dst)
                    pixman_image_unref(dst);
            }
        }
        noteOverlayShown(hasOverlay, img);
        if (x11)
            scaledPicture->show(placedW, placedH);
        lastFromMemory = true;
        noteShown(false);
        ++presents;
        ++memoryPresents;
        return true;
    }

    bool needsRedisplay() {
        if (!presents)
            return false;
        bool again = false;
        if (window) {
            pumpEvents();
            again = windowState.exposed;
            windowState.exposed = false;
        }
        EAGLOverlayImage img;
        const bool has = fetchOverlay(img);
        return again || has != shownOverlay || (has && img.version != shownOverlayVersion);
    }

    // The engine's frame and the overlay over it, drawn `w` x `h` into the
    // bound framebuffer.
    void drawPicture(Presenter* presenter, int w, int h, GLint filter) {
        static const GLfloat quad[] = {-1, -1, 1, -1, -1, 1, 1, 1};
        glViewport(0, 0, w, h);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source ? source : keptSource ? keptSource : texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glVertexAttribPointer(static_cast<GLuint>(presenter->aPos), 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(static_cast<GLuint>(presenter->aPos));
        // A shown texture has its top row first, where the drawable (GL's
        // own rows) has its bottom row: drawn the other way up, the overlay
        // as before.
        if (source)
            glUniform1f(presenter->flip, presenter->flipped ? 1.0f : -1.0f);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        if (source)
            glUniform1f(presenter->flip, presenter->flipped ? -1.0f : 1.0f);
        drawOverlay(presenter, quad, w, h);
    }

    // The picture and the overlay drawn at the picture's own size into the
    // shown framebuffer and read into the memory the X server takes them
    // from. Null (and GL scales from now on) when either side cannot.
    std::uint8_t* drawForServer(Presenter* presenter) {
        if (!presenter->readsBGRA || !x11::ScaledPicture::offered(display->x11Display())) {
            serverScales = false;
            return nullptr;
        }
        if (!scaledPicture)
            scaledPicture = std::make_unique<x11::ScaledPicture>(display->x11Display(), pictureWindow);
        if (!shownFramebuffer && !makeShownFramebuffer(GL_BGRA_EXT)) {
            log(LogLevel::Warning, "EAGL: no BGRA framebuffer; GL scales the picture");
            serverScales = false;
            return nullptr;
        }
        std::uint8_t* pixels = scaledPicture->frame(width, height);
        if (!pixels) {
            serverScales = false;
            return nullptr;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, shownFramebuffer);
        presenter->setFlipped(true);
        drawPicture(presenter, width, height, GL_NEAREST);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, width, height, GL_BGRA_EXT, GL_UNSIGNED_BYTE, pixels);
        presenter->setFlipped(false);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return pixels;
    }

    void pumpEvents(bool roundTrip = false) {
        if (!window)
            return;
        x11::pumpEvents(display->x11Display(), window, windowState, roundTrip);
        placePicture();
    }

    // Before a frame is shown: what the server lost until now, it gets anew.
    void pumpEventsBeforeShowing() {
        pumpEvents();
        windowState.exposed = false;
    }

    // Blends the overlay over the drawable just copied; the presenting
    // context's state is put back as the copy expects it.
    void drawOverlay(Presenter* presenter, const GLfloat* quad, int w, int h) {
        EAGLOverlayImage img;
        const bool has = presenter->overlayProgram && fetchOverlay(img);
        noteOverlayShown(has, img);
        if (!has)
            return;
        const OverlayBounds b = boundsOf(img);
        if (b.w <= 0 || b.h <= 0)
            return;
        if (!overlayTexture) {
            glGenTextures(1, &overlayTexture);
            glBindTexture(GL_TEXTURE_2D, overlayTexture);
            platform::setTextureSampling(GL_LINEAR);
            overlayVersion = 0;
        }
        glBindTexture(GL_TEXTURE_2D, overlayTexture);
        if (img.version != overlayVersion || img.width != overlayWidth || img.height != overlayHeight) {
            glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
            // The texture holds the version before this one: only the rows
            // that changed go up.
            const int top = std::clamp(img.changedTop, 0, img.height);
            const int bottom = std::clamp(img.changedBottom, top, img.height);
            if (img.changedBottom >= 0 && img.changedSince == overlayVersion && overlayVersion != 0 &&
                img.width == overlayWidth && img.height == overlayHeight)
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, top, img.width, bottom - top, GL_RGBA, GL_UNSIGNED_BYTE,
                                img.rgba + static_cast<std::size_t>(top) * img.width * 4);
            else
                glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, img.width, img.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                             img.rgba);
            overlayVersion = img.version;
            overlayWidth = img.width;
            overlayHeight = img.height;
            ++overlayUploads;
        }
        // Texel for pixel, the filter has nothing to mix and costs the
        // rasteriser more than the blend: the nearest texel is the same.
        const GLint filter = img.width == w && img.height == h ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glUseProgram(presenter->overlayProgram);
        glVertexAttribPointer(static_cast<GLuint>(presenter->overlayPos), 2, GL_FLOAT, GL_FALSE, 0, quad);
        glEnableVertexAttribArray(static_cast<GLuint>(presenter->overlayPos));
        // Blended only where the windows lie (a pixel more each way for
        // the stretch's filter): a floating button costs its own pixels,
        // not another pass over the frame.
        const double sx = static_cast<double>(w) / img.width, sy = static_cast<double>(h) / img.height;
        const int x0 = std::max(0, static_cast<int>(std::floor(b.x * sx)) - 1);
        const int x1 = std::min(w, static_cast<int>(std::ceil((b.x + b.w) * sx)) + 1);
        const int y0 = std::max(0, static_cast<int>(std::floor(b.y * sy)) - 1);
        const int y1 = std::min(h, static_cast<int>(std::ceil((b.y + b.h) * sy)) + 1);
        glEnable(GL_SCISSOR_TEST);
        glScissor(x0, presenter->flipped ? y0 : h - y1, x1 - x0, y1 - y0);
        overlayBlended += static_cast<std::uint64_t>(x1 - x0) * (y1 - y0);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisable(GL_BLEND);
        glDisable(GL_SCISSOR_TEST);
        glUseProgram(presenter->program);
    }

    bool read(std::vector<std::uint8_t>& rgba, int& w, int& h) {
        if (!presents)
            return false;
        if (display->kind() == GLBackendKind::X11)
            return x11::readWindow(display->x11Display(), window, rgba, w, h);
        if (lastFromMemory) {
            w = width;
            h = height;
            rgba = memoryFrame;
            return true;
        }
        Presenter* presenter = Presenter::get(display);
        if (!presenter)
            return false;
        SavedCurrent saved(display->egl());
        if (!shownFramebuffer || !presenter->makeCurrent(EGL_NO_SURFACE))
            return false;
        w = width;
        h = height;
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(w) * h * 4);
        glBindFramebuffer(GL_FRAMEBUFFER, shownFramebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        rgba.resize(raw.size());
        const std::size_t row = static_cast<std::size_t>(w) * 4;
        for (int y = 0; y < h; ++y)
            std::memcpy(&rgba[static_cast<std::size_t>(y) * row],
                        &raw[static_cast<std::size_t>(h - 1 - y) * row], row);
        return true;
    }
};

// ---- EAGLContext ----

namespace {

// The layer state of the renderbuffer bound to `target` in `drawables`.
std::shared_ptr<EAGLLayerState>
boundDrawable(GLenum target, const std::map<GLuint, std::weak_ptr<EAGLLayerState>>& drawables) {
    if (target != GL_RENDERBUFFER)
        return nullptr;
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    auto it = drawables.find(static_cast<GLuint>(bound));
    return it == drawables.end() ? nullptr : it->second.lock();
}

} // namespace

std::shared_ptr<EAGLContext> EAGLContext::create(int api, std::shared_ptr<EAGLSharegroup> sharegroup) {
    if (api != kEAGLRenderingAPIOpenGLES2) {
        logFormat(LogLevel::Error, "EAGL: rendering API %d is not offered", api);
        return nullptr;
    }
    GLDisplay* d = GLDisplay::shared();
    if (!d)
        return nullptr;
    EGLContext share = EGL_NO_CONTEXT;
    if (sharegroup && !sharegroup->members_.empty())
        share = sharegroup->members_.front()->context_;
    const EGLint attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLConfig cfg = d->noConfigContexts() ? EGL_NO_CONFIG_KHR : d->surfaceConfig();
    EGLContext ctx = eglCreateContext(d->egl(), cfg, share, attrs);
    if (ctx == EGL_NO_CONTEXT) {
        logFormat(LogLevel::Error, "EAGL: eglCreateContext failed (0x%X)", eglGetError());
        return nullptr;
    }
    std::shared_ptr<EAGLContext> context(new EAGLContext());
    context->api_ = api;
    context->context_ = ctx;
    if (!d->surfacelessContexts()) {
        const EGLint pb[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
        context->pbuffer_ = eglCreatePbufferSurface(d->egl(), d->surfaceConfig(), pb);
    }
    context->sharegroup_ = sharegroup ? std::move(sharegroup) : std::make_shared<EAGLSharegroup>();
    context->sharegroup_->members_.push_back(context.get());
    return context;
}

EAGLContext::~EAGLContext() {
    if (sharegroup_) {
        auto& m = sharegroup_->members_;
        for (auto it = m.begin(); it != m.end(); ++it)
            if (*it == this) {
                m.erase(it);
                break;
            }
    }
    GLDisplay* d = GLDisplay::shared();
    if (!d)
        return;
    if (eglGetCurrentContext() == context_)
        eglMakeCurrent(d->egl(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(d->egl(), context_);
    if (pbuffer_ != EGL_NO_SURFACE)
        eglDestroySurface(d->egl(), pbuffer_);
}

bool EAGLContext::makeCurrentEGL() const {
    GLDisplay* d = GLDisplay::shared();
    if (!d)
        return false;
    if (!eglMakeCurrent(d->egl(), pbuffer_, pbuffer_, context_)) {
        logFormat(LogLevel::Error, "EAGL: eglMakeCurrent failed (0x%X)", eglGetError());
        return false;
    }
    return true;
}

bool EAGLContext::setCurrentContext(const std::shared_ptr<EAGLContext>& context) {
    if (!context) {
        if (GLDisplay* d = tCurrent ? GLDisplay::shared() : nullptr)
            eglMakeCurrent(d->egl(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        tCurrent.reset();
        return true;
    }
    if (!context->makeCurrentEGL())
        return false;
    tCurrent = context;
    return true;
}

std::shared_ptr<EAGLContext> EAGLContext::currentContext() {
    return tCurrent;
}

bool EAGLContext::isCurrent(const EAGLContext* context) {
    return tCurrent.get() == context;
}

bool EAGLContext::renderbufferStorage(GLenum target, EAGLLayer* layer) {
    if (target != GL_RENDERBUFFER || !layer) {
        log(LogLevel::Error, "EAGL: renderbufferStorage needs GL_RENDERBUFFER and a layer");
        return false;
    }
    if (tCurrent.get() != this) {
        log(LogLevel::Error, "EAGL: renderbufferStorage needs its context current");
        return false;
    }
    GLint bound = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &bound);
    const int w = layer->pixelWidth(), h = layer->pixelHeight();
    if (bound == 0 || w <= 0 || h <= 0) {
        log(LogLevel::Error, "EAGL: renderbufferStorage without a bound renderbuffer or with an empty layer");
        return false;
    }
    GLDisplay* d = GLDisplay::shared();
    if (!layer->state_)
        layer->state_ = std::make_shared<EAGLLayerState>(d);
    layer->state_->overlay = layer->overlay_;
    layer->state_->resizable = layer->resizable_;
    if (!layer->state_->ensure(w, h))
        return false;
    layer->state_->showOnce();
    d->imageTargetRenderbuffer(GL_RENDERBUFFER, layer->state_->image);
    GLint rw = 0, rh = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &rw);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &rh);
    if (rw != w || rh != h) {
        log(LogLevel::Error, "EAGL: renderbuffer storage from the drawable failed");
        return false;
    }
    drawables_[static_cast<GLuint>(bound)] = layer->state_;
    return true;
}

bool EAGLContext::presentRenderbuffer(GLenum target) {
    if (target != GL_RENDERBUFFER || tCurrent.get() != this) {
        log(LogLevel::Error, "EAGL: presentRenderbuffer needs GL_RENDERBUFFER and its context current");
        return false;
    }
    std::shared_ptr<EAGLLayerState> state = boundDrawable(target, drawables_);
    if (!state)
        return false;
    return state->present(readyForPresenter());
}

bool EAGLContext::hasDrawable(GLenum target) {
    return tCurrent.get() == this && boundDrawable(target, drawables_) != nullptr;
}

bool EAGLContext::canPresentPixels(GLenum target, int width, int height) {
    if (tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    return state && state->canPresentMemory(width, height);
}

bool EAGLContext::presentPixels(GLenum target, const std::uint8_t* rgba, int width, int height,
                                bool bottomUp) {
    if (tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    return state && state->presentMemory(rgba, width, height, bottomUp);
}

bool EAGLContext::presentTexture(GLenum target, GLuint texture, int width, int height) {
    if (target != GL_RENDERBUFFER || tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    if (!state)
        return false;
    return state->presentTexture(context_, texture, width, height, readyForPresenter());
}

bool EAGLContext::keepPresented(GLenum target) {
    if (tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    if (!state || !state->keepPresented())
        return false;
    GLDisplay* d = GLDisplay::shared();
    d->imageTargetRenderbuffer(GL_RENDERBUFFER, state->image);
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    if (w == state->width && h == state->height)
        return true;
    state->unkeep();
    d->imageTargetRenderbuffer(GL_RENDERBUFFER, state->image);
    return false;
}

bool EAGLContext::presentKept(GLenum target) {
    if (target != GL_RENDERBUFFER || tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    return state && state->presentKept(readyForPresenter());
}

bool EAGLContext::needsRedisplay(GLenum target) {
    if (tCurrent.get() != this)
        return false;
    auto state = boundDrawable(target, drawables_);
    return state && state->needsRedisplay();
}

// ---- EAGLLayer ----

EAGLLayer::EAGLLayer() = default;
EAGLLayer::~EAGLLayer() = default;

void EAGLLayer::setBounds(double width, double height) {
    width_ = width;
    height_ = height;
}

void EAGLLayer::setContentsScale(double scale) {
    scale_ = scale > 0 ? scale : 1.0;
}

int EAGLLayer::pixelWidth() const {
    return static_cast<int>(std::floor(width_ * scale_));
}

int EAGLLayer::pixelHeight() const {
    return static_cast<int>(std::floor(height_ * scale_));
}

bool EAGLLayer::readPresentedPixels(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    return state_ && state_->read(rgba, width, height);
}

std::uint64_t EAGLLayer::presentCount() const {
    return state_ ? state_->presents : 0;
}

std::uint64_t EAGLLayer::pixelPresentCount() const {
    return state_ ? state_->memoryPresents : 0;
}

std::uint64_t EAGLLayer::texturePresentCount() const {
    return state_ ? state_->texturePresents : 0;
}

unsigned long EAGLLayer::x11Window() const {
    return state_ ? state_->window : 0;
}

void EAGLLayer::pumpWindowEvents(bool roundTrip) {
    if (state_)
        state_->pumpEvents(roundTrip);
}

void EAGLLayer::setWindowResizable(bool resizable) {
    resizable_ = resizable;
    if (!state_ || state_->resizable == resizable)
        return;
    state_->resizable = resizable;
    if (state_->window && resizable)
        x11::letResize(state_->display->x11Display(), state_->window, state_->width, state_->height);
}

bool EAGLLayer::windowSize(int& width, int& height) const {
    if (!state_ || !state_->window || x11::windowLost())
        return false;
    width = state_->windowState.width;
    height = state_->windowState.height;
    return width > 0 && height > 0;
}

bool EAGLLayer::windowPosition(int& x, int& y) const {
    if (!state_ || !state_->window || x11::windowLost() || !state_->windowState.placed)
        return false;
    x = state_->windowState.x;
    y = state_->windowState.y;
    return true;
}

int EAGLLayer::windowEventsConnection() const {
    return state_ && state_->window ? x11::connectionNumber(state_->display->x11Display()) : -1;
}

bool EAGLLayer::isWindowHidden() const {
    return state_ && state_->window && (!state_->windowState.mapped || state_->windowState.iconic);
}

bool EAGLLayer::drawablePointFromWindow(double x, double y, double& px, double& py) const {
    if (!state_ || state_->width <= 0 || state_->height <= 0) {
        px = x;
        py = y;
        return true;
    }
    const auto p = state_->placement();
    px = (x - p.x) * state_->width / p.w;
    py = (y - p.y) * state_->height / p.h;
    return x >= p.x && x < p.x + p.w && y >= p.y && y < p.y + p.h;
}

void EAGLLayer::setOverlaySource(EAGLOverlaySource source) {
    overlay_ = source ? std::make_shared<EAGLOverlaySource>(std::move(source)) : nullptr;
    if (state_)
        state_->overlay = overlay_;
}

std::uint64_t EAGLLayer::overlayUploads() const {
    return state_ ? state_->overlayUploads : 0;
}

std::uint64_t EAGLLayer::overlayBlendedPixels() const {
    return state_ ? state_->overlayBlended : 0;
}

} // namespace platform
