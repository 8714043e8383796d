#pragma once
// The arguments of one call from script into a graphics object, converted on
// demand by the bindings' shared rules: a missing argument counts as
// undefined, integers truncate toward zero (NaN gives 0), floats read NaN as
// 0, and an object argument counts only when it is of the expected script
// class (anything else is null), so a script cannot hand one native class in
// place of another.
#include <JavaScriptCore/JavaScript.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "engine/graphics/image/Image.h"
#include "engine/graphics/image/ImageBinding.h"
#include "engine/graphics/webgl/WebGLClasses.h"
#include "engine/runtime/script/JSUtil.h"

namespace nimbo {

class CallArgs {
public:
    CallArgs(JSContextRef ctx, size_t count, const JSValueRef* values)
        : ctx_(ctx), count_(count), values_(values) {}

    JSContextRef context() const { return ctx_; }
    size_t count() const { return count_; }
    JSValueRef at(size_t n) const { return JSUtil::arg(n, count_, values_); }
    std::int32_t i(size_t n) const { return JSUtil::toInt(ctx_, at(n)); }
    float f(size_t n) const {
        const double d = JSUtil::toNumber(ctx_, at(n));
        return std::isnan(d) ? 0.0f : static_cast<float>(d);
    }
    bool b(size_t n) const { return JSUtil::toBool(ctx_, at(n)); }
    std::string s(size_t n) const { return JSUtil::toStdString(ctx_, at(n)); }

    // The native object of argument n when it is an object of `cls` (or of a
    // class derived from it); null for anything else.
    template <class T> T* object(size_t n, JSClassRef cls) const {
        JSValueRef v = at(n);
        if (!v || !cls || !JSValueIsObjectOfClass(ctx_, v, cls))
            return nullptr;
        return JSUtil::native<T>(JSValueToObject(ctx_, v, nullptr));
    }
    Image* image(size_t n) const { return object<Image>(n, ImageClass::cls); }
    // A page canvas element (class-checked by the host's lookup).
    CanvasElement* canvas(size_t n) const {
        return WebGLClasses::canvasOf && at(n) ? WebGLClasses::canvasOf(ctx_, at(n)) : nullptr;
    }

private:
    JSContextRef ctx_;
    size_t count_;
    const JSValueRef* values_;
};

// A class's generated functions and its irregular ones in one table, ending
// with a null name.
template <std::size_t A, std::size_t B>
std::vector<JSStaticFunction> joinFunctions(const JSStaticFunction (&generated)[A],
                                            const JSStaticFunction (&irregular)[B]) {
    std::vector<JSStaticFunction> list(std::begin(generated), std::end(generated));
    list.insert(list.end(), std::begin(irregular), std::end(irregular));
    list.push_back({nullptr, nullptr, 0});
    return list;
}

// A script function bound to a native method: `this` must wrap a T (its
// native object tells, so no class chain is walked per call), else the call
// answers undefined and does nothing. A method that answers nothing may
// return null: script sees undefined.
template <class T, class Args, JSValueRef (*Method)(JSContextRef, T*, const Args&)>
JSValueRef callChecked(JSContextRef ctx, JSObjectRef, JSObjectRef thisObject, size_t count,
                       const JSValueRef args[], JSValueRef*) {
    T* self = thisObject ? JSUtil::native<T>(thisObject) : nullptr;
    if (!self)
        return nullptr;
    return Method(ctx, self, Args(ctx, count, args));
}

} // namespace nimbo
