#pragma once
// The shell's output. Its diagnostics go through the terminal front
// (platform/foundation/Log) with one of the two tags below; the steps of the
// road (the update connector's among them) are plain lines on standard output.
#include "platform/foundation/Log.h"

#include <string>

// The shell's own diagnostics.
inline constexpr platform::LogTag kAppLogTag{"nimbo-app: "};
// The update connector's failures and debug output.
inline constexpr platform::LogTag kConnectorLogTag{"QvrConnector|"};

// One line "QvrConnector|" + text on standard output: a step of the update.
void connectorLog(const std::string& text);
// One plain line on standard output.
void printLine(const std::string& text);
