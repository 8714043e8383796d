#pragma once
// nimbo-run and nimbo-app as the tests of their real X windows start them
// on the page a test's server gives at the application's entry path, each
// keeping its files in a home of the test's. The targets that include it
// name NIMBO_RUN_PATH and NIMBO_APP.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace windowprograms {

// Where the application takes its game from, on the server it is given.
constexpr const char* kEntryPath = "/qoprem1/ios/game/index.html";

struct Program {
    const char* name;
    // The command line, given the server's base address and the home.
    std::function<std::vector<std::string>(const std::string&, const std::filesystem::path&)> argv;
    // Environment the home is named by, when not the command line.
    std::function<std::vector<std::string>(const std::filesystem::path&)> env;
};

inline const Program kPrograms[] = {
    {"nimbo-run",
     [](const std::string& server, const std::filesystem::path& home) {
         return std::vector<std::string>{NIMBO_RUN_PATH, server + kEntryPath, "--window", "--sandbox",
                                         home.string()};
     },
     [](const std::filesystem::path&) { return std::vector<std::string>{}; }},
    {"nimbo-app",
     [](const std::string& server, const std::filesystem::path&) {
         return std::vector<std::string>{NIMBO_APP, "--window", "--server", server};
     },
     [](const std::filesystem::path& home) {
         return std::vector<std::string>{"NIMBO_HOME=" + home.string()};
     }},
};

} // namespace windowprograms
