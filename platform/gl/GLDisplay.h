#pragma once
// The process's one EGL display, under the EAGL stand-in. Two back-ends:
// headless (Mesa's surfaceless platform, drawables are pbuffers) and X11
// (drawables are windows). The back-end is chosen on first use: the one asked
// for with preferBackend(), else $NIMBO_GL_BACKEND ("headless" or "x11"),
// else X11 when $DISPLAY is set, else headless. An X11 display that cannot
// be opened falls back to headless.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <string>

namespace platform {

enum class GLBackendKind { Headless, X11 };

class GLDisplay {
public:
    // The display, initialised on first call; null when EGL cannot be
    // initialised (the reason is in lastError() and was written to stderr).
    static GLDisplay* shared();
    // Before the first shared(): fixes the back-end. False once initialised.
    static bool preferBackend(GLBackendKind kind);
    static std::string lastError();
    // The X11 back-end lost its window or the window's connection (the
    // server ended, another client killed or destroyed it): nothing is shown
    // any more, and the program was asked to end, as by SIGTERM.
    static bool windowLost();

    GLBackendKind kind() const { return kind_; }
    EGLDisplay egl() const { return display_; }
    // Config of drawable surfaces (windows on X11, pbuffers headless).
    EGLConfig surfaceConfig() const { return config_; }
    // Contexts are made with no config when the driver allows it, so one
    // context can draw to surfaces of any config.
    bool noConfigContexts() const { return noConfig_; }
    bool surfacelessContexts() const { return surfaceless_; }
    // The X11 display (a Display*), null on the headless back-end.
    void* x11Display() const { return xdisplay_; }
    // The visual of X windows matching surfaceConfig().
    unsigned long x11VisualId() const { return visualId_; }

    // EGL_KHR_image_base / GL_OES_EGL_image entry points.
    PFNEGLCREATEIMAGEKHRPROC createImage = nullptr;
    PFNEGLDESTROYIMAGEKHRPROC destroyImage = nullptr;
    void (*imageTargetRenderbuffer)(unsigned int target, void* image) = nullptr;
    // Null when not offered.
    void (*imageTargetTexture)(unsigned int target, void* image) = nullptr;

private:
    GLDisplay() = default;
    bool init(GLBackendKind kind, std::string& error);

    GLBackendKind kind_ = GLBackendKind::Headless;
    EGLDisplay display_ = EGL_NO_DISPLAY;
    EGLConfig config_ = nullptr;
    bool noConfig_ = false;
    bool surfaceless_ = false;
    void* xdisplay_ = nullptr;
    unsigned long visualId_ = 0;
};

} // namespace platform
