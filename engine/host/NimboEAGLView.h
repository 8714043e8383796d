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

namespace nimbo {

class iOSNativeContext;
class GLContextIOS;
class NimboNativePlayer_ios;
class TouchBatch;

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

private:
    enum class Phase { Began, Moved, Ended, Cancelled };
    void handleTouches(Phase phase, const platform::UITouchSet& touches);
    void fillBatch(TouchBatch& batch, const platform::UITouchSet& touches) const;

    bool discardFramebufferSupported_ = false;
    iOSNativeContext* nctx_ = nullptr;
    bool available_ = false;
    NimboNativePlayer_ios* player_ = nullptr;
    platform::EAGLLayer layer_;
};

} // namespace nimbo
