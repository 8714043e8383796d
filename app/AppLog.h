#pragma once
// The shell's diagnostics: platform log lines on standard error, and the
// update connector's plain lines on standard output.
#include <string>

#if defined(__GNUC__)
#define NIMBO_APP_PRINTF(a, b) __attribute__((format(printf, a, b)))
#else
#define NIMBO_APP_PRINTF(a, b)
#endif

// One line on standard error with the application's prefix.
void appLog(const char* format, ...) NIMBO_APP_PRINTF(1, 2);
// One line "QvrConnector|" + text on standard output.
void connectorLog(const std::string& text);
// One plain line on standard output.
void printLine(const std::string& text);
