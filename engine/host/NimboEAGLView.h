#pragma once
// The GL view: its layer is the drawable of the screen GL context. Size
// changes are reported to the screen metrics and the script; a layout pass
// gives the drawable its storage.
#include "platform/gl/EAGL.h"
#include "platform/uikit/UIView.h"

namespace nimbo {

class iOSNativeContext;
class GLContextIOS;
class NimboNativePlayer_ios;

class NimboEAGLView : public platform::UIView {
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

private:
    bool discardFramebufferSupported_ = false;
    iOSNativeContext* nctx_ = nullptr;
    bool available_ = false;
    NimboNativePlayer_ios* player_ = nullptr;
    platform::EAGLLayer layer_;
};

} // namespace nimbo
