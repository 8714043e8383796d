/*
 * Answers the game's requests for system details, battery, alerts, clipboard, brightness and a
 * kept-awake screen through callbacks placed once in NimboNativeServices. The callbacks look up
 * the DeviceHost when they are called, so a later install changes the host without registering
 * again. Alerts pass through one queue that shows its front message and moves on at each
 * dismissal. When the game stops, a hook empties that queue and closes the screen's power handle.
 */
#include "engine/runtime/device/DeviceServices.h"
#include "platform/screenpower/ScreenPower.h"

#include "engine/runtime/api/NimboNativeServices.h"
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/MD5.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/ContextMembers.h"
#include "engine/runtime/device/SystemStrings.h"
#include "engine/runtime/script/CoreObject.h"
#include "engine/runtime/script/ScriptEngine.h"
#include "platform/uikit/UIAlertController.h"
#include "platform/uikit/UIApplication.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIPasteboard.h"
#include "platform/uikit/UIScreen.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <fstream>
#include <sys/utsname.h>
#include <unistd.h>

namespace nimbo {

namespace {

// A variable and not a constant, so setPowerSupplyRoot can point the battery search at another
// directory.
std::string& powerRoot() {
    static std::string root = "/sys/class/power_supply";
    return root;
}

// A file that cannot be opened gives an empty string. The line end is dropped, so callers can
// compare whole words.
std::string readLine(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

struct Battery {
    std::optional<double> level; // 0..1
    bool charging = false;
};

// The first battery the kernel lists; none on most desktops.
Battery readBattery() {
    Battery b;
    std::error_code ec;
    // With the error code, a missing directory reads as an empty list, and the result has no level
    // and is not charging.
    for (const auto& entry : std::filesystem::directory_iterator(powerRoot(), ec)) {
        // The kernel lists mains adapters here too; the type file tells them apart.
        if (readLine(entry.path() / "type") != "Battery")
            continue;
        const std::string capacity = readLine(entry.path() / "capacity");
        char* end = nullptr;
        const double pct = std::strtod(capacity.c_str(), &end);
        // The whole line must be a number from 0 to 100: "87" gives 0.87, while an empty line,
        // "87%" or "nan" leaves the level unset.
        if (!capacity.empty() && end && *end == '\0' && std::isfinite(pct) && pct >= 0 && pct <= 100)
            b.level = pct / 100.0;
        const std::string status = readLine(entry.path() / "status");
        // A full battery counts as charging; "Not charging" and "Discharging" do not.
        b.charging = status == "Charging" || status == "Full";
        break;
    }
    return b;
}

// The message on screen stays at the front of the queue until it is dismissed, so the queue's size
// includes it.
struct AlertState {
    std::deque<std::string> messages;
    std::shared_ptr<platform::UIAlertController> shown;
};

AlertState& alerts() {
    static AlertState s;
    return s;
}

// The power and brightness of the window's screen, opened on first use and
// closed when the game stops: what the game changed lasts while it runs.
struct ScreenPowerSlot {
    std::string openedFor;
    std::unique_ptr<platform::ScreenPower> power;
};

ScreenPowerSlot& screenPowerSlot() {
    static ScreenPowerSlot slot;
    return slot;
}

platform::ScreenPower* screenPower() {
    ScreenPowerSlot& slot = screenPowerSlot();
    const std::string display = deviceHost().desktopDisplay ? deviceHost().desktopDisplay() : std::string();
    if (display.empty())
        return nullptr;
    // Opens again when the display's name has changed or no handle is held. A null result from
    // open is not remembered as a failure, so the next call tries once more.
    if (display != slot.openedFor || !slot.power) {
        slot.power = platform::ScreenPower::open(display);
        slot.openedFor = display;
    }
    return slot.power.get();
}

unsigned long desktopWindow() {
    return deviceHost().desktopWindow ? deviceHost().desktopWindow() : 0;
}

} // namespace

DeviceHost& deviceHost() {
    static DeviceHost host;
    return host;
}

void DeviceInfo::setPowerSupplyRoot(const std::string& path) {
    powerRoot() = path;
}

std::string DeviceInfo::machine() {
    utsname u{};
    return uname(&u) == 0 ? std::string(u.machine) : std::string("unknown");
}

// Derived from the machine id and the user id, so it stays the same between runs and differs
// between users of one machine.
std::string DeviceInfo::identifierForVendor() {
    std::string seed = readLine("/etc/machine-id");
    seed += ":" + std::to_string(getuid());
    std::string hex = MD5::hex(seed);
    // The cuts below need 32 digits, and substr throws when its start lies past the end.
    if (hex.size() < 32)
        hex.resize(32, '0');
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char& c : hex)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Cut into groups of 8, 4, 4, 4 and 12: 0123456789abcdef0123456789abcdef becomes
    // 01234567-89AB-CDEF-0123-456789ABCDEF.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20, 12);
}

std::string DeviceInfo::systemInfoJson() {
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    auto& device = platform::UIDevice::currentDevice();
    auto str = [&](const char* key, const std::string& value) {
        w.Key(key);
        w.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    };
    w.StartObject();
    str("brand", "Apple");
    str("model", machine());
    str("platform", "ios");
    str("system", device.systemName() + " " + device.systemVersion());
    const int o = platform::UIApplication::sharedApplication().statusBarOrientation();
    // Every orientation but the two landscape ones is told as portrait, upside down included.
    str("orientation", o == platform::UIInterfaceOrientationLandscapeRight  ? "landscapeRight"
                       : o == platform::UIInterfaceOrientationLandscapeLeft ? "landscapeLeft"
                                                                            : "portrait");
    const std::string language = RuntimeOptions::get("systemLanguage", "");
    str("language", language.empty() ? "zh" : language);
    // Stays 0 by 0 when the host supplies no size; the key is written either way.
    double width = 0, height = 0;
    if (deviceHost().physicalScreen)
        deviceHost().physicalScreen(width, height);
    w.Key("physicalScreen");
    w.StartObject();
    w.Key("width");
    w.Double(width);
    w.Key("height");
    w.Double(height);
    w.EndObject();
    // Left out entirely when the host reports no cutout, so its absence means none is known. Only
    // the height carries a value.
    if (auto cutout = deviceHost().cutoutHeight ? deviceHost().cutoutHeight() : std::nullopt) {
        w.Key("cutout");
        w.StartObject();
        w.Key("width");
        w.Double(0);
        w.Key("height");
        w.Double(*cutout);
        w.EndObject();
    }
    str("idfv", identifierForVendor());
    w.EndObject();
    return buf.GetString();
}

std::string DeviceInfo::batteryJson() {
    const Battery b = readBattery();
    rapidjson::StringBuffer buf;
    rapidjson::Writer<rapidjson::StringBuffer> w(buf);
    w.StartObject();
    w.Key("level");
    // Whole percent, with -100 for an unknown level. Rounding matters: 0.29 * 100 comes out just
    // below 29 in floating point.
    w.Double(b.level ? std::round(*b.level * 100) : -100.0);
    w.Key("isCharging");
    w.Bool(b.charging);
    w.EndObject();
    return buf.GetString();
}

void AlertQueue::show(const std::string& message) {
    alerts().messages.push_back(message);
    // Only a message that finds the queue empty opens an alert. With A showing, B makes the size 2
    // and waits until A's dismissal removes A and shows B.
    if (alerts().messages.size() == 1)
        showNext();
}

void AlertQueue::showNext() {
    auto& s = alerts();
    if (s.messages.empty())
        return;
    auto alert =
        platform::UIAlertController::make("", s.messages.front(), platform::UIAlertControllerStyle::Alert);
    alert->addAction(platform::UIAlertAction::make(
        SystemStrings::localized("Cancel"), platform::UIAlertActionStyle::Default,
        [](platform::UIAlertAction&) { AlertQueue::onDismiss(); }));
    s.shown = alert;
    auto presenter = deviceHost().presenter ? deviceHost().presenter() : nullptr;
    // Without a place to show it, the message is logged and the queue moves
    // on rather than waiting for a tap that cannot come.
    if (!presenter || !presenter->presentViewController(alert, true)) {
        Logger::log(LOG_WARNING, "alert: %s", s.messages.front().c_str());
        s.shown.reset();
        s.messages.pop_front();
        // The recursion ends because a message was removed just before: three messages with no
        // presenter give three log lines and an empty queue.
        if (!s.messages.empty())
            showNext();
    }
}

void AlertQueue::onDismiss() {
    auto& s = alerts();
    // The queue can already be empty if clear ran before the dismissal arrived.
    if (!s.messages.empty())
        s.messages.pop_front();
    s.shown.reset();
    if (!s.messages.empty())
        showNext();
}

void AlertQueue::clear() {
    auto& s = alerts();
    // The alert is taken out and the queue emptied before the dismissal, so an onDismiss set off
    // by it finds nothing more to show.
    auto shown = std::move(s.shown);
    s.messages.clear();
    if (shown)
        shown->dismissViewController(false);
}

std::size_t AlertQueue::pendingCount() {
    return alerts().messages.size();
}
std::shared_ptr<platform::UIViewController> AlertQueue::shownAlert() {
    return alerts().shown;
}

void JSConsole::addLog(const std::string& text) {
    if (deviceHost().addConsoleLog)
        deviceHost().addConsoleLog(text);
}

void installDeviceServices(DeviceHost host) {
    // Replaced on each call, even when the callbacks below are already in place.
    deviceHost() = std::move(host);
    static bool installed = false;
    // Registering twice would wrap the console and stop handlers around themselves, and each stop
    // would run the clean-up again.
    if (installed)
        return;
    installed = true;
    auto& native = NimboNativeServices::instance();
    native.systemInfo = [] { return DeviceInfo::systemInfoJson(); };
    native.alert = [](const std::string& message) { AlertQueue::show(message); };
    native.keepScreenOn = [](bool on) {
        platform::UIApplication::sharedApplication().setIdleTimerDisabled(on);
        // The application's flag is set in any case; the real screen follows only where a display
        // is known.
        if (platform::ScreenPower* power = screenPower())
            power->setKeepAwake(on);
    };
    native.batteryInfo = [](ScriptObject* callback) {
        if (!callback)
            return;
        const std::string json = DeviceInfo::batteryJson();
        NativeValue args[1] = {NativeValue::fromString(json)};
        // The call's result and the argument are both released by hand, the argument only after
        // the call has used it.
        CoreObject::callMethodById(callback, RESULT_IGNORE, ScriptNames::ON_SUCCESS, 1, args).destroy();
        args[0].destroy();
    };
    // One pasteboard for the game and the views: the desktop's clipboard
    // where there is one.
    native.setClipboard = [](const std::string& text) {
        return platform::UIPasteboard::generalPasteboard().setString(text);
    };
    native.getClipboard = []() -> std::string {
        return platform::UIPasteboard::generalPasteboard().string();
    };
    native.setScreenBrightness = [](float value) {
        // clamp would let NaN through, because its comparisons with NaN are false. As 0 it ends at
        // the lower bound: NaN and 0 both give 0.1, and 1.7 gives 1.
        if (std::isnan(value))
            value = 0;
        value = std::clamp(value, 0.1f, 1.0f);
        platform::UIScreen::mainScreen().setBrightness(value);
        if (platform::ScreenPower* power = screenPower())
            power->setBrightness(value, desktopWindow());
    };
    native.getScreenBrightness = [] {
        return static_cast<float>(platform::UIScreen::mainScreen().brightness());
    };
    // The on-screen console hears the script console's records.
    auto& script = ScriptServices::instance();
    // The earlier handler is captured before the assignment replaces it. The host is tested at
    // each record, so the fallback serves only while the host has no console.
    script.consoleAddLog = [fallback = script.consoleAddLog](const std::string& text) {
        if (deviceHost().addConsoleLog)
            JSConsole::addLog(text);
        else if (fallback)
            fallback(text);
    };
    // Alerts, a kept-awake screen and a dimmed one do not survive the game.
    auto& factory = ContextFactory::instance();
    // Keeps the hook already installed and runs it first, so other services' stop work is not
    // lost.
    auto before = factory.stopServices;
    factory.stopServices = [before](NativeContext& context) {
        if (before)
            before(context);
        AlertQueue::clear();
        // With the handle gone, the next request that needs it opens the display again.
        screenPowerSlot().power.reset();
    };
}

} // namespace nimbo
