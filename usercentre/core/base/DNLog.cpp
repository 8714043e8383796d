#include "usercentre/core/base/DNLog.h"

#include <cstdio>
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
    case DNLogLevel::Debug: return "debug";
    case DNLogLevel::Info: return "info";
    case DNLogLevel::Warning: return "warning";
    case DNLogLevel::Error: return "error";
    }
    return "?";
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
    std::fprintf(stderr, "[usercentre] %s: %s\n", levelName(level), message.c_str());
}

void DNSetLogSink(DNLogSink sink) {
    std::lock_guard<std::mutex> lock(sinkMutex());
    currentSink() = std::move(sink);
}
