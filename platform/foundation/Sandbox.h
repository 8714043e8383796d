#pragma once
// The application's sandbox: one home directory holding Documents, Library,
// Library/Caches and tmp, as the phone platform lays them out.
#include <filesystem>

namespace platform {

class Sandbox {
public:
    // Home: setHome() if called, else $NIMBO_HOME, else
    // $XDG_DATA_HOME (or ~/.local/share) + "/nimbo/" + bundle identifier.
    static std::filesystem::path home();
    static void setHome(const std::filesystem::path& home);
    // Each is created on first use.
    static std::filesystem::path documents();
    static std::filesystem::path library();
    static std::filesystem::path caches();
    static std::filesystem::path tmp();
};

} // namespace platform
