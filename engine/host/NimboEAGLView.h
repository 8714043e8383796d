#pragma once
// The GL view: its layer is the drawable of the screen GL context. Size
// changes are reported to the screen metrics and the script
// (nimbo_native.onResize); a layout pass gives the drawable its storage; the
// platform's touches become touch batches for the context's touch system,
// and the keys it is given become the page's key events.
#include "platform/gl/EAGL.h"
#include "platform/uikit/UITouch.h"
#include "platform/uikit/UIView.h"
#include "platform/uikit/x11/UIKeyResponder.h"

#include <functional>
#include <string>

namespace nimbo {

class iOSNativeContext;
class GLContextIOS;
class NimboNativePlayer_ios;
class TouchBatch;
class TouchSystem;
struct MouseInput;

// What the GL view asks of the text input (the browser services' text input
// implements it): its active kind; kind 3, the keyboard bar, stays shown
// when a touch begins.
class ActiveTextInput {
public:
    virtual ~ActiveTextInput() = default;
    virtual int activeKind() const = 0;
};

class NimboEAGLView : public platform::UIView,
                      public platform::UITouchResponder,
                      public platform::UIKeyResponder {
public:
    explicit NimboEAGLView(const platform::CGRect& frame);
    ~NimboEAGLView() override;

    bool setupSurface();
    void setCtx(iOSNativeContext* ctx) { nctx_ = ctx; }
    iOSNativeContext* getCtx() const { return nctx_; }
    void setPlayer(NimboNativePlayer_ios* player) { player_ = player; }
    int getWidth() const;
    int getHeight() const;
    void setFrame(const platform::CGRect& frame) override;
    void setContentScaleFactor(double scale) override;
    void layoutSubviews() override;
    void destroy();
    bool isAvailable() const { return available_; }

    // Gives the screen context's colour renderbuffer its storage from the
    // layer and sizes the depth-stencil buffer to it.
    static void attachDrawable(GLContextIOS* gl, platform::EAGLLayer* layer);

    platform::EAGLLayer* layer() { return &layer_; }

    void touchesBegan(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesMoved(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesEnded(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void touchesCancelled(const platform::UITouchSet& touches, const platform::UIEvent& event) override;
    void keyEvent(const platform::X11KeyEvent& key) override;
    // The desktop's mouse over the view, in its points: the page's pointer,
    // mouse, touch and wheel events.
    void mouseEvent(const MouseInput& input);
    // The window changed (the pointer's lock ended, the whole screen taken
    // or left): the page is told `what`.
    void windowStateEvent(const std::string& what);
    // The desktop's double-click: time in ms, distance in points.
    void setDoubleClick(double ms, double distance) {
        doubleClickMs_ = ms;
        doubleClickDistance_ = distance;
    }

private:
    enum class Phase { Began, Moved, Ended, Cancelled };
    void handleTouches(Phase phase, const platform::UITouchSet& touches);
    // Runs `deliver` on the context's touch system in the GL scope, this
    // view kept alive through the script it runs; a press first hides the
    // text input (unless it is the keyboard bar).
    void toTouchSystem(bool press, const std::function<void(TouchSystem&)>& deliver);
    void fillBatch(TouchBatch& batch, const platform::UITouchSet& touches) const;

    bool discardFramebufferSupported_ = false;
    iOSNativeContext* nctx_ = nullptr;
    bool available_ = false;
    NimboNativePlayer_ios* player_ = nullptr;
    platform::EAGLLayer layer_;
    double doubleClickMs_ = 400, doubleClickDistance_ = 5;
};

} // namespace nimbo
