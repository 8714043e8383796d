#pragma once
// The shell's diagnostics: log lines through the terminal front
// (platform/foundation/Log), and the steps of the road (the update
// connector's among them) as plain lines on standard output.
#include "platform/foundation/Log.h"

#include <string>

#if defined(__GNUC__)
#define NIMBO_APP_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define NIMBO_APP_PRINTF(a, b)
#endif

// One line with the application's prefix, at `level` (Info when not given).
void appLog(const char* format, ...) NIMBO_APP_PRINTF(1, 2);
void appLog(platform::LogLevel level, const char* format, ...) NIMBO_APP_PRINTF(2, 3);
// One line "QvrConnector|" + text on standard output: a step of the update.
void connectorLog(const std::string& text);
// The same line as a diagnostic at `level` (its failures, its debug output).
void connectorLog(platform::LogLevel level, const std::string& text);
// One plain line on standard output.
void printLine(const std::string& text);
