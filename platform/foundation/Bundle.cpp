/*
 * Locates the application's resources directory, reads its Info.json once per Bundle, and answers
 * name and resource lookups from it. The shared bundle is built on the first call of main and kept
 * until setMainResourcePath discards it. Bad or missing information falls back to defaults, while
 * a resource path that cannot be resolved inside the directory gives nullopt.
 */
#include "platform/foundation/Bundle.h"

#include "platform/foundation/FileUtil.h"
#include "platform/foundation/Log.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {
// Guards both mainBundle and chosenResources.
std::mutex bundleMutex;
std::unique_ptr<Bundle> mainBundle;
std::filesystem::path chosenResources;

// Falls back to the current directory when the link cannot be read.
std::filesystem::path executableDir() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::current_path() : exe.parent_path();
}

// A number is accepted as its JSON text, so a version written as 7 reads as "7". Other types, null
// included, give the fallback.
std::string infoString(const nlohmann::json& info, const char* key, const char* fallback) {
    auto it = info.find(key);
    if (it == info.end())
        return fallback;
    if (it->is_string())
        return it->get<std::string>();
    if (it->is_number())
        return it->dump();
    return fallback;
}
} // namespace

// The environment is consulted just when the bundle is built, so a later change to it has no
// effect on an existing one.
Bundle& Bundle::main() {
    std::lock_guard<std::mutex> lock(bundleMutex);
    if (!mainBundle) {
        std::filesystem::path resources = chosenResources;
        if (resources.empty()) {
            if (const char* env = std::getenv("NIMBO_BUNDLE"); env && *env)
                resources = env;
            else
                resources = executableDir() / "bundle";
        }
        mainBundle = std::make_unique<Bundle>(resources);
    }
    return *mainBundle;
}

// Destroys the current bundle, so references obtained from main() must not be used after this
// call. An empty path brings back the search in main().
void Bundle::setMainResourcePath(const std::filesystem::path& resources) {
    std::lock_guard<std::mutex> lock(bundleMutex);
    chosenResources = resources;
    mainBundle.reset();
}

Bundle::Bundle(std::filesystem::path resources) : resources_(std::move(resources)) {
    auto info = nlohmann::json::object();
    if (auto text = readWholeFile(resources_ / "Info.json")) {
        // With exceptions turned off, malformed text gives a discarded value, which is not an
        // object and so takes the warning path.
        auto parsed = nlohmann::json::parse(*text, nullptr, false);
        if (parsed.is_object())
            info = std::move(parsed);
        else
            logFormat(LogLevel::Warning, "Bundle: %s/Info.json is not a JSON object; using defaults",
                      resources_.c_str());
    }
    info_ = std::make_shared<const nlohmann::json>(std::move(info));
}

std::string Bundle::name() const {
    return infoString(*info_, "CFBundleName", "Nimbo");
}
std::string Bundle::identifier() const {
    return infoString(*info_, "CFBundleIdentifier", "com.nimbo.app");
}
std::string Bundle::versionName() const {
    return infoString(*info_, "CFBundleShortVersionString", "1.0");
}
std::string Bundle::versionCode() const {
    return infoString(*info_, "CFBundleVersion", "1");
}

std::optional<std::filesystem::path> Bundle::pathForResource(const std::string& name,
                                                             const std::string& type) const {
    if (name.empty())
        return std::nullopt;
    std::filesystem::path rel = type.empty() ? name : name + "." + type;
    // Joining an absolute path with operator/ would replace the root instead of extending it.
    if (rel.is_absolute())
        return std::nullopt;
    std::error_code ec;
    // Both paths are made canonical, so a symbolic link leading out of the directory is caught as
    // well as "..". The weak form accepts a tail that does not exist; the file test below rejects
    // it.
    auto root = std::filesystem::weakly_canonical(resources_, ec);
    if (ec)
        return std::nullopt;
    auto full = std::filesystem::weakly_canonical(root / rel, ec);
    if (ec)
        return std::nullopt;
    // Only files inside the resources directory; "../" must not escape it.
    auto [rootEnd, fullIt] = std::mismatch(root.begin(), root.end(), full.begin(), full.end());
    // The comparison goes by path component: with root "/a/bundle", "/a/bundle2/x" stops at
    // "bundle2" and is refused, where a plain text prefix would match.
    if (rootEnd != root.end())
        return std::nullopt;
    if (!std::filesystem::is_regular_file(full, ec))
        return std::nullopt;
    return full;
}

} // namespace platform
