/*
 * Does the work behind nimbo_native once the script's arguments have become plain C++ values. Many
 * operations are thin: at the moment of the call they fetch the current runtime context, the
 * process-wide options or the shared service table, and pass the work on. A service slot may be
 * unset, so it is tested before use. The text work is done here in full: the user agent, the byte
 * conversions of btoa and atob, and the JSON description of a parsed address.
 */
#include "engine/runtime/api/NimboNative.h"

#include "engine/runtime/api/ContextAccess.h"
#include "engine/runtime/api/ExternalInterface.h"
#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Base64.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/Utf8.h"

#include "platform/foundation/WebUrl.h"
#include "platform/uikit/UIDevice.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace nimbo {

// Created on first use and shared by the facade and the binding callbacks, so a slot filled or
// replaced here takes effect from the next call on.
NimboNativeServices& NimboNativeServices::instance() {
    static NimboNativeServices services;
    return services;
}

const std::string& NimboNative::getUserAgent() {
    // Built once per process from the device description.
    static const std::string agent = [] {
        auto& device = platform::UIDevice::currentDevice();
        std::string version = device.systemVersion();
        // A browser's agent text writes the system version with underscores: "10.3.1" becomes
        // "10_3_1".
        for (char& c : version)
            if (c == '.')
                c = '_';
        const char* os =
            device.userInterfaceIdiom() == platform::UIUserInterfaceIdiom::Phone ? "iPhone OS" : "OS";
        return "Mozilla/5.0 (" + device.model() + "; CPU " + os + " " + version +
               " like Mac OS X) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/61.0.2883.95 Mobile "
               "Safari/537.36 NimboNative";
    }();
    return agent;
}

std::string NimboNative::getPlatform() {
    return platform::UIDevice::currentDevice().model();
}

void NimboNative::log(int level, const std::string& text) {
    // Any other level is dropped without a trace.
    if (level >= 0 && level <= 3)
        Logger::logJS(level, text);
}

void NimboNative::enableConsole(bool on) {
    context_access::enableConsole(context_access::current(), on);
}

void NimboNative::reload(const std::optional<std::string>& url) {
    // No url: the current entry stays (an empty text never replaces it).
    context_access::requestReload(context_access::current(), url ? *url : std::string());
}

bool NimboNative::loadArchive(const std::string& path) {
    auto& services = NimboNativeServices::instance();
    // With the slot unset, script gets false and the log names the path.
    if (!services.addPackage) {
        Logger::log(LOG_ERROR, "NimboNative::loadArchive: no file system for %s", path.c_str());
        return false;
    }
    return services.addPackage(path);
}

// The two directions mirror each other. Encoding U+00E9 reads its UTF-8 bytes C3 A9, keeps the
// single byte E9 and returns "6Q=="; decoding "6Q==" yields E9 and writes it back as C3 A9.
std::string NimboNative::btoaAtob(const std::string& text, bool encode) {
    if (encode) {
        // Each code point becomes one byte; any code point above U+00FF
        // makes the whole result empty.
        std::string bytes;
        const char* p = text.data();
        const char* end = p + text.size();
        while (p < end) {
            int used = 0;
            std::uint32_t cp = Utf8::decode(p, end, &used);
            // A decode that consumes nothing would leave p in place and loop for ever; the bytes
            // gathered so far are still encoded.
            if (used <= 0)
                break;
            p += used;
            if (cp > 0xFF)
                return std::string();
            bytes += static_cast<char>(cp);
        }
        return Base64::encode(bytes);
    }
    std::vector<std::uint8_t> bytes = Base64::decode(text);
    std::string out;
    // Byte values up to FF need at most two bytes of UTF-8, so the text never outgrows this
    // reservation.
    out.reserve(bytes.size() * 2);
    char buf[8];
    for (std::uint8_t b : bytes)
        out.append(buf, static_cast<size_t>(Utf8::encode(b, buf)));
    return out;
}

std::optional<std::string> NimboNative::parseUrl(const std::string& input, const std::string& base) {
    const auto url = platform::parseWebUrlAgainst(input, base);
    if (!url)
        return std::nullopt;
    rapidjson::StringBuffer out;
    rapidjson::Writer<rapidjson::StringBuffer> json(out);
    auto text = [&](const std::string& value) {
        // The length is passed along, so a NUL inside a part does not cut it short.
        json.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    auto optional = [&](const std::optional<std::string>& value) {
        if (value)
            text(*value);
        else
            json.Null();
    };
    json.StartObject();
    json.Key("scheme");
    text(url->scheme + ":");
    json.Key("username");
    text(url->username);
    json.Key("password");
    text(url->password);
    json.Key("host");
    // Null and an empty text stay apart here, as they do for query and fragment.
    optional(url->host);
    json.Key("port");
    text(url->port);
    json.Key("path");
    // The JSON type tells script which kind of path it has: a string for an opaque one, an array
    // for segments.
    if (url->opaque) {
        text(url->opaquePath);
    } else {
        json.StartArray();
        for (const std::string& segment : url->path)
            text(segment);
        json.EndArray();
    }
    json.Key("query");
    optional(url->query);
    json.Key("fragment");
    optional(url->fragment);
    json.EndObject();
    return std::string(out.GetString(), out.GetSize());
}

std::optional<std::string> NimboNative::getOption(const std::string& key) {
    return RuntimeOptions::get(key);
}

void NimboNative::setFrameRate(int fps) {
    // Keeps the former interval and rules out a division by zero below.
    if (fps <= 0)
        return;
    auto& services = NimboNativeServices::instance();
    // The service takes seconds per frame: 60 becomes about 0.0167.
    if (services.setAnimationInterval)
        services.setAnimationInterval(static_cast<double>(1.0f / static_cast<float>(fps)));
}

double NimboNative::performanceNow() {
    return context_access::performanceNow(context_access::current());
}

// This operation and the two after it only leave a log entry; the network type is an empty text.
void NimboNative::onNetworkStatusChange() {
    Logger::log(LOG_ERROR, "NimboNative::onNetworkStatusChange");
}

std::string NimboNative::getNetworkType() {
    Logger::log(LOG_ERROR, "NimboNative::getNetworkType");
    return std::string();
}

void NimboNative::vibrate() {
    Logger::log(LOG_ERROR, "NimboNative::vibrate");
}

void NimboNative::sendInfoToPlugin(const std::string& json) {
    // The text goes on unparsed; reading the members and refusing "@" names is the callee's part.
    ExternalInterface::callNative(json);
}

bool NimboNative::isNativeRender() {
    return RuntimeOptions::getBool("nativeRender", false);
}

bool NimboNative::isNativeGLBatch() {
    return RuntimeOptions::getBool("nativeGLBatch", false);
}

} // namespace nimbo
