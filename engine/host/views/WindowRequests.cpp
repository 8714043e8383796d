/*
 * Bridges script calls to whatever handlers the window's input has placed in one shared
 * WindowRequests. installWindowRequests registers an installer for the Window slot, which puts a
 * windowControl object holding the four functions of kFunctions on its target. Each function looks
 * up the shared handlers anew on every call, so handlers set or cleared after installation take
 * effect at once.
 */
#include "engine/host/views/WindowRequests.h"

#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"

namespace nimbo {

namespace {

using Args = const JSValueRef[];

JSValueRef lockPointer(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    auto& requests = WindowRequests::shared();
    // The handler is tested first because calling an empty std::function throws; with none set the
    // script gets false.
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
    // A null argument counts as false, which asks to leave the whole screen.
    const bool asked = requests.setFullscreen && requests.setFullscreen(on && JSValueToBoolean(ctx, on));
    return JSValueMakeBoolean(ctx, asked);
}

// [width, height, availWidth, availHeight, windowX, windowY], or null.
JSValueRef screenArea(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    auto& requests = WindowRequests::shared();
    WindowRequests::ScreenArea area;
    if (!requests.screenArea || !requests.screenArea(area))
        return JSValueMakeNull(ctx);
    const JSValueRef sides[] = {
        JSValueMakeNumber(ctx, area.width),      JSValueMakeNumber(ctx, area.height),
        JSValueMakeNumber(ctx, area.availWidth), JSValueMakeNumber(ctx, area.availHeight),
        JSValueMakeNumber(ctx, area.windowX),    JSValueMakeNumber(ctx, area.windowY)};
    // The count must match the entries of sides, whose order the script relies on.
    return JSObjectMakeArray(ctx, 6, sides, nullptr);
}

const ScriptFunctionEntry kFunctions[] = {
    {"screenArea", screenArea},
    {"lockPointer", lockPointer},
    {"unlockPointer", unlockPointer},
    {"setFullscreen", setFullscreen},
};

void installWindowControl(JSContextRef ctx, JSObjectRef target) {
    ScriptValue object(ctx, JSUtil::makeObject(ctx));
    // The count comes from the array's size, so a new table entry needs no change here.
    object.defineFunctions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
    ScriptValue(ctx, target).setProperty("windowControl", object.value);
}

} // namespace

WindowRequests& WindowRequests::shared() {
    // Built on the first call and kept until the process exits.
    static WindowRequests requests;
    return requests;
}

void installWindowRequests() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Window, installWindowControl);
}

} // namespace nimbo
