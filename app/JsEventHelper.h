#pragma once
// The shell's bridge to the engine's external interface: registers handlers
// of "J2N_" events and sends "N2J_" events with JSON payloads. Class-level
// state only; never instantiated. Main thread only.
#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbo {
class NimboNativeIOS;
}

class JsEventHelper {
public:
    JsEventHelper() = delete;

    // The payload text of the script, or none when the engine delivers none.
    using Handler = std::function<void(const std::optional<std::string>& message)>;

    static std::shared_ptr<nimbo::NimboNativeIOS> nimboNative();
    static void setNimboNative(std::shared_ptr<nimbo::NimboNativeIOS> native);

    // Registers under "J2N_" + name (a name already carrying the prefix is
    // used as it is).
    static void regJ2NMsg(const std::string& name, Handler handler);
    // Sends "N2J_" + name with the payload, pretty-printed; an object without
    // "error" gains "error": "".
    static void sendN2JMsg(const std::string& name, nlohmann::json payload);
    // Sends "N2J_" + name with {"error": error}.
    static void sendN2JError(const std::string& name, const std::string& error);

    // The pieces of the above, for the shell's own checks.
    static std::string j2nName(const std::string& name);
    static std::string n2jName(const std::string& name);
    static std::string payloadText(nlohmann::json payload, bool addError = true);
};
