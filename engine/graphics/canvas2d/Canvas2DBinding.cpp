// The script functions of `CanvasRenderingContext2D`. The engine's canvas
// library in script builds the browser's 2D API on them: the "native" ones
// take values it has already parsed (packed colours, mode numbers, keywords).
// Those whose arguments the command table types are generated from it
// (Canvas2DCalls.inc); this file holds the irregular ones.
// Script values are never trusted: `this` must be a 2D context, an image
// argument an `Image` and a canvas argument a page canvas element (anything
// else counts as none), and arrays are seen with their real byte length.
#include "engine/graphics/canvas2d/Canvas2DBinding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/CallArgs.h"
#include "engine/graphics/GraphicsScriptClasses.h"
#include "engine/graphics/canvas2d/CanvasRenderingContext2D.h"
#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"

namespace nimbo {

namespace {

using Ctx2D = CanvasRenderingContext2D;

// The arguments of one call, with the 2D kinds of values on top of the
// shared conversions.
class Args : public CallArgs {
public:
    using CallArgs::CallArgs;

    // Numbers as given, NaN and the infinities included: the context ignores
    // a call with a non-finite coordinate rather than drawing at 0.
    float f(size_t n) const { return static_cast<float>(JSUtil::toNumber(context(), at(n))); }
    bool finite(size_t first, size_t count) const {
        for (size_t n = first; n < first + count; n++)
            if (!std::isfinite(JSUtil::toNumber(context(), at(n))))
                return false;
        return true;
    }

    std::uint32_t color(size_t n) const {
        return static_cast<std::uint32_t>(JSUtil::toInteger(context(), at(n)));
    }
    // The bytes of a typed array or ArrayBuffer in place; false for any other
    // value. An empty array gives no bytes and length 0.
    bool bytes(size_t n, std::uint8_t*& out, std::size_t& length) const {
        out = nullptr;
        length = 0;
        JSValueRef v = at(n);
        if (!v || !JSValueIsObject(context(), v))
            return false;
        const int type = ScriptValue(context(), v).typedArrayType();
        if (type == kJSTypedArrayTypeNone)
            return false;
        void* p = nullptr;
        std::uint64_t size = 0;
        if (!TypedArrayData::read(context(), v, static_cast<JSTypedArrayType>(type), &p, &size) || !p)
            return true;
        out = static_cast<std::uint8_t*>(p);
        length = static_cast<std::size_t>(size);
        return true;
    }
};

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}
// What a call that answers nothing returns (script sees undefined; making the
// value would take the script lock once more).
JSValueRef nothing() {
    return nullptr;
}
JSValueRef number(JSContextRef ctx, double d) {
    return JSUtil::makeNumber(ctx, d);
}
JSValueRef string(JSContextRef ctx, const std::string& s) {
    return JSUtil::makeString(ctx, s).value;
}

template <JSValueRef (*Method)(JSContextRef, Ctx2D*, const Args&)>
constexpr auto call = callChecked<Ctx2D, Args, Method>;

constexpr JSPropertyAttributes kFn = kJSPropertyAttributeNone;

#include "engine/graphics/batch/Canvas2DCalls.inc"

// --- irregular calls ------------------------------------------------------------------------

JSValueRef nativeDrawImage(JSContextRef ctx, Ctx2D* c, const Args& a) {
    switch (a.count()) {
    case 3:
        c->drawImageAt(a.image(0), a.f(1), a.f(2));
        break;
    case 5:
        c->drawImageScaled(a.image(0), a.f(1), a.f(2), a.f(3), a.f(4));
        break;
    case 9:
        c->drawImage(a.image(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8));
        break;
    default:
        break;
    }
    return undefined(ctx);
}
JSValueRef nativeDrawCanvas(JSContextRef ctx, Ctx2D* c, const Args& a) {
    switch (a.count()) {
    case 3:
        c->drawCanvas(a.canvas(0), a.f(1), a.f(2));
        break;
    case 5:
        c->drawCanvas(a.canvas(0), a.f(1), a.f(2), a.f(3), a.f(4));
        break;
    case 9:
        c->drawCanvas(a.canvas(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5), a.f(6), a.f(7), a.f(8));
        break;
    default:
        break;
    }
    return undefined(ctx);
}
template <bool Fill> JSValueRef setStyle(JSContextRef ctx, Ctx2D* c, const Args& a) {
    if (a.count() == 1) {
        if (Fill)
            c->setFillStyle(a.color(0));
        else
            c->setStrokeStyle(a.color(0));
    } else if (a.count() == 2) {
        std::uint8_t* bytes = nullptr;
        std::size_t length = 0;
        a.bytes(1, bytes, length);
        if (Fill)
            c->setFillGradient(a.i(0), bytes, length);
        else
            c->setStrokeGradient(a.i(0), bytes, length);
    }
    return undefined(ctx);
}
// One side of a clearRect as whole numbers (start, length). Its far edge is
// the sum in single precision, where a browser puts it; edges far past any
// canvas are brought in to where integers still convert exactly (a side
// from -1e30 would not fit an int, and wrapped round it cleared the wrong
// pixels).
void wholeSide(double start, double length, int& outStart, int& outLength) {
    constexpr float kReach = 1 << 23;
    const auto single = [](double v) { return static_cast<float>(std::clamp(std::trunc(v), -1e38, 1e38)); };
    const float from = single(start), to = from + single(length);
    const float lo = std::clamp(std::min(from, to), -kReach, kReach);
    const float hi = std::clamp(std::max(from, to), -kReach, kReach);
    outStart = static_cast<int>(lo);
    outLength = static_cast<int>(hi - lo);
}
JSValueRef clearRect(JSContextRef ctx, Ctx2D* c, const Args& a) {
    if (!a.finite(0, 4))
        return undefined(ctx);
    int x = 0, y = 0, w = 0, h = 0;
    wholeSide(JSUtil::toNumber(ctx, a.at(0)), JSUtil::toNumber(ctx, a.at(2)), x, w);
    wholeSide(JSUtil::toNumber(ctx, a.at(1)), JSUtil::toNumber(ctx, a.at(3)), y, h);
    c->clearRect(x, y, w, h);
    return undefined(ctx);
}
// An optional 1 fills or clips by the even-odd rule (the page's "evenodd").
JSValueRef fill(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->fill(a.i(0) == 1);
    return undefined(ctx);
}
JSValueRef clip(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->clip(a.i(0) == 1);
    return undefined(ctx);
}
// [width, ink left, ink right, ink ascent, ink descent, font ascent, font
// descent, em ascent, em descent], measured from the alphabetic baseline.
JSValueRef nativeMeasureText(JSContextRef ctx, Ctx2D* c, const Args& a) {
    const TextMeasure m = c->measureText(a.s(0));
    const float values[] = {m.width,      m.inkLeft,     m.inkRight, m.inkAscent, m.inkDescent,
                            m.fontAscent, m.fontDescent, m.emAscent, m.emDescent};
    JSValueRef items[9];
    for (int i = 0; i < 9; i++)
        items[i] = JSValueMakeNumber(ctx, values[i]);
    JSObjectRef array = JSObjectMakeArray(ctx, 9, items, nullptr);
    return array ? static_cast<JSValueRef>(array) : undefined(ctx);
}
// [a, b, c, d, e, f]: the page's getTransform makes its DOMMatrix of them.
JSValueRef nativeGetTransform(JSContextRef ctx, Ctx2D* c, const Args&) {
    const float* t = c->currentTransform();
    JSValueRef items[6];
    for (int i = 0; i < 6; i++)
        items[i] = JSValueMakeNumber(ctx, t[i]);
    JSObjectRef array = JSObjectMakeArray(ctx, 6, items, nullptr);
    return array ? static_cast<JSValueRef>(array) : undefined(ctx);
}
// Typed arrays receive the pixels in place; a plain array of numbers gets
// them written back element by element.
JSValueRef nativeGetImageData(JSContextRef ctx, Ctx2D* c, const Args& a) {
    const int x = a.i(0), y = a.i(1), w = a.i(2), h = a.i(3);
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    if (a.bytes(4, bytes, length)) {
        c->getImageData(x, y, w, h, bytes, length);
        return undefined(ctx);
    }
    JSValueRef v = a.at(4);
    if (!v || !JSUtil::isArray(ctx, v))
        return undefined(ctx);
    JSObjectRef array = JSValueToObject(ctx, v, nullptr);
    const double n = JSUtil::toNumber(ctx, ScriptValue(ctx, array).getProperty("length").value);
    if (!(n > 0) || n > 1 << 28)
        return undefined(ctx);
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(n));
    if (!c->getImageData(x, y, w, h, copy.data(), copy.size()))
        return undefined(ctx);
    const std::size_t used = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4;
    for (std::size_t k = 0; k < used; k++)
        JSObjectSetPropertyAtIndex(ctx, array, static_cast<unsigned>(k), JSValueMakeNumber(ctx, copy[k]),
                                   nullptr);
    return undefined(ctx);
}
JSValueRef nativePutImageData(JSContextRef ctx, Ctx2D* c, const Args& a) {
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    if (!a.bytes(0, bytes, length))
        return undefined(ctx);
    c->putImageData(bytes, length, a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), a.i(6), a.i(7), a.i(8));
    return undefined(ctx);
}
JSValueRef toTempFilePathSync(JSContextRef ctx, Ctx2D* c, const Args& a) {
    // The shim passes the file type as "jpg" or "png"; a boolean means JPEG
    // when true.
    JSValueRef type = a.at(6);
    const bool jpeg = type && JSValueIsString(ctx, type) ? a.s(6) == "jpg" : a.b(6);
    return JSUtil::makeString(
               ctx, c->toTempFilePathSync(a.i(0), a.i(1), a.i(2), a.i(3), a.i(4), a.i(5), jpeg, a.f(7)))
        .value;
}

// A Float64Array of Path2D records; anything else makes an empty path.
// The numbers of argument `n` when it is a Float64Array, else none.
std::vector<double> float64s(JSContextRef ctx, const Args& a, std::size_t n) {
    std::vector<double> out;
    std::uint8_t* bytes = nullptr;
    std::size_t length = 0;
    JSValueRef v = a.at(n);
    if (v && JSValueIsObject(ctx, v) &&
        ScriptValue(ctx, v).typedArrayType() == kJSTypedArrayTypeFloat64Array && a.bytes(n, bytes, length) &&
        bytes) {
        out.resize(length / sizeof(double));
        std::memcpy(out.data(), bytes, out.size() * sizeof(double));
    }
    return out;
}
JSValueRef nativeUsePath(JSContextRef ctx, Ctx2D* c, const Args& a) {
    const std::vector<double> records = float64s(ctx, a, 0);
    c->usePath(records.empty() ? nullptr : records.data(), records.size());
    return undefined(ctx);
}
JSValueRef nativeRestorePath(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->restorePath();
    return undefined(ctx);
}
// (x, y, 1 for even-odd).
JSValueRef nativeIsPointInPath(JSContextRef ctx, Ctx2D* c, const Args& a) {
    return JSValueMakeBoolean(ctx, c->isPointInPath(a.f(0), a.f(1), a.i(2) == 1));
}
// (x, y, join, miter limit[, dash offset, the dash as a Float64Array]).
JSValueRef nativeIsPointInStroke(JSContextRef ctx, Ctx2D* c, const Args& a) {
    const std::vector<double> lengths = float64s(ctx, a, 5);
    std::vector<float> dash(lengths.begin(), lengths.end());
    return JSValueMakeBoolean(ctx,
                              c->isPointInStroke(a.f(0), a.f(1), a.i(2), a.f(3), std::move(dash), a.f(4)));
}
// (dash offset, the dash as a Float64Array).
JSValueRef nativeStrokeDashed(JSContextRef ctx, Ctx2D* c, const Args& a) {
    const std::vector<double> lengths = float64s(ctx, a, 1);
    c->strokeDashed(std::vector<float>(lengths.begin(), lengths.end()), a.f(0));
    return undefined(ctx);
}
// The page's reset(): as a resize to the size it has.
JSValueRef nativeReset(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->reset();
    return undefined(ctx);
}

// (letter spacing, word spacing, kerning, caps): the text settings in
// pixels and numbers, as TextShaping holds them.
JSValueRef nativeSetTextShaping(JSContextRef ctx, Ctx2D* c, const Args& a) {
    TextShaping shaping;
    const float letter = a.f(0), word = a.f(1);
    shaping.letterSpacing = std::isfinite(letter) ? letter : 0.0f;
    shaping.wordSpacing = std::isfinite(word) ? word : 0.0f;
    shaping.kerning = a.b(2);
    const int caps = a.i(3);
    shaping.caps = static_cast<std::uint8_t>(caps >= 0 && caps <= TextShaping::CAPS_TITLING ? caps : 0);
    c->setTextShaping(shaping);
    return undefined(ctx);
}

const JSStaticFunction kIrregularFunctions[] = {
    {"nativeSetTextShaping", call<nativeSetTextShaping>, kFn},
    {"nativeUsePath", call<nativeUsePath>, kFn},
    {"nativeRestorePath", call<nativeRestorePath>, kFn},
    {"nativeIsPointInPath", call<nativeIsPointInPath>, kFn},
    {"nativeIsPointInStroke", call<nativeIsPointInStroke>, kFn},
    {"nativeStrokeDashed", call<nativeStrokeDashed>, kFn},
    {"nativeReset", call<nativeReset>, kFn},
    {"nativeDrawImage", call<nativeDrawImage>, kFn},
    {"nativeDrawCanvas", call<nativeDrawCanvas>, kFn},
    {"nativeSetFillStyle", call<setStyle<true>>, kFn},
    {"nativeSetStrokeStyle", call<setStyle<false>>, kFn},
    {"clearRect", call<clearRect>, kFn},
    {"fill", call<fill>, kFn},
    {"clip", call<clip>, kFn},
    {"nativeMeasureText", call<nativeMeasureText>, kFn},
    {"nativeGetTransform", call<nativeGetTransform>, kFn},
    {"nativeGetImageData", call<nativeGetImageData>, kFn},
    {"nativePutImageData", call<nativePutImageData>, kFn},
    {"toTempFilePathSync", call<toTempFilePathSync>, kFn},
};

// The generated functions and the irregular ones, ending with a null name.
const JSStaticFunction* allFunctions() {
    static const std::vector<JSStaticFunction> all = joinFunctions(kFunctions, kIrregularFunctions);
    return all.data();
}

} // namespace

void Canvas2DClasses::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "CanvasRenderingContext2D";
    // The functions go on the prototype (see fillPrototype); the empty table
    // still gives the class a prototype of its own.
    static const JSStaticFunction kNone[] = {{nullptr, nullptr, 0}};
    definition.functions = kNone;
    JSUtil::installClass(ctx, target, context, definition);
    fillPrototype(ctx, context, allFunctions());
}

void installCanvas2DClasses(JSContextRef ctx, JSObjectRef target) {
    installCanvasClasses(ctx, target);
    Canvas2DClasses::install(ctx, target);
}

void CanvasRenderingContext2D::createJSObject(JSContextRef ctx) {
    // The class's prototype is made again when nothing held it.
    fillPrototype(ctx, Canvas2DClasses::context, allFunctions());
    makeJSObject(ctx, Canvas2DClasses::context, this);
    reportMemory();
}

} // namespace nimbo
