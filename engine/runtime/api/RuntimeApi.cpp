#include "engine/runtime/api/RuntimeApi.h"

#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNative.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/core/NativeContext.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "engine/runtime/touch/TouchSystem.h"

#include <string>

namespace nimbo {

namespace {
bool gGameStartedSent = false;
}

void reportGameStartedOnce(NativeContext& context)
{
    if (gGameStartedSent)
        return;
    int presented = context.presentCounter.getFps();
    if (presented <= 0)
        return;
    gGameStartedSent = true;
    int rate = context.debugMode ? context.updateCounter.getFps() : -1;
    ExternalInterface::callNativeFunction("@nimboGameStarted", std::to_string(rate));
}

void resetGameStartedForTesting() { gGameStartedSent = false; }

void installRuntimeApi()
{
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
        factory.reportLoadError = [](const std::string& error) { ExternalInterface::reportLoadError(error.c_str()); };
    if (!factory.touchSystem)
        factory.touchSystem = [](NativeContext& context) -> std::unique_ptr<RuntimeTouch> {
            return std::make_unique<TouchSystem>(&context);
        };
    if (!factory.fpsBoardUpdate)
        factory.fpsBoardUpdate = [](NativeContext& context) { reportGameStartedOnce(context); };
}

} // namespace nimbo
