#include "engine/runtime/api/ExternalInterface.h"

#include "engine/runtime/api/ContextAccess.h"
#include "engine/runtime/api/SecretMask.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/script/CoreObject.h"

#include "platform/foundation/JsonDepth.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/RunLoop.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>

namespace nimbo {

namespace {

// The registry lives for the process and survives reloads. A plain map:
// lookups are by exact name and the registry is small.
std::map<std::string, ExternalInterface::Handle>& registry() {
    static auto* map = new std::map<std::string, ExternalInterface::Handle>();
    return *map;
}

// Bumped by every reset. A host function usually captures its owner (the
// player, a view controller); once the registry was emptied that owner may
// be gone, so a delivery queued before the reset must not run.
std::uint64_t gRegistryGeneration = 0;

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void writeString(JsonWriter& writer, const std::string& text) {
    writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
}

// A member of a script message as text: strings as they are; any other JSON
// value (a script may send an object or a number) as its compact JSON text,
// so nothing the script sent is lost.
std::string memberText(const rapidjson::Value& object, const char* name) {
    auto it = object.FindMember(name);
    if (it == object.MemberEnd() || it->value.IsNull())
        return std::string();
    if (it->value.IsString())
        return std::string(it->value.GetString(), it->value.GetStringLength());
    rapidjson::StringBuffer out;
    JsonWriter writer(out);
    it->value.Accept(writer);
    return std::string(out.GetString(), out.GetSize());
}

// Real messages are two levels deep; values holding JSON are strings.
constexpr std::size_t kMaxMessageDepth = 256;

} // namespace

std::string ExternalInterface::makeMessage(const std::string& name, const std::string& value) {
    rapidjson::StringBuffer out;
    JsonWriter writer(out);
    writer.StartObject();
    writer.Key("functionName");
    writeString(writer, name);
    writer.Key("value");
    writeString(writer, value);
    writer.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::string ExternalInterface::makeGlobalEvent(const std::string& cmd, const char* data) {
    // The layout ({"cmd": "X"} with one blank, then ,"data":...) is what the
    // built-in scripts have always received; only the command is now written
    // as a proper JSON string, so any command text gives valid JSON.
    rapidjson::StringBuffer quoted;
    JsonWriter writer(quoted);
    writeString(writer, cmd);
    std::string text = "{\"cmd\": ";
    text.append(quoted.GetString(), quoted.GetSize());
    if (data) {
        text += ",\"data\":";
        text += data;
    }
    text += '}';
    return text;
}

std::string ExternalInterface::makeLoadError(const char* errorJson) {
    std::string url;
    int code = 0;
    rapidjson::Document doc;
    doc.Parse(errorJson);
    if (!doc.HasParseError() && doc.IsObject()) {
        auto u = doc.FindMember("url");
        if (u != doc.MemberEnd() && u->value.IsString())
            url.assign(u->value.GetString(), u->value.GetStringLength());
        auto c = doc.FindMember("code");
        if (c != doc.MemberEnd()) {
            if (c->value.IsInt())
                code = c->value.GetInt();
            else if (c->value.IsNumber())
                code = static_cast<int>(c->value.GetDouble());
            else if (c->value.IsString())
                code = std::atoi(c->value.GetString());
        }
    } else {
        Logger::log(LOG_ERROR, "ExternalInterface: load error is not a JSON object: %s", errorJson);
    }
    char codeText[16];
    std::snprintf(codeText, sizeof codeText, "%d", code);

    rapidjson::StringBuffer out;
    JsonWriter writer(out);
    writer.StartObject();
    writer.Key("error");
    writer.String("load");
    writer.Key("url");
    writeString(writer, url);
    writer.Key("code");
    writer.String(codeText);
    writer.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

bool ExternalInterface::registerFunction(const std::string& name, Handle handle) {
    if (name.find('|') != std::string::npos) {
        Logger::log(LOG_WARNING, "Warning: function name (%s) have illegal character", name.c_str());
        return false;
    }
    if (!handle || !*handle) {
        Logger::log(LOG_ERROR, "ExternalInterface: no function given for %s.", name.c_str());
        return false;
    }
    postNotification("add", name, std::string());
    auto& map = registry();
    auto it = map.find(name);
    if (it != map.end()) {
        Logger::log(LOG_WARNING, "Warning: %s already exists.", name.c_str());
        // A delivery already queued keeps its own copy of the old handle.
        it->second = std::move(handle);
    } else {
        map.emplace(name, std::move(handle));
    }
    return true;
}

void ExternalInterface::callNative(const std::string& json) {
    if (platform::jsonNestingDepth(json) > kMaxMessageDepth) {
        Logger::log(LOG_ERROR, "ExternalInterface: message nested too deeply (over %zu levels).",
                    kMaxMessageDepth);
        return;
    }
    rapidjson::Document doc;
    doc.Parse<rapidjson::kParseIterativeFlag>(json.data(), json.size());
    if (doc.HasParseError() || !doc.IsObject()) {
        Logger::log(LOG_ERROR, "ExternalInterface: message is not a JSON object: %.200s", json.c_str());
        return;
    }
    std::string name = memberText(doc, "functionName");
    std::string value = memberText(doc, "value");
    if (context_access::debugMode(context_access::current())) {
        // Debug lines go to the log file: secrets in the payload are masked.
        Logger::log(LOG_INFO, "External: ToNative -> %s(%s)", name.c_str(), SecretMask::mask(value).c_str());
    }
    if (name.empty()) {
        Logger::log(LOG_ERROR, "ExternalInterface: length of functionName is 0.");
        return;
    }
    if (name[0] == '@' && name != kScriptHostMessage) {
        // Only the engine speaks for itself: a page must not pose as engine
        // state or errors to the host.
        Logger::log(LOG_ERROR, "ExternalInterface: %s is reserved for the engine.", name.c_str());
        return;
    }
    callNativeFunction(name, value);
}

void ExternalInterface::callNativeFunction(const std::string& name, const std::string& value) {
    auto& map = registry();
    auto it = map.find(name);
    if (it == map.end()) {
        Logger::log(LOG_WARNING, "%s is not found.", name.c_str());
        return;
    }
    postNotification("callnative", name, value);
    // The delivery keeps the handle it was given, so a later replacement does
    // not stop a call already queued. A reset does: it means the owner of the
    // functions is going away, and their captures with it.
    Handle handle = it->second;
    const std::uint64_t generation = gRegistryGeneration;
    platform::dispatchMainAsync([handle, value, generation]() {
        if (generation != gRegistryGeneration)
            return;
        (*handle)(value);
    });
}

void ExternalInterface::callJS(const std::string& name, const std::string& value, NativeContext* context) {
    if (context && context_access::debugMode(context))
        Logger::log(LOG_INFO, "External: ToJS -> %s(%s)", name.c_str(), SecretMask::mask(value).c_str());
    std::string message = makeMessage(name, value);
    CoreObject* nimboNative = context ? context_access::nimboNative(context) : nullptr;
    if (!nimboNative) {
        Logger::log(LOG_WARNING, "ExternalInterface is unregistered");
        return;
    }
    nimboNative->callWithCString("invokeCallback", message.c_str());
}

void ExternalInterface::callJSLater(const std::string& name, const std::string& value,
                                    NativeContext* context) {
    postNotification("calljs", name, value);
    bool queued =
        context_access::postToMainThread(context, [name, value, context]() { callJS(name, value, context); });
    if (!queued)
        Logger::log(LOG_WARNING, "ExternalInterface: no running context, call of %s dropped.", name.c_str());
}

void ExternalInterface::sendGlobalEvent(const std::string& cmd, const char* data) {
    callJS(kGlobalEventName, makeGlobalEvent(cmd, data), context_access::current());
}

void ExternalInterface::reportLoadError(const char* errorJson) {
    if (!errorJson)
        return;
    callNativeFunction("@onError", makeLoadError(errorJson));
}

void ExternalInterface::reportState(const std::string& stateName) {
    rapidjson::StringBuffer out;
    JsonWriter writer(out);
    writer.StartObject();
    writer.Key("state");
    writeString(writer, stateName);
    writer.EndObject();
    callNativeFunction("@onState", std::string(out.GetString(), out.GetSize()));
}

void ExternalInterface::reportJSError(const std::string& text) {
    callNativeFunction("@onJSError", text);
}

void ExternalInterface::postNotification(const std::string& op, const std::string& name,
                                         const std::string& value) {
    platform::NotificationCenter::defaultCenter().postText(kNotification, nullptr,
                                                           {{"op", op}, {"name", name}, {"value", value}});
}

void ExternalInterface::reset() {
    postNotification("reset", std::string(), std::string());
    ++gRegistryGeneration;
    registry().clear();
}

bool ExternalInterface::isRegistered(const std::string& name) {
    return registry().count(name) != 0;
}

std::vector<std::string> ExternalInterface::registeredNames() {
    std::vector<std::string> names;
    for (const auto& entry : registry())
        names.push_back(entry.first);
    return names;
}

} // namespace nimbo
