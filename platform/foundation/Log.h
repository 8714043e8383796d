#pragma once
// The program's one way to the terminal: every diagnostic line, whichever
// part writes it (the platform layer, the engine's Logger, the SDK's DNLog,
// the shell's appLog), goes through log() with a level and reaches standard
// error only at or above the threshold:
//   NIMBO_LOG_LEVEL=debug|info|warning|error|off
// (case ignored; read at the first line). Unset, the threshold is warning:
// a run shows its warnings and errors and nothing else.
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

// One line (no newline of its own) to standard error, written whole even
// when several threads log at once. Nothing below the threshold.
void log(LogLevel level, std::string_view line);
void logFormat(LogLevel level, const char* format, ...) PLATFORM_LOG_PRINTF(2, 3);

bool logEnabled(LogLevel level);
LogLevel logThreshold();
// Overrides the environment for the rest of the process.
void setLogThreshold(LogLevel threshold);
// "debug", "info", "warning" (or "warn"), "error", "off" (case ignored) as a level.
std::optional<LogLevel> logLevelNamed(std::string_view name);

} // namespace platform
