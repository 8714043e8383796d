#pragma once
// Stand-in for the closed crash-report service. Started once per process with
// the service's application identifier, it records the start in its report
// directory (Library/Caches/CrashReports of the sandbox) and, for the signals
// that end a process by a fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT),
// writes a report file there before the process ends as it would have.
#include <filesystem>
#include <string>

namespace platform {

class CrashReport {
public:
    // The first call starts the service and returns true; later calls change
    // nothing and return false.
    static bool startWithAppId(const std::string& appId);
    static bool isStarted();
    static std::string appId();
    static std::filesystem::path reportDirectory();
    // The start record: "started.json" in the report directory.
    static std::filesystem::path startRecord();
};

} // namespace platform
