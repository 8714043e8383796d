#pragma once
// Process-wide geometry of the screen and of the main (screen) canvas: the
// view in points, the drawable in pixels, the device pixel ratio, the canvas
// size in canvas pixels and its CSS-like style box and transform. From these
// come one scale and one offset per axis that map canvas coordinates to
// drawable pixels, so a game can lay its canvas out like a page (centred,
// letterboxed, scaled) while drawing in its own resolution.
//
// The view writes the view and pixel sizes, script writes the canvas and
// style values, the graphics code reads the derived values. Main thread only.
#include <array>
#include <string_view>

namespace nimbo {

class NativeContext;

// A length of the screen canvas's style as the engine reads it.
struct StyleLength {
    enum Unit { NONE, PX, PERCENT, VW, VH, VMIN, VMAX };
    float value = 0;
    Unit unit = NONE;
    // "auto", "" and other words are none; a number with a unit that is
    // not one of these is read as pixels, as its whole part.
    static StyleLength parse(std::string_view text);
    static StyleLength px(float v) { return StyleLength{v, PX}; }
};

class ScreenMetrics {
public:
    // Every value back to its reset value, with `owner` as the runtime
    // context (start of every context).
    static void reset(NativeContext* owner);
    // Recomputes the derived scale and offset when something changed.
    static void update();
    static void setDirty() { dirty_ = true; }
    static bool isDirty() { return dirty_; }

    // The view's frame in points and its content scale: ratio = scale,
    // pixel size = int(frame x scale), view size = int(pixels / ratio). A
    // scale that is not positive counts as 1.
    static void setViewGeometry(double frameWidth, double frameHeight, double contentScale);
    static int getWindowInnerWidth() { return viewWidth_; }
    static int getWindowInnerHeight() { return viewHeight_; }
    static int getPixelWidth() { return pixelWidth_; }
    static int getPixelHeight() { return pixelHeight_; }
    static float getDevicePixelRatio() { return devicePixelRatio_; }
    // Direct setters of the view values (the view may also give them one by one).
    static void setWindowInnerSize(int width, int height);
    static void setPixelSize(int width, int height);
    static void setDevicePixelRatio(float ratio);

    static void setCanvasStyleLeft(int v);
    static void setCanvasStyleTop(int v);
    // Store the absolute value; the page has set the size from now on.
    static void setCanvasStyleWidth(int v);
    static void setCanvasStyleHeight(int v);
    // The page no longer sets the size: the canvas is laid out at its own
    // size again (or as its transform sizes it), and follows it.
    static void unsetCanvasStyleWidth();
    static void unsetCanvasStyleHeight();
    // Whether the page gives the canvas's box a width or a height of its
    // own (the box then no longer follows the canvas's size).
    static bool styleSizeDeclared() {
        return (declared_[WIDTH].unit != Length::NONE && declared_[WIDTH].value != 0) ||
               (declared_[HEIGHT].unit != Length::NONE && declared_[HEIGHT].value != 0);
    }
    static float getCanvasStyleLeft() { return static_cast<float>(styleLeft_); }
    static float getCanvasStyleTop() { return static_cast<float>(styleTop_); }
    static float getCanvasStyleWidth() { return static_cast<float>(styleWidth_); }
    static float getCanvasStyleHeight() { return static_cast<float>(styleHeight_); }
    // An axis-aligned transform (b = c = 0) is stored and sizes the style box;
    // a rotating one re-frames the game view for the other orientation in a
    // main-thread task and stores nothing.
    static void setCanvasStyleTransform(float a, float b, float c, float d, float tx, float ty);

    // The display-list renderer's three canvas scale factors; no recompute.
    static void setCanvasScaleFactor(float v) { canvasScaleFactor_ = v; }
    static void setCanvasScaleX(float v) { canvasScaleX_ = v; }
    static void setCanvasScaleY(float v) { canvasScaleY_ = v; }
    static float getCanvasScaleFactor() { return canvasScaleFactor_; }
    static float getCanvasScaleX() { return canvasScaleX_; }
    static float getCanvasScaleY() { return canvasScaleY_; }

    // Back to no style box and no transform: another canvas is shown, and it
    // is placed by its own size and style.
    static void clearCanvasStyle();

    // The screen canvas size; the style size follows it through a stored
    // transform, or takes it at every change while the page has not set it.
    static void setCanvasWidth(int v);
    static void setCanvasHeight(int v);
    static int getCanvasWidth() { return canvasWidth_; }
    static int getCanvasHeight() { return canvasHeight_; }

    static float getScaleX() { return scaleX_; }
    static float getScaleY() { return scaleY_; }
    static float getOffsetX() { return offsetX_; }
    static float getOffsetY() { return offsetY_; }
    static bool hasTransform() { return transformSet_; }
    // Whether the box comes from a size: the canvas's own, the style's or a
    // stored transform's. A box from a size may still be empty (a style
    // width that rounds to no point), and then shows nothing.
    static bool hasSizedBox() { return sizedBox_; }
    static NativeContext* owner() { return owner_; }

    // The page's declarations that place the canvas, as written ("50%",
    // "-128px", "100vw", "absolute", "translate(-50%, -50%)"): width,
    // height, left, top, right, bottom, the four margins (marginLeft ...),
    // position and a transform of translations. Lengths relative to the
    // window follow it when it is resized. "containerLeft" and
    // "containerTop" (pixels) are where the box the canvas is laid out in
    // starts, moved by its ancestors' translations and offsets. Other names
    // are not read.
    static void setCanvasStyleText(std::string_view name, std::string_view text);
    // Where the box is shown, in points from the view's top-left: the style
    // place with its margins and translation (and a stored transform's),
    // from where its container starts.
    static float getCanvasBoxLeft();
    static float getCanvasBoxTop();

    // A rectangle in canvas coordinates (GL's: rows counted from the
    // canvas's bottom) mapped to drawable pixels (rows from the drawable's
    // bottom). The offsets place the canvas's top-left corner, measured from
    // the view's top-left as a page lays it out, so the canvas's bottom row
    // lands at pixel height - offset Y - scale Y x canvas height.
    struct Rect {
        int x, y, width, height;
    };
    static Rect mapToPixels(int x, int y, int width, int height);
    // The inverse, unrounded: a drawable pixel position p is canvas position
    // (p - {[0], [1]}) * {[2], [3]}.
    static std::array<float, 4> pixelsToCanvas();
    // The whole canvas on the drawable: where the screen shows it.
    static Rect canvasBox() { return mapToPixels(0, 0, canvasWidth_, canvasHeight_); }

    using Length = StyleLength;

private:
    static float canvasBottom();
    enum Side {
        WIDTH,
        HEIGHT,
        LEFT,
        TOP,
        RIGHT,
        BOTTOM,
        MARGIN_LEFT,
        MARGIN_TOP,
        MARGIN_RIGHT,
        MARGIN_BOTTOM,
        TRANSLATE_X,
        TRANSLATE_Y,
        SIDES
    };
    static void changed();
    static void resetStyle();
    static void layout();
    static float resolve(const Length& l, float percentBase);
    static float resolveTranslation(const Length& l, float boxSize);

    static inline int viewWidth_ = 0, viewHeight_ = 0;
    static inline int pixelWidth_ = 0, pixelHeight_ = 0;
    static inline int canvasWidth_ = 1, canvasHeight_ = 1;
    // The box as laid out from the declarations below.
    static inline int styleLeft_ = 0, styleTop_ = 0, styleWidth_ = 0, styleHeight_ = 0;
    static inline float translateX_ = 0, translateY_ = 0;
    // Where the box the canvas is laid out in starts (see
    // setCanvasStyleText).
    static inline float containerX_ = 0, containerY_ = 0;
    // What the page declared; a side not declared is NONE. Until the canvas
    // is given a size, its own size is 0 x 0 and an unstyled box is empty.
    static inline Length declared_[SIDES] = {};
    static inline bool positioned_ = false;
    static inline bool canvasWidthGiven_ = false, canvasHeightGiven_ = false;
    static inline float transform_[6] = {1, 0, 0, 1, 0, 0};
    static inline bool transformSet_ = false;
    static inline bool sizedBox_ = false;
    static inline float devicePixelRatio_ = 1;
    static inline float canvasScaleFactor_ = 1, canvasScaleX_ = 1, canvasScaleY_ = 1;
    static inline float scaleX_ = 1, scaleY_ = 1, offsetX_ = 0, offsetY_ = 0;
    static inline bool dirty_ = false;
    static inline NativeContext* owner_ = nullptr;
};

} // namespace nimbo
