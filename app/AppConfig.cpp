/*
 * Resolves the shell's settings and a few device values. Addresses and identifiers are looked up
 * when asked for: an override set at run time wins, then the environment or the bundle's info,
 * then the built-in default. Server addresses go through one normaliser whether they come from the
 * command line, the setter or the environment, so the path getters can append to the result
 * directly. The overrides share one mutex. loadRunTimeSettings has to run before the first address
 * is read, because a text already returned does not follow a later change.
 */
#include "app/AppConfig.h"

#include "app/AppLog.h"
#include "platform/foundation/Bundle.h"
#include "platform/uikit/UIScreen.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <optional>

namespace {

std::mutex configMutex;
std::optional<std::string> serverOverride;
std::optional<std::string> productCodeOverride;
std::optional<std::string> productKeyOverride;
std::optional<std::string> crashIdOverride;

// An entry that is missing, not a string or empty counts as unset and gives the fallback.
std::string bundleSetting(const char* key, const char* fallback) {
    const auto& info = platform::Bundle::main().info();
    auto it = info.find(key);
    if (it != info.end() && it->is_string() && !it->get<std::string>().empty())
        return it->get<std::string>();
    return fallback;
}

// scheme://host[:port][/path], http or https, nothing that would change the
// meaning of the paths appended to it.
std::optional<std::string> normaliseServerUrl(std::string url) {
    while (!url.empty() && url.back() == '/')
        url.pop_back();
    // Only the scheme test uses the lower-case copy; the address is returned in the case it came
    // in.
    std::string lower = url;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return std::tolower(c); });
    std::size_t schemeEnd;
    if (lower.rfind("http://", 0) == 0)
        schemeEnd = 7;
    else if (lower.rfind("https://", 0) == 0)
        schemeEnd = 8;
    else
        return std::nullopt;
    if (url.size() == schemeEnd)
        return std::nullopt;
    // Without the cast, bytes from 0x80 up would be negative where char is signed, and would be
    // refused as blanks.
    for (char c : url)
        if (c == '?' || c == '#' || c == '\\' || static_cast<unsigned char>(c) <= ' ')
            return std::nullopt;
    if (url[schemeEnd] == '/' || url[schemeEnd] == ':')
        return std::nullopt; // no host
    return url;
}

} // namespace

std::string AppConfig::serverBaseUrl() {
    std::lock_guard<std::mutex> lock(configMutex);
    if (serverOverride)
        return *serverOverride;
    // Read again on each call while no override is set. A value the normaliser refuses falls
    // through to the default without a log line; loadRunTimeSettings is where it is reported.
    if (const char* env = std::getenv("NIMBO_SERVER_URL"); env && *env) {
        if (auto url = normaliseServerUrl(env))
            return *url;
    }
    return kDefaultServerBaseUrl;
}

// A refused address leaves the earlier override in place.
bool AppConfig::setServerBaseUrl(const std::string& url) {
    auto normal = normaliseServerUrl(url);
    if (!normal) {
        platform::logFormat(
            kAppLogTag, platform::LogLevel::Warning,
            "AppConfig: refused resource server address \"%s\" (http:// or https:// and a host)",
            url.c_str());
        return false;
    }
    std::lock_guard<std::mutex> lock(configMutex);
    serverOverride = *normal;
    return true;
}

std::string AppConfig::NIMBO_BASE_URL() {
    return serverBaseUrl() + kEntryPath;
}
std::string AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_VER_JSON() {
    return serverBaseUrl() + kVersionFilePath;
}
std::string AppConfig::QVR_HOTUPDATE_BASE_PACKAGE_ROOT() {
    return serverBaseUrl() + kPackageRootPath;
}

// The lock covers only the override and is released before the bundle is read. An override set to
// the empty text still wins, whereas an empty bundle entry does not.
std::string AppConfig::QUICK_PRODUCT_CODE() {
    {
        std::lock_guard<std::mutex> lock(configMutex);
        if (productCodeOverride)
            return *productCodeOverride;
    }
    return bundleSetting("QuickProductCode", kDefaultQuickProductCode);
}

std::string AppConfig::QUICK_PRODUCT_KEY() {
    {
        std::lock_guard<std::mutex> lock(configMutex);
        if (productKeyOverride)
            return *productKeyOverride;
    }
    return bundleSetting("QuickProductKey", kDefaultQuickProductKey);
}

std::string AppConfig::CRASH_REPORT_APP_ID() {
    {
        std::lock_guard<std::mutex> lock(configMutex);
        if (crashIdOverride)
            return *crashIdOverride;
    }
    return bundleSetting("CrashReportAppId", kDefaultCrashReportAppId);
}

void AppConfig::setQuickProductCode(const std::string& code) {
    std::lock_guard<std::mutex> lock(configMutex);
    productCodeOverride = code;
}

void AppConfig::setQuickProductKey(const std::string& key) {
    std::lock_guard<std::mutex> lock(configMutex);
    productKeyOverride = key;
}

void AppConfig::setCrashReportAppId(const std::string& appId) {
    std::lock_guard<std::mutex> lock(configMutex);
    crashIdOverride = appId;
}

// Walks the arguments once, applying each server address as it is met and appending the others to
// rest, which is not cleared first.
bool AppConfig::loadRunTimeSettings(const std::vector<std::string>& args, std::vector<std::string>* rest) {
    bool ok = true;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        std::optional<std::string> value;
        if (a == "--server") {
            if (i + 1 < args.size()) {
                // The next argument is taken as the address whatever it looks like, and the
                // increment keeps it out of rest.
                value = args[++i];
            } else {
                platform::log(kAppLogTag, platform::LogLevel::Warning,
                              "AppConfig: --server needs an address");
                ok = false;
                continue;
            }
        } else if (a.rfind("--server=", 0) == 0) {
            value = a.substr(9);
        }
        if (value) {
            // The setter stands on the left so that it runs even after an earlier refusal. One
            // refusal keeps the result false, and with several addresses the last accepted one
            // wins.
            ok = setServerBaseUrl(*value) && ok;
        } else if (rest) {
            rest->push_back(a);
        }
    }
    // A bad variable only warns: it does not make the result false, and it is reported even when
    // --server supplied an address.
    if (const char* env = std::getenv("NIMBO_SERVER_URL"); env && *env && !normaliseServerUrl(env)) {
        platform::logFormat(kAppLogTag, platform::LogLevel::Warning,
                            "AppConfig: NIMBO_SERVER_URL \"%s\" is not an http or https address; ignored",
                            env);
    }
    return ok;
}

namespace {
std::atomic<bool> updaterDebugOn{false};
}

bool AppConfig::updaterDebug() {
    return updaterDebugOn;
}

void AppConfig::setUpdaterDebug(bool on) {
    updaterDebugOn = on;
}

void AppConfig::reset() {
    // The switch is atomic, so it is changed outside the lock.
    updaterDebugOn = false;
    std::lock_guard<std::mutex> lock(configMutex);
    serverOverride.reset();
    productCodeOverride.reset();
    productKeyOverride.reset();
    crashIdOverride.reset();
}

double QvrUtil::getCurTimeStampMs() {
    // This is wall-clock time, so the difference of two readings can jump when the system clock is
    // set.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration<double, std::milli>(now).count();
}

bool QvrUtil::isiPhoneXorLater() {
    const auto& screen = platform::UIScreen::mainScreen();
    auto bounds = screen.bounds();
    // Native bounds are portrait-up pixels: the longer side is the height.
    double height = std::max(bounds.width(), bounds.height()) * screen.nativeScale();
    // The product is a floating-point value, hence the rounding before the exact comparison: 812
    // points at scale 3 give 2436, which matches.
    long h = std::lround(height);
    return h == 1624 || h == 2688 || h == 2436 || h == 1792;
}

double QvrUtil::heightOfAddtionalHeader() {
    return isiPhoneXorLater() ? 44 : 0;
}
double QvrUtil::heightOfAddtionalFooter() {
    return isiPhoneXorLater() ? 20 : 0;
}
