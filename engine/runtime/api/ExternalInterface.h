#pragma once
// Named messages between the game script and the host application.
//
// The host registers named functions; the script calls them with one text
// through nimbo_native.sendInfoToPlugin({"functionName", "value"}); the host
// calls the script by name with one text, which reaches the script method
// nimbo_native.invokeCallback as {"functionName", "value"}. The engine's own
// events travel the same way: to the host under names beginning with "@",
// to the script under the name "RTGlobalEvent". Every accepted registration,
// call of a registered host function, host call into the script and reset is
// announced by the notification "NimboExCall2017N2".
//
// Main thread only. Host functions always run later, in a turn of the main
// run loop of their own; host calls into the script run from the main-thread
// task queue in the next tick.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace nimbo {

class NativeContext;

class ExternalInterface {
public:
    using HostFunction = std::function<void(const std::string& value)>;
    using Handle = std::shared_ptr<const HostFunction>;

    static constexpr const char* kNotification = "NimboExCall2017N2";
    static constexpr const char* kGlobalEventName = "RTGlobalEvent";
    // The one "@" message that script sends (the web-game shim's
    // closeLoadingView); every other "@" name is the engine's alone.
    static constexpr std::string_view kScriptHostMessage = "@nimboCustomGameStarted";

    // Registers or replaces. A name containing "|" is refused (false, logged,
    // no notification). An empty handle is refused the same way.
    static bool registerFunction(const std::string& name, Handle handle);
    static bool registerFunction(const std::string& name, HostFunction function) {
        return registerFunction(name, std::make_shared<const HostFunction>(std::move(function)));
    }

    // The script's entry (sendInfoToPlugin): a JSON object text with the
    // string members "functionName" and "value". Names beginning with "@"
    // are the engine's own events and are refused from script, except
    // kScriptHostMessage.
    static void callNative(const std::string& json);
    // Delivers one call to a registered host function, in a later turn of the
    // main run loop. Also the road of every host event.
    static void callNativeFunction(const std::string& name, const std::string& value);

    // Calls nimbo_native.invokeCallback of the context's script at once.
    static void callJS(const std::string& name, const std::string& value, NativeContext* context);
    // The same from the context's main-thread task queue (next tick).
    static void callJSLater(const std::string& name, const std::string& value, NativeContext* context);
    // A device event ("RTGlobalEvent") to the script of the current context,
    // at once. `data` must be a JSON text; null means no data member.
    static void sendGlobalEvent(const std::string& cmd, const char* data);

    // Host events.
    static void reportLoadError(const char* errorJson);
    static void reportState(const std::string& stateName);
    static void reportJSError(const std::string& text);

    static void postNotification(const std::string& op, const std::string& name, const std::string& value);
    // Empties the registry (the player is destroyed). Deliveries queued
    // before it are dropped: their functions' owners may be gone.
    static void reset();

    // Message texts, exposed for the tools and tests that check them.
    static std::string makeMessage(const std::string& name, const std::string& value);
    static std::string makeGlobalEvent(const std::string& cmd, const char* data);
    static std::string makeLoadError(const char* errorJson);

    // Read-outs of the registry.
    static bool isRegistered(const std::string& name);
    static std::vector<std::string> registeredNames();
};

} // namespace nimbo
