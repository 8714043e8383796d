/*
 * Connects the script runtime's service hooks to concrete implementations: host messages,
 * per-context timers and touch, script timer functions and a one-time game-started report.
 * Installation fills only hooks that are still empty, so a host or test that sets its own
 * beforehand keeps it. The timer functions look up the current context on each call, while the
 * factory hooks are handed the context they work for.
 */
#include "engine/runtime/api/RuntimeApi.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/timers/Timers.h"
#include "engine/runtime/touch/TouchSystem.h"

#include <string>

namespace nimbo {

namespace {
// Shared by the whole process, so a later context does not send the report again.
bool gGameStartedSent = false;
}

void reportGameStartedOnce(NativeContext& context) {
    if (gGameStartedSent)
        return;
    // A count of zero or less leaves the flag unset, so a later call tries again.
    int presented = context.presentCounter.getFps();
    if (presented <= 0)
        return;
    // Set before the host is called, so a nested call during the notification returns early
    // instead of sending twice.
    gGameStartedSent = true;
    // The update rate goes out only in debug mode: a count of 58 is sent as "58", and without
    // debug mode the text is "-1".
    int rate = context.debugMode ? context.updateCounter.getFps() : -1;
    ExternalInterface::callNativeFunction("@nimboGameStarted", std::to_string(rate));
}

void resetGameStartedForTesting() {
    gGameStartedSent = false;
}

namespace {

// The timers of the current context, or null (logged) when there is none.
Timers* currentTimers(const char* function) {
    NativeContext* context = NativeContext::current();
    // The cast gives null both for an empty timers member and for a different RuntimeTimers
    // implementation.
    auto* timers = context ? dynamic_cast<Timers*>(context->timers.get()) : nullptr;
    if (!timers)
        Logger::log(LOG_WARNING, "NimboNative::%s: no running context with timers", function);
    return timers;
}

} // namespace

void installRuntimeApi() {
    // Unlike the hooks below, this one is set unconditionally and replaces an earlier installer.
    ScriptEngine::setNimboNativeInstaller(installNimboNative);

    auto& script = ScriptServices::instance();
    if (!script.reportJSError)
        script.reportJSError = [](const std::string& text) { ExternalInterface::reportJSError(text); };
    if (!script.hostEvent)
        script.hostEvent = [](const std::string& name, const std::string& value) {
            ExternalInterface::callNativeFunction(name, value);
        };

    auto& factory = ContextFactory::instance();
    if (!factory.reportState)
        factory.reportState = [](const std::string& state) { ExternalInterface::reportState(state); };
    if (!factory.reportLoadError)
        factory.reportLoadError = [](const std::string& error) {
            ExternalInterface::reportLoadError(error.c_str());
        };
    if (!factory.timers)
        factory.timers = [](NativeContext& context) -> std::unique_ptr<RuntimeTimers> {
            return std::make_unique<Timers>(&context);
        };
    if (!factory.touchSystem)
        factory.touchSystem = [](NativeContext& context) -> std::unique_ptr<RuntimeTouch> {
            return std::make_unique<TouchSystem>(&context);
        };

    auto& native = NimboNativeServices::instance();
    if (!native.addTimer)
        native.addTimer = [](ScriptObject* function, int delay, bool repeat) -> double {
            // A null or non-function object gives 0 without a log line, since the context is
            // looked up only for a real function.
            auto* callback = dynamic_cast<CoreFunction*>(function);
            Timers* timers = callback ? currentTimers("addTimer") : nullptr;
            return timers ? timers->add(repeat, delay, callback) : 0;
        };
    if (!native.removeTimer)
        native.removeTimer = [](int id) {
            // Ids past 2^31 reach here as negative numbers; the cast restores them.
            if (Timers* timers = currentTimers("removeTimer"))
                timers->remove(static_cast<std::uint32_t>(id));
        };
    // A hook set earlier replaces this one, and must then call reportGameStartedOnce itself if the
    // report is wanted.
    if (!factory.fpsBoardUpdate)
        factory.fpsBoardUpdate = [](NativeContext& context) { reportGameStartedOnce(context); };
}

} // namespace nimbo
