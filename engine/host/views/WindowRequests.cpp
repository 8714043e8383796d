#include "engine/host/views/WindowRequests.h"

#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

namespace {

using Args = const JSValueRef[];

JSValueRef lockPointer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    auto& requests = WindowRequests::shared();
    return JSValueMakeBoolean(ctx, requests.lockPointer && requests.lockPointer());
}

JSValueRef unlockPointer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    auto& requests = WindowRequests::shared();
    if (requests.unlockPointer)
        requests.unlockPointer();
    return JSValueMakeUndefined(ctx);
}

JSValueRef setFullscreen(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    auto& requests = WindowRequests::shared();
    JSValueRef on = JSUtil::arg(0, count, args);
    const bool asked = requests.setFullscreen && requests.setFullscreen(on && JSValueToBoolean(ctx, on));
    return JSValueMakeBoolean(ctx, asked);
}

const ScriptFunctionEntry kFunctions[] = {
    {"lockPointer", lockPointer},
    {"unlockPointer", unlockPointer},
    {"setFullscreen", setFullscreen},
};

void installWindowControl(JSContextRef ctx, JSObjectRef target) {
    ScriptValue object(ctx, JSUtil::makeObject(ctx));
    object.defineFunctions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
    ScriptValue(ctx, target).setProperty("windowControl", object.value);
}

} // namespace

WindowRequests& WindowRequests::shared() {
    static WindowRequests requests;
    return requests;
}

void installWindowRequests() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Window, installWindowControl);
}

} // namespace nimbo
