#pragma once
// Puts a window's view tree on screen over the game: its drawing becomes the
// overlay composited over an EAGL layer's drawable at each present (drawn
// again only when a view changed), and, once the layer has an X window, the
// window's mouse becomes touches of the view tree (hit-tested through the
// views first, so a control keeps its touch from the game) and its keys
// become text for the focused field, with Return and Backspace. The layer is
// taken to cover the window from its top-left corner. Main thread only.
#include "platform/gl/EAGL.h"
#include "platform/gl/X11Pointer.h"
#include "platform/uikit/UIRenderer.h"
#include "platform/uikit/UIWindow.h"

#include <memory>

namespace platform {

class UIOverlayHost {
public:
    // Without `readInput` only the overlay is shown: for a program that reads
    // the X window's events itself (an X window takes button presses from
    // one client only); it can hand keys to deliverKey.
    UIOverlayHost(std::shared_ptr<UIWindow> window, EAGLLayer* layer, bool readInput = true);
    ~UIOverlayHost();
    UIOverlayHost(const UIOverlayHost&) = delete;
    UIOverlayHost& operator=(const UIOverlayHost&) = delete;

    // Reads the X window's pending events (attaching once the window exists).
    void pump();
    bool isAttached() const { return pointer_.isAttached(); }
    const UIRenderer& renderer() const { return renderer_; }
    // Window points per layer pixel.
    double pointsPerPixel() const;

    // How key presses reach the view tree (also used without X11).
    static void deliverKey(const X11KeyEvent& key);

private:
    bool overlay(EAGLOverlayImage& image);
    void onPointer(const X11PointerEvent& e);

    std::shared_ptr<UIWindow> window_;
    EAGLLayer* layer_;
    UIRenderer renderer_;
    X11Pointer pointer_;
    bool readInput_;
};

} // namespace platform
