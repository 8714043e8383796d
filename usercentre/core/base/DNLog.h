#pragma once
// The SDK's log. Lines go to the terminal front (platform/foundation/Log) with
// a tag; tests may redirect them to check what is (and what is never) written.
//
// Nothing secret may be passed here: no password, token, sid or request body.
#include <functional>
#include <string>

enum class DNLogLevel { Debug, Info, Warning, Error };

void DNLog(DNLogLevel level, const std::string& message);
inline void DNLogDebug(const std::string& message) {
    DNLog(DNLogLevel::Debug, message);
}
inline void DNLogInfo(const std::string& message) {
    DNLog(DNLogLevel::Info, message);
}
inline void DNLogWarning(const std::string& message) {
    DNLog(DNLogLevel::Warning, message);
}
inline void DNLogError(const std::string& message) {
    DNLog(DNLogLevel::Error, message);
}

using DNLogSink = std::function<void(DNLogLevel, const std::string&)>;
// Replaces the sink; an empty sink restores the terminal.
void DNSetLogSink(DNLogSink sink);
