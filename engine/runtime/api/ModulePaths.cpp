#include "engine/runtime/api/ModulePaths.h"

#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/core/NativeContext.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Sandbox.h"

#include <filesystem>
#include <system_error>

namespace nimbo::module_paths {

namespace {

namespace fs = std::filesystem;

std::string canonicalText(const fs::path& path) {
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    return error ? std::string() : resolved.lexically_normal().string();
}

void addRoot(std::vector<std::string>& out, const std::string& path) {
    if (path.empty() || path[0] != '/')
        return;
    std::string root = canonicalText(path);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    // The file-system root would let everything through.
    if (root.size() > 1)
        out.push_back(root);
}

bool isInside(const std::string& root, const std::string& file) {
    return file.size() > root.size() && file.compare(0, root.size(), root) == 0 && file[root.size()] == '/';
}

} // namespace

std::vector<std::string> roots(NativeContext* context) {
    std::vector<std::string> out;
    addRoot(out, RuntimeOptions::get("preloadPath", ""));
    // The work directory as the launcher lays it out: the cache path (or the
    // library), with "games" below it for web games.
    std::string work = RuntimeOptions::get("cachePath", context ? context->libraryPath : std::string());
    if (!work.empty()) {
        if (work.back() != '/')
            work += '/';
        if (RuntimeOptions::getInt("runtime.mode", 0) == 0)
            work += "games";
        addRoot(out, work);
    }
    // A debug start moves the work directory to the documents.
    if (context && context->debugMode)
        addRoot(out, (platform::Sandbox::documents() / "games").string());
    addRoot(out, platform::Bundle::main().resourcePath().string());
    return out;
}

std::string resolve(const std::string& path, const std::vector<std::string>& roots) {
    if (path.empty() || path.find('\0') != std::string::npos)
        return {};
    std::string file;
    if (path[0] == '/') {
        file = canonicalText(path);
    } else {
        // Relative names are bundle files; the bundle is the last root.
        std::string bundle = canonicalText(platform::Bundle::main().resourcePath());
        if (bundle.empty())
            return {};
        file = canonicalText(fs::path(bundle) / path);
    }
    if (file.empty())
        return {};
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return {};
    for (const std::string& root : roots) {
        if (isInside(root, file))
            return file;
    }
    return {};
}

} // namespace nimbo::module_paths
