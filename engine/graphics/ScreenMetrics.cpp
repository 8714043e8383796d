#include "engine/graphics/ScreenMetrics.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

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

// The limits of lengths, as Chromium lays pages out in 1/64 points in 32
// bits: a length written in an absolute unit (px, and the window's units,
// which are pixels once the window is known) is kept within 2 1/64ths of
// that range, one laid out (a percentage, a size kept from the other
// through the canvas's shape) within the range, and a translation, taken
// in single precision, within a millionth of the largest float. Boxes stay
// finite however large the numbers a page writes.
constexpr double kMaxLength = 33554429, kMinLength = -33554430;
constexpr double kMaxLaidOut = 33554431.984375, kMinLaidOut = -33554432;
constexpr double kMaxTranslation = 3.4028232737618185e+32;
constexpr double kMaxPixel = (1 << 30) - 1;

double clampLength(double v) {
    return std::isnan(v) ? 0 : std::clamp(v, kMinLength, kMaxLength);
}

double clampLaidOut(double v) {
    return std::isnan(v) ? 0 : std::clamp(v, kMinLaidOut, kMaxLaidOut);
}

// A laid-out length to whole points, the nearest (a browser snaps its boxes
// to pixels the same way).
int roundToInt(double v) {
    return truncToInt(std::floor(v + 0.5));
}

std::string_view trimmed(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool equalsWord(std::string_view s, std::string_view word) {
    return s.size() == word.size() && std::equal(s.begin(), s.end(), word.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

// The transform's translations, each axis one length: "translate(x[, y])",
// "translateX(x)", "translateY(y)" in any number and order, or "none" (or
// nothing) for no translation. False for anything else, which is not read
// here.
bool parseTranslations(std::string_view text, ScreenMetrics::Length& x, ScreenMetrics::Length& y) {
    using Length = StyleLength;
    x = y = Length{};
    text = trimmed(text);
    if (text.empty() || equalsWord(text, "none"))
        return true;
    const auto add = [](Length& to, const Length& l) {
        if (l.unit == Length::NONE)
            return false;
        if (to.unit == Length::NONE || to.unit == l.unit) {
            to = Length{to.value + l.value, l.unit};
            return true;
        }
        return to.value == 0 ? (to = l, true) : l.value == 0;
    };
    while (!text.empty()) {
        const std::size_t open = text.find('('), close = text.find(')');
        if (open == std::string_view::npos || close == std::string_view::npos || close < open)
            return false;
        const std::string_view name = trimmed(text.substr(0, open));
        std::string_view args = text.substr(open + 1, close - open - 1);
        text = trimmed(text.substr(close + 1));
        const std::size_t comma = args.find(',');
        const Length first = Length::parse(args.substr(0, comma));
        if (equalsWord(name, "translate")) {
            const Length second =
                comma == std::string_view::npos ? Length::px(0) : Length::parse(args.substr(comma + 1));
            if (!add(x, first) || !add(y, second))
                return false;
        } else if (equalsWord(name, "translatex")) {
            if (comma != std::string_view::npos || !add(x, first))
                return false;
        } else if (equalsWord(name, "translatey")) {
            if (comma != std::string_view::npos || !add(y, first))
                return false;
        } else {
            return false;
        }
    }
    return true;
}

} // namespace

StyleLength StyleLength::parse(std::string_view text) {
    text = trimmed(text);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    // Digits, not the words "inf" or "nan", which CSS does not read.
    const std::string_view digits = !text.empty() && text.front() == '-' ? text.substr(1) : text;
    if (digits.empty() ||
        !(std::isdigit(static_cast<unsigned char>(digits.front())) || digits.front() == '.'))
        return StyleLength{};
    // A number as CSS writes it, an exponent included ("1e3px"); one beyond
    // single precision is the largest float, as a browser keeps it.
    double number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error == std::errc::result_out_of_range) {
        std::string copy(text.substr(0, static_cast<std::size_t>(end - text.data())));
        number = std::strtod(copy.c_str(), nullptr);
    } else if (error != std::errc()) {
        return StyleLength{};
    }
    if (std::isnan(number))
        return StyleLength{};
    const double maxFloat = std::numeric_limits<float>::max();
    const float v = static_cast<float>(std::clamp(number, -maxFloat, maxFloat));
    const std::string_view unit = text.substr(static_cast<std::size_t>(end - text.data()));
    static constexpr struct {
        std::string_view name;
        Unit unit;
    } kUnits[] = {{"px", PX}, {"%", PERCENT}, {"vw", VW}, {"vh", VH}, {"vmin", VMIN}, {"vmax", VMAX}};
    if (unit.empty())
        return StyleLength{v, PX};
    for (const auto& u : kUnits)
        if (equalsWord(unit, u.name))
            return StyleLength{v, u.unit};
    // A unit the engine does not lay out: its number's whole part, in pixels,
    // as such a length has always been read.
    return StyleLength{std::trunc(v), PX};
}

void ScreenMetrics::reset(NativeContext* owner) {
    viewWidth_ = viewHeight_ = 0;
    pixelWidth_ = pixelHeight_ = 0;
    canvasWidth_ = canvasHeight_ = 1;
    canvasWidthGiven_ = canvasHeightGiven_ = false;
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
    layout();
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
        offsetX_ = getCanvasBoxLeft() / static_cast<float>(viewWidth_) * static_cast<float>(pixelWidth_);
        offsetY_ = getCanvasBoxTop() / static_cast<float>(viewHeight_) * static_cast<float>(pixelHeight_);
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
    declared_[LEFT] = Length::px(static_cast<float>(v));
    changed();
}

void ScreenMetrics::setCanvasStyleTop(int v) {
    declared_[TOP] = Length::px(static_cast<float>(v));
    changed();
}

void ScreenMetrics::setCanvasStyleWidth(int v) {
    declared_[WIDTH] = Length::px(std::fabs(static_cast<float>(v)));
    changed();
}

void ScreenMetrics::setCanvasStyleHeight(int v) {
    declared_[HEIGHT] = Length::px(std::fabs(static_cast<float>(v)));
    changed();
}

void ScreenMetrics::unsetCanvasStyleWidth() {
    declared_[WIDTH] = Length{};
    changed();
}

void ScreenMetrics::unsetCanvasStyleHeight() {
    declared_[HEIGHT] = Length{};
    changed();
}

void ScreenMetrics::setCanvasStyleText(std::string_view name, std::string_view text) {
    static constexpr struct {
        std::string_view name;
        Side side;
    } kSides[] = {{"width", WIDTH},
                  {"height", HEIGHT},
                  {"left", LEFT},
                  {"top", TOP},
                  {"right", RIGHT},
                  {"bottom", BOTTOM},
                  {"marginLeft", MARGIN_LEFT},
                  {"marginTop", MARGIN_TOP},
                  {"marginRight", MARGIN_RIGHT},
                  {"marginBottom", MARGIN_BOTTOM}};
    if (name == "position") {
        const std::string_view v = trimmed(text);
        positioned_ = equalsWord(v, "absolute") || equalsWord(v, "fixed");
        changed();
        return;
    }
    if (name == "containerLeft" || name == "containerTop") {
        const Length l = Length::parse(text);
        const float v =
            l.unit == Length::PX && std::isfinite(l.value)
                ? static_cast<float>(std::clamp<double>(l.value, -kMaxTranslation, kMaxTranslation))
                : 0.0f;
        (name == "containerLeft" ? containerX_ : containerY_) = v;
        changed();
        return;
    }
    if (name == "transform") {
        Length x, y;
        if (!parseTranslations(text, x, y))
            return;
        // One transform at a time: translations replace a stored matrix.
        const float identity[6] = {1, 0, 0, 1, 0, 0};
        std::copy(identity, identity + 6, transform_);
        transformSet_ = false;
        declared_[TRANSLATE_X] = x;
        declared_[TRANSLATE_Y] = y;
        changed();
        return;
    }
    for (const auto& s : kSides) {
        if (s.name != name)
            continue;
        Length l = Length::parse(text);
        // A negative size is no size in a style sheet; the engine has
        // always taken its absolute value.
        if (s.side == WIDTH || s.side == HEIGHT)
            l.value = std::fabs(l.value);
        declared_[s.side] = l;
        changed();
        return;
    }
}

float ScreenMetrics::getCanvasBoxLeft() {
    return static_cast<float>(styleLeft_) + containerX_ + translateX_ + transform_[4];
}

float ScreenMetrics::getCanvasBoxTop() {
    return static_cast<float>(styleTop_) + containerY_ + translateY_ + transform_[5];
}

float ScreenMetrics::resolve(const Length& l, float percentBase) {
    const double vw = viewWidth_, vh = viewHeight_, v = l.value;
    switch (l.unit) {
    case Length::PX:
        return static_cast<float>(clampLength(v));
    case Length::PERCENT:
        return static_cast<float>(clampLaidOut(v * percentBase / 100));
    case Length::VW:
        return static_cast<float>(clampLength(v * vw / 100));
    case Length::VH:
        return static_cast<float>(clampLength(v * vh / 100));
    case Length::VMIN:
        return static_cast<float>(clampLength(v * std::min(vw, vh) / 100));
    case Length::VMAX:
        return static_cast<float>(clampLength(v * std::max(vw, vh) / 100));
    case Length::NONE:
        break;
    }
    return 0;
}

// A translation's percentages are of the box's own size, in single
// precision, as a browser's transforms are.
float ScreenMetrics::resolveTranslation(const Length& l, float boxSize) {
    if (l.unit != Length::PERCENT)
        return resolve(l, boxSize);
    const float t = l.value * boxSize / 100;
    return static_cast<float>(std::isnan(t) ? 0 : std::clamp<double>(t, -kMaxTranslation, kMaxTranslation));
}

// The canvas laid out as a browser lays out a replaced element alone in a
// body without margin, against the window: a size not given comes from the
// other through the canvas's own shape, or is the canvas's own; a place is
// the style's left and top (read whether or not the canvas is positioned,
// as the engine always has), else for a positioned canvas its right and
// bottom; margins move it, percentages of margins being of the window's
// width as in a browser; a translation moves the box, its percentages being
// of the box's own size. A stored transform sizes the box by its scale.
void ScreenMetrics::layout() {
    const float vw = static_cast<float>(viewWidth_), vh = static_cast<float>(viewHeight_);
    const float ownW = canvasWidthGiven_ ? static_cast<float>(canvasWidth_) : 0;
    const float ownH = canvasHeightGiven_ ? static_cast<float>(canvasHeight_) : 0;
    Length w = declared_[WIDTH], h = declared_[HEIGHT];
    // A size of 0 counts as none: the mini-game adapter writes 0 before it
    // sizes its canvas.
    if (w.value == 0)
        w = Length{};
    if (h.value == 0)
        h = Length{};
    // A canvas in the page's flow takes a percentage of the body's height,
    // which is as tall as its content: no height of its own.
    if (!positioned_ && h.unit == Length::PERCENT)
        h = Length{};
    float width = ownW, height = ownH;
    sizedBox_ = transformSet_ || w.unit != Length::NONE || h.unit != Length::NONE || (ownW > 0 && ownH > 0);
    if (transformSet_) {
        styleWidth_ = truncToInt(static_cast<float>(canvasWidth_) * transform_[0] +
                                 static_cast<float>(canvasHeight_) * transform_[1]);
        styleHeight_ = truncToInt(static_cast<float>(canvasWidth_) * transform_[2] +
                                  static_cast<float>(canvasHeight_) * transform_[3]);
        width = static_cast<float>(styleWidth_);
        height = static_cast<float>(styleHeight_);
    } else {
        if (w.unit != Length::NONE)
            width = resolve(w, vw);
        if (h.unit != Length::NONE)
            height = resolve(h, vh);
        if (w.unit != Length::NONE && h.unit == Length::NONE && ownW > 0)
            height = static_cast<float>(clampLaidOut(static_cast<double>(width) * ownH / ownW));
        else if (h.unit != Length::NONE && w.unit == Length::NONE && ownH > 0)
            width = static_cast<float>(clampLaidOut(static_cast<double>(height) * ownW / ownH));
        styleWidth_ = roundToInt(width);
        styleHeight_ = roundToInt(height);
    }
    const auto declared = [](Side s) { return declared_[s].unit != Length::NONE; };
    const float marginLeft = resolve(declared_[MARGIN_LEFT], vw),
                marginTop = resolve(declared_[MARGIN_TOP], vw),
                marginRight = resolve(declared_[MARGIN_RIGHT], vw),
                marginBottom = resolve(declared_[MARGIN_BOTTOM], vw);
    float x = marginLeft, y = marginTop;
    if (declared(LEFT))
        x += resolve(declared_[LEFT], vw);
    else if (positioned_ && declared(RIGHT))
        x = vw - resolve(declared_[RIGHT], vw) - marginRight - width;
    if (declared(TOP))
        y += resolve(declared_[TOP], vh);
    else if (positioned_ && declared(BOTTOM))
        y = vh - resolve(declared_[BOTTOM], vh) - marginBottom - height;
    styleLeft_ = roundToInt(clampLaidOut(x));
    styleTop_ = roundToInt(clampLaidOut(y));
    translateX_ = resolveTranslation(declared_[TRANSLATE_X], width);
    translateY_ = resolveTranslation(declared_[TRANSLATE_Y], height);
}

void ScreenMetrics::setCanvasStyleTransform(float a, float b, float c, float d, float tx, float ty) {
    if (b == 0 && c == 0) {
        // Entries beyond single precision (a page's 1e39) are the largest
        // float, so the box stays finite; one that is no number is ignored.
        float m[6] = {a, b, c, d, tx, ty};
        for (float& v : m) {
            if (std::isnan(v))
                return;
            v = std::clamp(v, -std::numeric_limits<float>::max(), std::numeric_limits<float>::max());
        }
        for (int i = 0; i < 6; ++i)
            transform_[i] = m[i];
        // One transform at a time: the matrix replaces translations.
        declared_[TRANSLATE_X] = declared_[TRANSLATE_Y] = Length{};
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
    translateX_ = translateY_ = 0;
    containerX_ = containerY_ = 0;
    for (auto& l : declared_)
        l = Length{};
    positioned_ = false;
    sizedBox_ = false;
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    for (int i = 0; i < 6; ++i)
        transform_[i] = identity[i];
    transformSet_ = false;
}

void ScreenMetrics::clearCanvasStyle() {
    resetStyle();
    changed();
}

void ScreenMetrics::setCanvasWidth(int v) {
    canvasWidth_ = v;
    canvasWidthGiven_ = true;
    changed();
}

void ScreenMetrics::setCanvasHeight(int v) {
    canvasHeight_ = v;
    canvasHeightGiven_ = true;
    changed();
}

float ScreenMetrics::canvasBottom() {
    // Before the view has a frame nothing is placed: offsets stand as they are.
    return pixelHeight_ != 0
               ? static_cast<float>(pixelHeight_) - offsetY_ - scaleY_ * static_cast<float>(canvasHeight_)
               : offsetY_;
}

std::array<float, 4> ScreenMetrics::pixelsToCanvas() {
    const auto inverse = [](float scale) { return scale != 0 ? 1.0f / scale : 1.0f; };
    return {offsetX_, canvasBottom(), inverse(scaleX_), inverse(scaleY_)};
}

ScreenMetrics::Rect ScreenMetrics::mapToPixels(int x, int y, int width, int height) {
    const float bottom = canvasBottom();
    // A box far beyond the drawable (a page's huge lengths) is held where a
    // place plus a size still fits in an int: GL takes it as it is, and the
    // callers add the two.
    const auto bounded = [](float v) { return truncToInt(std::clamp<double>(v, -kMaxPixel, kMaxPixel)); };
    return Rect{bounded(scaleX_ * static_cast<float>(x) + offsetX_),
                bounded(scaleY_ * static_cast<float>(y) + bottom),
                bounded(scaleX_ * static_cast<float>(width)), bounded(scaleY_ * static_cast<float>(height))};
}

} // namespace nimbo
