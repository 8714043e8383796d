/*
 * Records the calls of a 2D canvas in a rasteriser and turns them into pixels one frame at a time.
 * Drawing calls open a frame when none is open; endFrame binds the target and plays the recording
 * into its texture. Reading, uploading and copying the picture end the frame first, or they would
 * miss what is still recorded, and the GL context has to be current before that. The lasting
 * drawing state is state_ and saved_, which beginFrame hands to the rasteriser anew. Picture
 * versions and the snapshot flag tell when an earlier copy or an untouched blank picture can still
 * be used.
 */
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <limits>

#include "engine/graphics/CanvasElement.h"
#include "engine/graphics/gl/DrawingBuffer.h"
#include "engine/graphics/gl/GLContext.h"
#include "engine/graphics/gl/GLStateCache.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageCodec.h"
#include "engine/graphics/image/TempImageFiles.h"
#include "engine/graphics/raster/DrawCommands.h"
#include "engine/graphics/raster/GLVectorBackend.h"
#include "engine/graphics/raster/PathHitTest.h"
#include "engine/graphics/text/TextRenderer.h"
#include "engine/graphics/webgl/WebGLObjects.h"
#include "engine/runtime/base/Finite.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/gl/TextureSampling.h"

namespace nimbo {

namespace {

// The single-precision epsilon: a font size smaller than this counts as zero, and its text is
// neither drawn nor measured.
constexpr float kTinyFont = 1.1920929e-7f;

// The contexts of canvas elements whose frame is open. A context without an
// element (the display list's) ends its frames itself: it hands its picture
// over with takeTexture, which must find the frame still open.
std::vector<CanvasRenderingContext2D*>& openFrames() {
    // The list holds plain pointers without references. frameClosed, which the destructor also
    // runs, takes a context off, so no dead one stays here.
    static std::vector<CanvasRenderingContext2D*> contexts;
    return contexts;
}

// Null without a current runtime, or when its shared context is of another type; the canvas then
// exists but has no GL context to draw on.
Shared2dContext* sharedOfCurrentRuntime() {
    NativeContext* runtime = NativeContext::current();
    return runtime ? dynamic_cast<Shared2dContext*>(runtime->getShared2dContext()) : nullptr;
}

// Truncation toward zero, as the size checks of the draw calls count.
bool truncatesToZero(float v) {
    // The comparison is negated so that NaN counts as zero as well. 0.9 and -0.9 do too, while 1
    // does not.
    return !(std::fabs(v) >= 1.0f);
}

// Gives the bytes of a tightly packed RGBA rectangle, so 300 x 150 needs 180000. False for an
// empty rectangle or a size that overflows.
bool rectangleBytes(int w, int h, std::size_t& out) {
    if (w <= 0 || h <= 0)
        return false;
    const std::size_t sw = static_cast<std::size_t>(w), sh = static_cast<std::size_t>(h);
    // Dividing the maximum keeps the check itself from overflowing. With a 32-bit size_t, 40000 x
    // 40000 is refused, as at most 26843 columns fit beside 40000 rows.
    if (sw > std::numeric_limits<std::size_t>::max() / 4 / sh)
        return false;
    out = sw * sh * 4;
    return true;
}

// Both rectangles normalised, then the source cut to the picture and the
// destination cut in the same proportion, as the canvas draws images; false
// when nothing of the picture is left.
bool clipToSource(float iw, float ih, float& sx, float& sy, float& sw, float& sh, float& dx, float& dy,
                  float& dw, float& dh) {
    // A negative size means that the rectangle extends the other way: start 50 with size -10
    // becomes start 40 with size 10. The picture is therefore not mirrored.
    auto normalise = [](float& at, float& size) {
        if (size < 0) {
            at += size;
            size = -size;
        }
    };
    normalise(sx, sw);
    normalise(sy, sh);
    normalise(dx, dw);
    normalise(dy, dh);
    // The scale is taken from the full rectangles, before either is cut. Both callers have refused
    // sides shorter than 1, so this does not divide by zero.
    const float kx = dw / sw, ky = dh / sh;
    // With sx -10, sw 50, dx 0 and dw 100 the scale is 2: dx becomes 20, dw 80 and sw 40. sx is
    // set to 0 last because the lines before it still need its old value.
    if (sx < 0) {
        dx -= sx * kx;
        dw += sx * kx;
        sw += sx;
        sx = 0;
    }
    if (sy < 0) {
        dy -= sy * ky;
        dh += sy * ky;
        sh += sy;
        sy = 0;
    }
    // The part past the right edge goes from both widths: sx 80 and sw 40 in a picture 100 wide
    // overshoot by 20, which at scale 2 takes 40 from dw and leaves sw at 20.
    if (sx + sw > iw) {
        dw -= (sx + sw - iw) * kx;
        sw = iw - sx;
    }
    if (sy + sh > ih) {
        dh -= (sy + sh - ih) * ky;
        sh = ih - sy;
    }
    // A source wholly outside the picture ends up here with a width or height of zero or less.
    return sw > 0 && sh > 0 && dw > 0 && dh > 0;
}

// Where the transform `t` (a, b, c, d, e, f) puts the user-space point.
void userToPixels(const float* t, double x, double y, double& px, double& py) {
    // Worked in double precision, so that a point mapped to pixels and back by pixelsToUser loses
    // little to rounding.
    px = double(t[0]) * x + double(t[2]) * y + t[4];
    py = double(t[1]) * x + double(t[3]) * y + t[5];
}

// The pixel point in the user space of the transform `t`; false when `t`
// cannot be inverted.
bool pixelsToUser(const float* t, double px, double py, double& x, double& y) {
    // Inverts the matrix through its determinant. With a scale of 2 and an offset of 10, pixel 30
    // becomes (30 - 10) / 2 = 10. On failure x and y are left as they were, which arcTo relies on
    // for its fallback point.
    const double det = double(t[0]) * t[3] - double(t[2]) * t[1];
    if (det == 0.0 || !std::isfinite(det))
        return false;
    px -= t[4];
    py -= t[5];
    x = (t[3] * px - t[2] * py) / det;
    y = (t[0] * py - t[1] * px) / det;
    return true;
}

} // namespace

CanvasRenderingContext2D::CanvasRenderingContext2D(CanvasElement* canvas)
    : RenderingContext(canvas, KIND_2D), target_(sharedOfCurrentRuntime()) {
    init(canvas);
}

CanvasRenderingContext2D::CanvasRenderingContext2D(CanvasElement* canvas, Shared2dContext* shared)
    : RenderingContext(canvas, KIND_2D), target_(shared) {
    init(canvas);
}

void CanvasRenderingContext2D::init(CanvasElement* canvas) {
    // Both constructors run this, so a new context has a picture version of its own even when it
    // has no GL context.
    newPictureVersion();
    // The element's sides are unsigned. They are capped before the cast, as a huge one would
    // otherwise turn negative. A size over the texture limit is refused, and the target then stays
    // at its default size.
    if (canvas)
        target_.resize(static_cast<int>(std::min<std::uint32_t>(canvas->canvasWidth(), INT32_MAX)),
                       static_cast<int>(std::min<std::uint32_t>(canvas->canvasHeight(), INT32_MAX)));
    updateViewport();
    if (!target_.glContext())
        return;
    // The rasteriser is created with this context current and works on the target's framebuffer
    // and stencil buffer.
    makeCurrent();
    rasteriser_.create(0, target_.framebuffer(), target_.stencilRenderbuffer());
    // The hook is one static function for all contexts, so setting it again for each new canvas
    // changes nothing.
    Image::setPictureChangeHook(&CanvasRenderingContext2D::finishDrawsOf);
}

CanvasRenderingContext2D::~CanvasRenderingContext2D() {
    // The batch entry goes first: nothing may reach this context any more.
    dropBatchEntry();
    // Takes this context off the list of open frames. What it had recorded is not drawn.
    frameClosed();
    // The screen shows this canvas's texture while it is the screen canvas.
    if (auto* screen = runtime_ ? dynamic_cast<GLContext*>(runtime_->glContext.get()) : nullptr) {
        // The screen must let go of the texture while it still exists: target_ deletes it after
        // this body has run.
        if (screen->owner() == this) {
            screen->setOwner(nullptr);
            if (screen->drawingBuffer())
                screen->drawingBuffer()->setTexture(0);
        }
    }
    // The clean-up below and the destructor of target_ may free GL names, which belong to this
    // context.
    if (target_.glContext())
        GLContext::makeCurrent(target_.glContext());
    if (snapshot_) {
        snapshot_->decRef();
        snapshot_ = nullptr;
    }
    text_.reset();
    rasteriser_.destroy();
}

// ---- frames ---------------------------------------------------------------------------

void CanvasRenderingContext2D::makeCurrent() {
    if (!target_.glContext())
        return;
    GLContext::makeCurrent(target_.glContext());
    // The shared context remembers which target is in use, and the target's destructor asks it
    // whether to unbind the framebuffer.
    if (Shared2dContext* shared = target_.sharedContext())
        shared->setRenderTarget(&target_);
}

// A gradient is handed over as the stored bytes, header included; a plain paint is just its packed
// colour.
void CanvasRenderingContext2D::applyPaint(const Paint& paint, bool fill) {
    if (paint.gradient) {
        if (fill)
            rasteriser_.setFillGradient(paint.kind, paint.stops.data(), paint.stops.size());
        else
            rasteriser_.setStrokeGradient(paint.kind, paint.stops.data(), paint.stops.size());
    } else if (fill) {
        rasteriser_.setFillColor(paint.color);
    } else {
        rasteriser_.setStrokeColor(paint.color);
    }
}

// Passes on the part of a state that the rasteriser keeps. Font, alignment and smoothing stay in
// this class and are read at each draw, and clips are not replayed from here.
void CanvasRenderingContext2D::applyState(const State& s) {
    const float* t = s.transform;
    rasteriser_.setTransform(t[0], t[1], t[2], t[3], t[4], t[5]);
    rasteriser_.setGlobalAlpha(s.globalAlpha);
    rasteriser_.setCompositeOperation(s.composite);
    applyPaint(s.fill, true);
    applyPaint(s.stroke, false);
    rasteriser_.setLineWidth(s.lineWidth);
    rasteriser_.setLineCap(s.lineCap);
}

// The order matters: each saved state is applied and then pushed, oldest first, and the current
// one comes last on top. The rasteriser's stack then has the same depth as saved_.
void CanvasRenderingContext2D::beginFrame() {
    rasteriser_.beginFrame(target_.width(), target_.height());
    // The rasteriser starts every frame from its defaults: the saved states
    // and the current one are handed over again, so that a later restore()
    // in this frame finds what the script saved in an earlier one.
    for (const State& s : saved_) {
        applyState(s);
        rasteriser_.save();
    }
    applyState(state_);
    moveX_ = moveY_ = 0;
    movePending_ = false;
    frameOpen_ = true;
    // Opening a frame is enough to make the snapshot stale, because what gets recorded from here
    // on is missing from it.
    snapshotValid_ = false;
    if (canvas())
        openFrames().push_back(this);
}

// Also runs for contexts that are not on the list, such as those without an element, where the
// erase finds nothing to remove.
void CanvasRenderingContext2D::frameClosed() {
    frameOpen_ = false;
    frameImages_.clear();
    auto& open = openFrames();
    open.erase(std::remove(open.begin(), open.end(), this), open.end());
}

namespace {

// Ends the frames of the listed contexts that `pick` chooses. Ending a frame
// takes its context off the list, so the list is walked as it was; a context
// that left it meanwhile is passed over.
template <typename Pick> void endFramesOf(Pick pick) {
    // A copy, because flush changes the real list while this loop runs.
    const std::vector<CanvasRenderingContext2D*> listed = openFrames();
    for (CanvasRenderingContext2D* context : listed) {
        const auto& open = openFrames();
        // The list is searched before pick runs: a context destroyed meanwhile is compared by its
        // address alone and is not dereferenced.
        if (std::find(open.begin(), open.end(), context) != open.end() && pick(context))
            context->flush();
    }
}

} // namespace

std::size_t CanvasRenderingContext2D::openFrameCount() {
    return openFrames().size();
}

// Contexts drawing through another shared context keep their frames open.
void CanvasRenderingContext2D::endOpenFrames(Shared2dContext* shared) {
    endFramesOf([shared](CanvasRenderingContext2D* c) { return c->target_.sharedContext() == shared; });
}

// The hook that init gives to Image. Each canvas whose open frame draws the image is flushed, so
// that the recorded draws still show the picture the image had when they were called.
void CanvasRenderingContext2D::finishDrawsOf(Image* image) {
    endFramesOf([image](CanvasRenderingContext2D* c) { return c->frameImages_.count(image) > 0; });
}

void CanvasRenderingContext2D::newPictureVersion() {
    // One count for all contexts: a version seen on one is never another's.
    static std::uint64_t next = 0;
    pictureVersion_ = ++next;
}

// Null while the rasteriser has no context, so each caller tests it.
GLVectorBackend* CanvasRenderingContext2D::backend() const {
    VectorContext* vc = rasteriser_.context();
    return vc ? GLVectorBackend::fromTable(vc->backend()) : nullptr;
}

bool CanvasRenderingContext2D::cpuPicture(const std::uint8_t*& rgba, int& width, int& height,
                                          bool& bottomUp) const {
    // The picture in memory counts only when nothing newer is recorded, the target is not due for
    // a rebuild and the sizes agree. The backend's call must come before the size tests, since it
    // fills the width and height they read.
    const GLVectorBackend* b = backend();
    return b && !frameOpen_ && !target_.dirty() && b->cpuPicture(rgba, width, height, bottomUp) &&
           width == target_.width() && height == target_.height();
}

// Brings the texture up to date with a picture drawn on the CPU. Whatever samples the texture or
// copies from the framebuffer needs this after endFrame.
void CanvasRenderingContext2D::syncTexture() {
    if (GLVectorBackend* b = backend()) {
        makeCurrent();
        b->syncTexture();
    }
}

// The caller has already made the GL context current. With force the target is bound even when
// there is nothing to draw, so that the caller can read or copy from its framebuffer afterwards.
void CanvasRenderingContext2D::endFrame(bool force) {
    if (!frameOpen_ && !target_.dirty() && !force)
        return;
    // Has to be asked before the bind below, which rebuilds the target and clears its dirty flag.
    if (target_.dirty()) {
        // Made anew: transparent, whatever the memory held.
        if (GLVectorBackend* b = backend())
            b->forgetCpuPicture();
        // The blank picture gets a version of its own, which is remembered. As soon as a frame or
        // an upload gives a newer version the two differ, and readRegion no longer takes the
        // canvas for empty.
        newPictureVersion();
        blankVersion_ = pictureVersion_;
    }
    // Runs even without an open frame: a dirty target is rebuilt here, and a forced call needs the
    // framebuffer bound.
    const bool bound = target_.bind();
    if (!frameOpen_)
        return;
    newPictureVersion();
    // Closed before the commands go: an image whose last reference they
    // hold may end with them, and must find no frame of this context open.
    frameClosed();
    if (!bound) {
        // Nothing can be drawn: the recording is dropped, not kept for later.
        if (VectorContext* vc = rasteriser_.context())
            vc->cancelFrame();
        return;
    }
    // Blending for premultiplied colours: the source is added as it is, and the picture below is
    // scaled by one minus the source's alpha. The state is set anew because other code on the same
    // GL context may have changed it.
    GLStateCache::enable(GL_BLEND);
    GLStateCache::blendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    GLStateCache::disable(GL_STENCIL_TEST);
    rasteriser_.endFrame(0);
}

// Unlike endFrame this makes the context current itself, so it can be called while another canvas
// is the one in use.
void CanvasRenderingContext2D::flush() {
    if (!frameOpen_ && !target_.dirty())
        return;
    makeCurrent();
    endFrame(false);
}

// ---- state ----------------------------------------------------------------------------

void CanvasRenderingContext2D::scale(float x, float y) {
    // Non-finite arguments leave the transform alone, as in the other transform calls. state_
    // changes at once, but the rasteriser is told only while a frame is open; otherwise beginFrame
    // hands it the result later, and no frame has to be opened for this.
    if (!allFinite({x, y}))
        return;
    float* t = state_.transform;
    t[0] *= x;
    t[1] *= x;
    t[2] *= y;
    t[3] *= y;
    if (frameOpen_)
        rasteriser_.scale(x, y);
}

void CanvasRenderingContext2D::rotate(float angle) {
    if (!allFinite({angle}))
        return;
    float* t = state_.transform;
    const float cs = std::cos(angle), sn = std::sin(angle);
    // Copies, because the lines below overwrite entries that later ones need. A quarter turn from
    // the identity gives (0, 1, -1, 0), which takes the point (1, 0) to (0, 1).
    const float a = t[0], b = t[1], c = t[2], d = t[3];
    t[0] = a * cs + c * sn;
    t[1] = b * cs + d * sn;
    t[2] = c * cs - a * sn;
    t[3] = d * cs - b * sn;
    if (frameOpen_)
        rasteriser_.rotate(angle);
}

void CanvasRenderingContext2D::translate(float x, float y) {
    if (!allFinite({x, y}))
        return;
    float* t = state_.transform;
    // The offset is given in user space, so it passes through the matrix: under a scale of 2, a
    // translation by 10 moves the drawing 20 pixels.
    t[4] += t[0] * x + t[2] * y;
    t[5] += t[1] * x + t[3] * y;
    if (frameOpen_)
        rasteriser_.translate(x, y);
}

void CanvasRenderingContext2D::transform(float A, float B, float C, float D, float E, float F) {
    if (!allFinite({A, B, C, D, E, F}))
        return;
    float* t = state_.transform;
    // The new matrix applies to points before the current one does. With a current scale of 2 and
    // offset of 10, a translation by 5 gives an offset of 5 * 2 + 10 = 20.
    const float a = t[0], b = t[1], c = t[2], d = t[3], e = t[4], f = t[5];
    t[0] = A * a + B * c;
    t[1] = A * b + B * d;
    t[2] = C * a + D * c;
    t[3] = C * b + D * d;
    t[4] = E * a + F * c + e;
    t[5] = E * b + F * d + f;
    if (frameOpen_)
        rasteriser_.transform(A, B, C, D, E, F);
}

void CanvasRenderingContext2D::setTransform(float a, float b, float c, float d, float e, float f) {
    if (!allFinite({a, b, c, d, e, f}))
        return;
    float* t = state_.transform;
    t[0] = a;
    t[1] = b;
    t[2] = c;
    t[3] = d;
    t[4] = e;
    t[5] = f;
    if (frameOpen_)
        rasteriser_.setTransform(a, b, c, d, e, f);
}

void CanvasRenderingContext2D::save() {
    // The cap also bounds the work of beginFrame, which replays each saved state at the start of
    // every frame.
    if (saved_.size() >= kMaxSaveDepth) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D::save: more than %zu states saved", kMaxSaveDepth);
        return;
    }
    saved_.push_back(state_);
    // Clips are counted by level: the new level starts with none, and restore brings the old count
    // back with the state.
    state_.clips = 0;
    if (frameOpen_)
        rasteriser_.save();
}

void CanvasRenderingContext2D::restore() {
    // More restores than saves are harmless: the surplus ones do nothing.
    if (saved_.empty())
        return;
    // A clip made in an earlier frame is still pushed: the rasteriser must
    // see the restore that drops it, or it would hold from now on.
    if (!frameOpen_ && rasteriser_.context() &&
        rasteriser_.context()->clipsAt(static_cast<int>(saved_.size())) > 0)
        ensureFrame();
    // Popped after the frame above was opened, because beginFrame has to replay the stack with the
    // level that is about to go. The rasteriser's own restore then drops that level and its clips.
    state_ = std::move(saved_.back());
    saved_.pop_back();
    if (frameOpen_)
        rasteriser_.restore();
}

void CanvasRenderingContext2D::setGlobalCompositeOperation(std::int32_t n) {
    // The number is kept as given; clearsUncovered decides by the same numbers.
    state_.composite = n;
    if (frameOpen_)
        rasteriser_.setCompositeOperation(n);
}

void CanvasRenderingContext2D::setGlobalAlpha(float alpha) {
    if (!allFinite({alpha}))
        return;
    state_.globalAlpha = alpha;
    if (frameOpen_)
        rasteriser_.setGlobalAlpha(alpha);
}

void CanvasRenderingContext2D::setFillStyle(std::uint32_t rgba) {
    ensureFrame();
    state_.fill.gradient = false;
    state_.fill.color = rgba;
    state_.fill.stops.clear();
    // Kept apart from the paint because text is drawn in a plain colour. After a gradient is set,
    // fillText goes on using the last colour given here.
    state_.fillColor = rgba;
    rasteriser_.setFillColor(rgba);
}

void CanvasRenderingContext2D::setStrokeStyle(std::uint32_t rgba) {
    ensureFrame();
    state_.stroke.gradient = false;
    state_.stroke.color = rgba;
    state_.stroke.stops.clear();
    // The colour that strokeText uses, which setting a stroke gradient leaves alone.
    state_.strokeColor = rgba;
    rasteriser_.setStrokeColor(rgba);
}

void CanvasRenderingContext2D::setFillGradient(std::int32_t kind, const std::uint8_t* bytes,
                                               std::size_t length) {
    setGradient(kind, bytes, length, true);
}

void CanvasRenderingContext2D::setStrokeGradient(std::int32_t kind, const std::uint8_t* bytes,
                                                 std::size_t length) {
    setGradient(kind, bytes, length, false);
}

void CanvasRenderingContext2D::setGradient(std::int32_t kind, const std::uint8_t* bytes, std::size_t length,
                                           bool fill) {
    ensureFrame();
    const std::size_t header = CanvasRasteriser::gradientHeaderBytes(kind);
    // Null or too few bytes are logged and the paint stays as it was. The header's length depends
    // on the kind of gradient.
    if (!bytes || length < header) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D: a gradient of %zu bytes is shorter than its header",
                    length);
        return;
    }
    Paint& paint = fill ? state_.fill : state_.stroke;
    paint.gradient = true;
    paint.kind = kind;
    // A copy, because the bytes lie in an array that script can change or free, while beginFrame
    // needs them again for each later frame.
    paint.stops.assign(bytes, bytes + length);
    applyPaint(paint, fill);
}

void CanvasRenderingContext2D::setLineWidth(float width) {
    ensureFrame();
    // Like the canvas, zero, negative and non-finite widths are ignored.
    if (!std::isfinite(width) || width <= 0)
        return;
    state_.lineWidth = width;
    rasteriser_.setLineWidth(width);
}

void CanvasRenderingContext2D::setLineCap(std::int32_t cap) {
    ensureFrame();
    // Only 1 and 2 are kept, which isPointInStroke reads as round and square. Any other number
    // becomes 0, the butt cap.
    state_.lineCap = cap == 1 || cap == 2 ? cap : 0;
    rasteriser_.setLineCap(state_.lineCap);
}

// Only stored: the values take effect when text is next drawn or measured.
void CanvasRenderingContext2D::setFontInfo(float size, bool bold, bool italic) {
    state_.fontSize = size;
    state_.bold = bold;
    state_.italic = italic;
}

// The text renderer is made on first use, so a canvas that never touches text has none.
TextRenderer& CanvasRenderingContext2D::text() {
    if (!text_)
        text_ = std::make_unique<TextRenderer>();
    return *text_;
}

void CanvasRenderingContext2D::setFontPath(const std::string& path) {
    // The font path, like the shaping, lives in the text renderer and not in State, so save and
    // restore do not affect it.
    text().setFontPath(path);
}

void CanvasRenderingContext2D::setTextShaping(const TextShaping& shaping) {
    text().setShaping(shaping);
}

// Keywords are compared exactly, case included. An unknown one gives -1, which setTextBaseline
// takes to mean no change.
std::int32_t CanvasRenderingContext2D::baselineNumber(const std::string& k) {
    if (k == "alphabetic")
        return BASELINE_ALPHABETIC;
    if (k == "top")
        return BASELINE_TOP;
    if (k == "hanging")
        return BASELINE_HANGING;
    if (k == "middle")
        return BASELINE_MIDDLE;
    if (k == "ideographic")
        return BASELINE_IDEOGRAPHIC;
    if (k == "bottom")
        return BASELINE_BOTTOM;
    return -1;
}

// "start" and "end" are resolved as for text that runs from left to right.
std::int32_t CanvasRenderingContext2D::alignNumber(const std::string& k) {
    if (k == "left" || k == "start")
        return ALIGN_LEFT;
    if (k == "center")
        return ALIGN_CENTER;
    if (k == "right" || k == "end")
        return ALIGN_RIGHT;
    return -1;
}

// Returns the baseline now in force, so after an unknown keyword the caller gets back the one that
// was kept.
std::int32_t CanvasRenderingContext2D::setTextBaseline(const std::string& keyword) {
    const std::int32_t n = baselineNumber(keyword);
    if (n >= 0)
        state_.baseline = n;
    return state_.baseline;
}

std::int32_t CanvasRenderingContext2D::setTextAlign(const std::string& keyword) {
    const std::int32_t n = alignNumber(keyword);
    if (n >= 0)
        state_.align = n;
    return state_.align;
}

// ---- paths ----------------------------------------------------------------------------

void CanvasRenderingContext2D::flushMoveTo() {
    // A moveTo is held back until a segment needs its start. Of several in a row, only the last
    // reaches the rasteriser.
    if (!movePending_)
        return;
    movePending_ = false;
    const float* m = moveTransform_;
    const float* t = state_.transform;
    // With the transform unchanged the point goes on exactly as given, without the rounding of a
    // trip through pixels.
    if (std::equal(m, m + 6, t)) {
        rasteriser_.moveTo(moveX_, moveY_);
        return;
    }
    // The point stays where the transform of the moveTo put it, as in
    // browsers: given in the user space of the transform now in force.
    double px = 0, py = 0, x = 0, y = 0;
    // For example, moveTo(10, 0) under a scale of 2 lies at pixel 20. If the transform is then set
    // to the identity, the rasteriser is given (20, 0).
    userToPixels(m, moveX_, moveY_, px, py);
    // The transform now in force cannot be inverted, so no user-space point matches the pixel and
    // the numbers are passed on as the script gave them.
    if (!pixelsToUser(t, px, py, x, y)) {
        rasteriser_.moveTo(moveX_, moveY_);
        return;
    }
    rasteriser_.moveTo(static_cast<float>(x), static_cast<float>(y));
}

void CanvasRenderingContext2D::beginPath() {
    ensureFrame();
    rasteriser_.beginPath();
}

void CanvasRenderingContext2D::closePath() {
    ensureFrame();
    rasteriser_.closePath();
}

void CanvasRenderingContext2D::moveTo(float x, float y) {
    if (!allFinite({x, y}))
        return;
    // The frame has to open before the point is stored, since beginFrame clears the pending
    // moveTo.
    ensureFrame();
    moveX_ = x;
    moveY_ = y;
    // Kept with the point because scale, rotate and the like may change the transform before
    // flushMoveTo runs.
    std::copy_n(state_.transform, 6, moveTransform_);
    movePending_ = true;
}

void CanvasRenderingContext2D::lineTo(float x, float y) {
    if (!allFinite({x, y}))
        return;
    ensureFrame();
    // Comes after ensureFrame and before the segment, so that the held-back start point is the one
    // the segment begins at.
    flushMoveTo();
    rasteriser_.lineTo(x, y);
}

void CanvasRenderingContext2D::quadraticCurveTo(float cx, float cy, float x, float y) {
    if (!allFinite({cx, cy, x, y}))
        return;
    ensureFrame();
    flushMoveTo();
    rasteriser_.quadTo(cx, cy, x, y);
}

void CanvasRenderingContext2D::bezierCurveTo(float c1x, float c1y, float c2x, float c2y, float x, float y) {
    if (!allFinite({c1x, c1y, c2x, c2y, x, y}))
        return;
    ensureFrame();
    flushMoveTo();
    rasteriser_.bezierTo(c1x, c1y, c2x, c2y, x, y);
}

void CanvasRenderingContext2D::arc(float x, float y, float r, float start, float end, bool anticlockwise) {
    if (!allFinite({x, y, r, start, end}))
        return;
    ensureFrame();
    flushMoveTo();
    // The direction goes first, as 1 for anticlockwise and 0 for clockwise; ellipse and arcTo pass
    // it in the same way.
    rasteriser_.arc(anticlockwise ? 1 : 0, x, y, r, start, end);
}

void CanvasRenderingContext2D::ellipse(float x, float y, float rx, float ry, float rotation, float start,
                                       float end, bool anticlockwise) {
    if (!allFinite({x, y, rx, ry, rotation, start, end}))
        return;
    ensureFrame();
    flushMoveTo();
    rasteriser_.ellipse(anticlockwise ? 1 : 0, x, y, rx, ry, rotation, start, end);
}

// The tangent points and the centre are found in the user space now in
// force, from the path's last point as it was placed.
void CanvasRenderingContext2D::arcTo(float x1, float y1, float x2, float y2, float r) {
    // A negative radius is ignored like a non-finite number, without even the line to the corner.
    if (!allFinite({x1, y1, x2, y2, r}) || r < 0)
        return;
    ensureFrame();
    double px = 0, py = 0;
    bool current = true;
    // Either way the start is first found in pixels: a pending moveTo is mapped with the transform
    // it was made under, while the rasteriser's last point is already in pixels.
    if (movePending_) {
        userToPixels(moveTransform_, moveX_, moveY_, px, py);
    } else {
        float lx = 0, ly = 0;
        current = rasteriser_.context() && rasteriser_.context()->lastPoint(lx, ly);
        px = lx;
        py = ly;
    }
    // Without a point, or under a transform that cannot be inverted, the
    // corner starts at (x1, y1).
    double x0 = x1, y0 = y1;
    if (current)
        pixelsToUser(state_.transform, px, py, x0, y0);
    flushMoveTo();
    // Both vectors start at the corner (x1, y1): a leads back to the path's last point and b on to
    // (x2, y2).
    const double ax = x0 - x1, ay = y0 - y1, bx = double(x2) - x1, by = double(y2) - y1;
    const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
    const double cross = ax * by - ay * bx;
    // With no radius, coinciding points or three points in a line there is no corner to round, so
    // the path goes straight to (x1, y1). This also protects the divisions below.
    if (r == 0 || la == 0 || lb == 0 || std::fabs(cross) < 1e-9) {
        rasteriser_.lineTo(x1, y1);
        return;
    }
    // Rounding can push the cosine slightly past 1 or -1, for which acos would give NaN.
    const double angle = std::acos(std::clamp((ax * bx + ay * by) / (la * lb), -1.0, 1.0));
    // How far from the corner, along either side, the arc touches it. For a right angle this
    // equals the radius.
    const double along = r / std::tan(angle / 2);
    // The centre lies on the bisector, r away from both tangents.
    const double ux = ax / la + bx / lb, uy = ay / la + by / lb;
    // From (0, 0) round the corner (10, 0) towards (10, 10) with radius 5, d is about 7.07 and the
    // centre comes to (5, 5). The arc touches the sides at (5, 0) and (10, 5).
    const double ul = std::hypot(ux, uy), d = r / std::sin(angle / 2);
    const double cx = x1 + ux / ul * d, cy = y1 + uy / ul * d;
    const double t0x = x1 + ax / la * along, t0y = y1 + ay / la * along;
    const double t1x = x1 + bx / lb * along, t1y = y1 + by / lb * along;
    rasteriser_.lineTo(static_cast<float>(t0x), static_cast<float>(t0y));
    // The sign of the cross product tells which way the corner turns. In the example above it is
    // -100, so the arc runs clockwise, from -90 degrees to 0.
    rasteriser_.arc(cross > 0 ? 1 : 0, static_cast<float>(cx), static_cast<float>(cy), r,
                    static_cast<float>(std::atan2(t0y - cy, t0x - cx)),
                    static_cast<float>(std::atan2(t1y - cy, t1x - cx)));
}

void CanvasRenderingContext2D::rect(float x, float y, float w, float h) {
    if (!allFinite({x, y, w, h}))
        return;
    ensureFrame();
    rasteriser_.rect(x, y, w, h);
}

void CanvasRenderingContext2D::fill(bool evenOdd) {
    ensureFrame();
    rasteriser_.fill(evenOdd ? FILL_EVENODD : FILL_NONZERO);
}

void CanvasRenderingContext2D::stroke() {
    ensureFrame();
    rasteriser_.stroke();
}

void CanvasRenderingContext2D::strokeDashed(std::vector<float> dash, float dashOffset) {
    ensureFrame();
    // A dash offset that is not finite counts as 0, so the stroke is still drawn.
    rasteriser_.stroke(dash, std::isfinite(dashOffset) ? dashOffset : 0);
}

void CanvasRenderingContext2D::clip(bool evenOdd) {
    ensureFrame();
    rasteriser_.clip(evenOdd ? FILL_EVENODD : FILL_NONZERO);
    // The count tells reset whether the rasteriser still holds clips.
    state_.clips++;
}

namespace {
// Operands of each Path2D record, by its number.
constexpr std::size_t kPathOperands[] = {2, 2, 4, 6, 6, 5, 8, 4, 0, 6};
} // namespace

// Makes the path described by the records the current one until restorePath brings the page's own
// back. The records go through the public path methods, so their checks and the held-back moveTo
// work as for the page's calls.
void CanvasRenderingContext2D::usePath(const double* records, std::size_t count) {
    ensureFrame();
    VectorContext* vc = rasteriser_.context();
    if (!vc)
        return;
    // Only the first call sets the page's path aside. Another call before restorePath replaces the
    // path in use and leaves the stored one alone, which would otherwise be lost.
    if (!pathAside_) {
        pathAside_ = std::make_unique<PathAside>();
        vc->swapPath(pathAside_->store);
        // The pending moveTo belongs to the page's path but is held outside the rasteriser, so it
        // is put aside separately.
        pathAside_->moveX = moveX_;
        pathAside_->moveY = moveY_;
        std::copy_n(moveTransform_, 6, pathAside_->moveTransform);
        pathAside_->movePending = movePending_;
    }
    beginPath();
    // beginPath leaves a pending moveTo in place; without this line the page's point could start
    // the path of the records.
    movePending_ = false;
    float base[6];
    std::copy_n(state_.transform, 6, base);
    bool turned = false;
    const auto f = [&](std::size_t i) { return static_cast<float>(records[i]); };
    for (std::size_t i = 0; i < count;) {
        const double op = records[i];
        // The numbers come from script. NaN fails the comparison, and fractions and numbers out of
        // range end the reading, so the table below is not indexed past the accepted records.
        if (!(op >= 0 && op <= static_cast<double>(static_cast<int>(PATH_MATRIX))) || op != std::floor(op))
            break;
        // A record is its number followed by its operands, so the next one starts 1 + n further
        // on.
        const std::size_t n = kPathOperands[static_cast<std::size_t>(op)];
        const std::size_t a = i + 1;
        // A last record that is cut short is dropped; the path read so far stays.
        if (a + n > count)
            break;
        switch (static_cast<PathRecord>(static_cast<int>(op))) {
        case PATH_MOVE:
            moveTo(f(a), f(a + 1));
            break;
        case PATH_LINE:
            lineTo(f(a), f(a + 1));
            break;
        case PATH_QUAD:
            quadraticCurveTo(f(a), f(a + 1), f(a + 2), f(a + 3));
            break;
        case PATH_BEZIER:
            bezierCurveTo(f(a), f(a + 1), f(a + 2), f(a + 3), f(a + 4), f(a + 5));
            break;
        case PATH_ARC:
            arc(f(a), f(a + 1), f(a + 2), f(a + 3), f(a + 4), records[a + 5] != 0);
            break;
        case PATH_ARC_TO:
            arcTo(f(a), f(a + 1), f(a + 2), f(a + 3), f(a + 4));
            break;
        case PATH_ELLIPSE:
            ellipse(f(a), f(a + 1), f(a + 2), f(a + 3), f(a + 4), f(a + 5), f(a + 6), records[a + 7] != 0);
            break;
        case PATH_RECT:
            rect(f(a), f(a + 1), f(a + 2), f(a + 3));
            break;
        case PATH_CLOSE:
            closePath();
            break;
        case PATH_MATRIX:
            // Each matrix record counts from the transform in force at the call, not from the
            // previous record, so the base is put back before it is multiplied.
            setTransform(base[0], base[1], base[2], base[3], base[4], base[5]);
            transform(f(a), f(a + 1), f(a + 2), f(a + 3), f(a + 4), f(a + 5));
            turned = true;
            break;
        }
        i = a + n;
    }
    // Matrix records work through the canvas's own transform, which must end up as the page left
    // it.
    if (turned)
        setTransform(base[0], base[1], base[2], base[3], base[4], base[5]);
}

void CanvasRenderingContext2D::restorePath() {
    if (!pathAside_)
        return;
    // The frame may have closed since usePath. Opening one resets the pending moveTo, so this has
    // to come before the stored one is put back.
    ensureFrame();
    if (VectorContext* vc = rasteriser_.context())
        vc->swapPath(pathAside_->store);
    moveX_ = pathAside_->moveX;
    moveY_ = pathAside_->moveY;
    std::copy_n(pathAside_->moveTransform, 6, moveTransform_);
    movePending_ = pathAside_->movePending;
    // Dropping the store lets the next usePath set the page's path aside again.
    pathAside_.reset();
}

// Answers from the path as recorded and opens no frame. The point is passed on without applying
// the current transform, and a pending moveTo is not flushed, since it encloses nothing.
bool CanvasRenderingContext2D::isPointInPath(float x, float y, bool evenOdd) {
    VectorContext* vc = rasteriser_.context();
    if (!vc || !allFinite({x, y}))
        return false;
    return pathContainsPoint(vc->commands(), x, y, evenOdd);
}

bool CanvasRenderingContext2D::isPointInStroke(float x, float y, std::int32_t join, float miterLimit,
                                               std::vector<float> dash, float dashOffset) {
    VectorContext* vc = rasteriser_.context();
    if (!vc || !allFinite({x, y}))
        return false;
    // Line width, cap and transform come from the state; join, miter limit and dash come from the
    // caller because this class does not keep them.
    StrokeShape shape;
    shape.width = state_.lineWidth;
    shape.cap = state_.lineCap == 1 ? CAP_ROUND : state_.lineCap == 2 ? CAP_SQUARE : CAP_BUTT;
    shape.join = join == JOIN_ROUND || join == JOIN_BEVEL ? join : JOIN_MITER;
    // Falls back to 10, the canvas default, when the limit is not a positive finite number.
    shape.miterLimit = miterLimit > 0 && std::isfinite(miterLimit) ? miterLimit : 10.0f;
    std::copy_n(state_.transform, 6, shape.transform);
    shape.dash = std::move(dash);
    shape.dashOffset = std::isfinite(dashOffset) ? dashOffset : 0;
    return strokeContainsPoint(vc->commands(), x, y, shape);
}

// ---- drawing --------------------------------------------------------------------------

bool CanvasRenderingContext2D::boundsTest(float x, float y, float w, float h, float corners[8]) const {
    // Turned to positive sizes first, so that the corners below come out in the same order
    // whichever way the rectangle was given.
    if (w < 0) {
        x += w;
        w = -w;
    }
    if (h < 0) {
        y += h;
        h = -h;
    }
    const float* t = state_.transform;
    // The order is left-bottom, left-top, right-bottom, right-top, which queueImage and
    // texelForPixel depend on.
    const float px[4] = {x, x, x + w, x + w};
    const float py[4] = {y + h, y, y + h, y};
    // The maxima may start at -1 because only values above 0 matter: a rectangle from -50 to -10
    // leaves maxX at -1 and fails the test. The box round the corners is what is tested, so a
    // rotated shape that just misses the canvas may still pass.
    float minX = 3.4028235e38f, minY = 3.4028235e38f, maxX = -1, maxY = -1;
    for (int i = 0; i < 4; i++) {
        const float cx = px[i] * t[0] + py[i] * t[2] + t[4];
        const float cy = px[i] * t[1] + py[i] * t[3] + t[5];
        corners[i * 2] = cx;
        corners[i * 2 + 1] = cy;
        minX = std::min(minX, cx);
        minY = std::min(minY, cy);
        maxX = std::max(maxX, cx);
        maxY = std::max(maxY, cy);
    }
    // NaN corners fail every comparison and so draw nothing.
    return maxX > 0 && maxY > 0 && minX < static_cast<float>(target_.width()) &&
           minY < static_cast<float>(target_.height());
}

bool CanvasRenderingContext2D::clearsUncovered() const {
    // These operations change pixels even where the source is transparent. A draw that covers
    // nothing therefore cannot just be skipped under them; the callers clear the canvas instead.
    switch (state_.composite) {
    case 2:  // source-in
    case 3:  // source-out
    case 6:  // destination-in
    case 8:  // destination-atop
    case 10: // copy
        return true;
    default:
        return false;
    }
}

void CanvasRenderingContext2D::clearWholeCanvas() {
    ensureFrame();
    // The identity transform is set inside a save and restore of the rasteriser alone, so state_
    // is untouched and the script's transform is back in force afterwards.
    rasteriser_.save();
    rasteriser_.setTransform(1, 0, 0, 1, 0, 0);
    rasteriser_.clearRect(0, 0, static_cast<float>(target_.width()), static_cast<float>(target_.height()));
    rasteriser_.restore();
}

void CanvasRenderingContext2D::fillRect(float x, float y, float w, float h) {
    if (!allFinite({x, y, w, h}) || (w == 0 && h == 0))
        return;
    float corners[8];
    // A rectangle without area covers no pixel, as one outside the canvas.
    if (w == 0 || h == 0 || !boundsTest(x, y, w, h, corners)) {
        if (clearsUncovered())
            clearWholeCanvas();
        return;
    }
    ensureFrame();
    rasteriser_.fillRect(x, y, w, h);
}

void CanvasRenderingContext2D::clearRect(int x, int y, int w, int h) {
    if (w == 0 || h == 0)
        return;
    float corners[8];
    // A clear that touches no pixel opens no frame, so a valid snapshot stays valid.
    if (!boundsTest(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                    static_cast<float>(h), corners))
        return;
    ensureFrame();
    rasteriser_.clearRect(static_cast<float>(x), static_cast<float>(y), static_cast<float>(w),
                          static_cast<float>(h));
}

namespace {

// Whether the source rectangle (whole texels) lands on the corners texel
// for pixel: upright, unscaled, on whole pixels. Filtering then gives each
// pixel its texel, as the nearest texel does for less work.
bool texelForPixel(const float corners[8], float sx, float sy, float sw, float sh) {
    // Corners: left-bottom, left-top, right-bottom, right-top.
    const float* c = corners;
    // A corner at a fraction of a pixel needs filtering, so one is enough to say no.
    for (int i = 0; i < 8; i++)
        if (c[i] != std::nearbyint(c[i]))
            return false;
    // A 32 x 32 source drawn unscaled at (10, 10) passes: both left corners have x 10, both right
    // ones 42, and 42 - 10 is the source's width. A rotation, a flip or a scale breaks one of the
    // equalities.
    return sx == std::nearbyint(sx) && sy == std::nearbyint(sy) && c[0] == c[2] && c[4] == c[6] &&
           c[1] == c[5] && c[3] == c[7] && c[4] - c[0] == sw && c[1] - c[3] == sh;
}

} // namespace

void CanvasRenderingContext2D::queueImage(GLint textureName, Image* image, WebGLTexture* texture,
                                          const float corners[8], float s0, float t0, float s1, float t1,
                                          bool exact) {
    // Vertex order: left-bottom, left-top, right-bottom, right-top.
    const float st[8] = {s0, t1, s0, t0, s1, t1, s1, t0};
    // Four floats for each vertex: the position in pixels, then the texture coordinates.
    float vertices[16];
    for (int i = 0; i < 4; i++) {
        vertices[i * 4] = corners[i * 2];
        vertices[i * 4 + 1] = corners[i * 2 + 1];
        vertices[i * 4 + 2] = st[i * 2];
        vertices[i * 4 + 3] = st[i * 2 + 1];
    }
    // The reference is taken for the command, so the image lives until the recording has been
    // played or dropped, even if script lets go of it.
    if (image) {
        image->addRef();
        // Noted only for contexts with an element, since finishDrawsOf finds frames through
        // openFrames, which lists no others.
        if (canvas())
            frameImages_.insert(image);
    }
    if (texture)
        texture->addRef();
    auto command = std::make_unique<ImageDrawCommand>(textureName, image, texture, vertices);
    // Smoothing is switched off for a texel-for-pixel draw, where it would change nothing.
    command->setSmooth(state_.smoothing && !exact);
    rasteriser_.drawImage(std::move(command));
}

void CanvasRenderingContext2D::drawImageAt(Image* image, float dx, float dy) {
    if (!image) {
        Logger::log(LOG_ERROR, "nativeDrawImage: image is null");
        return;
    }
    if (!allFinite({dx, dy}))
        return;
    // The image's own size serves as both source and destination, so the picture is drawn unscaled
    // before the transform.
    const float w = static_cast<float>(image->getWidth()), h = static_cast<float>(image->getHeight());
    if (w == 0 || h == 0)
        return;
    drawImage(image, 0, 0, w, h, dx, dy, w, h);
}

void CanvasRenderingContext2D::drawImageScaled(Image* image, float dx, float dy, float dw, float dh) {
    if (!image) {
        Logger::log(LOG_ERROR, "nativeDrawImage: image is null");
        return;
    }
    if (!allFinite({dx, dy, dw, dh}))
        return;
    const float w = static_cast<float>(image->getWidth()), h = static_cast<float>(image->getHeight());
    if (dw == 0 || dh == 0 || w == 0 || h == 0)
        return;
    drawImage(image, 0, 0, w, h, dx, dy, dw, dh);
}

void CanvasRenderingContext2D::drawImage(Image* image, float sx, float sy, float sw, float sh, float dx,
                                         float dy, float dw, float dh) {
    if (!image) {
        Logger::log(LOG_ERROR, "nativeDrawImage: image is null");
        return;
    }
    if (!allFinite({sx, sy, sw, sh, dx, dy, dw, dh}))
        return;
    // A side of 0.5, for example, draws nothing. This also keeps clipToSource from dividing by a
    // zero source side.
    if (truncatesToZero(sw) || truncatesToZero(sh) || truncatesToZero(dw) || truncatesToZero(dh))
        return;
    // An image that failed to load (or was never given a picture) has no
    // size: there is nothing to sample. One loading its next picture draws
    // nothing either, as in browsers: the draw takes the picture of its call.
    if (!image->isLoaded())
        return;
    const float iw = static_cast<float>(image->getWidth()), ih = static_cast<float>(image->getHeight());
    if (!(iw > 0) || !(ih > 0))
        return;
    // Cut before the bounds test, so that the test sees just the part of the destination that will
    // be drawn.
    if (!clipToSource(iw, ih, sx, sy, sw, sh, dx, dy, dw, dh))
        return;
    float corners[8];
    if (!boundsTest(dx, dy, dw, dh, corners)) {
        if (clearsUncovered())
            clearWholeCanvas();
        return;
    }
    ensureFrame();
    // Texture coordinates are fractions of the image: sx 25 in an image 100 wide gives 0.25. After
    // the cut they lie between 0 and 1.
    queueImage(-1, image, nullptr, corners, sx / iw, sy / ih, (sx + sw) / iw, (sy + sh) / ih,
               texelForPixel(corners, sx, sy, sw, sh));
}

void CanvasRenderingContext2D::drawCanvas(CanvasElement* element, float dx, float dy) {
    if (!element || !allFinite({dx, dy}))
        return;
    const float w = static_cast<float>(element->canvasWidth()),
                h = static_cast<float>(element->canvasHeight());
    drawCanvas(element, 0, 0, w, h, dx, dy, w, h);
}

void CanvasRenderingContext2D::drawCanvas(CanvasElement* element, float dx, float dy, float dw, float dh) {
    if (!element || !allFinite({dx, dy, dw, dh}))
        return;
    const float w = static_cast<float>(element->canvasWidth()),
                h = static_cast<float>(element->canvasHeight());
    drawCanvas(element, 0, 0, w, h, dx, dy, dw, dh);
}

void CanvasRenderingContext2D::drawCanvas(CanvasElement* element, float sx, float sy, float sw, float sh,
                                          float dx, float dy, float dw, float dh) {
    if (!element || !allFinite({sx, sy, sw, sh, dx, dy, dw, dh}))
        return;
    if (truncatesToZero(sw) || truncatesToZero(sh) || truncatesToZero(dw) || truncatesToZero(dh))
        return;
    const float iw = static_cast<float>(element->canvasWidth()),
                ih = static_cast<float>(element->canvasHeight());
    if (!(iw > 0) || !(ih > 0))
        return;
    RenderingContext* source = element->renderingContext();
    float corners[8];
    if (!source) {
        // A canvas without a context is transparent black: drawn, it
        // changes nothing, except under the operations that clear what the
        // source does not cover, which it covers nowhere.
        if (clearsUncovered())
            clearWholeCanvas();
        return;
    }
    if (!clipToSource(iw, ih, sx, sy, sw, sh, dx, dy, dw, dh))
        return;
    if (!boundsTest(dx, dy, dw, dh, corners)) {
        if (clearsUncovered())
            clearWholeCanvas();
        return;
    }
    // A finished copy is sampled, not the source's live texture. That lets a canvas be drawn onto
    // itself: its open frame is ended into its picture and copied first. The call gives a
    // reference that is released at the end.
    WebGLTexture* snapshot = source->getSnapshotTexture();
    if (!snapshot)
        return;
    // Half a canvas from the top has t0 0 and t1 0.5; for a WebGL source these become 1 and 0.5,
    // which turns the picture the right way up.
    float t0 = sy / ih, t1 = (sy + sh) / ih;
    // A WebGL picture is stored bottom row first (GL's order); a 2D one top
    // row first.
    if (source->kind() == KIND_WEBGL) {
        t0 = 1.0f - t0;
        t1 = 1.0f - t1;
    }
    // Must follow the snapshot, which closes this context's own frame when the canvas is drawn
    // onto itself.
    ensureFrame();
    queueImage(-1, nullptr, snapshot, corners, sx / iw, t0, (sx + sw) / iw, t1,
               texelForPixel(corners, sx, sy, sw, sh));
    // Gives up the reference from getSnapshotTexture; queueImage has taken its own for the
    // command.
    snapshot->decRef();
}

void CanvasRenderingContext2D::putImageData(const std::uint8_t* bytes, std::size_t length, int width,
                                            int height, int dx, int dy, int dirtyX, int dirtyY, int dirtyW,
                                            int dirtyH) {
    std::size_t need = 0;
    // The bytes must hold the whole image, even if only a small dirty rectangle is used.
    if (!bytes || !rectangleBytes(width, height, need) || length < need)
        return;
    // The dirty rectangle, normalised and kept inside the image data.
    std::int64_t x0 = dirtyX, y0 = dirtyY, x1 = std::int64_t(dirtyX) + dirtyW,
                 y1 = std::int64_t(dirtyY) + dirtyH;
    // A negative dirty size reaches back from its start, so the edges are exchanged. They are
    // 64-bit because start plus size can exceed an int.
    if (x1 < x0)
        std::swap(x0, x1);
    if (y1 < y0)
        std::swap(y0, y1);
    x0 = std::max<std::int64_t>(x0, 0);
    y0 = std::max<std::int64_t>(y0, 0);
    x1 = std::min<std::int64_t>(x1, width);
    y1 = std::min<std::int64_t>(y1, height);
    // ... then moved to the canvas and kept inside it.
    std::int64_t cx0 = std::max<std::int64_t>(x0 + dx, 0), cy0 = std::max<std::int64_t>(y0 + dy, 0);
    // An image 10 wide placed at dx -4 covers canvas columns 0 to 6: six columns are written, and
    // reading starts at source column 0 - (-4) = 4.
    std::int64_t cx1 = std::min<std::int64_t>(x1 + dx, target_.width());
    std::int64_t cy1 = std::min<std::int64_t>(y1 + dy, target_.height());
    if (cx1 <= cx0 || cy1 <= cy0)
        return;
    const int w = static_cast<int>(cx1 - cx0), h = static_cast<int>(cy1 - cy0);
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (int r = 0; r < h; r++) {
        const std::size_t sy = static_cast<std::size_t>(cy0 + r - dy);
        const std::size_t sx = static_cast<std::size_t>(cx0 - dx);
        const std::uint8_t* src = bytes + (sy * static_cast<std::size_t>(width) + sx) * 4;
        std::uint8_t* dst = rows.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(w) * 4;
        // The canvas keeps premultiplied pixels.
        for (int i = 0; i < w; i++) {
            const unsigned a = src[i * 4 + 3];
            // Adding 127 before the division rounds to the nearest value: 200 at alpha 128 gives
            // (25600 + 127) / 255 = 100.
            for (int k = 0; k < 3; k++)
                dst[i * 4 + k] = static_cast<std::uint8_t>((src[i * 4 + k] * a + 127) / 255);
            dst[i * 4 + 3] = static_cast<std::uint8_t>(a);
        }
    }
    // What was drawn before goes onto the picture first; the pixels then
    // replace that region as they are.
    makeCurrent();
    // Forced, so that the target exists and is rebuilt if dirty even when no frame was open. A
    // canvas not yet drawn on gets its texture here.
    endFrame(true);
    if (!target_.colorTexture() || !target_.complete())
        return;
    // The texture holds the picture from here on.
    if (GLVectorBackend* b = backend()) {
        // A picture drawn on the CPU has to reach the texture before it is forgotten, or the
        // pixels outside the uploaded region would be lost.
        b->syncTexture();
        b->forgetCpuPicture();
    }
    newPictureVersion();
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, target_.colorTexture());
    GLStateCache::pixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(cx0), static_cast<GLint>(cy0), w, h, GL_RGBA,
                    GL_UNSIGNED_BYTE, rows.data());
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    // The upload opens no frame, so beginFrame does not mark the snapshot stale and it has to be
    // done here.
    snapshotValid_ = false;
}

// ---- text -----------------------------------------------------------------------------

void CanvasRenderingContext2D::fillText(const std::string& text, float x, float y) {
    if (!allFinite({x, y}))
        return;
    if (std::fabs(state_.fontSize) < kTinyFont || text.empty())
        return;
    ensureFrame();
    const State& s = state_;
    // The command is built with the transform, colour and font of this moment, so what the script
    // changes later leaves this text alone.
    auto command = this->text().makeFillTextCommand(text, s.fillColor, s.bold, s.italic, s.baseline, s.align,
                                                    s.transform, x, y, s.fontSize, rasteriser_.lineWidth());
    if (command)
        rasteriser_.drawText(std::move(command));
}

void CanvasRenderingContext2D::strokeText(const std::string& text, float x, float y) {
    if (!allFinite({x, y}))
        return;
    if (std::fabs(state_.fontSize) < kTinyFont || text.empty())
        return;
    ensureFrame();
    const State& s = state_;
    // As in fillText, but with the plain stroke colour.
    auto command =
        this->text().makeStrokeTextCommand(text, s.strokeColor, s.bold, s.italic, s.baseline, s.align,
                                           s.transform, x, y, s.fontSize, rasteriser_.lineWidth());
    if (command)
        rasteriser_.drawText(std::move(command));
}

float CanvasRenderingContext2D::measureTextWidth(const std::string& text) {
    // Negated so that a NaN font size also measures 0.
    if (!(std::fabs(state_.fontSize) > kTinyFont) || text.empty())
        return 0;
    return this->text().measureWidth(text, state_.bold, state_.italic, state_.fontSize);
}

TextMeasure CanvasRenderingContext2D::measureText(const std::string& text) {
    // Text that cannot be measured gives a default TextMeasure, so the caller has no failure to
    // handle.
    if (!(std::fabs(state_.fontSize) > kTinyFont) || text.empty())
        return {};
    return this->text().measure(text, state_.bold, state_.italic, state_.fontSize);
}

int CanvasRenderingContext2D::cutTextWithWidth(const std::string& text, float width) {
    // -1 sets the case with nothing to cut apart from a real result.
    if (std::fabs(state_.fontSize) < kTinyFont || text.empty())
        return -1;
    return this->text().cutTextWithWidth(text, state_.bold, state_.italic, width, state_.fontSize);
}

// ---- read-back and textures -------------------------------------------------------------

void CanvasRenderingContext2D::readRegion(int x, int y, int w, int h, std::uint8_t* out) {
    // Expects room for w * h * 4 bytes at out, the GL context current and the target bound, as its
    // callers arrange through endFrame(true).
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    // Zeros first: pixels outside the canvas, and all of them when the target is unusable, read as
    // transparent black.
    std::memset(out, 0, rowBytes * static_cast<std::size_t>(h));
    const std::int64_t cx0 = std::max<std::int64_t>(x, 0), cy0 = std::max<std::int64_t>(y, 0);
    // Added in 64 bits, since x + w can exceed an int.
    const std::int64_t cx1 = std::min<std::int64_t>(std::int64_t(x) + w, target_.width());
    const std::int64_t cy1 = std::min<std::int64_t>(std::int64_t(y) + h, target_.height());
    if (cx1 <= cx0 || cy1 <= cy0 || !target_.complete())
        return;
    // A canvas nothing has drawn on (a page that reads an empty one each
    // frame) reads as the zeros already written, with no wait for GL.
    if (pictureVersion_ == blankVersion_ && !frameOpen_ && !target_.dirty())
        return;
    const int rw = static_cast<int>(cx1 - cx0), rh = static_cast<int>(cy1 - cy0);
    const std::uint8_t* picture = nullptr;
    int pw = 0, ph = 0;
    bool bottomUp = false;
    if (cpuPicture(picture, pw, ph, bottomUp)) {
        // A frame drawn on the CPU is read where it is, with no upload and
        // no wait for GL.
        for (int r = 0; r < rh; r++) {
            const std::int64_t row = cy0 + r;
            // A picture stored bottom row first is read from the other end: in one of 150 rows,
            // canvas row 0 is stored row 149.
            const std::size_t stored = static_cast<std::size_t>(bottomUp ? ph - 1 - row : row);
            // The offsets put the visible part where it belongs: for y -5 the first canvas row
            // lands in output row 5, below five rows of zeros.
            std::memcpy(out + static_cast<std::size_t>(cy0 - y + r) * rowBytes +
                            static_cast<std::size_t>(cx0 - x) * 4,
                        picture + (stored * static_cast<std::size_t>(pw) + static_cast<std::size_t>(cx0)) * 4,
                        static_cast<std::size_t>(rw) * 4);
        }
        return;
    }
    glFlush();
    GLStateCache::pixelStorei(GL_PACK_ALIGNMENT, 1);
    // A region wholly inside the canvas has rows as long as the output's, so GL can write straight
    // into it.
    if (rw == w && rh == h) {
        glReadPixels(static_cast<GLint>(cx0), static_cast<GLint>(cy0), rw, rh, GL_RGBA, GL_UNSIGNED_BYTE,
                     out);
        return;
    }
    // Here the output's rows are longer than what GL returns, or there are more of them, so the
    // visible part goes through a buffer and is copied row by row.
    std::vector<std::uint8_t> part(static_cast<std::size_t>(rw) * static_cast<std::size_t>(rh) * 4);
    glReadPixels(static_cast<GLint>(cx0), static_cast<GLint>(cy0), rw, rh, GL_RGBA, GL_UNSIGNED_BYTE,
                 part.data());
    for (int r = 0; r < rh; r++)
        std::memcpy(out + static_cast<std::size_t>(cy0 - y + r) * rowBytes +
                        static_cast<std::size_t>(cx0 - x) * 4,
                    part.data() + static_cast<std::size_t>(r) * static_cast<std::size_t>(rw) * 4,
                    static_cast<std::size_t>(rw) * 4);
}

bool CanvasRenderingContext2D::getImageData(int x, int y, int w, int h, std::uint8_t* buffer,
                                            std::size_t length) {
    std::size_t need = 0;
    if (!rectangleBytes(w, h, need)) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D::getImageData: no pixels in %dx%d", w, h);
        return false;
    }
    // A larger buffer is accepted, and the bytes after the picture are left alone.
    if (!buffer || length < need) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D::getImageData: %zu bytes hold no %dx%d picture",
                    length, w, h);
        return false;
    }
    makeCurrent();
    // Forced so that this canvas's framebuffer is bound for the read, even when no frame is open.
    endFrame(true);
    readRegion(x, y, w, h, buffer);
    // The canvas keeps colours multiplied by alpha, while script expects them unmultiplied. The
    // count is in pixels, hence the division by 4.
    ImageCodec::unpremultiplyAlpha(buffer, need / 4);
    return true;
}

// Gives the pixels as the canvas stores them, without the conversion that getImageData makes.
bool CanvasRenderingContext2D::readPremultiplied(std::vector<std::uint8_t>& rgba) {
    std::size_t need = 0;
    if (!rectangleBytes(target_.width(), target_.height(), need))
        return false;
    rgba.resize(need);
    makeCurrent();
    endFrame(true);
    readRegion(0, 0, target_.width(), target_.height(), rgba.data());
    return true;
}

// The whole canvas with unmultiplied colours. Width and height are filled in even when the result
// is false.
bool CanvasRenderingContext2D::readPicture(std::vector<std::uint8_t>& rgba, int& width, int& height) {
    width = target_.width();
    height = target_.height();
    std::size_t need = 0;
    if (!rectangleBytes(width, height, need))
        return false;
    rgba.resize(need);
    return getImageData(0, 0, width, height, rgba.data(), rgba.size());
}

std::string CanvasRenderingContext2D::toDataURL(const PictureFormat& format) {
    const int w = target_.width(), h = target_.height();
    std::size_t need = 0;
    if (!rectangleBytes(w, h, need))
        return "data:,";
    // Read a band of rows at a time as the encoder takes them: a canvas of
    // hundreds of megapixels needs no copy of its own in memory, and a
    // request to end the process stops the work between bands.
    constexpr int kBandRows = 64;
    const std::size_t rowBytes = static_cast<std::size_t>(w) * 4;
    std::vector<std::uint8_t> band(rowBytes * static_cast<std::size_t>(std::min(h, kBandRows)));
    // One band above the top, so that row 0 already counts as past the band and triggers the first
    // read.
    int bandTop = -kBandRows;
    std::string url = ImageCodec::toDataURLRows(
        w, h,
        [&](int row) -> const std::uint8_t* {
            // Works for rows asked in rising order, since only the lower end of the band is
            // tested. A canvas 150 rows high is read as bands from 0, 64 and 128, the last with 22
            // rows.
            if (row >= bandTop + kBandRows) {
                bandTop = row;
                if (!getImageData(0, row, w, std::min(kBandRows, h - row), band.data(), band.size()))
                    return nullptr;
            }
            return band.data() + rowBytes * static_cast<std::size_t>(row - bandTop);
        },
        format);
    // An empty result from the encoder turns into "data:,", the answer for a canvas without
    // pixels.
    return url.empty() ? std::string("data:,") : url;
}

std::string CanvasRenderingContext2D::toTempFilePathSync(int x, int y, int w, int h, int destW, int destH,
                                                         bool jpeg, float quality) {
    std::size_t need = 0;
    const int limit = getMaxTextureSize();
    // The size is checked before the buffer is allocated. A limit of 0, as without a GL context,
    // is not applied.
    if (!rectangleBytes(w, h, need) || (limit > 0 && (w > limit || h > limit))) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D::toTempFilePathSync: nothing to read in %dx%d", w,
                    h);
        return {};
    }
    // A destination side that is missing or negative means no scaling along that side.
    if (destW <= 0)
        destW = w;
    if (destH <= 0)
        destH = h;
    if (limit > 0 && (destW > limit || destH > limit)) {
        Logger::log(LOG_ERROR, "CanvasRenderingContext2D::toTempFilePathSync: %dx%d exceeds the limit %d",
                    destW, destH, limit);
        return {};
    }
    std::vector<std::uint8_t> pixels(need);
    if (!getImageData(x, y, w, h, pixels.data(), pixels.size()))
        return {};
    const TempImageFiles::Path path = TempImageFiles::make(jpeg ? ".jpg" : ".png");
    // The file is written under its disk path, while script is given the matching path of its own.
    // Any failure returns an empty string.
    if (!Image::writeImageFile(path.disk.c_str(), pixels.data(), w, h, false, destW, destH, 4, quality, jpeg))
        return {};
    return path.script;
}

void CanvasRenderingContext2D::copyToTexture(GLuint texture, GLenum target, GLint level, GLenum) {
    makeCurrent();
    endFrame(true);
    // The blit below samples the texture, so a picture drawn on the CPU has to be uploaded first.
    syncTexture();
    GLContext* gl = target_.glContext();
    if (!gl || !target_.complete())
        return;
    BlitProgram* blit = gl->getBlitProgram();
    if (!blit || !blit->usable())
        return;
    const int w = target_.width(), h = target_.height();
    // A cube face is bound through the cube map as a whole, while the upload and the attachment
    // name the face itself.
    const bool cube = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(cube ? GL_TEXTURE_CUBE_MAP : target, texture);
    glTexImage2D(target, level, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The destination takes the canvas texture's place on the bound framebuffer. The canvas's own
    // texture can then be sampled without being drawn into at the same time; the next bind of a
    // target attaches its texture again.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, target, texture, level);
    GLStateCache::viewport(0, 0, w, h);
    // The clear and the draw both obey the colour mask, so a channel left masked would be missing
    // from the copy.
    GLStateCache::colorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLStateCache::clearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    GLStateCache::bindTexture(GL_TEXTURE_2D, target_.colorTexture());
    GLStateCache::disable(GL_CULL_FACE);
    GLStateCache::disable(GL_DEPTH_TEST);
    GLStateCache::disable(GL_SCISSOR_TEST);
    GLStateCache::disable(GL_STENCIL_TEST);
    // Without blending the premultiplied pixels arrive exactly as stored.
    GLStateCache::disable(GL_BLEND);
    GLStateCache::useProgram(blit->program());
    // With no buffer bound, GL takes the pointers below as addresses in memory instead of offsets
    // into a buffer.
    GLStateCache::bindBuffer(GL_ARRAY_BUFFER, 0);
    GLStateCache::bindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    // Each corner is x, y, s, t, 16 bytes in all. The top edge of the target takes t 1 and the
    // bottom edge t 0, so the rows keep their order in the copy.
    static const float kQuad[16] = {-1, 1, 0, 1, -1, -1, 0, 0, 1, 1, 1, 1, 1, -1, 1, 0};
    static const GLushort kIndices[6] = {2, 1, 0, 1, 2, 3};
    const auto position = static_cast<GLuint>(blit->positionLocation());
    const auto coord = static_cast<GLuint>(blit->coordLocation());
    GLStateCache::vertexAttribPointer(position, 2, GL_FLOAT, GL_FALSE, 16, kQuad);
    GLStateCache::vertexAttribPointer(coord, 2, GL_FLOAT, GL_FALSE, 16, kQuad + 2);
    GLStateCache::enableVertexAttribArray(position);
    GLStateCache::enableVertexAttribArray(coord);
    GLStateCache::drawElements(GL_TRIANGLES, 6, GL_UNSIGNED_SHORT, kIndices);
    GLStateCache::disableVertexAttribArray(position);
    GLStateCache::disableVertexAttribArray(coord);
    GLStateCache::useProgram(0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
}

void CanvasRenderingContext2D::copySubToTexture(GLuint texture, GLenum target, GLint level, GLint xoffset,
                                                GLint yoffset) {
    makeCurrent();
    endFrame(true);
    // The copy reads the texture through the framebuffer, so it too needs a CPU-drawn picture
    // uploaded.
    syncTexture();
    if (!target_.complete())
        return;
    const bool cube = target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    const GLenum bindTarget = cube ? GL_TEXTURE_CUBE_MAP : target;
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(bindTarget, texture);
    // Reads from the framebuffer that endFrame left bound with the canvas texture attached, so
    // nothing in between may bind another. The destination level must already have storage, as
    // this call does not allocate any.
    glCopyTexSubImage2D(target, level, xoffset, yoffset, 0, 0, target_.width(), target_.height());
    glFlush();
    GLStateCache::bindTexture(bindTarget, 0);
}

WebGLTexture* CanvasRenderingContext2D::getSnapshotTexture() {
    // Reused while nothing has been drawn since the copy was made. The caller gets a reference of
    // its own and must release it.
    if (snapshotValid_ && snapshot_) {
        snapshot_->addRef();
        return snapshot_;
    }
    makeCurrent();
    if (!target_.glContext())
        return nullptr;
    const GLuint name = GLStateCache::genTexture();
    if (!name)
        return nullptr;
    auto* texture = new WebGLTexture(name);
    // A new texture is made rather than the old one overwritten, because draws still recorded in
    // another canvas may hold the old snapshot and must show the picture of their time.
    if (snapshot_)
        snapshot_->decRef();
    snapshot_ = texture;
    GLStateCache::activeTexture(GL_TEXTURE0);
    GLStateCache::bindTexture(GL_TEXTURE_2D, name);
    platform::setTextureSampling(GL_LINEAR);
    GLStateCache::bindTexture(GL_TEXTURE_2D, 0);
    // Ends the open frame itself, so the snapshot includes everything recorded so far.
    copyToTexture(name, GL_TEXTURE_2D, 0, GL_RGBA);
    snapshotValid_ = true;
    // One reference stays with snapshot_, and this one goes to the caller.
    snapshot_->addRef();
    return snapshot_;
}

WebGLTexture* CanvasRenderingContext2D::takeTexture(WebGLTexture* object) {
    makeCurrent();
    // The picture goes with the texture it is in.
    syncTexture();
    // Changing the texture marks the target dirty, so endFrame first sizes and clears the given
    // one and then draws the frame into it.
    if (object)
        target_.setColorTexture(object->name());
    endFrame(true);
    syncTexture();
    const GLuint picture = target_.colorTexture();
    // The target gives the name up, so its destructor will not delete it, and the next bind makes
    // a new texture.
    target_.setColorTexture(0);
    // The picture in memory belonged to the texture that is leaving and must not be taken for the
    // new one's.
    if (GLVectorBackend* b = backend())
        b->forgetCpuPicture();
    newPictureVersion();
    // The caller receives a reference in both cases: one more on the given object, or a new object
    // round the canvas's own texture.
    if (object) {
        object->addRef();
        return object;
    }
    return picture ? new WebGLTexture(picture) : nullptr;
}

int CanvasRenderingContext2D::getMaxTextureSize() const {
    return target_.glContext() ? target_.glContext()->maxTextureSize() : 0;
}

// While this context owns the screen, the screen's frame start applies its
// viewport and scissor: the whole canvas.
void CanvasRenderingContext2D::updateViewport() {
    // Follows the target's size, so it has to run after each change of it.
    viewport[0] = scissor[0] = 0;
    viewport[1] = scissor[1] = 0;
    viewport[2] = scissor[2] = target_.width();
    viewport[3] = scissor[3] = target_.height();
}

void CanvasRenderingContext2D::reportMemory() {
    // The recording buffers and, per pixel, the texture and the picture kept
    // in memory when a frame is drawn on the CPU.
    constexpr std::size_t kRecordingBytes = 256 * 1024;
    // A canvas of 300 x 150 counts 262144 bytes of recording plus 45000 pixels at 8 bytes, 622144
    // in all.
    const std::size_t bytes =
        kRecordingBytes + std::size_t(target_.width()) * std::size_t(target_.height()) * 4 * 2;
    JSObjectRef wrapper = jsObject();
    JSGlobalContextRef ctx = jsContext();
    // Only growth is reported. A canvas that shrinks and grows back is not counted twice, as
    // reportedBytes_ keeps the largest size seen.
    if (bytes <= reportedBytes_ || !wrapper || !ctx)
        return;
    // The report may start a collection, which must not take the wrapper:
    // a wrapper just made is held by nothing the collector sees until it is
    // handed to script.
    protect();
    ScriptEngine::reportExtraMemory(ctx, bytes - reportedBytes_);
    unprotect();
    reportedBytes_ = bytes;
}

void CanvasRenderingContext2D::resize(std::uint32_t width, std::uint32_t height) {
    // A page's size set resets the context before it resizes it, and the
    // reset's clear, of the old size, is all the open frame holds. It goes
    // with that frame, and the next starts from a clear of the new size, so
    // that the page's drawing after it can still be drawn on the CPU.
    const bool reset = frameOpen_ && openedByReset_;
    // Capped before the cast so that a huge side stays positive and meets the texture limit, where
    // it is refused, instead of turning negative.
    target_.resize(static_cast<int>(std::min<std::uint32_t>(width, INT32_MAX)),
                   static_cast<int>(std::min<std::uint32_t>(height, INT32_MAX)));
    updateViewport();
    // Ended after the target has its new size: the bind then rebuilds a transparent picture if the
    // size changed, and the next frame opens with the new width and height.
    if (frameOpen_) {
        makeCurrent();
        endFrame(false);
    }
    if (reset) {
        clearWholeCanvas();
        openedByReset_ = true;
    }
    reportMemory();
}

void CanvasRenderingContext2D::reset() {
    // What was recorded goes to the picture first, which is cleared below:
    // dropping the recording instead would also drop the clip pops it holds
    // for clips that earlier frames left with the rasteriser.
    if (frameOpen_) {
        makeCurrent();
        endFrame(false);
    }
    // Stale even if no frame was open, because the picture is about to be cleared.
    snapshotValid_ = false;
    // Clips in force live in the rasteriser's states, the bottom one's for
    // as long as the rasteriser: a new rasteriser has none.
    int clips = state_.clips;
    // Each saved level counts its own clips, so the sum covers everything the rasteriser may still
    // hold.
    for (const State& s : saved_)
        clips += s.clips;
    if (clips > 0 && target_.glContext()) {
        makeCurrent();
        // The frame was ended above, so nothing recorded is lost. The new rasteriser uses the same
        // framebuffer and stencil buffer.
        rasteriser_.destroy();
        rasteriser_.create(0, target_.framebuffer(), target_.stencilRenderbuffer());
    }
    state_ = State();
    saved_.clear();
    // A path set aside by usePath is dropped, and a later restorePath finds nothing to bring back.
    pathAside_.reset();
    moveX_ = moveY_ = 0;
    movePending_ = false;
    // The font path and shaping are outside State, so the fresh state above does not reach them.
    // Without a renderer there is nothing to reset.
    if (text_) {
        text_->setFontPath(std::string());
        text_->setShaping({});
    }
    // The clear opens the next frame, in the state just reset, rather than
    // going to GL at once: a page that resets its canvas to clear it every
    // frame then has one frame of a clear and its drawing, which the
    // rasteriser draws as cheaply as one that starts with clearRect.
    clearWholeCanvas();
    // Tells a resize that follows at once that the open frame began with this clear, so that it
    // can repeat the clear at the new size.
    openedByReset_ = true;
    // The script keeps the settings as the page wrote them beside this
    // context: they start again too.
    if (jsObject())
        CoreObject::callMethod(this, RESULT_IGNORE, "__reset", 0, nullptr).destroy();
}

// A negative width is ignored. Otherwise the target is only marked dirty; its texture is
// reallocated, and so cleared, at the next bind.
void CanvasRenderingContext2D::setWidth(int w) {
    if (w >= 0)
        target_.resize(w, target_.height());
    // Taken from the target rather than from w, because a width over the texture limit is refused
    // and the old one stays in force.
    updateViewport();
}

void CanvasRenderingContext2D::setHeight(int h) {
    if (h >= 0)
        target_.resize(target_.width(), h);
    updateViewport();
}

} // namespace nimbo
