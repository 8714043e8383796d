/*
 * Resolves one home directory for the process and hands out the standard folders beneath it,
 * creating each as it is asked for. The first call to home() fixes the choice under a mutex, and
 * it then stays until setHome() replaces it. The other accessors call home() without holding the
 * lock themselves.
 */
#include "platform/foundation/Sandbox.h"

#include "platform/foundation/Bundle.h"

#include <cstdlib>
#include <mutex>

namespace platform {

namespace {
std::mutex homeMutex;
std::filesystem::path chosenHome;

std::filesystem::path ensure(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    return dir;
}
} // namespace

std::filesystem::path Sandbox::home() {
    std::lock_guard<std::mutex> lock(homeMutex);
    if (chosenHome.empty()) {
        // A variable that is set but empty counts as unset.
        if (const char* env = std::getenv("NIMBO_HOME"); env && *env) {
            chosenHome = env;
        } else {
            std::filesystem::path data;
            if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
                data = xdg;
            else if (const char* h = std::getenv("HOME"); h && *h)
                data = std::filesystem::path(h) / ".local" / "share";
            else
                data = std::filesystem::temp_directory_path();
            chosenHome = data / "nimbo" / Bundle::main().identifier();
        }
    }
    return ensure(chosenHome);
}

void Sandbox::setHome(const std::filesystem::path& home) {
    std::lock_guard<std::mutex> lock(homeMutex);
    // An empty path makes the next home() choose again from the environment.
    chosenHome = home;
}

std::filesystem::path Sandbox::documents() {
    return ensure(home() / "Documents");
}
std::filesystem::path Sandbox::library() {
    return ensure(home() / "Library");
}
std::filesystem::path Sandbox::caches() {
    return ensure(home() / "Library" / "Caches");
}
std::filesystem::path Sandbox::tmp() {
    return ensure(home() / "tmp");
}

} // namespace platform
