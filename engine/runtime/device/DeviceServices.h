#pragma once
// The device-facing functions of nimbo_native: system information, battery,
// clipboard, screen brightness, keeping the screen on, script alerts shown
// one at a time, and the feed of the on-screen script console. Main thread
// only.
#include "platform/uikit/UIViewController.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace nimbo {

class ScriptObject;

// What the services ask of the player and its views.
struct DeviceHost {
    // The main screen's portrait size in points and the cutout inset, as the
    // engine view's layout recorded them.
    std::function<void(double& width, double& height)> physicalScreen;
    std::function<std::optional<double>()> cutoutHeight;
    // The controller alerts are presented from.
    std::function<std::shared_ptr<platform::UIViewController>()> presenter;
    // The X display of the game's window, or empty when it has none.
    std::function<std::string()> desktopDisplay;
    // The X window showing the game (0 when none): its screen is the one
    // kept awake and dimmed.
    std::function<unsigned long()> desktopWindow;
    // The on-screen script console.
    std::function<void(const std::string& text)> addConsoleLog;
};

class DeviceInfo {
public:
    // The system-information JSON of getSystemInfo.
    static std::string systemInfoJson();
    // {"level", "isCharging"}: the level in percent (one decimal place kept
    // as .0), -100.0 when unknown.
    static std::string batteryJson();
    // The machine identifier ("x86_64", "aarch64").
    static std::string machine();
    // A UUID text stable for this machine and user.
    static std::string identifierForVendor();
    // Where the battery is read (tests point it at their own tree).
    static void setPowerSupplyRoot(const std::string& path);
};

class AlertQueue {
public:
    static void show(const std::string& message);
    static void showNext();
    static void onDismiss();
    // Drops the shown alert without animation and every waiting message.
    static void clear();
    static std::size_t pendingCount();
    static std::shared_ptr<platform::UIViewController> shownAlert();
};

class JSConsole {
public:
    static void addLog(const std::string& text);
};

// Fills nimbo_native's device services and the console feed (once; the host
// may be replaced by a later call).
void installDeviceServices(DeviceHost host);
DeviceHost& deviceHost();

} // namespace nimbo
