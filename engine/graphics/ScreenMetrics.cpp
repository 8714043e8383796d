#include "engine/graphics/ScreenMetrics.h"

#include <cstdlib>

namespace nimbo {

void ScreenMetrics::reset(NativeContext* owner) {
    viewWidth_ = viewHeight_ = 0;
    pixelWidth_ = pixelHeight_ = 0;
    canvasWidth_ = canvasHeight_ = 1;
    styleLeft_ = styleTop_ = styleWidth_ = styleHeight_ = 0;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i) transform_[i] = identity[i];
    hasTransform_ = false;
    devicePixelRatio_ = 1;
    canvasScaleFactor_ = canvasScaleX_ = canvasScaleY_ = 1;
    scaleX_ = scaleY_ = 1;
    offsetX_ = offsetY_ = 0;
    dirty_ = false;
    owner_ = owner;
}

void ScreenMetrics::update() {
    if (!dirty_) return;
    dirty_ = false;
    // Canvas units to drawable pixels: the canvas is shown at its style size
    // (the view when no style size is set), in points times the pixel ratio.
    const float shownW = styleWidth_ > 0 ? styleWidth_ : static_cast<float>(viewWidth_);
    const float shownH = styleHeight_ > 0 ? styleHeight_ : static_cast<float>(viewHeight_);
    scaleX_ = canvasWidth_ > 0 && shownW > 0 ? shownW * devicePixelRatio_ / static_cast<float>(canvasWidth_) : 1;
    scaleY_ = canvasHeight_ > 0 && shownH > 0 ? shownH * devicePixelRatio_ / static_cast<float>(canvasHeight_) : 1;
    offsetX_ = styleLeft_ * devicePixelRatio_;
    offsetY_ = styleTop_ * devicePixelRatio_;
}

void ScreenMetrics::setCanvasStyleLeft(int v) {
    styleLeft_ = static_cast<float>(v);
    dirty_ = true;
}

void ScreenMetrics::setCanvasStyleTop(int v) {
    styleTop_ = static_cast<float>(v);
    dirty_ = true;
}

void ScreenMetrics::setCanvasStyleWidth(int v) {
    styleWidth_ = static_cast<float>(std::abs(v));
    dirty_ = true;
}

void ScreenMetrics::setCanvasStyleHeight(int v) {
    styleHeight_ = static_cast<float>(std::abs(v));
    dirty_ = true;
}

void ScreenMetrics::setCanvasStyleTransform(float a, float b, float c, float d, float tx, float ty) {
    if (b != 0 || c != 0) return;
    const float m[6] = {a, b, c, d, tx, ty};
    for (int i = 0; i < 6; ++i) transform_[i] = m[i];
    hasTransform_ = true;
    styleWidth_ = static_cast<float>(static_cast<int>(canvasWidth_ * a + canvasHeight_ * b));
    styleHeight_ = static_cast<float>(static_cast<int>(canvasWidth_ * c + canvasHeight_ * d));
    dirty_ = true;
}

void ScreenMetrics::setCanvasWidth(int v) {
    canvasWidth_ = v;
    if (hasTransform_)
        styleWidth_ = static_cast<float>(static_cast<int>(canvasWidth_ * transform_[0] + canvasHeight_ * transform_[1]));
    else if (styleWidth_ == 0)
        styleWidth_ = static_cast<float>(v);
    dirty_ = true;
}

void ScreenMetrics::setCanvasHeight(int v) {
    canvasHeight_ = v;
    if (hasTransform_)
        styleHeight_ = static_cast<float>(static_cast<int>(canvasWidth_ * transform_[2] + canvasHeight_ * transform_[3]));
    else if (styleHeight_ == 0)
        styleHeight_ = static_cast<float>(v);
    dirty_ = true;
}

} // namespace nimbo
