/*
 * Chooses, opens and checks the one EGL display that the process's GL contexts share. The first
 * call of shared() settles everything under gMutex: chooseKind() picks a back-end, init() brings
 * it up, and a failed X11 start is tried again headless on a fresh object. The outcome, a null
 * display included, is kept for good, so preferBackend() has an effect only before that call.
 */
#include "platform/gl/GLDisplay.h"

#include "platform/foundation/Log.h"
#include "platform/gl/X11Surface.h"

#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace platform {

namespace {

// Guards the globals below; shared() holds it through the whole start, so a second thread waits
// for the finished display.
std::mutex gMutex;
bool gInitialised = false;
bool gHavePreference = false;
GLBackendKind gPreference = GLBackendKind::Headless;
GLDisplay* gDisplay = nullptr;
// Set only when no display could be had at all; it stays empty when the headless fallback
// succeeds.
std::string gError;

// The software rasteriser takes memory for each batch of draws it bins and
// frees it once the batch is drawn. With the C library's defaults the freed
// top of the heap goes back to the system each time and comes back page
// fault by page fault: a WebGL frame of many small draws took twenty times
// as long as with the memory kept. Freed memory up to these sizes stays with
// the process; a setting the user gave the C library is left alone.
constexpr int kKeepFreedHeap = 64 << 20;
// With these two values a freed block of 20 MiB stays in the heap for the next batch, where one of
// 40 MiB is mapped on its own and given back.
constexpr int kHeapAllocationsUpTo = 32 << 20;

void keepFreedHeap() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* tunables = std::getenv("GLIBC_TUNABLES");
        if (std::getenv("MALLOC_TRIM_THRESHOLD_") || std::getenv("MALLOC_MMAP_THRESHOLD_") ||
            (tunables &&
             (std::strstr(tunables, "trim_threshold") || std::strstr(tunables, "mmap_threshold"))))
            return;
        // A fixed trim threshold also fixes the size above which blocks
        // are mapped on their own (and unmapped when freed); it is raised
        // as the library would raise it after such a block is freed.
        mallopt(M_MMAP_THRESHOLD, kHeapAllocationsUpTo);
        mallopt(M_TRIM_THRESHOLD, kKeepFreedHeap);
    });
}

// Matches whole words of a space-separated list: "EGL_KHR_image" is found inside
// "EGL_KHR_image_base", but the "_" after it rejects the match. A null list, which EGL returns
// when it cannot answer the query, offers nothing.
bool hasExtension(const char* list, const char* name) {
    if (!list)
        return false;
    const std::size_t n = std::strlen(name);
    for (const char* p = list; (p = std::strstr(p, name)); p += n)
        if ((p == list || p[-1] == ' ') && (p[n] == ' ' || p[n] == '\0'))
            return true;
    return false;
}

// Call with gMutex held. The variable's value is compared exactly: "X11" in capitals matches
// neither name, and the choice falls through to $DISPLAY, where an empty value counts as unset.
GLBackendKind chooseKind() {
    if (gHavePreference)
        return gPreference;
    if (const char* env = std::getenv("NIMBO_GL_BACKEND")) {
        if (std::strcmp(env, "headless") == 0)
            return GLBackendKind::Headless;
        if (std::strcmp(env, "x11") == 0)
            return GLBackendKind::X11;
    }
    const char* display = std::getenv("DISPLAY");
    return display && *display ? GLBackendKind::X11 : GLBackendKind::Headless;
}

} // namespace

GLDisplay* GLDisplay::shared() {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInitialised)
        return gDisplay;
    // Set before the attempt, so a failure is remembered too and later calls return null without
    // trying again.
    gInitialised = true;
    auto* display = new GLDisplay();
    std::string error;
    GLBackendKind kind = chooseKind();
    if (!display->init(kind, error) && kind == GLBackendKind::X11) {
        logFormat(LogLevel::Warning, "EAGL: X11 back-end unavailable (%s); using headless", error.c_str());
        // init() may have filled some fields before it failed, so the headless attempt starts from
        // a new object.
        delete display;
        display = new GLDisplay();
        error.clear();
        if (!display->init(GLBackendKind::Headless, error)) {
            delete display;
            display = nullptr;
        }
    } else if (!error.empty()) {
        // Reached when the first attempt was headless and failed: init() writes a reason on each
        // false return and leaves `error` empty on success, so the text alone tells the two apart.
        delete display;
        display = nullptr;
    }
    if (!display) {
        // After a failed fallback this is the headless reason; the X11 one went into the warning
        // above.
        gError = error;
        logFormat(LogLevel::Error, "EAGL: EGL cannot be initialised: %s", error.c_str());
    }
    // Never destroyed: contexts may outlive static destructors.
    gDisplay = display;
    return gDisplay;
}

bool GLDisplay::preferBackend(GLBackendKind kind) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gInitialised)
        return false;
    gHavePreference = true;
    gPreference = kind;
    return true;
}

std::string GLDisplay::lastError() {
    std::lock_guard<std::mutex> lock(gMutex);
    return gError;
}

bool GLDisplay::windowLost() {
    return x11::windowLost();
}

// Keep the contract shared() relies on: each false return sets `error`, and success leaves it
// untouched.
bool GLDisplay::init(GLBackendKind kind, std::string& error) {
    kind_ = kind;
    // Asked of no display, this lists the client extensions, which must be known before a display
    // can be opened through one of them.
    const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // A non-null address does not prove support, so each use below checks the platform's extension
    // as well.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (kind == GLBackendKind::X11) {
        xdisplay_ = x11::openDisplay();
        if (!xdisplay_) {
            error = "cannot open the X display";
            return false;
        }
        if (getPlatformDisplay && hasExtension(client, "EGL_KHR_platform_x11"))
            display_ = getPlatformDisplay(EGL_PLATFORM_X11_KHR, xdisplay_, nullptr);
        else
            display_ = eglGetDisplay(reinterpret_cast<EGLNativeDisplayType>(xdisplay_));
    } else {
        if (getPlatformDisplay && hasExtension(client, "EGL_MESA_platform_surfaceless"))
            display_ = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        // Also reached when the surfaceless platform is offered but gives no display.
        if (display_ == EGL_NO_DISPLAY)
            display_ = eglGetDisplay(EGL_DEFAULT_DISPLAY);
    }
    if (display_ == EGL_NO_DISPLAY) {
        error = "no EGL display";
        return false;
    }
    // Done before the driver starts, so that its allocations already follow these limits.
    keepFreedHeap();
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display_, &major, &minor)) {
        char buf[64];
        // EGL_NOT_INITIALIZED, for example, reads "eglInitialize failed (0x3001)".
        std::snprintf(buf, sizeof buf, "eglInitialize failed (0x%X)", eglGetError());
        error = buf;
        display_ = EGL_NO_DISPLAY;
        return false;
    }
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        error = "OpenGL ES is not offered by EGL";
        return false;
    }
    const char* ext = eglQueryString(display_, EGL_EXTENSIONS);
    noConfig_ =
        hasExtension(ext, "EGL_KHR_no_config_context") || hasExtension(ext, "EGL_MESA_configless_context");
    surfaceless_ = hasExtension(ext, "EGL_KHR_surfaceless_context");

    // X11 needs configs that can draw to windows and also to pbuffers, which contexts fall back on
    // without surfaceless support. Headless asks for pbuffers alone, since requiring windows could
    // leave no match.
    const EGLint surfaceType =
        kind == GLBackendKind::X11 ? (EGL_WINDOW_BIT | EGL_PBUFFER_BIT) : EGL_PBUFFER_BIT;
    const EGLint attrs[] = {EGL_SURFACE_TYPE, surfaceType, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
                            EGL_RED_SIZE,     8,           EGL_GREEN_SIZE,      8,
                            EGL_BLUE_SIZE,    8,           EGL_ALPHA_SIZE,      8,
                            EGL_NONE};
    EGLint count = 0;
    // The call succeeds with a count of 0 when nothing matches, so both are tested.
    if (!eglChooseConfig(display_, attrs, &config_, 1, &count) || count < 1) {
        error = "no RGBA8 OpenGL ES 2 config";
        return false;
    }
    EGLint visual = 0;
    if (kind == GLBackendKind::X11) {
        // A window must be created with this visual for EGL to accept it with config_.
        eglGetConfigAttrib(display_, config_, EGL_NATIVE_VISUAL_ID, &visual);
        visualId_ = static_cast<unsigned long>(visual);
    }
    // Layer storage is shared between contexts as EGL images, so a driver without them is refused
    // here, not at the first drawable.
    if (!hasExtension(ext, "EGL_KHR_image_base") || !hasExtension(ext, "EGL_KHR_gl_texture_2D_image")) {
        error = "EGL images of GL textures are not offered";
        return false;
    }
    createImage = reinterpret_cast<PFNEGLCREATEIMAGEKHRPROC>(eglGetProcAddress("eglCreateImageKHR"));
    destroyImage = reinterpret_cast<PFNEGLDESTROYIMAGEKHRPROC>(eglGetProcAddress("eglDestroyImageKHR"));
    imageTargetRenderbuffer = reinterpret_cast<void (*)(unsigned int, void*)>(
        eglGetProcAddress("glEGLImageTargetRenderbufferStorageOES"));
    // Left out of the check below: a null here does not fail the start, and callers must test it.
    imageTargetTexture =
        reinterpret_cast<void (*)(unsigned int, void*)>(eglGetProcAddress("glEGLImageTargetTexture2DOES"));
    if (!createImage || !destroyImage || !imageTargetRenderbuffer) {
        error = "EGL image entry points missing";
        return false;
    }
    return true;
}

} // namespace platform
