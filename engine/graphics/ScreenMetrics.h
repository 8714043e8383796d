#pragma once
// Process-wide sizes of the engine's view, its drawable and the screen
// canvas, with the scale and offset from canvas coordinates to drawable
// pixels. Main thread only.
namespace nimbo {

class NativeContext;

class ScreenMetrics {
public:
    // Defaults, with `owner` as the owning context (done for every context).
    static void reset(NativeContext* owner);
    // Recomputes the derived values when marked dirty.
    static void update();
    static void setDirty() { dirty_ = true; }
    static bool isDirty() { return dirty_; }

    static int getWindowInnerWidth() { return viewWidth_; }
    static int getWindowInnerHeight() { return viewHeight_; }
    static void setWindowInnerSize(int width, int height) { viewWidth_ = width; viewHeight_ = height; }
    static int getPixelWidth() { return pixelWidth_; }
    static int getPixelHeight() { return pixelHeight_; }
    static void setPixelSize(int width, int height) { pixelWidth_ = width; pixelHeight_ = height; }
    static float getDevicePixelRatio() { return devicePixelRatio_; }
    static void setDevicePixelRatio(float ratio) { devicePixelRatio_ = ratio; }

    static void setCanvasStyleLeft(int v);
    static void setCanvasStyleTop(int v);
    static void setCanvasStyleWidth(int v);
    static void setCanvasStyleHeight(int v);
    static float getCanvasStyleLeft() { return styleLeft_; }
    static float getCanvasStyleTop() { return styleTop_; }
    static float getCanvasStyleWidth() { return styleWidth_; }
    static float getCanvasStyleHeight() { return styleHeight_; }
    // Stored when b and c are 0; a rotating or skewing transform is left to
    // the graphics subsystem's main-thread task (not taken here).
    static void setCanvasStyleTransform(float a, float b, float c, float d, float tx, float ty);

    static void setCanvasScaleFactor(float v) { canvasScaleFactor_ = v; }
    static void setCanvasScaleX(float v) { canvasScaleX_ = v; }
    static void setCanvasScaleY(float v) { canvasScaleY_ = v; }
    static float getCanvasScaleFactor() { return canvasScaleFactor_; }
    static float getCanvasScaleX() { return canvasScaleX_; }
    static float getCanvasScaleY() { return canvasScaleY_; }

    static void setCanvasWidth(int v);
    static void setCanvasHeight(int v);
    static int getCanvasWidth() { return canvasWidth_; }
    static int getCanvasHeight() { return canvasHeight_; }

    static float getScaleX() { return scaleX_; }
    static float getScaleY() { return scaleY_; }
    static float getOffsetX() { return offsetX_; }
    static float getOffsetY() { return offsetY_; }
    static NativeContext* owner() { return owner_; }

private:
    static inline int viewWidth_ = 0, viewHeight_ = 0;
    static inline int pixelWidth_ = 0, pixelHeight_ = 0;
    static inline int canvasWidth_ = 1, canvasHeight_ = 1;
    static inline float styleLeft_ = 0, styleTop_ = 0, styleWidth_ = 0, styleHeight_ = 0;
    static inline float transform_[6] = {1, 0, 0, 1, 0, 0};
    static inline bool hasTransform_ = false;
    static inline float devicePixelRatio_ = 1;
    static inline float canvasScaleFactor_ = 1, canvasScaleX_ = 1, canvasScaleY_ = 1;
    static inline float scaleX_ = 1, scaleY_ = 1, offsetX_ = 0, offsetY_ = 0;
    static inline bool dirty_ = false;
    static inline NativeContext* owner_ = nullptr;
};

} // namespace nimbo
