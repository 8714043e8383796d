// Prints what the engine would start with: its version, the runtime options
// (given with --option key=value, else their defaults), the sandbox home and
// the log file that would be written.
#include "engine/runtime/base/Logger.h"
#include "engine/runtime/base/RuntimeOptions.h"
#include "engine/runtime/base/Version.h"

#include "platform/foundation/Sandbox.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <string>

using nimbo::RuntimeOptions;

namespace {

// Keys the engine reads, with the default its reader uses ("" = none).
const std::map<std::string, std::string> kKnownKeys = {
    {"Entry", ""},
    {"runtime.mode", "0"},
    {"cachePath", ""},
    {"encKey", ""},
    {"loadingTimeout", "0"},
    {"defaultTimeout", "0"},
    {"preloadPath", ""},
    {"assetsRoot", "game/"},
    {"transparent", "0"},
    {"jsConsole", "false"},
    {"jsConsole.noLogcat", "false"},
    {"logToFile", ""},
    {"nativeRender", "false"},
    {"nativeGLBatch", "false"},
    {"fps.logTime", ""},
    {"nimbo.frameworkVersion", ""},
    {"nimbo.logo", "0"},
    {"localStorageDb", ""},
    {"wx.identification", ""},
    {"systemLanguage", ""},
    {"defaultOrientation", "0"},
    {"wx.packHost", ""},
    {"wx.gameId", ""},
    {"wx.pluginPath", ""},
    {"app.name", ""},
    {"app.id", ""},
    {"app.verName", ""},
    {"app.verCode", ""},
};

// The stream doubles as the outcome: help that was asked for goes to stdout and exits with 0, a
// bad command line goes to stderr and exits with 2.
int usage(FILE* out) {
    std::fprintf(out, "usage: nimbo-info [--option key=value]...\n");
    return out == stderr ? 2 : 0;
}

// The result ends in '/' on each path, which logFile relies on when it appends "log/log.txt" to
// it.
std::string workDirectory(bool debugMode) {
    if (debugMode)
        return platform::Sandbox::documents().string() + "/games/";
    // Without a cachePath the sandbox library directory is the base, although the option list
    // shows the key as "(absent)".
    std::string d = RuntimeOptions::get("cachePath", platform::Sandbox::library().string().c_str());
    // The empty test must come first, as back() on an empty string is undefined. In mode 0,
    // "/tmp/c" becomes "/tmp/c/", then "/tmp/c/games" and at last "/tmp/c/games/"; in another mode
    // it stays "/tmp/c/".
    if (d.empty() || d.back() != '/')
        d += '/';
    if (RuntimeOptions::getInt("runtime.mode", 0) == 0)
        d += "games";
    if (d.back() != '/')
        d += '/';
    return d;
}

// In debug mode the log name comes from the current local time, and neither logToFile nor the work
// directory has a say.
std::string logFile(bool debugMode, const std::string& work) {
    if (debugMode) {
        time_t now = time(nullptr);
        struct tm local {};
        localtime_r(&now, &local);
        return platform::Sandbox::documents().string() + "/games/log/" +
               nimbo::Logger::debugLogFileName(local);
    }
    // Only the exact text "true" counts: "1" or "TRUE" is reported as no log file.
    auto option = RuntimeOptions::get("logToFile");
    if (option && *option == "true")
        return work + "log/log.txt";
    return "(none: logToFile is not \"true\")";
}

} // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h"))
            return usage(stdout);
        // An --option that ends the command line is refused here too, so the ++i below stays
        // inside argv.
        if (std::strcmp(argv[i], "--option") != 0 || i + 1 >= argc) {
            std::fprintf(stderr, "nimbo-info: unexpected argument \"%s\"\n", argv[i]);
            return usage(stderr);
        }
        const char* kv = argv[++i];
        const char* eq = std::strchr(kv, '=');
        // The first '=' splits the pair: "a=b=c" sets a to "b=c", and "a=" sets an empty value,
        // but "=b" has no key and is refused.
        if (!eq || eq == kv) {
            std::fprintf(stderr, "nimbo-info: option \"%s\" is not key=value\n", kv);
            return usage(stderr);
        }
        RuntimeOptions::set(std::string(kv, size_t(eq - kv)), eq + 1);
    }

    std::printf("runtime version: %s\nbuild: %s\n", nimbo::kRuntimeVersion, nimbo::kRuntimeBuild);
    std::printf("runtime options:\n");
    // Options that were set go in first, so defaults fill only the gaps; the map then prints both
    // kinds in one key order.
    std::map<std::string, std::string> shown;
    for (const auto& [key, value] : RuntimeOptions::all())
        // The package password is a secret: say only that it is there.
        shown[key] = key == "encKey" ? "****  (set)" : value + "  (set)";
    for (const auto& [key, def] : kKnownKeys)
        if (!shown.count(key))
            shown[key] = def.empty() ? "(absent)" : def + "  (default)";
    for (const auto& [key, value] : shown)
        std::printf("  %-24s %s\n", key.c_str(), value.c_str());

    // With an error code, a missing directory means false instead of an exception.
    std::error_code ec;
    const bool debugMode =
        std::filesystem::is_directory(platform::Sandbox::documents() / "nimbo_internal", ec);
    const std::string work = workDirectory(debugMode);
    std::printf("sandbox home: %s\n", platform::Sandbox::home().string().c_str());
    std::printf("debug mode: %s\n", debugMode ? "true" : "false");
    std::printf("work directory: %s\n", work.c_str());
    std::printf("log file: %s\n", logFile(debugMode, work).c_str());
    return 0;
}
