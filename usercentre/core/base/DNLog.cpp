#include "usercentre/core/base/DNLog.h"

#include "platform/foundation/Log.h"

#include <mutex>

namespace {
std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}
DNLogSink& currentSink() {
    static DNLogSink sink;
    return sink;
}
const char* levelName(DNLogLevel level) {
    switch (level) {
    case DNLogLevel::Debug:
        return "debug";
    case DNLogLevel::Info:
        return "info";
    case DNLogLevel::Warning:
        return "warning";
    case DNLogLevel::Error:
        return "error";
    }
    return "?";
}
platform::LogLevel terminalLevel(DNLogLevel level) {
    switch (level) {
    case DNLogLevel::Debug:
        return platform::LogLevel::Debug;
    case DNLogLevel::Info:
        return platform::LogLevel::Info;
    case DNLogLevel::Warning:
        return platform::LogLevel::Warning;
    case DNLogLevel::Error:
        return platform::LogLevel::Error;
    }
    return platform::LogLevel::Error;
}
} // namespace

void DNLog(DNLogLevel level, const std::string& message) {
    DNLogSink sink;
    {
        std::lock_guard<std::mutex> lock(sinkMutex());
        sink = currentSink();
    }
    if (sink) {
        sink(level, message);
        return;
    }
    platform::log(terminalLevel(level), std::string("[usercentre] ") + levelName(level) + ": " + message);
}

void DNSetLogSink(DNLogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}
