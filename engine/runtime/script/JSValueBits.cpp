/*
 * Decides once per process whether script values may be read from their raw bits. The trial runs
 * the readers of the header over numbers made through the API, numbers made by a script, the
 * immediates, a string and an object, and checks the answers against known values or the API's
 * own. One mismatch turns the fast path off. Callers ask usable() before they rely on number() or
 * isCell().
 */
#include "engine/runtime/script/JSValueBits.h"

#include <cmath>
#include <limits>

namespace nimbo::JSValueBits {

namespace {

// Plain == is not enough here: it calls NaN different from itself and 0.0 equal to -0.0, so a
// reader that lost the sign of zero would pass.
bool sameNumber(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || (a == b && std::signbit(a) == std::signbit(b));
}

bool check(JSContextRef ctx) {
    if (sizeof(JSValueRef) != sizeof(std::uint64_t))
        return false;
    const double numbers[] = {0.0,
                              -0.0,
                              1.0,
                              -1.0,
                              0.5,
                              2147483647.0,
                              -2147483648.0,
                              2147483648.0,
                              1e300,
                              -1e-300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              std::numeric_limits<double>::denorm_min()};
    for (double d : numbers) {
        JSValueRef v = JSValueMakeNumber(ctx, d);
        double got = 0;
        if (!number(v, &got) || isCell(v) || !sameNumber(got, d) ||
            !sameNumber(got, JSValueToNumber(ctx, v, nullptr)))
            return false;
    }
    // Numbers the script itself makes (small integers stay integers there).
    JSStringRef source = JSStringCreateWithUTF8CString("[7, -3, 2.25, 1 << 30, 0x7fffffff + 1]");
    JSValueRef list = JSEvaluateScript(ctx, source, nullptr, nullptr, 0, nullptr);
    JSStringRelease(source);
    JSObjectRef array = list ? JSValueToObject(ctx, list, nullptr) : nullptr;
    if (!array || !isCell(list))
        return false;
    // 1 << 30 still fits an int32, while 0x7fffffff + 1 is 2147483648 and does not, so both
    // encodings are read.
    const double made[] = {7, -3, 2.25, 1 << 30, 2147483648.0};
    for (unsigned i = 0; i < 5; i++) {
        JSValueRef v = JSObjectGetPropertyAtIndex(ctx, array, i, nullptr);
        double got = 0;
        if (!v || !number(v, &got) || got != made[i])
            return false;
    }
    JSStringRef text = JSStringCreateWithUTF8CString("x");
    JSValueRef others[] = {JSValueMakeUndefined(ctx), JSValueMakeNull(ctx), JSValueMakeBoolean(ctx, true),
                           JSValueMakeBoolean(ctx, false), JSValueMakeString(ctx, text)};
    JSStringRelease(text);
    for (int i = 0; i < 5; i++) {
        double got = 0;
        if (number(others[i], &got) || isCell(others[i]) != (i == 4))
            return false;
    }
    JSObjectRef object = JSObjectMake(ctx, nullptr, nullptr);
    return isCell(object) && JSValueIsObject(ctx, object);
}

} // namespace

bool usable(JSContextRef ctx) {
    // The first call fixes the answer: a null context there leaves it false for the rest of the
    // process.
    static const bool ok = ctx && check(ctx);
    return ok;
}

} // namespace nimbo::JSValueBits
