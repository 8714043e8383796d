// Paths of the build and source trees that tests read, looked up at run time
// in the build's test-paths.txt (NAME=VALUE lines) instead of being compiled
// in, so that a clone in another folder compiles to the same objects and hits
// the compiler cache. The file is found beside the running program or in a
// folder above it; NIMBO_TEST_PATHS names another.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace nimbotest {

inline const std::map<std::string, std::string>& testPaths() {
    static const std::map<std::string, std::string> paths = [] {
        namespace fs = std::filesystem;
        fs::path file;
        if (const char* named = std::getenv("NIMBO_TEST_PATHS")) {
            file = named;
        } else {
            std::error_code ec;
            for (fs::path dir = fs::read_symlink("/proc/self/exe", ec).parent_path(); !ec && !dir.empty();
                 dir = dir.parent_path()) {
                if (fs::exists(dir / "test-paths.txt")) {
                    file = dir / "test-paths.txt";
                    break;
                }
                if (dir == dir.root_path())
                    break;
            }
        }
        std::map<std::string, std::string> found;
        std::ifstream in(file);
        for (std::string line; std::getline(in, line);) {
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                found[line.substr(0, eq)] = line.substr(eq + 1);
        }
        return found;
    }();
    return paths;
}

inline const char* testPath(const char* name) {
    const auto& paths = testPaths();
    const auto it = paths.find(name);
    if (it == paths.end()) {
        std::fprintf(stderr, "test path %s: not in the build's test-paths.txt (set NIMBO_TEST_PATHS)\n",
                     name);
        std::abort();
    }
    return it->second.c_str();
}

} // namespace nimbotest
