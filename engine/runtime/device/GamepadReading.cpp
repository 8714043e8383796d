#include "engine/runtime/device/GamepadReading.h"

#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/JSUtil.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/gamepad/Gamepads.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cmath>
#include <cstdint>

namespace nimbo {

namespace {

// The context the pads were last handed to, and the reading's version then:
// a page that (re)starts the reading is told at the next tick.
const NativeContext* gToldContext = nullptr;
std::uint64_t gToldVersion = 0;
bool gWanted = false;

void poll(NativeContext& context) {
    platform::Gamepads& pads = platform::Gamepads::shared();
    if (!pads.started() || &context != gToldContext || !gWanted)
        return;
    pads.poll(context.performance.now());
    if (pads.version() == gToldVersion)
        return;
    gToldVersion = pads.version();
    if (context.scriptEngine)
        context.scriptEngine->onGamepads();
}

using Args = const JSValueRef[];

double number(JSContextRef ctx, size_t i, size_t count, Args args) {
    JSValueRef v = JSUtil::arg(i, count, args);
    const double d = v ? JSUtil::toNumber(ctx, v) : 0.0;
    return std::isnan(d) ? 0.0 : d;
}

// start(): true when the pads can be read.
JSValueRef start(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    const bool ok = platform::Gamepads::shared().start();
    gWanted = ok;
    gToldContext = NativeContext::current();
    // Told at the next tick even when nothing changed since another page was.
    gToldVersion = platform::Gamepads::shared().version() - 1;
    return JSValueMakeBoolean(ctx, ok);
}

// read(): JSON text of the slots, each null or {serial, id, standard,
// timestamp, buttons: [value, pressed, touched, ...], axes, rumble}.
JSValueRef read(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t, Args, JSValueRef*) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
    out.StartArray();
    for (const platform::Gamepad& pad : platform::Gamepads::shared().slots()) {
        if (!pad.serial) {
            out.Null();
            continue;
        }
        out.StartObject();
        out.Key("serial");
        out.Uint64(pad.serial);
        out.Key("id");
        out.String(pad.id.c_str(), static_cast<rapidjson::SizeType>(pad.id.size()));
        out.Key("standard");
        out.Bool(pad.standard);
        out.Key("timestamp");
        out.Double(pad.timestamp);
        out.Key("buttons");
        out.StartArray();
        for (const platform::GamepadButton& b : pad.buttons) {
            out.Double(b.value);
            out.Bool(b.pressed);
            out.Bool(b.touched);
        }
        out.EndArray();
        out.Key("axes");
        out.StartArray();
        for (double a : pad.axes)
            out.Double(a);
        out.EndArray();
        out.Key("rumble");
        out.Bool(pad.rumble);
        out.EndObject();
    }
    out.EndArray();
    return JSUtil::makeString(ctx, buffer.GetString()).value;
}

// rumble(slot, strong, weak, ms): false when the pad cannot.
JSValueRef rumble(JSContextRef ctx, JSObjectRef, JSObjectRef, size_t count, Args args, JSValueRef*) {
    const double ms = number(ctx, 3, count, args);
    const bool ok = platform::Gamepads::shared().rumble(
        static_cast<int>(number(ctx, 0, count, args)), number(ctx, 1, count, args),
        number(ctx, 2, count, args), ms <= 0 ? 0u : static_cast<unsigned>(std::lround(ms)));
    return JSValueMakeBoolean(ctx, ok);
}

const ScriptFunctionEntry kFunctions[] = {
    {"start", start},
    {"read", read},
    {"rumble", rumble},
};

void installGamepadObject(JSContextRef ctx, JSObjectRef target) {
    // A new page has not asked for the pads yet.
    gWanted = false;
    ScriptValue object(ctx, JSUtil::makeObject(ctx));
    object.defineFunctions(kFunctions, sizeof kFunctions / sizeof kFunctions[0]);
    ScriptValue(ctx, target).setProperty("gamepads", object.value);
}

} // namespace

void installGamepadReading() {
    ScriptEngine::registerInstaller(ScriptClassSlot::Gamepads, installGamepadObject);
    auto& factory = ContextFactory::instance();
    auto before = factory.tickInput;
    factory.tickInput = [before](NativeContext& context) {
        if (before)
            before(context);
        poll(context);
    };
}

} // namespace nimbo
