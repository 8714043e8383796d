#include "engine/graphics/ScreenMetrics.h"

#include <cmath>
#include <cstdlib>

#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/core/NativeContext.h"

namespace nimbo {

namespace {

int truncToInt(double v) {
    if (!std::isfinite(v))
        return 0;
    if (v >= 2147483647.0)
        return 2147483647;
    if (v <= -2147483648.0)
        return -2147483647 - 1;
    return static_cast<int>(v);
}

} // namespace

void ScreenMetrics::reset(NativeContext* owner) {
    viewWidth_ = viewHeight_ = 0;
    pixelWidth_ = pixelHeight_ = 0;
    canvasWidth_ = canvasHeight_ = 1;
    resetStyle();
    devicePixelRatio_ = 1;
    canvasScaleFactor_ = canvasScaleX_ = canvasScaleY_ = 1;
    scaleX_ = scaleY_ = 1;
    offsetX_ = offsetY_ = 0;
    dirty_ = false;
    owner_ = owner;
}

void ScreenMetrics::changed() {
    dirty_ = true;
    update();
}

void ScreenMetrics::update() {
    if (!dirty_)
        return;
    dirty_ = false;
    // Single precision, left to right. Before the view has a frame (view size
    // 0) nothing can be mapped: scale 1 and offset 0 stand until it has one.
    const bool haveView = viewWidth_ != 0 && viewHeight_ != 0;
    if (canvasWidth_ != 0 && canvasHeight_ != 0 && haveView) {
        scaleX_ = static_cast<float>(pixelWidth_) / static_cast<float>(canvasWidth_) *
                  static_cast<float>(styleWidth_) / static_cast<float>(viewWidth_);
        scaleY_ = static_cast<float>(pixelHeight_) / static_cast<float>(canvasHeight_) *
                  static_cast<float>(styleHeight_) / static_cast<float>(viewHeight_);
    } else {
        scaleX_ = scaleY_ = 1;
    }
    if (haveView) {
        offsetX_ = (transform_[4] + static_cast<float>(styleLeft_)) / static_cast<float>(viewWidth_) *
                   static_cast<float>(pixelWidth_);
        offsetY_ = (transform_[5] + static_cast<float>(styleTop_)) / static_cast<float>(viewHeight_) *
                   static_cast<float>(pixelHeight_);
    } else {
        offsetX_ = offsetY_ = 0;
    }
}

void ScreenMetrics::setViewGeometry(double frameWidth, double frameHeight, double contentScale) {
    if (!(contentScale > 0) || !std::isfinite(contentScale)) {
        Logger::log(LOG_WARNING, "ScreenMetrics: content scale %f taken as 1", contentScale);
        contentScale = 1;
    }
    devicePixelRatio_ = static_cast<float>(contentScale);
    pixelWidth_ = truncToInt(frameWidth * contentScale);
    pixelHeight_ = truncToInt(frameHeight * contentScale);
    viewWidth_ = truncToInt(static_cast<float>(pixelWidth_) / devicePixelRatio_);
    viewHeight_ = truncToInt(static_cast<float>(pixelHeight_) / devicePixelRatio_);
    changed();
}

void ScreenMetrics::setWindowInnerSize(int width, int height) {
    viewWidth_ = width;
    viewHeight_ = height;
    changed();
}

void ScreenMetrics::setPixelSize(int width, int height) {
    pixelWidth_ = width;
    pixelHeight_ = height;
    changed();
}

void ScreenMetrics::setDevicePixelRatio(float ratio) {
    devicePixelRatio_ = ratio;
    changed();
}

void ScreenMetrics::setCanvasStyleLeft(int v) {
    styleLeft_ = v;
    changed();
}

void ScreenMetrics::setCanvasStyleTop(int v) {
    styleTop_ = v;
    changed();
}

void ScreenMetrics::setCanvasStyleWidth(int v) {
    styleWidth_ = v == (-2147483647 - 1) ? 2147483647 : std::abs(v);
    styleWidthSet_ = true;
    changed();
}

void ScreenMetrics::setCanvasStyleHeight(int v) {
    styleHeight_ = v == (-2147483647 - 1) ? 2147483647 : std::abs(v);
    styleHeightSet_ = true;
    changed();
}

void ScreenMetrics::unsetCanvasStyleWidth() {
    styleWidthSet_ = false;
    setCanvasWidth(canvasWidth_);
}

void ScreenMetrics::unsetCanvasStyleHeight() {
    styleHeightSet_ = false;
    setCanvasHeight(canvasHeight_);
}

void ScreenMetrics::setCanvasStyleTransform(float a, float b, float c, float d, float tx, float ty) {
    if (b == 0 && c == 0) {
        const float m[6] = {a, b, c, d, tx, ty};
        for (int i = 0; i < 6; ++i)
            transform_[i] = m[i];
        styleWidth_ =
            truncToInt(static_cast<float>(canvasWidth_) * a + static_cast<float>(canvasHeight_) * b);
        styleHeight_ =
            truncToInt(static_cast<float>(canvasWidth_) * c + static_cast<float>(canvasHeight_) * d);
        transformSet_ = true;
        changed();
        return;
    }
    // A rotated canvas: the game view is re-framed for the other orientation
    // on the main thread, once the script's current call is over.
    NativeContext* owner = owner_;
    AsyncTaskPool::postToMainThread([owner]() {
        if (owner && NativeContext::current() == owner)
            owner->applyOrientation();
    });
}

void ScreenMetrics::resetStyle() {
    styleLeft_ = styleTop_ = styleWidth_ = styleHeight_ = 0;
    styleWidthSet_ = styleHeightSet_ = false;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        transform_[i] = identity[i];
    transformSet_ = false;
}

void ScreenMetrics::clearCanvasStyle() {
    resetStyle();
    changed();
}

// A style size of 0 is taken as none too: the mini-game adapter writes 0
// before it sizes its canvas.
void ScreenMetrics::setCanvasWidth(int v) {
    canvasWidth_ = v;
    if (transformSet_)
        styleWidth_ = truncToInt(transform_[0] * static_cast<float>(v) +
                                 transform_[1] * static_cast<float>(canvasHeight_));
    else if (!styleWidthSet_ || styleWidth_ == 0)
        styleWidth_ = v;
    changed();
}

void ScreenMetrics::setCanvasHeight(int v) {
    canvasHeight_ = v;
    if (transformSet_)
        styleHeight_ = truncToInt(transform_[2] * static_cast<float>(canvasWidth_) +
                                  transform_[3] * static_cast<float>(v));
    else if (!styleHeightSet_ || styleHeight_ == 0)
        styleHeight_ = v;
    changed();
}

ScreenMetrics::Rect ScreenMetrics::mapToPixels(int x, int y, int width, int height) {
    // Before the view has a frame nothing is placed: offsets stand as they are.
    const float bottom = pixelHeight_ != 0 ? static_cast<float>(pixelHeight_) - offsetY_ -
                                                 scaleY_ * static_cast<float>(canvasHeight_)
                                           : offsetY_;
    return Rect{truncToInt(scaleX_ * static_cast<float>(x) + offsetX_),
                truncToInt(scaleY_ * static_cast<float>(y) + bottom),
                truncToInt(scaleX_ * static_cast<float>(width)),
                truncToInt(scaleY_ * static_cast<float>(height))};
}

} // namespace nimbo
