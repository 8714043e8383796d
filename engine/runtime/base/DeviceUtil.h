#pragma once
// Queries about the device and the application build.
#include <cstdint>
#include <string>

namespace nimbo {

class DeviceUtil {
public:
    // The system version as major << 24 | minor << 16 | patch, computed once.
    // Taken from VERSION_ID of /etc/os-release, else the kernel release.
    static uint32_t getOSVersion();
    // "major.minor.patch": numbers read with strtol, each separated from the
    // next by one character; missing parts are 0.
    static uint32_t parseVersion(const char* text);
    // The machine's architecture as uname reports it ("x86_64", "aarch64").
    static std::string getArchName();
    // True when the bundle's "embedded.mobileprovision" grants get-task-allow.
    static bool isDebuggable();
    // The rule of isDebuggable on the text of a provisioning profile.
    static bool profileAllowsDebugging(const std::string& profileText);
};

} // namespace nimbo
