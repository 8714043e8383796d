// Classifies arbitrary text as a game path under fixed roots: whatever the
// text, a resolved disk path must lie inside the root of its kind, hold no
// NUL and no "." or ".." name, and classifying the normalised form again
// must give the same path.
#include "engine/services/files/FileSystem.h"
#include "engine/services/gamefs/GamePath.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

bool hasDotName(const std::string& path) {
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(start, end - start);
        if (name == "." || name == "..")
            return true;
        start = end + 1;
    }
    return false;
}

const std::string& rootOf(nimbo::GamePath::Kind kind) {
    using nimbo::GamePath;
    switch (kind) {
    case GamePath::kUser:
        return GamePath::userRoot();
    case GamePath::kCache:
        return GamePath::cacheRoot();
    case GamePath::kTmp:
        return GamePath::tmpRoot();
    default:
        return GamePath::packageRoot();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool ready = [] {
        // Roots are texts only here; no directory is needed to classify.
        nimbo::FileSystem::setWorkDirectory("/nonexistent-fuzz-work/");
        nimbo::GamePath::initRoots();
        return true;
    }();
    (void)ready;
    const std::string text(reinterpret_cast<const char*>(data), size);
    nimbo::GamePath path(text);
    (void)nimbo::GamePath::parentPath(text);
    if (!path.isValid()) {
        if (!path.diskPath().empty())
            std::abort();
        return 0;
    }
    const std::string& root = rootOf(path.kind());
    const std::string& disk = path.diskPath();
    if (disk.compare(0, root.size(), root) != 0)
        std::abort();
    if (disk.find('\0') != std::string::npos)
        std::abort();
    if (hasDotName(path.text()))
        std::abort();
    if (path.text().size() > nimbo::GamePath::kMaxPathLength)
        std::abort();
    // A package text is written back with its "/", since one that starts
    // with a dot is refused without it.
    const char* scheme[] = {"/", "user://user/", "user://cache/", "user://tmp/"};
    nimbo::GamePath again(std::string(scheme[path.kind()]) + path.text());
    if (again.kind() != path.kind() || again.diskPath() != disk)
        std::abort();
    return 0;
}
