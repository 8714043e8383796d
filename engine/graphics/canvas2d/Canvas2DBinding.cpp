// The script functions of `CanvasRenderingContext2D`. The engine's canvas
// library in script builds the browser's 2D API on them: the "native" ones
// take values it has already parsed (packed colours, mode numbers, keywords).
// Script values are never trusted: `this` must be a 2D context, an image
// argument an `Image` and a canvas argument a page canvas element (anything
// else counts as none), and arrays are seen with their real byte length.
#include "engine/graphics/canvas2d/Canvas2DBinding.h"

#include <cmath>
#include <cstdint>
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

template <JSValueRef (*Method)(JSContextRef, Ctx2D*, const Args&)>
constexpr auto call = callChecked<Ctx2D, Args, &Canvas2DClasses::context, Method>;

JSValueRef scale(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->scale(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef rotate(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->rotate(a.f(0));
    return undefined(ctx);
}
JSValueRef translate(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->translate(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef transform(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->transform(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5));
    return undefined(ctx);
}
JSValueRef setTransform(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setTransform(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5));
    return undefined(ctx);
}
JSValueRef save(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->save();
    return undefined(ctx);
}
JSValueRef restore(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->restore();
    return undefined(ctx);
}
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
JSValueRef nativeSetComposite(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setGlobalCompositeOperation(a.i(0));
    return undefined(ctx);
}
JSValueRef nativeSetGlobalAlpha(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setGlobalAlpha(a.f(0));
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
JSValueRef nativeSetLineWidth(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setLineWidth(a.f(0));
    return undefined(ctx);
}
JSValueRef nativeSetLineCap(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setLineCap(a.i(0));
    return undefined(ctx);
}
JSValueRef nativeSetFontInfo(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setFontInfo(a.f(0), a.b(1), a.b(2));
    return undefined(ctx);
}
JSValueRef clearRect(JSContextRef ctx, Ctx2D* c, const Args& a) {
    if (!a.finite(0, 4))
        return undefined(ctx);
    c->clearRect(a.i(0), a.i(1), a.i(2), a.i(3));
    return undefined(ctx);
}
JSValueRef beginPath(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->beginPath();
    return undefined(ctx);
}
JSValueRef closePath(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->closePath();
    return undefined(ctx);
}
JSValueRef clip(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->clip();
    return undefined(ctx);
}
// An optional 1 fills by the even-odd rule (the page's "evenodd").
JSValueRef fill(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->fill(a.i(0) == 1);
    return undefined(ctx);
}
JSValueRef fillRect(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->fillRect(a.f(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef stroke(JSContextRef ctx, Ctx2D* c, const Args&) {
    c->stroke();
    return undefined(ctx);
}
JSValueRef rect(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->rect(a.f(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef moveTo(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->moveTo(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef lineTo(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->lineTo(a.f(0), a.f(1));
    return undefined(ctx);
}
JSValueRef quadraticCurveTo(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->quadraticCurveTo(a.f(0), a.f(1), a.f(2), a.f(3));
    return undefined(ctx);
}
JSValueRef bezierCurveTo(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->bezierCurveTo(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.f(5));
    return undefined(ctx);
}
JSValueRef nativeArc(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->arc(a.f(0), a.f(1), a.f(2), a.f(3), a.f(4), a.b(5));
    return undefined(ctx);
}
JSValueRef nativeSetFontPath(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setFontPath(a.s(0));
    return undefined(ctx);
}
JSValueRef nativeGetTextWidth(JSContextRef ctx, Ctx2D* c, const Args& a) {
    return JSUtil::makeNumber(ctx, c->measureTextWidth(a.s(0)));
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
JSValueRef nativeSetImageSmoothing(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->setImageSmoothing(a.b(0));
    return undefined(ctx);
}
JSValueRef nativeGetMaxSize(JSContextRef ctx, Ctx2D* c, const Args&) {
    return JSUtil::makeNumber(ctx, c->getMaxTextureSize());
}
JSValueRef nativeSetTextBaseline(JSContextRef ctx, Ctx2D* c, const Args& a) {
    return JSUtil::makeNumber(ctx, c->setTextBaseline(a.s(0)));
}
JSValueRef nativeSetTextAlign(JSContextRef ctx, Ctx2D* c, const Args& a) {
    return JSUtil::makeNumber(ctx, c->setTextAlign(a.s(0)));
}
JSValueRef strokeText(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->strokeText(a.s(0), a.f(1), a.f(2));
    return undefined(ctx);
}
JSValueRef fillText(JSContextRef ctx, Ctx2D* c, const Args& a) {
    c->fillText(a.s(0), a.f(1), a.f(2));
    return undefined(ctx);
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
JSValueRef toDataURL(JSContextRef ctx, Ctx2D* c, const Args&) {
    return JSUtil::makeString(ctx, c->toDataURL()).value;
}

constexpr JSPropertyAttributes kFn = kJSPropertyAttributeNone;

#define NIMBO_2D_FN(name)                                                                                    \
    { #name, call < name>, kFn }

const JSStaticFunction kFunctions[] = {
    NIMBO_2D_FN(scale),
    NIMBO_2D_FN(rotate),
    NIMBO_2D_FN(translate),
    NIMBO_2D_FN(transform),
    NIMBO_2D_FN(setTransform),
    NIMBO_2D_FN(save),
    NIMBO_2D_FN(restore),
    NIMBO_2D_FN(nativeDrawImage),
    NIMBO_2D_FN(nativeDrawCanvas),
    NIMBO_2D_FN(nativeSetComposite),
    NIMBO_2D_FN(nativeSetGlobalAlpha),
    {"nativeSetFillStyle", call<setStyle<true>>, kFn},
    NIMBO_2D_FN(nativeSetLineWidth),
    NIMBO_2D_FN(nativeSetLineCap),
    {"nativeSetStrokeStyle", call<setStyle<false>>, kFn},
    NIMBO_2D_FN(nativeSetFontInfo),
    NIMBO_2D_FN(clearRect),
    NIMBO_2D_FN(beginPath),
    NIMBO_2D_FN(closePath),
    NIMBO_2D_FN(clip),
    NIMBO_2D_FN(fill),
    NIMBO_2D_FN(fillRect),
    NIMBO_2D_FN(stroke),
    NIMBO_2D_FN(rect),
    NIMBO_2D_FN(moveTo),
    NIMBO_2D_FN(lineTo),
    NIMBO_2D_FN(quadraticCurveTo),
    NIMBO_2D_FN(bezierCurveTo),
    NIMBO_2D_FN(nativeArc),
    NIMBO_2D_FN(nativeSetFontPath),
    NIMBO_2D_FN(nativeGetTextWidth),
    NIMBO_2D_FN(nativeSetTextBaseline),
    NIMBO_2D_FN(nativeSetTextAlign),
    NIMBO_2D_FN(strokeText),
    NIMBO_2D_FN(fillText),
    NIMBO_2D_FN(nativeGetImageData),
    NIMBO_2D_FN(nativePutImageData),
    NIMBO_2D_FN(toTempFilePathSync),
    // Beyond the native set: the canvas picture as a data URL, measureText's
    // numbers, image smoothing and the largest canvas side.
    NIMBO_2D_FN(toDataURL),
    NIMBO_2D_FN(nativeMeasureText),
    NIMBO_2D_FN(nativeSetImageSmoothing),
    NIMBO_2D_FN(nativeGetMaxSize),
    {nullptr, nullptr, 0},
};

#undef NIMBO_2D_FN

} // namespace

void Canvas2DClasses::install(JSContextRef ctx, JSObjectRef target) {
    ScriptClassDefinition definition;
    definition.name = "CanvasRenderingContext2D";
    definition.functions = kFunctions;
    JSUtil::installClass(ctx, target, context, definition);
}

void installCanvas2DClasses(JSContextRef ctx, JSObjectRef target) {
    installCanvasClasses(ctx, target);
    Canvas2DClasses::install(ctx, target);
}

void CanvasRenderingContext2D::createJSObject(JSContextRef ctx) {
    makeJSObject(ctx, Canvas2DClasses::context, this);
}

} // namespace nimbo
