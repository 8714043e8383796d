#pragma once
// The program's one way to the terminal: every diagnostic line of the shell,
// the SDK and the platform layer is written here with a level (the engine's
// Logger writes its console lines here too), and reaches standard error only
// at or above the threshold:
//   NIMBO_LOG_LEVEL=debug|info|warning|error|off
// (case ignored; read at the first line). Unset, the threshold is warning:
// a run shows its warnings and errors and nothing else.
#include <functional>
#include <optional>
#include <string_view>

#if defined(__GNUC__)
#define PLATFORM_LOG_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define PLATFORM_LOG_PRINTF(a, b)
#endif

namespace platform {

// Always passes every threshold but Off (the engine's version line).
enum class LogLevel { Debug, Info, Warning, Error, Always, Off };

// How the lines of one part of the program begin, so that a reader of the
// terminal sees who speaks: `prefix` first, then with `levelNamed` the
// level's name and ": " ("[usercentre] " gives "[usercentre] warning: text").
// Each part keeps its tag in one constant; the untagged lines add nothing.
struct LogTag {
    std::string_view prefix;
    bool levelNamed = false;
};

// One line (no newline of its own) to standard error, written whole even
// when several threads log at once. Nothing below the threshold.
void log(LogLevel level, std::string_view text);
void log(LogTag tag, LogLevel level, std::string_view text);
void logFormat(LogLevel level, const char* format, ...) PLATFORM_LOG_PRINTF(2, 3);
void logFormat(LogTag tag, LogLevel level, const char* format, ...) PLATFORM_LOG_PRINTF(3, 4);

bool logEnabled(LogLevel level);
LogLevel logThreshold();
// Overrides the environment for the rest of the process.
void setLogThreshold(LogLevel threshold);
// "debug", "info", "warning" (or "warn"), "error", "off" (case ignored) as a level.
std::optional<LogLevel> logLevelNamed(std::string_view name);
// "debug", "info", "warning", "error", "always" (the name a tag with
// `levelNamed` writes).
std::string_view logLevelName(LogLevel level);

// Test hook: while one is set, every line goes to it instead of standard
// error, whatever its level and the threshold, as its text without the tag.
// An empty function gives the lines back to the terminal.
using LogHook = std::function<void(LogLevel level, std::string_view text)>;
void setLogHook(LogHook hook);

} // namespace platform
