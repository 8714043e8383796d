/*
 * Joins the GL-backed view to the game's context: it keeps layer, drawable and screen metrics in
 * step with the frame, and carries touches, keys, mouse input and window states towards the
 * script. A new frame updates the metrics and tells the script in setFrame, while layoutSubviews
 * gives the renderbuffers new storage. Touches and mouse input share toTouchSystem; keys go to the
 * context and window states to the script engine. Where there is a player, these calls run between
 * its enterEAGLContext and exitEAGLContext. After destroy() nothing more reaches the game from
 * here.
 */
#include "engine/host/NimboEAGLView.h"

#include "engine/graphics/ScreenMetrics.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/host/NimboNativePlayer_ios.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/touch/TouchSystem.h"
#include "platform/uikit/UIScreen.h"

#include <GLES2/gl2ext.h>

#include <cmath>

namespace nimbo {

NimboEAGLView::NimboEAGLView(const platform::CGRect& frame) : platform::UIView(frame) {
    setupSurface();
    setContentScaleFactor(platform::UIScreen::mainScreen().nativeScale());
    layer_.setBounds(frame.size.width, frame.size.height);
    available_ = true;
    setMultipleTouchEnabled(true);
}

NimboEAGLView::~NimboEAGLView() = default;

bool NimboEAGLView::setupSurface() {
    setOpaque(true);
    layer_.setOpaque(true);
    layer_.setDrawableProperties(false, platform::kEAGLColorFormatRGBA8);
    discardFramebufferSupported_ = true;
    return true;
}

int NimboEAGLView::getWidth() const {
    // The side is floored in points before scaling: 375.5 points at scale 2 give 375 * 2 = 750
    // pixels, not 751.
    return static_cast<int>(std::floor(bounds().size.width) * contentScaleFactor());
}

int NimboEAGLView::getHeight() const {
    return static_cast<int>(std::floor(bounds().size.height) * contentScaleFactor());
}

void NimboEAGLView::setContentScaleFactor(double scale) {
    platform::UIView::setContentScaleFactor(scale);
    // Read back from the base class, so the layer gets the scale that the view really holds.
    layer_.setContentsScale(contentScaleFactor());
}

void NimboEAGLView::setFrame(const platform::CGRect& f) {
    const platform::CGRect old = frame();
    if (f == old)
        return;
    platform::UIView::setFrame(f);
    layer_.setBounds(f.size.width, f.size.height);
    // The layer has followed the frame by now; without a live context there are no game metrics to
    // update.
    if (!nctx_ || !available_)
        return;
    // Whole points are compared, so a pure move, or a width going from 375.2 to 375.8, ends here
    // without a resize for the script.
    const int oldW = static_cast<int>(old.size.width), oldH = static_cast<int>(old.size.height);
    const int w = static_cast<int>(f.size.width), h = static_cast<int>(f.size.height);
    // A change of either side is a new size for the game.
    if (w == oldW && h == oldH)
        return;
    const double scale = contentScaleFactor();
    const int pw = static_cast<int>(f.size.width * scale), ph = static_cast<int>(f.size.height * scale);
    // The metrics go first, so that resize handlers in script find the new size. A 375 x 667 frame
    // at scale 2 gives 750 x 1334 pixels and an inner size of 375 x 667.
    ScreenMetrics::setPixelSize(pw, ph);
    ScreenMetrics::setWindowInnerSize(static_cast<int>(static_cast<float>(pw) / static_cast<float>(scale)),
                                      static_cast<int>(static_cast<float>(ph) / static_cast<float>(scale)));
    ScreenMetrics::setDevicePixelRatio(static_cast<float>(scale));
    ScreenMetrics::setDirty();
    ScreenMetrics::update();
    if (nctx_->nimboNative && nctx_->scriptEngine) {
        if (player_)
            player_->enterEAGLContext();
        // The script is given whole points, not pixels.
        nctx_->scriptEngine->onResize(w, h);
        if (player_)
            player_->exitEAGLContext();
    }
}

void NimboEAGLView::layoutSubviews() {
    const platform::CGRect f = frame();
    if (!available_ || !nctx_ || f.size.width == 0 || f.size.height == 0)
        return;
    // The cast relies on the host's factory, which makes a GLContextIOS for the screen.
    auto* gl = static_cast<GLContextIOS*>(nctx_->glContext.get());
    if (!gl || !gl->valid())
        return;
    if (player_)
        player_->enterEAGLContext();
    gl->makeCurrent();
    // Kept for the comparison below, since attachDrawable overwrites both.
    const int oldWidth = gl->width, oldHeight = gl->height;
    attachDrawable(gl, &layer_);
    // A drawable of another size holds no picture yet: the page's is
    // composed into it again, though the page drew nothing new.
    if (gl->width != oldWidth || gl->height != oldHeight)
        gl->requestRedisplay();
    if (player_)
        player_->exitEAGLContext();
}

void NimboEAGLView::attachDrawable(GLContextIOS* gl, platform::EAGLLayer* layer) {
    GLStateCache::bindFramebuffer(GL_FRAMEBUFFER, gl->defaultFramebuffer);
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, gl->colorRenderbuffer);
    // The colour storage comes from the layer, which settles its pixel size; the size is therefore
    // read back below instead of being computed from the frame.
    if (!gl->eaglContext->renderbufferStorage(GL_RENDERBUFFER, layer))
        Logger::log(LOG_ERROR, "set render buffer failed");
    GLint w = 0, h = 0;
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_WIDTH, &w);
    glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_HEIGHT, &h);
    gl->width = w;
    gl->height = h;
    GLStateCache::bindRenderbuffer(GL_RENDERBUFFER, gl->depthRenderbuffer);
    // OpenGL ES 2 wants attachments of equal size, so the depth storage can only be made once w
    // and h are known.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, w, h);
    gl->forgetDepthStencilStorage();
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, gl->depthRenderbuffer);
    // The same packed buffer is attached a second time, because OpenGL ES 2 has no combined depth
    // and stencil attachment point.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, gl->depthRenderbuffer);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        Logger::log(LOG_ERROR, "Failed to make complete framebuffer object 0x%X",
                    static_cast<unsigned>(status));
}

void NimboEAGLView::destroy() {
    // The view may outlive its context: from here on the input entries return early, while
    // setFrame still moves the view and its layer.
    available_ = false;
    nctx_ = nullptr;
}

void NimboEAGLView::fillBatch(TouchBatch& batch, const platform::UITouchSet& touches) const {
    batch.resize(static_cast<int>(touches.size()));
    // Points become pixels: x = 100 at scale 3 is sent as 300.
    const double scale = contentScaleFactor();
    for (std::size_t i = 0; i < touches.size(); ++i) {
        const auto& touch = touches[i];
        const platform::CGPoint p = touch->locationInView(this);
        // The touch object's identity is the key of its finger.
        batch.set(static_cast<int>(i),
                  static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(touch.get())),
                  static_cast<float>(p.x * scale), static_cast<float>(p.y * scale), touch->timestamp());
    }
}

void NimboEAGLView::toTouchSystem(bool press, const std::function<void(TouchSystem&)>& deliver) {
    if (!available_ || !nctx_)
        return;
    auto* system = dynamic_cast<TouchSystem*>(nctx_->touchSystem.get());
    if (!system)
        return;
    // Script runs inside the handlers: keep this view alive through them.
    std::shared_ptr<platform::UIView> keep = shared_from_this();
    // Taken as a copy, because destroy() clears nctx_ if a handler leads to it.
    iOSNativeContext* ctx = nctx_;
    if (player_)
        player_->enterEAGLContext();
    // Hiding comes before delivery, so a field that the game opens in its press handler is not
    // closed by the same press. An input that does not offer ActiveTextInput is hidden as well.
    if (press && ctx->textInput) {
        auto* input = dynamic_cast<ActiveTextInput*>(ctx->textInput.get());
        if (!input || input->activeKind() != 3)
            ctx->textInput->hide();
    }
    deliver(*system);
    if (player_)
        player_->exitEAGLContext();
}

void NimboEAGLView::handleTouches(Phase phase, const platform::UITouchSet& touches) {
    // An empty set in the Began phase would otherwise count as a press and hide the text input.
    if (touches.empty())
        return;
    // The callable runs before toTouchSystem returns, so capturing the arguments by reference
    // holds. The batch is built only once a touch system was found.
    toTouchSystem(phase == Phase::Began, [&](TouchSystem& system) {
        TouchBatch batch;
        fillBatch(batch, touches);
        switch (phase) {
        case Phase::Began:
            system.touchesBegan(batch);
            break;
        case Phase::Moved:
            system.touchesMoved(batch);
            break;
        case Phase::Ended:
            system.touchesEnded(batch);
            break;
        case Phase::Cancelled:
            system.touchesCancelled(batch);
            break;
        }
    });
}

void NimboEAGLView::keyEvent(const platform::X11KeyEvent& key) {
    if (!available_ || !nctx_)
        return;
    PageKey page;
    page.up = key.up;
    page.repeat = key.repeat;
    page.key = key.web.key;
    page.code = key.web.code;
    page.keyCode = key.web.keyCode;
    page.charCode = key.charCode;
    page.location = key.web.location;
    // Held modifiers are or-ed into one mask: Shift with Alt gives PageKey::Shift | PageKey::Alt.
    page.modifiers = (key.shift ? PageKey::Shift : 0) | (key.control ? PageKey::Control : 0) |
                     (key.alt ? PageKey::Alt : 0) | (key.meta ? PageKey::Meta : 0);
    // Script runs inside the handlers: keep this view alive through them.
    std::shared_ptr<platform::UIView> keep = shared_from_this();
    iOSNativeContext* ctx = nctx_;
    if (player_)
        player_->enterEAGLContext();
    // Keys go straight to the context, so they do not pass the hide() that a press triggers in
    // toTouchSystem.
    ctx->dispatchKey(page);
    if (player_)
        player_->exitEAGLContext();
}

// X11 reports wheel steps as buttons 4 to 7: a Press of button 1 or 8 counts as a press here, one
// of button 4 does not.
void NimboEAGLView::mouseEvent(const MouseInput& input) {
    // A press on the game (not a wheel's step) hides the text input, as a
    // touch does.
    const bool press = input.kind == MouseInput::Press && (input.button < 4 || input.button > 7);
    toTouchSystem(press, [&](TouchSystem& system) {
        // Handed over before the input itself, so that this very event is judged by the view's
        // present double-click values.
        system.pointer().setDoubleClick(doubleClickMs_, doubleClickDistance_);
        system.pointer().input(input);
    });
}

void NimboEAGLView::windowStateEvent(const std::string& what) {
    // The script engine is tested too, since it is called directly here and not through the
    // context.
    if (!available_ || !nctx_ || !nctx_->scriptEngine)
        return;
    std::shared_ptr<platform::UIView> keep = shared_from_this();
    iOSNativeContext* ctx = nctx_;
    if (player_)
        player_->enterEAGLContext();
    ctx->scriptEngine->onWindowState(what);
    if (player_)
        player_->exitEAGLContext();
}

// The four touch entries differ only in their phase; among them Began alone can hide the text
// input.
void NimboEAGLView::touchesBegan(const platform::UITouchSet& t, const platform::UIEvent&) {
    handleTouches(Phase::Began, t);
}
void NimboEAGLView::touchesMoved(const platform::UITouchSet& t, const platform::UIEvent&) {
    handleTouches(Phase::Moved, t);
}
void NimboEAGLView::touchesEnded(const platform::UITouchSet& t, const platform::UIEvent&) {
    handleTouches(Phase::Ended, t);
}
void NimboEAGLView::touchesCancelled(const platform::UITouchSet& t, const platform::UIEvent&) {
    handleTouches(Phase::Cancelled, t);
}

} // namespace nimbo
