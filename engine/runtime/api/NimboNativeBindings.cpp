// The binding table of nimbo_native: one callback per script function, in
// the table's fixed order. Each converts its arguments (a missing text is
// "undefined", a missing number 0, a missing boolean false, a missing object
// null), calls the facade or the service behind it and converts the result.
// None throws into script.
#include "engine/runtime/api/NimboNative.h"

#include "engine/runtime/api/ContextAccess.h"
#include "engine/runtime/api/ModulePaths.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/AsyncTaskPool.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/NativeValue.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/foundation/Utf8.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

namespace nimbo {

namespace {

using Args = const JSValueRef[];

// The shared signature of the callbacks. Context, count and arguments carry the names the bodies
// rely on; the function object, the this object and the exception slot have none, so a callback
// cannot report an exception to script through that slot.
#define NATIVE(fn)                                                                                           \
    JSValueRef fn(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*)

// Looked up on every use instead of being cached, so a service that is set after nimbo_native was
// installed is still found.
NimboNativeServices& svc() {
    return NimboNativeServices::instance();
}

// The callers take a null result to mean that the argument was not given, and test for it wherever
// the conversion itself does not cover that case.
JSValueRef arg(size_t i, size_t count, Args args) {
    return JSUtil::arg(i, count, args);
}

// Unlike the number and boolean helpers, this one hands a missing argument straight to the
// conversion instead of choosing a default itself.
std::string text(JSContextRef ctx, size_t i, size_t count, Args args) {
    return JSUtil::toStdString(ctx, arg(i, count, args));
}

// Only a missing argument gets the default 0. One that is given but is no number can still come
// back as NaN, so callers that narrow the result or compare it have to allow for that.
double number(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = arg(i, count, args);
    return v ? JSUtil::toNumber(ctx, v) : 0.0;
}

// Single precision with NaN read as 0.
float real(JSContextRef ctx, size_t i, size_t count, Args args) {
    // Only NaN is replaced; an infinity is passed on to the service as it is.
    double d = number(ctx, i, count, args);
    return std::isnan(d) ? 0.0f : static_cast<float>(d);
}

int integer(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = arg(i, count, args);
    return v ? JSUtil::toInt(ctx, v) : 0;
}

bool boolean(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = arg(i, count, args);
    return v ? JSUtil::toBool(ctx, v) : false;
}

// A callback object: the caller owns one reference (dropped by ~CallbackArg).
struct CallbackArg {
    // Fills object with a counted reference, or null when the argument is missing or yields no
    // object. The destructor gives the reference back on every way out of the binding, early
    // returns included. A service that answers later must therefore take a reference of its own
    // before it returns.
    CallbackArg(JSContextRef ctx, size_t i, size_t count, Args args) {
        JSValueRef v = arg(i, count, args);
        object = v ? CoreObject::fromValue(ctx, v) : nullptr;
    }
    ~CallbackArg() {
        if (object)
            object->decRef();
    }
    // Two copies would each drop the same single reference, so copying is ruled out.
    CallbackArg(const CallbackArg&) = delete;
    CallbackArg& operator=(const CallbackArg&) = delete;
    ScriptObject* object = nullptr;
};

JSValueRef undefined(JSContextRef ctx) {
    return JSValueMakeUndefined(ctx);
}
JSValueRef str(JSContextRef ctx, const std::string& s) {
    return JSUtil::makeString(ctx, s).value;
}
JSValueRef num(JSContextRef ctx, double d) {
    return JSUtil::makeNumber(ctx, d);
}
// Overload of the reader above: that one takes an argument index and yields a C++ bool, this one
// turns a C++ bool into a script value.
JSValueRef boolean(JSContextRef ctx, bool b) {
    return JSValueMakeBoolean(ctx, b);
}
// Script sees null for "none", which it can tell from an empty text.
JSValueRef optionalText(JSContextRef ctx, const std::optional<std::string>& s) {
    return s ? str(ctx, *s) : JSValueMakeNull(ctx);
}
// An object handed to script: its wrapper, after which the reference the
// service gave us is dropped (the wrapper holds its own).
JSValueRef handOver(JSContextRef ctx, ScriptObject* object) {
    if (!object)
        return JSValueMakeNull(ctx);
    JSObjectRef wrapper = ScriptObject::getJSObject(ctx, object);
    // Must follow the making of the wrapper: dropped earlier, the last reference could go and the
    // object with it. It also runs when no wrapper came about, so the service's reference is not
    // leaked and script simply gets null.
    object->decRef();
    return wrapper ? static_cast<JSValueRef>(wrapper) : JSValueMakeNull(ctx);
}

// Only writes the log entry; each caller decides for itself what script gets back.
void missing(const char* function) {
    Logger::log(LOG_WARNING, "NimboNative::%s: service not available", function);
}

// System and version information.
NATIVE(getUserAgent) {
    (void)count;
    (void)args;
    return str(ctx, NimboNative::getUserAgent());
}
NATIVE(getPlatform) {
    (void)count;
    (void)args;
    return str(ctx, NimboNative::getPlatform());
}
NATIVE(getSystemInfo) {
    (void)count;
    (void)args;
    // Without the service script still gets a JSON text it can parse, an object without members.
    return str(ctx, svc().systemInfo ? svc().systemInfo() : std::string("{}"));
}
NATIVE(getVersion) {
    (void)count;
    (void)args;
    return str(ctx, NimboNative::getVersion());
}
NATIVE(loglevel) {
    // The level is read and ignored: script cannot change the log level.
    (void)text(ctx, 0, count, args);
    return undefined(ctx);
}
NATIVE(reload) {
    // Undefined is sorted out before the conversion, because as text it would read "undefined" and
    // be taken for an address to load. No argument and undefined both mean a reload of the current
    // entry.
    JSValueRef v = arg(0, count, args);
    if (!v || JSValueIsUndefined(ctx, v))
        NimboNative::reload(std::nullopt);
    else
        NimboNative::reload(JSUtil::toStdString(ctx, v));
    return undefined(ctx);
}
NATIVE(alert) {
    std::string message = text(ctx, 0, count, args);
    // Without a dialog service the message goes to the log, so it is not lost.
    if (svc().alert)
        svc().alert(message);
    else
        Logger::log(LOG_WARNING, "NimboNative::alert: %s", message.c_str());
    return undefined(ctx);
}
NATIVE(enableConsole) {
    NimboNative::enableConsole(boolean(ctx, 0, count, args));
    return undefined(ctx);
}
NATIVE(loadArchive) {
    return boolean(ctx, NimboNative::loadArchive(text(ctx, 0, count, args)));
}
NATIVE(setKeepScreenOn) {
    bool on = boolean(ctx, 0, count, args);
    if (svc().keepScreenOn)
        svc().keepScreenOn(on);
    return undefined(ctx);
}
NATIVE(getBatteryInfo) {
    // The answer travels through this object, so a call without one asks for nothing and logs
    // nothing.
    CallbackArg callback(ctx, 0, count, args);
    if (callback.object && svc().batteryInfo)
        svc().batteryInfo(callback.object);
    else if (callback.object)
        missing("getBatteryInfo");
    return undefined(ctx);
}
NATIVE(setClipboardData) {
    std::string value = text(ctx, 0, count, args);
    // False means either that the service refused the text or that there is no clipboard service.
    return boolean(ctx, svc().setClipboard ? svc().setClipboard(value) : false);
}
NATIVE(getClipboardData) {
    (void)count;
    (void)args;
    return str(ctx, svc().getClipboard ? svc().getClipboard() : std::string());
}
NATIVE(onNetworkStatusChange) {
    CallbackArg callback(ctx, 0, count, args); // read, never kept
    NimboNative::onNetworkStatusChange();
    return undefined(ctx);
}
NATIVE(getNetworkType) {
    (void)count;
    (void)args;
    return str(ctx, NimboNative::getNetworkType());
}
NATIVE(setScreenBrightness) {
    double v = number(ctx, 0, count, args);
    if (svc().setScreenBrightness)
        svc().setScreenBrightness(std::isnan(v) ? 0.0f : static_cast<float>(v));
    return undefined(ctx);
}
NATIVE(getScreenBrightness) {
    (void)count;
    (void)args;
    return num(ctx, svc().getScreenBrightness ? svc().getScreenBrightness() : 0.0f);
}
NATIVE(startSensor) {
    int type = integer(ctx, 0, count, args), interval = integer(ctx, 1, count, args);
    // A missing interval is the slow default without complaint; one that is
    // no number gets the same default, logged.
    if (count > 1 && std::isnan(number(ctx, 1, count, args)))
        Logger::log(LOG_ERROR, "NimboNative::startSensor: interval is not a number, 0.2 s used");
    // The converted interval goes on as it is; no default is put in its place here, so the service
    // has to apply the one named in the log entry.
    if (svc().startSensor)
        svc().startSensor(type, interval);
    return undefined(ctx);
}
NATIVE(stopSensor) {
    int type = integer(ctx, 0, count, args);
    if (svc().stopSensor)
        svc().stopSensor(type);
    return undefined(ctx);
}
NATIVE(vibrate) {
    (void)integer(ctx, 0, count, args);
    NimboNative::vibrate();
    return undefined(ctx);
}
NATIVE(btoaAtob) {
    return str(ctx, NimboNative::btoaAtob(text(ctx, 0, count, args), boolean(ctx, 1, count, args)));
}

// The UTF-8 of TextDecoder and TextEncoder, natively: a wasm-bindgen build
// decodes every string it hands script out of wasm memory.
std::string_view bytesOf(JSContextRef ctx, JSValueRef v) {
    // The result is a view straight into the script's buffer, not a copy. It holds only until
    // script can run again and detach or resize that buffer, so callers fetch it after the
    // conversions that might run script. A value that is no byte source gives an empty view.
    void* bytes = nullptr;
    std::uint64_t length = 0;
    if (v && TypedArrayData::read(ctx, v, ScriptValue(ctx, v).typedArrayType(), &bytes, &length))
        return std::string_view(static_cast<const char*>(bytes), static_cast<std::size_t>(length));
    return std::string_view();
}
// The UTF-16 units of a script string, for as long as `held` lives.
std::u16string_view unitsOf(JSContextRef ctx, JSValueRef v, JSStringRef& held) {
    // The conversion hands out a counted string, or null when it fails or the argument is missing.
    // The caller releases a non-null `held`, and only after the last use of the returned view,
    // which points into that string.
    held = v ? JSValueToStringCopy(ctx, v, nullptr) : nullptr;
    if (!held)
        return std::u16string_view();
    return std::u16string_view(reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(held)),
                               JSStringGetLength(held));
}
// (bytes, fatal, stream): the text, or null for malformed bytes when fatal;
// streaming, [text, bytes of a cut-short last sequence left out].
NATIVE(utf8Decode) {
    // Example of streaming: a chunk ending in E2 82, the first two of the three bytes of U+20AC,
    // gives the text before them and the number 2. The caller puts those two bytes in front of its
    // next chunk. Without streaming no count is asked for, and the result is the bare text.
    const bool stream = boolean(ctx, 2, count, args);
    std::size_t pending = 0;
    auto units = platform::utf8::decodeToUtf16(bytesOf(ctx, arg(0, count, args)),
                                               boolean(ctx, 1, count, args), stream ? &pending : nullptr);
    if (!units)
        return JSValueMakeNull(ctx);
    // Built from pointer and length, so a NUL among the units stays part of the text.
    JSStringRef s =
        JSStringCreateWithCharacters(reinterpret_cast<const JSChar*>(units->data()), units->size());
    JSValueRef textValue = JSValueMakeString(ctx, s);
    // The script value made just above keeps the characters alive by itself; this only gives back
    // the reference from the creation.
    JSStringRelease(s);
    if (!stream)
        return textValue;
    JSValueRef pair[2] = {textValue, num(ctx, static_cast<double>(pending))};
    return JSUtil::makeArray(ctx, 2, pair).value;
}
// (text): a Uint8Array of its UTF-8, lone surrogates as U+FFFD.
NATIVE(utf8Encode) {
    JSStringRef held = nullptr;
    // When the conversion to a string fails, `held` stays null and the result is the encoding of
    // an empty text.
    std::string bytes = platform::utf8::fromUtf16(unitsOf(ctx, arg(0, count, args), held));
    // Comes after the encoding, since the units were read out of this string.
    if (held)
        JSStringRelease(held);
    JSValueRef array =
        JSUtil::makeTypedArrayValue(ctx, kJSTypedArrayTypeUint8Array, bytes.data(), bytes.size(), false);
    return array ? array : JSValueMakeNull(ctx);
}
// (text, view): as many whole characters as fit written into the view;
// [units read, bytes written].
NATIVE(utf8EncodeInto) {
    JSStringRef held = nullptr;
    std::u16string_view units = unitsOf(ctx, arg(0, count, args), held);
    // Taken only after the text is converted: that conversion may call a toString of script, which
    // could detach the view's buffer and leave this pointer dangling.
    std::string_view target = bytesOf(ctx, arg(1, count, args));
    // bytesOf adds const for its reading callers; the memory is the script's own array and is
    // meant to be written here. The size keeps the writing within the view.
    auto done = platform::utf8::encodeInto(units, const_cast<char*>(target.data()), target.size());
    if (held)
        JSStringRelease(held);
    // The first number counts UTF-16 units, the second UTF-8 bytes. For the text "a" followed by
    // U+00E9 and a view of two bytes, the "a" takes one byte, the next character needs two and
    // does not fit, and the result is [1, 1].
    JSValueRef pair[2] = {num(ctx, static_cast<double>(done.read)),
                          num(ctx, static_cast<double>(done.written))};
    return JSUtil::makeArray(ctx, 2, pair).value;
}

// Script-engine services.
NATIVE(require) {
    std::string url = text(ctx, 0, count, args);
    // The engine is looked up from the calling context, so the script runs in the engine that
    // asked for it; a context without one makes the call do nothing.
    ScriptEngine* engine = ScriptEngine::fromContext(ctx);
    if (!engine)
        return undefined(ctx);
    // Only the game's own files run as page script: any other file of the
    // device would run with the page's rights, and its parse error would
    // show the page its first word. The host's resolver keeps to them (the
    // download cache, the open packages, the bundle and the game's
    // directories); without it only those directories are read.
    if (ScriptServices::instance().resolveScript) {
        // The name goes on unchanged, because with a resolver in place the resolver decides what
        // it stands for.
        engine->require(url);
        return undefined(ctx);
    }
    // The roots are worked out anew for each call, from the options and the context as they are
    // now. A relative name is looked up in the bundle, an absolute one must lie below one of the
    // roots, and a name that leads out through ".." comes back empty.
    std::string inside = module_paths::resolve(url, module_paths::roots(context_access::current()));
    if (inside.empty()) {
        Logger::log(LOG_ERROR, "NimboNative::require: %s is not a file of the game, refused.", url.c_str());
        return undefined(ctx);
    }
    // The canonical path is run rather than the text script gave, so the file loaded is the very
    // one that was checked.
    engine->require(inside);
    return undefined(ctx);
}
NATIVE(requireSource) {
    std::string source = text(ctx, 0, count, args);
    std::string url = text(ctx, 1, count, args);
    ScriptEngine* engine = ScriptEngine::fromContext(ctx);
    if (!engine)
        return undefined(ctx);
    // The holder keeps the native result alive until the next statement has converted it; without
    // it the conversion would have nothing to own its input.
    NativeValueHolder result(engine->evaluateScript(source.c_str(), url.c_str()));
    JSValueRef value = NativeValue::toJSValue(ctx, result.value);
    // A result with no script form is reported as undefined, so script is never handed a null
    // pointer.
    return value ? value : undefined(ctx);
}
NATIVE(gc) {
    (void)count;
    (void)args;
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx))
        engine->garbageCollect();
    return undefined(ctx);
}
NATIVE(uncaughtPromise) {
    // The reason is the second argument; the first is not read.
    JSValueRef reason = arg(1, count, args);
    if (ScriptEngine* engine = ScriptEngine::fromContext(ctx))
        engine->onUncaughtPromise(reason ? reason : JSValueMakeUndefined(ctx));
    return undefined(ctx);
}

// Canvas, screen and text.
JSValueRef metric(JSContextRef ctx, int which) {
    // Without the service every metric reads as 0. The number is a value of NimboNative::Metric,
    // so the order of that enum is part of the agreement with the service.
    return num(ctx, svc().screenMetric ? svc().screenMetric(which) : 0.0);
}
// Without the service the value is dropped and a later read gives 0.
void setMetric(int which, double value) {
    if (svc().setScreenMetric)
        svc().setScreenMetric(which, value);
}
NATIVE(getWindowInnerWidth) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::WINDOW_INNER_WIDTH);
}
NATIVE(getWindowInnerHeight) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::WINDOW_INNER_HEIGHT);
}
NATIVE(setCanvasStyleLeft) {
    setMetric(NimboNative::CANVAS_STYLE_LEFT, integer(ctx, 0, count, args));
    return undefined(ctx);
}
NATIVE(setCanvasStyleTop) {
    setMetric(NimboNative::CANVAS_STYLE_TOP, integer(ctx, 0, count, args));
    return undefined(ctx);
}
// A size given as undefined or null is no size: the canvas's own holds.
double styleSize(JSContextRef ctx, size_t count, Args args) {
    // NaN stands for "no size given". It cannot be confused with 0, which script may set as an
    // ordinary size, and it is the reason setMetric takes a double. A call without arguments
    // counts as "no size" too.
    JSValueRef v = arg(0, count, args);
    if (!v || JSValueIsUndefined(ctx, v) || JSValueIsNull(ctx, v))
        return std::nan("");
    return integer(ctx, 0, count, args);
}
NATIVE(setCanvasStyleWidth) {
    setMetric(NimboNative::CANVAS_STYLE_WIDTH, styleSize(ctx, count, args));
    return undefined(ctx);
}
NATIVE(setCanvasStyleHeight) {
    setMetric(NimboNative::CANVAS_STYLE_HEIGHT, styleSize(ctx, count, args));
    return undefined(ctx);
}
NATIVE(getCanvasStyleTop) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_STYLE_TOP);
}
NATIVE(getCanvasStyleLeft) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_STYLE_LEFT);
}
NATIVE(getCanvasStyleWidth) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_STYLE_WIDTH);
}
NATIVE(getCanvasStyleHeight) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_STYLE_HEIGHT);
}
NATIVE(setCanvasStyleTransform) {
    // The six numbers keep the order of the arguments. Each one that is left out is 0, not the
    // matching value of an identity matrix, so callers have to give all six.
    float m[6];
    for (size_t i = 0; i < 6; ++i)
        m[i] = real(ctx, i, count, args);
    // The array lives on this function's stack: the service has to copy what it wants to keep.
    if (svc().setCanvasStyleTransform)
        svc().setCanvasStyleTransform(m);
    return undefined(ctx);
}
// One declaration of the screen canvas's style (name, text as written),
// which the engine lays out against the window.
NATIVE(setCanvasStyleText) {
    if (svc().setCanvasStyleText)
        svc().setCanvasStyleText(text(ctx, 0, count, args), text(ctx, 1, count, args));
    return undefined(ctx);
}
// Where the screen canvas's box is shown: its place moved by its margins
// and transform.
NATIVE(getCanvasBoxLeft) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_BOX_LEFT);
}
NATIVE(getCanvasBoxTop) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::CANVAS_BOX_TOP);
}
NATIVE(getDevicePixelRatio) {
    (void)count;
    (void)args;
    return metric(ctx, NimboNative::DEVICE_PIXEL_RATIO);
}
NATIVE(createCanvas) {
    bool isScreen = boolean(ctx, 0, count, args);
    // Tested first so that script gets null and the log names the function.
    if (!svc().createCanvas) {
        missing("createCanvas");
        return JSValueMakeNull(ctx);
    }
    return handOver(ctx, svc().createCanvas(isScreen));
}
NATIVE(getContext) {
    JSValueRef v = arg(0, count, args);
    // Only a script object that wraps a native one gives a pointer here. No reference is dropped
    // for it afterwards, unlike with CallbackArg: the pointer is borrowed, and the argument keeps
    // the wrapper alive during the call.
    ScriptObject* canvas =
        (v && JSValueIsObject(ctx, v)) ? JSUtil::scriptObjectOf(JSValueToObject(ctx, v, nullptr)) : nullptr;
    int kind = integer(ctx, 1, count, args), option = integer(ctx, 2, count, args);
    // Null covers both a first argument that is no canvas and an unset service. The reference of a
    // context that is made is dropped in handOver.
    if (!canvas || !svc().getContext)
        return JSValueMakeNull(ctx);
    return handOver(ctx, svc().getContext(canvas, kind, option));
}
// The page's picture: (background, [canvas, left, top, width, height,
// background, group, ...], [parent, opacity, ...]) with the canvases bottom
// first and the faded elements they are in; entries that are no canvas
// object are left out, as is a group that names no earlier one.
NATIVE(setPageLayers) {
    // The range is tested before the cast, because casting a double outside the target's range is
    // undefined. 4278190080 passes as FF000000 in hexadecimal, while -1, NaN and 4294967296 all
    // become 0.
    const auto colour = [](double v) {
        return std::isfinite(v) && v >= 0 && v <= 4294967295.0 ? static_cast<std::uint32_t>(v) : 0u;
    };
    const std::uint32_t background = colour(number(ctx, 0, count, args));
    std::vector<NimboNativeServices::PageLayer> layers;
    // Gives the list object and, through the reference, its length. The length stays a double:
    // should it come out as NaN, the comparisons in the loops below fail and nothing is read. An
    // argument that is no object gives null and length 0.
    const auto listAt = [&](std::size_t index, double& length) -> JSObjectRef {
        JSValueRef list = arg(index, count, args);
        JSObjectRef array =
            list && JSValueIsObject(ctx, list) ? JSValueToObject(ctx, list, nullptr) : nullptr;
        length = 0;
        if (array) {
            JSStringRef name = JSStringCreateWithUTF8CString("length");
            length = JSUtil::toNumber(ctx, JSObjectGetProperty(ctx, array, name, nullptr));
            JSStringRelease(name);
        }
        return array;
    };
    double groupsLength = 0;
    // The groups are read before the layers because each layer's group number is checked against
    // how many there are.
    JSObjectRef groupList = listAt(2, groupsLength);
    std::vector<NimboNativeServices::PageGroup> groups;
    // Two entries make a group, and an incomplete last pair is ignored: with length 5 the loop
    // reads at 0 and 2 and stops at 4. At most 4096 groups are read, however long the list claims
    // to be.
    for (unsigned i = 0; groupList && i + 2 <= groupsLength && i < 2u * 4096; i += 2) {
        const double parent = JSUtil::toNumber(ctx, JSObjectGetPropertyAtIndex(ctx, groupList, i, nullptr));
        const double opacity =
            JSUtil::toNumber(ctx, JSObjectGetPropertyAtIndex(ctx, groupList, i + 1, nullptr));
        NimboNativeServices::PageGroup group;
        // A parent counts only when it is already in the vector, so the first group never has one
        // and no cycle can form. Any other number, NaN included, becomes -1. The group is added
        // all the same, which keeps its index equal to its position in the script's list.
        group.parent =
            parent >= 0 && parent < static_cast<double>(groups.size()) ? static_cast<int>(parent) : -1;
        // A value that is not finite means fully opaque; the others are held between 0 and 1, so
        // 1.5 becomes 1.
        group.opacity = std::isfinite(opacity) ? static_cast<float>(std::clamp(opacity, 0.0, 1.0)) : 1.0f;
        groups.push_back(group);
    }
    double length = 0;
    JSObjectRef array = listAt(1, length);
    const auto at = [&](unsigned i) { return JSObjectGetPropertyAtIndex(ctx, array, i, nullptr); };
    // Seven entries make a layer, with the same treatment of an incomplete tail and the same cap
    // of 4096: a length of 15 gives layers at 0 and 7.
    for (unsigned i = 0; array && i + 7 <= length && i < 7u * 4096; i += 7) {
        JSValueRef canvas = at(i);
        // The pointer is borrowed from the wrapper and no reference is taken, so a service that
        // keeps a canvas beyond the call must take its own.
        ScriptObject* object = canvas && JSValueIsObject(ctx, canvas)
                                   ? JSUtil::scriptObjectOf(JSValueToObject(ctx, canvas, nullptr))
                                   : nullptr;
        // Null: an element's background alone.
        if (!object && !(canvas && JSValueIsNull(ctx, canvas)))
            continue;
        NimboNativeServices::PageLayer layer;
        layer.canvas = object;
        float* box[4] = {&layer.left, &layer.top, &layer.width, &layer.height};
        // Entries 1 to 4 of the layer fill left, top, width and height in that order; one that is
        // not finite becomes 0.
        for (unsigned k = 0; k < 4; k++) {
            const double v = JSUtil::toNumber(ctx, at(i + 1 + k));
            *box[k] = std::isfinite(v) ? static_cast<float>(v) : 0.0f;
        }
        layer.background = colour(JSUtil::toNumber(ctx, at(i + 5)));
        const double group = JSUtil::toNumber(ctx, at(i + 6));
        // NaN fails both comparisons, so a missing or unknown group gives -1, the layer outside
        // any group.
        layer.group = group >= 0 && group < static_cast<double>(groups.size()) ? static_cast<int>(group) : -1;
        layers.push_back(layer);
    }
    // Called even when both lists are empty. Each call passes the whole picture, not a change to
    // the last one.
    if (svc().setPageLayers)
        svc().setPageLayers(background, layers, groups);
    return undefined(ctx);
}
NATIVE(nrSetCanvasScaleFactor) {
    float f = real(ctx, 0, count, args), sx = real(ctx, 1, count, args), sy = real(ctx, 2, count, args);
    if (svc().setCanvasScaleFactor)
        svc().setCanvasScaleFactor(f, sx, sy);
    return undefined(ctx);
}
NATIVE(toDataUrl) {
    // Every conversion first: a valueOf may shrink or detach the view's
    // buffer, so its bytes are taken only when no script can run any more.
    int width = integer(ctx, 1, count, args), height = integer(ctx, 2, count, args);
    TypedArrayData pixels(ctx, arg(0, count, args));
    if (!svc().toDataUrl) {
        missing("toDataUrl");
        return str(ctx, std::string());
    }
    // The bytes are lent for the length of this call only.
    return str(ctx, svc().toDataUrl(pixels.bytes, static_cast<size_t>(pixels.byteLength), width, height));
}
NATIVE(saveToFile) {
    std::string name = text(ctx, 0, count, args), dataUrl = text(ctx, 1, count, args);
    if (svc().saveToFile)
        svc().saveToFile(name, dataUrl);
    else
        missing("saveToFile");
    return undefined(ctx);
}
NATIVE(gameLoadFont) {
    std::string path = text(ctx, 0, count, args);
    // The fallback has the members name and path, both empty, so script can read them without a
    // special case.
    return str(ctx, svc().loadFont ? svc().loadFont(path) : std::string("{\"name\":\"\",\"path\":\"\"}"));
}
NATIVE(gameLoadFontData) {
    TypedArrayData bytes(ctx, arg(0, count, args));
    // An argument without bytes gets the same answer as an unset service.
    if (!svc().loadFontData || !bytes.bytes)
        return str(ctx, std::string("{\"name\":\"\",\"path\":\"\"}"));
    return str(ctx, svc().loadFontData(static_cast<const std::uint8_t*>(bytes.bytes),
                                       static_cast<std::size_t>(bytes.byteLength)));
}
NATIVE(getTextHeight) {
    std::string font = text(ctx, 0, count, args), value = text(ctx, 1, count, args);
    float size = real(ctx, 2, count, args);
    bool bold = boolean(ctx, 3, count, args), italic = boolean(ctx, 4, count, args);
    return num(ctx, svc().textHeight ? svc().textHeight(font, value, size, bold, italic) : 0.0);
}

// Options, frame rate, resources, timers, clock, log.
NATIVE(parseUrl) {
    // A refused address comes back as null.
    return optionalText(ctx, NimboNative::parseUrl(text(ctx, 0, count, args), text(ctx, 1, count, args)));
}
NATIVE(getOption) {
    return optionalText(ctx, NimboNative::getOption(text(ctx, 0, count, args)));
}
NATIVE(setFrameRate) {
    NimboNative::setFrameRate(integer(ctx, 0, count, args));
    return undefined(ctx);
}

// The request body: all of a string's UTF-8 bytes (a NUL inside it is sent
// too), all bytes of a typed array or ArrayBuffer, nothing for any other value.
void readBody(JSContextRef ctx, JSValueRef v, ScriptRequest& request) {
    // Without the argument hasBody is not touched here, so no body is marked as present.
    if (!v)
        return;
    if (JSValueIsString(ctx, v)) {
        request.body = JSUtil::toStdString(ctx, v);
        request.hasBody = true;
    } else if (ScriptValue(ctx, v).typedArrayType() < 10) {
        // The bytes are copied into the request, which therefore does not depend on the script's
        // buffer once this returns.
        TypedArrayData bytes(ctx, v);
        if (bytes.bytes)
            request.body.assign(static_cast<const char*>(bytes.bytes), static_cast<size_t>(bytes.byteLength));
        // Set even when the array has no bytes: an empty body is not the same as no body.
        request.hasBody = true;
    }
}

// Serves both argument layouts. The short one is url and callback, with the method "get"; the long
// one is url, method, headers, body, binary, callback and timeout. The return value is a request
// number only for the long form of Load and Http; LoadSync and the short form give undefined,
// whatever happened.
JSValueRef sendRequest(JSContextRef ctx, ScriptRequest::Kind kind, bool twoArgs, size_t count, Args args) {
    ScriptRequest request;
    request.kind = kind;
    request.url = text(ctx, 0, count, args);
    // Taken before the early returns below, all of which then give the reference back through the
    // destructor.
    CallbackArg callback(ctx, twoArgs ? 1 : 5, count, args);
    if (twoArgs) {
        request.method = "get";
    } else {
        request.method = text(ctx, 1, count, args);
        request.headers = text(ctx, 2, count, args);
        readBody(ctx, arg(3, count, args), request);
        request.binary = boolean(ctx, 4, count, args);
        // A negative timeout would become a huge unsigned one: it takes the
        // manager's default instead.
        double timeout = number(ctx, 6, count, args);
        // Fractions are cut off, so 1500.9 becomes 1500. NaN fails the comparison, and values from
        // 4294967296 on would not fit into 32 bits; both become 0, just as negative ones do.
        request.timeoutMs = timeout > 0 && timeout < 4294967296.0 ? static_cast<std::uint32_t>(timeout) : 0;
    }
    // Lent to the service: CallbackArg drops its reference when this function returns, so a
    // request that is answered later needs its own.
    request.callback = callback.object;
    bool wantsId = kind != ScriptRequest::LoadSync && !twoArgs;
    // Nobody would hear the outcome, so the request is not sent at all; where a number is
    // expected, -1 says so.
    if (!callback.object)
        return wantsId ? num(ctx, -1) : undefined(ctx);
    if (!svc().request) {
        Logger::log(LOG_ERROR, "NimboNative: no network for %s", request.url.c_str());
        return wantsId ? num(ctx, -1) : undefined(ctx);
    }
    // The request is sent in every case; for calls that return undefined its number is simply not
    // passed on.
    double id = svc().request(request);
    return wantsId ? num(ctx, id) : undefined(ctx);
}
// loadResource with an argument count it does not know: the call is refused
// with a logged error, and the callback object among the arguments (the last
// object that is no byte array) hears onError in a later turn, so that the
// caller does not wait for an answer that never comes.
JSValueRef refuseLoadResource(JSContextRef ctx, size_t count, Args args) {
    std::string url = text(ctx, 0, count, args);
    Logger::log(LOG_ERROR, "NimboNative::loadResource: %zu arguments for %s; it takes 2 or 7", count,
                url.c_str());
    // The test compares before it decrements: with 4 arguments i runs through 3, 2 and 1. Index 0,
    // the url, is never tried, and with no or one argument the body does not run, so the unsigned
    // counter's wrap at zero is never used as an index.
    for (size_t i = count; i-- > 1;) {
        if (!JSValueIsObject(ctx, args[i]) || ScriptValue(ctx, args[i]).typedArrayType() < 10)
            continue;
        CallbackArg callback(ctx, i, count, args);
        if (!callback.object)
            break;
        // A reference of its own, copied into the posted task. The one in `callback` is gone when
        // this scope ends, long before the task runs.
        ScriptRef<ScriptObject> held(callback.object);
        // The url is script's text and may hold quotes or backslashes; toJSON adds the surrounding
        // quotes and the escapes that keep the message valid JSON.
        std::string error = "{\"url\":" + ScriptValue(ctx, JSUtil::makeString(ctx, url).value).toJSON() +
                            ",\"path\":\"\",\"code\":-1}";
        AsyncTaskPool::postToMainThread([held, error] {
            // Only a view of the text: the task's own copy of `error` has to outlive the call, and
            // it does, since it is part of the lambda.
            NativeValue message = NativeValue::viewString(error.data(), error.size());
            CoreObject::callMethodById(held.get(), RESULT_IGNORE, ScriptNames::ON_ERROR, 1, &message)
                .destroy();
        });
        break;
    }
    return num(ctx, -1);
}
NATIVE(loadResource) {
    // The number of arguments alone picks the layout, so script must pass exactly 2 or 7, even if
    // some of them are undefined.
    if (count == 2)
        return sendRequest(ctx, ScriptRequest::Load, true, count, args);
    if (count == 7)
        return sendRequest(ctx, ScriptRequest::Load, false, count, args);
    return refuseLoadResource(ctx, count, args);
}
NATIVE(loadResourceSync) {
    // The count is not checked here: arguments left out take the defaults of the conversions, but
    // without the sixth, the callback, nothing is loaded.
    return sendRequest(ctx, ScriptRequest::LoadSync, false, count, args);
}
NATIVE(httpRequest) {
    return sendRequest(ctx, ScriptRequest::Http, false, count, args);
}
NATIVE(abortNetworkTask) {
    int id = integer(ctx, 0, count, args);
    // A request that could not be started gave script -1; aborting that number is quietly ignored.
    if (id >= 0 && svc().abortRequest)
        svc().abortRequest(id);
    return undefined(ctx);
}
NATIVE(readResource) {
    std::string url = text(ctx, 0, count, args);
    CallbackArg callback(ctx, 1, count, args);
    int mode = integer(ctx, 2, count, args);
    bool async = boolean(ctx, 3, count, args);
    // Both the content and an error are told through the callback, so without one there is nothing
    // to do.
    if (!callback.object)
        return undefined(ctx);
    if (svc().readResource) {
        svc().readResource(url, callback.object, mode, async);
    } else {
        // Without the file services nothing can be found: the answer of an
        // absent file.
        missing("readResource");
        // The temporary array lives until the end of this whole statement, which is long enough
        // for the call that reads it. The error text is empty.
        CoreObject::callMethodById(callback.object, RESULT_IGNORE, ScriptNames::ON_ERROR, 1,
                                   std::array<NativeValue, 1>{NativeValue::viewString("", 0)}.data());
    }
    return undefined(ctx);
}
NATIVE(addTimer) {
    JSValueRef v = arg(0, count, args);
    // Comes with a counted reference, or null when the argument is no function.
    CoreFunction* function = v ? CoreFunction::fromValue(ctx, v) : nullptr;
    int delay = integer(ctx, 1, count, args);
    bool repeat = boolean(ctx, 2, count, args);
    // Stays 0 when no timer was set, be it for want of a function or of the service.
    double id = 0;
    if (function) {
        if (svc().addTimer)
            id = svc().addTimer(function, delay, repeat);
        else
            missing("addTimer");
        // Dropped whether or not a timer was made: the service must hold its own reference for as
        // long as the timer may fire.
        function->decRef();
    }
    return num(ctx, id);
}
NATIVE(removeTimer) {
    int id = integer(ctx, 0, count, args);
    if (svc().removeTimer)
        svc().removeTimer(id);
    return undefined(ctx);
}
NATIVE(performanceNow) {
    (void)count;
    (void)args;
    return num(ctx, NimboNative::performanceNow());
}
NATIVE(log) {
    int level = integer(ctx, 0, count, args);
    NimboNative::log(level, text(ctx, 1, count, args));
    return undefined(ctx);
}
NATIVE(sendInfoToPlugin) {
    NimboNative::sendInfoToPlugin(text(ctx, 0, count, args));
    return undefined(ctx);
}

// Storage.
// Storage keys and values as UTF-8 of their UTF-16 units, every NUL kept and
// a lone surrogate (which has no UTF-8 form) read as U+FFFD, so that what is
// stored reads back the same from either back-end.
std::string storageText(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = arg(i, count, args);
    // The same text that script's own string conversion gives for a value left out, so a call
    // without a key works on the key "undefined".
    if (!v)
        return "undefined";
    JSStringRef s = JSUtil::toStringCopy(ctx, v);
    // A value whose conversion fails is stored or looked up as an empty text.
    if (!s)
        return std::string();
    // Reads by length, not up to a NUL: "a", NUL, "b" gives three bytes. A lone D800 gives EF BF
    // BD, the UTF-8 of U+FFFD.
    std::string out = platform::utf8::fromUtf16(std::u16string_view(
        reinterpret_cast<const char16_t*>(JSStringGetCharactersPtr(s)), JSStringGetLength(s)));
    JSStringRelease(s);
    return out;
}
NATIVE(localStorageGetItemKeyList) {
    (void)count;
    (void)args;
    // The fallback is a bare array, while the session list below is an object with the member
    // "keys"; the two shapes have to stay different for their callers.
    return str(ctx, svc().storageKeyList ? svc().storageKeyList() : std::string("[]"));
}
NATIVE(sessionStorageGetItemKeyList) {
    (void)count;
    (void)args;
    return str(ctx, svc().sessionKeyList ? svc().sessionKeyList() : std::string("{\"keys\":[]}"));
}
// undefined once stored; false when the store refused the write (over its
// size limit), which the shim turns into the browser's quota error.
JSValueRef storageSet(JSContextRef ctx, bool session, size_t count, Args args) {
    std::string key = storageText(ctx, 0, count, args), value = storageText(ctx, 1, count, args);
    // Preferred because it reports a refused write. storageSet gives no verdict, so a write
    // through it always looks stored to script.
    if (svc().storageTrySet) {
        if (!svc().storageTrySet(session, key, value))
            return JSValueMakeBoolean(ctx, false);
    } else if (svc().storageSet) {
        svc().storageSet(session, key, value);
    } else {
        missing(session ? "sessionStorageSetItem" : "localStorageSetItem");
    }
    return undefined(ctx);
}
JSValueRef storageGet(JSContextRef ctx, bool session, size_t count, Args args) {
    std::string key = storageText(ctx, 0, count, args);
    // Null means that the key is absent, or that there is no store; an empty stored text stays an
    // empty text.
    return optionalText(ctx, svc().storageGet ? svc().storageGet(session, key) : std::nullopt);
}
JSValueRef storageRemove(JSContextRef ctx, bool session, size_t count, Args args) {
    std::string key = storageText(ctx, 0, count, args);
    if (svc().storageRemove)
        svc().storageRemove(session, key);
    return undefined(ctx);
}
JSValueRef storageClear(JSContextRef ctx, bool session) {
    if (svc().storageClear)
        svc().storageClear(session);
    return undefined(ctx);
}
// The eight callbacks from here on differ only in the operation and in the flag that picks the
// store: false for local, true for session.
NATIVE(localStorageSetItem) {
    return storageSet(ctx, false, count, args);
}
NATIVE(localStorageGetItem) {
    return storageGet(ctx, false, count, args);
}
NATIVE(localStorageRemoveItem) {
    return storageRemove(ctx, false, count, args);
}
NATIVE(localStorageClear) {
    (void)count;
    (void)args;
    return storageClear(ctx, false);
}
NATIVE(sessionStorageSetItem) {
    return storageSet(ctx, true, count, args);
}
NATIVE(sessionStorageGetItem) {
    return storageGet(ctx, true, count, args);
}
NATIVE(sessionStorageRemoveItem) {
    return storageRemove(ctx, true, count, args);
}
NATIVE(sessionStorageClear) {
    (void)count;
    (void)args;
    return storageClear(ctx, true);
}

NATIVE(capability) {
    // True for the exact name "Promise" alone.
    return boolean(ctx, NimboNative::capability(text(ctx, 0, count, args)));
}
NATIVE(sendFpsLog) {
    std::string line = text(ctx, 0, count, args);
    int type = integer(ctx, 1, count, args);
    if (svc().fpsLog)
        svc().fpsLog(line, type);
    return undefined(ctx);
}

// Display list.
NimboNativeServices::DisplayList& dl() {
    // The display list's operations form a group of their own within the services, and each slot
    // in it can be unset independently of the others.
    return svc().displayList;
}
// Writes the warning and always returns true; the callers here ignore the result and choose their
// own answer.
bool noDisplayList(const char* function) {
    Logger::log(LOG_WARNING, "%s no displaylist!", function);
    return true;
}
NATIVE(nrInit) {
    (void)count;
    (void)args;
    if (dl().init)
        dl().init();
    return undefined(ctx);
}
NATIVE(nrSetRenderMode) {
    int mode = integer(ctx, 0, count, args);
    if (dl().setRenderMode)
        dl().setRenderMode(mode);
    return undefined(ctx);
}
NATIVE(nrResize) {
    float w = real(ctx, 0, count, args), h = real(ctx, 1, count, args);
    if (dl().resize)
        dl().resize(w, h);
    return undefined(ctx);
}
NATIVE(nrUpdate) {
    TypedArrayData buffer(ctx, arg(0, count, args));
    // Called even when the argument held no bytes, so the service must cope with an empty buffer.
    // The bytes are lent for this call only.
    if (dl().update)
        dl().update(buffer.bytes, static_cast<size_t>(buffer.byteLength));
    return undefined(ctx);
}
NATIVE(nrUpdateCallbackList) {
    float dt = real(ctx, 0, count, args);
    if (dl().tickCallbacks)
        dl().tickCallbacks(dt);
    return undefined(ctx);
}
NATIVE(nrRender) {
    (void)count;
    (void)args;
    if (dl().render)
        dl().render();
    return undefined(ctx);
}
NATIVE(nrRenderDisplayObject) {
    int id = integer(ctx, 0, count, args);
    float a = real(ctx, 1, count, args);
    bool flag = boolean(ctx, 2, count, args);
    float b = real(ctx, 3, count, args), c = real(ctx, 4, count, args), d = real(ctx, 5, count, args),
          e = real(ctx, 6, count, args);
    // The flag stands third among the script's arguments but second in the service's parameters;
    // the numbers keep their order around it.
    if (dl().renderDisplayObject)
        dl().renderDisplayObject(id, flag, a, b, c, d, e);
    return undefined(ctx);
}
NATIVE(nrRenderDisplayObject2) {
    int id = integer(ctx, 0, count, args);
    float x = real(ctx, 1, count, args), y = real(ctx, 2, count, args);
    bool flag = boolean(ctx, 3, count, args);
    // Here script passes the flag last, and it moves to second place as well.
    if (dl().renderDisplayObject2)
        dl().renderDisplayObject2(id, flag, x, y);
    return undefined(ctx);
}
NATIVE(nrSendTextFieldData) {
    int id = integer(ctx, 0, count, args);
    std::string value = text(ctx, 1, count, args);
    if (dl().sendTextFieldData)
        dl().sendTextFieldData(id, value);
    return undefined(ctx);
}
JSValueRef convertPoint(JSContextRef ctx, bool toGlobal, size_t count, Args args) {
    int id = integer(ctx, 0, count, args);
    float x = real(ctx, 1, count, args), y = real(ctx, 2, count, args);
    // A reference to the slot, not a copy. Both directions take the same id and point and return a
    // text.
    auto& op = toGlobal ? dl().localToGlobal : dl().globalToLocal;
    if (!op) {
        noDisplayList(toGlobal ? "nrLocalToGlobal" : "nrGlobalToLocal");
        // Keeps the form "x,y" that script splits, with the origin as the answer.
        return str(ctx, "0,0");
    }
    return str(ctx, op(id, x, y));
}
NATIVE(nrLocalToGlobal) {
    return convertPoint(ctx, true, count, args);
}
NATIVE(nrGlobalToLocal) {
    return convertPoint(ctx, false, count, args);
}
NATIVE(nrGetPixels) {
    int x = integer(ctx, 0, count, args), y = integer(ctx, 1, count, args);
    int w = integer(ctx, 2, count, args), h = integer(ctx, 3, count, args);
    JSValueRef target = arg(4, count, args);
    if (!target || !dl().getPixels)
        return undefined(ctx);
    // The view is opened after the four numbers are converted, as their conversion may run script
    // that detaches the buffer. The pixels are written straight into the script's array, and the
    // byte length tells the service how much room there is.
    WritableTypedArrayData view(ctx, target);
    // A target that is no byte array, or has no bytes, is left alone without a message.
    if (view.bytes)
        dl().getPixels(x, y, w, h, view.bytes, static_cast<size_t>(view.byteLength));
    return undefined(ctx);
}
NATIVE(nrActiveBuffer) {
    int a = integer(ctx, 0, count, args), b = integer(ctx, 1, count, args), c = integer(ctx, 2, count, args);
    if (dl().activeBuffer)
        dl().activeBuffer(a, b, c);
    return undefined(ctx);
}
NATIVE(nrSetCustomFont) {
    std::string name = text(ctx, 0, count, args), path = text(ctx, 1, count, args);
    if (dl().setCustomFont)
        dl().setCustomFont(name, path);
    return undefined(ctx);
}
// The four callbacks below share this and differ in `which`: 0 and 1 are the width and height of
// the text field, 2 and 3 those of its text. The name is only for the warning; -1 is the answer
// when the slot is unset.
JSValueRef textMetric(JSContextRef ctx, int which, const char* function, size_t count, Args args) {
    int id = integer(ctx, 0, count, args);
    if (!dl().textMetric) {
        noDisplayList(function);
        return num(ctx, -1);
    }
    return num(ctx, dl().textMetric(which, id));
}
NATIVE(nrGetTextFieldWidth) {
    return textMetric(ctx, 0, "nrGetTextFieldWidth", count, args);
}
NATIVE(nrGetTextFieldHeight) {
    return textMetric(ctx, 1, "nrGetTextFieldHeight", count, args);
}
NATIVE(nrGetTextWidth) {
    return textMetric(ctx, 2, "nrGetTextWidth", count, args);
}
NATIVE(nrGetTextHeight) {
    return textMetric(ctx, 3, "nrGetTextHeight", count, args);
}

#undef NATIVE

// The string is the name script calls, and it need not match the callback's: btoaAtob is reached
// as "btoa_atob". A callback without a row here is out of script's reach.
const ScriptFunctionEntry kTable[] = {
    {"getUserAgent", getUserAgent},
    {"getPlatform", getPlatform},
    {"getSystemInfo", getSystemInfo},
    {"getVersion", getVersion},
    {"loglevel", loglevel},
    {"reload", reload},
    {"alert", alert},
    {"enableConsole", enableConsole},
    {"loadArchive", loadArchive},
    {"setKeepScreenOn", setKeepScreenOn},
    {"getBatteryInfo", getBatteryInfo},
    {"setClipboardData", setClipboardData},
    {"getClipboardData", getClipboardData},
    {"onNetworkStatusChange", onNetworkStatusChange},
    {"getNetworkType", getNetworkType},
    {"setScreenBrightness", setScreenBrightness},
    {"getScreenBrightness", getScreenBrightness},
    {"startSensor", startSensor},
    {"stopSensor", stopSensor},
    {"vibrate", vibrate},
    {"btoa_atob", btoaAtob},
    {"require", require},
    {"requireSource", requireSource},
    {"gc", gc},
    {"uncaughtPromise", uncaughtPromise},
    {"getWindowInnerWidth", getWindowInnerWidth},
    {"getWindowInnerHeight", getWindowInnerHeight},
    {"setCanvasStyleLeft", setCanvasStyleLeft},
    {"setCanvasStyleTop", setCanvasStyleTop},
    {"setCanvasStyleWidth", setCanvasStyleWidth},
    {"setCanvasStyleHeight", setCanvasStyleHeight},
    {"getCanvasStyleTop", getCanvasStyleTop},
    {"getCanvasStyleLeft", getCanvasStyleLeft},
    {"getCanvasStyleWidth", getCanvasStyleWidth},
    {"getCanvasStyleHeight", getCanvasStyleHeight},
    {"setCanvasStyleTransform", setCanvasStyleTransform},
    {"getDevicePixelRatio", getDevicePixelRatio},
    {"createCanvas", createCanvas},
    {"getContext", getContext},
    {"nrSetCanvasScaleFactor", nrSetCanvasScaleFactor},
    {"getOption", getOption},
    {"setFrameRate", setFrameRate},
    {"loadResource", loadResource},
    {"loadResourceSync", loadResourceSync},
    {"httpRequest", httpRequest},
    {"abortNetworkTask", abortNetworkTask},
    {"readResource", readResource},
    {"addTimer", addTimer},
    {"removeTimer", removeTimer},
    {"performanceNow", performanceNow},
    {"log", log},
    {"sendInfoToPlugin", sendInfoToPlugin},
    {"localStorageGetItemKeyList", localStorageGetItemKeyList},
    {"localStorageSetItem", localStorageSetItem},
    {"localStorageGetItem", localStorageGetItem},
    {"localStorageRemoveItem", localStorageRemoveItem},
    {"localStorageClear", localStorageClear},
    {"sessionStorageSetItem", sessionStorageSetItem},
    {"sessionStorageGetItem", sessionStorageGetItem},
    {"sessionStorageRemoveItem", sessionStorageRemoveItem},
    {"sessionStorageClear", sessionStorageClear},
    {"sessionStorageGetItemKeyList", sessionStorageGetItemKeyList},
    {"capability", capability},
    {"sendFpsLog", sendFpsLog},
    {"nrInit", nrInit},
    {"nrSetRenderMode", nrSetRenderMode},
    {"nrResize", nrResize},
    {"nrUpdate", nrUpdate},
    {"nrUpdateCallbackList", nrUpdateCallbackList},
    {"nrRender", nrRender},
    {"nrRenderDisplayObject", nrRenderDisplayObject},
    {"nrRenderDisplayObject2", nrRenderDisplayObject2},
    {"nrSendTextFieldData", nrSendTextFieldData},
    {"nrLocalToGlobal", nrLocalToGlobal},
    {"nrGlobalToLocal", nrGlobalToLocal},
    {"nrGetPixels", nrGetPixels},
    {"nrActiveBuffer", nrActiveBuffer},
    {"nrSetCustomFont", nrSetCustomFont},
    {"nrGetTextFieldWidth", nrGetTextFieldWidth},
    {"nrGetTextFieldHeight", nrGetTextFieldHeight},
    {"nrGetTextWidth", nrGetTextWidth},
    {"nrGetTextHeight", nrGetTextHeight},
    {"toDataUrl", toDataUrl},
    {"saveToFile", saveToFile},
    {"gameLoadFont", gameLoadFont},
    {"getTextHeight", getTextHeight},
    {"parseUrl", parseUrl},
    {"utf8Decode", utf8Decode},
    {"utf8Encode", utf8Encode},
    {"utf8EncodeInto", utf8EncodeInto},
    {"setCanvasStyleText", setCanvasStyleText},
    {"getCanvasBoxLeft", getCanvasBoxLeft},
    {"getCanvasBoxTop", getCanvasBoxTop},
    {"gameLoadFontData", gameLoadFontData},
    {"setPageLayers", setPageLayers},
};

// Stops the build when a row is added or lost by accident; a deliberate change of the table has to
// change this number too.
static_assert(sizeof(kTable) / sizeof(kTable[0]) == 95, "nimbo_native has 95 functions");

} // namespace

// The table has static storage, so the pointer stays valid for the life of the process. There is
// no closing entry: readers need bindingCount to know where it ends.
const ScriptFunctionEntry* NimboNative::bindingTable() {
    return kTable;
}
std::size_t NimboNative::bindingCount() {
    return sizeof(kTable) / sizeof(kTable[0]);
}

void installNimboNative(JSContextRef ctx, JSObjectRef target) {
    // Without a context or a target nothing is installed, and the caller is not told.
    if (!ctx || !target)
        return;
    ScriptValue object(ctx, JSUtil::makeObject(ctx));
    // The functions are defined before the object becomes reachable from the target, so script
    // never sees it half filled.
    object.defineFunctions(kTable, NimboNative::bindingCount());
    // Uses the context's own target object, so each script context that is set up gets its own
    // nimbo_native over the one shared table.
    ScriptValue(ctx, target).setProperty("nimbo_native", object.value);
}

} // namespace nimbo
