/*
 * Carries named messages between the shell and the game script through one shared engine pointer.
 * Registration and sending both complete the name with its prefix, fetch the engine and give up
 * with a warning when there is none. Nothing is queued, so setNimboNative has to come before the
 * first registration or message. Outgoing payloads are turned into text in one place.
 */
#include "app/JsEventHelper.h"

#include "app/AppLog.h"
#include "app/JsEvent.h"
#include "engine/host/NimboNativeIOS.h"

namespace {
// The slot is allocated once and not freed, so it stays usable while other static objects are
// being destroyed. It shares ownership of the engine until another pointer is set.
std::shared_ptr<nimbo::NimboNativeIOS>& engineSlot() {
    static auto* slot = new std::shared_ptr<nimbo::NimboNativeIOS>();
    return *slot;
}
} // namespace

std::shared_ptr<nimbo::NimboNativeIOS> JsEventHelper::nimboNative() {
    return engineSlot();
}

void JsEventHelper::setNimboNative(std::shared_ptr<nimbo::NimboNativeIOS> native) {
    engineSlot() = std::move(native);
}

// Applying it twice changes nothing: "CHANNEL_INFO" and "J2N_CHANNEL_INFO" both give
// "J2N_CHANNEL_INFO".
std::string JsEventHelper::j2nName(const std::string& name) {
    return name.rfind(JsEvent::J2N_PREFIX, 0) == 0 ? name : JsEvent::J2N_PREFIX + name;
}

std::string JsEventHelper::n2jName(const std::string& name) {
    return name.rfind(JsEvent::N2J_PREFIX, 0) == 0 ? name : JsEvent::N2J_PREFIX + name;
}

// Takes the payload by value, so the added key does not reach the caller's object. Only objects
// gain "error"; an empty array goes out as "[]".
std::string JsEventHelper::payloadText(nlohmann::json payload, bool addError) {
    if (addError && payload.is_object() && !payload.contains("error"))
        payload["error"] = "";
    // Texts that are not UTF-8 are replaced rather than failing the message.
    return payload.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

void JsEventHelper::regJ2NMsg(const std::string& name, Handler handler) {
    std::string full = j2nName(name);
    platform::logFormat(kAppLogTag, platform::LogLevel::Debug, "regJ2NMsg: %s", full.c_str());
    // The local copy keeps the engine alive for the length of the call.
    auto native = nimboNative();
    if (!native) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                            "regJ2NMsg: no engine yet; %s is not registered", full.c_str());
        return;
    }
    if (!handler) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                            "regJ2NMsg: %s without a handler is not registered", full.c_str());
        return;
    }
    // The handler gets an engaged optional on this route, even when the script sends an empty
    // text.
    native->setExternalInterface(full, [handler = std::move(handler)](const std::string& value) {
        handler(std::optional<std::string>(value));
    });
}

void JsEventHelper::sendN2JMsg(const std::string& name, nlohmann::json payload) {
    std::string full = n2jName(name);
    auto native = nimboNative();
    if (!native) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning, "sendN2JMsg: no engine yet; %s dropped",
                            full.c_str());
        return;
    }
    native->callExternalInterface(full, payloadText(std::move(payload)));
}

void JsEventHelper::sendN2JError(const std::string& name, const std::string& error) {
    std::string full = n2jName(name);
    auto native = nimboNative();
    if (!native) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                            "sendN2JError: no engine yet; %s dropped", full.c_str());
        return;
    }
    // The object already holds its "error", so payloadText is told not to add one.
    native->callExternalInterface(full, payloadText(nlohmann::json{{"error", error}}, false));
}
