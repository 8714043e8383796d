#pragma once
// The application bundle: a read-only resources directory and the
// application's information (name, identifier, version name, version code).
#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class Bundle {
public:
    // Resources: setMainResourcePath() if called, else $NIMBO_BUNDLE, else the
    // directory "bundle" beside the executable. Its info comes from
    // "Info.json" in that directory, with defaults for missing keys.
    static Bundle& main();
    static void setMainResourcePath(const std::filesystem::path& resources);

    explicit Bundle(std::filesystem::path resources);

    const std::filesystem::path& resourcePath() const { return resources_; }
    // "CFBundleName", "CFBundleIdentifier", "CFBundleShortVersionString", "CFBundleVersion".
    std::string name() const;
    std::string identifier() const;
    std::string versionName() const;
    std::string versionCode() const;
    // The whole of Info.json (an object); reading it needs <nlohmann/json.hpp>.
    const nlohmann::json& info() const { return *info_; }
    // name + "." + type under the resources (type may be empty); only an
    // existing file inside the resources directory is returned.
    std::optional<std::filesystem::path> pathForResource(const std::string& name,
                                                         const std::string& type = "") const;

private:
    std::filesystem::path resources_;
    // Held by pointer so that this header needs only the JSON forward header.
    std::shared_ptr<const nlohmann::json> info_;
};

} // namespace platform
