#pragma once
// Where nimbo_native.require may read script files from: the game's own
// files only (the preload directory the host keeps, the work directory with
// the download cache, the application bundle). A page must not be able to run
// or probe any other file of the device.
#include <string>
#include <vector>

namespace nimbo {

class NativeContext;

namespace module_paths {

// The roots for the given context (or the options alone without one), each
// an absolute path in canonical form. Roots that are not set are left out.
std::vector<std::string> roots(NativeContext* context);

// The file behind a module path, canonical and inside one of `roots`; empty
// when it lies outside them (also through ".." or a symbolic link) or does not
// exist. A relative path is taken inside the bundle.
std::string resolve(const std::string& path, const std::vector<std::string>& roots);

} // namespace module_paths
} // namespace nimbo
